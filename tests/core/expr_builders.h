// Building expressions word by word in tests: the node exactly as written,
// without the simplification or uniqueness a constructor of the engine
// might add.
#ifndef TAVIX_TESTS_CORE_EXPR_BUILDERS_H
#define TAVIX_TESTS_CORE_EXPR_BUILDERS_H

#include <stdint.h>

#include <initializer_list>

#include "core/dag.h"
#include "core/numbers.h"
#include "core/uniquetab.h"

inline ALGEB N(const char *text) { return naminstall(text); }
inline ALGEB Str(const char *text) { return strinstall(text); }
inline ALGEB I(int64_t v) { return NewInteger(v); }

inline ALGEB node(DAGType type, std::initializer_list<ALGEB> words)
{
    ALGEB x = newl2(words.size() + 1, HDR(type));
    ALGEB i = 1;
    for (ALGEB w : words)
        DAGWords(x)[i++] = w;
    return x;
}

inline ALGEB seq(std::initializer_list<ALGEB> items) { return node(EXPSEQ, items); }
inline ALGEB call(const char *name, std::initializer_list<ALGEB> args)
{
    return newFUNCTION(N(name), seq(args));
}
// pairs as the node stores them: term, coefficient, term, coefficient ...
inline ALGEB sum(std::initializer_list<ALGEB> pairs) { return node(SUM, pairs); }
inline ALGEB prod(std::initializer_list<ALGEB> pairs) { return node(PROD, pairs); }

#endif

// Printing an expression to a string, and small builders of expressions;
// shared by the line printer's tests and its benchmark.
#ifndef TAVIX_TESTS_CORE_LINEPRINTER_FIXTURE_H
#define TAVIX_TESTS_CORE_LINEPRINTER_FIXTURE_H

#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/dag.h"
#include "core/lineprinter.h"
#include "core/numbers.h"
#include "core/uniquetab.h"

struct Printed {
    std::string text;
    std::vector<std::string> errors;
};

inline void printedChar(void *user, int ch) { static_cast<Printed *>(user)->text += (char)ch; }
inline void printedError(void *user, const char *message)
{
    static_cast<Printed *>(user)->errors.push_back(message);
}

inline Printed printTavix(ALGEB x, int flags = 0, int width = 0, ALGEB context = 0)
{
    Printed p;
    PrintTavix(x, printedChar, printedError, width, flags, context, &p);
    return p;
}

// ---- builders ----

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

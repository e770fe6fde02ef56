// Printing an expression to a string for the line printer's tests (with
// the expression builders they use).
#ifndef TAVIX_TESTS_CORE_LINEPRINTER_FIXTURE_H
#define TAVIX_TESTS_CORE_LINEPRINTER_FIXTURE_H

#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/dag.h"
#include "core/lineprinter.h"
#include "tests/core/expr_builders.h"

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

#endif

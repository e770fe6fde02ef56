// Statements parsed from any bytes are printed, and the printed text must
// read back as one expression that prints as the same text again (the
// reader may build a different but equal form, such as a - b for
// a + (-b)). A text that does not read back, or reads back as something that prints
// differently, means the printer left out parentheses or spacing the reader
// needs. Procedures, modules, loops and the other statements print too. The
// first byte picks the line width and whether statements are indented.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "connection/ifvars.h"
#include "core/constants.h"
#include "core/lineprinter.h"
#include "core/uniquetab.h"
#include "tests/core/lineprinter_fixture.h"
#include "tests/core/parser_fixture.h"

static bool isNameChar(char c) { return isalnum((unsigned char)c) || c == '_'; }

// Parentheses around a lone name or integer are taken out before texts are
// compared: the empty sequence prints as "(NULL)" where an operand needs
// them, which reads back as the name NULL, printed bare; the two evaluate
// alike.
static std::string withBareAtoms(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        char before = out.empty() ? ' ' : out.back();
        if (text[i] == '(' && !isNameChar(before) && before != ')' && before != ']' && before != '`') {
            size_t j = i + 1;
            while (j < text.size() && isNameChar(text[j]))
                j++;
            if (j > i + 1 && j < text.size() && text[j] == ')') {
                out.append(text, i + 1, j - i - 1);
                i = j;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Input passed over: forms only the reader builds, which the kernel would
// not keep (a sequence directly inside a sequence prints as the flat
// sequence; a product of one factor to the power 1, d^1, prints in
// parentheses as a product), and names such as %1, which print bare so that
// they show as labels and read back as the label's expression.
static bool outsideTheRoundTrip(ALGEB x, int depth = 0)
{
    if (!IsNode(x) || depth > 2000)
        return depth > 2000;
    DAGType t = DAGTypeOf(x);
    if (t == NAME)
        return NodeText(x)[0] == '%' && isdigit((unsigned char)NodeText(x)[1]);
    if (t == STRING || t == INTPOS || t == INTNEG)
        return false;
    for (ALGEB i = 1; i < DAGLength(x); i++) {
        ALGEB e = DAGElem(x, i);
        if (t == EXPSEQ && IsNodeOfType(e, EXPSEQ))
            return true;
        if (t == PROD && DAGLength(x) == 3 && DAGElem(x, 2) == ImmInt(1))
            return true;
        if (outsideTheRoundTrip(e, depth + 1))
            return true;
    }
    return false;
}

// The text printed at the width reads back; the reading, printed without
// a width, gives the unwrapped text of the original.
static void check(ALGEB x, int width, int flags)
{
    Printed first = printTavix(x, flags, width);
    if (!first.errors.empty())
        return;   // a node the line printer does not print
    if (outsideTheRoundTrip(x))
        return;
    std::string error;
    ALGEB again = parseOne(first.text, &error);
    if (again == 0) {
        fprintf(stderr, "printed text does not read back (%s):\n%s\n", error.c_str(), first.text.c_str());
        abort();
    }
    std::string unwrapped = printTavix(x, flags).text, second = printTavix(again, flags).text;
    if (withBareAtoms(second) != withBareAtoms(unwrapped)) {
        fprintf(stderr, "read back as a different expression:\n%s\n%s\n%s\n%s\n", unwrapped.c_str(),
                dump(x).c_str(), second.c_str(), dump(again).c_str());
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        CreateDAGArea();
        initializeLumoVariables(nullptr, nullptr);
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;
    InitializeOpenTavixAPI();
    int width = data[0] & 1 ? 0 : 16 + data[0] % 64;
    int flags = data[0] & 2 ? 1 << PRINT_INDENT_SHIFT : 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    {
        TextParser tp(text);
        readStatements(tp, PARSE_NO_TRACKING, 64, [width, flags](ALGEB x, bool clean) {
            if (clean)
                check(x, width, flags);
        });
    }
    FreeDAGArea();
    lumoEngineState.nametab = 0;
    lumoEngineState.strtab = 0;
    return 0;
}

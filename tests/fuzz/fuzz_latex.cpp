// What xppLaTeX writes into a user's document for whatever the .m reader
// accepts, displayed and inline, at a page width the first byte picks
// (odd ones included: none, one point, negative, huge). Output that LaTeX
// would refuse is a finding, judged the way TeX reads it: no empty line
// (a paragraph break inside math, "\r" ending a line as "\n" does), no
// control byte, no "%" or "#" that is not escaped, every \char"XX followed
// by a blank, no line end right after a backslash (a fold inside an
// escape), groups, \left/\right and \begin/\end nested and closed, no row
// end "\\" directly inside a \left pair, and the frame the form asks for,
// "$$" (display math) not among them. A writeChar that stops at a byte the
// input picks stops the output with code 6. The expression read is the
// same afterwards.
//
// Input: byte 0 (width choice, bit 3 inline, bits 4-7 where a stopping
// run stops, 0 for none), then the .m text.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "layout/afm.h"
#include "layout/latex.h"
#include "layout/namemap.h"
#include "tests/fuzz/fuzz_dotm_input.h"

namespace {

struct Out {
    std::string text;
    size_t stopAt = SIZE_MAX;
};

int collect(void *data, int ch)
{
    Out *out = static_cast<Out *>(data);
    if (ch < 0 || ch > 255) abort();
    if (out->text.size() == out->stopAt) return 1;
    out->text += (char)ch;
    return 0;
}

[[noreturn]] void refuse(const std::string &text, size_t at, const char *why)
{
    fprintf(stderr, "LaTeX output refused at %zu (%s):\n%s\n", at, why, text.c_str());
    abort();
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The control word at i (just past its backslash), or "".
std::string wordAt(const std::string &t, size_t i)
{
    size_t j = i;
    while (j < t.size() && isLetter(t[j])) j++;
    return t.substr(i, j - i);
}

// TeX's reading of the whole output, complete (not stopped).
void checkTeX(const std::string &t, bool inlineForm)
{
    if (inlineForm) {
        if (t.size() < 2 || t.front() != '$' || t.back() != '$') refuse(t, 0, "inline form is not $...$");
        if (t.compare(0, 2, "$$") == 0) refuse(t, 0, "$$ opens display math");
    } else if (!(t.rfind("\\[\n", 0) == 0 && t.size() >= 6 && t.compare(t.size() - 3, 3, "\\]\n") == 0) &&
               !(t.rfind("\\tavixmultiline{\n", 0) == 0 && t.compare(t.size() - 3, 3, " }\n") == 0)) {
        refuse(t, 0, "display frame");
    }
    // Lines as TeX splits them: "\r\n", "\r" or "\n" each end one.
    size_t lineStart = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] != '\n' && t[i] != '\r') continue;
        bool blank = true;
        for (size_t k = lineStart; k < i; k++)
            if (t[k] != ' ' && t[k] != '\t') blank = false;
        if (blank && i + 1 < t.size()) refuse(t, i, "empty line");
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') i++;
        lineStart = i + 1;
    }
    std::vector<char> open;   // '{', 'L' (\left), 'B' (\begin)
    for (size_t i = 0; i < t.size(); i++) {
        const unsigned char c = (unsigned char)t[i];
        if (c == 0 || (c < 32 && c != '\n' && c != '\r') || c == 127) refuse(t, i, "control byte");
        // A % only ever comments a fold's line end out (inside a text, where
        // the line end would show as a blank).
        const bool endsLine = i + 1 < t.size() && (t[i + 1] == '\n' || t[i + 1] == '\r');
        if (c == '#' || (c == '%' && !endsLine)) refuse(t, i, "unescaped % or #");
        if (c == '{') {
            open.push_back('{');
        } else if (c == '}') {
            if (open.empty() || open.back() != '{') refuse(t, i, "} closes no group");
            open.pop_back();
        } else if (c == '\\') {
            if (i + 1 >= t.size()) refuse(t, i, "backslash at the end");
            const std::string word = wordAt(t, i + 1);
            if (word.empty()) {
                if (t[i + 1] == '\\' && !open.empty() && open.back() == 'L') refuse(t, i, "\\\\ inside \\left");
                if (t[i + 1] == '\n' || t[i + 1] == '\r') refuse(t, i, "a fold after a backslash");
                i++;   // a control symbol: \{ \} \% \\ ...
                continue;
            }
            if (word == "char") {
                if (t.compare(i + 5, 1, "\"") != 0 || i + 9 > t.size() || !isHex(t[i + 6]) || !isHex(t[i + 7]) ||
                    t[i + 8] != ' ')
                    refuse(t, i, "\\char without two hex digits and a blank");
            } else if (word == "left") {
                open.push_back('L');
            } else if (word == "right") {
                if (open.empty() || open.back() != 'L') refuse(t, i, "\\right without \\left");
                open.pop_back();
            } else if (word == "begin") {
                open.push_back('B');
            } else if (word == "end") {
                if (open.empty() || open.back() != 'B') refuse(t, i, "\\end without \\begin");
                open.pop_back();
            }
            i += word.size();
        }
    }
    if (!open.empty()) refuse(t, t.size(), "left open");
}

const int kWidths[] = {0, 1, 7, 40, 200, 468, -30, 100000};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        AFMSetSearchPath(TAVIX_AFM_ROOT "/urw");
        XPPLoadDefaultNameMap();
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 8192) return 0;
    FuzzExpressionArea area;
    ALGEB x = FuzzExpressionArea::read(data + 1, size - 1);
    if (!x) return 0;
    const std::string before = FuzzExpressionArea::written(x);
    const bool inlineForm = (data[0] & 8) != 0;
    XPPArgs args;
    DefaultXPPArgs(3, &args, nullptr);
    args.pageWidth = kWidths[data[0] & 7];
    ALGEB shown = PrintDenormalize(x);
    Out out;
    const int code = xppLaTeX(shown, &args, inlineForm, collect, &out);
    if (code == XPP_OK) {
        checkTeX(out.text, inlineForm);
        const size_t stopAt = data[0] >> 4;
        if (stopAt != 0 && !out.text.empty()) {
            Out stopped;
            stopped.stopAt = out.text.size() * stopAt / 16;
            if (xppLaTeX(shown, &args, inlineForm, collect, &stopped) != 6 ||
                out.text.compare(0, stopped.text.size(), stopped.text) != 0)
                abort();
        }
    } else if (code != XPP_OUT_OF_MEMORY && code != XPP_TOO_LARGE && code != XPP_INTERNAL_ERROR) {
        abort();
    } else if (!out.text.empty()) {
        abort();
    }
    if (FuzzExpressionArea::written(x) != before) abort();
    return 0;
}

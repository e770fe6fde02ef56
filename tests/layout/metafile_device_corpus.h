// The expressions every build writes as metafiles for real readers: each
// construct the typeset device draws in its own way (a fraction bar,
// stretched parentheses, the integral sign, a matrix, a radical, a large sum sign, piecewise
// braces, an inert call drawn highlighted, a number cut over lines), with the upright texts a reader
// must find in each picture and those of them drawn highlighted (black
// whatever the text colour).
#ifndef TAVIX_TESTS_LAYOUT_METAFILE_DEVICE_CORPUS_H
#define TAVIX_TESTS_LAYOUT_METAFILE_DEVICE_CORPUS_H

#include <string>
#include <vector>

struct MetafileCorpusItem {
    const char *name;
    const char *text;                      // a statement
    std::vector<std::string> texts;        // upright texts shown
    std::vector<std::string> highlighted;  // of all texts, those drawn black
};

inline const std::vector<MetafileCorpusItem> &metafileCorpus()
{
    static const std::vector<MetafileCorpusItem> items = {
        {"fraction", "(p + q)/r", {"p", "q", "r"}, {}},
        {"parentheses", "(p/q + 1)^2", {"p", "q", "1", "2"}, {}},
        {"integral", "int(f(x), x = 0 .. 1)", {"f", "x", "0", "1"}, {}},
        {"matrix", "MATRIX([[1, 2], [3, 4]])", {"1", "2", "3", "4"}, {}},
        {"radical", "sqrt(x + 1)", {"x", "1"}, {}},
        {"piecewise", "PIECEWISE([1, t < 0], [0, otherwise])", {"1", "t", "0", "otherwise"}, {}},
        {"inert", "Limit(f(x), x = 0)", {"lim", "f", "x", "0"}, {"lim"}},
        // The sign is a Symbol character, which readers show as "\xE5".
        {"sum", "Sum(a(k), k = 1 .. n)", {"a", "k", "1", "n"}, {"\xC3\xA5"}},
        {"split",
         "1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"
         "1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890",
         {"\\"}, {}},
    };
    return items;
}

// The colour texts are drawn in (a COLORREF: red), so that black shows
// highlighting.
const unsigned kCorpusColour = 0x0000FF;

#endif

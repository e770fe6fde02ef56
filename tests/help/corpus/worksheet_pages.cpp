/*
 * Puts worksheet pages together as strings: a set of small ones that each strain one part of a
 * reader, and one large page of drawn paragraphs. Both are built from the same two helpers, one
 * repeating a piece and one wrapping text in a paragraph. Nothing is read from outside, and the
 * number sequence behind the large page starts from a constant on each call, so repeated calls
 * return the same text.
 */
#include "worksheet_pages.h"

#include <cstdint>

// Const objects at namespace scope are local to their file by default; the extern declarations in
// the header, included above, are what make the list and its count visible elsewhere.
const char *const kWorksheetFixtures[] = {
    "styles",     "helppage",  "links",        "input",      "strings",       "skipping",   "tables",
    "opening",    "math",      "error_para",   "error_text", "error_tvxtext", "error_math", "error_edit",
    "error_link", "error_version",
};
const size_t kWorksheetFixtureCount = sizeof kWorksheetFixtures / sizeof kWorksheetFixtures[0];

namespace {

std::string repeat(const std::string &s, size_t n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; i++)
        out += s;
    return out;
}

// The text goes in as it stands, so a quote or backslash in it is read as worksheet syntax.
std::string para(const std::string &text) { return "{PARA 0 \"\" 0 \"\" {TEXT 0 0 \"" + text + "\"}}\n"; }

} // namespace

std::vector<WorksheetPage> hostileWorksheetPages()
{
    const std::string head = "{VERSION 4 0 \"WORKSHEET\" \"4.0\"}\n";
    std::vector<WorksheetPage> pages;
    // Past the nesting bound the rendering ends with its message, after what
    // the outer paragraphs wrote.
    pages.push_back({"deep_sections", head + para("before") + repeat("{SECT 0 ", 250) + para("too deep") +
                                          repeat("}", 250)});
    // Each paragraph writes its p before the next one opens, so the output shows how many levels
    // were reached.
    pages.push_back({"deep_paragraphs", head + repeat("{PARA 0 \"> \" 0 \"\" {TEXT 0 0 \"p\"}", 300) +
                                            repeat("}", 300)});
    // Exchanges nested as deep as the bound allows are fine.
    pages.push_back({"nested_at_bound", head + repeat("{EXCHG ", 198) + para("deepest") + repeat("}", 198) +
                                            para("after")});
    // A million-level unknown object is skipped, not recursed into.
    pages.push_back({"deep_unknown", head + repeat("{UNKNOWN ", 100000) + para("inside") + repeat("}", 100000) +
                                         para("after the unknown object")});
    // The inner texts give the length of the tag around them: 19, 20 and 5,000 times the four
    // letters of PARA, 20,000. The last begins like a known tag, so comparing a prefix alone would
    // take it for a paragraph.
    pages.push_back({"long_tags", head + "{" + repeat("T", 19) + " " + para("19") + "}" + "{" + repeat("T", 20) +
                                      " " + para("20") + "}" + "{" + repeat("PARA", 5000) + " " + para("20000") +
                                      "}" + para("after the long tags")});
    // Runs of 25 to 100,000 digits pass the 19 that a signed 64-bit number can hold, while 5,000
    // zeros before 26 are long but still mean 26.
    pages.push_back({"digit_runs",
                     head + "{PARA 0 \"> \" 0 \"\" {TVXTEXT " + repeat("9", 40) +
                         " 0 0 \"a reserve of forty nines saturates and leaves no room at all\"}}\n" + "{PARA -" +
                         repeat("9", 30) + " \"\" " + repeat("1", 100000) + " \"\" {TEXT " + repeat("0", 5000) +
                         "26 0 \"style 26 after 5,000 zeros\"}}\n" + "{PARA 0 \"\" 0 \"\" {XPPEDIT 0 -" +
                         repeat("9", 25) + " \"a reserve saturated negative makes the line as long as it likes\"}}\n"});
    // 0xFF held in a signed char equals -1, the value a byte reader such as page_byte returns at
    // the end. In the literals a blank follows each \x escape within a text, since the escape
    // would swallow any hex digits after it.
    pages.push_back({"ff_bytes", head + "\xFF\xFF" + para("caf\xE9 \xFF bytes\xFF are text, not the end") +
                                     "{PARA 0 \"\" 0 \"\" {TEXT 0 0 \"octal \\377 too\"}}\n" + "\xFF"});
    pages.push_back({"unterminated_string", head + "{SECT 0 " + para("closed") +
                                                "{PARA 0 \"\" 0 \"\" {TEXT 0 0 \"never closed, so the text ends here"});
    // The one brace closes the TEXT; the paragraph and the section stay open at the end.
    pages.push_back({"unterminated_object", head + "{SECT 0 {PARA 0 \"\" 0 \"\" {TEXT 0 0 \"closed string\"}"});
    pages.push_back({"unterminated_skip", head + para("shown") + "{UNKNOWN {\"a string } that never ends"});
    pages.push_back({"early_string_end",
                     head + "{PARA 0 \"\" 0 \"\" {TEXT 0 0 \"a field ending \\1\"}{TEXT 0 0 \" and the next run\"}}\n"
                            "{PARA 0 \"\" 0 \"\" {TEXT 0 0 \"ends \\1x\"}{TEXT 0 0 \" never, the quote opened a string\"}}}\n"});
    pages.push_back({"stray_closers", head + "}" + para("never: the first } ends the page")});
    // This page and the next have no version line, unlike those before them.
    pages.push_back({"empty", ""});
    pages.push_back({"only_text", "no objects at all, just text"});
    return pages;
}

// Paragraphs are added until the page holds 500,000 characters; the two closing ones add 200,000
// and 300,000 more, which makes the megabyte.
WorksheetPage megabyteWorksheetPage()
{
    std::string page = "{VERSION 4 0 \"HELP\" \"4.0\"}\n{SECT 0\n";
    static const char *const kWords[] = {"the", "sine", "of", "x", "computes", "matrix", "determinant", "plot",
                                         "options", "colour", "range", "a", "and", "is", "radians"};
    uint64_t state = 110;
    auto draw = [&state](uint32_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps the upper 31 bits, because the low bits of such a generator repeat after
        // short periods. n must not be 0, and the result runs from 0 to n - 1. Each draw moves the
        // shared state, so one draw more or less changes the rest of the page.
        return (uint32_t)(state >> 33) % n;
    };
    static const char *const kNames[] = {"", "", "", "info", "usage", "examples", "seealso", "wmitable"};
    while (page.size() < 500000) {
        std::string text;
        for (uint32_t w = 0, n = 5 + draw(60); w < n; w++)
            text += std::string(kWords[draw(15)]) + (draw(9) == 0 ? "\\n" : " ");
        int style = (int)draw(18);
        // The text style runs from -1 to 28. The cast comes before the subtraction, as an unsigned
        // 0 less 1 would give 4294967295.
        page += "{PARA " + std::to_string(style) + " \"> \" 0 \"" + kNames[draw(8)] + "\" {TEXT " +
                std::to_string((int)draw(30) - 1) + " 0 \"" + text + "\"}";
        switch (draw(4)) {
        case 0: page += "{TVXTEXT 1 0 0 \"" + text + "\"}"; break;
        case 1: page += "{HYPERLNK 17 \"link\" " + std::to_string(draw(6)) + " \"a/b/c\" \"\"}"; break;
        case 2: page += "{XPPEDIT 18 1 \"" + text + "\"}"; break;
        default: break;
        }
        page += "}\n";
        // About one paragraph in twenty ends the section and opens another, so exactly one is open
        // at any time; the last brace of the page closes it.
        if (draw(20) == 0)
            page += "}\n{SECT 0\n";
    }
    page += "{PARA 0 \"\" 0 \"\" {TEXT 0 0 \"" + repeat("w", 200000) + " after the long word\"}}\n";
    page += "{PARA 0 \"> \" 0 \"\" {TVXTEXT 1 0 0 \"" + repeat("ab+", 100000) + "\"}}\n}\n";
    return {"megabyte", page};
}

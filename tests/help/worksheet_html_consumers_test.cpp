// The HTML of every fixture page and of a hostile page, read by real
// consumers: tidy finds nothing beyond what the viewers' long-standing
// markup always draws, and headless Chromium's DOM holds no script, no
// attribute the page did not ask for, the links as written, and every word
// of the page's text. Three help pages are also drawn as screenshots, kept
// beside the test program for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/command.h"
#include "host/filesys.h"
#include "host/platform.h"
#include "host/testing.h"
#include "tests/help/worksheet_support.h"

namespace {

#ifdef TAVIX_HTML_CONSUMERS
constexpr bool kConsumers = true;
#else
constexpr bool kConsumers = false;
#endif

bool Have(const char *program)
{
    return kConsumers && !HOST_IS_WINDOWS &&
           host_shell_run(("command -v " + std::string(program) + " > /dev/null 2>&1").c_str()) == 0;
}

const char kPrefix[] = "help:";
const char kSuffix[] = ".html";

// Script, quotes and markup wherever a page can put text, "&" in the title
// and 0xFF bytes.
const char kHostile[] =
    "{VERSION 4 0 \"HELP\" \"4.0\"}"
    "{USTYLETAB {CSTYLE \"<script>\" -1 40 \"Courier\\\"><script>\" 0 12 1 2 3 0 1 0 0 0 0 0 0 0 0}}"
    "{SECT 0 {PARA 4 \"\" 0 \"a\\\" onmouseover=\\\"alert(1)\" {TEXT -1 0 \"<script>alert(1)</script> heading\"}}"
    "{PARA 0 \"<b>\" 0 \"\" {TEXT 0 0 \"x < y && z > w\"}{TEXT 26 0 \"<img src=x onerror=alert(2)>\"}"
    "{TEXT 99 0 \"undefined <style>body{}</style> style\"}{TEXT 40 0 \"mine <iframe>\"}"
    "{TVXTEXT 1 0 1 \"<script>input</script>\\nsecond\"}{XPPEDIT 0 0 \"<svg onload=alert(3)>\"}}"
    "{PARA 0 \"\" 0 \"\" {TEXT 99 0 \"Parameters:\"}}"
    "{PARA 0 \"\" 0 \"\" {HYPERLNK 17 \"<b>bold</b>\" 5 \"a\\\" onclick=\\\"alert(4)\" \"\\\"><script>x</script>\"}"
    "{HYPERLNK 17 \"plain\" 2 \"topic/path\" \"\"}{HYPERLNK 17 \"pop<up>\" 3 \"t\\\"<script>\" \"\"}}"
    "{PARA 17 \"\" 0 \"\" {TEXT 23 0 \"<a>  \\\"b\\\"\\n&c   <d>\\ne     f\\377\"}}"
    "{PARA 0 \"\" 0 \"\" {TEXT 0 0 \"bytes \\377\\377 and caf\\351\"}}}";
const char kHostileTitle[] = "R&D <script>alert(5)</script> \"page\"";

const std::set<std::string> kHostileHrefs = {
    "help:a\" onclick=\"alert(4).html#\"><script>x</script>",
    "help:topic/path.html",
};

struct Page {
    std::string name;
    std::string text;
    std::string title;
};

std::vector<Page> Pages()
{
    std::vector<Page> pages;
    for (size_t i = 0; i < kWorksheetFixtureCount; i++)
        pages.push_back({kWorksheetFixtures[i],
                         wstest::readFile(std::string(TAVIX_WORKSHEET_FIXTURES) + "/" + kWorksheetFixtures[i] + ".tws"),
                         kWorksheetFixtures[i]});
    pages.push_back({"hostile", kHostile, kHostileTitle});
    return pages;
}

// The string fields of each object with tag in the page, after skip
// integers, read with the worksheet field reader.
std::vector<std::vector<std::string>> Fields(const std::string &page, const std::string &tag, int skip, int strings,
                                             const std::vector<int> &integersAfter = {})
{
    std::vector<std::vector<std::string>> all;
    for (size_t at = page.find("{" + tag + " "); at != std::string::npos; at = page.find("{" + tag + " ", at + 1)) {
        wstest::Run run;
        run.page = page.substr(at + tag.size() + 2);
        worksheetBeginRendering(WORKSHEET_HTML, 0, "", "");
        std::vector<std::string> fields;
        int32_t value;
        for (int i = 0; i < skip; i++)
            worksheetReadInteger(wstest::source, &run, &value);
        for (int i = 0; i < strings; i++) {
            if (i < (int)integersAfter.size())
                for (int k = 0; k < integersAfter[(size_t)i]; k++)
                    worksheetReadInteger(wstest::source, &run, &value);
            WorksheetText text(worksheetReadStringField(wstest::source, &run));
            fields.push_back(text ? text.get() : "");
        }
        all.push_back(fields);
    }
    return all;
}

// Bytes 0xA0-0xFF as the browser reads a page without a charset, in UTF-8.
std::string Latin1ToUtf8(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += (char)c;
        } else {
            out += (char)(0xC0 | c >> 6);
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> Words(const std::string &text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// A DOM serialization: its text (tags as blanks, entities and no-break
// spaces decoded), its elements' names and attributes.
struct Dom {
    std::string text;
    std::vector<std::string> elements;
    std::vector<std::pair<std::string, std::string>> attributes;
};

std::string Decode(std::string s)
{
    static const std::pair<const char *, const char *> kEntities[] = {
        {"&nbsp;", " "}, {"\xC2\xA0", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (const auto &[from, to] : kEntities)
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + strlen(to)))
            s.replace(at, strlen(from), to);
    return s;
}

Dom ParseDom(const std::string &html)
{
    Dom dom;
    static const std::regex kAttribute(R"re(([^\s=/>]+)(?:="([^"]*)")?)re");
    size_t at = 0;
    while (at < html.size()) {
        size_t open = html.find('<', at);
        dom.text += Decode(html.substr(at, open == std::string::npos ? std::string::npos : open - at));
        if (open == std::string::npos)
            break;
        size_t close = html.find('>', open);
        // attribute values are serialized with their quotes escaped, so no
        // ">" ends a tag early but one inside a value
        for (bool quoted = false; close != std::string::npos; close = html.find('>', close + 1)) {
            quoted = false;
            for (size_t i = open; i < close; i++)
                if (html[i] == '"')
                    quoted = !quoted;
            if (!quoted)
                break;
        }
        std::string tag = html.substr(open + 1, close - open - 1);
        dom.text += ' ';
        at = close == std::string::npos ? html.size() : close + 1;
        if (tag.empty() || tag[0] == '/' || tag[0] == '!')
            continue;
        size_t nameEnd = tag.find_first_of(" \t\n/");
        dom.elements.push_back(tag.substr(0, nameEnd));
        if (nameEnd == std::string::npos)
            continue;
        std::string rest = tag.substr(nameEnd);
        for (std::sregex_iterator m(rest.begin(), rest.end(), kAttribute), end; m != end; ++m)
            dom.attributes.push_back({(*m)[1], Decode((*m)[2])});
    }
    return dom;
}

std::string RunShell(const std::string &command, const std::string &output)
{
    int status = host_shell_run((command + " > " + host_shell_quote(output.c_str()) + " 2>&1").c_str());
    return std::to_string(status);
}

std::string ChromiumCommand(const std::string &dir)
{
    return "timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
           "--disable-background-networking --disable-component-update --disable-sync --user-data-dir=" +
           host_shell_quote((dir + "/profile").c_str());
}

// The pages' HTML in a folder of their own, removed at the end.
struct Written {
    std::string dir;
    Written()
    {
        dir = hosttest_temp_dir();
        for (const Page &p : Pages()) {
            wstest::Rendered r = wstest::renderHTML(p.text, p.title.c_str(), kPrefix, kSuffix, 79);
            EXPECT_TRUE(wstest::writeFile(File(p.name), r.out)) << p.name;
        }
    }
    ~Written() { hosttest_remove_tree(dir); }
    Written(const Written &) = delete;
    Written &operator=(const Written &) = delete;
    std::string File(const std::string &name) const { return dir + "/" + name + ".html"; }
};

// What the viewers' markup draws from tidy: no doctype, obsolete elements
// and attributes, and elements nested where HTML closes or opens them
// itself; names and link targets are the page's own, written as they are.
// Pages carry no charset: viewers, Chromium and here tidy read them as
// Windows-1252.
const char *const kTidyAllowed[] = {
    R"re(Warning: missing <!DOCTYPE> declaration)re",
    R"re(Warning: <(font|tt)> element removed from HTML5)re",
    R"re(Warning: <(body|p|ul|table|tr)> attribute "(bgcolor|align|type|width|valign)" not allowed for HTML5)re",
    R"re(Warning: inserting implicit <(p|i|b|u|tt|font)>)re",
    R"re(Warning: trimming empty <(p|i|b|u|tt|font|a|li|ul|ol|blockquote|dd|dl|pre|h1|h2|h3)>)re",
    R"re(Warning: missing </(p|a|i|b|u|tt|font|h1|h2|h3)> before <(a|p|pre|h1|h2|h3|blockquote|ul|ol|table|dl)>)re",
    R"re(Warning: discarding unexpected </(p|a|i|b|u|tt|font|td|tr|blockquote|li|ul|ol|pre|h1|h2|h3)>)re",
    R"re(Warning: nested emphasis <(tt|i|b|u)>)re",
    R"re(Warning: plain text isn't allowed in <table> elements)re",
    R"re(Warning: <a> anchor "[^"]*" already defined)re",
    R"re(Warning: <a> cannot copy name attribute to id)re",
    R"re(Warning: <a> illegal characters found in URI)re",
    R"re(Warning: <a> escaping malformed URI reference)re",
};

TEST(WorksheetHTMLConsumers, TidyFindsOnlyWhatTheViewersMarkupDraws)
{
    if (!Have("tidy"))
        GTEST_SKIP() << "tidy reads the pages in the native build";
    Written written;
    const std::string &dir = written.dir;
    for (const Page &p : Pages()) {
        const std::string report = dir + "/" + p.name + ".tidy";
        std::string status = RunShell("tidy -q -e --input-encoding win1252 " + host_shell_quote(written.File(p.name).c_str()), report);
        EXPECT_TRUE(status == "0" || status == "1") << p.name << ": " << wstest::readFile(report);
        std::istringstream lines(wstest::readFile(report));
        for (std::string line; std::getline(lines, line);) {
            std::string message = std::regex_replace(line, std::regex(R"(^line \d+ column \d+ - )"), "");
            bool allowed = false;
            for (const char *pattern : kTidyAllowed)
                allowed = allowed || std::regex_match(message, std::regex(pattern));
            EXPECT_TRUE(allowed) << p.name << ": " << line;
        }
    }
}

TEST(WorksheetHTMLConsumers, ChromiumSeesNoScriptTheLinksAndEveryWord)
{
    if (!Have("chromium"))
        GTEST_SKIP() << "Chromium reads the pages in the native build";
    Written written;
    const std::string &dir = written.dir;
    const std::set<std::string> kAttributes = {"name", "href", "bgcolor", "align", "type",
                                               "color", "size", "width", "valign"};
    for (const Page &p : Pages()) {
        const std::string out = dir + "/" + p.name + ".dom";
        std::string status = RunShell(ChromiumCommand(dir) + " --dump-dom " +
                                     host_shell_quote(("file://" + written.File(p.name)).c_str()),
                                 out);
        ASSERT_EQ(status, "0") << p.name;
        Dom dom = ParseDom(wstest::readFile(out));
        ASSERT_FALSE(dom.elements.empty()) << p.name;
        for (const std::string &e : dom.elements)
            EXPECT_NE(e, "script") << p.name;
        std::vector<std::string> hrefs;
        for (const auto &[name, value] : dom.attributes) {
            EXPECT_TRUE(kAttributes.count(name)) << p.name << ": attribute " << name << "=" << value;
            if (name == "href")
                hrefs.push_back(value);
        }

        // each link as prefix, target, suffix and "#" anchor
        std::set<std::string> expected;
        for (const auto &f : Fields(p.text, "HYPERLNK", 1, 3, {0, 1, 0}))
            expected.insert(kPrefix + f[1] + kSuffix + (f[2].empty() ? "" : "#" + f[2]));
        for (const std::string &h : hrefs)
            EXPECT_TRUE(expected.count(h)) << p.name << ": href " << h;
        if (p.name == "hostile") {
            EXPECT_EQ(std::set<std::string>(hrefs.begin(), hrefs.end()), kHostileHrefs);
        }

        // every word of the TEXT strings that the page shows as text
        std::set<std::string> shown;
        for (const std::string &w : Words(wstest::render(p.text, nullptr, 0, false).out))
            shown.insert(w);
        std::set<std::string> domWords;
        for (const std::string &w : Words(dom.text))
            domWords.insert(w);
        for (const auto &f : Fields(p.text, "TEXT", 2, 1))
            for (const std::string &w : Words(f[0])) {
                bool plain = std::all_of(w.begin(), w.end(), [](char c) {
                    unsigned char u = (unsigned char)c;
                    return u >= 0xA0 || (u >= 0x20 && u < 0x7F);
                });
                if (plain && shown.count(w)) {
                    EXPECT_TRUE(domWords.count(Latin1ToUtf8(w))) << p.name << ": word " << w;
                }
            }
    }
}

// What a script of the test's own makes of a page Chromium loaded: the
// string a JavaScript expression gives, as the dumped page holds it (with
// its markup characters escaped), or nothing when the script did not run.
std::optional<std::string> ChromiumComputes(const std::string &dir, const std::string &name, const std::string &html,
                                            const std::string &expression)
{
    const std::string page = dir + "/" + name + ".html";
    EXPECT_TRUE(wstest::writeFile(page, html + "<script>const out = document.createElement('pre'); out.id = '" + name +
                                              "'; out.textContent = " + expression +
                                              "; document.body.append(out)</script>\n"));
    const std::string dump = dir + "/" + name + ".dom";
    EXPECT_EQ(RunShell(ChromiumCommand(dir) + " --dump-dom " + host_shell_quote(("file://" + page).c_str()), dump), "0");
    const std::string dom = wstest::readFile(dump);
    const std::string open = "<pre id=\"" + name + "\">";
    size_t at = dom.find(open);
    if (at == std::string::npos)
        return std::nullopt;
    at += open.size();
    return dom.substr(at, dom.find("</pre>", at) - at);
}

// The lines of what a script computed, with the page's escapes undone.
std::vector<std::string> DecodedLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(Decode(text));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What Chromium itself makes of each link of a page rendered with no link
// prefix: the URL scheme of every link, in order.
std::vector<std::string> ChromiumLinkSchemes(const std::string &dir, const std::string &html)
{
    std::optional<std::string> schemes =
        ChromiumComputes(dir, "schemes", html, "Array.from(document.links, a => a.protocol).join(' ')");
    if (!schemes)
        return {"(no scheme list)"};
    return Words(*schemes);
}

TEST(WorksheetHTMLConsumers, ChromiumFollowsNoLinkIntoAScript)
{
    if (!Have("chromium"))
        GTEST_SKIP() << "Chromium reads the pages in the native build";
    const std::string page = R"w({PARA 0 "" 0 "" {HYPERLNK 17 "a" 5 "javascript:alert(1)" ""})w"
                             R"w({HYPERLNK 17 "b" 2 " JavaScript:alert(2)" ""}{HYPERLNK 17 "c" 5 "java)w" "\t"
                             R"w(script:alert(3)" ""}{HYPERLNK 17 "d" 5 "vbscript:msgbox(4)" ""})w"
                             R"w({HYPERLNK 17 "e" 5 "data:text/html,x" ""}{HYPERLNK 17 "f" 5 "sin" ""})w"
                             R"w({HYPERLNK 17 "g" 5 "https://example.org/" ""}})w";
    std::string dir = hosttest_temp_dir();
    wstest::Rendered r = wstest::renderHTML(page, "links", nullptr, nullptr, 79);
    EXPECT_EQ(ChromiumLinkSchemes(dir, r.out),
              (std::vector<std::string>{"file:", "file:", "file:", "file:", "file:", "file:", "https:"}));
    hosttest_remove_tree(dir);
}

// A front end is handed a link's URL; the topic is its path decoded, less
// the front end's prefix and suffix. Chromium reads each link of a page as
// a URL, and a script of the test's own writes each one's decoded path and
// its anchor, one line each.
TEST(WorksheetHTMLConsumers, ChromiumFollowsEveryLinkToItsTopic)
{
    if (!Have("chromium"))
        GTEST_SKIP() << "Chromium reads the pages in the native build";
    struct Case {
        const char *target, *anchor;
        const char *followed;   // the decoded path and the anchor
    };
    const Case cases[] = {
        {"sin", "", "sin.html|"},
        {"a#b", "", "a#b.html|"},
        {"what?", "", "what?.html|"},
        {"100%", "", "100%.html|"},
        {"50%25", "", "50%25.html|"},
        {"x?y#z%", "usage", "x?y#z%.html|#usage"},
        {"plot,options", "p", "plot,options.html|#p"},
    };
    std::string page = R"w({PARA 0 "" 0 "" )w";
    for (const Case &c : cases)
        page += std::string(R"w({HYPERLNK 17 "x" 5 ")w") + c.target + "\" \"" + c.anchor + "\"}";
    page += "}";
    std::string dir = hosttest_temp_dir();
    wstest::Rendered r = wstest::renderHTML(page, "links", kPrefix, kSuffix, 79);
    // The decoded path of each link and its anchor.
    std::optional<std::string> links = ChromiumComputes(
        dir, "topics", r.out,
        "Array.from(document.links, a => { const p = new URL(a.href).pathname; let d; "
        "try { d = decodeURIComponent(p) } catch (e) { d = 'undecodable ' + p } return d + '|' + a.hash }).join('\\n')");
    std::vector<std::string> followed = links ? DecodedLines(*links) : std::vector<std::string>{"(no links)"};
    std::vector<std::string> expected;
    for (const Case &c : cases)
        expected.push_back(c.followed);
    EXPECT_EQ(followed, expected);
    hosttest_remove_tree(dir);
}

// The text Chromium shows for each element of a page that selector picks
// (paragraphs unless told), as a script of the test's own reads it from the
// page (no-break spaces as blanks).
std::vector<std::string> ChromiumParagraphTexts(const std::string &dir, const std::string &html,
                                                const std::string &selector = "p")
{
    std::optional<std::string> texts =
        ChromiumComputes(dir, "texts", html,
                         "Array.from(document.querySelectorAll('" + selector + "'), p => p.innerText).join('\\n')");
    if (!texts)
        return {"(no texts)"};
    return DecodedLines(*texts);
}

// A page changes style inside a word or before its punctuation, or puts a
// link there; the reader sees the words as the text rendering writes them,
// not split by a blank.
TEST(WorksheetHTMLConsumers, ChromiumShowsRunsJoinedAsTheTextRenderingDoes)
{
    if (!Have("chromium"))
        GTEST_SKIP() << "Chromium reads the pages in the native build";
    struct Case {
        const char *runs;
        const char *shown;
    };
    const Case cases[] = {
        {R"w({TEXT -1 0 "The call "}{TEXT 23 0 "sin"}{TEXT 25 0 "(x)"}{TEXT -1 0 ", then"})w", "The call sin(x), then"},
        {R"w({TEXT -1 0 "a mid"}{TEXT 22 0 "dle"}{TEXT 0 0 "s"}{TEXT 26 0 "!"})w", "a middles!"},
        {R"w({TEXT 99 0 "un"}{TEXT 98 0 "defined"}{TEXT -1 0 " styles"})w", "undefined styles"},
        {R"w({TEXT 40 0 "own"}{TEXT 41 0 "styles"})w", "ownstyles"},
        {R"w({TEXT -1 0 "see "}{HYPERLNK 17 "plot" 5 "plot" ""}{TEXT -1 0 ", "}{HYPERLNK 17 "cos" 2 "cos" ""})w"
         R"w({TEXT -1 0 " ("}{HYPERLNK 17 "sin" 5 "sin" ""}{TEXT -1 0 ")."})w",
         "see plot, cos (sin)."},
        {R"w({TEXT -1 0 "Edited:"}{XPPEDIT 18 1 "an edited line that runs on past the width of seventy-nine columns given to the page"})w",
         "Edited:an edited line that runs on past the width of seventy-nine columns given to the page"},
    };
    const std::string styles = R"w({CSTYLE "A" -1 40 "Times" 0 14 1 2 3 0 1 0 0 0 0 0 0 0 0})w"
                               R"w({CSTYLE "B" -1 41 "Courier" 0 9 0 0 0 0 0 1 1 0 0 0 0 0 0})w";
    std::string page = styles;
    std::vector<std::string> expected;
    for (const Case &c : cases) {
        const std::string para = std::string(R"w({PARA 0 "" 0 "" )w") + c.runs + "}";
        EXPECT_EQ(wstest::render(styles + para, nullptr, 0, false).out, std::string(c.shown) + "\n\n") << c.runs;
        page += para;
        expected.push_back(c.shown);
    }
    std::string dir = hosttest_temp_dir();
    EXPECT_EQ(ChromiumParagraphTexts(dir, wstest::renderHTML(page, "runs", "help:", ".html", 79).out), expected);
    hosttest_remove_tree(dir);
}

// A heading whose style changes inside it is one heading, as the text
// rendering writes it on one line.
TEST(WorksheetHTMLConsumers, ChromiumShowsAHeadingOfSeveralRunsAsOne)
{
    if (!Have("chromium"))
        GTEST_SKIP() << "Chromium reads the pages in the native build";
    const std::string page = R"w({PARA 3 "" 0 "" {TEXT -1 0 "Heading with "}{TEXT 25 0 "italic"}{TEXT -1 0 " words"}})w"
                             R"w({PARA 4 "" 0 "" {TEXT 22 0 "Heading 2"}{TEXT 0 0 ", then plain"}})w";
    EXPECT_EQ(wstest::render(page, nullptr, 0, false).out, "Heading with italic words\n\nHeading 2, then plain\n");
    std::string dir = hosttest_temp_dir();
    EXPECT_EQ(ChromiumParagraphTexts(dir, wstest::renderHTML(page, "headings", "help:", ".html", 79).out, "h1, h2, h3"),
              (std::vector<std::string>{"Heading with italic words", "Heading 2, then plain"}));
    hosttest_remove_tree(dir);
}

// Two links side by side, as a see-also list may put them, read as two.
TEST(WorksheetHTMLConsumers, ChromiumShowsLinksSideBySideApart)
{
    if (!Have("chromium"))
        GTEST_SKIP() << "Chromium reads the pages in the native build";
    const std::string page = R"w({PARA 0 "" 0 "seealso" {HYPERLNK 17 "the determinant" 2 "LinearAlgebra/Det" ""})w"
                             R"w({HYPERLNK 17 "kind 4" 4 "plot,colour" ""}{TEXT -1 0 ", then"}})w";
    std::string dir = hosttest_temp_dir();
    EXPECT_EQ(ChromiumParagraphTexts(dir, wstest::renderHTML(page, "links", "help:", ".html", 79).out),
              (std::vector<std::string>{"the determinant kind 4, then"}));
    hosttest_remove_tree(dir);
}

// A help page's fixed-width table in several scripts, as a front end that
// reads the page as UTF-8 shows it: each row's cells, as Chromium reads them.
TEST(WorksheetHTMLConsumers, ChromiumShowsATableOfSeveralScriptsInItsColumns)
{
    if (!Have("chromium"))
        GTEST_SKIP() << "Chromium reads the pages in the native build";
    const std::string page = "{VERSION 4 0 \"HELP\" \"4.0\"}{PARA 17 \"\" 0 \"\" {TEXT 23 0 \""
                             "Gr\xC3\xB6\xC3\x9F" "e     Ma\xC3\x9F       Bedeutung\\n"
                             "\xCE\xB2\xCE\xAE\xCF\x84\xCE\xB1      \xCE\xB3\xCE\xAC\xCE\xBC\xCE\xBC\xCE\xB1     delta\\n"
                             "\xE8\xA1\x8C\xE5\x88\x97      cd        ef\"}}";
    std::string dir = hosttest_temp_dir();
    std::optional<std::string> rows = ChromiumComputes(
        dir, "rows", "<META CHARSET=\"UTF-8\">" + wstest::renderHTML(page, "t", "help:", ".html", 79).out,
        "Array.from(document.querySelectorAll('tr'), r => Array.from(r.cells, c => c.innerText.trim()).join('|'))"
        ".join('\\n')");
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows,
              "Gr\xC3\xB6\xC3\x9F" "e|Ma\xC3\x9F|Bedeutung\n"
              "\xCE\xB2\xCE\xAE\xCF\x84\xCE\xB1|\xCE\xB3\xCE\xAC\xCE\xBC\xCE\xBC\xCE\xB1|delta\n"
              "\xE8\xA1\x8C\xE5\x88\x97|cd|ef");
    hosttest_remove_tree(dir);
}

// A front end that gives no width gets math it can see: Chromium draws the
// math fixture within its window, with nothing to scroll sideways to.
TEST(WorksheetHTMLConsumers, ChromiumDrawsMathOfAPageWithNoWidthInTheWindow)
{
    if (!Have("chromium") || !wstest::layoutDrawsText())
        GTEST_SKIP() << "Chromium draws the laid-out math in the native build";
    std::string dir = hosttest_temp_dir();
    const std::string file = dir + "/math.html";
    const std::string page = wstest::readFile(std::string(TAVIX_WORKSHEET_FIXTURES) + "/math.tws");
    EXPECT_TRUE(wstest::writeFile(file, wstest::renderHTML(page, "math", "help:", ".html", 0).out +
                                            "<script>const out = document.createElement('div'); out.id = 'fits'; "
                                            "out.textContent = document.documentElement.scrollWidth <= innerWidth; "
                                            "document.body.append(out)</script>\n"));
    const std::string dump = dir + "/math.dom";
    EXPECT_EQ(RunShell(ChromiumCommand(dir) + " --window-size=900,900 --dump-dom " +
                           host_shell_quote(("file://" + file).c_str()),
                       dump),
              "0");
    EXPECT_NE(wstest::readFile(dump).find("<div id=\"fits\">true</div>"), std::string::npos);
    hosttest_remove_tree(dir);
    FreeDAGArea();
}

TEST(WorksheetHTMLConsumers, ChromiumDrawsThreeHelpPages)
{
    if (!Have("chromium"))
        GTEST_SKIP() << "Chromium draws the pages in the native build";
    Written written;
    const std::string &dir = written.dir;
    char *exe = host_executable_path();
    std::string folder = exe ? exe : "";
    std::free(exe);
    folder = folder.substr(0, folder.find_last_of('/') + 1);
    for (const char *name : {"styles", "tables", "helppage"}) {
        const std::string shot = folder + "worksheet_" + name + ".png";
        hosttest_remove_tree(shot);
        std::string status = RunShell(ChromiumCommand(dir) + " --window-size=900,900 --screenshot=" +
                                     host_shell_quote(shot.c_str()) + " " +
                                     host_shell_quote(("file://" + written.File(name)).c_str()),
                                 dir + "/shot.txt");
        EXPECT_EQ(status, "0") << name << ": " << wstest::readFile(dir + "/shot.txt");
        const std::string png = wstest::readFile(shot);
        EXPECT_GT(png.size(), 1000u) << name;
        EXPECT_EQ(png.substr(0, 4), "\x89PNG") << name;
    }
}

} // namespace

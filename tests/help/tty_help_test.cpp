// Text-mode help over the golden help databases (built by help_corpus before
// this program runs): setpath on real folders, lookups with one topic, many
// or none, sections and widths against the worksheet renderer itself, plain
// help text, inserts and deletes, and the shown topic's lifetime.
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/exceptions.h"
#include "help/hdb_query.h"
#include "help/tty_help.h"
#include "help/worksheet.h"
#include "host/platform.h"
#include "host/testing.h"
#include "tests/core/expr_builders.h"

#ifndef TAVIX_TTY_DATABASES
#error TAVIX_TTY_DATABASES names the folder help_corpus builds the databases in
#endif

namespace {

const std::string kDbs = TAVIX_TTY_DATABASES;
const std::string kPages = TAVIX_WORKSHEET_FIXTURES;

ALGEB eq(const char *lhs, ALGEB rhs) { return node(EQUATION, {N(lhs), rhs}); }
ALGEB S(const std::string &s) { return Str(s.c_str()); }

// What the callbacks saw.
struct Out {
    std::string text;                    // output, attribute changes as <n>
    std::vector<std::string> errors;
    std::vector<std::string> topics;     // ttyCurrentHelpTopic as it changed during output
};

void note_topic(Out *o)
{
    std::string t = ttyCurrentHelpTopic ? ttyCurrentHelpTopic : "(null)";
    if (o->topics.empty() || o->topics.back() != t)
        o->topics.push_back(t);
}

int64_t put(void *data, int c)
{
    Out *o = static_cast<Out *>(data);
    note_topic(o);
    o->text += (char)c;
    return 0;
}

int64_t attrib(void *data, int a)
{
    static_cast<Out *>(data)->text += "<" + std::to_string(a) + ">";
    return 0;
}

void error(void *data, const char *message)
{
    Out *o = static_cast<Out *>(data);
    note_topic(o);
    o->errors.push_back(message);
}

Out request(ALGEB r, int64_t width = 79)
{
    Out o;
    ProcessTTYHelp(r, put, attrib, error, width, &o);
    EXPECT_EQ(ttyCurrentHelpTopic, nullptr) << "the shown topic outlived the request";
    return o;
}

Out qmark(const char *line, int64_t width = 79)
{
    Out o;
    ProcessQMarkHelp(line, put, attrib, error, width, &o);
    EXPECT_EQ(ttyCurrentHelpTopic, nullptr) << "the shown topic outlived the request";
    return o;
}

void setpath(std::initializer_list<std::string> names)
{
    ALGEB r = newl2(names.size() + 2, HDR(EXPSEQ));
    DAGWords(r)[1] = N("setpath");
    size_t i = 2;
    for (const std::string &n : names)
        DAGWords(r)[i++] = S(n);
    Out o = request(r);
    EXPECT_EQ(o.errors, std::vector<std::string>{});
}

Out display(const std::string &topic, std::initializer_list<ALGEB> more = {}, int64_t width = 79)
{
    ALGEB r = newl2(more.size() + 3, HDR(EXPSEQ));
    DAGWords(r)[1] = N("display");
    DAGWords(r)[2] = eq("topic", S(topic));
    size_t i = 3;
    for (ALGEB m : more)
        DAGWords(r)[i++] = m;
    return request(r, width);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Fixture folders and files by the host's own calls; the temporary folder's
// names are ASCII, so their UTF-16 form is byte by byte.
std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }
bool make_dir(const std::string &path) { return hosttest_make_dir(path.c_str(), wide(path).c_str()); }
bool make_file(const std::string &path, const std::string &content)
{
    return hosttest_make_file(path.c_str(), wide(path).c_str(), content);
}

bool write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return (bool)out;
}

// The renderer's own output for a fixture page.
struct Page {
    std::string text;
    size_t at = 0;
};

int page_byte(void *data)
{
    Page *p = static_cast<Page *>(data);
    return p->at < p->text.size() ? (unsigned char)p->text[p->at++] : -1;
}

std::string rendered(const std::string &page, const char *section, int64_t width)
{
    Page p;
    p.text = read_file(kPages + "/" + page);
    Out o;
    std::string err;
    ErrorProcGuard guard(
        [](const char *m, void *d) -> ALGEB {
            *static_cast<std::string *>(d) = m;
            throw orvandel::tavix::help_error();
        },
        &err);
    // the page is read through its own source; output and marks into o
    static Page *current;
    current = &p;
    renderWorksheetText(
        section, [](void *) { return page_byte(current); }, put, attrib, width, &o);
    return o.text;
}

class TTYHelp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ttyHelpReset();
        ttyCurrentHelpTopic = nullptr;
        html_ = ttyHelpRenderHTML;
        dir_ = hosttest_temp_dir();
    }
    void TearDown() override
    {
        ttyHelpReset();
        ttyHelpRenderHTML = html_;
        hosttest_remove_tree(dir_);
    }
    std::string db(const char *name) const { return kDbs + "/" + name; }
    std::string join(const std::string &folder, const char *name) const
    {
        return folder + HOST_DIR_SEPARATOR + name;
    }
    std::string dir_;
    TTYHelpHTMLRenderer html_ = nullptr;
};

TEST_F(TTYHelp, WithoutSetpathNothingIsFound)
{
    Out o = display("plot");
    EXPECT_EQ(o.errors, std::vector<std::string>{"during help initialization - No help database found"});
    EXPECT_EQ(o.text, "");
    o = qmark("?plot");
    EXPECT_EQ(o.errors.size(), 1u);
}

TEST_F(TTYHelp, SetpathSkipsAndExpandsOnRealFolders)
{
    std::string a = dir_ + "/a";
    ASSERT_TRUE(make_dir(a));
    ASSERT_TRUE(make_dir(a + "/classic"));
    ASSERT_TRUE(hosttest_copy_file(db("library.hdb"), a + "/SDictionary.hdb"));
    ASSERT_TRUE(hosttest_copy_file(db("readonly.hdb"), a + "/x_ja.hdb"));
    ASSERT_TRUE(hosttest_copy_file(db("production.hdb"), a + "/classic/c.hdb"));
    ASSERT_TRUE(hosttest_copy_file(db("version1.hdb"), a + "/b.hdb"));
    // not a help database: were it on the list, the session would refuse it
    ASSERT_TRUE(make_file(a + "/classic/readme.txt", "not a database, but long enough"));
    setpath({a + "/SDictionary.hdb", a + "/x_ja.hdb", a + "/standard.hdb", a + "/b.hdb"});

    Out o = display("integrate");   // an alias in classic/c.hdb
    EXPECT_EQ(o.errors, std::vector<std::string>{});
    EXPECT_NE(o.text.find("integrates f"), std::string::npos) << o.text;
    o = display("ancient");         // b.hdb
    EXPECT_EQ(o.text, "A database without a version attribute reads as version 1.");
    o = display("locked");          // x_ja.hdb is skipped
    EXPECT_EQ(o.errors, std::vector<std::string>{"help for `locked` not found"});
    o = display("sine");            // SDictionary.hdb is skipped
    EXPECT_EQ(o.errors, std::vector<std::string>{"help for `sine` not found"});

    // a later setpath replaces the list whole
    setpath({db("library.hdb")});
    EXPECT_EQ(display("ancient").errors, std::vector<std::string>{"help for `ancient` not found"});
    EXPECT_EQ(display("sine").errors, std::vector<std::string>{});
}

TEST_F(TTYHelp, OneTopicManyOrNone)
{
    setpath({db("library.hdb"), db("pages.hdb")});
    struct Row {
        const char *what, *topic, *text, *error;
        std::vector<std::string> topics;
    } rows[] = {
        {"one topic's plain text", "plot, colour",
         "colour = red draws the curve in red; colours have names or RGB values.", "", {"plot,colour"}},
        {"by an alias", "sine", "sin(x) is the sine of x; its inverse is arcsin.", "", {"sin"}},
        {"two databases, one topic", "sin", "sin(x) is the sine of x; its inverse is arcsin.", "", {"sin"}},
        {"many matches", "Det",
         "Multiple matches found:\n   <4>LinearAlgebra,Det<0>\n   <4>Student,LinearAlgebra,Det<0>\n", "", {"help"}},
        {"near misses without comma names", "plo",
         "No exact matches found, please try one of the following:\n   <4>plot<0>\n   <4>plots<0>\n", "", {"help"}},
        {"near misses from the first three bytes", "plotting",
         "No exact matches found, please try one of the following:\n   <4>plot<0>\n   <4>plots<0>\n", "", {"help"}},
        {"only comma names near", "Studen", "", "help for `Studen` not found", {"(null)"}},
        {"nothing near", "zzzz", "", "help for `zzzz` not found", {"(null)"}},
        {"a long topic is cut in the message", "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq", "",
         "help for `qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq` not found", {"(null)"}},
        {"an active topic", "LinearAlgebra", "This topic can only be viewed under the worksheet interface.\n", "",
         {"LinearAlgebra"}},
    };
    for (const Row &row : rows) {
        Out o = display(row.topic);
        EXPECT_EQ(o.text, row.text) << row.what;
        EXPECT_EQ(o.errors, row.error[0] ? std::vector<std::string>{row.error} : std::vector<std::string>{})
            << row.what;
        EXPECT_EQ(o.topics, row.topics) << row.what;
    }
}

TEST_F(TTYHelp, PagesAreRenderedWithTheirSectionAndWidth)
{
    setpath({db("pages.hdb"), db("library.hdb")});
    struct Row {
        std::vector<ALGEB> more;
        const char *section;
        int64_t width;
    } rows[] = {
        {{}, nullptr, 79},
        {{}, nullptr, 30},
        {{}, nullptr, 0},
        {{eq("section", N("description"))}, "info", 79},
        {{eq("section", N("details"))}, "details", 79},
        {{eq("section", Str(""))}, nullptr, 79},
        {{eq("section", N("examples"))}, "examples", 40},
    };
    for (const Row &row : rows) {
        ALGEB r = newl2(row.more.size() + 3, HDR(EXPSEQ));
        DAGWords(r)[1] = N("display");
        DAGWords(r)[2] = eq("topic", Str("sin"));
        for (size_t i = 0; i < row.more.size(); i++)
            DAGWords(r)[3 + i] = row.more[i];
        Out o = request(r, row.width);
        EXPECT_EQ(o.errors, std::vector<std::string>{});
        EXPECT_EQ(o.text, rendered("helppage.tws", row.section, row.width))
            << (row.section ? row.section : "(all)") << " " << row.width;
        EXPECT_EQ(o.topics, std::vector<std::string>{"sin"});
    }
    // "?" lines: usage and examples
    EXPECT_EQ(qmark("??sin", 50).text, rendered("helppage.tws", "usage", 50));
    EXPECT_EQ(qmark("???sin").text, rendered("helppage.tws", "examples", 79));
    EXPECT_EQ(qmark("?sin").text, rendered("helppage.tws", nullptr, 79));
    // a page the renderer refuses: its message, and no topic left shown
    Out o = display("worksheet,broken");
    ASSERT_EQ(o.errors.size(), 1u);
    EXPECT_NE(o.errors[0].find("format"), std::string::npos) << o.errors[0];
}

TEST_F(TTYHelp, ContentGivenWithTheRequest)
{
    setpath({db("library.hdb")});
    // text: rendered, no session needed
    ttyHelpReset();
    Out o = request(seq({N("display"), eq("text", call("TEXT", {Str("first"), Str("second \\ line")}))}));
    EXPECT_EQ(o.errors, std::vector<std::string>{});
    EXPECT_EQ(o.text, "first\nsecond \\ line\n\n") << o.text;
    EXPECT_EQ(o.topics, std::vector<std::string>{"help"});

    // plain text from a file: printable bytes and ESC sections
    std::string plain = dir_ + "/plain.txt";
    ASSERT_TRUE(write_file(plain, std::string("ab\x1b" "c\x07\xff" "d\x1b" "ef\x1b" "gh\x07" "i\nj\x01", 17)));
    o = request(seq({N("display"), eq("topic", Str("mine")), eq("worksheet", S(plain))}));
    EXPECT_EQ(o.text, "abc\x07\xff" "dghi\nj");
    EXPECT_EQ(o.topics, std::vector<std::string>{"mine"});

    // a worksheet file holding 0xFF in its text: the page goes on after it
    std::string page = dir_ + "/ff.tws";
    ASSERT_TRUE(write_file(page, "{VERSION 4 0}{PARA 0 \"\" 0 \"\" {TEXT -1 3 \"a\xff" "b after\"}}"));
    o = request(seq({N("display"), eq("topic", Str("ff")), eq("worksheet", S(page))}));
    EXPECT_EQ(o.text, "a\xff" "b after\n\n");

    // the topic "worksheet" and active content are for the worksheet interface
    o = request(seq({N("display"), eq("topic", Str("worksheet")), eq("text", call("TEXT", {Str("x")}))}));
    EXPECT_EQ(o.text, "This topic can only be viewed under the worksheet interface.\n");
    o = request(seq({N("display"), eq("topic", Str("t")), eq("active", N("true")),
                     eq("text", call("TEXT", {Str("x")}))}));
    EXPECT_EQ(o.text, "This topic can only be viewed under the worksheet interface.\n");

    // errors of the request reach the callback, and nothing stays shown
    o = request(seq({N("display"), eq("section", Str("usage"))}));
    EXPECT_EQ(o.errors, std::vector<std::string>{"topic or text required for display"});
    o = request(seq({N("display"), eq("worksheet", S(dir_ + "/missing.tws"))}));
    EXPECT_EQ(o.errors, std::vector<std::string>{"unable to open worksheet file"});
}

// HTML pages are the HTML renderer's own output for the page.
std::string rendered_html(const std::string &bytes, const char *title, const char *section, const char *prefix,
                          int64_t width)
{
    static Page p;
    p = Page{};
    p.text = bytes;
    Out o;
    std::string err;
    ErrorProcGuard guard(
        [](const char *m, void *d) -> ALGEB {
            *static_cast<std::string *>(d) = m;
            throw orvandel::tavix::help_error();
        },
        &err);
    renderWorksheetHTML(title, section, [](void *) { return page_byte(&p); }, put, prefix, nullptr, width, &o);
    return o.text;
}

TEST_F(TTYHelp, HTMLPagesByTheHTMLRenderer)
{
    ASSERT_EQ(ttyHelpRenderHTML, renderWorksheetHTML);
    setpath({db("pages.hdb"), db("library.hdb")});
    Out o = display("sin", {eq("html", N("true")), eq("link_prefix", Str("help:")), eq("section", Str("usage"))}, 60);
    EXPECT_EQ(o.errors, std::vector<std::string>{});
    EXPECT_EQ(o.text, rendered_html(read_file(kPages + "/helppage.tws"), "sin", "usage", "help:", 60));
    EXPECT_NE(o.text.find("help:"), std::string::npos);
    // an active topic: the notice in text, the page in HTML
    EXPECT_EQ(display("LinearAlgebra").text, "This topic can only be viewed under the worksheet interface.\n");
    o = display("LinearAlgebra", {eq("html", N("true"))});
    EXPECT_NE(o.text.find("LinearAlgebra package holds commands"), std::string::npos) << o.text;
    EXPECT_EQ(o.topics, std::vector<std::string>{"LinearAlgebra"});
}

// The HTML renderer is reached through its seam; names in lists are escaped.
struct HTMLCall {
    std::string title, section, prefix, text;
    int64_t width = 0;
};
HTMLCall g_html;

void fake_html(const char *title, const char *section, TTYHelpSource source, TTYHelpCharProc putc,
               const char *prefix, const char *suffix, int64_t width, void *data)
{
    g_html = HTMLCall{};
    g_html.title = title ? title : "(null)";
    g_html.section = section ? section : "(null)";
    g_html.prefix = prefix ? prefix : "(null)";
    g_html.width = width;
    for (int c; (c = source(data)) != -1;)
        g_html.text += (char)c;
    EXPECT_EQ(suffix, nullptr);
    putc(data, 'H');
}

TEST_F(TTYHelp, HTMLPagesAndLists)
{
    setpath({db("pages.hdb"), db("library.hdb")});
    ALGEB html = eq("html", N("true"));
    ttyHelpRenderHTML = nullptr;   // a program without an HTML renderer
    Out o = display("sin", {html, eq("link_prefix", Str("help:")), eq("section", Str("usage"))}, 60);
    EXPECT_EQ(o.errors, std::vector<std::string>{"HTML help pages cannot be shown by this program"});

    ttyHelpRenderHTML = fake_html;
    o = display("sin", {html, eq("link_prefix", Str("help:")), eq("section", Str("usage"))}, 60);
    EXPECT_EQ(o.text, "H");
    EXPECT_EQ(g_html.title, "sin");
    EXPECT_EQ(g_html.section, "usage");
    EXPECT_EQ(g_html.prefix, "help:");
    EXPECT_EQ(g_html.width, 60);
    EXPECT_EQ(g_html.text, read_file(kPages + "/helppage.tws"));

    // an active topic is shown in HTML
    o = display("LinearAlgebra", {html});
    EXPECT_EQ(o.text, "H");
    EXPECT_NE(g_html.text.find("LinearAlgebra package"), std::string::npos);

    // a byte 0xFF is handed out as text, never as the end
    std::string page = dir_ + "/ff.tws";
    ASSERT_TRUE(write_file(page, "{TEXT \"\xff\xfe\"}"));
    o = request(seq({N("display"), eq("topic", Str("ff")), eq("worksheet", S(page)), html}));
    EXPECT_EQ(g_html.text, "{TEXT \"\xff\xfe\"}");

    // plain help text, its ESC section included, keeps its markup
    // characters as text
    std::string plain = dir_ + "/markup.txt";
    ASSERT_TRUE(write_file(plain, "x < y && z > 0 <script>a()</script>\x1b<b>\x1b"));
    o = request(seq({N("display"), eq("topic", Str("mine")), eq("worksheet", S(plain)), html}));
    EXPECT_EQ(o.text, "x &lt; y &amp;&amp; z &gt; 0 &lt;script&gt;a()&lt;/script&gt;&lt;b&gt;");
    o = request(seq({N("display"), eq("topic", Str("mine")), eq("worksheet", S(plain))}));
    EXPECT_EQ(o.text, "x < y && z > 0 <script>a()</script><b>");

    // names with markup characters in both lists
    std::string file = dir_ + "/marks.help";
    for (const char *t : {"p,a<b", "q,a<b", "r&s"}) {
        Out i = request(seq({N("insert"), eq("helpfile", S(file)), eq("topic", Str(t)),
                             eq("text", call("TEXT", {Str("x")}))}));
        ASSERT_EQ(i.errors, std::vector<std::string>{});
    }
    setpath({file});
    EXPECT_EQ(display("a<b", {html}).text,
              "<H2>Multiple matches found:\n</H2><UL><LI><4>q,a&lt;b<0>\n<LI><4>p,a&lt;b<0>\n</UL>");
    EXPECT_EQ(display("r&", {html}).text,
              "<H2>No exact matches found, please try one of the following:\n</H2><UL><LI><4>r&amp;s<0>\n</UL>");
}

TEST_F(TTYHelp, InsertDeleteAndTheDatabasePath)
{
    // a folder: its tavix.help is made
    Out o = request(seq({N("insert"), eq("helpfile", S(dir_)), eq("topic", Str("Mine [one]")),
                         eq("text", call("TEXT", {Str("my own help text")})), eq("description", Str("mine")),
                         eq("aliases", node(LIST, {seq({Str("myalias"), Str("other")})})),
                         eq("parent", Str("plot"))}));
    ASSERT_EQ(o.errors, std::vector<std::string>{});
    std::string folderDb = join(dir_, "tavix.help");
    ASSERT_TRUE(hosttest_exists(folderDb.c_str(), nullptr));

    // a ".help" name in any case is the database itself
    std::string upper = dir_ + "/x.HELP";
    o = request(seq({N("insert"), eq("helpfile", S(upper)), eq("topic", Str("upper")),
                     eq("text", call("TEXT", {Str("upper case")}))}));
    ASSERT_EQ(o.errors, std::vector<std::string>{});
    ASSERT_TRUE(hosttest_exists(upper.c_str(), nullptr));

    setpath({folderDb, upper});
    EXPECT_EQ(display("Mine,one").text, "my own help text\n\n");
    EXPECT_EQ(display("myalias").text, "my own help text\n\n");
    EXPECT_EQ(display("upper").text, "upper case\n\n");

    // replace, then delete: the next display sees each change
    o = request(seq({N("insert"), eq("helpfile", S(upper)), eq("topic", Str("upper")),
                     eq("text", call("TEXT", {Str("replaced")}))}));
    EXPECT_EQ(display("upper").text, "replaced\n\n");
    o = request(seq({N("delete"), eq("helpfile", S(upper)), eq("topic", Str("upper"))}));
    ASSERT_EQ(o.errors, std::vector<std::string>{});
    EXPECT_EQ(display("upper").errors, std::vector<std::string>{"help for `upper` not found"});

    // browser entries
    o = request(seq({N("insert"), eq("helpfile", S(upper)), eq("topic", Str("Mine,one")),
                     eq("browser", Str("Own/Mine")), eq("description", Str("d")), eq("sortorder", I(3))}));
    ASSERT_EQ(o.errors, std::vector<std::string>{});
    auto entries = [&](const char *prefix) {
        std::vector<std::string> names;
        const char *files[] = {upper.c_str(), nullptr};
        HelpSession *s = tvxhelp_start(files, nullptr);
        MemArea *area = area_create(0, "entries");
        for (HelpBrowserEntry *e = tvxhelp_browser(s, 9, area, prefix); e; e = e->next)
            names.push_back(std::string(e->name) + ":" + (e->topic ? e->topic : "") + "#" +
                            std::to_string(e->sort_order));
        area_dispose(area);
        tvxhelp_end(s);
        return names;
    };
    EXPECT_EQ(entries("Own"), std::vector<std::string>{"Mine:Mine,one#3"});
    o = request(seq({N("delete"), eq("helpfile", S(upper)), eq("browser", Str("Own/Mine"))}));
    ASSERT_EQ(o.errors, std::vector<std::string>{});
    EXPECT_EQ(entries("Own"), std::vector<std::string>{});

    // refresh is accepted and the session reopens
    EXPECT_EQ(request(N("refresh")).errors, std::vector<std::string>{});
    EXPECT_EQ(display("myalias").text, "my own help text\n\n");
}

// A browser entry's sort order is stored in 16 bits without a sign: the
// orders a request gives keep that whole range, and larger ones its top.
TEST_F(TTYHelp, BrowserSortOrdersKeepTheirWholeRange)
{
    const struct {
        const char *path;
        int64_t order;
    } cases[] = {
        {"Own/A", 40000},   // above the signed 16-bit range
        {"Own/B", 50000},   // so that it comes before A
        {"Own/C", 65535},   // the greatest
        {"Own/D", 70000},   // beyond 16 bits: the greatest
        {"Own/E", 32767},
    };
    std::string file = dir_ + "/orders.help";
    for (const auto &c : cases) {
        Out o = request(seq({N("insert"), eq("helpfile", S(file)), eq("topic", Str("t")),
                             eq("browser", Str(c.path)), eq("sortorder", I(c.order))}));
        ASSERT_EQ(o.errors, std::vector<std::string>{}) << c.path;
    }
    std::vector<std::string> listed;
    const char *files[] = {file.c_str(), nullptr};
    HelpSession *s = tvxhelp_start(files, nullptr);
    MemArea *area = area_create(0, "entries");
    for (HelpBrowserEntry *e = tvxhelp_browser(s, 9, area, "Own"); e; e = e->next)
        listed.push_back(std::string(e->name) + ":" + (e->topic ? e->topic : "") + "#" + std::to_string(e->sort_order));
    area_dispose(area);
    tvxhelp_end(s);
    // highest order first; C and D share theirs, and go by name
    EXPECT_EQ(listed, (std::vector<std::string>{"C:t#65535", "D:t#65535", "B:t#50000", "A:t#40000", "E:t#32767"}));
}

TEST_F(TTYHelp, ExistingFilesAreNeverRemade)
{
    // ".hdb" names a folder: the insert fails and the file is untouched
    std::string hdb = dir_ + "/x.hdb";
    ASSERT_TRUE(hosttest_copy_file(db("library.hdb"), hdb));
    std::string before = read_file(hdb);
    Out o = request(seq({N("insert"), eq("helpfile", S(hdb)), eq("topic", Str("t")),
                         eq("text", call("TEXT", {Str("x")}))}));
    ASSERT_EQ(o.errors.size(), 1u);
    EXPECT_EQ(o.errors[0].rfind("during ", 0), 0u) << o.errors[0];
    EXPECT_EQ(read_file(hdb), before);

    // a production database refuses the insert and keeps its topics
    std::string prod = dir_ + "/prod.help";
    ASSERT_TRUE(hosttest_copy_file(db("production.hdb"), prod));
    before = read_file(prod);
    o = request(seq({N("insert"), eq("helpfile", S(prod)), eq("topic", Str("int")),
                     eq("text", call("TEXT", {Str("x")}))}));
    ASSERT_EQ(o.errors.size(), 1u);
    EXPECT_EQ(o.errors[0].rfind("during ", 0), 0u) << o.errors[0];
    EXPECT_EQ(read_file(prod), before);

    // a file that is no database is not made into one
    std::string notes = dir_ + "/notes.help";
    ASSERT_TRUE(write_file(notes, "my notes, not a help database, kept as they are"));
    o = request(seq({N("insert"), eq("helpfile", S(notes)), eq("topic", Str("t")),
                     eq("text", call("TEXT", {Str("x")}))}));
    EXPECT_EQ(o.errors.size(), 1u);
    EXPECT_EQ(read_file(notes), "my notes, not a help database, kept as they are");
}

// The shown topic is set only while help is shown, whatever ends it.
TEST_F(TTYHelp, TheShownTopicEndsWithTheRequest)
{
    setpath({db("library.hdb")});
    const char *front = "pager's own";
    ttyCurrentHelpTopic = front;
    Out o;
    ProcessTTYHelp(seq({N("display"), eq("topic", Str("plot,options"))}), put, attrib, error, 79, &o);
    EXPECT_EQ(o.topics, std::vector<std::string>{"plot,options"});
    EXPECT_EQ(ttyCurrentHelpTopic, front);

    // an exception from the caller's own callback passes through, and still
    // nothing of the request stays behind
    struct Quit {};
    auto quitting = [](void *, int) -> int64_t { throw Quit{}; };
    EXPECT_THROW(ProcessTTYHelp(seq({N("display"), eq("topic", Str("sine"))}), quitting, nullptr, error, 79, &o),
                 Quit);
    EXPECT_EQ(ttyCurrentHelpTopic, front);
    EXPECT_EQ(ErrorProcDepth(), 0);
    ttyCurrentHelpTopic = nullptr;
    // and help works on after it
    EXPECT_EQ(display("sine").text, "sin(x) is the sine of x; its inverse is arcsin.");
}

TEST_F(TTYHelp, ManyLookupsRecycleTheArea)
{
    setpath({db("library.hdb"), db("pages.hdb")});
    for (int i = 0; i < 10000; i++) {
        Out o = qmark(i % 2 ? "?plot,colour" : "?Det");
        ASSERT_EQ(o.errors, std::vector<std::string>{}) << i;
    }
    EXPECT_EQ(qmark("?sine").text, "sin(x) is the sine of x; its inverse is arcsin.");
}

} // namespace

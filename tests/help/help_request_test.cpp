// Help stream requests: checking them, the text they bring as worksheets,
// the index words of worksheets, and "?topic" lines.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dotm_reader.h"
#include "core/errors.h"
#include "core/exceptions.h"
#include "help/help_request.h"
#include "help/worksheet.h"
#include "host/testing.h"
#include "tests/core/expr_builders.h"

namespace {

// The left side is a name node, the form an option needs; the row with an equation of two strings
// shows the other form refused.
ALGEB eq(const char *lhs, ALGEB rhs) { return node(EQUATION, {N(lhs), rhs}); }
ALGEB list(std::initializer_list<ALGEB> items) { return node(LIST, {seq(items)}); }

// Owns the memory a request or a word list is built in, so anything taken from it has to be read
// before the Area goes out of scope.
struct Area {
    MemArea *area = area_create(0, "request test");
    ~Area() { area_dispose(area); }
};

// The request's fields that are set, in one line.
std::string describe(const HelpRequest &r)
{
    // Unset text fields and zero numbers are left out, so an expected line also shows that no
    // other printed field was set. A sort order of 0 cannot be told from none here.
    std::string s = r.operation ? r.operation : "?";
    auto field = [&](const char *name, const char *value) {
        if (value)
            s += std::string(" ") + name + "=" + value;
    };
    if (r.setpath) {
        s += " setpath=[";
        for (const char **p = r.setpath; *p; p++)
            s += std::string(p == r.setpath ? "" : ",") + *p;
        s += "]";
    }
    field("helpfile", r.helpfile);
    field("topic", r.topic);
    field("browser", r.browser);
    field("description", r.description);
    field("section", r.section);
    field("parent", r.parent);
    field("link_prefix", r.link_prefix);
    if (r.aliases) {
        s += " aliases=";
        for (const HelpAlias *a = r.aliases; a; a = a->next)
            s += std::string(a == r.aliases ? "" : ",") + a->text + (a->flag ? "!" : "");
    }
    if (r.active)
        s += " active=" + std::to_string(r.active);
    if (r.html)
        s += " html=" + std::to_string(r.html);
    if (r.sortorder)
        s += " sortorder=" + std::to_string(r.sortorder);
    if (r.content)
        s += " content=" + std::to_string(r.content_length);
    return s;
}

std::string parse(ALGEB request)
{
    Area a;
    HelpRequest r;
    const char *error = parseHelpStream(request, a.area, &r);
    std::string out = error ? std::string("error: ") + error : describe(r);
    // The content is on the C heap, not in the area, so it is freed by hand once out is built.
    // That holds after an error as well, where a null pointer makes free do nothing.
    free(r.content);
    return out;
}

// The rows depend on the order in which problems are found. Options are read left to right and the
// first bad one wins, even before an unknown operation is noticed: undo with topic=1 complains of
// the topic, undo with a good topic complains of the operation.
TEST(HelpStream, RequestsGiveTheirFieldsOrTheFirstProblem)
{
    ALGEB text = call("TEXT", {Str("x")});
    // Some results need working out. display content=93 is 92 bytes of worksheet around the single
    // x. Aliases come out as q,p because each goes to the head of the list. A later topic replaces
    // an earlier one, but active=false does not clear an earlier true. The option library fills
    // helpfile, and a sort order above 2147483647 is held there.
    struct Row {
        const char *what;
        ALGEB request;
        std::string expect;
    } rows[] = {
        {"empty", seq({}), "error: wrong number or type of arguments to help stream"},
        {"no operation word", seq({I(1), eq("topic", Str("x"))}),
         "error: wrong number or type of arguments to help stream"},
        {"a lone name", N("refresh"), "refresh"},
        {"setpath", seq({N("setpath"), Str("a/b.hdb"), N("c")}), "setpath setpath=[a/b.hdb,c]"},
        {"setpath of nothing", seq({N("setpath")}), "setpath setpath=[]"},
        {"setpath of a number", seq({N("setpath"), Str("a"), I(2)}), "error: names expected for setpath"},
        {"display, topic normalised",
         seq({Str("display"), eq("topic", Str("Linear Algebra[Det]")), eq("section", N("usage"))}),
         "display topic=LinearAlgebra,Det section=usage"},
        {"display of a section only", seq({N("display"), eq("section", Str("usage"))}),
         "error: topic or text required for display"},
        {"display of text", seq({N("display"), eq("text", text)}), "display content=93"},
        {"an option that is no equation", seq({N("display"), Str("topic")}),
         "error: parameter of form <lhs> = <rhs> expected"},
        {"an equation of two strings", seq({N("display"), node(EQUATION, {Str("topic"), Str("x")})}),
         "error: parameter of form <lhs> = <rhs> expected"},
        {"options before the operation", seq({N("undo"), eq("topic", I(1))}), "error: name expected for topic"},
        {"an unknown operation", seq({N("undo"), eq("topic", Str("x"))}), "error: unknown help operation"},
        {"an unknown option", seq({N("display"), eq("colour", Str("x"))}), "error: invalid named parameter"},
        {"the first faulty option", seq({N("display"), eq("browser", I(1)), eq("section", I(1))}),
         "error: name expected for browser"},
        {"section", seq({N("display"), eq("section", I(1))}), "error: name expected for section"},
        {"helpfile", seq({N("display"), eq("helpfile", I(1))}), "error: name expected for helpfile"},
        {"library", seq({N("display"), eq("library", I(1))}), "error: name expected for helpfile"},
        {"description", seq({N("display"), eq("description", I(1))}), "error: name expected for description"},
        {"parent", seq({N("display"), eq("parent", I(1))}), "error: parent expected for description"},
        {"active", seq({N("display"), eq("active", N("yes"))}), "error: true or false expected for active"},
        {"html", seq({N("display"), eq("html", Str("true"))}), "error: true or false expected for html"},
        {"text as a string", seq({N("display"), eq("text", Str("x"))}), "error: TEXT function expected for text"},
        {"text of another function", seq({N("display"), eq("text", call("TEXTS", {Str("x")}))}),
         "error: TEXT function expected for text"},
        {"TEXT()", seq({N("display"), eq("text", call("TEXT", {}))}),
         "error: TEXT function expects at least one argument"},
        {"TEXT of a number", seq({N("display"), eq("text", call("TEXT", {I(1)}))}),
         "error: could not convert text to worksheet"},
        {"worksheet as a name", seq({N("display"), eq("worksheet", N("f"))}),
         "error: string expected for worksheet argument"},
        {"aliases as a string", seq({N("display"), eq("aliases", Str("p"))}),
         "error: list of strings expected for aliases"},
        {"aliases holding a number", seq({N("display"), eq("aliases", list({Str("p"), I(1)}))}),
         "error: list of strings expected for aliases"},
        {"link_prefix", seq({N("display"), eq("link_prefix", I(1))}),
         "error: name or string expected for link_prefix"},
        {"sortorder -1", seq({N("display"), eq("sortorder", I(-1))}), "error: posint expected for sortorder"},
        {"sortorder 1.5", seq({N("display"), eq("sortorder", newFLOAT(I(15), I(-1)))}),
         "error: posint expected for sortorder"},
        {"every option", seq({N("insert"), eq("library", Str("h.help")), eq("topic", Str("p q")),
                              eq("browser", Str("A/B")), eq("description", Str("d")), eq("parent", Str("a [b]")),
                              eq("aliases", list({Str("p"), N("q")})), eq("active", N("true")),
                              eq("html", N("true")), eq("link_prefix", Str("L")), eq("sortorder", I(0))}),
         "insert helpfile=h.help topic=pq browser=A/B description=d parent=a,b link_prefix=L aliases=q,p active=1 "
         "html=2"},
        {"later values win, flags add up",
         seq({N("display"), eq("topic", Str("a")), eq("topic", Str("b")), eq("active", N("true")),
              eq("active", N("false")), eq("sortorder", I(7))}),
         "display topic=b active=1 sortorder=7"},
        {"a sort order past 32 bits", seq({N("refresh"), eq("sortorder", I(INT64_MAX))}),
         "refresh sortorder=2147483647"},
        {"insert without a helpfile", seq({N("insert"), eq("topic", Str("t")), eq("text", text)}),
         "error: helpfile must be specified"},
        {"insert without a topic", seq({N("insert"), eq("helpfile", Str("h")), eq("text", text)}),
         "error: topic must be specified"},
        {"insert of a helpfile and a topic", seq({N("insert"), eq("helpfile", Str("h")), eq("topic", Str("t"))}),
         "error: specify either the browser entry, text, or worksheet"},
        {"insert of text and a browser entry",
         seq({N("insert"), eq("helpfile", Str("h")), eq("topic", Str("t")), eq("text", text),
              eq("browser", Str("b"))}),
         "error: both the browser entry and text cannot be specified together"},
        {"insert of text and a worksheet",
         seq({N("insert"), eq("helpfile", Str("h")), eq("topic", Str("t")), eq("text", text),
              eq("worksheet", Str("w"))}),
         "error: both worksheet and text cannot be specified together"},
        {"insert of a worksheet and a browser entry",
         seq({N("insert"), eq("helpfile", Str("h")), eq("topic", Str("t")), eq("worksheet", Str("w")),
              eq("browser", Str("b"))}),
         "error: both the browser entry and worksheet cannot be specified together"},
        {"insert of a missing worksheet",
         seq({N("insert"), eq("helpfile", Str("h")), eq("topic", Str("t")),
              eq("worksheet", Str("/nonexistent/ws.tws"))}),
         "error: unable to open worksheet file"},
        {"insert of a browser entry", seq({N("insert"), eq("helpfile", Str("h")), eq("topic", Str("t")),
                                           eq("browser", Str("b"))}),
         "insert helpfile=h topic=t browser=b"},
        {"delete of a topic and a browser entry",
         seq({N("delete"), eq("helpfile", Str("h")), eq("topic", Str("t")), eq("browser", Str("b"))}),
         "error: specify either browser entry or topic"},
        {"delete of neither", seq({N("delete"), eq("helpfile", Str("h"))}),
         "error: specify either browser entry or topic"},
        {"delete without a helpfile", seq({N("delete"), eq("topic", Str("t"))}),
         "error: specify helpfile and topic or browser entry"},
        {"delete of a browser entry", seq({N("delete"), eq("helpfile", Str("h")), eq("browser", Str("x/y"))}),
         "delete helpfile=h browser=x/y"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(parse(row.request), row.expect) << row.what;
}

// Requests as the kernel sends them: .m text (the fuzz target's seeds, one
// byte of mode first).
TEST(HelpStream, RequestsReadFromDotM)
{
    struct Row {
        const char *seed, *expect;
    } rows[] = {
        {"insert_all", "insert helpfile=h.help topic=t browser=A/B parent=a aliases=q,p sortorder=3"},
        {"display_topic", "display topic=LinearAlgebra,Det section=usage html=2"},
        {"display_text", "display content=119"},
        {"delete", "delete helpfile=h topic=t"},
        {"setpath", "setpath setpath=[a/standard.hdb,b.hdb]"},
        {"refresh", "refresh"},
    };
    for (const Row &row : rows) {
        FILE *f = fopen((std::string(TAVIX_HELP_REQUEST_SEEDS "/") + row.seed).c_str(), "rb");
        ASSERT_NE(f, nullptr) << row.seed;
        std::string text;
        // c is an int so that a 0xFF byte in a seed is not taken for EOF.
        for (int c; (c = fgetc(f)) != EOF;)
            text += (char)c;
        fclose(f);
        // Starts one byte in, past the mode, and shortens the length to match. ParseDotM pulls its
        // characters from t through DotMTextGetChar, so text must stay unchanged until the parse
        // is done.
        DotMText t{text.data() + 1, text.size() - 1, 0};
        ALGEB x = ParseDotM(DotMTextGetChar, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, &t, nullptr);
        // Stops at a seed that does not parse, since the request check below needs a real
        // expression.
        ASSERT_TRUE(x && !IsNodeOfType(x, ERROR)) << row.seed;
        EXPECT_EQ(parse(x), row.expect) << row.seed;
    }
}

// A value this large may be a node of its own or packed into the reference, depending on the
// build. The option has to accept the node form too and hold it at 2147483647, the largest signed
// 32-bit value.
TEST(HelpStream, ALargeSortOrderNodeIsAccepted)
{
    ALGEB big = NewInteger(INT64_MAX);
    if (!IsNodeOfType(big, INTPOS))
        GTEST_SKIP() << "the largest integer is immediate here";
    EXPECT_EQ(parse(seq({N("refresh"), eq("sortorder", big)})), "refresh sortorder=2147483647");
}

std::string worksheet_of(std::initializer_list<ALGEB> texts)
{
    // Starts at -1 so a call that leaves the length unset cannot pass by chance.
    int64_t length = -1;
    char *w = help_text_to_worksheet(seq(texts), &length);
    if (!w)
        return "(null)";
    std::string s(w, (size_t)length);
    EXPECT_EQ(strlen(w), (size_t)length);
    free(w);
    return s;
}

TEST(HelpStream, TextBecomesAOneParagraphWorksheet)
{
    // The count 2 is that of x and y alone. What joins two texts is a backslash and n followed by
    // a real line end, and neither is counted.
    EXPECT_EQ(worksheet_of({Str("x"), Str("y")}),
              "{VERSION 2 2 \"User Help Text\" \"2.2\"}\n{USTYLETAB }\n"
              "{SECT 0 {PARA 0 \"> \" 0 \"\" {TEXT -1 2 \"x\\n\ny\"}}}");
    // A first text that already opens as a worksheet is not wrapped or escaped; the texts are
    // written as they are, each with a line end. The same goes for XML below. A name works as well
    // as a string.
    EXPECT_EQ(worksheet_of({Str("{VERSION 6 0}"), N("{SECT}")}), "{VERSION 6 0}\n{SECT}\n");
    EXPECT_EQ(worksheet_of({Str("<?xml version=\"1.0\"?>")}), "<?xml version=\"1.0\"?>\n");
    EXPECT_EQ(worksheet_of({Str("a"), I(1)}), "(null)");
    // 7 counts the characters before escaping: a, backslash, b, opening brace, quote, closing
    // brace and the line end. A line end inside a text becomes a backslash before a real line end,
    // unlike the one that joins two texts.
    EXPECT_EQ(worksheet_of({Str("a\\b{\"}\n")}),
              "{VERSION 2 2 \"User Help Text\" \"2.2\"}\n{USTYLETAB }\n"
              "{SECT 0 {PARA 0 \"> \" 0 \"\" {TEXT -1 7 \"a\\\\b\\{\\\"\\}\\\n\"}}}");
}

// Carries both ends of a rendering: page_byte takes from text at position at, and page_put adds to
// out.
struct Page {
    std::string text;
    size_t at = 0;
    std::string out;
};

// The cast keeps bytes from 128 up positive; as plain char, 0xFF could come out as -1 and end the
// page early.
int page_byte(void *data)
{
    Page *p = static_cast<Page *>(data);
    return p->at < p->text.size() ? (unsigned char)p->text[p->at++] : -1;
}

int64_t page_put(void *data, int c)
{
    static_cast<Page *>(data)->out += (char)c;
    return 0;
}

// Keeps the message in the caller's string, then leaves by an exception, so control does not go
// back to the point of the error.
ALGEB page_error(const char *message, void *data)
{
    *static_cast<std::string *>(data) = message;
    throw orvandel::tavix::help_error();
}

// Text through the worksheet and the text renderer comes back as it was.
TEST(HelpStream, TextReadsBackThroughTheRenderer)
{
    // The texts hold what looks like an escape, such as the \t and \n in C:\temp\new, as well as
    // braces and quotes that have a meaning in a worksheet. If writing and reading disagree on one
    // of them, the text comes back changed.
    const std::vector<std::vector<std::string>> cases = {
        {"plain words"},
        {"C:\\temp\\new", "a\\nb \\1x \\q"},
        {"ends in a backslash\\"},
        {"braces {SECT} and \"quotes\""},
        {"line one\nline two", "third"},
        {"\\\\server\\share", "{", "}"},
    };
    for (const auto &texts : cases) {
        std::vector<ALGEB> args;
        std::string expect;
        for (const std::string &t : texts) {
            // args is still empty for the first text, so this line has to come before the
            // push_back. Several texts are expected back with one line end between them.
            expect += (args.empty() ? "" : "\n") + t;
            args.push_back(Str(t.c_str()));
        }
        // Word 0 of a node is its header, so n arguments take n + 1 words and argument i goes to
        // word i + 1.
        ALGEB s = newl2(args.size() + 1, HDR(EXPSEQ));
        for (size_t i = 0; i < args.size(); i++)
            DAGWords(s)[i + 1] = args[i];
        int64_t length = 0;
        char *w = help_text_to_worksheet(s, &length);
        ASSERT_NE(w, nullptr);
        Page page;
        page.text = w;
        free(w);
        std::string error;
        {
            ErrorProcGuard guard(page_error, &error);
            renderWorksheetText(nullptr, page_byte, page_put, nullptr, 0, &page);
        }
        EXPECT_EQ(error, "");
        std::string out = page.out;
        // the paragraph's prompt and its end are the renderer's
        if (out.rfind("> ", 0) == 0)
            out.erase(0, 2);
        // Takes off every line end at the tail, so a case whose text ends in one would not match.
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        EXPECT_EQ(out, expect) << page.text;
    }
}

TEST(HelpStream, WorksheetFilesAreReadWhole)
{
    std::string dir = hosttest_temp_dir();
    std::string empty = dir + "/empty.tws", full = dir + "/page.tws";
    FILE *f = fopen(empty.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    f = fopen(full.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The null and the 0xFF byte show that neither ends the reading. The content is 13 + 1 + 1 + 6
    // = 21 bytes, and sizeof counts one more for the literal's own null.
    const char bytes[] = "{VERSION 6 0}\0\xff{SECT}";
    fwrite(bytes, 1, sizeof bytes - 1, f);
    fclose(f);

    // One request serves all the calls. It starts zeroed, so the null content below shows that the
    // failed reads left nothing in it to free.
    HelpRequest r{};
    EXPECT_STREQ(help_read_worksheet_file((dir + "/missing.tws").c_str(), &r), "unable to open worksheet file");
    EXPECT_STREQ(help_read_worksheet_file(empty.c_str(), &r), "empty worksheet file");
    // a folder named as the worksheet: no file to open, whatever size the
    // folder's own file system gives it
    EXPECT_STREQ(help_read_worksheet_file(dir.c_str(), &r), "unable to open worksheet file");
    EXPECT_EQ(r.content, nullptr);
    EXPECT_EQ(help_read_worksheet_file(full.c_str(), &r), nullptr);
    ASSERT_NE(r.content, nullptr);
    EXPECT_EQ(r.content_length, (int64_t)sizeof bytes - 1);
    EXPECT_EQ(std::string(r.content, (size_t)r.content_length), std::string(bytes, sizeof bytes - 1));
    EXPECT_EQ(r.content[r.content_length], 0);
    free(r.content);

    Area a;
    EXPECT_EQ(parse(seq({N("display"), eq("worksheet", Str(full.c_str()))})), "display content=21");
    remove(empty.c_str());
    remove(full.c_str());
}

// ------------------------------------------------------------- word lists

std::map<std::string, int> words_of(WordListEntry *w)
{
    // Counts of a word that appears more than once in the list are added up, and the map drops the
    // list's order, so two lists compare by words and totals.
    std::map<std::string, int> m;
    for (; w; w = w->next)
        m[w->word] += w->count;
    return m;
}

// What the word scanner makes of the texts, one piece each: the oracle.
std::map<std::string, int> scanned(MemArea *area, std::initializer_list<std::string> texts)
{
    // Expected words are not spelt out but made by the scanner itself, so a row checks which text
    // reaches the index and not what the scanner makes of a word.
    WordScanner *s = wordscanner_start(area, 0);
    for (const std::string &t : texts)
        wordscanner_string(s, t.c_str());
    return words_of(wordscanner_end(s));
}

// XML text is indexed inside Text-field, through Font and Hyperlink but not Equation. The element
// name is matched whole, so Text-fields gives nothing, and a leading byte order mark must not hide
// that the text is XML.
TEST(WordList, IndexesTheTextAReaderSees)
{
    Area a;
    std::string filler;
    for (int i = 0; i < 340; i++)
        filler += "ab ";   // 1020 bytes: the next word crosses the piece boundary
    // In the first row the strings of TEXT, TVXTEXT and TEXTFIELD are indexed, while those of
    // VERSION, XPPMATH and PARA are passed over. In the escape row \r parts two words, but a raw
    // CR LF is dropped and joins return to split. A run of 2000 letters fits no piece and is lost,
    // yet the word after it is kept.
    struct Row {
        const char *what;
        std::string worksheet;
        std::initializer_list<std::string> expect;
    } rows[] = {
        {"classic strings",
         "  {VERSION 6 0 \"ignored title\"}{TEXT -1 15 \"matrix\\ndeterminant\"}"
         "{XPPMATH 20 \"hidden formula\"}{PARA 0 \"\" 0 \"\" {TVXTEXT 0 \"prompt\" {TEXT 1 2 \"quoted \\\"word\\\"\"}}}"
         "{TEXTFIELD 3 \"prefix\"}{TEXT 1 2 }{VERSION \"gone\"}",
         {"matrix determinant", "prompt", "quoted \"word\"", "prefix"}},
        {"escapes and raw line ends", "{TEXT -1 1 \"carriage\\rreturn\r\nsplit\\\\{x}\"}",
         {"carriage returnsplit\\{x}"}},
        {"an unterminated string", "{TEXT -1 1 \"never ends", {"never ends"}},
        {"a word across the piece boundary", "{TEXT -1 1 \"" + filler + "zebra crossing\"}",
         {filler + "zebra crossing"}},
        {"a run longer than a piece is dropped", "{TEXT -1 1 \"" + std::string(2000, 'q') + " tail\"}", {" tail"}},
        {"XML: Font indexed, Equation not",
         "<?xml version=\"1.0\"?><Worksheet><Text-field style=\"Text\">alpha <Font size=\"3\">bravo</Font> charlie"
         "<Equation>delta</Equation> <Hyperlink linktarget=\"x\">echo</Hyperlink> &amp; fox&lt;golf&gt;</Text-field>"
         "<Other>hotel</Other><Text-fields>india</Text-fields></Worksheet>",
         {"alpha ", "bravo", " charlie", " ", "echo", " &amp; fox<golf>"}},
        {"XML: nested inline elements and an empty one",
         "<?xml?><Text-field><Font><Hyperlink>kilo<Font/>lima</Hyperlink>mike</Font>november</Text-field>",
         {"kilo", "lima", "mike", "november"}},
        {"XML: an element left open", "<?xml?><Text-field>oscar<Equation><x>papa", {"oscar"}},
        {"XML saved on Windows: a UTF-8 mark and CR LF line ends",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<Worksheet>\r\n<Text-field>tango\r\nuniform</Text-field>\r\n</Worksheet>\r\n",
         {"tango\r\nuniform"}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(words_of(worksheetToWordlist(a.area, row.worksheet.c_str())), scanned(a.area, row.expect))
            << row.what;
}

TEST(WordList, DeepXMLCostsNoStack)
{
    Area a;
    std::string deep = "<?xml?><Text-field>";
    // 200000 open elements, none closed. A reader that called itself once per element would risk
    // running out of stack; quebec at the bottom must still be indexed.
    for (int i = 0; i < 200000; i++)
        deep += "<Font>";
    deep += "quebec";
    std::string skipped = "<?xml?><Text-field>romeo";
    // The same depth inside skipped elements: sierra stays out, and romeo in front of them is
    // kept.
    for (int i = 0; i < 200000; i++)
        skipped += "<Equation>";
    skipped += "sierra";
    EXPECT_EQ(words_of(worksheetToWordlist(a.area, deep.c_str())), scanned(a.area, {"quebec"}));
    EXPECT_EQ(words_of(worksheetToWordlist(a.area, skipped.c_str())), scanned(a.area, {"romeo"}));
}

// ------------------------------------------------------------ "?" lines

TEST(QMarkHelp, LinesBecomeTopicsAndSections)
{
    struct Row {
        std::string line, topic;
        const char *section;
    } rows[] = {
        {"?plot", "plot", nullptr},
        {"??plot", "plot", "usage"},
        {"???plot", "plot", "examples"},
        {"???", "?", "usage"},
        {"??", "?", nullptr},
        {"? plot ;", "plot", nullptr},
        {"?LinearAlgebra[Determinant]", "LinearAlgebra,Determinant", nullptr},
        {"?plots/display", "plots,display", nullptr},
        {"?a:-b", "a,b", nullptr},
        {"?'plot'.x", "plotx", nullptr},
        {"?`+`", "arithop", nullptr},
        {"?:=", "assignment", nullptr},
        {"?;", ";", nullptr},
        {"?:", ";", nullptr},
        {"?::", "procedure,paramtype", nullptr},
        {"?`", "symbol", nullptr},
        {"?", "help", nullptr},
        {"?'", "uneval", nullptr},
        {"?.", "dot", nullptr},
        {"?\"", "string", nullptr},
        {"?,", "comma", nullptr},
        {"?%", "ditto", nullptr},
        {"?$", "dollar", nullptr},
        {"?-", "arithop", nullptr},
        {"?**", "arithop", nullptr},
        {"?^", "arithop", nullptr},
        {"??\xC3\x84nderungen", "\xC3\x84nderungen", "usage"},
        {"?" + std::string(94, 'a') + "\xC3\xA4", std::string(94, 'a'), nullptr},
        {"?" + std::string(200, 'b'), std::string(95, 'b'), nullptr},
        {"?" + std::string(125, ' ') + "c", "c", nullptr},
    };
    for (const Row &row : rows) {
        // Starts as unset so that a call which leaves section alone fails the rows that expect
        // null.
        const char *topic = nullptr, *section = "unset";
        TranslateQMarkHelp(row.line.c_str(), &topic, &section);
        EXPECT_EQ(topic, row.topic) << row.line;
        EXPECT_STREQ(section, row.section) << row.line;
    }
}

TEST(QMarkHelp, LongLinesAreCutBeforeTheTopic)
{
    // 127 bytes of line: the question mark and 126 more
    std::string line = "?" + std::string(90, 'x') + "[" + std::string(40, 'y');
    const char *topic, *section;
    TranslateQMarkHelp(line.c_str(), &topic, &section);
    EXPECT_EQ(strlen(topic), 95u);
    // The line has 1 + 90 + 1 + 40 = 132 bytes, so 5 of the y's fall to the cut at 127 and 35
    // remain. The topic is then cut to 95: 90 x's, the comma made from the bracket, and 4 y's. A
    // bracket left open still becomes a comma.
    EXPECT_EQ(std::string(topic), std::string(90, 'x') + "," + std::string(4, 'y'));
}

} // namespace

// The HTML rendering: worksheet snippets and the exact HTML they give, the
// format errors, state between pages, and the fixed-width table bounds.
#include <gtest/gtest.h>

#include <string>

#include "core/memarea.h"
#include "tests/help/worksheet_support.h"

namespace {

// Feeds small worksheet pages to the HTML renderer and compares the text it writes with expected
// HTML pieced together from shared string constants. A page goes through wstest::renderHTML, with
// optional title, link prefix, link suffix and width, and comes back as the output and an error
// message. Two tables, one of pages that render and one of pages that fail, are run by loops;
// tests with their own set-up cover links, math, edited text and large tables. The strings are
// built in the order they are defined, so a constant must stand above the tables and constants
// that use it. The renderer keeps global state, so one test also renders pages one after another.
const std::string kOpen = "<HTML><BODY BGCOLOR=#FFFFFF>\n";
const std::string kClose = "</BODY></HTML>\n";
// Put in front of a snippet, this object makes the page a help page. That changes the output: a
// paragraph of style 17 becomes a table, and an input line repeats its prompt for each of its
// lines, as cases in kHtml show.
const std::string kHelp = R"({VERSION 4 0 "HELP" "4.0"})";
// The P and BLOCKQUOTE are what style 17 gives outside a help page too; the TABLE inside them is
// what the help page adds.
const std::string kTable = "\n<P ALIGN=CENTER><BLOCKQUOTE><TABLE WIDTH=\"90%\">";
// Closes a cell and a row even for a text that got no rows: the one-line case expects kTable, the
// escaped text and then this same ending.
const std::string kTableEnd = "\n</TD></TR>\n</TABLE></BLOCKQUOTE></P>";
const std::string kRow = "<TR VALIGN=\"TOP\">\n<TD>";
// Ends one row and opens the next, so a table of n rows is expected as one kRow and n-1 of these.
// It copies kRow when it is built and has to be defined after it.
const std::string kNextRow = "</TD>\n</TR>\n" + kRow;
const std::string kCell = "</TD>\n<TD>";

// A paragraph style 'number' of the page's own, with alignment and bullet kind.
std::string pstyle(int number, int alignment, int bullet = 0)
{
    // The loop puts twelve zeros after the alignment, which makes thirteen values; the bullet kind
    // is the fourteenth and last. With thirteen values alone the object is refused, as a case in
    // kHtmlErrors shows.
    std::string values = std::to_string(alignment);
    for (int i = 1; i < 13; i++)
        values += " 0";
    // pstyle(9, 2, 3), for instance, gives style number 9, the nested character part, then "2",
    // twelve zeros and "3", which renders as a right-aligned paragraph with square bullets. The
    // nested CSTYLE has to be complete, or the renderer reports an error for that part instead of
    // defining the style.
    return "{PSTYLE \"Mine\" -1 " + std::to_string(number) +
           R"( 1 {CSTYLE "" -1 -1 "Times" 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0} )" + values + " " + std::to_string(bullet) +
           "}";
}

// One row of kHtml: a page, the HTML expected for it without the frame that all pages share, and
// the reason, which is printed when the row fails.
struct HtmlCase {
    const char *why;
    std::string page;
    std::string body;   // between kOpen and kClose
};

// Three characters and 38 more make 41, the longest run of style 23 without a line feed that is
// still written as TT. The blank tells the two forms apart: TT turns it into &nbsp;, PRE leaves it
// as it is.
const std::string k41 = "a b" + std::string(38, 'x');
// One character more than k41, so the two strings stand on either side of the limit.
const std::string k42 = k41 + "y";
// 41 characters in 43 bytes: the limit counts characters, not bytes.
const std::string kAccented41 = "a b" + std::string(36, 'x') + "\xC3\xA9\xC3\xA9";

// In the raw strings \n is a backslash and an n, which the worksheet reader turns into a line
// feed. Table rows are split where a column is blank on all lines: in "name   value", "width  79"
// and "height 24" that is column 6, counted from 0, so the first cell holds six characters ("name
// ") and the blank itself begins the second (" value"). Literals with UTF-8 bytes are split before
// a letter such as e, since a hex escape would otherwise take that letter as another digit.
const HtmlCase kHtml[] = {
    {"an empty page", "", ""},
    {"the first two section levels add nothing, the third a definition list",
     R"({SECT 0 {SECT 0 {SECT 0 {TEXT 99 0 "x"}}}})", "<DL COMPACT><DD>x</DD></DL>"},
    {"after \"Parameters:\" a block opens; style 0 stays inside, another style closes it first",
     R"({PARA 0 "" 0 "" {TEXT 99 0 "Parameters:"}}{PARA 0 "" 0 "" {TEXT 99 0 "a"}})"
     R"({PARA 0 "" 0 "" {TEXT 99 0 "b"}}{PARA 4 "" 0 "" {TEXT 99 0 "c"}})",
     "\n<P>Parameters:</P><BLOCKQUOTE>\n<P>a</P>\n<P>b</P></BLOCKQUOTE>\n<P><H2>c</H2></P>"},
    {"\"Calling Sequences:\" opens it too",
     R"({TEXT 99 0 "Calling Sequences:"}{PARA 0 "" 0 "" {TEXT 99 0 "a"}}{PARA 1 "" 0 "" })",
     "Calling Sequences:<BLOCKQUOTE>\n<P>a</P></BLOCKQUOTE>\n<P></P>"},
    {"built-in style 13 is centred in a block", R"({PARA 13 "" 0 "" {TEXT 99 0 "x"}})",
     "\n<P ALIGN=CENTER><BLOCKQUOTE>x</BLOCKQUOTE></P>"},
    {"the page's style 2 with alignment 3 gets only P", pstyle(2, 3) + R"({PARA 2 "" 0 "" {TEXT 99 0 "x"}})",
     "\n<P>x</P>"},
    {"the page's style 6 with alignment 3 gets only P", pstyle(6, 3) + R"({PARA 6 "" 0 "" {TEXT 99 0 "x"}})",
     "\n<P>x</P>"},
    {"the page's style 11 with alignment 3 gets only P", pstyle(11, 3) + R"({PARA 11 "" 0 "" {TEXT 99 0 "x"}})",
     "\n<P>x</P>"},
    {"another style with alignment 3 is centred", pstyle(9, 3) + R"({PARA 9 "" 0 "" })",
     "\n<P ALIGN=CENTER><BLOCKQUOTE></BLOCKQUOTE></P>"},
    {"alignment 2, square bullets", pstyle(9, 2, 3) + R"({PARA 9 "" 0 "" })",
     "\n<P ALIGN=RIGHT><UL TYPE=SQUARE><LI></LI></UL></P>"},
    {"numbered", pstyle(9, 0, 4) + R"({PARA 9 "" 0 "" })", "\n<P><OL><LI></LI></OL></P>"},
    {"the newest definition of a number wins", pstyle(9, 2) + pstyle(9, 0, 5) + R"({PARA 9 "" 0 "" })",
     "\n<P><BLOCKQUOTE></BLOCKQUOTE></P>"},
    {"an undefined paragraph style gets P alone", R"({PARA 98 "" 0 "" })", "\n<P></P>"},
    {"a named paragraph of built-in style 15", R"({PARA 15 "" 0 "item" {TEXT 99 0 "x"}})",
     "\n<A NAME=\"item\"><P><UL><LI>x</LI></UL></P></A>"},
    {"a name is an attribute value", R"({PARA 0 "" 0 "a\"b<c>&d" })",
     "\n<A NAME=\"a&quot;b&lt;c&gt;&amp;d\"><P></P></A>"},
    {"style 23 at 41 characters: TT, blanks kept", "{TEXT 23 0 \"" + k41 + "\"}",
     "<I><FONT SIZE=+0><TT><TT>a&nbsp;b" + std::string(38, 'x') + "</TT></TT></FONT></I>"},
    {"style 23 at 42 characters: PRE", "{TEXT 23 0 \"" + k42 + "\"}",
     "<I><FONT SIZE=+0><TT><PRE>\n" + k42 + "</PRE></TT></FONT></I>"},
    {"style 23 at 41 characters, two of them of two bytes each: TT",
     "{TEXT 23 0 \"" + kAccented41 + "\"}",
     "<I><FONT SIZE=+0><TT><TT>a&nbsp;b" + std::string(36, 'x') + "\xC3\xA9\xC3\xA9</TT></TT></FONT></I>"},
    {"style 23 at 42 characters, some of several bytes: PRE", "{TEXT 23 0 \"" + kAccented41 + "\xE2\x88\x9A\"}",
     "<I><FONT SIZE=+0><TT><PRE>\n" + kAccented41 + "\xE2\x88\x9A</PRE></TT></FONT></I>"},
    {"style 23 with a line feed: PRE without <br>", R"({TEXT 23 0 "a <b\nc"})",
     "<I><FONT SIZE=+0><TT><PRE>\na &lt;b\nc</PRE></TT></FONT></I>"},
    {"an undefined character style: a line feed and the text, escaped", R"({TEXT 99 0 "a<b>&\"c\"\nd"})",
     "a&lt;b&gt;&amp;&quot;c&quot;\nd"},
    {"an ordinary run is escaped, nothing else changed", R"({TEXT 26 0 "x < y && <script>z  w\n"})",
     "<B><FONT SIZE=+0 COLOR=#764968>x &lt; y &amp;&amp; &lt;script&gt;z  w\n</FONT></B>"},
    {"the size is given when it changes, the colour when it is not black",
     R"({TEXT 26 0 "a"}{TEXT 26 0 "b"}{TEXT 2 0 "c"})",
     "<B><FONT SIZE=+0 COLOR=#764968>a</FONT></B><B><FONT COLOR=#764968>b</FONT></B><U>c</U>"},
    {"headings take the previous size", R"({PARA 3 "" 0 "" {TEXT 26 0 "T"}}{PARA 0 "" 0 "" {TEXT 0 0 "i"}})",
     "\n<P><H1><FONT COLOR=#764968>T</FONT></H1></P>\n<P><B><FONT SIZE=+0 COLOR=#FF0000><TT>i</TT></FONT></B></P>"},
    {"a heading holds every run of its paragraph, and what else it holds",
     R"({PARA 4 "" 0 "" {TEXT 26 0 "Head"}{TEXT 25 0 "ing"}{TEXT 99 0 ", then"}{HYPERLNK 17 "link" 5 "l" ""}})",
     "\n<P><H2><FONT COLOR=#764968>Head</FONT><I><FONT COLOR=#764968>ing</FONT></I>, then"
     "<A HREF=\"help:l.html\">link</A></H2></P>"},
    {"a negative style is the paragraph style's character part", R"({PARA 4 "" 0 "" {TEXT -1 0 "H"}})",
     "\n<P><H2>H</H2></P>"},
    {"the page's character style, the newest of its number",
     R"({CSTYLE "A" -1 40 "Times" 0 14 1 2 3 0 0 0 0 0 0 0 0 0 0})"
     R"({CSTYLE "B" -1 40 "Courier" 0 17 300 -4 16 0 1 1 1 0 0 0 0 0 0}{TEXT 40 0 "a b"})",
     "<I><B><FONT SIZE=+2 COLOR=#FF0010><TT><U>a&nbsp;b</U></TT></FONT></B></I>"},
    {"each run takes the definition its number has when the run is read",
     R"({TEXT 40 0 "a"}{CSTYLE "A" -1 40 "Times" 0 1 0 0 0 0 0 1 0 0 0 0 0 0 0}{TEXT 40 0 "b"})"
     R"({CSTYLE "I" -1 41 "Times" 0 1 0 0 0 0 1 0 0 0 0 0 0 0 0}{TEXT 40 0 "c"})"
     R"({CSTYLE "B" -1 40 "Times" 0 1 0 0 0 0 1 0 0 0 0 0 0 0 0}{TEXT 40 0 "d"}{TEXT 41 0 "e"})",
     "a<B><FONT SIZE=+0>b</FONT></B><B>c</B><I>d</I><I>e</I>"},
    {"a style table writes nothing",
     R"({USTYLETAB {TEXT 0 0 "hidden"}{PARA 0 "" 0 "" {TEXT 0 0 "hidden"}})"
     R"({CSTYLE "A" -1 41 "Times" 0 1 0 0 0 0 0 1 0 0 0 0 0 0 0}}{TEXT 41 0 "b"})",
     "<B>b</B>"},
    {"a run goes on from the one before with nothing between", R"({TEXT 99 0 "mi"}{TEXT 26 0 "d"}{TEXT 98 0 "dle"})",
     "mi<B><FONT SIZE=+0 COLOR=#764968>d</FONT></B>dle"},
    {"a preformatted run keeps its own first line feed", "{TEXT 23 0 \"\\n" + k42 + "\"}",
     "<I><FONT SIZE=+0><TT><PRE>\n\n" + k42 + "</PRE></TT></FONT></I>"},
    {"an input line with a prompt",
     R"({PARA 0 "> " 0 "" {TVXTEXT 1 0 1 "a<b\nc d"}{TVXTEXT 0 0 1 "e f\ng"}{TVXTEXT 1 0 0 "none"}})",
     "\n<P><TT>&gt; </TT><B><FONT COLOR=#FF0000>\na&lt;b<br>\n&nbsp;&nbsp;c&nbsp;d\n</FONT></B>"
     "<B><FONT COLOR=#FF0000>\ne f<br>\ng\n</FONT></B></P>"},
    {"an input line in a help page", kHelp + R"({PARA 0 "<x>" 0 "" {TVXTEXT 1 0 1 "a\nb"}})",
     "\n<P><TT>&lt;x&gt;</TT><B><FONT COLOR=#FF0000>\na<br>\n</FONT></B>\n<TT>&lt;x&gt;</TT><B><FONT "
     "COLOR=#FF0000>\nb\n</FONT></B></P>"},
    {"edited text is escaped", R"({XPPEDIT 0 0 "a<b & c"})", "a&lt;b &amp; c"},
    {"a help-page table of two columns and three lines",
     kHelp + R"({PARA 17 "" 0 "" {TEXT 23 0 "name   value\nwidth  79\nheight 24"}})",
     kTable + "\n" + kRow + "name  " + kCell + " value<BR>" + kNextRow + "width " + kCell + " 79<BR>" + kNextRow +
         "height" + kCell + " 24\n" + kTableEnd},
    {"three columns: no <BR>", kHelp + R"({PARA 17 "" 0 "" {TEXT 23 0 "a    b    c\nd    e    f\ng    h    i"}})",
     kTable + "\n" + kRow + "a   " + kCell + " b   " + kCell + " c" + kNextRow + "d   " + kCell + " e   " + kCell +
         " f" + kNextRow + "g   " + kCell + " h   " + kCell + " i\n" + kTableEnd},
    {"one line: escaped, no rows", kHelp + R"({PARA 17 "" 0 "" {TEXT 23 0 "a < b"}})",
     kTable + "\na &lt; b\n" + kTableEnd},
    {"two lines: <BR>, no rows", kHelp + R"({PARA 17 "" 0 "" {TEXT 23 0 "ab\ncd"}})",
     kTable + "\nab<BR>cd\n" + kTableEnd},
    {"a column blank on every line at 0 is the row's first cell",
     kHelp + R"({PARA 17 "" 0 "" {TEXT 23 0 " a b\n c d\n e f"}})",
     kTable + "\n" + kRow + " a" + kCell + " b" + kNextRow + " c" + kCell + " d" + kNextRow + " e" + kCell + " f\n" +
         kTableEnd},
    {"a later run goes on in the layout of the first; a new paragraph works its own out",
     kHelp + R"({PARA 17 "" 0 "" {TEXT 23 0 "a b\nc d\ne f"}{TEXT 23 0 "\ng h"}})"
             R"({PARA 17 "" 0 "" {TEXT 23 0 "ab  c\nde  f\ngh  i"}})",
     kTable + "\n" + kRow + "a" + kCell + " b<BR>" + kNextRow + "c" + kCell + " d<BR>" + kNextRow + "e" + kCell +
         " f\n\n<BR>" + kNextRow + "g" + kCell + " h\n" + kTableEnd + kTable + "\n" + kRow + "ab " + kCell + " c<BR>" +
         kNextRow + "de " + kCell + " f<BR>" + kNextRow + "gh " + kCell + " i\n" + kTableEnd},
    {"columns are the screen's: letters of two bytes take one",
     kHelp + "{PARA 17 \"\" 0 \"\" {TEXT 23 0 \"Gr\xC3\xB6\xC3\x9F" "e  x\\nab     y\\ncd     z\"}}",
     kTable + "\n" + kRow + "Gr\xC3\xB6\xC3\x9F" "e " + kCell + " x<BR>" + kNextRow + "ab    " + kCell + " y<BR>" +
         kNextRow + "cd    " + kCell + " z\n" + kTableEnd},
    {"a wide character takes two columns",
     kHelp + "{PARA 17 \"\" 0 \"\" {TEXT 23 0 \"\xE8\xA1\x8C\xE5\x88\x97   matrix\\n\xE5\x80\xA4     value\\nab     cd\"}}",
     kTable + "\n" + kRow + "\xE8\xA1\x8C\xE5\x88\x97  " + kCell + " matrix<BR>" + kNextRow + "\xE5\x80\xA4    " + kCell +
         " value<BR>" + kNextRow + "ab    " + kCell + " cd\n" + kTableEnd},
    {"a combining accent takes none and stays with its letter",
     kHelp + "{PARA 17 \"\" 0 \"\" {TEXT 23 0 \"e\xCC\x81 x\\na y\\nb z\"}}",
     kTable + "\n" + kRow + "e\xCC\x81" + kCell + " x<BR>" + kNextRow + "a" + kCell + " y<BR>" + kNextRow + "b" + kCell +
         " z\n" + kTableEnd},
    {"outside a help page a fixed-width paragraph is no table", R"({PARA 17 "" 0 "" {TEXT 99 0 "a b\nc d\ne f"}})",
     "\n<P ALIGN=CENTER><BLOCKQUOTE>a b\nc d\ne f</BLOCKQUOTE></P>"},
    {"a link with prefix and suffix and an empty anchor", R"({HYPERLNK 17 "the sine" 5 "sin" ""})",
     "<A HREF=\"help:sin.html\">the sine</A>"},
    {"a link with an anchor", R"({HYPERLNK 17 "x" 2 "a/b" "part"})", "<A HREF=\"help:a/b.html#part\">x</A>"},
    {"a topic's #, ? and % are escaped in its URL, the anchor stays as written",
     R"({HYPERLNK 17 "x" 5 "a#b?c%d" "p#q"})", "<A HREF=\"help:a%23b%3Fc%25d.html#p#q\">x</A>"},
    {"link texts and targets are text and attribute values",
     R"({HYPERLNK 17 "<i>\"" 5 "a\" onclick=\"x" "p\"><script>"})",
     "<A HREF=\"help:a&quot; onclick=&quot;x.html#p&quot;&gt;&lt;script&gt;\">&lt;i&gt;&quot;</A>"},
    {"kind 3: the styled text and the target in colour", R"({HYPERLNK 17 "pop" 3 "t<" ""})",
     "<I><FONT SIZE=+0 COLOR=#008080><U>pop</U></FONT></I>\n<FONT COLOR=#808000>(t&lt;)</FONT>"},
    {"a link goes on from the text around it with nothing between",
     R"({TEXT 99 0 "see "}{HYPERLNK 17 "plot" 5 "plot" ""}{TEXT 99 0 ", "}{HYPERLNK 17 "a" 5 "a" ""}{TEXT 99 0 "."})",
     "see <A HREF=\"help:plot.html\">plot</A>, <A HREF=\"help:a.html\">a</A>."},
    {"two links side by side keep a blank between them",
     R"({HYPERLNK 17 "a" 5 "a" ""}{HYPERLNK 17 "b" 2 "b" ""}{TEXT 99 0 " "}{HYPERLNK 17 "c" 5 "c" ""})",
     "<A HREF=\"help:a.html\">a</A>\n<A HREF=\"help:b.html\">b</A> <A HREF=\"help:c.html\">c</A>"},
    {"URLLINK writes nothing", R"({URLLINK 17 "x" 4 "http://x" ""})", ""},
    {"a page ending inside its parameter block closes it",
     R"({TEXT 99 0 "Parameters:"}{PARA 0 "" 0 "" })", "Parameters:<BLOCKQUOTE>\n<P></P></BLOCKQUOTE>"},
};

// Runs the whole of kHtml. The checks are EXPECT, so a failing row is reported with its reason and
// the rows after it still run.
TEST(WorksheetHTML, SnippetsGiveTheirExactHTML)
{
    for (const HtmlCase &c : kHtml) {
        // All rows share the prefix "help:" and the suffix ".html", so the topic sin is expected
        // as help:sin.html. The null title is why kOpen has no TITLE element.
        wstest::Rendered r = wstest::renderHTML(c.page, nullptr, "help:", ".html");
        // Checked apart from the output, so that a page refused by mistake shows its error message
        // and not just a text that stops early.
        EXPECT_EQ(r.error, "") << c.why;
        EXPECT_EQ(r.out, kOpen + c.body + kClose) << c.why;
    }
}

// A title adds a TITLE element between HTML and BODY, which is why the expected text is written
// out here and does not start with kOpen.
TEST(WorksheetHTML, TheTitleIsEscapedAndNullLinkTextsAreEmpty)
{
    // No prefix or suffix is passed, so the link's href is the bare target "t".
    wstest::Rendered r = wstest::renderHTML(R"({HYPERLNK 0 "x" 5 "t" ""})", "a & <b>");
    EXPECT_EQ(r.out, "<HTML><TITLE>a &amp; &lt;b&gt;</TITLE>\n<BODY BGCOLOR=#FFFFFF>\n<A HREF=\"t\">x</A>" + kClose);
}

TEST(WorksheetHTML, EveryWriteToleratesANullCallback)
{
    // The source callback reads the page from this object, which is handed to the renderer as its
    // last argument. The renderer is called directly here, without the renderHTML helper, so that
    // the callback can be null.
    wstest::Run run;
    // The page takes in several paths that write: a named paragraph, a table of three lines, an
    // input line and a link of kind 3, which writes both its text and its target.
    run.page = kHelp + R"({PARA 17 "" 0 "n" {TEXT 23 0 "a b\nc d\ne f"}{TVXTEXT 1 0 1 "x"}{HYPERLNK 0 "x" 3 "t" ""}})";
    renderWorksheetHTML("t", nullptr, wstest::source, nullptr, "p", "s", 79, &run);
    // With no callback there is no output to compare. The test passes if the call returns and the
    // global nesting count is back at zero, which means the objects opened on the way were closed
    // again.
    EXPECT_EQ(g_worksheetState.nesting, 0);
}

// With no prefix a link's target begins the URL: one that names a scheme
// able to run script is made a relative path, every other target stays as
// written, and a scheme the front end's prefix names is its own.
TEST(WorksheetHTML, ALinkTargetNeverBecomesAScript)
{
    // The target is pasted into a quoted worksheet string, so its backslash escapes are read by
    // the worksheet reader; href is the attribute expected after that reading.
    struct Case {
        const char *target;
        const char *prefix;
        const char *href;
    };
    // The decision is made on prefix and target joined: "java" and "script:alert(1)" give
    // "./javascript:alert(1)". Leading blanks, control characters, tabs, line feeds and letter
    // case do not hide a scheme, yet they are kept in the output. A blank inside the word makes it
    // a different text, so "java script:x" stays, and "javascript" without a colon names no
    // scheme. When the prefix itself holds "javascript:", nothing is put before it.
    const Case cases[] = {
        {"javascript:alert(1)", nullptr, "./javascript:alert(1)"},
        {" JavaScript:alert(1)", nullptr, "./ JavaScript:alert(1)"},
        {"\\001java\tscr\\nipt:alert(1)", nullptr, "./\001java\tscr\nipt:alert(1)"},
        {"VBScript:msgbox(1)", nullptr, "./VBScript:msgbox(1)"},
        {"data:text/html,x", nullptr, "./data:text/html,x"},
        {"script:alert(1)", "java", "./javascript:alert(1)"},
        {"sin", nullptr, "sin"},
        {"http://example.org/a", nullptr, "http://example.org/a"},
        {"java script:x", nullptr, "java script:x"},
        {"javascript", nullptr, "javascript"},
        {"show('sin')", "javascript:", "javascript:show('sin')"},
    };
    for (const Case &c : cases) {
        // No suffix is passed, so the href ends where the target ends and can be compared with the
        // table directly.
        wstest::Rendered r =
            wstest::renderHTML(std::string("{HYPERLNK 17 \"x\" 5 \"") + c.target + "\" \"\"}", nullptr, c.prefix);
        EXPECT_EQ(r.out, kOpen + "<A HREF=\"" + c.href + "\">x</A>" + kClose) << c.target;
    }
}

// One row of kHtmlErrors: a malformed object and the exact message it has to raise.
struct HtmlError {
    std::string page;
    const char *message;
};

// A complete character part for a PSTYLE. With it the nested object passes, and the error comes
// from the paragraph values after it, of which that row gives thirteen where fourteen are needed.
const std::string kCharPart = R"({CSTYLE "" -1 -1 "Times" 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0})";

// The message depends on how far an object could be read. A CSTYLE that stops before its font name
// gives the general style table message, while one that stops among the numbers after the name
// gives the character style message. A PSTYLE with a bad nested CSTYLE reports the nested part's
// message. The version row with 1 is complete in form and is refused for its number.
const HtmlError kHtmlErrors[] = {
    {R"({CSTYLE "n" -1})", "invalid style table object format"},
    {R"({CSTYLE "n" -1 5})", "invalid style table object format"},
    {R"({CSTYLE})", "invalid style table object format"},
    {R"({CSTYLE "n" -1 5 "Times" 1 2 3})", "invalid character style table object format"},
    {R"({PSTYLE "n" -1 5})", "invalid paragraph style table object format"},
    {R"({PSTYLE "n" -1 5 1})", "invalid style table object format"},
    {R"({PSTYLE "n" -1 5 1 {CSTYLE "" -1 -1}})", "invalid style table object format"},
    {R"({PSTYLE "n" -1 5 1 {CSTYLE "" -1 -1 "Times" 1 2}})", "invalid character style table object format"},
    {R"({PSTYLE "n" -1 5 1 )" + kCharPart + " 1 2 3 4 5 6 7 8 9 10 11 12 13}",
     "invalid pstyle table object format"},
    {R"({VERSION 4})", "invalid version object format"},
    {R"({VERSION 4 0})", "invalid version object format"},
    {R"({VERSION 1 0 "HELP"})", "worksheet version must be R4 or newer"},
    {R"({HYPERLNK 17 "t" 5 "target"})", "invalid link object format"},
    {R"({HYPERLNK 17 "t" 5})", "invalid link object format"},
    {R"({HYPERLNK 17})", "invalid link object format"},
    {R"({TVXTEXT 1 0 1})", "invalid Tavix text object format"},
    {R"({TVXTEXT 1 0})", "invalid Tavix text object format"},
    {R"({TEXT 0 0})", "invalid text object format"},
    {R"({PARA 0 "" 0})", "invalid paragraph object format"},
    {R"({XPPEDIT 0 0})", "invalid edit object format"},
    {R"({XPPMATH 0})", "invalid math object format"},
};

TEST(WorksheetHTML, MalformedObjectsRaiseTheirMessageAndTheRenderingEnds)
{
    for (const HtmlError &c : kHtmlErrors) {
        // The faulty object stands between two runs in an undefined style, which are written as
        // bare text. "a" shows that output from before the error is kept, and a missing "b" shows
        // that nothing after it is rendered.
        wstest::Rendered r = wstest::renderHTML(R"({TEXT 99 0 "a"})" + c.page + R"({TEXT 99 0 "b"})");
        EXPECT_EQ(r.error, c.message) << c.page;
        // No kClose is expected: after an error the page is left without its closing tags, so a
        // caller has to look at the error and not count on a complete document.
        EXPECT_EQ(r.out, kOpen + "a") << c.page;
    }
    // the page's own part of a PSTYLE is read to its own closing brace
    wstest::Rendered r = wstest::renderHTML(R"({PSTYLE "n" -1 5 1 {CSTYLE "" -1 -1 "Times" )"
                                            "0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 more \"}\" {x}} "
                                            "1 0 0 0 0 0 0 0 0 0 0 0 0 0}{PARA 5 \"\" 0 \"\" }");
    // The nested CSTYLE carries extra words, a brace inside a quoted string and a further pair of
    // braces. Were its end taken at one of those inner braces, the fourteen paragraph values would
    // be looked for in the wrong place.
    EXPECT_EQ(r.error, "");
    // H3 is what a paragraph of style 5 gives, as styles 3 and 4 give H1 and H2, and it is kept
    // although the page defines number 5 itself.
    EXPECT_EQ(r.out, kOpen + "\n<P><H3></H3></P>" + kClose);
}

// Laid-out math is preformatted text in blue; what the layout draws is
// escaped (until the layout's renderer lands it draws nothing).
TEST(WorksheetHTML, MathIsPreformattedInBlue)
{
    const std::string page = R"({TEXT 99 0 "a"}{XPPMATH 0 ",&*$%\"xG\"\"#\"\"\"F&F&"}{TEXT 99 0 "b"})";
    // The width 79 is given because math is laid out by the renderer, unlike ordinary text, whose
    // lines are left to the browser.
    wstest::Rendered r = wstest::renderHTML(page, nullptr, nullptr, nullptr, 79);
    EXPECT_EQ(r.error, "");
    // What comes before and after the drawing is fixed and compared exactly; the drawing between
    // them is left open, so the test holds whether or not the layout draws anything.
    const std::string head = kOpen + "a<FONT COLOR=#0000FF><PRE>\n";
    const std::string tail = "</PRE></FONT>b" + kClose;
    // An ASSERT, because the sizes are unsigned: with an output shorter than the tail, the
    // subtractions further on would wrap round to huge positions and substr would throw.
    ASSERT_GE(r.out.size(), head.size() + tail.size());
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    // The first "<" after the head has to be the one that begins the tail. A "<" in between would
    // mean that something drawn by the layout was not escaped.
    EXPECT_EQ(r.out.find('<', head.size()), r.out.size() - tail.size());
    FreeDAGArea();
}

// A browser lays an edit object's lines out itself: its text is written as
// it stands, with no backslash of a reserve and no line break the text does
// not have, whatever the width and the markup before it.
TEST(WorksheetHTML, EditedTextGetsNoBackslashAtItsBreaks)
{
    // At 62 characters the text is longer than both non-zero widths tried, so a renderer that
    // broke lines by width would have to break it. The "<" near the end shows that escaping still
    // takes place.
    const std::string text = "An edit object with a reserve ends every line it breaks, x < y";
    // The empty name gives a bare P, the long one puts an A element in front of it. Together with
    // three reserves and three widths that makes 18 pages, all with the same text expected.
    for (const char *name : {"", "a-paragraph-name-of-some-length"})
        for (int reserve : {0, 1, 3})
        for (int64_t width : {0, 20, 40}) {
            // The reserve is the second number of the XPPEDIT object; the first stays at 18
            // throughout.
            const std::string page = "{PARA 0 \"\" 0 \"" + std::string(name) + "\" {XPPEDIT 18 " +
                                     std::to_string(reserve) + " \"" + text + "\"}}";
            wstest::Rendered r = wstest::renderHTML(page, nullptr, nullptr, nullptr, width);
            EXPECT_EQ(r.out.find('\\'), std::string::npos) << reserve << " " << width << ": " << r.out;
            // Cuts the output just after the P tag, so the same comparison serves for pages with
            // and without the A element around the paragraph.
            std::string body = r.out.substr(r.out.find("<P>") + 3);
            EXPECT_EQ(body.substr(0, body.find("</P>")),
                      "An edit object with a reserve ends every line it breaks, x &lt; y")
                << reserve << " " << width;
        }
}

// With no width the math stands at the left of its block, the lines as the
// layout drew them; with a width it is laid out as the text rendering does.
TEST(WorksheetHTML, MathWithNoWidthStandsAtTheLeft)
{
    // The expected lines are real drawings, so while the layout draws nothing the comparison could
    // not succeed. The test is then marked as skipped, and the rest of its body does not run.
    if (!wstest::layoutDrawsText())
        GTEST_SKIP() << "the layout draws nothing yet";
    for (const wstest::MathAtNoWidth &c : wstest::kMathAtNoWidth) {
        const std::string page = std::string("{XPPMATH 0 \"") + c.math + "\"}";
        // A negative width has to give the same result as 0.
        for (int64_t width : {0, -5}) {
            wstest::Rendered r = wstest::renderHTML(page, nullptr, nullptr, nullptr, width);
            EXPECT_EQ(r.out, kOpen + "<FONT COLOR=#0000FF><PRE>\n" + c.lines + "</PRE></FONT>" + kClose) << c.math;
        }
        // The expected drawing comes from the text renderer at the same width of 79, so a
        // difference in layout between the two renderings shows up here.
        std::string text = wstest::render(page, nullptr, 79, false).out;
        wstest::Rendered r = wstest::renderHTML(page, nullptr, nullptr, nullptr, 79);
        // The drawing is put in unescaped, so this comparison suits math whose drawing has no
        // characters that HTML escapes.
        EXPECT_EQ(r.out, kOpen + "<FONT COLOR=#0000FF><PRE>\n" + text + "</PRE></FONT>" + kClose) << c.math;
    }
    FreeDAGArea();
}

// What one page leaves behind never shows in the next: each is rendered as
// if it were the first.
TEST(WorksheetHTML, APageRendersAsItDoesAlone)
{
    // The second page depends on what could be left over: help-page mode, section depth, the text
    // size last written, the table layout, and the numbers 40 and 9, which it uses without
    // defining them.
    const std::string second = kHelp + R"({SECT 0 {PARA 0 "" 0 "" {TEXT 26 0 "a"}}})"
                                       R"({PARA 17 "" 0 "" {TEXT 23 0 "x y z"}}{TEXT 40 0 "s"}{PARA 9 "" 0 "" })";
    // In turn these leave an open parameter block; an error inside three nested sections;
    // definitions of character style 40 and paragraph style 9, followed by an error; a changed
    // text size with "Parameters:" as the last text; and a table paragraph in a help page that
    // ends without its closing brace.
    const std::string before[] = {
        R"({TEXT 99 0 "Parameters:"}{PARA 0 "" 0 "" {TEXT 99 0 "a"}})",
        R"({SECT 0 {SECT 0 {SECT 0 {TEXT}}}})",
        R"({CSTYLE "B" -1 40 "Courier" 0 20 300 -4 16 0 1 1 1 0 0 0 0 0 0})" + pstyle(9, 3) + "{TEXT}",
        R"({TEXT 26 0 "a"}{PARA 3 "" 0 "" {TEXT 99 0 "Parameters:"}})",
        kHelp + R"({PARA 17 "" 0 "" {TEXT 23 0 "a   b\nc   d\ne   f"})",
    };
    wstest::Rendered alone = wstest::renderHTML(second);
    // The reference has to be a proper rendering. If it had failed, two equal failures would pass
    // as agreement further on, so the test stops here.
    ASSERT_EQ(alone.error, "");
    for (const std::string &first : before) {
        // The result is dropped, since the leftovers are what counts here and some of these pages
        // are meant to fail.
        wstest::renderHTML(first);
        wstest::Rendered after = wstest::renderHTML(second);
        // A mismatch prints the page that was rendered before, which tells what kind of state was
        // carried over.
        EXPECT_EQ(after.out, alone.out) << first;
    }
}

// A fixed-width text with more gaps than the layout holds is written as an
// ordinary run; one just within it is a table. Neither costs more than its
// length, even with one very long line among many short ones.
TEST(WorksheetHTML, TableLayoutsAreBounded)
{
    // Builds a help-page table text of three identical lines, each with the given number of single
    // blanks between letters: page(2) has the line "a a a". As the lines are equal, each blank is
    // blank on all three and counts as a gap. Three lines are needed because a text of two lines
    // gets no rows at all.
    auto page = [](int gaps) {
        std::string line;
        for (int i = 0; i < gaps; i++)
            line += "a ";
        line += "a";
        return kHelp + "{PARA 17 \"\" 0 \"\" {TEXT 23 0 \"" + line + "\\n" + line + "\\n" + line + "\"}}";
    };
    // 1023 gaps have to give rows and 1100 must not, so the test places the limit somewhere
    // between these two without fixing the exact number.
    wstest::Rendered within = wstest::renderHTML(page(1023));
    EXPECT_NE(within.out.find("<TR"), std::string::npos);
    wstest::Rendered beyond = wstest::renderHTML(page(1100));
    EXPECT_EQ(beyond.out.find("<TR"), std::string::npos);
    // The fallback is the usual form for style 23: the text has line feeds, so it becomes PRE,
    // with its blanks left as they are.
    EXPECT_NE(beyond.out.find("<PRE>\na a a"), std::string::npos);

    std::string text;
    // 20000 lines of one letter are followed by a last line of 1048576. A layout that kept a cell
    // for each line and column would need about 21 billion of them, so the work has to follow the
    // length of the text instead.
    for (int i = 0; i < 20000; i++)
        text += "x\\n";
    text += std::string(1 << 20, 'y');
    wstest::Rendered wide = wstest::renderHTML(kHelp + "{PARA 17 \"\" 0 \"\" {TEXT 23 0 \"" + text + "\"}}");
    EXPECT_EQ(wide.error, "");
    // Finding the closing tags shows that the page was rendered to its end. No time is measured,
    // so a layout that costs too much would show as a very slow run or a failed allocation.
    EXPECT_NE(wide.out.find(kClose), std::string::npos);
}

} // namespace

// Interface variables: GET and SET requests with their checks, the record's
// copies, the default history file and the echo file's start.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "connection/colours.h"
#include "connection/ifvars.h"
#include "host/platform.h"
#include "host/testing.h"
#include "host/utf8.h"
#include "tests/connection/expr_text.h"
#include "tests/core/expression_area_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using exprtext::Print;
using exprtext::Read;
using exprtext::ReadSequence;

// Sends GET and SET requests to the interface variables and checks both the printed answer and the
// field behind it. In the InterfaceVariables fixture, Run turns a request text into an expression,
// hands it to getinterface or setinterface with the test's own record and prints what comes back;
// RunAll does so for a table of rows and reads the field through a FieldText function. Later tests
// cover copying and refilling records, the default history file and, with a temporary folder, the
// start of the echo file. The default record defaultLumoVariables is global, so tests that use it
// fill it again before relying on its contents.
typedef std::string (*FieldText)(const IFVars &);

// Makes a capture-free lambda, which converts to the plain function pointer FieldText.
// std::to_string prints a double with six decimals, which is why the latexwidth rows expect
// "5.250000" and not "5.25".
#define WORD(f) [](const IFVars &r) { return std::to_string(r.f); }
// For character arrays held inside the record. A pointer field that may be null, such as
// plotOptions, needs its own function, because a std::string cannot be built from a null pointer.
#define TEXT(f) [](const IFVars &r) { return std::string(r.f); }

// Puts ansiColour in front of the map because setting a map also switches colours on: after "set
// ansi, false" the text starts with "0:", and the accepted "set ansicolor, [1, 2]" that follows
// turns it into "1:".
std::string MapText(const IFVars &r)
{
    std::string out = std::to_string(r.ansiColour) + ":";
    for (int32_t c : r.colourMap)
        out += " " + std::to_string(c);
    return out;
}

// Prints the count and then just that many bytes, so leftovers behind a shortened list do not
// show. After [27, -1, 255] the text is "3: 27 255 255", since -1 is held as the byte 255; after
// an empty value it is "0:".
std::string BytesText(const IFPlotBytes &b)
{
    std::string out = std::to_string(b.count) + ":";
    for (int i = 0; i < b.count; i++)
        out += " " + std::to_string(b.bytes[i]);
    return out;
}

std::string PrePlotText(const IFVars &r) { return BytesText(r.prePlot); }
std::string PostPlotText(const IFVars &r) { return BytesText(r.postPlot); }
// Shows the raw column count, which tells the two forms of the value apart: "set rtablesize, 20"
// stores -1 for the columns and gives "20x-1", while [5, infinity] stores the largest 32-bit
// integer and gives "5x2147483647".
std::string RtableText(const IFVars &r) { return std::to_string(r.rtableRows) + "x" + std::to_string(r.rtableColumns); }
// The field is a single character. WORD would print its numeric code, so a one-letter string is
// built instead.
std::string HelpBrowserText(const IFVars &r) { return std::string(1, r.helpBrowser); }
std::string TypesettingText(const IFVars &r) { return std::string(1, r.typesetting); }
// Maps a null pointer to "(none)", so a record without plot options can be printed and is told
// apart from one holding an empty text.
std::string PlotOptionsText(const IFVars &r) { return r.plotOptions ? r.plotOptions : "(none)"; }

// The default map as GET and SET print it. Its 25 entries are the same numbers that the "set ansi,
// false" row expects from MapText, so a change to the default map has to be made in both places.
const char DEFAULT_MAP_LIST[] = "[-1, -1, -1, -1, -1, -1, 2, -1, 2, 3, 11, 9, 1, 12, 10, 13, 9, 14, 6, 5, 2, -1, 4, -1, 3]";

// One row for RunAll. An accepted SET of a stored variable answers with the old value, so result
// and stored differ: "set echo, 4" answers 1 and leaves 4. For a refused value, result is the
// error and stored repeats what the field held before.
struct Request {
    std::string request;   // "set ..." (a SET payload) or "get ..." (a GET payload)
    std::string result;    // the answer, printed
    FieldText field;       // the field the request is about
    std::string stored;    // what that field holds afterwards
};

// Gives each test a record of its own, filled with the defaults. Derived fixtures must call this
// SetUp before they use the record and this TearDown after they are done with it.
class InterfaceVariables : public ExpressionArea {
protected:
    IFVars record;
    void SetUp() override
    {
        ExpressionArea::SetUp();
        // Starts from zeros, so a field that the next call did not fill would read as 0 instead of
        // whatever the memory held before.
        memset(&record, 0, sizeof record);
        // A null build text selects "unknown", which the version check in
        // NamesThatReadTheEnvironment relies on.
        initializeLumoVariables(&record, nullptr);
    }
    void TearDown() override
    {
        // The record owns its plot options on the heap. Tests that never set them leave a null
        // pointer, which free accepts.
        free(record.plotOptions);
        ExpressionArea::TearDown();
    }
    // The first four characters choose the call and the rest is the payload: "get echo, quiet"
    // asks getinterface for two names. Whatever does not start with "set " counts as a GET. "get "
    // gives an empty payload; a request shorter than four characters would make substr throw.
    std::string Run(const std::string &request)
    {
        ALGEB payload = ReadSequence(request.substr(4));
        return Print(request.compare(0, 4, "set ") == 0 ? setinterface(payload, &record)
                                                         : getinterface(payload, &record));
    }
    // Runs the rows in order on the one record and goes on after a mismatch. Since each row builds
    // on the state left by those before it, one wrong store can make later rows fail too; look at
    // the first failure.
    void RunAll(const std::vector<Request> &requests)
    {
        for (const Request &q : requests) {
            EXPECT_EQ(Run(q.request), q.result) << q.request;
            EXPECT_EQ(q.field(record), q.stored) << q.request;
        }
    }
};

// One session of requests on one record, in order: each row shows the answer
// and the field it touched, so that a refused value is seen to leave the
// field as the row before left it.
TEST_F(InterfaceVariables, EveryKindOfCheck)
{
    // One character over the limit for the prompt and exactly at it. The different letters show
    // which text the field holds after the longer one has been refused.
    const std::string long128 = std::string(128, 'x'), long127 = std::string(127, 'y');
    // A list of 26 zeros, one entry more than a colour map can take. Its values are valid, so the
    // length alone causes the refusal.
    std::string many26 = "[0";
    for (int i = 1; i < 26; i++)
        many26 += ", 0";
    many26 += "]";
    // A list of 81 ones, one entry more than the bytes around a plot can take.
    std::string many81 = "[1";
    for (int i = 1; i < 81; i++)
        many81 += ", 1";
    many81 += "]";
    // A fixed name lets the first historyfile row expect "start.hist" on every machine, whatever
    // the home directory is.
    strcpy(record.historyFile, "start.hist");

    // Rows cannot be reordered freely, as answers show values stored earlier. Infinity is stored
    // differently per variable: 0 for screenwidth, 9999 for screenheight, 2147483647 for
    // elisiondigitsthreshold. In a SET of several pairs, a bad value gives an error in its own
    // place among the answers, as with warnlevel = 9. A malformed pair ends the request with a
    // single error, yet earlier pairs stay stored: "echo = 3, 5, quiet = false" leaves echo at 3
    // and quiet still true.
    RunAll({
        // booleans
        {"set ansi, true", "false", WORD(ansiColour), "1"},
        {"set ansi, 1", "ERROR(\"%1 must be true or false\", ansi)", WORD(ansiColour), "1"},
        {"set labeling, false", "true", WORD(labelling), "0"},
        {"get labelling", "false", WORD(labelling), "0"},
        // integer ranges
        {"set echo, 4", "1", WORD(echo), "4"},
        {"set echo, 5", "ERROR(\"%1 must be an integer in the range %2..%3\", echo, 0, 4)", WORD(echo), "4"},
        {"set displayprecision, -1", "-1", WORD(displayPrecision), "-1"},
        {"set historysize, 123456789012345678901234",
         "ERROR(\"%1 must be an integer in the range %2..%3\", historysize, 0, 1000000)", WORD(historySize), "5000"},
        {"set labelwidth, 2147483647", "20", WORD(labelWidth), "2147483647"},
        {"set labelwidth, 2147483648",
         "ERROR(\"%1 must be an integer in the range %2..%3\", labelwidth, 0, 2147483647)", WORD(labelWidth),
         "2147483647"},
        {"set warnlevel, 2.0", "ERROR(\"%1 must be an integer in the range %2..%3\", warnlevel, 0, 4)",
         WORD(warningLevel), "3"},
        // ranges with infinity
        {"set screenwidth, infinity", "79", WORD(screenWidth), "0"},
        {"get screenwidth", "infinity", WORD(screenWidth), "0"},
        {"set screenwidth, 9", "ERROR(\"%1 must be an integer in the range %2..%3, or infinity\", screenwidth, 10, 9999)",
         WORD(screenWidth), "0"},
        {"set screenwidth, 80", "infinity", WORD(screenWidth), "80"},
        {"set screenheight, infinity", "25", WORD(screenHeight), "9999"},
        {"get screenheight", "infinity", WORD(screenHeight), "9999"},
        {"set elisiondigitsthreshold, infinity", "10000", WORD(elisionDigitsThreshold), "2147483647"},
        {"set elisiondigitsthreshold, 1000001",
         "ERROR(\"%1 must be an integer in the range %2..%3, or infinity\", elisiondigitsthreshold, 0, 1000000)",
         WORD(elisionDigitsThreshold), "2147483647"},
        {"set echo, infinity", "ERROR(\"%1 must be an integer in the range %2..%3\", echo, 0, 4)", WORD(echo), "4"},
        {"set prettyprint, false", "1", WORD(prettyPrint), "0"},
        {"set prettyprint, -3", "ERROR(\"%1 must be an integer in the range %2..%3\", prettyprint, -2, 3)",
         WORD(prettyPrint), "0"},
        // texts
        {"set prompt, \"" + long127 + "\"", "> ", TEXT(prompt), long127},
        {"set prompt, \"" + long128 + "\"",
         "ERROR(\"%1 must be a string or symbol of at most %2 characters\", prompt, 127)", TEXT(prompt), long127},
        {"set prompt, 3", "ERROR(\"%1 must be a string or symbol of at most %2 characters\", prompt, 127)",
         TEXT(prompt), long127},
        {"set plotoutput, plot", "terminal", TEXT(plotOutput), "plot"},
        {"set worksheetdir, \"/w s\"", "\"\"", TEXT(worksheetDirectory), "/w s"},
        {"get worksheetdir", "\"/w s\"", TEXT(worksheetDirectory), "/w s"},
        {"set plotdevice, postscript", "char", TEXT(plotDevice), "ps"},
        {"set plotdevice, \"default\"", "ps", TEXT(plotDevice), "char"},
        {"set plotdevice, gif", "char", TEXT(plotDevice), "gif"},
        {"set plotdevice, \"" + std::string(24, 'd') + "\"",
         "ERROR(\"%1 must be a symbol or string of at most %2 characters\", plotdevice, 23)", TEXT(plotDevice), "gif"},
        {"set plotoptions, \"axes=boxed\"", "", PlotOptionsText,
         "axes=boxed"},
        {"set plotoptions, 3", "ERROR(\"%1 must be a symbol or string\", plotoptions)",
         PlotOptionsText, "axes=boxed"},
        {"get plotoptions", "axes=boxed", PlotOptionsText, "axes=boxed"},
        {"set historyfile, \"h.txt\"", "\"start.hist\"", TEXT(historyFile), "h.txt"},
        {"set historyfile, none", "\"h.txt\"", TEXT(historyFile), ""},
        {"get historyfile", "none", TEXT(historyFile), ""},
        {"set historyfile, \"" + std::string(260, 'h') + "\"",
         "ERROR(\"%1 must be a symbol or string of at most %2 characters\", historyfile, 259)", TEXT(historyFile), ""},
        {"set echofile, none", "none", TEXT(echoFile), ""},
        {"set imaginaryunit, j", "I", TEXT(imaginaryUnit), "j"},
        {"set imaginaryunit, @I", "j", TEXT(imaginaryUnit), "j"},
        {"set imaginaryunit, \"" + std::string(80, 'i') + "\"",
         "ERROR(\"%1 must be a symbol or a string representing a symbol, of at most %2 characters\", imaginaryunit, 79)",
         TEXT(imaginaryUnit), "j"},
        // numbers of every kind
        {"set latexwidth, 5.25", "Float(5)", WORD(latexWidth), "5.250000"},
        {"set latexwidth, 1/4", "Float(5.25)", WORD(latexWidth), "0.250000"},
        {"set latexwidth, hf:99.5", "Float(0.25)", WORD(latexWidth), "99.500000"},
        {"set latexwidth, 100", "Float(99.5)", WORD(latexWidth), "100.000000"},
        {"set latexwidth, 101", "ERROR(\"%1 must be a number in the range %2..%3\", latexwidth, Float(0), Float(100))",
         WORD(latexWidth), "100.000000"},
        {"set latexwidth, -1/2", "ERROR(\"%1 must be a number in the range %2..%3\", latexwidth, Float(0), Float(100))",
         WORD(latexWidth), "100.000000"},
        {"set latexwidth, wide", "ERROR(\"%1 must be a number in the range %2..%3\", latexwidth, Float(0), Float(100))",
         WORD(latexWidth), "100.000000"},
        // a value or a list
        {"set rtablesize, 20", "[10, 10]", RtableText, "20x-1"},
        {"get rtablesize", "20", RtableText, "20x-1"},
        {"set rtablesize, [5, infinity]", "20", RtableText, "5x2147483647"},
        {"set rtablesize, [1, 2, 3]",
         "ERROR(\"%1 must be an integer or two-element list with integers in the range %2..%3\", rtablesize, 0, 2147483647)",
         RtableText, "5x2147483647"},
        {"set rtablesize, [1, -1]",
         "ERROR(\"%1 must be an integer or two-element list with integers in the range %2..%3\", rtablesize, 0, 2147483647)",
         RtableText, "5x2147483647"},
        {"get rtablesize", "[5, infinity]", RtableText, "5x2147483647"},
        // colour maps and schemes
        {"set ansi, false", "true", MapText, "0: -1 -1 -1 -1 -1 -1 2 -1 2 3 11 9 1 12 10 13 9 14 6 5 2 -1 4 -1 3"},
        {"set ansicolor, [1, 2]", DEFAULT_MAP_LIST, MapText,
         "1: 1 2 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1"},
        {"set ansicolour, 6", "[1, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1]",
         MapText, "1: 130 -1 -1 -1 -1 -1 34 130 34 130 214 214 130 251 46 251 214 231 245 239 34 130 239 130 130"},
        {"set ansicolor, 8", "ERROR(\"%1 color map number must be in the range 0..%2\", ansicolor, 7)", MapText,
         "1: 130 -1 -1 -1 -1 -1 34 130 34 130 214 214 130 251 46 251 214 231 245 239 34 130 239 130 130"},
        {"set ansicolor, [1, 65536]", "ERROR(\"%1 values must be in the range -1..65535\", ansicolor)", MapText,
         "1: 130 -1 -1 -1 -1 -1 34 130 34 130 214 214 130 251 46 251 214 231 245 239 34 130 239 130 130"},
        {"set ansicolor, " + many26, "ERROR(\"%1 list can have at most %2 entries\", ansicolor, 25)", MapText,
         "1: 130 -1 -1 -1 -1 -1 34 130 34 130 214 214 130 251 46 251 214 231 245 239 34 130 239 130 130"},
        {"set ansicolor, [1, x]", "ERROR(\"%1 must be an integer or list of integers\", ansicolor)", MapText,
         "1: 130 -1 -1 -1 -1 -1 34 130 34 130 214 214 130 251 46 251 214 231 245 239 34 130 239 130 130"},
        {"set ansicolor, \"red\"", "ERROR(\"%1 must be an integer or list of integers\", ansicolor)", MapText,
         "1: 130 -1 -1 -1 -1 -1 34 130 34 130 214 214 130 251 46 251 214 231 245 239 34 130 239 130 130"},
        {"set ansicolor, [65535, -1]", "[130, -1, -1, -1, -1, -1, 34, 130, 34, 130, 214, 214, 130, 251, 46, 251, 214, 231, 245, 239, 34, 130, 239, 130, 130]",
         MapText, "1: 65535 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1"},
        {"set ansicolor, []", "[65535, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1]",
         MapText, "1: -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1"},
        // bytes around plots: every value is checked before any is stored
        {"set preplot, [27, -1, 255]", "[]", PrePlotText, "3: 27 255 255"},
        {"set preplot, [1, 2, 256]", "ERROR(\"%1 values must be in the range -128..255\", preplot)",
         PrePlotText, "3: 27 255 255"},
        {"set preplot, [1, -129]", "ERROR(\"%1 values must be in the range -128..255\", preplot)",
         PrePlotText, "3: 27 255 255"},
        {"set preplot, [1, x]", "ERROR(\"%1 must be a list of small integers\", preplot)",
         PrePlotText, "3: 27 255 255"},
        {"set preplot, " + many81, "ERROR(\"%1 list can have at most %2 entries\", preplot, 80)",
         PrePlotText, "3: 27 255 255"},
        {"set preplot, \"abc\"", "ERROR(\"%1 must be a list of small integers\", preplot)",
         PrePlotText, "3: 27 255 255"},
        {"get preplot", "[27, 255, 255]", PrePlotText, "3: 27 255 255"},
        {"set preplot, \"\"", "[27, 255, 255]", PrePlotText, "0:"},
        {"set postplot, [-128]", "[]", PostPlotText, "1: 128"},
        // queries and fixed answers
        {"set helpbrowser, classic", "classic", HelpBrowserText, "c"},
        {"set helpbrowser, \"fancy\"", "classic", HelpBrowserText, "c"},
        {"set helpbrowser, 3", "ERROR(\"this interface only supports \"standard\" and \"text\" %1\", helpbrowser)",
         HelpBrowserText, "c"},
        {"get helpbrowser", "classic", HelpBrowserText, "c"},
        {"set typesetting, \"standard\"", "standard", TypesettingText, "s"},
        {"set typesetting, extended", "ERROR(\"this interface only supports \"standard\" %1\", typesetting)",
         TypesettingText, "s"},
        {"get useclientjvm", "false", WORD(useClientJVM), "0"},
        {"set useclientjvm, true", "ERROR(\"%1 cannot be set\", useclientjvm)", WORD(useClientJVM), "0"},
        {"set version, x", "ERROR(\"%1 cannot be set\", version)", WORD(useClientJVM), "0"},
        {"get showtermcolours", "ERROR(\"%1 is not supported in this interface\", showtermcolours)", WORD(ansiColour), "1"},
        {"set showcolors, true", "ERROR(\"%1 cannot be set\", showcolors)", WORD(ansiColour), "1"},
        {"get nosuchvariable", "ERROR(\"unknown interface variable, %1\", nosuchvariable)", WORD(ansiColour), "1"},
        {"set nosuchvariable, 1", "ERROR(\"unknown interface variable, %1\", nosuchvariable)", WORD(ansiColour), "1"},
        // the highlighter's classes plus one; a kernel's start state is kept within the highlighter's states
        {"set highlight, \"x;\"", "[2, 1]", WORD(ansiColour), "1"},
        {"set highlight, [\"ab\", 99]", "[25, 25], 5", WORD(ansiColour), "1"},
        {"set highlight, [\"ab\", -4]", "[1, 1], 3", WORD(ansiColour), "1"},
        {"set highlight, [\"ab\"]",
         "ERROR(\"list value for %1 must contain a symbol or string, and a small integer\", highlight)",
         WORD(ansiColour), "1"},
        {"set highlight, 3", "ERROR(\"value for %1 must be a symbol, string, or list\", highlight)", WORD(ansiColour), "1"},
        {"get highlight", "ERROR(\"value for %1 must be a symbol, string, or list\", highlight)", WORD(ansiColour), "1"},
        // the shapes of the requests
        {"set echo = 2, quiet = true, warnlevel = 9",
         "4, false, ERROR(\"%1 must be an integer in the range %2..%3\", warnlevel, 0, 4)", WORD(echo), "2"},
        {"set echo = 3, 5, quiet = false", "ERROR(\"INTERFACE_SET stream expects a name and value\")", WORD(echo), "3"},
        {"set echo = 1, 2 = 3", "ERROR(\"INTERFACE_SET stream expects a name and value\")", WORD(echo), "1"},
        {"set quiet", "ERROR(\"INTERFACE_SET stream expects a name and value\")", WORD(quiet), "1"},
        {"get echo, quiet, status", "1, true, 2", WORD(echo), "1"},
        {"get echo, 3", "ERROR(\"INTERFACE_GET stream expects a name\")", WORD(echo), "1"},
        {"get ", "ERROR(\"INTERFACE_GET stream expects a name\")", WORD(echo), "1"},
    });
}

// A SET of getansi with a number asks for one sequence, counted from 1, while a GET without a
// number returns the whole set as a sequence of strings.
TEST_F(InterfaceVariables, GetAnsiGivesTheSequencesOfTheDefaultMap)
{
    // The default record outlives each test, so an earlier one may have changed its map; this puts
    // the defaults back.
    initializeLumoVariables(nullptr, nullptr);
    // The sequences come from the default record, whatever record is asked.
    record.colourMap[10] = 200;
    EXPECT_EQ(Run("set getansi, 12"), "\"\\e[;1;31m\"");
    // One past the 25 entries of a map, so the upper bound is seen to be checked.
    EXPECT_EQ(Run("set getansi, 26"), "ERROR(\"%1 expects a value from 1 to %2\", getansi, 25)");
    std::string all = Run("get getansi");
    // The first three strings with their separators take 6 + 2 + 8 + 2 + 6 = 24 characters.
    EXPECT_EQ(all.substr(0, 24), "\"\\e[m\", \"\\e[;3m\", \"\\e[m\"");
    // No sequence contains a comma, so 24 separators mean 25 strings, one for each entry of the
    // map.
    EXPECT_EQ(std::count(all.begin(), all.end(), ','), 24);
}

// The record starts with an empty current directory, and the first GET fills it from the process.
// A later SET changes the text in the record but leaves the process where it is.
TEST_F(InterfaceVariables, NamesThatReadTheEnvironment)
{
    char cwd[1024];
    ASSERT_NE(getcwdUTF8(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(Run("get currentdir"), "\"" + std::string(cwd) + "\"");
    EXPECT_STREQ(record.currentDirectory, cwd) << "an empty directory is filled on reading";
    // SET answers with the old value, here the directory that the GET above has stored.
    EXPECT_EQ(Run("set currentdir, \"/elsewhere\""), "\"" + std::string(cwd) + "\"");
    char after[1024];
    EXPECT_STREQ(getcwdUTF8(after, sizeof after), cwd) << "setting does not change directory";

    const std::string version = Run("get version");
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix.
    EXPECT_EQ(version.rfind("Tavix 2026, ", 0), 0u) << version;
    // ", unknown" is nine characters long. The subtraction needs a version text of at least that
    // length; with a shorter one the unsigned result would wrap and substr would throw.
    EXPECT_EQ(version.substr(version.size() - 9), ", unknown");
}

// A null record argument selects the global default record. The values checked here are also the
// starting point for the first answers in EveryKindOfCheck, such as 79 for screenwidth.
TEST_F(InterfaceVariables, DefaultsAndDefaultImage)
{
    // The record keeps this pointer, so the text has to outlive the call; static storage makes
    // sure of that.
    static const char build[] = "build 42";
    initializeLumoVariables(nullptr, build);
    // Compares the two addresses, not the characters, which is what tells a kept pointer from a
    // copy.
    EXPECT_EQ(defaultLumoVariables.buildId, build) << "the build text is kept, not copied";
    EXPECT_STREQ(defaultLumoVariables.prompt, "> ");
    EXPECT_STREQ(defaultLumoVariables.debuggerPrompt, "DBG> ");
    EXPECT_EQ(defaultLumoVariables.filterMode, 1);
    EXPECT_EQ(defaultLumoVariables.screenWidth, 79);
    EXPECT_EQ(defaultLumoVariables.latexWidth, 5.0);
    EXPECT_EQ(defaultLumoVariables.typesetting, 's');
    EXPECT_EQ(defaultLumoVariables.helpBrowser, 't');
    // Compares the map byte for byte with the first colour scheme, so the defaults are not listed
    // a second time here.
    EXPECT_EQ(memcmp(defaultLumoVariables.colourMap, ColourSchemes[0], sizeof ColourSchemes[0]), 0);
    // One GET with several names answers in the order of the names. Unset plot options print as
    // nothing, which leaves the ", " at the end of the expected text.
    EXPECT_EQ(Print(getinterface(ReadSequence("elisiontermsbefore, rtablesize, prettyprint, echofile, plotoptions"),
                                 &defaultLumoVariables)),
              "10000, [10, 10], 1, none, ");
    // Puts "unknown" back, so that tests running later in the same process do not see this build
    // text.
    initializeLumoVariables(nullptr, nullptr);
    EXPECT_STREQ(defaultLumoVariables.buildId, "unknown");
}

// Every copy owns its plot options: freeing one copy's text must leave the
// others readable (AddressSanitizer reports a use after free otherwise).
TEST_F(InterfaceVariables, CopiesOwnTheirPlotOptions)
{
    // Starts from a known default record and releases plot options that an earlier test may have
    // left in it.
    initializeLumoVariables(nullptr, nullptr);
    setinterface(ReadSequence("plotoptions, \"thickness=2\""), &defaultLumoVariables);
    // A new record is a copy of the default one, as the text just set there shows; the caller
    // gives it back with deleteIFVars.
    IFVars *copy = newIFVars();
    ASSERT_NE(copy, nullptr);
    // Equal addresses would mean a shared text, and the steps below would then free it while the
    // default record still points to it.
    ASSERT_NE(copy->plotOptions, defaultLumoVariables.plotOptions);
    EXPECT_STREQ(copy->plotOptions, "thickness=2");
    // Replacing the text releases the copy's old one, and deleting the copy releases the new one.
    // Neither may touch the text of the default record.
    setinterface(ReadSequence("plotoptions, gridlines"), copy);
    deleteIFVars(copy);
    EXPECT_STREQ(defaultLumoVariables.plotOptions, "thickness=2");

    // The target comes first and the source second; 1 reports success.
    ASSERT_EQ(CopyIFVars(&record, &defaultLumoVariables), 1);
    // Now the source changes instead: the record must still read "thickness=2" after the default
    // record has dropped its own text.
    setinterface(ReadSequence("plotoptions, \"\""), &defaultLumoVariables);
    EXPECT_STREQ(record.plotOptions, "thickness=2");
    // Copying a record onto itself is the tricky case: releasing the target's text before
    // duplicating the source's would read freed memory, because both are the same text.
    ASSERT_EQ(CopyIFVars(&record, &record), 1);
    EXPECT_STREQ(record.plotOptions, "thickness=2");

    // Frees the text and clears the pointer together. A pointer left behind would be freed a
    // second time when the default record is next filled.
    free(defaultLumoVariables.plotOptions);
    defaultLumoVariables.plotOptions = nullptr;
    // A null record must be accepted; the check is that the test gets past this call.
    deleteIFVars(nullptr);
}

// An embedding program fills the default image again at each start of a
// kernel: the plot options a session left there (line printing copies a
// kernel's block into it) go then, instead of one text lost per start.
// Another record may be fresh memory, whose pointer is never freed.
TEST_F(InterfaceVariables, FillingTheDefaultImageAgainFreesItsPlotOptions)
{
    IFVars fresh;
    // Fills the record with a non-zero pattern, so plotOptions holds a meaningless address.
    // Filling the record must overwrite it without passing it to free.
    memset(&fresh, 0xA5, sizeof fresh);
    initializeLumoVariables(&fresh, nullptr);
    EXPECT_EQ(fresh.plotOptions, nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // The default record can be named by null or by its own address, and its old text has to be
    // released in both cases.
    struct Case {
        const char *how;
        IFVars *record;
    } cases[] = {{"as the default", nullptr}, {"by its address", &defaultLumoVariables}};
    for (const Case &c : cases) {
        setinterface(ReadSequence("plotoptions, \"thickness=2\""), &defaultLumoVariables);
        // Keeps the address of the old text for the check after the refill. From then on it may be
        // asked about but not read.
        const char *left = defaultLumoVariables.plotOptions;
        ASSERT_NE(left, nullptr) << c.how;
        initializeLumoVariables(c.record, nullptr);
        EXPECT_EQ(defaultLumoVariables.plotOptions, nullptr) << c.how;
        // AddressSanitizer marks freed memory as poisoned, so the old address tells whether the
        // text was released; a text that was merely forgotten would still be readable.
        EXPECT_TRUE(__asan_address_is_poisoned(left)) << c.how << ": the text was not freed";
    }
#else
    // The check on the fresh record has already run by now, and a failure there is still reported.
    GTEST_SKIP() << "only AddressSanitizer tells a freed text from a lost one";
#endif
}

// HOMEDRIVE and HOMEPATH on Windows, HOME on POSIX; a home too long for the
// field falls back on the working directory instead of a cut path.
TEST(DefaultHistoryFile, HomeOrWorkingDirectory)
{
    // A null pointer stands for a variable that is not set, as opposed to one that is set to an
    // empty text.
    struct Home {
        const char *first;   // HOMEDRIVE or HOME
        const char *second;  // HOMEPATH (Windows only)
        std::string expected;
    };
    // Well over the 259 characters that the historyfile rows of EveryKindOfCheck allow. The string
    // must live as long as the table, which keeps a pointer into it.
    const std::string tooLong(300, 'h');
    const Home cases[] = {
        {HOST_IS_WINDOWS ? "C:" : "/home/ann", "\\Users\\Ann",
         HOST_IS_WINDOWS ? "C:\\Users\\Ann/.tavix_history" : "/home/ann/.tavix_history"},
        {"", "\\Users\\Ann", ".tavix_history"},
        {nullptr, nullptr, ".tavix_history"},
        {tooLong.c_str(), "x", ".tavix_history"},
    };
    const char *firstVar = HOST_IS_WINDOWS ? "HOMEDRIVE" : "HOME";
    // Both variables are saved before the loop changes them. The returned texts belong to this
    // test, which frees them at the end.
    char *savedFirst = getenvUTF8(firstVar);
    char *savedSecond = getenvUTF8("HOMEPATH");
    for (const Home &h : cases) {
        hosttest_set_env(firstVar, h.first);
        hosttest_set_env("HOMEPATH", h.second);
        // DefaultHistoryFile is given no size, so the buffer must have the full IF_PATH_SIZE.
        char buffer[IF_PATH_SIZE];
        DefaultHistoryFile(buffer);
        EXPECT_EQ(buffer, h.expected) << (h.first ? h.first : "(unset)");
    }
    // Puts the environment back for the tests that follow. The loop uses EXPECT and not ASSERT, so
    // a mismatch does not return before this point.
    hosttest_set_env(firstVar, savedFirst);
    hosttest_set_env("HOMEPATH", savedSecond);
    free(savedFirst);
    free(savedSecond);
}

// Reads in binary mode, so line ends are compared as they stand in the file. A file that cannot be
// opened also gives an empty string, so callers check separately that it was created.
std::string FileContent(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The opening tag expected for names ending in .htm or .html, unless the ending is written wholly
// in capitals.
const char STYLED[] = "<pre class=\"tavix_session\" style=\"background:#212825;padding:10px;"
                      "font-family:monospace;line-height:normal\">";

// Adds a temporary folder for each test. It is created after the base fixture is ready and removed
// with its contents before the base is taken down.
class EchoFile : public InterfaceVariables {
protected:
    std::string dir;
    void SetUp() override
    {
        InterfaceVariables::SetUp();
        dir = hosttest_temp_dir();
    }
    void TearDown() override
    {
        hosttest_remove_tree(dir);
        InterfaceVariables::TearDown();
    }
};

// The letter case of the ending picks the preamble: all capitals (.HTM, .HTML) give a bare "<pre>"
// and -1, other spellings such as .Html or .hTM give the styled tag and 1. The ending must be the
// last one, so log.html.txt counts as plain text with no preamble and 0.
TEST_F(EchoFile, PreambleByNameEnding)
{
    // Guards the expected text itself, which is pieced together from two literals with escaped
    // quotes.
    ASSERT_EQ(strlen(STYLED), 108u);
    struct Case {
        const char *name;
        const char *preamble;
        SWORD html;
    };
    const Case cases[] = {
        {"log.HTM", "<pre>", -1},   {"log.HTML", "<pre>", -1},  {"log.Html", STYLED, 1},
        {"log.htm", STYLED, 1},     {"log.hTM", STYLED, 1},     {"log.txt", "", 0},
        {"log.html.txt", "", 0},    {"log", "", 0},
    };
    for (const Case &c : cases) {
        std::string path = dir + "/" + c.name;
        // The temporary stream is closed at the end of this statement, so the old content is in
        // the file before InitializeEchoFile opens it.
        std::ofstream(path, std::ios::binary) << "old content that is truncated";
        strcpy(record.echoFile, path.c_str());
        // 7 is none of the expected results, so the rows that expect 0 also prove that the field
        // was written.
        record.echoFileHTML = 7;
        EXPECT_EQ(InitializeEchoFile(&record), 1) << c.name;
        EXPECT_EQ(record.echoFileHTML, c.html) << c.name;
        // The whole file is compared, so both leftover old content and a preamble not yet written
        // out would show.
        EXPECT_EQ(FileContent(path), c.preamble) << c.name;
    }
}

// A name that consists of nothing but the ending gets neither a preamble nor an HTML mark,
// although log.HTM does.
TEST_F(EchoFile, ShortNamesAreNeverHTML)
{
    // The whole name counts, so a four-character name lives in the working
    // directory for this one case.
    strcpy(record.echoFile, ".HTM");
    // Success matters here, because the empty content expected below would also be read from a
    // missing file.
    ASSERT_EQ(InitializeEchoFile(&record), 1);
    EXPECT_EQ(record.echoFileHTML, 0);
    EXPECT_EQ(FileContent(".HTM"), "");
    // The file lies outside the temporary folder, so the fixture's TearDown would not remove it.
    unlinkUTF8(".HTM");
}

// Called directly, InitializeEchoFile answers a failure with 0 and clears the name in the record.
// SET has to behave differently and keep the name and HTML mark that were in use.
TEST_F(EchoFile, FileThatCannotBeCreated)
{
    // The folder in the middle of the path does not exist, and opening a file for writing does not
    // create folders.
    const std::string missing = dir + "/no such folder/log.html";
    strcpy(record.echoFile, missing.c_str());
    EXPECT_EQ(InitializeEchoFile(&record), 0);
    EXPECT_STREQ(record.echoFile, "");

    // Through SET the refusal keeps the echo going where it went.
    const std::string good = dir + "/session.html";
    // The answer is the old value, and it is "none" because the failed call above has emptied the
    // name.
    EXPECT_EQ(Run("set echofile, \"" + good + "\""), "none");
    EXPECT_EQ(FileContent(good), STYLED);
    EXPECT_EQ(Run("set echofile, \"" + missing + "\""),
              "ERROR(\"cannot open \"%1\" for writing\", \"" + missing + "\")");
    // The record still names the working file and not the refused one.
    EXPECT_EQ(record.echoFile, good);
    EXPECT_EQ(record.echoFileHTML, 1);
    // Switching the echo off answers with the last file that worked, which confirms that the
    // refused name was not stored along the way.
    EXPECT_EQ(Run("set echofile, none"), "\"" + good + "\"");
    EXPECT_STREQ(record.echoFile, "");
}

} // namespace

// The preprocessor through the source stack: scripts written to files in a
// temporary folder, read back with srcNextChar as the parser would read
// them, with the messages that reach userror recorded.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "connection/ifvars.h"
#include "core/errors.h"
#include "host/platform.h"
#include "host/testing.h"
#include "host/utf8.h"
#include "tavixterm/input_sources.h"
#include "tavixterm/options.h"
#include "tavixterm/preprocessor.h"

namespace {

std::vector<std::string> ppErrors;

ALGEB recordPpError(const char *message, void *)
{
    ppErrors.push_back(message);
    return 0;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    FILE *f = fopenUTF8(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Each test in a fresh folder that is also the working directory, with an
// empty macro table and the messages recorded (the recorder returns, so
// reading goes on after an error, as under errorbreak 0).
class Preprocessor : public ::testing::Test {
protected:
    IFVars saved;
    SourceInputHooks savedHooks;
    InputContext ctx;
    std::string root;
    char home[4096] = "";

    void SetUp() override
    {
        saved = defaultLumoVariables;
        savedHooks = srcInputHooks;
        defaultLumoVariables.quiet = 1;
        defaultLumoVariables.historySize = 0;
        defaultLumoVariables.historyFile[0] = 0;
        srcInputHooks.historyAdd = [](const char *, int) {};
        srcInitContext(&ctx);
        ppErrors.clear();
        root = hosttest_temp_dir();
        ASSERT_FALSE(root.empty());
        ASSERT_NE(getcwdUTF8(home, sizeof home), nullptr);
        ASSERT_EQ(chdirUTF8(root.c_str()), 0);
    }
    void TearDown() override
    {
        ppCommandLine(&ctx, 0, nullptr, 1);
        srcInputHooks = savedHooks;
        defaultLumoVariables = saved;
        chdirUTF8(home);
        hosttest_remove_tree(root);
    }

    void commandLine(std::vector<const char *> args)
    {
        args.insert(args.begin(), "tavixterm");
        ppCommandLine(&ctx, (int)args.size(), const_cast<char **>(args.data()), 1);
    }

    // What the parser reads of a script run as the main file.
    std::string run(const std::string &script, const char *name = "main.txt")
    {
        writeFile(name, script);
        ErrorProcGuard guard(recordPpError, nullptr);
        std::string out;
        if (srcPushFile(&ctx, name) != SRC_OK) {
            ADD_FAILURE() << "cannot open " << name;
            return out;
        }
        for (int c; (c = srcNextChar(&ctx)) != -1;)
            out += (char)c;
        return out;
    }
};

std::string joined(const std::vector<std::string> &messages)
{
    std::string all;
    for (const std::string &m : messages)
        all += (all.empty() ? "" : " | ") + m;
    return all;
}

TEST_F(Preprocessor, MacrosExpand)
{
    struct Case {
        const char *script;
        const char *expected;
    } cases[] = {
        // a name expands, never as part of a longer identifier
        {"$define N 10\nx := N*N; xN; N2; N_;\n", "x := 10*10; xN; N2; N_;\n"},
        // nor in a name that the parser reads as longer: non-ASCII letters
        // (UTF-8 or 8-bit) are letters of names to it, and '?' may follow
        {"$define T 3\n\xce\x94T := T; caf\xc3\xa9T; \xe9T; T\xe9; x?T; T?; T;\n",
         "\xce\x94T := 3; caf\xc3\xa9T; \xe9T; T\xe9; x?T; T?; 3;\n"},
        // and such a name may be a macro's
        {"$define gr\xc3\xb6\xc3\x9f" "e 5\n$define \xce\x94T 2\ngr\xc3\xb6\xc3\x9f" "e+\xce\x94T; gr;\n", "5+2; gr;\n"},
        // nor as the exponent of a number (a name right after a digit, or
        // e, E, d, D after "1."); after a name's digit and "." it is a name
        {"$define E 10\n$define e 7\n$define e5 0\n$define d 2\n"
         "1E-3; 2.5e+2; .5e3; 1.e-6; 3d2; 1e5; 2E; x1.E; 1..E; a.e; (1)E;\n",
         "1E-3; 2.5e+2; .5e3; 1.e-6; 3d2; 1e5; 2E; x1.10; 1..10; a.7; (1)10;\n"},
        // arguments: nested calls and strings hold their commas
        {"$define sq(x) ((x)*(x))\nsq(a+1); sq(f(1,2)); sq(\"a,b\"); sq(`c,d`); sq( [1,2] );\n",
         "((a+1)*(a+1)); ((f(1,2))*(f(1,2))); ((\"a,b\")*(\"a,b\")); ((`c,d`)*(`c,d`)); (([1,2])*([1,2]));\n"},
        // a body letter beside another letter is not a parameter
        {"$define g(x) max(x,xx)\ng(1);\n", "max(1,xx);\n"},
        {"$define g(x) \xce\x94x+x\xc3\xa9+x\ng(1);\n", "\xce\x94x+x\xc3\xa9+1;\n"},
        // "..." and its comma
        {"$define v(a,...) F(a...)\nv(1); v(1,2,3);\n", "F(1); F(1,2,3);\n"},
        {"$define v(a,...) F(a,...)\nv(1); v(1,2,3);\n", "F(1,); F(1,2,3);\n"},
        {"$define v(a,...) [...]\nv(1,2);\n", "[2];\n"},
        {"$define w(...) ...\nf(w(1,2));\n[1]w(2);\nx w(3);\ny+w(4);\nw(5)\n", "f(1,2);\n[1],2;\nx 3;\ny+4;\n5\n"},
        // after an expansion the memory holds what it wrote
        {"$define w(...) ...\n[w(1)w(2) w(3)];\n", "[1,2 ,3];\n"},
        // a macro that writes nothing, or only blanks, leaves the memory as
        // it was: the line's character before the first macro, or what an
        // earlier expansion wrote, whatever blanks came since
        {"$define E\n$define w(...) ...\n[E E  E w(1)];\nf(a)E E w(2);\nx E E w(3);\n",
         "[    1];\nf(a)  ,2;\nx   3;\n"},
        {"$define E\n$define B(a)\n$define w(...) ...\nf(w(1) E B(x) E w(2));\n", "f(1    ,2);\n"},
        // "()" declares no parameters; the separator after the name is consumed
        {"$define f() 7\nf;\n", "7;\n"},
        {"$define X+1\nX;\n", "1;\n"},
        {"$define E\n[E];\n", "[];\n"},
        // the same definition twice is no change
        {"$define A 1\n$define A 1\nA;\n", "1;\n"},
        // a '#' comment ends a body, but not inside a string or quoted name
        {"$define S 1 # comment\nS;\n", "1;\n"},
        {"$define T \"a#b\" `c#d` # c\nT;\n", "\"a#b\" `c#d`;\n"},
        {"$define U \"a\"\"#\" 2\nU;\n", "\"a\"\"#\" 2;\n"},
        // expansions are expanded again
        {"$define A B+B\n$define B 2\nA;\n", "2+2;\n"},
        {"$define h(x) x+K\n$define K 5\nh(K);\n", "5+5;\n"},
        // no expansion in strings, quoted names, comments (across lines) or after '#'
        {"$define N 10\n\"N\" `N` \"a\\\"N\" N (* N\nN *) N # N\n", "\"N\" `N` \"a\\\"N\" 10 (* N\nN *) 10 # N\n"},
        {"$define N 10\n\"str\nN\n\" N\n", "\"str\nN\n\" 10\n"},
        {"$define N 10\n(* a (* b *) N\n*) N\n", "(* a (* b *) N\n*) 10\n"},
        // a blank before '$' makes an ordinary line
        {" $define N 1\nN\n", " $define N 1\nN\n"},
        // directives match by prefix and lose their line
        {"$defineM 3\n$undefined\nM;\n", "3;\n"},
        {"$define M 3\n$undef M\nM;\n", "M;\n"},
        // continuation lines join a directive
        {"$define L 1+\\\n2\nL;\n", "1+2;\n"},
        // the built-ins
        {"x;\n__LINE__, __FILE__;\n", "x;\n2, \"main.txt\";\n"},
        // a backslash separates folders on Windows, and is a character of
        // the name on POSIX, which the string keeps escaped
        {"$file \"lib\\x.mpl\" 40 3\n__FILE__, __LINE__;\n__LINE__\n",
         HOST_IS_WINDOWS ? "\"lib/x.mpl\", 40;\n41\n" : "\"lib\\\\x.mpl\", 40;\n41\n"},
        {"$file \"y.mpl\"\n__LINE__;\n", "1;\n"},
    };
    for (const Case &c : cases) {
        ppErrors.clear();
        ppCommandLine(&ctx, 0, nullptr, 1);
        EXPECT_EQ(run(c.script), c.expected) << c.script;
        EXPECT_EQ(joined(ppErrors), "") << c.script;
    }
}

// A file name may hold a double quote and backslashes (POSIX names can):
// __FILE__ stays one string that holds the name, rather than ending early
// and handing the rest of the name to the parser as statements, or reading
// "\n" in the name as a line feed.
TEST_F(Preprocessor, FileNameWithAQuoteIsOneString)
{
    struct Case {
        const char *name, *expected;
    } cases[] = {
        {"a\";b\\c.txt", HOST_IS_WINDOWS ? "\"a\\\";b/c.txt\";\n" : "\"a\\\";b\\\\c.txt\";\n"},
        {"dir\\new.mpl", HOST_IS_WINDOWS ? "\"dir/new.mpl\";\n" : "\"dir\\\\new.mpl\";\n"},
        {"end\\", HOST_IS_WINDOWS ? "\"end\";\n" : "\"end\\\\\";\n"},
    };
    writeFile("main.txt", "__FILE__;\n");
    for (const Case &c : cases) {
        FILE *f = fopenUTF8("main.txt", "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(srcPushStream(&ctx, f, c.name), SRC_OK);
        std::string out;
        for (int ch; (ch = srcNextChar(&ctx)) != -1;)
            out += (char)ch;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST_F(Preprocessor, ErrorsDropTheLine)
{
    std::string longName(PP_NAME_LIMIT + 1, 'n');
    std::string manyArguments = "$define v(...) ...\nv(" + std::string(PP_ARGUMENT_LIMIT, ',') + ");\n";
    std::string params = "$define f(";
    for (char c = 'a'; c <= 'z'; c++)
        params += std::string(1, c) + "," + (char)(c - 'a' + 'A') + ",";
    struct Case {
        std::string script;
        std::string message;
    } cases[] = {
        {"$define f(ab) 1\n", "macro formal parameters must be single letters"},
        {"$define f(a,1) 1\n", "macro formal parameters must be single letters"},
        {"$define f(a,\n", "macro formal parameters must be single letters"},
        {"$define f(a,..., b) 1\n", "\"...\" must be at end of macro formal parameters"},
        {"$define f(a,b,a) 1\n", "duplicate formal parameter in macro"},
        {params + "a) 1\n", "duplicate formal parameter in macro"},
        {"$define A 1\n$define A 2\n", "macro already defined: A"},
        {"$define f(x) 1\n$define f(y) 1\n", "macro already defined: f"},
        {"$define\n", "macro name expected in $define"},
        {"$else\n", "$else with no active $ifdef or $ifndef"},
        {"$elif A\n", "$elifdef with no active $ifdef or $ifndef"},
        {"$elifdef A\n", "$elifdef with no active $ifdef or $ifndef"},
        {"$elifndef A\n", "$elifndef with no active $ifdef or $ifndef"},
        {"$endif\n", "$endif with no active $ifdef or $ifndef"},
        {"$include x\n", "`\"` or `<` expected after $include"},
        {"$include \"x\n", "closing delimiter missing in $include directive"},
        {"$include <x\"\n", "closing delimiter missing in $include directive"},
        {"$include \"" + longName + "\"\n", "$include file name too long"},
        {"$include \"sub/nope.txt\"\n", std::string("cannot open $include file: sub") + HOST_DIR_SEPARATOR + "nope.txt"},
        {"$file x\n", "`\"` expected after $file"},
        {"$file \"x\n", "closing `\"` missing in $file directive"},
        {"$file \"" + longName + "\"\n", "$file file name too long"},
        {"$file \"x\" 1 2 3\n", "unexpected characters at end of $file directive"},
        {"$file \"x\" 12z\n", "unexpected characters at end of $file directive"},
        {"$define sq(x) x\nsq;\n", "missing '(' in macro invocation"},
        {"$define sq(x) x\nsq(1\n", "missing ')' in macro invocation"},
        {"$define sq(x) x\nsq(1,2);\n", "too many actual parameters to macro"},
        {"$define sq(x) x\nsq();\n", "too few actual parameters to macro"},
        {"$define v(a,...) x\nv();\n", "too few actual parameters to macro"},
        {manyArguments, "too many actual parameters to macro"},
        {"$define A B\n$define B A\nA;\n", "too many levels of macro expansion"},
        {"$define N N+1\nN;\n", "too many levels of macro expansion"},
    };
    for (const Case &c : cases) {
        ppErrors.clear();
        ppCommandLine(&ctx, 0, nullptr, 1);
        // the faulty line leaves nothing; the next line is read as usual
        EXPECT_EQ(run(c.script + "next;\n"), "next;\n") << c.script;
        EXPECT_EQ(joined(ppErrors), c.message) << c.script;
    }
}

TEST_F(Preprocessor, TablesHaveTheirBounds)
{
    // 511 macros fit, the 512th does not; a removed one frees a slot
    std::string script;
    for (int i = 0; i < PP_MACRO_SLOTS; i++)
        script += "$define M" + std::to_string(i) + " " + std::to_string(i) + "\n";
    EXPECT_EQ(run(script + "M0+M510;\n$define Z 1\n$undef M7\n$define Z 2\nZ;\n"), "0+510;\n2;\n");
    EXPECT_EQ(joined(ppErrors), "too many macros");

    // 100 nested levels, not 101
    ppErrors.clear();
    std::string open;
    for (int i = 0; i < PP_CONDITIONAL_DEPTH; i++)
        open += "$ifndef Q\n";
    std::string close;
    for (int i = 0; i < PP_CONDITIONAL_DEPTH; i++)
        close += "$endif\n";
    EXPECT_EQ(run(open + "in;\n$ifdef Q\n" + close + "out;\n"), "in;\nout;\n");
    EXPECT_EQ(joined(ppErrors), "too many nested $ifdef or $ifndef directives");

    // a file that includes itself: 64 sources, then the message, then each ends
    ppErrors.clear();
    std::string each;
    for (int i = 0; i < INPUT_SOURCE_SLOTS; i++)
        each += "x;\n";
    EXPECT_EQ(run("x;\n$include \"main.txt\"\n"), each);
    EXPECT_EQ(joined(ppErrors), "too many nested $include levels");
}

TEST_F(Preprocessor, InputCannotGrowWithoutBound)
{
    // One invocation's arguments share 16,392 bytes, terminators included.
    std::string fits(PP_ARGUMENT_AREA - 1, 'a');
    std::string def = "$define id(x) x\n";
    EXPECT_EQ(run(def + "id(" + fits + ");\n"), fits + ";\n");
    EXPECT_EQ(joined(ppErrors), "");
    ppCommandLine(&ctx, 0, nullptr, 1);
    // blanks count until the argument is trimmed
    EXPECT_EQ(run(def + "id(" + fits + "a);\nid(1" + std::string(PP_ARGUMENT_AREA, ' ') + ");\n"), "");
    EXPECT_EQ(joined(ppErrors), "macro arguments too long | macro arguments too long");

    // A chain that doubles the line at each rescan stops at the length bound;
    // a shorter chain (2^18 "x " pairs, 512 KB) still expands.
    auto chain = [](int levels) {
        std::string s;
        for (int i = 0; i < levels; i++)
            s += "$define D" + std::to_string(i) + " D" + std::to_string(i + 1) + " D" + std::to_string(i + 1) + "\n";
        return s + "$define D" + std::to_string(levels) + " x\nD0\n";
    };
    ppErrors.clear();
    ppCommandLine(&ctx, 0, nullptr, 1);
    std::string out = run(chain(18));
    EXPECT_EQ(out.size(), (size_t)(1 << 18) * 2);
    EXPECT_EQ(joined(ppErrors), "");
    ppErrors.clear();
    ppCommandLine(&ctx, 0, nullptr, 1);
    EXPECT_EQ(run(chain(99)), "");
    EXPECT_EQ(joined(ppErrors), "macro expansion too long");
}

TEST_F(Preprocessor, Conditionals)
{
    const char *chain = "$ifdef A\na;\n$elif B\nb;\n$else\nc;\n$endif\n";
    const char *negated = "$ifndef A\na;\n$elifndef B\nb;\n$else\nc;\n$endif\n";
    struct Case {
        const char *defines;
        const char *body;
        const char *expected;
    } cases[] = {
        {"$define A\n$define B\n", chain, "a;\n"},
        {"$define A\n", chain, "a;\n"},
        {"$define B\n", chain, "b;\n"},
        {"", chain, "c;\n"},
        {"$define A\n$define B\n", negated, "c;\n"},
        {"$define A\n", negated, "b;\n"},
        {"$define B\n", negated, "a;\n"},
        {"", negated, "a;\n"},
        // a taken branch stays taken
        {"$define A\n$define B\n", "$ifdef A\na;\n$elif A\nb;\n$elifdef B\nc;\n$else\nd;\n$endif\n", "a;\n"},
        {"$define B\n", "$ifdef A\na;\n$elifdef B\nb;\n$elifdef B\nc;\n$else\nd;\n$endif\n", "b;\n"},
        // an inactive region keeps its levels balanced and its directives idle
        {"$define A\n", "$ifdef NO\n$ifdef A\nx;\n$else\ny;\n$endif\n$define Q 1\nz;\n$endif\nQ;\n", "Q;\n"},
        {"", "$ifdef NO\n$include \"missing.txt\"\n$undef X\n$else\nyes;\n$endif\n", "yes;\n"},
        // $file acts even in an inactive region
        {"", "$ifdef NO\n$file \"f.mpl\" 20\n$endif\n__LINE__;\n", "21;\n"},
    };
    for (const Case &c : cases) {
        ppErrors.clear();
        ppCommandLine(&ctx, 0, nullptr, 1);
        EXPECT_EQ(run(std::string(c.defines) + c.body), c.expected) << c.defines << c.body;
        EXPECT_EQ(joined(ppErrors), "") << c.defines << c.body;
    }
}

TEST_F(Preprocessor, IncludedFilesKeepTheirOwnConditionals)
{
    // an included file cannot close its includer's level
    writeFile("closes.txt", "$endif\nin;\n");
    EXPECT_EQ(run("$ifndef A\n$include \"closes.txt\"\n$endif\nafter;\n"), "in;\nafter;\n");
    EXPECT_EQ(joined(ppErrors), "$endif with no active $ifdef or $ifndef");

    // one that ends inside its own level reports that level's line, which is dropped
    ppErrors.clear();
    ppCommandLine(&ctx, 0, nullptr, 1);
    writeFile("open.txt", "x;\n$ifndef A\ny;\n");
    EXPECT_EQ(run("$include \"open.txt\"\n$ifdef A\nno;\n$endif\nz;\n"), "x;\ny;\nz;\n");
    EXPECT_EQ(joined(ppErrors), "unexpected end of input in $ifdef or $ifndef beginning on line 2");

    // a comment left open at the end of the main file
    ppErrors.clear();
    ppCommandLine(&ctx, 0, nullptr, 1);
    EXPECT_EQ(run("a;\n(* open\nN\n"), "a;\n(* open\nN\n");
    EXPECT_EQ(joined(ppErrors), "unexpected end of input in multi-line comment beginning on line 2");
}

// The report of a construct left open at the end of an included file is
// raised while that file is still the top source, so the syntax error it
// becomes names the file and the line where its input ended, not the
// includer's $include line (whose number the message's "beginning on
// line" would then seem to point into); the includer goes on after it.
std::vector<std::string> placedErrors;

ALGEB recordPlacedError(const char *message, void *data)
{
    InputSource *s = srcTop(static_cast<InputContext *>(data));
    const char *name = s && s->reader.displayName ? s->reader.displayName : "(none)";
    placedErrors.push_back(std::string(name) + ":" + std::to_string(s ? s->line.startLine : 0) + ": " + message);
    return 0;
}

TEST_F(Preprocessor, AnIncludedFileEndingInsideAConstructIsReportedInThatFile)
{
    struct Case {
        const char *included;
        const char *report;
        const char *read;
    } cases[] = {
        {"x;\n$ifndef A\ny;\n", "inc.txt:4: unexpected end of input in $ifdef or $ifndef beginning on line 2",
         "m1;\nx;\ny;\nm3;\n"},
        {"x;\n(* open\n", "inc.txt:3: unexpected end of input in multi-line comment beginning on line 2",
         "m1;\nx;\n(* open\nm3;\n"},
        {"\"open\n", "inc.txt:2: unexpected end of input in string", "m1;\n\"open\nm3;\n"},
        {"`open", "inc.txt:2: unexpected end of input in quoted name", "m1;\n`open\nm3;\n"},
        {"x;\n", "", "m1;\nx;\nm3;\n"},
    };
    for (const Case &c : cases) {
        placedErrors.clear();
        ppCommandLine(&ctx, 0, nullptr, 1);
        writeFile("inc.txt", c.included);
        writeFile("main.txt", "m1;\n$include \"inc.txt\"\nm3;\n");
        ASSERT_EQ(srcPushFile(&ctx, "main.txt"), SRC_OK);
        std::string out;
        {
            ErrorProcGuard guard(recordPlacedError, &ctx);
            for (int ch; (ch = srcNextChar(&ctx)) != -1;)
                out += (char)ch;
        }
        EXPECT_EQ(out, c.read) << c.included;
        EXPECT_EQ(joined(placedErrors), c.report) << c.included;
        EXPECT_EQ(ctx.count, 1) << c.included;
        EXPECT_EQ(ctx.pp.conditionalDepth, 0) << c.included;
    }
}

TEST_F(Preprocessor, IncludeSearchOrder)
{
    ASSERT_TRUE(hosttest_make_dir("inc", u"inc"));
    ASSERT_TRUE(hosttest_make_dir("more", u"more"));
    writeFile("h.txt", "cwd;\n");
    writeFile("inc/h.txt", "inc;\n");
    writeFile("more/only.txt", "more;\n");
    writeFile("inc/e.txt", "");            // empty: passed over
    writeFile("e.txt", "e;\n");
    writeFile("inc/bin.txt", "\x07\x01");  // not text: passed over
    writeFile("more/bin.txt", "bin;\n");
    commandLine({"-I", "inc,more"});
    EXPECT_EQ(run("$include \"h.txt\"\n$include <h.txt>\n$include \"inc/h.txt\"\n$include <only.txt>\n"
                  "$include \"only.txt\"\n$include <e.txt>\n$include \"bin.txt\"\n"),
              "cwd;\ninc;\ninc;\nmore;\nmore;\ne;\nbin;\n");
    EXPECT_EQ(joined(ppErrors), "");
}

TEST_F(Preprocessor, CommandLine)
{
    commandLine({"-D", "X=2", "-U", "X", "-D", "Y", "-DZ=a=b", "-D", "W=1", "-D", "W=2", "-I", "ab,c;de", "-U",
                 "never", "-q", "script.txt", "-D", "late"});
    EXPECT_EQ(run("X Y Z W late;\n"), "X 1 a=b 2 late;\n");
    EXPECT_EQ(joined(ppErrors), "");
    ASSERT_EQ(ctx.pp.includeCount, 2);
    EXPECT_STREQ(ctx.pp.includeDirs[0], "ab");
    EXPECT_STREQ(ctx.pp.includeDirs[1], "de");

    // more directories than the classic 25 are all kept
    std::string many;
    for (int i = 0; i < 40; i++)
        many += "d" + std::to_string(i) + ",";
    commandLine({"-I", many.c_str()});
    EXPECT_EQ(ctx.pp.includeCount, 40);
    EXPECT_STREQ(ctx.pp.includeDirs[39], "d39");
}

TEST_F(Preprocessor, FindTheFileArgument)
{
    const char *args[] = {"tavixterm", "-D", "A=1", "-q", "-I", "x,y", "run.txt", "-D", "B"};
    ppCommandLine(&ctx, 9, const_cast<char **>(args), 1);
    EXPECT_EQ(moptind, 6);
    EXPECT_GE(ppLookup(&ctx, "A", 1), 0);
    EXPECT_LT(ppLookup(&ctx, "B", 1), 0);
}

} // namespace

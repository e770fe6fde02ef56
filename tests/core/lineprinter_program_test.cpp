// The line printer's programs: procedures, statements, modules, records and
// rtables; their text read back by the parser; malformed nodes from outside.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "connection/ifvars.h"
#include "core/constants.h"
#include "core/dagutil.h"
#include "core/errors.h"
#include "core/hashtab.h"
#include "core/lineprinter_internal.h"
#include "core/rtable.h"
#include "tests/core/expression_area_fixture.h"
#include "tests/core/lineprinter_fixture.h"
#include "tests/core/parser_fixture.h"

namespace {

// Fixture for the program tests. Besides the expression area it sets up the API and the interface
// variables, and it puts back the two process-wide settings that tests here change: the source of
// module members and the long delimiter setting.
class ProgramPrinter : public ExpressionArea {
protected:
    void SetUp() override
    {
        // The base class goes first here and last in TearDown, so what this class adds is set up
        // and taken down while the expression area exists.
        ExpressionArea::SetUp();
        InitializeOpenTavixAPI();
        initializeLumoVariables(nullptr, nullptr);
    }
    void TearDown() override
    {
        // Several tests install fakeMembers or oddMembers. A source left installed would reach
        // tests run later in the same process, and ModulesWithoutAKernelPrintTheirLocalsAndExports
        // expects none.
        SetModuleMembersSource(nullptr);
        defaultLumoVariables.longDelimiter = saved;
        ExpressionArea::TearDown();
    }
    // Read when the fixture object is built, which googletest does anew for each test and before
    // SetUp. TearDown therefore restores the value from before both SetUp and the test body, such
    // as the 0 that Procedures stores.
    decltype(defaultLumoVariables.longDelimiter) saved = defaultLumoVariables.longDelimiter;
};

// Reads one statement or expression into a node. A text that does not parse is reported with the
// parser's message, but the failure is not fatal: the function returns a value, so ASSERT cannot
// be used in it, and the caller goes on with 0.
ALGEB parsed(const char *text)
{
    std::string error;
    ALGEB x = parseOne(text, &error);
    EXPECT_NE(x, 0u) << text << ": " << error;
    return x;
}

// Turns indent mode on with the smallest base indent, where the lines after the first start at the
// left margin. A field value of n shifts those lines by n - 1 blanks: 3 moves "end proc" in by
// two.
const int INDENT = 1 << PRINT_INDENT_SHIFT;

// A procedure as the kernel keeps it: words 1-11 NULL but those given, word
// 9 the count of positional parameters.
ALGEB makeProc(std::initializer_list<std::pair<int, ALGEB>> words, uint64_t positional, int length = 11)
{
    // The length counts the header in word 0, so the default 11 leaves words 1 to 10. A procedure
    // with a return type in word 11 has to ask for 12, because the writes below are not checked
    // against the length.
    ALGEB p = newl2((ALGEB)length, HDR(PROC));
    for (int i = 1; i < length; i++)
        DAGWords(p)[i] = GetNULL();
    // The count is a bare machine number and no expression, so it is wrapped in a BINARY node of
    // its own and word 9 points at that.
    ALGEB count = newl2(2, HDR(BINARY));
    DAGWords(count)[1] = positional;
    DAGWords(p)[9] = count;
    // The caller's words go in last, so they win over the NULLs and would also replace the count
    // if word 9 were given.
    for (const auto &w : words)
        DAGWords(p)[w.first] = w.second;
    return p;
}

// The index of a LOCAL or PARAM is stored as a machine word, not as an integer expression. It
// counts from 1 into the procedure's locals or parameters, so local(1) in squareProc prints as y.
ALGEB local(SWORD i) { return node(LOCAL, {(ALGEB)i}); }
ALGEB param(SWORD i) { return node(PARAM, {(ALGEB)i}); }

// proc (x) local y; y := x^2 end proc
ALGEB squareProc()
{
    // The body holds positions, not names: local(1) and param(1) get their names from the
    // sequences in words 2 and 1. The printed "y := x^2" thus shows that the printer looks them up
    // in the procedure around them.
    return makeProc({{1, seq({N("x")})},
                     {2, seq({N("y")})},
                     {5, node(ASSIGN, {local(1), node(POWER, {param(1), I(2)})})}},
                    1);
}

// What the node is, to see that printing left it alone: an rtable's words
// are machine words, not expressions.
std::string snapshot(ALGEB x)
{
    // Other nodes go through dump, which reads them as expressions; doing that to an rtable would
    // take its bounds and flags for nodes.
    if (!IsNodeOfType(x, RTABLE))
        return dump(x);
    std::string words;
    // Starts at word 0, so a bit changed in the header shows too. The words are compared as
    // numbers, and nodes they point at are not followed.
    for (ALGEB i = 0; i < DAGLength(x); i++)
        words += std::to_string((unsigned long long)DAGElem(x, i)) + " ";
    return words;
}

// One row of a table test: how to build the node, how to print it and the exact text wanted. The
// node is built by a function so that it is made just before it is printed. The expected text is a
// bare pointer, so a computed string, such as builtin in Procedures, has to outlive the
// expectGolden call.
struct Golden {
    const char *what;
    std::function<ALGEB()> make;
    const char *expected;
    int flags = 0;
};

// Checks three things for each row: the text, that no error was reported, and that the node is the
// same after printing as before. The checks are not fatal, so one bad row does not hide the ones
// after it.
void expectGolden(const std::vector<Golden> &cases)
{
    for (const Golden &c : cases) {
        ALGEB x = c.make();
        // Has to be taken before the print, as it is what the last check compares with.
        std::string before = snapshot(x);
        Printed p = printTavix(x, c.flags);
        EXPECT_EQ(p.text, c.expected) << c.what;
        EXPECT_TRUE(p.errors.empty()) << c.what << ": " << (p.errors.empty() ? "" : p.errors[0]);
        EXPECT_EQ(snapshot(x), before) << c.what << ": the printer changed its input";
    }
}

// Procedures as the kernel builds them and as the parser reads them, first with the long
// delimiters and then with the short ones. The printer's flags are tried on the same squareProc,
// so the rows differ in the flag alone.
TEST_F(ProgramPrinter, Procedures)
{
    // the first builtin whose name needs no quotes
    int builtinIndex = BUILTIN_NAME_FIRST;
    // Looks for the name in the predefined table instead of fixing an index, so a changed table
    // does not break the test. The loop has no bound and relies on the table holding such a name
    // at or after BUILTIN_NAME_FIRST.
    while (NeedsQuoting(NodeText(PredefinedName(builtinIndex))))
        builtinIndex++;
    ALGEB builtinName = PredefinedName(builtinIndex);
    std::string builtin = "proc () option builtin = " + std::string(NodeText(builtinName)) + "; end proc";
    // One remembered result, 2 giving 4, placed in word 4. It can be written only as an assignment
    // to an entry, f(2) := 4, which needs a name for the procedure. That is why the same procedure
    // is printed below once assigned to f and once alone.
    ALGEB remember = newhashtab(8);
    hashinsert(I(2), I(4), remember);
    ALGEB rememberProc = makeProc({{1, seq({N("x")})}, {4, remember}, {5, param(1)}}, 1);
    // In the rows with the " $" marker the positional count includes the marker: a, b and " $"
    // make 3. A keyword parameter after the marker is not counted, and it is printed in braces
    // ahead of the $.
    expectGolden({
        {"locals and body", squareProc, "proc (x) local y; y := x^2 end proc"},
        {"long delimiters by option bit", squareProc, "proc (x) local y; y := x^2 end proc",
         PRINT_LONG_DELIMITERS},
        {"elided body", squareProc, "proc (x) local y; ... end proc", PRINT_ELIDE_BODIES},
        {"arrow", [] { return parsed("x -> x^2"); }, "x -> x^2"},
        {"arrow of two with a local", [] { return parsed("(x, y) -> local z; x+y"); },
         "(x, y) -> local z; x+y"},
        {"arrow elided", [] { return parsed("x -> x^2"); }, "x -> ...", PRINT_ELIDE_BODIES},
        {"arrow with an empty body", [] { return parsed("() -> ()"); }, "() -> ()"},
        {"end of positional parameters",
         [] { return makeProc({{1, seq({N("a"), N("b"), N(" $")})}, {5, param(1)}}, 3); },
         "proc (a, b, $) a end proc"},
        {"keyword parameter after the marker",
         [] { return makeProc({{1, seq({N("a"), N("b"), N(" $"), node(ASSIGN, {N("c"), I(1)})})}}, 3); },
         "proc (a, b, {c := 1}, $) end proc"},
        {"keyword parameters only",
         [] { return makeProc({{1, seq({node(ASSIGN, {N("c"), I(1)}), node(ASSIGN, {N("d"), I(2)})})}}, 0); },
         "proc ({c := 1, d := 2}) end proc"},
        {"keyword parameters as read", [] { return parsed("proc(a, b, {c := 1}, $) a end"); },
         "proc (a, b, {c := 1}, $) a end proc"},
        // The reader keeps a positional parameter written after keyword ones
        // where it stands; in braces it would read as a keyword without a value.
        {"positional parameter after keyword ones as read", [] { return parsed("proc({k := 1}, d) d end"); },
         "proc ({k := 1}, d) d end proc"},
        {"positional parameters around keyword ones as read",
         [] { return parsed("proc(a, {k := 1}, d, e) d end"); }, "proc (a, {k := 1}, d, e) d end proc"},
        {"typed parameter with a default",
         [] { return makeProc({{1, seq({node(ASSIGN, {node(DCOLON, {N("n"), N("integer")}), I(3)})})}}, 1); },
         "proc (n::integer := 3) end proc"},
        {"return type",
         [] { return makeProc({{1, seq({N("x")})}, {5, param(1)}, {11, N("integer")}}, 1, 12); },
         "proc (x)::integer; x end proc"},
        {"each declaration",
         [] {
             // The order of printing is not the order of the words: locals (2), globals (7),
             // options (3), description (6), then the body (5). The locals are wrapped in a LIST
             // here, while squareProc gives a bare sequence; both have to print as a plain
             // declaration.
             return makeProc({{1, seq({N("x")})},
                              {2, node(LIST, {seq({N("y"), node(DCOLON, {N("z"), N("float")})})})},
                              {3, seq({N("remember"), N("system")})},
                              {5, param(1)},
                              {6, seq({Str("squares")})},
                              {7, seq({N("g")})}},
                             1);
         },
         "proc (x) local y, z::float; global g; options remember, system; description \"squares\"; x end proc"},
        {"builtin option by its name",
         [=] {
             // The option is stored as builtin = index, and the printer replaces the index by the
             // name that the index stands for, which is why the expected text was put together
             // from PredefinedName above.
             return makeProc({{3, seq({node(EQUATION, {N("builtin"), I(builtinIndex)})})}}, 0);
         }, builtin.c_str()},
        {"remember table after an assignment", [=] { return node(ASSIGN, {N("f"), rememberProc}); },
         "f := proc (x) x end proc; f(2) := 4"},
        {"no remember table without the assignment", [=] { return rememberProc; }, "proc (x) x end proc"},
        {"procedure as an argument", [] { return call("f", {squareProc()}); },
         "f(proc (x) local y; y := x^2 end proc)"},
    });
    // From here 0 selects the short ends: "end", "od" and "fi". It has to come after the first
    // table, which expects the long ones. PRINT_LONG_DELIMITERS still wins over the setting, as
    // the second row shows. TearDown restores the value.
    defaultLumoVariables.longDelimiter = 0;
    expectGolden({
        {"short end", squareProc, "proc (x) local y; y := x^2 end"},
        {"option bit 14 still long", squareProc, "proc (x) local y; y := x^2 end proc", PRINT_LONG_DELIMITERS},
        {"loop", [] { return parsed("for i to 3 do x end do"); }, "for i to 3 do x od"},
        {"conditional", [] { return parsed("if a then b end if"); }, "if a then b fi"},
        {"try", [] { return parsed("try a finally b end try"); }, "try a finally b end"},
    });
}

// Statements read by the parser and printed again, then assignments to protected names and names
// with attributes. Statements such as break and save are read inside a procedure, and the
// procedure is printed with them.
TEST_F(ProgramPrinter, Statements)
{
    // Three names without a value that differ in their attributes: "protected" alone, "protected"
    // in a sequence with another one, and another one alone. The printer has to find "protected"
    // in both of its forms and must not write unprotect for the third.
    ALGEB prot = newLocalName("p", 0, N("protected"));
    ALGEB tagged = newLocalName("q", 0, seq({N("protected"), N("tag")}));
    ALGEB plainTagged = newLocalName("r", 0, N("tag"));
    // The expected text is the printer's own form, not the source's. Loop clauses come out in the
    // order from, by, to, while, so "from 2 to 10 by 2" prints as "from 2 by 2 to 10", and "i > 0"
    // prints as "0 < i".
    expectGolden({
        {"loop defaults left out", [] { return parsed("for i from 1 by 1 while true do x end do"); },
         "for i do x end do"},
        {"every loop clause", [] { return parsed("for i from 2 to 10 by 2 while i < 5 do f(i) end do"); },
         "for i from 2 by 2 to 10 while i < 5 do f(i) end do"},
        {"loop without a variable", [] { return parsed("to 3 do x end do"); }, "to 3 do x end do"},
        {"loop until", [] { return parsed("do x until y"); }, "do x until y"},
        {"loop over a container", [] { return parsed("for i in L while i > 0 do x end do"); },
         "for i in L while 0 < i do x end do"},
        {"two loop variables", [] { return parsed("for i, v in L do x end do"); }, "for i, v in L do x end do"},
        {"elif and else", [] { return parsed("if a then b elif c then d else e end if"); },
         "if a then b elif c then d else e end if"},
        {"try with catches and finally",
         [] { return parsed("try f() catch \"x\", \"y\": g() catch: h() finally k() end try"); },
         "try f() catch \"x\", \"y\": g() catch: h() finally k() end try"},
        {"try without catches", [] { return parsed("try f() end try"); }, "try f() end try"},
        {"use", [] { return parsed("use M in f(); g() end use"); }, "use M in f(); g() end use"},
        {"statement sequence", [] { return parsed("proc() a; b; c end"); }, "proc () a; b; c end proc"},
        {"elided loop", [] { return parsed("for i to 3 do x end do"); }, "for i to 3 do ... end do",
         PRINT_ELIDE_BODIES},
        {"return", [] { return parsed("return"); }, "return"},
        {"return a sequence", [] { return parsed("return a, b"); }, "return a, b"},
        {"error", [] { return parsed("error \"m\", x"); }, "error \"m\", x"},
        {"error alone", [] { return parsed("error"); }, "error"},
        {"break and next", [] { return parsed("proc() break; next end"); }, "proc () break; next end proc"},
        {"quit", [] { return parsed("quit"); }, "quit"},
        {"read and save", [] { return parsed("proc() read \"f\"; save a, \"f\" end"); },
         "proc () read \"f\"; save a, \"f\" end proc"},
        {"assignment in a list", [] { return node(LIST, {seq({node(ASSIGN, {N("a"), I(1)})})}); }, "[(a := 1)]"},
        // The reader takes an assignment in parentheses on either side; left
        // bare, the left one reads as two assignments in a row and fails.
        {"assignment on the left of one", [] { return parsed("(a := b) := c"); }, "(a := b) := c"},
        {"assignment on the right of one", [] { return parsed("a := (b := c)"); }, "a := (b := c)"},
        {"several names assigned at once", [] { return parsed("a, b := 1, 2"); }, "a, b := 1, 2"},
        {"self-assignment quoted", [] { return node(ASSIGN, {N("a"), N("a")}); }, "a := 'a'"},
        {"self-assignment as is with raw names", [] { return node(ASSIGN, {N("a"), N("a")}); }, "a := a",
         PRINT_RAW_NAMES},
        {"protected name", [=] { return node(ASSIGN, {prot, I(1)}); },
         "unprotect('p'); p := 1; protect('p')", PRINT_PROTECT},
        {"protected name without bit 9", [=] { return node(ASSIGN, {prot, I(1)}); }, "p := 1"},
        {"protected among attributes", [=] { return node(ASSIGN, {tagged, I(1)}); },
         "unprotect('q'); q := 1; setattribute('q',protected, tag)", PRINT_PROTECT | PRINT_ATTRIBUTES},
        {"attributes", [=] { return node(ASSIGN, {plainTagged, I(1)}); }, "r := 1; setattribute('r',tag)",
         PRINT_ATTRIBUTES},
        {"attributes not in a procedure",
         [=] { return makeProc({{5, node(ASSIGN, {plainTagged, I(1)})}}, 0); }, "proc () r := 1 end proc",
         PRINT_ATTRIBUTES},
    });
}

// Indent mode on nested blocks: each body is four blanks deeper than the statement it belongs to,
// and each closing word returns to that statement's column.
TEST_F(ProgramPrinter, IndentModeFollowsRaiseLowerAndSnap)
{
    // A procedure inside a conditional inside a loop inside a procedure, so the indent rises four
    // times and has to come back through every level. The inner procedure starts in the middle of
    // a line, and its "end proc" lines up with the start of that line, not with the word "proc".
    ALGEB p = parsed("proc(x) local y; y := 1; for i to x do if i > 2 then y := y*i; next "
                     "else y := proc(z) z end proc end if end do; y end proc");
    Printed out = printTavix(p, INDENT);
    EXPECT_TRUE(out.errors.empty());
    // No semicolon stands before a closing word or "else": "next" ends its line bare. The parser's
    // own form of a declaration prints as _local(y), unlike the "local y" of the procedure built
    // by hand below.
    EXPECT_EQ(out.text, "proc( x )\n"
                        "    _local(y);\n"
                        "    y := 1;\n"
                        "    for i to x do\n"
                        "        if 2 < i then\n"
                        "            y := y*i;\n"
                        "            next\n"
                        "        else\n"
                        "            y := proc( z )\n"
                        "                z\n"
                        "            end proc\n"
                        "        end if\n"
                        "    end do;\n"
                        "    y\n"
                        "end proc");
    // the base indent of bits 16-23 and the declarations of the kernel's form
    Printed based = printTavix(squareProc(), 3 << PRINT_INDENT_SHIFT);
    // A field value of 3 adds two blanks to the lines after the first: the body stands at 2 + 4 =
    // 6 and the end at 2. The first line is not moved, since the caller's text is taken to have
    // brought it there.
    EXPECT_EQ(based.text, "proc( x )\n"
                          "      local y;\n"
                          "      y := x^2\n"
                          "  end proc");
}

// ---- modules and records ----

ALGEB makeModdef(std::initializer_list<std::pair<int, ALGEB>> words, int length = 10)
{
    // Works like makeProc: the length counts the header, so the default 10 leaves words 1 to 9,
    // the last of them the name. The static members in words 10 and 11 need a longer node, and a
    // word given beyond the length would be written past its end.
    ALGEB d = newl2((ALGEB)length, HDR(MODDEF));
    for (int i = 1; i < length; i++)
        DAGWords(d)[i] = GetNULL();
    for (const auto &w : words)
        DAGWords(d)[w.first] = w.second;
    return d;
}

// Members as a kernel would list them: kind 3 the exports, kind 1 the
// locals, 10 and 11 the static ones, each with the value held in the
// module's word 1 (name = value) or the member itself.
ALGEB fakeMembers(ALGEB module, int kind)
{
    // The names come from the definition in word 2 of the module and the values from word 1, so a
    // member can be listed without having a value.
    ALGEB d = DAGElem(module, 2);
    // Kinds 10 and 11 are already the numbers of their words; the exports and locals are the two
    // that need translating, to words 4 and 2.
    int word = kind == 3 ? 4 : kind == 1 ? 2 : kind;
    // A definition of the default length has no words 10 and 11. The length test makes such a kind
    // an empty list instead of a read past the node.
    ALGEB list = (ALGEB)word < DAGLength(d) ? DAGElem(d, (ALGEB)word) : GetNULL();
    // A list of members may be wrapped in a LIST, as the locals of a procedure may; the sequence
    // is then its first word.
    if (IsNodeOfType(list, LIST))
        list = DAGElem(list, 1);
    ALGEB pairs = seq({});
    for (ALGEB i = 1; IsNodeOfType(list, EXPSEQ) && i < DAGLength(list); i++) {
        ALGEB member = DAGElem(list, i);
        // A typed member is name::type. The bare name is used for the search, while the pair made
        // below keeps the type: limit in counterModule gives limit::integer = limit.
        ALGEB name = IsNodeOfType(member, DCOLON) ? DAGElem(member, 1) : member;
        ALGEB value = name;
        ALGEB held = DAGElem(module, 1);
        // Compares the texts, not the nodes: the inc held by counterModule carries a module
        // attribute and is not the node N("inc") of the definition. Each held entry has to be an
        // equation with a name on its left, and if a name is held twice the last one counts.
        for (ALGEB j = 1; IsNodeOfType(held, EXPSEQ) && j < DAGLength(held); j++)
            if (strcmp(NodeText(DAGElem(DAGElem(held, j), 1)), NodeText(name)) == 0)
                value = DAGElem(DAGElem(held, j), 2);
        pairs = Append2(pairs, node(EQUATION, {member, value}));
    }
    return pairs;
}

// A module with a member of each kind: local count, exports inc and limit, static local s and
// static export e. Only count, inc and e have values. For limit and s fakeMembers returns the name
// itself as the value, and the expected text then has a declaration but no assignment.
ALGEB counterModule()
{
    // 13 words, so that words 10 and 11 exist for the static members set below.
    ALGEB d = makeModdef({{2, seq({N("count")})},
                          {4, seq({N("inc"), node(DCOLON, {N("limit"), N("integer")})})},
                          {9, N("Counter")}},
                         13);
    DAGWords(d)[10] = seq({N("s")});
    DAGWords(d)[11] = seq({node(DCOLON, {N("e"), N("float")})});
    // inc has a module prefix that a member name never shows
    ALGEB inc = newLocalName("inc", 0, node(EQUATION, {N("modulename"), N("Counter")}));
    // The float is 5 times 10 to the power -1, which prints as .5.
    ALGEB held = seq({node(EQUATION, {N("count"), I(0)}), node(EQUATION, {inc, parsed("x -> x+1")}),
                      node(EQUATION, {N("e"), newFLOAT(I(5), I(-1))})});
    return node(MODULE, {held, d, GetNULL()});
}

// With no source installed the printer has just the node to go by: a module value takes its
// exports from word 1 and its locals from word 3, and writes no name after "module". A definition,
// printed by itself, shows its name and its kinds of members.
TEST_F(ProgramPrinter, ModulesWithoutAKernelPrintTheirLocalsAndExports)
{
    // Here a held name keeps its prefix, Counter:-inc, and a procedure as a value is put in
    // parentheses so that the arrow does not run into the list. A definition named _m12 prints
    // without its name, while one named A keeps it.
    expectGolden({
        {"module value",
         [] { return node(MODULE, {seq({N("f"), N("g")}), makeModdef({}), node(LIST, {seq({N("y")})})}); },
         "module () local y; export f, g; end module"},
        {"module value of nothing", [] { return node(MODULE, {GetNULL(), makeModdef({}), GetNULL()}); },
         "module () end module"},
        {"module value with a prefixed instance", counterModule,
         "module () export count = 0, Counter:-inc = (x -> x+1), e = .5; end module"},
        {"definition as read", [] { return parsed("module M() export f; f := 1 end module"); },
         "module M () _export(f); f := 1 end module"},
        {"definition in module form", [] { return DAGElem(counterModule(), 2); },
         "module Counter () local count; local s::static; export inc, limit::integer; "
         "export e::static(float); end module"},
        {"local module as read", [] { return parsed("local module n() end module"); },
         "local module n () end module"},
        {"generated name left out",
         [] { return makeModdef({{9, N("_m12")}, {5, I(1)}}); }, "module () 1 end module"},
        {"elided definition body",
         [] { return makeModdef({{9, N("A")}, {5, I(1)}}); }, "module A () ... end module", PRINT_ELIDE_BODIES},
    });
}

// With a source the same counterModule prints in full: the declarations as the definition has
// them, then an assignment for each member with a value, exports first, then locals, then static
// exports.
TEST_F(ProgramPrinter, ModulesWithAKernelPrintTheirMembers)
{
    SetModuleMembersSource(fakeMembers);
    expectGolden({
        {"members by kind", counterModule,
         "module Counter () local count; local s::static; export inc, limit::integer; "
         "export e::static(float); inc := x -> x+1; count := 0; e := .5; end module"},
        {"no members", [] { return node(MODULE, {GetNULL(), makeModdef({}), GetNULL()}); },
         "module () end module"},
    });
    // The same text over several lines: each declaration and each assignment gets a line of its
    // own, one level in.
    Printed indented = printTavix(counterModule(), INDENT);
    EXPECT_EQ(indented.text, "module Counter ()\n"
                             "    local count;\n"
                             "    local s::static;\n"
                             "    export inc, limit::integer;\n"
                             "    export e::static(float);\n"
                             "    inc := x -> x+1;\n"
                             "    count := 0;\n"
                             "    e := .5;\n"
                             "end module");
}

// A module whose only export holds a module like it, depth times over.
ALGEB nestedModule(int depth)
{
    // Built from the inside out: the innermost module holds 0, and each turn wraps what there is
    // so far in one more. The depth is the number of modules altogether, the outermost included; a
    // depth of 0 gives the bare number.
    ALGEB m = I(0);
    for (int i = 0; i < depth; i++) {
        ALGEB d = makeModdef({{4, seq({N("inner")})}});
        m = node(MODULE, {seq({node(EQUATION, {N("inner"), m})}), d, GetNULL()});
    }
    return m;
}

TEST_F(ProgramPrinter, MemberRecursionIsBounded)
{
    SetModuleMembersSource(fakeMembers);
    // Taken before the prints, so that the check after the failing one shows that the error path
    // leaves the stack of error procedures as it found it.
    int stack = ErrorProcDepth();
    // the member printing of the 101st module inside the first is the 101st
    // level below it: still allowed; one more is not
    Printed fine = printTavix(nestedModule(101));
    EXPECT_TRUE(fine.errors.empty()) << fine.errors[0];
    // One module more than the limit allows. The error has to come once, not again from each of
    // the levels above it.
    Printed deep = printTavix(nestedModule(102));
    ASSERT_EQ(deep.errors.size(), 1u);
    EXPECT_EQ(deep.errors[0], "possible recursive module member");
    EXPECT_EQ(ErrorProcDepth(), stack);
    // the count went back to 0: the next print of the same state starts afresh
    EXPECT_TRUE(printTavix(nestedModule(101)).errors.empty());
}

// A kernel's member list with entries that are no pairs: a block of
// machine words, a number, an equation of one word.
ALGEB oddMembers(ALGEB, int kind)
{
    // Answers for the exports alone. With the same list for every kind the assignment would come
    // out more than once.
    if (kind != 3)
        return GetNULL();
    // The good pair stands last, so the test also shows that the printer goes on after entries it
    // leaves out.
    return seq({node(BINARY, {(ALGEB)0x398db134, (ALGEB)0x10}), I(5), node(EQUATION, {N("b")}),
                node(EQUATION, {N("a"), I(1)})});
}

TEST_F(ProgramPrinter, MemberEntriesThatAreNoPairsAreLeftOut)
{
    SetModuleMembersSource(oddMembers);
    Printed p = printTavix(node(MODULE, {GetNULL(), makeModdef({}), GetNULL()}));
    EXPECT_TRUE(p.errors.empty());
    // The declarations come from the definition, which is empty here, and the assignments from the
    // source, so a := 1 appears without an export line.
    EXPECT_EQ(p.text, "module () a := 1; end module");
}

// A record is a module whose definition has the option "record"; the header bit decides how it is
// labelled, and 0 means no bit at all. Packed and squeezed records hold bare values, matched by
// position with the exports. The others hold the names themselves, each with its own value, and
// need no exports.
ALGEB recordModule(std::initializer_list<ALGEB> values, std::initializer_list<ALGEB> exports, int bit)
{
    ALGEB d = makeModdef({{3, seq({N("record")})}, {4, node(EXPSEQ, exports)}});
    ALGEB m = node(MODULE, {node(EXPSEQ, values), d, GetNULL()});
    if (bit)
        SetHeaderBit(m, (HeaderBit)bit);
    return m;
}

TEST_F(ProgramPrinter, Records)
{
    SetModuleMembersSource(fakeMembers);
    // The second argument is the value of the name: a is 1 and b is "s", while c has none and
    // prints as a bare field.
    ALGEB a = newLocalName("a", I(1), GetNULL()), b = newLocalName("b", Str("s"), GetNULL());
    ALGEB unset = newLocalName("c", 0, GetNULL());
    // In a record the field prints as 'd' without its module prefix, unlike the Counter:-inc of a
    // module value.
    ALGEB prefixed = newLocalName("d", I(2), node(EQUATION, {N("modulename"), N("R")}));
    ALGEB typed = node(DCOLON, {N("b"), N("string")});
    // Three values against a single export print one field: the walk stops where the names end. A
    // value that is itself an equation goes in parentheses, as 'a' = 1 = 2 would not read as a
    // field and its value.
    expectGolden({
        {"packed", [=] { return recordModule({I(1), Str("s")}, {N("a"), typed}, HB_UNIQUE); },
         "Record[packed]('a' = 1, 'b'::string = \"s\")"},
        {"squeezed", [=] { return recordModule({I(1)}, {N("a")}, HB_TABLE_EVAL); },
         "Record[squeezed]('a' = 1)"},
        {"uneval, values of the names", [=] { return recordModule({a, node(DCOLON, {b, N("string")})}, {}, HB_RECORD); },
         "Record[uneval]('a' = 1, 'b'::string = \"s\")"},
        {"plain, a field without a value", [=] { return recordModule({unset, prefixed}, {}, 0); },
         "Record('c', 'd' = 2)"},
        {"a value below the equation's level",
         [=] { return recordModule({node(EQUATION, {I(1), I(2)})}, {N("a")}, HB_UNIQUE); },
         "Record[packed]('a' = (1 = 2))"},
        {"packed beyond the definition's fields",
         [=] { return recordModule({I(1), I(2), I(3)}, {N("a")}, HB_UNIQUE); }, "Record[packed]('a' = 1)"},
    });
}

// ---- rtables ----

ALGEB makeRTable(unsigned subtype, std::initializer_list<std::pair<SWORD, SWORD>> bounds)
{
    // The node has the header, six fixed words, two bounds for each dimension and two closing
    // words: 9 + 2d. A matrix has 13, with its bounds in words 7 to 10 and the closing words in 11
    // and 12.
    unsigned d = (unsigned)bounds.size();
    ALGEB r = newl2(9 + 2 * d, HDR(RTABLE));
    ALGEB *w = DAGWords(r);
    w[1] = 0;
    w[2] = N("anything");
    w[3] = GetNULL();
    w[4] = GetNULL();
    // One word holds several fields: the number of dimensions in its low bits, with the subtype
    // and the storage shifted above it. The tests below change this word directly to set an option
    // or to claim more dimensions than there are.
    w[5] = d | ((ALGEB)subtype << RT_SHAPE_SHIFT) | ((ALGEB)RT_RECTANGULAR << RT_STORAGE_SHIFT);
    w[6] = 0;
    unsigned i = 7;
    // The bounds are signed machine words, lower then upper, so a range such as -1..1 survives the
    // cast and prints as written.
    for (const auto &b : bounds) {
        w[i++] = (ALGEB)b.first;
        w[i++] = (ALGEB)b.second;
    }
    w[i] = w[i + 1] = 0;
    return r;
}

// The elements are not printed; a nest of brackets shows the shape, with one [...] for the whole
// last dimension. The array 0..1, -1..1, 1..2 gives 2 groups of 3. An Array prints its ranges, a
// Matrix or Vector its sizes.
TEST_F(ProgramPrinter, RTables)
{
    expectGolden({
        {"matrix", [] { return makeRTable(1, {{1, 2}, {1, 3}}); }, "Matrix(2, 3, [[...],[...]])"},
        {"column vector", [] { return makeRTable(2, {{1, 4}}); }, "Vector(4, [...])"},
        {"row vector", [] { return makeRTable(3, {{1, 4}}); }, "Vector[row](4, [...])"},
        {"array", [] { return makeRTable(0, {{0, 1}, {-1, 1}, {1, 2}}); },
         "Array(0..1, -1..1, 1..2, [[[...],[...],[...]],[[...],[...],[...]]])"},
        {"no dimensions", [] { return makeRTable(0, {}); }, "Array(fill = )"},
        {"an empty dimension", [] { return makeRTable(1, {{1, 0}, {1, 3}}); }, "Matrix(0, 3, [])"},
        {"indexing functions of an array",
         [] {
             // Three forms of an entry: a plain name, a sequence whose first word is the name and
             // whose argument is not shown, and a NULL, which leaves no trace in the text.
             ALGEB r = makeRTable(0, {{1, 2}});
             DAGWords(r)[3] = seq({N("symmetric"), seq({N("band"), I(1)}), GetNULL()});
             return r;
         },
         "Array(symmetric,band,1..2, [...])"},
        {"options",
         [] {
             ALGEB r = makeRTable(2, {{1, 2}});
             DAGWords(r)[5] |= (ALGEB)1 << RT_READONLY_BIT;
             return r;
         },
         "Vector(2, [...], readonly)"},
    });
    // a nest of 10^9 brackets is cut short
    Printed huge = printTavix(makeRTable(1, {{1, 1000000000}, {1, 1}}));
    // Cutting the text short is no error. It still has to be brief and to end with a mark for the
    // rest and the closing brackets.
    EXPECT_TRUE(huge.errors.empty());
    EXPECT_LT(huge.text.size(), 100000u);
    EXPECT_EQ(huge.text.substr(huge.text.size() - 6), ",...])");
}

// ---- malformed nodes from outside ----

TEST_F(ProgramPrinter, MalformedProgramsGiveAnErrorOrAPlaceholder)
{
    // A row passes if the printer reports just the expected error, or none for a null one, and
    // leaves the node alone. The text that comes out is not checked.
    struct Row {
        const char *what;
        std::function<ALGEB()> make;
        const char *error;   // null: prints without one
    } rows[] = {
        {"dimensions past the node",
         [] {
             // The low bits become 1 | 5 = 5 dimensions, which would take 9 + 2 * 5 = 19 words,
             // while the node made for one dimension has 11. The printer has to compare the two
             // before it reads the bounds.
             ALGEB r = makeRTable(1, {{1, 2}});
             DAGWords(r)[5] |= 5;
             return r;
         },
         "unprintable data structure"},
        {"63 dimensions in 11 words",
         [] {
             // Sets the whole field, the largest number of dimensions the word can state.
             ALGEB r = makeRTable(1, {{1, 2}});
             DAGWords(r)[5] |= RT_DIMS_MASK;
             return r;
         },
         "unprintable data structure"},
        {"rtable of one word", [] { return node(RTABLE, {}); }, "unprintable data structure"},
        {"packed record with fewer exports", [] { return recordModule({I(1), I(2)}, {}, HB_UNIQUE); }, nullptr},
        {"module whose definition is no MODDEF", [] { return node(MODULE, {I(1), I(2), I(3)}); }, nullptr},
        {"module of one word", [] { return node(MODULE, {}); }, nullptr},
        {"procedure of one word", [] { return node(PROC, {}); }, nullptr},
        {"procedure whose count says more", [] { return makeProc({{1, seq({N("a")})}}, 1000); }, nullptr},
        {"loop of one word", [] { return node(FOR, {}); }, nullptr},
        {"try of one word", [] { return node(TRY, {}); }, nullptr},
        {"if of one word", [] { return node(IF, {}); }, nullptr},
        {"local past the locals", [] { return makeProc({{2, seq({N("y")})}, {5, local(7)}}, 0); }, nullptr},
        {"records nested in a module",
         [] {
             ALGEB r = recordModule({I(1)}, {N("a")}, HB_UNIQUE);
             return node(MODULE, {seq({node(EQUATION, {N("inner"), r})}),
                                  makeModdef({{4, seq({N("inner")})}}), GetNULL()});
         },
         nullptr},
    };
    // Installed before the loop, so the modules among the rows go through the source of members as
    // well.
    SetModuleMembersSource(fakeMembers);
    for (const Row &r : rows) {
        ALGEB x = r.make();
        std::string before = snapshot(x);
        Printed p = printTavix(x);
        if (r.error) {
            // Fatal, since the next line reads the first error.
            ASSERT_EQ(p.errors.size(), 1u) << r.what;
            EXPECT_EQ(p.errors[0], r.error) << r.what;
        } else {
            EXPECT_TRUE(p.errors.empty()) << r.what << ": " << p.errors[0];
        }
        EXPECT_EQ(snapshot(x), before) << r.what;
    }
}

// ---- round trip through the parser ----

// Random programs of the language: nested procedures and modules, loops,
// conditionals, try and use statements, keyword parameters, arrows.
struct ProgramGenerator {
    // The seed fixes the numbers drawn, but not which part of a text gets which number: C++ leaves
    // the order of evaluating the operands of + open, so another build may make other programs
    // from the same seed.
    std::mt19937 rng;
    explicit ProgramGenerator(unsigned seed) : rng(seed) {}
    // A number from 0 to n - 1; n has to be greater than 0.
    int pick(int n) { return (int)(rng() % (unsigned)n); }

    // Picks an expression from a fixed list, without nesting. Each entry has to parse wherever
    // statement puts one: after "from", "while" or "return", or as an argument.
    std::string expr()
    {
        static const char *const exprs[] = {
            "a", "b", "x", "1", "2.5", "\"s\"", "f(a)", "a+1", "a*b", "x^2", "[a, b]", "{a}",
            "a = b", "not a", "a and b", "a < b", "M:-e", "t[1]", "`a b`", "-a", "NULL", "g()"};
        return exprs[pick(sizeof exprs / sizeof exprs[0])];
    }

    // Puts together a parameter list: up to three plain parameters, then in a third of the cases a
    // group of keyword ones, and in a quarter the closing $. The result may be empty, which is why
    // a comma is written only after something.
    std::string params()
    {
        static const char *const items[] = {"a", "b::integer", "c := 1", "d::float := 2.5"};
        std::string out;
        int n = pick(4);
        for (int i = 0; i < n; i++)
            out += (i ? ", " : "") + std::string(items[pick(4)]) + std::to_string(i);
        if (pick(3) == 0)
            out += std::string(out.empty() ? "" : ", ") + "{k := 1, m::integer := 2}";
        if (pick(4) == 0)
            out += std::string(out.empty() ? "" : ", ") + "$";
        return out;
    }

    // One to three statements with semicolons between them and none at the end, so the caller can
    // put its closing words straight after. The result is never empty.
    std::string statements(int depth, bool inLoop)
    {
        int n = 1 + pick(3);
        std::string out;
        for (int i = 0; i < n; i++)
            out += (i ? "; " : "") + statement(depth, inLoop);
        return out;
    }

    // Makes one statement. The depth falls by one with each nesting, which ends the recursion.
    // inLoop tells whether break and next are allowed at this point.
    std::string statement(int depth, bool inLoop)
    {
        // At the bottom just statements without a body are left.
        if (depth <= 0)
            return pick(2) ? "y := " + expr() : "f(" + expr() + ")";
        int d = depth - 1;
        // 14 equally likely choices, the last of them taken by default. Loops pass true to their
        // bodies; conditionals, try and use hand on what they were given.
        switch (pick(14)) {
        case 0: return "for i from " + expr() + " to " + expr() + " do " + statements(d, true) + " end do";
        case 1: return "for i in " + expr() + " while " + expr() + " do " + statements(d, true) + " end do";
        case 2: return "while " + expr() + " do " + statements(d, true) + " end do";
        case 3: return "do " + statements(d, true) + " until " + expr();
        case 4:
            return "if " + expr() + " then " + statements(d, inLoop) +
                   (pick(2) ? " elif " + expr() + " then " + statements(d, inLoop) : "") +
                   (pick(2) ? " else " + statements(d, inLoop) : "") + " end if";
        case 5:
            return "try " + statements(d, inLoop) + (pick(2) ? " catch \"e\": " + statements(d, inLoop) : "") +
                   (pick(2) ? " catch: " + statements(d, inLoop) : "") +
                   (pick(2) ? " finally " + statements(d, inLoop) : "") + " end try";
        case 6: return "use M in " + statements(d, inLoop) + " end use";
        case 7:
            // The body gets false even inside a loop: break and next cannot reach a loop outside
            // the procedure. The module body below does the same.
            return "p := proc(" + params() + ")" + (pick(2) ? "::integer;" : "") + (pick(2) ? " local y;" : "") +
                   (pick(3) == 0 ? " option remember;" : "") + " " + statements(d, false) + " end proc";
        case 8:
            return "m := module() export e; " + std::string(pick(2) ? "local l; " : "") + statements(d, false) +
                   " end module";
        case 9: return "q := (u, v) -> u+v";
        case 10: return "r := z -> " + expr();
        // Outside a loop this choice becomes a return, so a stray break or next never makes the
        // source unreadable.
        case 11: return inLoop ? (pick(2) ? "break" : "next") : "return " + expr();
        case 12: return pick(2) ? "error \"failed\", " + expr() : "return";
        default: return "y := " + expr();
        }
    }
};

// Prints each random program in six ways, three indent settings by two widths, and reads each text
// back. The two trees have to agree; the text itself is not compared with the source, which the
// printer is free to write differently.
TEST_F(ProgramPrinter, ProgramsReadBackUnchanged)
{
    ProgramGenerator gen(20261215);
    int checked = 0;
    for (int i = 0; i < 600; i++) {
        // The depths 1 to 4 take turns, and the outermost statement is not inside a loop.
        std::string source = gen.statement(1 + i % 4, false);
        std::string error;
        ALGEB e = parseOne(source, &error);
        ASSERT_NE(e, 0u) << source << "\n" << error;
        checked++;
        for (int flags : {0, INDENT, 5 << PRINT_INDENT_SHIFT}) {
            // Width 0 is the default of printTavix; 40 is narrow enough to break longer lines, so
            // the breaks have to read back as well.
            for (int width : {0, 40}) {
                Printed p = printTavix(e, flags, width);
                ASSERT_TRUE(p.errors.empty()) << source;
                ALGEB again = parseOne(p.text, &error);
                // Checked before the comparison, so that dump is not given a failed parse; the
                // message shows both texts and the parser's error.
                ASSERT_NE(again, 0u) << source << "\nprinted:\n" << p.text << "\n" << error;
                ASSERT_EQ(dump(again), dump(e)) << source << "\nprinted:\n" << p.text;
            }
        }
    }
    EXPECT_EQ(checked, 600);
}

} // namespace

// Statements and procedures as program text: the code-text layout of each
// form, and the text read back by the parser giving the same statement.
// The parser leaves declarations in a procedure's body as calls (_local(y))
// for the kernel to move into their words; the tests move them the same way
// before they compare, so a procedure stands as the kernel sends it.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dagutil.h"
#include "core/hashtab.h"
#include "tests/core/expr_builders.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/line_text.h"

namespace {

// Feeds procedures, modules, conditionals, loops, try and use statements through the formatter
// under varying print settings and compares the resulting strings. Source text goes through
// statement(), which parses it and hands the result to hoisted(); checkCases() then lays it out
// and, where a row asks for it, parses the output again and compares the two trees by their dumps.
// Forms the tests don't get from source, such as static module names, filled remember tables,
// lexical references and cut-short nodes, are built word by word. Tests that reuse one XPPArgs
// change it between checks, so the order of those assignments matters.
class Statements : public LayoutTest {};

// The declaration calls at the start of a procedure's or module's body moved
// into the node's words, as the kernel does.
ALGEB hoisted(ALGEB x)
{
    // Word 0 is the header, so a length of 10 means operands 1 to 9 are present. Shorter nodes and
    // other statement types come back unchanged, which keeps the fixed word indexes below in
    // range.
    if (!(IsNodeOfType(x, PROC) || IsNodeOfType(x, MODDEF)) || DAGLength(x) < 10) return x;
    const bool module = IsNodeOfType(x, MODDEF);
    // The words are replaced in a copy, so the node the caller passed in keeps its declaration
    // calls.
    ALGEB p = CopyNode(x);
    ALGEB body = DAGElem(p, 5);
    std::vector<ALGEB> rest, locals, globals, exports;
    // A body that is not a STATSEQ counts as one statement. An empty STATSEQ has length 1, giving
    // n = 0, and ends up as a NULL body below.
    const ALGEB n = IsNodeOfType(body, STATSEQ) ? DAGLength(body) - 1 : 1;
    for (ALGEB i = 1; i <= n; i++) {
        ALGEB s = IsNodeOfType(body, STATSEQ) ? DAGElem(body, i) : body;
        std::vector<ALGEB> *into = nullptr;
        // The head must be a NAME before its text is read; a call whose head is some other
        // expression stays an ordinary statement.
        if (IsNodeOfType(s, FUNCTION) && IsNodeOfType(DAGElem(s, 1), NAME)) {
            const char *head = NodeText(DAGElem(s, 1));
            if (!strcmp(head, "_local")) into = &locals;
            if (!strcmp(head, "_global")) into = &globals;
            // An _export call in a procedure stays in the body: word 4 receives the exports of a
            // module, but in a PROC that word holds the remember table.
            if (!strcmp(head, "_export") && module) into = &exports;
        }
        // Remaining statements keep their relative order. The scan covers the whole body, so a
        // declaration call standing after an ordinary statement is moved too.
        if (!into) {
            rest.push_back(s);
            continue;
        }
        // Operand 2 of a call is its argument sequence. Repeated declarations accumulate:
        // _local(a) followed by _local(b, c) gives the locals a, b, c.
        ALGEB args = DAGElem(s, 2);
        for (ALGEB k = 1; k < DAGLength(args); k++) into->push_back(DAGElem(args, k));
    }
    // The extra word is for the header: three names need four words, with the names in words 1 to
    // 3.
    auto seqOf = [](const std::vector<ALGEB> &v) {
        ALGEB s = newl2(v.size() + 1, HDR(EXPSEQ));
        for (size_t i = 0; i < v.size(); i++) DAGWords(s)[1 + i] = v[i];
        return s;
    };
    // Word 2 takes the locals, word 7 the globals and word 4 a module's exports. A list that
    // stayed empty leaves its word as the parser filled it; a non-empty one replaces the word
    // rather than adding to it.
    if (!locals.empty()) DAGWords(p)[2] = seqOf(locals);
    if (!globals.empty()) DAGWords(p)[7] = seqOf(globals);
    if (!exports.empty()) DAGWords(p)[4] = seqOf(exports);
    if (IsNULLSeq(body)) return p;
    // A single remaining statement stands bare, without a STATSEQ around it. For "x -> local y; y"
    // the declaration goes to word 2 and the body becomes just y.
    if (rest.size() == 1) {
        DAGWords(p)[5] = rest[0];
    } else if (rest.empty()) {
        DAGWords(p)[5] = GetNULL();
    } else {
        ALGEB b = newl2(rest.size() + 1, HDR(STATSEQ));
        for (size_t i = 0; i < rest.size(); i++) DAGWords(b)[1 + i] = rest[i];
        DAGWords(p)[5] = b;
    }
    return p;
}

// Hoisting applies to the outermost node alone; a procedure nested inside keeps its declaration
// calls. Both sides of a round trip pass through here, so they stay comparable.
ALGEB statement(const std::string &text) { return hoisted(parsed(text)); }

struct ShownCase {
    const char *what;
    const char *source;    // read by the parser (declarations moved)
    const char *shown;     // the program text laid out
    bool readsBack;        // the text parses back to the same statement
};

// The ASSERT checks leave this helper, not the calling test: a row that fails to parse skips the
// rows after it, while the caller goes on with its next step.
void checkCases(const std::vector<ShownCase> &cases, const XPPArgs &args)
{
    for (const ShownCase &c : cases) {
        ALGEB x = statement(c.source);
        ASSERT_NE(x, 0u) << c.what;
        const std::string shown = shownWith(x, true, args);
        EXPECT_EQ(shown, c.shown) << c.what;
        if (!c.readsBack) continue;
        ALGEB back = statement(shown);
        ASSERT_NE(back, 0u) << c.what << ": " << shown;
        // The parser builds separate nodes for the two texts, so the comparison is between their
        // dumps rather than their addresses.
        EXPECT_EQ(dotMOf(back), dotMOf(x)) << c.what << ": " << shown;
    }
}

TEST_F(Statements, ArrowProcedures)
{
    checkCases({
        {"one name, no parentheses", "x -> x^2", "x -> x^2", true},
        {"two parameters in parentheses", "(x, y) -> x + y", "(x, y) -> x + y", true},
        {"no parameters", "() -> 1", "() -> 1", true},
        {"a typed parameter is parenthesised", "(x::integer) -> x", "(x::integer) -> x", true},
        {"a local before the body", "x -> local y; y", "x -> local y; y", true},
        {"an assignment body in parentheses", "x -> (y := x)", "x -> (y := x)", true},
        {"arrows nest", "x -> y -> x + y", "x -> y -> x + y", true},
    }, cellArgs());
}

// The first table runs with longdelim on and the second with it off, where "end proc" shrinks to
// "end" and "end do" to "od". The verboseproc setting carries over to both.
TEST_F(Statements, FullProcedures)
{
    XPPArgs args = cellArgs();
    args.verboseproc = 1;
    args.longdelim = 1;
    // Two rows differ from their source on purpose. A module's export written before its local
    // comes out after it, since the two lists sit in separate words and their mutual order is not
    // kept. The test i > 2 comes out as 2 < i, with the operands swapped.
    checkCases({
        {"parameters, a local and a body", "proc(x) local y; y := x^2; y end proc",
         "proc(x) local y; y := x^2; y end proc", true},
        {"no parameters, empty body", "proc() end proc", "proc() end proc", true},
        {"globals, options and description in order",
         "proc(x) local a; global g; option remember; description \"d\"; g := x end proc",
         "proc(x) local a; global g; option remember; description \"d\"; g := x end proc", true},
        {"a return type", "proc(x)::integer; x end proc", "proc(x)::integer; x end proc", true},
        {"the end of the positional parameters", "proc(x, $) x end proc", "proc(x, $) x end proc", true},
        {"the marker alone", "proc($) 1 end proc", "proc($) 1 end proc", true},
        {"keyword parameters", "proc(x, {k := 1}) x + k end proc", "proc(x, {k := 1}) x + k end proc", true},
        {"keyword parameters and the marker", "proc(x, {k := 1}, $) x end proc",
         "proc(x, {k := 1}, $) x end proc", true},
        {"default values", "proc(a := 1, b::list := []) a end proc", "proc(a := 1, b::list := []) a end proc", true},
        {"statements of every kind",
         "proc(n) local i, s; s := 0; for i to n do if i > 2 then break fi; s := s + i od; "
         "try s := s/n catch: s := 0 end try; s end proc",
         "proc(n) local i, s; s := 0; for i to n do break if 2 < i; s := s + i end do; "
         "try s := s/n catch: s := 0 end try; s end proc",
         true},
        {"a use statement in the body", "proc() use m in f(1) end use end proc",
         "proc() use m in f(1) end use end proc", true},
        {"a named module", "module m() export f; local a; f := 1 end module",
         "module m() local a; export f; f := 1 end module", true},
    }, args);
    args.longdelim = 0;
    checkCases({
        {"end alone without longdelim", "proc(x) if x then x fi end proc", "proc(x) if x then x fi end", true},
        {"a module too", "module m() end module", "module m() end", true},
        {"loops close with od", "proc() for i do od end proc", "proc() for i do od end", true},
        {"try with end", "proc() try x finally y end try end proc", "proc() try x finally y end end", true},
    }, args);
}

TEST_F(Statements, AGeneratedModuleNameIsLeftOut)
{
    ALGEB named = statement("module m() end module");
    // Word 9 holds the module's name. Working on copies lets the same parsed module serve for the
    // plain, the generated and the near-miss name.
    ALGEB generated = CopyNode(named);
    DAGWords(generated)[9] = N("_m1");
    XPPArgs args = cellArgs();
    EXPECT_EQ(shownWith(named, true, args), "module m() end module");
    EXPECT_EQ(shownWith(generated, true, args), "module() end module");
    // The near miss: "_m" followed by a digit is dropped from the text, but "_m" followed by a
    // letter is printed like a name the user chose.
    ALGEB almost = CopyNode(named);
    DAGWords(almost)[9] = N("_mx");
    EXPECT_EQ(shownWith(almost, true, args), "module _mx() end module");
}

TEST_F(Statements, StaticLocalsAndExportsOfAModule)
{
    // Words 10 and 11 of a definition that has them: each name shown as a
    // static declaration, after the locals and after the exports.
    ALGEB parsedModule = statement("module m() local a; export f; f := a end module");
    // Twelve words are the header and operands 1 to 11. The parsed module's operands are copied
    // first, then words 10 and 11 are set, so the static names stand whatever the copy brought.
    ALGEB full = newl2(12, HDR(MODDEF));
    for (ALGEB i = 1; i < DAGLength(parsedModule); i++) DAGWords(full)[i] = DAGElem(parsedModule, i);
    DAGWords(full)[10] = seq({N("s")});
    DAGWords(full)[11] = seq({N("g")});
    EXPECT_EQ(shownWith(full, true, cellArgs()),
              "module m() local a; local s::static; export f; export g::static; f := a end module");
}

TEST_F(Statements, VerboseprocAndTheCopyrightOption)
{
    ALGEB p = statement("proc(x) local y; global g; option remember; description \"d\"; y := x end proc");
    ALGEB c = statement("proc(x) local y; option `Copyright 2026`; description \"d\"; y := x end proc");
    const char *full = "proc(x) local y; global g; option remember; description \"d\"; y := x end proc";
    // The elided form keeps the parameters and the description, and replaces the declarations,
    // options and statements with "...".
    const char *elided = "proc(x) description \"d\" ... end proc";
    struct Row {
        int verboseproc;
        const char *plain;
        const char *copyright;
    } rows[] = {
        {0, elided, elided},
        {1, full, elided},
        {2, full, "proc(x) local y; option `Copyright 2026`; description \"d\"; y := x end proc"},
        {3, full, "proc(x) local y; option `Copyright 2026`; description \"d\"; y := x end proc"},
    };
    for (const Row &r : rows) {
        XPPArgs args = cellArgs();
        args.verboseproc = r.verboseproc;
        EXPECT_EQ(shownWith(p, true, args), r.plain) << r.verboseproc;
        EXPECT_EQ(shownWith(c, true, args), r.copyright) << r.verboseproc;
    }
    // What is shown in full reads back.
    XPPArgs args = cellArgs();
    // Level 2 is the lowest at which c is printed in full; below it the text holds "..." in place
    // of the body, which could not give the same tree back.
    args.verboseproc = 2;
    EXPECT_EQ(dotMOf(statement(shownWith(c, true, args))), dotMOf(c));
}

TEST_F(Statements, TheRememberTableInHashOrder)
{
    ALGEB p = CopyNode(statement("proc(n) option remember; n end proc"));
    ALGEB table = newhashtab(4);
    hashinsert(I(1), I(10), table);
    hashinsert(I(-2), I(20), table);
    // A typed key, the value 3 with the type integer, checks the bracketed form "[3](integer)",
    // next to the plain positive and negative integers.
    hashinsert(node(DCOLON, {I(3), N("integer")}), I(30), table);
    // In a PROC, word 4 is the remember table, the same word that holds the exports in a MODDEF.
    DAGWords(p)[4] = table;
    XPPArgs args = cellArgs();
    // Level 2 prints the procedure without its table; level 3 appends one "# key = value" entry
    // for each stored pair.
    args.verboseproc = 2;
    EXPECT_EQ(shownWith(p, true, args), "proc(n) option remember; n end proc");
    args.verboseproc = 3;
    const std::string shown = shownWith(p, true, args);
    // rfind with position 0 is a starts-with test: the procedure's own text must come first,
    // whatever order the entries follow.
    ASSERT_EQ(shown.rfind("proc(n) option remember; n end proc ", 0), 0u) << shown;
    // Entries in the table's own order, which is not pinned here.
    for (const char *entry : {"# (1) = 10", "# -2 = 20", "# [3](integer) = 30"})
        EXPECT_NE(shown.find(entry), std::string::npos) << entry << " in " << shown;
    // On lines of their own once broken.
    FmtInfo *ctx = newFmtInfo(nullptr);
    // The context is switched to code text before formatting, and breaking into lines follows
    // formatting because it works on the finished layout.
    ctx->codeText = 1;
    EXPECT_EQ(FormatDAG(ctx, p, &args), 0u);
    EXPECT_EQ(LineBreak(ctx), 0u);
    std::vector<std::string> lines = lineTexts(ctx, false);
    // Seven lines are four for the procedure and three for the entries, so the loop below starts
    // at index 4.
    EXPECT_EQ(lines.size(), 7u) << joinedLines(ctx);
    for (size_t i = 4; i < lines.size(); i++) EXPECT_EQ(lines[i].rfind("# ", 0), 0u) << lines[i];
    deleteFmtInfo(ctx);
}

// A name of an enclosing procedure reaches a nested one through its lexical
// table (words 8: name, then what it is outside). It shows as the name binds,
// wherever it stands: no parentheses a parameter or local would not get.
TEST_F(Statements, LexicalNamesInANestedProcedureBindAsNames)
{
    const ALGEB none = GetNULL();
    // The operand is the bare index stored as a word, not a pointer to an integer node, which is
    // why it is cast instead of built with I().
    auto ref = [](DAGType type, SWORD i) { return node(type, {(ALGEB)i}); };
    const ALGEB x = ref(LEXICAL, 1), y = ref(PARAM, 1);
    struct Case {
        ALGEB body;   // of the inner procedure, parameter y, x from outside
        const char *shown;
        const char *why;
    } cases[] = {
        {sum({x, I(1), y, I(1)}), "x + y", "a term of a sum"},
        {prod({x, I(1), y, I(1)}), "x*y", "a factor"},
        {node(POWER, {x, I(2)}), "x^2", "the base of a power"},
        {newFUNCTION(x, seq({y})), "x(y)", "the head of a call"},
        {node(TABLEREF, {x, seq({y})}), "x[y]", "an indexed name"},
        {node(ASSIGN, {x, y}), "x := y", "assigned to"},
    };
    for (const Case &c : cases) {
        // The lexical table in word 8 pairs the name x with PARAM 1, which counts in the outer
        // procedure and so means its x. Inside the body, LEXICAL 1 selects that pair and prints as
        // x, while PARAM 1 there is the inner procedure's own y.
        const ALGEB inner = node(PROC, {seq({N("y")}), none, none, none, c.body, none, none,
                                        seq({N("x"), ref(PARAM, 1)}), none});
        const ALGEB outer = node(PROC, {seq({N("x")}), none, none, none, inner, none, none, none, none});
        EXPECT_EQ(shownWith(outer, true, cellArgs()),
                  std::string("proc(x) proc(y) ") + c.shown + " end proc end proc") << c.why;
    }
}

TEST_F(Statements, IfForms)
{
    XPPArgs args = cellArgs();
    // The compact form needs a single condition, no else, and a lone break or next as the clause.
    // Rows shown that way are not parsed back.
    checkCases({
        {"general form", "if a then x elif b then y else z fi", "if a then x elif b then y else z end if", true},
        {"two statements in a clause", "if a then x; y fi", "if a then x; y end if", true},
        {"compact at the top with a bare break", "if a then break fi", "break if a", false},
        {"compact with next", "if a < b then next fi", "next if a < b", false},
        {"not compact with an else", "if a then break else next fi", "if a then break else next end if", true},
        {"not compact with another statement", "if a then x := 1 fi", "if a then x := 1 end if", true},
    }, args);
    // Inside an operand the compact form is not used.
    ALGEB inCall = call("f", {statement("if a then break fi")});
    EXPECT_EQ(shownWith(inCall, true, args), "f(if a then break end if)");
    // Turning compactdisplay off gives the long form even at the top level, where the same
    // statement was compact in the table above.
    args.compactdisplay = 0;
    EXPECT_EQ(shownWith(statement("if a then break fi"), true, args), "if a then break end if");
    // The compact form shows no trailing ";" after its statement.
    args.compactdisplay = 1;
    // Both settings matter here: compactdisplay has to be on again, or the statement would print
    // in its long form and the missing ";" would go untested.
    args.trailingsemicolon = 1;
    EXPECT_EQ(shownWith(statement("if a then break fi"), true, args), "break if a");
}

TEST_F(Statements, LoopsTryAndUse)
{
    XPPArgs args = cellArgs();
    // A loop with an until clause ends at its condition and takes no "end do". Its test i > 7 is
    // printed as 7 < i, like other greater-than comparisons.
    checkCases({
        {"every default elided", "for i to n do x od", "for i to n do x end do", true},
        {"every clause shown", "for i from 2 by 3 to 10 while i < 5 do x; y until i > 7",
         "for i from 2 by 3 to 10 while i < 5 do x; y until 7 < i", true},
        {"no variable", "to 3 do x od", "to 3 do x end do", true},
        {"the in form", "for x in L while x <> 0 do y od", "for x in L while x <> 0 do y end do", true},
        {"an empty loop", "do od", "do end do", true},
        {"try with a catch string and finally", "try x catch \"e\": y finally z end try",
         "try x catch \"e\": y finally z end try", true},
        {"catch: for an empty catch string", "try x catch: y end try", "try x catch: y end try", true},
        {"two catches", "try x catch \"a\", \"b\": y catch: z end try",
         "try x catch \"a\", \"b\": y catch: z end try", true},
        {"a use statement shows its bindings", "use m, n in f(x) end use", "use m, n in f(x) end use", true},
    }, args);
}

TEST_F(Statements, SeparatorsBetweenStatements)
{
    XPPArgs args = cellArgs();
    // The sequence is built by hand to put a %comment call between two parsed assignments. The
    // first assignment still gets its ";", and the comment is followed by spaces instead.
    ALGEB s = node(STATSEQ, {parsed("x := 1"), call("%comment", {Str("note")}), parsed("y := 2")});
    // No ";" after a comment statement.
    EXPECT_EQ(shownWith(s, true, args), "x := 1; (* note *)   y := 2");
    args.trailingsemicolon = 1;
    EXPECT_EQ(shownWith(s, true, args), "x := 1; (* note *)   y := 2;");
    args.trailingsemicolon = 0;
    ALGEB p = statement("proc() x := 1; y := 2 end proc");
    EXPECT_EQ(shownWith(p, true, args), "proc() x := 1; y := 2 end proc");
    // Within a procedure the setting adds a ";" after the last statement of the body, before "end
    // proc", and not after the procedure itself.
    args.trailingsemicolon = 1;
    EXPECT_EQ(shownWith(p, true, args), "proc() x := 1; y := 2; end proc");
    // The extra ";" must not parse as an additional empty statement, or the two dumps would
    // differ.
    EXPECT_EQ(dotMOf(statement(shownWith(p, true, args))), dotMOf(p));
}

TEST_F(Statements, NodesTooShortForTheirFormShowTheirText)
{
    // From the kernel a statement may be cut short: the formatter reads no
    // word past the node and the layout ends cleanly.
    const ALGEB cases[] = {
        node(IF, {N("a")}),
        node(FOR, {N("i"), I(1), I(1)}),
        node(TRY, {}),
        node(USE, {N("m")}),
        node(STATSEQ, {}),
    };
    for (ALGEB x : cases) {
        FmtInfo *ctx = newFmtInfo(nullptr);
        ctx->codeText = 1;
        const XPPErrorCode code = FormatDAG(ctx, x, nullptr);
        // Either outcome is accepted: a layout that succeeds, or an internal error recorded in the
        // context. The context is deleted in both cases.
        EXPECT_TRUE(code == XPP_OK || ctx->errorCode == XPP_INTERNAL_ERROR) << dotMOf(x);
        deleteFmtInfo(ctx);
    }
    // Five operands end the node at the body in word 5, so the description, globals, lexical table
    // and name in words 6 to 9 are absent. With verboseproc 0 the elided form must cope without
    // them.
    ALGEB shortProc = node(PROC, {GetNULL(), GetNULL(), GetNULL(), GetNULL(), I(1)});
    FmtInfo *ctx = newFmtInfo(nullptr);
    XPPArgs args = cellArgs();
    args.verboseproc = 0;
    // This has to be fatal: the next line follows the layout's root box, which is meaningful after
    // a successful format.
    ASSERT_EQ(FormatDAG(ctx, shortProc, &args), 0u);
    EXPECT_EQ(BoxText(ctx->layout->root.box).text(), "proc ... end");
    deleteFmtInfo(ctx);
}

} // namespace

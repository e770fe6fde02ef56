// The parser: statements to expressions, its messages, results and flags,
// the character state between statements, nested parses and deep nesting.
#include <gtest/gtest.h>

#include <string>

#include "connection/ifvars.h"
#include "core/uniquetab.h"
#include "tests/core/expression_area_fixture.h"
#include "tests/core/parser_fixture.h"

namespace {

// Adds nothing to ExpressionArea; it only gives the tests their suite name, and gtest builds a
// fresh one for every TEST_F.
class Parser : public ExpressionArea {};

// One row of a table. Both pointers refer to string literals, and expected is compared with what
// nextText returns, so it must match the dump to the last space.
struct StatementCase {
    const char *text;
    const char *expected;   // dump of the first statement, or "ERROR: message"
};

// Each row gets its own TextParser, so characters read ahead and recorded errors cannot pass from
// one row to the next. Only the first statement of a text is read; what follows it goes unchecked.
void expectStatements(const StatementCase *cases, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        TextParser tp(cases[i].text);
        // A non-fatal check, so one failing row does not hide the rows after it. nextText looks at
        // the errors only when the parser returns 0; a row that yields an expression is judged by
        // its dump alone.
        EXPECT_EQ(tp.nextText(), cases[i].expected) << "text: " << cases[i].text;
    }
}

// The count comes from sizeof, so the argument must be the array itself and not a pointer to its
// first row.
#define EXPECT_STATEMENTS(cases) expectStatements(cases, sizeof cases / sizeof cases[0])

// Operators without a node type of their own come out as calls of the operator's name, such as
// mod(...) or union(...). Greater-than forms have no node either: "a > b" is stored as LESSTHAN(b,
// a). Comparisons, `implies` and `mod` do not chain, so a second one at the same level is an error
// and not a nested result.
TEST_F(Parser, OperatorLevelsAndAssociativity)
{
    // SUM holds term and coefficient pairs, PROD base and exponent pairs, both flat: "a - b - c"
    // gives a, 1, b, -1, c, -1. Division negates the exponent, so "a / b^2" ends in b, -2. A
    // leading minus covers the whole product, hence SUM(PROD(a, 1, b, 1), -1) for "-a*b". An
    // integer exponent makes a PROD, a symbolic one a POWER. A missing range end is the empty
    // sequence, dumped as ().
    const StatementCase cases[] = {
        {"a and b or c xor d implies e;", "IMPLIES(XOR(OR(AND(a, b), c), d), e)"},
        {"not a and b;", "AND(NOT(a), b)"},
        {"a = not b;", "EQUATION(a, NOT(b))"},
        {"a implies b implies c;", "ERROR: reserved word `implies` unexpected"},
        {"a $ b = c;", "$(a, EQUATION(b, c))"},
        {"$b;", "$(b)"},
        {"a in b;", "in(a, b)"},
        {"a <= b;", "LESSEQ(a, b)"},
        {"a >= b;", "LESSEQ(b, a)"},
        {"a > b;", "LESSTHAN(b, a)"},
        {"a <> b;", "INEQUAT(a, b)"},
        {"a < b < c;", "ERROR: `<` unexpected"},
        {"a = b = c;", "ERROR: `=` unexpected"},
        {"a..b;", "RANGE(a, b)"},
        {"x[..];", "x[RANGE((), ())]"},
        {"[1..];", "LIST((RANGE(1, ())))"},
        {"[..n];", "LIST((RANGE((), n)))"},
        {"a subset b union c;", "subset(a, union(b, c))"},
        {"a + b mod c;", "mod(SUM(a, 1, b, 1), c)"},
        {"a mod b mod c;", "ERROR: reserved word `mod` unexpected"},
        {"a - b - c;", "SUM(a, 1, b, -1, c, -1)"},
        {"-a*b;", "SUM(PROD(a, 1, b, 1), -1)"},
        {"-a + b;", "SUM(a, -1, b, 1)"},
        {"+a;", "a"},
        {"a union b minus c;", "minus(union(a, b), c)"},
        {"a %+ b %- c;", "%-(%+(a, b), c)"},
        {"n! %+ <a, b> %* c;", "%+(factorial(n), %*(<,>(a, b), c))"},
        // an opening quote ends no operand: the '<' after it opens a constructor
        {"'<a> %^ b';", "UNEVAL(%^(<,>(a), b))"},
        {"''<a> %* b'';", "UNEVAL(UNEVAL(%*(<,>(a), b)))"},
        {"'x' %+ <a> %* b;", "%+(UNEVAL(x), %*(<,>(a), b))"},
        {"'a' < 'b';", "LESSTHAN(UNEVAL(a), UNEVAL(b))"},
        {"a * b / c;", "PROD(a, 1, b, 1, c, -1)"},
        {"a * b^2;", "PROD(a, 1, b, 2)"},
        {"a / b^2;", "PROD(a, 1, b, -2)"},
        {"x^2 * y;", "PROD(x, 2, y, 1)"},
        {"a intersect b @ c &* d;", "&*(@(intersect(a, b), c), d)"},
        {"a %* b %. c %/ d;", "%/(%.(%*(a, b), c), d)"},
        {"x^2;", "PROD(x, 2)"},
        {"x^y;", "POWER(x, y)"},
        {"x**3;", "PROD(x, 3)"},
        {"a^+;", "POWER(a, %T)"},
        {"a^*;", "POWER(a, %H)"},
        {"a @@ b;", "@@(a, b)"},
        {"a %^ b;", "%^(a, b)"},
        {"2^-1;", "ERROR: `-` unexpected"},
        {"a*-b;", "ERROR: `-` unexpected"},
        {"n!!;", "factorial(factorial(n))"},
        {"a &x b &x c;", "&x(&x(a, b), c)"},
        {"&x a;", "&x(a)"},
        {"a &&x b &&x c;", "&&x(a, &&x(b, c))"},
        {"&&f (a, b);", "&&f(a, b)"},
        {"&* a;", "&*(a)"},
        {"a::b;", "DCOLON(a, b)"},
        {"a::b::c;", "ERROR: ambiguous use of `::`, please use parentheses"},
        {"++x;", "+=(x)"},
        {"--x;", "-=(x)"},
        {"x++;", "++(x)"},
        {"x--;", "--(x)"},
        {"x~;", "~[x]"},
        {"a assuming x > 0;", "assuming(LIST((a)), LIST((LESSTHAN(0, x))))"},
        {"a %assuming b, c;", "%assuming(LIST((a)), LIST((b, c)))"},
    };
    EXPECT_STATEMENTS(cases);
}

// The message names the operator once when both are the same, otherwise both in the order they
// were written. `**` is reported as `^`, since the two spell one operator. Parentheses lift the
// ambiguity and leave a POWER inside a POWER.
TEST_F(Parser, TwoPowerOperatorsInARowAreNamed)
{
    const StatementCase cases[] = {
        {"a^b^c;", "ERROR: ambiguous use of `^`, please use parentheses"},
        {"a@@b@@c;", "ERROR: ambiguous use of `@@`, please use parentheses"},
        {"a@@b%^c;", "ERROR: ambiguous use of `@@` and `%^`, please use parentheses"},
        {"a@@b^c;", "ERROR: ambiguous use of `@@` and `^`, please use parentheses"},
        {"a%^b@@c;", "ERROR: ambiguous use of `%^` and `@@`, please use parentheses"},
        {"a%^b%^c;", "ERROR: ambiguous use of `%^`, please use parentheses"},
        {"a%^b^c;", "ERROR: ambiguous use of `%^` and `^`, please use parentheses"},
        {"a^b@@c;", "ERROR: ambiguous use of `^` and `@@`, please use parentheses"},
        {"a**b%^c;", "ERROR: ambiguous use of `^` and `%^`, please use parentheses"},
        {"(a^b)^c;", "POWER(POWER(a, b), c)"},
    };
    EXPECT_STATEMENTS(cases);
}

// An element-wise operator becomes a call of `~` indexed by the operator's name. The arguments are
// the left operand, a marker and the right operand, with an empty sequence as the third argument
// for prefix and postfix forms. `>~` and `>=~` swap their operands just as the plain comparisons
// do.
TEST_F(Parser, ElementWiseForms)
{
    // The two spaces before $ are deliberate: one comes from the ", " separator, the other is the
    // first character of the marker's name, which makes it a different name from the plain `$`
    // operator. "f~(x)" is an ordinary call and carries no marker.
    const StatementCase cases[] = {
        {"a +~ b;", "~[+](a,  $, b)"},
        {"f~(x);", "~[f](x)"},
        {"a *~ b;", "~[*](a,  $, b)"},
        {"a .~ b;", "~[.](a,  $, b)"},
        {"a >~ b;", "~[<](b,  $, a)"},
        {"a >=~ b;", "~[<=](b,  $, a)"},
        {"a =~ b;", "~[=](a,  $, b)"},
        {"a and~ b;", "~[and](a,  $, b)"},
        {"a ^~ 2;", "~[^](a,  $, 2)"},
        {"a %*~ b;", "~[%*](a,  $, b)"},
        {"-~a;", "~[-](a,  $, ())"},
        {"not~ a;", "~[not](a,  $, ())"},
        {"n!~;", "~[!](n,  $, ())"},
        {"&x~ a;", "~[&x](a,  $, ())"},
        {"a ||~ b;", "~[||](a,  $, b)"},
    };
    EXPECT_STATEMENTS(cases);
}

// A decimal number is a call of the name Float on its digits without the dot and a power of ten.
// That power is the written exponent less the number of digits after the dot: 1.05e-3 gives 105
// and -3 - 2 = -5, while 1.5e3 gives 15 and 3 - 1 = 2.
TEST_F(Parser, NumbersInEveryDotForm)
{
    // Zeros after the dot still count, so 0.000 keeps the exponent -3, while leading zeros of an
    // integer vanish. A dot begins a number only where an operand may start: ".5" is a Float, but
    // in "1 .5" the operand 1 is already complete, so the dot is the operator and 5 an integer.
    const StatementCase cases[] = {
        {"1.5;", "Float(15, -1)"},
        {"1.05;", "Float(105, -2)"},
        {"2.;", "Float(2, 0)"},
        {".5;", "Float(5, -1)"},
        {"x := .5;", "ASSIGN(x, Float(5, -1))"},
        {"x * .25;", "PROD(x, 1, Float(25, -2), 1)"},
        {"1.5e3;", "Float(15, 2)"},
        {"1.05e-3;", "Float(105, -5)"},
        {".5e3;", "Float(5, 2)"},
        {"1e3;", "Float(1, 3)"},
        {"1.e3;", "Float(1, 3)"},
        {"123456789012.123456789012;", "Float(123456789012123456789012, -12)"},
        {"0.000;", "Float(0, -3)"},
        {"007;", "7"},
        {"12345678901234567890123;", "12345678901234567890123"},
        // a dot straight after an integer belongs to the number
        {"2.x;", "ERROR: missing operator or `;`"},
        {"2 . x;", ".(2, x)"},
        {"1 .5;", ".(1, 5)"},
        {"a.b.c;", ".(a, b, c)"},
        {"x.y;", ".(x, y)"},
        {"(2.).3;", ".(Float(2, 0), 3)"},
    };
    EXPECT_STATEMENTS(cases);
}

// Parentheses leave no node around a single expression, and a sequence inside a sequence is
// flattened, so "(a, b), c" has three members. LIST and SET hold one sequence, which is why "[a]"
// shows double parentheses, whereas the dump of a call merges the argument sequence into the
// call's own parentheses.
TEST_F(Parser, OperandsCallsAndConstructors)
{
    // In the angle-bracket rows, `;` or `|` forms the outer level and `,` the inner one, so "<1,
    // 2; 3, 4>" is a column of rows. With `;` even a single entry is wrapped as a row, but "<1 |
    // 2>" stays flat. A bare `>` closes the constructor, so "<a > b>" fails at b, while `<=` is
    // allowed inside. IF alternates conditions and bodies; an odd number of words means the last
    // is the else part.
    const StatementCase cases[] = {
        {"f(x)(y);", "f(x)(y)"},
        {"f();", "f()"},
        {"f(a, b);", "f(a, b)"},
        {"a[1, 2][3];", "a[1, 2][3]"},
        {"m:-x;", "MEMBER(m, x)"},
        {":-x;", "MEMBER((), x)"},
        {"m:-f(x);", "MEMBER(m, f)(x)"},
        {"a || b;", "CATENATE(a, b)"},
        {"\"s\" || 1 || x;", "CATENATE(CATENATE(\"s\", 1), x)"},
        {"a || (i, j);", "CATENATE(a, (i, j))"},
        {"'x + 1';", "UNEVAL(SUM(x, 1, 1, 1))"},
        {"''x'';", "UNEVAL(UNEVAL(x))"},
        {"{a, b};", "SET((a, b))"},
        {"{};", "SET(())"},
        {"[a];", "LIST((a))"},
        {"();", "()"},
        {"(a, b);", "(a, b)"},
        {"(x);", "x"},
        {"(a, b), c;", "(a, b, c)"},
        {"(x := 1);", "ASSIGN(x, 1)"},
        {"(x += 1);", "+=(x, 1)"},
        {"(local x := 2);", "_local(ASSIGN(x, 2))"},
        {"(for i to 2 do od);", "(FOR(i, 1, 1, 2, true, (), false))"},
        {"<1, 2; 3, 4>;", "<,>(<|>(1, 2), <|>(3, 4))"},
        {"<1, 2 | 3, 4>;", "<|>(<,>(1, 2), <,>(3, 4))"},
        {"<1 | 2>;", "<|>(1, 2)"},
        {"<1; 2>;", "<,>(<|>(1), <|>(2))"},
        {"<1, 2, 3>;", "<,>(1, 2, 3)"},
        {"<x>;", "<,>(x)"},
        {"<a <= b, c>;", "<,>(LESSEQ(a, b), c)"},
        {"<1 | 2; 3>;", "ERROR: cannot use `|` and `;` together in `<>` Matrix constructor"},
        {"<1; 2 | 3>;", "ERROR: cannot use `|` and `;` together in `<>` Matrix constructor"},
        {"<a > b>;", "ERROR: missing operator or `;`"},
        {"if a then b elif c then d else e fi;", "IF(a, b, c, d, e)"},
        {"if a then b end if;", "IF(a, b)"},
        {"if a then b; c end;", "IF(a, STATSEQ(b, c))"},
        {"x := if a then b else c end;", "ASSIGN(x, IF(a, b, c))"},
    };
    EXPECT_STATEMENTS(cases);
}

// Declarations and compound assignments become calls, for example _local(...) and +=(x, 1), so
// they need no node types. "break if c" is rewritten as an IF around the BREAK. An empty statement
// is the empty sequence, which differs from the 0 returned on failure and from the end marker.
TEST_F(Parser, Statements)
{
    // TRY holds the body, then a pair of strings and handler for each catch, then the finally part
    // if there is one: TRY(x, z) has a finally and no catch, and a catch without strings has () in
    // their place. In USE, m[x] and n:-y both end up as MEMBER, but an integer index such as m[1]
    // is refused.
    const StatementCase cases[] = {
        {"x := 1;", "ASSIGN(x, 1)"},
        {"a, b := 1, 2;", "ASSIGN((a, b), (1, 2))"},
        {"x := (a, b);", "ASSIGN(x, (a, b))"},
        {"x := for i do od;", "ASSIGN(x, FOR(i, 1, 1, (), true, (), false))"},
        {"x += 1;", "+=(x, 1)"},
        {"s ||= \"a\";", "||=(s, \"a\")"},
        {"x mod= 2;", "mod=(x, 2)"},
        {"a ,= b;", ",=(a, b)"},
        {"read \"f\";", "READ(\"f\")"},
        {"save a, \"f\";", "SAVE((a, \"f\"))"},
        {"error \"bad\", x;", "ERROR((\"bad\", x))"},
        {"error \"bad\";", "ERROR(\"bad\")"},
        {"error;", "ERROR(())"},
        {"return x;", "RETURN(x)"},
        {"return;", "RETURN(())"},
        {";", "()"},
        {"break;", "BREAK()"},
        {"break if c;", "IF(c, BREAK())"},
        {"next L;", "NEXT(L)"},
        {"next 2 if a and b;", "IF(AND(a, b), NEXT(2))"},
        {"local x, y::integer := 1;", "_local(x, ASSIGN(DCOLON(y, integer), 1))"},
        {"local (a, b::list) := f();", "_local(ASSIGN((a, DCOLON(b, list)), f()))"},
        {"global g := 2, h;", "_global(ASSIGN(g, 2), h)"},
        {"export e;", "_export(e)"},
        {"quit", "STOP()"},
        {"done;", "STOP()"},
        {"x := quit;", "ERROR: reserved words `quit`, `done`, or `stop` unexpected"},
        {"use m in x end use;", "USE((m), x)"},
        {"use a = 1, m[x], n:-y in y end;", "USE((EQUATION(a, 1), MEMBER(m, x), MEMBER(n, y)), y)"},
        {"use m[1] in x end;", "ERROR: invalid member name specification in use statement"},
        {"try x catch \"e\", \"f\": y finally z end try;", "TRY(x, (\"e\", \"f\"), y, z)"},
        {"try x catch: y catch \"e\": w end;", "TRY(x, (), y, (\"e\"), w)"},
        {"try x finally z end;", "TRY(x, z)"},
        {"try x end;", "TRY(x)"},
        {"x y;", "ERROR: missing operator or `;`"},
        {"1 2;", "ERROR: unexpected number"},
        {"x := ;", "ERROR: `;` unexpected"},
        {"x := 1 & 2;", "ERROR: invalid neutral operator"},
        {"f(x;", "ERROR: `;` unexpected"},
        {"option;", "ERROR: reserved word `option` or `options` unexpected"},
        {"x := 1 ## comment\n;", "ASSIGN(x, 1)"},
    };
    EXPECT_STATEMENTS(cases);
}

// A counting loop has seven words: variable, from, by, to, while, until's body and the until
// condition, in that order apart from the body standing just before until. A loop with `in` has
// five, the container replacing from, by and to.
TEST_F(Parser, LoopsWithTheirDefaults)
{
    // Parts left out are filled in: from and by are 1, to is empty, while is true, until is false,
    // and a missing variable is the empty sequence. An empty statement inside a body is dropped,
    // so "x; ; od" leaves x alone and not a STATSEQ.
    const StatementCase cases[] = {
        {"for i to 3 do x od;", "FOR(i, 1, 1, 3, true, x, false)"},
        {"for i from 1 by 2 to 10 while i < 5 do x; y od;",
         "FOR(i, 1, 2, 10, LESSTHAN(i, 5), STATSEQ(x, y), false)"},
        {"to 3 do x end do;", "FOR((), 1, 1, 3, true, x, false)"},
        {"do x until c;", "FOR((), 1, 1, (), true, x, c)"},
        {"while c do x; ; od;", "FOR((), 1, 1, (), c, x, false)"},
        {"for local i::integer to 3 do od;", "FOR(_local(DCOLON(i, integer)), 1, 1, 3, true, (), false)"},
        {"for x in L do y od;", "FOR(x, L, true, y, false)"},
        {"for i, x in L while c do y end;", "FOR((i, x), L, c, y, false)"},
        {"for local i, x::integer in L do od;", "FOR(_local(i, DCOLON(x, integer)), L, true, (), false)"},
        {"for x::integer in L do od;", "FOR(DCOLON(x, integer), L, true, (), false)"},
        {"in L do od;", "FOR((), L, true, (), false)"},
        {"for i from 1 from 2 do od;", "ERROR: repeated from part"},
        {"for i by 1 by 2 do od;", "ERROR: repeated by part"},
        {"for i to 1 to 2 do od;", "ERROR: repeated to part"},
        {"for i while a while b do od;", "ERROR: repeated while part"},
        {"for i do x; quit od;", "FOR(i, 1, 1, (), true, STATSEQ(x, STOP()), false)"},
        // "end do" closes the loop that "end" ends
        {"for i from x -> do end do od;", "ERROR: reserved word `od` unexpected"},
    };
    EXPECT_STATEMENTS(cases);
}

// The BINARY word of a PROC counts the positional parameters only: those with defaults count,
// while a keyword set in braces and a trailing $ do not. Thus "proc(x::integer, {k := 1})" has 1
// and "proc({})" has 0. A return type adds an eleventh word, and a module ends with its name
// instead of the count and location.
TEST_F(Parser, ProceduresModulesAndArrows)
{
    // Declarations in a proc body stay in the body as _local and _global calls, leaving the second
    // word LIST(()); only an arrow's local goes into that list. A uses part wraps the whole body,
    // declarations included. Several option parts of a proc are joined into one sequence, but a
    // module may have just one.
    const StatementCase cases[] = {
        {"proc(x::integer, {k := 1}) local y; y := x end proc;",
         "PROC((DCOLON(x, integer), SET((ASSIGN(k, 1)))), LIST(()), (), (), STATSEQ(_local(y), "
         "ASSIGN(y, x)), (), (), (), BINARY(1), ())"},
        {"proc() end;", "PROC((), LIST(()), (), (), (), (), (), (), BINARY(0), ())"},
        {"proc(x, $) option remember, arrow; option system; description \"d\", e; x end;",
         "PROC((x,  $), LIST(()), (remember, arrow, system), (), x, (\"d\", e), (), (), BINARY(1), ())"},
        {"proc(a := 1, b::list := [], c::~list) end;",
         "PROC((ASSIGN(a, 1), ASSIGN(DCOLON(b, list), LIST(())), DCOLON(c, ~list)), LIST(()), (), (), (), "
         "(), (), (), BINARY(3), ())"},
        {"proc(x::~list(integer)) end;",
         "PROC((DCOLON(x, ~list(integer))), LIST(()), (), (), (), (), (), (), BINARY(1), ())"},
        {"proc({[a, b] := 1, c::name := d, e::~t := f}) end;",
         "PROC((SET((ASSIGN(LIST((a, b)), 1), ASSIGN(DCOLON(c, name), d), ASSIGN(DCOLON(e, ~t), f)))), "
         "LIST(()), (), (), (), (), (), (), BINARY(0), ())"},
        {"proc({}) end;", "PROC((SET(())), LIST(()), (), (), (), (), (), (), BINARY(0), ())"},
        {"proc() :: integer; 1 end;", "PROC((), LIST(()), (), (), 1, (), (), (), BINARY(0), (), integer)"},
        {"proc() uses m; local x; global g; x end;",
         "PROC((), LIST(()), (), (), USE(LIST((m)), STATSEQ(_local(x), _global(g), x)), (), (), (), "
         "BINARY(0), ())"},
        {"proc() quit; end;", "PROC((), LIST(()), (), (), STOP(), (), (), (), BINARY(0), ())"},
        {"proc(x = 1) end;", "ERROR: use `:=` instead of `=` to specify default values for parameters"},
        {"proc({k = 1}) end;",
         "ERROR: use `:=` instead of `=` to specify default values for keyword parameters"},
        {"proc({k}) end;", "ERROR: missing default value for keyword parameter"},
        {"proc({k::integer, j := 1}) end;", "ERROR: missing default value for keyword parameter"},
        {"proc(x::~1) end;", "ERROR: invalid use of type coercion prefix"},
        {"proc() uses m; uses n; end;", "ERROR: repeated uses part"},
        {"proc() description \"a\"; description \"b\"; end;", "ERROR: repeated description part"},
        {"module m() export f; local x; global g, h; end module;",
         "MODDEF((), LIST(()), (), (), STATSEQ(_export(f), _local(x), _global(g, h)), (), (), (), m)"},
        {"local module m() end;", "MODDEF((), LIST(()), (), (), (), (), (), (), _local(m))"},
        {"x := export module m(a) end;", "ASSIGN(x, MODDEF((a), LIST(()), (), (), (), (), (), (), _export(m)))"},
        {"module() option a; option b; end;", "ERROR: repeated options part"},
        {"x -> x^2;", "PROC((x), LIST(()), (operator, arrow), (), PROD(x, 2), (), (), (), BINARY(1), ())"},
        {"(x, y::integer) -> x + y;",
         "PROC((x, DCOLON(y, integer)), LIST(()), (operator, arrow), (), SUM(x, 1, y, 1), (), (), (), "
         "BINARY(2), ())"},
        {"() -> 1;", "PROC((), LIST(()), (operator, arrow), (), 1, (), (), (), BINARY(0), ())"},
        {"x -> y -> x;",
         "PROC((x), LIST(()), (operator, arrow), (), PROC((y), LIST(()), (operator, arrow), (), x, (), (), "
         "(), BINARY(1), ()), (), (), (), BINARY(1), ())"},
        {"x -> local y; y;",
         "PROC((x), LIST((y)), (operator, arrow), (), y, (), (), (), BINARY(1), ())"},
        {"x -> for i do od;",
         "PROC((x), LIST(()), (operator, arrow), (), FOR(i, 1, 1, (), true, (), false), (), (), (), "
         "BINARY(1), ())"},
        {"(x, 1) -> x;",
         "ERROR: invalid parameter; functional operators require their parameters to be of type symbol "
         "or (symbol::type)"},
    };
    EXPECT_STATEMENTS(cases);
}

TEST_F(Parser, LabelsComeFromTheLabelQuery)
{
    TextParser tp("%1 + 1; %2;");
    // Label numbers index this vector directly, so entry 0 is a filler and %1 finds x. %2 lies
    // past the end, parseLabel returns 0, and the parser turns that into the undefined label
    // message.
    tp.source.labels = {0, naminstall("x")};
    EXPECT_EQ(tp.nextText(), "SUM(x, 1, 1, 1)");
    EXPECT_EQ(tp.nextText(), "ERROR: undefined label");
}

// Input that ends between statements gives the end marker, again on each later call, without
// touching the end-of-input callback. Input that ends inside a statement calls it once and returns
// 0, and the error callback stays silent. The terminator result is 0 after `:` and 1 after `;`.
TEST_F(Parser, ResultsAtTheEndOfInputAndTheTerminatorFlag)
{
    defaultLumoVariables.terminatorFlag = 1;
    TextParser tp("x := 1: y;\nquit");
    // Starts at a value the parser stores for neither terminator, so the 0 expected after `:`
    // proves that it was written.
    int64_t flag = -1;
    EXPECT_EQ(dump(tp.next(PARSE_NO_TRACKING, &flag)), "ASSIGN(x, 1)");
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(dump(tp.next(PARSE_NO_TRACKING, &flag)), "y");
    EXPECT_EQ(flag, 1);
    flag = -1;
    EXPECT_EQ(dump(tp.next(PARSE_NO_TRACKING, &flag)), "STOP()");
    EXPECT_EQ(flag, 1) << "quit leaves the flag as it was";
    EXPECT_EQ(tp.nextText(), "END");
    EXPECT_EQ(tp.nextText(), "END") << "the end of input stays the end";
    EXPECT_EQ(tp.source.eoiCalls, 0);

    TextParser cut("x := 1 +");
    EXPECT_EQ(cut.nextText(), "EOI ERROR");
    EXPECT_EQ(cut.source.eoiCalls, 1);
    EXPECT_TRUE(cut.source.errors.empty());

    // an unclosed first token is not the end of input between statements
    for (const char *open : {"\"abc;", "`abc", "(* abc", "x; \"abc; y;", "x;\n(* (* *)"}) {
        TextParser tp(open);
        std::string results;
        // The size limit keeps the test from looping for ever if the end marker never comes.
        for (std::string r; (r = tp.nextText()) != "END" && results.size() < 100;)
            results += r + " | ";
        // The two texts that begin with x hold a complete statement before the unclosed token. In
        // the one with a string, "y;" is swallowed by that string, so no y appears; in the other,
        // the comments nest, and the single close leaves the outer one open.
        EXPECT_EQ(results, open[0] == 'x' ? "x | EOI ERROR | " : "EOI ERROR | ") << open;
        EXPECT_EQ(tp.source.eoiCalls, 1) << open;
        EXPECT_TRUE(tp.source.errors.empty()) << open;
    }
}

TEST_F(Parser, CharactersReadAheadCarryOverUnlessReset)
{
    // a name is only over once the next character is seen, so "quit" leaves
    // the ';' read ahead: the reset callback hears of it
    TextParser tp("quit;x;");
    EXPECT_EQ(tp.nextText(), "STOP()");
    EXPECT_EQ(tp.source.resets, 1);
    EXPECT_EQ(tp.nextText(), "()") << "the ';' read ahead ends an empty statement";
    EXPECT_EQ(tp.nextText(), "x");
    EXPECT_EQ(tp.nextText(), "END");

    TextParser reset("quit;x;");
    EXPECT_EQ(reset.nextText(), "STOP()");
    // PARSE_RESET drops the `;` left over from quit, so the empty statement seen above does not
    // appear and x comes first.
    EXPECT_EQ(reset.nextText(PARSE_RESET | PARSE_NO_TRACKING), "x");

    // ';' ends its statement without looking further; ':' looks for ":="
    TextParser lines("a; b: c;");
    EXPECT_EQ(lines.nextText(), "a");
    EXPECT_EQ(lines.source.resets, 0);
    EXPECT_EQ(lines.nextText(), "b");
    // The space after "b:" was read to rule out ":=", so one character was left over when the
    // statement ended and the callback ran.
    EXPECT_EQ(lines.source.resets, 1);
    EXPECT_EQ(lines.nextText(), "c");
    EXPECT_EQ(lines.nextText(), "END");
}

// Flags of 0 leave tracking on, and the location then sits in word 10 of the PROC. The node checks
// are ASSERTs because the DAGElem calls after them rely on the node's shape.
TEST_F(Parser, ProceduresCarryTheirLocationWhenTracking)
{
    TextParser tp("f := proc(x)\n  x\nend;");
    ALGEB x = tp.next(0);
    ASSERT_TRUE(IsNodeOfType(x, ASSIGN)) << dump(x);
    ALGEB proc = DAGElem(x, 2);
    ASSERT_TRUE(IsNodeOfType(proc, PROC));
    // (LIST((file, line, start, end, type))); line n starts at 100 n
    ALGEB where = DAGElem(DAGElem(DAGElem(proc, 10), 1), 1);
    ASSERT_EQ(dump(where).substr(0, 5), "(0, 1");
    EXPECT_EQ(ImmValue(DAGElem(where, 3)), 105) << dump(where);
    EXPECT_EQ(ImmValue(DAGElem(where, 4)), 302) << dump(where);
    EXPECT_EQ(ImmValue(DAGElem(where, 5)), (SWORD)PROC);

    // next() defaults to PARSE_NO_TRACKING, which leaves the location word an empty sequence.
    TextParser off("f := proc(x) x end;");
    EXPECT_EQ(dump(DAGElem(DAGElem(off.next(), 2), 10)), "()");
}

TEST_F(Parser, ErrorHookRecoversFromSyntaxErrorsOnly)
{
    // Static, so the lambda can use it without a capture; a lambda that captures would not convert
    // to a plain function pointer. It is set to 0 separately because the initial value applies
    // just once per process, and a repeated run would go on counting.
    static int hookCalls;
    hookCalls = 0;
    auto hook = [](int64_t, const char *) -> int64_t {
        hookCalls++;
        return 1;
    };
    TextParser tp("x y; z;");
    tp.P.errorHook = hook;
    // After the hook returns 1, the rest of the bad statement is skipped and the same call goes on
    // to return the next one, with nothing sent to the error callback.
    EXPECT_EQ(tp.nextText(), "z");
    EXPECT_EQ(hookCalls, 1);
    EXPECT_TRUE(tp.source.errors.empty());

    TextParser grammar("for i from 1 from 2 do od; z;");
    grammar.P.errorHook = hook;
    // The loop is well formed as far as its tokens go and is refused for its repeated part, so the
    // message reaches the error callback although a hook is installed.
    EXPECT_EQ(grammar.nextText(), "ERROR: repeated from part");

    TextParser end("x y");
    end.P.errorHook = hook;
    // Skipping forward meets the end of the text, which counts as the ordinary end and not as a
    // statement cut short.
    EXPECT_EQ(end.nextText(), "END");
    ClearMParseData(&end.P);
    EXPECT_EQ(end.P.errorHook, nullptr);
}

// A parse started from inside the character callback of another one.
struct NestedSource : ParseSource {
    // Set before the inner parse begins, so that parse is started once at most.
    bool nested = false;
    std::string innerResult;
};

// The user pointer was passed as a LexSource pointer, so it has to be cast back to that type first
// and only then down to NestedSource. The inner parser reads through lexGetc and never enters this
// function.
int nestingGetc(void *user)
{
    auto *s = static_cast<NestedSource *>(static_cast<LexSource *>(user));
    // Index 3 of the outer text is the '=' of ":=", so the inner parse runs while the outer one is
    // in the middle of a token.
    if (!s->nested && s->at == 3) {
        s->nested = true;
        TextParser inner("y := 2; z");
        s->innerResult = inner.nextText();
        // The inner text lacks its last terminator, so the inner parser both completes a statement
        // and gives one up at the end of input, all within the outer callback.
        s->innerResult += " | " + inner.nextText();
    }
    return lexGetc(user);
}

TEST_F(Parser, NestedParseInsideACallbackLeavesTheOuterIntact)
{
    NestedSource source;
    source.text = "x := 1 + a;";
    ParseTavixData P;
    MakeParseTavixData(&P, nestingGetc, lexEoi, lexError, lexWarning, nullptr, lexLine, lexReset, 0);
    ALGEB x = ParseTavix(&P, PARSE_NO_TRACKING, nullptr, static_cast<LexSource *>(&source));
    EXPECT_EQ(dump(x), "ASSIGN(x, SUM(1, 1, a, 1))");
    EXPECT_EQ(source.innerResult, "ASSIGN(y, 2) | EOI ERROR");
    // With the outer call finished, no parse may still be registered as active.
    EXPECT_EQ(ActiveParse(), nullptr);
}

// Copying the sum for every added term would take about 2 + 4 + ... + 40000 words, some 400
// million. The limit of 20 times the finished node is about 800 thousand words, so it allows for
// repeated enlargement but not for a copy per term.
TEST_F(Parser, LongSumsGrowInLinearSpace)
{
    std::string text = "x1";
    for (int i = 2; i <= 20000; i++)
        text += " + x" + std::to_string(i);
    text += ";";
    TextParser tp(text);
    ALGEB before = TotalSizeDAGArea();
    ALGEB sum = tp.next();
    ASSERT_TRUE(IsNodeOfType(sum, SUM));
    // One header word plus a term and a coefficient for each of the 20000 terms.
    EXPECT_EQ(DAGLength(sum), 1u + 2 * 20000);
    EXPECT_LT(TotalSizeDAGArea() - before, (ALGEB)20 * 40001 * sizeof(ALGEB));
}

TEST_F(Parser, DeepNestingRunsOutOfStackWithAMessage)
{
    // a million levels fit the stacks (one entry each) ...
    const size_t fits = 1000000;
    TextParser deep(std::string(fits, '(') + "x" + std::string(fits, ')') + ";");
    EXPECT_EQ(deep.nextText(), "x");
    // ... but not more than 2^20
    const size_t tooDeep = 1u << 20;
    TextParser over(std::string(tooDeep, '(') + "x" + std::string(tooDeep, ')') + ";");
    EXPECT_EQ(over.nextText(), "ERROR: memory exhausted");
    // A new parser must work after the exhausted one, so the failure may leave nothing behind that
    // affects later parses.
    TextParser after("y;");
    EXPECT_EQ(after.nextText(), "y");
}

// Null callbacks are replaced by defaults that can be called directly: the label query finds
// nothing, and the line query reports -1 with an empty file name instead of a null one.
TEST_F(Parser, DefaultsOfMakeParseTavixData)
{
    ParseTavixData P;
    MakeParseTavixData(&P, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
    EXPECT_NE(P.getc, nullptr);
    EXPECT_NE(P.reset, nullptr);
    EXPECT_EQ(P.labelQuery(nullptr, 1), 0u);
    // info and file start with values other than the expected ones, so the checks show that the
    // default line query writes both.
    int64_t info = 0;
    const char *file = nullptr;
    EXPECT_EQ(P.lineQuery(nullptr, &info, &file), -1);
    EXPECT_EQ(info, -1);
    EXPECT_STREQ(file, "");
    EXPECT_EQ(P.console, 1);
    EXPECT_EQ(P.pushback, -2);
    EXPECT_EQ(P.lastToken, -2);
    EXPECT_EQ(P.reserved, 1);
    // Both entry points accept a null record, and the parse then returns 0 as it does for any
    // failure.
    ClearMParseData(nullptr);
    EXPECT_EQ(ParseTavix(nullptr, 0, nullptr, nullptr), 0u);
}

} // namespace

// The lexer: token kinds, values and positions; messages and callbacks.
#include <gtest/gtest.h>

#include "core/reserved.h"
#include "tests/core/expression_area_fixture.h"
#include "tests/core/lexer_fixture.h"

namespace {

// Feeds short texts through the lexer and compares the tokens, positions, messages and callback
// counts with expected ones. A LexParse supplies the characters and enters its parse record;
// NextToken takes no argument and works on the parse entered, so a LexParse must be alive before
// it is called, and the token is then read from currentToken. Most tables of cases go through
// lexAll, which turns a whole text into one string. Later tests call the token pool, the label
// query, the decimal joining and the error reporting directly, and the last ones check the
// reserved-word and token-kind tables without a parse.
class Lexer : public ExpressionArea {};

struct StreamCase {
    // C++ takes one level of backslashes first: "\\x41" reaches the lexer as an escape sequence to
    // decode, while "\xC3\xA9" arrives as two raw bytes.
    const char *text;
    // Compared verbatim with the lexAll dump, so spacing counts and the text must end in EOF or
    // ERROR.
    const char *tokens;
};

TEST_F(Lexer, TokenStreams)
{
    // The fraction of 1.05 is the integer 5, so the dump adds #2, the number of digits read, which
    // keeps it apart from 1.5. With an exponent the fraction itself becomes the real number: 1.5e3
    // ends in REAL:5e3, not in one token for the whole float.
    const StreamCase cases[] = {
        // numbers and the dots the parser builds floats from
        {"1.5", "INTEGER:1 DOT_DECIMAL INTEGER:5 EOF"},
        {"1.5e3", "INTEGER:1 DOT_DECIMAL REAL:5e3 EOF"},
        {"1.05", "INTEGER:1 DOT_DECIMAL INTEGER:5#2 EOF"},
        {"1.;", "INTEGER:1 DOT_DECIMAL ; EOF"},
        {"x:=.5", "NAME:x ASSIGN DOT_LD INTEGER:5 EOF"},
        {"007", "INTEGER:7#3 EOF"},
        {"0", "INTEGER:0 EOF"},
        {"1.e3 2e-5 3E+07 4d2 5D0", "REAL:1e3 REAL:2e-5 REAL:3e7 REAL:4e2 REAL:5e0 EOF"},
        {"6e", "REAL:6e0 EOF"},
        {"1e12345678901234567890", "REAL:1e12345678901234567890 EOF"},
        {"1 .5", "INTEGER:1 DOT_WHITE_LD INTEGER:5 EOF"},
        // machine values, the 64-bit edge and limbs
        {"922337203685477580", "INTEGER:922337203685477580 EOF"},
        {"9223372036854775807", "INTEGER:9223372036854775807 EOF"},
        {"9223372036854775808", "INTEGER:9223372036854775808 EOF"},
        {"18446744073709551616", "INTEGER:18446744073709551616 EOF"},
        {"000123456789012345678901234567890",
         "INTEGER:123456789012345678901234567890#33 EOF"},
        // the five dots and the ranges
        {"x.y x . y x .y x. y", "NAME:x DOT_LD NAME:y NAME:x DOT_WHITE NAME:y NAME:x DOT_WHITE_LD "
                                "NAME:y NAME:x DOT NAME:y EOF"},
        {"a.=b", "NAME:a DOT_ASSIGN NAME:b EOF"},
        {"1..2 a...b", "INTEGER:1 RANGE INTEGER:2 NAME:a RANGE NAME:b EOF"},
        {"[1..] x[..] f(.. ) {1..}", "[ INTEGER:1 RANGE_OPEN ] NAME:x [ RANGE_OPEN ] NAME:f ( "
                                     "RANGE_OPEN ) { INTEGER:1 RANGE_OPEN } EOF"},
        {"a..# c\n;", "NAME:a RANGE_OPEN ; EOF"},
        // tilde: a name after white space or a listed token, else bare
        {"a +~ b", "NAME:a + ~ NAME:b EOF"},
        {"f~(x)", "NAME:f ~ ( NAME:x ) EOF"},
        {"(~x)", "( NAME:~x ) EOF"},
        {"~", "~ EOF"},
        {"~a_1$", "NAME:~a_1$ EOF"},
        {"do~x and~y", "DO NAME:~x AND ~ NAME:y EOF"},
        {"x:=~y", "NAME:x ASSIGN NAME:~y EOF"},
        // percent: element-wise after an operand, labels, names
        {"a%+b", "NAME:a EW_ADD:%+ NAME:b EOF"},
        {"%+b", "NAME:% + NAME:b EOF"},
        // ... also after a factorial and after the '>' closing a constructor,
        // but not after a relation's '>' nor at the start of an operand
        {"n!%+m", "NAME:n ! EW_ADD:%+ NAME:m EOF"},
        {"<a,b>%*c", "< NAME:a , NAME:b > EW_MUL:%* NAME:c EOF"},
        {"m <a,b>%*c", "NAME:m < NAME:a , NAME:b > NAME:% * NAME:c EOF"},
        {"<f(a>b)>%^c", "< NAME:f ( NAME:a > NAME:b ) > EW_POW:%^ NAME:c EOF"},
        {"a>%+b <%+b>", "NAME:a > NAME:% + NAME:b < NAME:% + NAME:b > EOF"},
        {"<<a>%+b>%-c", "< < NAME:a > EW_ADD:%+ NAME:b > EW_ADD:%- NAME:c EOF"},
        {"(a)%*b a%.b a%/b a%-b 2%^3",
         "( NAME:a ) EW_MUL:%* NAME:b NAME:a EW_MUL:%. NAME:b NAME:a EW_MUL:%/ NAME:b NAME:a "
         "EW_ADD:%- NAME:b INTEGER:2 EW_POW:%^ INTEGER:3 EOF"},
        {"%1 %% %%% %%%% %abc %?x %assuming",
         "LABEL INTEGER:1 NAME:%% NAME:%%% NAME:%%% NAME:% NAME:%abc NAME:%?x PCASSUMING EOF"},
        // names and reserved words
        {"x? _a1 \xC3\xA9t\xC3\xA9", "NAME:x? NAME:_a1 NAME:\xC3\xA9t\xC3\xA9 EOF"},
        {"and= and =", "AND_ASSIGN AND = EOF"},
        {"implies= intersect= minus= mod= or= union= xor=",
         "IMPLIES_ASSIGN INTERSECT_ASSIGN MINUS_ASSIGN MOD_ASSIGN OR_ASSIGN UNION_ASSIGN XOR_ASSIGN EOF"},
        {"option options quit done stop", "OPTION OPTION DONE DONE DONE EOF"},
        {"to= proc", "TO = PROC EOF"},
        // strings and quoted names
        {"\"ab\" \"cd\"", "STRING:abcd EOF"},
        {"\"ab\" # c\n (* d *) \"cd\";", "STRING:abcd ; EOF"},
        {"\"a\"\"b\" \"\"", "STRING:a\"b EOF"},
        {"\"a\\\"b\\nc\\`d\"", "STRING:a\"b\nc`d EOF"},
        {"\"a\\\nb\"", "STRING:ab EOF"},
        {"`a``b` `x\\`y` ``", "NAME:a`b NAME:x`y NAME: EOF"},
        {"\"abc", "ERROR"},
        // escapes in the character source
        {"\\x41\\x4a", "NAME:AJ EOF"},
        {"\\x4z", "NAME:z EOF"},
        {"ab\\\ncd", "NAME:abcd EOF"},
        {"a\\ \nb", "NAME:a NAME:b EOF"},
        {"\"\\a\\b\\e\\f\\r\\t\\v\\q\"", "STRING:\a\b\x1b\f\r\t\vq EOF"},
        {"x\\ny", "NAME:x NAME:y EOF"},
        // neutral operators
        {"&foo &&bar &+ &&- &* &** &&", "NEUTRAL:&foo DNEUTRAL:&&bar NEUTRAL:&+ DNEUTRAL:&&- "
                                         "AMPSTAR:&* NEUTRAL:&** NEUTRAL:&& EOF"},
        {"&(x) &!=> &_ &#c", "NEUTRAL:&( NAME:x ) NEUTRAL:&!=> NEUTRAL:&_ BAD_NEUTRAL EOF"},
        {"& x", "BAD_NEUTRAL NAME:x EOF"},
        // every operator
        {"** *= ++ += ,= -- -> -= /= :- :: := <> <= >= @@ ^= || ||=",
         "^ MUL_ASSIGN INCREMENT ADD_ASSIGN COMMA_ASSIGN DECREMENT ARROW SUB_ASSIGN DIV_ASSIGN "
         "MEMBER DCOLON ASSIGN NE LE GE ATAT POW_ASSIGN CAT CAT_ASSIGN EOF"},
        {"! $ ' ( ) * + , - / : ; < = > @ [ ] ^ { | }",
         "! $ ' ( ) * + , - / : ; < = > @ [ ] ^ { | } EOF"},
        {"? \\\\ \\a", "? \\ char(7) EOF"},
        // comments
        {"a # c\nb", "NAME:a NAME:b EOF"},
        {"a (* x (* y *) z *) b", "NAME:a NAME:b EOF"},
        {"a(*x*)+(*y\n*)b (a)", "NAME:a + NAME:b ( NAME:a ) EOF"},
        {"a (* open", "NAME:a ERROR"},
        {"", "EOF"},
    };
    for (const StreamCase &c : cases) {
        // A fresh parse for each case keeps lookahead, positions and pooled tokens of one text out
        // of the next; its destructor leaves the parse before the next one is entered.
        LexParse lp(c.text);
        EXPECT_EQ(lexAll(lp), c.tokens) << "input: " << c.text;
    }
}

TEST_F(Lexer, OperatorsCarryTheirCharacter)
{
    LexParse lp("a**b^c f~");
    std::vector<int64_t> ops;
    for (int kind; (kind = NextToken()) != TK_EOF;)
        ops.push_back(lp.P.currentToken->op);
    // The seven entries stand for a, **, b, ^, c, f and ~. Both spellings of the power operator
    // carry '^', and names carry 0.
    EXPECT_EQ(ops, (std::vector<int64_t>{0, '^', 0, '^', 0, 0, '~'}));
}

TEST_F(Lexer, NamesAndStringsAreUnique)
{
    LexParse lp("abc `abc` \"abc\"");
    NextToken();
    // The value is copied out because currentToken moves on with the next NextToken. Names are the
    // same when their node is the same, so comparing the two ALGEB values is enough; a string with
    // equal text must still be a different node.
    ALGEB plain = lp.P.currentToken->value;
    NextToken();
    EXPECT_EQ(lp.P.currentToken->value, plain) << "a quoted name is the same NAME";
    NextToken();
    EXPECT_EQ(DAGTypeOf(lp.P.currentToken->value), STRING);
    EXPECT_NE(lp.P.currentToken->value, plain);
}

struct PositionCase {
    const char *text;
    const char *tokens;
};

// Line n starts at 100 * n (the fixture's line query), so 203 is line 2, column 3.
TEST_F(Lexer, TokenPositions)
{
    const PositionCase cases[] = {
        {"ab := 12;\n  x", "NAME:ab@100-101 ASSIGN@103-104 INTEGER:12@106-107 ;@108-108 NAME:x@202-202 "
                           "EOF@202-202"},
        {"1.5", "INTEGER:1@100-100 DOT_DECIMAL@101-101 INTEGER:5@102-102 EOF@102-102"},
        {"\"ab\"\n \"cd\" ;", "STRING:abcd@100-204 ;@206-206 EOF@206-206"},
        {"[1.. ]", "[@100-100 INTEGER:1@101-101 RANGE_OPEN@102-103 ]@105-105 EOF@105-105"},
        {"(* c\n *) a", "NAME:a@204-204 EOF@204-204"},
        {"(a)", "(@100-100 NAME:a@101-101 )@102-102 EOF@102-102"},
    };
    for (const PositionCase &c : cases) {
        LexParse lp(c.text);
        EXPECT_EQ(lexAll(lp, true), c.tokens) << "input: " << c.text;
    }
}

TEST_F(Lexer, LineQueryOncePerLineAndFileNames)
{
    LexParse lp("a\nb\n\nc");
    lp.source.files = {"one.mpl", "", "two.mpl", "two.mpl"};
    std::vector<std::string> files;
    std::vector<int64_t> lines;
    for (int kind; (kind = NextToken()) != TK_EOF;) {
        ALGEB f = lp.P.currentToken->file;
        files.push_back(f ? NodeText(f) : "");
        lines.push_back(lp.P.currentToken->line);
    }
    EXPECT_EQ(lp.source.lineCalls, 4);
    EXPECT_EQ(lines, (std::vector<int64_t>{1, 2, 4}));
    EXPECT_EQ(files, (std::vector<std::string>{"one.mpl", "one.mpl", "two.mpl"}))
        << "a line without a file name keeps the current one";
}

TEST_F(Lexer, TokenLocationExpression)
{
    LexParse lp("\n  abc");
    lp.source.files = {"", "f.mpl"};
    NextToken();
    ALGEB loc = TokenLocation(lp.P.currentToken);
    // The location is nested: a sequence holding a list, which holds another sequence with the
    // file name, line, start, end and node type. Each level is checked with ASSERT because the
    // next one reads an element from it.
    ASSERT_TRUE(IsNodeOfType(loc, EXPSEQ));
    ALGEB list = DAGElem(loc, 1);
    ASSERT_TRUE(IsNodeOfType(list, LIST));
    ALGEB where = DAGElem(list, 1);
    ASSERT_TRUE(IsNodeOfType(where, EXPSEQ));
    // DAGLength is one more than the number of elements counted from 1, so 6 means elements 1 to
    // 5.
    ASSERT_EQ(DAGLength(where), 6u);
    EXPECT_STREQ(NodeText(DAGElem(where, 1)), "f.mpl");
    EXPECT_EQ(DAGElem(where, 2), ImmInt(2));
    EXPECT_EQ(DAGElem(where, 3), ImmInt(202));
    EXPECT_EQ(DAGElem(where, 4), ImmInt(204));
    EXPECT_EQ(DAGElem(where, 5), ImmInt(NAME));
    EXPECT_EQ(TokenLocation(lp.P.currentToken), loc) << "built once";

    // LexParse turns tracking on. It is switched off before the next token is read, here the end
    // of input, so that token is made without a location.
    lp.P.track = 0;
    NextToken();
    EXPECT_EQ(TokenLocation(lp.P.currentToken), 0u) << "no location without tracking";
}

// Errors and warnings are compared as whole lists, so an empty list asserts that nothing was
// reported, and a message given twice must be listed twice.
struct MessageCase {
    const char *text;
    bool interactive, console;
    std::vector<std::string> files;
    const char *tokens;
    std::vector<std::string> errors, warnings;
};

TEST_F(Lexer, ErrorsAndWarnings)
{
    // The warning for an open string or quoted name appears here with interactive alone. The one
    // for a comment appears with interactive and console both set and no file name, and comes once
    // per line break inside it: "(* a\nb\n*)" has two breaks and gives two warnings. Dropping
    // either flag, or naming a file, silences it.
    const MessageCase cases[] = {
        {"\\x00", false, false, {}, "ERROR", {"invalid NUL character produced by escape sequence"}, {}},
        {"a \\\"", false, false, {}, "NAME:a ERROR", {"escaped character outside a string"}, {}},
        {"a \\`", false, false, {}, "NAME:a ERROR", {"escaped character outside a string"}, {}},
        {"\"ab\ncd\"", true, false, {}, "STRING:ab\ncd EOF", {}, {"incomplete string; use \" to end the string"}},
        {"`ab\ncd`", true, false, {}, "NAME:ab\ncd EOF", {}, {"incomplete quoted name; use ` to end the name"}},
        {"\"ab\ncd\"", false, false, {}, "STRING:ab\ncd EOF", {}, {}},
        {"(* a\nb\n*) x", true, true, {}, "NAME:x EOF", {},
         {"incomplete comment; use *) to end the comment", "incomplete comment; use *) to end the comment"}},
        {"(* a\nb *) x", true, false, {}, "NAME:x EOF", {}, {}},
        {"(* a\nb *) x", false, true, {}, "NAME:x EOF", {}, {}},
        {"(* a\nb *) x", true, true, {"f", "f", "f"}, "NAME:x EOF", {}, {}},
    };
    for (const MessageCase &c : cases) {
        LexParse lp(c.text, c.interactive, c.console);
        // Set before the first token is read, because lexLine looks the names up at the moment it
        // is called.
        lp.source.files = c.files;
        EXPECT_EQ(lexAll(lp), c.tokens) << "input: " << c.text;
        EXPECT_EQ(lp.source.errors, c.errors) << "input: " << c.text;
        EXPECT_EQ(lp.source.warnings, c.warnings) << "input: " << c.text;
    }
}

// The end of input inside a string, a quoted name or a comment is the
// end-of-input error, reported once through eoi, at a statement's first
// token too; between tokens it is the end-of-input token.
TEST_F(Lexer, EndOfInputInsideATokenIsTheEndOfInputError)
{
    // lexEoi just counts and returns, so ERROR in the dump shows that the lexer still ends with
    // parse_error afterwards. Comments nest: in "(* a (* b *)" the one closing mark ends the inner
    // comment and leaves the outer one open.
    const struct {
        const char *text;
        const char *tokens;
        int eois;
    } cases[] = {
        {"\"abc;", "ERROR", 1},
        {"`abc", "ERROR", 1},
        {"(* abc", "ERROR", 1},
        {"(* a (* b *)", "ERROR", 1},
        {"x \"ab\\\"", "NAME:x ERROR", 1},   // an escaped quote does not close it
        {"\"ab\" \"cd", "ERROR", 1},
        {"\"ab\" (* c", "ERROR", 1},
        {"x # c", "NAME:x EOF", 0},
        {"\"ab\" ", "STRING:ab EOF", 0},
        {"x\\", "NAME:x EOF", 0},
    };
    for (const auto &c : cases) {
        LexParse lp(c.text);
        EXPECT_EQ(lexAll(lp), c.tokens) << "input: " << c.text;
        EXPECT_EQ(lp.source.eoiCalls, c.eois) << "input: " << c.text;
        EXPECT_TRUE(lp.source.errors.empty()) << "input: " << c.text;
    }
}

TEST_F(Lexer, EndOfInputForgetsTheCharacterState)
{
    LexParse lp("a");
    EXPECT_EQ(NextToken(), TK_NAME);
    // The lexer has to meet the end of the text to know that the name is finished, yet the flag
    // stays 0 until the end-of-input token itself is returned.
    EXPECT_EQ(lp.P.endOfInput, 0);
    EXPECT_EQ(NextToken(), TK_EOF);
    EXPECT_EQ(lp.P.endOfInput, 1);
    EXPECT_EQ(lp.P.lastToken, CH_NONE);
    EXPECT_EQ(lp.P.current, CH_NONE);
    EXPECT_EQ(lp.P.lookahead, CH_NONE);
}

TEST_F(Lexer, StatementsContinueWhereTheLastOneStopped)
{
    // the lookahead after ';' stays in the record for the next statement
    LexParse lp("a;b");
    EXPECT_EQ(lexAll(lp), "NAME:a ; NAME:b EOF");
}

TEST_F(Lexer, BackslashUResetsPositionsAndCallsReset)
{
    LexParse lp("ab \\u");
    // The escape leaves a lone backslash token and no NAME:u. The reset is seen through the
    // counter that lexReset raises.
    EXPECT_EQ(lexAll(lp), "NAME:ab \\ EOF");
    EXPECT_EQ(lp.source.resets, 1);
}

// A parse that starts inside the get-character callback of another leaves
// the outer parse's characters and tokens alone.
TEST_F(Lexer, NestedParseInsideACallback)
{
    // source must stay the first member. The parse's user pointer is set to the Outer below, while
    // lexLine and the other fixture callbacks still installed cast that pointer straight to
    // LexSource.
    struct Outer {
        LexSource source;
        std::string inner;
    };
    // A lambda stored in a plain function pointer cannot capture, so it reaches the test's data
    // through this static pointer.
    static Outer *outer;
    Outer o;
    outer = &o;
    o.source.text = "abc def";
    LexParse lp("");
    lp.P.user = &o;
    lp.P.getc = [](void *) -> int {
        // True once, when a and b have been read and c is requested, so the inner parse runs in
        // the middle of the name abc. The inner LexParse is destroyed at the end of this block,
        // which leaves its parse before c is handed to the outer one.
        if (outer->source.at == 2) {
            LexParse nested("x + 1");
            outer->inner = lexAll(nested);
        }
        return lexGetc(&outer->source);
    };
    EXPECT_EQ(lexAll(lp), "NAME:abc NAME:def EOF");
    EXPECT_EQ(o.inner, "NAME:x + INTEGER:1 EOF");
}

TEST_F(Lexer, TokenPoolGrowsAndReuses)
{
    LexParse lp("");
    std::vector<ParseToken *> tokens;
    // Asks for more than three times TOKEN_BLOCK_RECORDS so that the pool has to grow repeatedly.
    // The values are checked after the last request: a record handed out twice would by then hold
    // the later number.
    for (int i = 0; i < 3 * TOKEN_BLOCK_RECORDS + 5; i++)
        tokens.push_back(NewToken(nullptr, nullptr, ImmInt(i)));
    for (size_t i = 0; i < tokens.size(); i++)
        ASSERT_EQ(tokens[i]->value, ImmInt((SWORD)i)) << "a record was handed out twice";
    ParseToken *released = tokens[17];
    ReleaseToken(released);
    ReleaseToken(released);   // a second release must not enter it twice
    ParseToken *again = NewToken(nullptr, nullptr, 0);
    EXPECT_EQ(again, released);
    EXPECT_EQ(again->live, 1);
    // Had the double release listed the record twice, this second request would return it while
    // again is still using it.
    EXPECT_NE(NewToken(nullptr, nullptr, 0), released);
}

TEST_F(Lexer, NewTokenSpansItsFirstAndLastTokens)
{
    LexParse lp("ab +\n cd");
    NextToken();
    // Copied by value, so that first keeps the positions of ab whatever happens to the current
    // token in the two calls that follow.
    ParseToken first = *lp.P.currentToken;
    NextToken();
    NextToken();
    ParseToken last = *lp.P.currentToken;
    ParseToken *t = NewToken(&first, &last, ImmInt(1));
    EXPECT_EQ(t->start, 100);
    EXPECT_EQ(t->end, 202);
    EXPECT_EQ(t->line, 1);
    EXPECT_EQ(NewToken(nullptr, &last, 0)->start, 201);
}

TEST_F(Lexer, LabelValueAsksOnlyForNonNegativeLabels)
{
    LexParse lp("");
    // Static because the callback is a lambda without captures. It keeps its value between runs of
    // the test, hence the assignment below.
    static int64_t asked;
    asked = -1;
    lp.P.labelQuery = [](void *, int64_t n) -> ALGEB {
        asked = n;
        return ImmInt(n * 10);
    };
    // A query for -1 would have returned ImmInt(-10), so the result 0 shows that the callback was
    // bypassed.
    EXPECT_EQ(LabelValue(ImmInt(-1)), 0u);
    EXPECT_EQ(asked, -1);
    EXPECT_EQ(LabelValue(ImmInt(3)), ImmInt(30));
    EXPECT_EQ(asked, 3);
}

TEST_F(Lexer, JoinDecimal)
{
    // The digits are joined as if the dot were absent: 12.05 becomes 12 * 100 + 5 = 1205, and
    // 3.000 becomes 3 * 1000 + 0 = 3000. The longer texts take the result, or a part as well,
    // beyond 64 bits.
    struct Case {
        const char *text;
        const char *joined;
    } cases[] = {
        {"12.05", "1205"},
        {"0.5", "5"},
        {"3.000", "3000"},
        {"123456789012.345678901234", "123456789012345678901234"},
        {"1.00000000000000000005", "100000000000000000005"},
        {"98765432109876543210.5", "987654321098765432105"},
    };
    for (const Case &c : cases) {
        LexParse lp(c.text);
        NextToken();
        ALGEB i = lp.P.currentToken->value;
        // Two steps: over DOT_DECIMAL and on to the fraction. The values 12 and 5 alone cannot
        // tell 12.05 from 12.5, so JoinDecimal depends on the digit count the fraction has just
        // left in the parse and has to be called before another number is read.
        NextToken();
        NextToken();
        EXPECT_EQ(integerText(JoinDecimal(i, lp.P.currentToken->value)), c.joined) << c.text;
    }
}

TEST_F(Lexer, SyntaxErrorMessages)
{
    // Kinds without a text of their own, such as TK_RANGE_OPEN, TK_DNEUTRAL and '~', give back the
    // message passed in. Kinds that stand for several spellings name them together, as TK_DONE
    // does for quit, done and stop.
    struct Case {
        int kind;
        const char *message;
    } cases[] = {
        {TK_BAD_NEUTRAL, "invalid neutral operator"},
        {TK_OPTION, "reserved word `option` or `options` unexpected"},
        {TK_DONE, "reserved words `quit`, `done`, or `stop` unexpected"},
        {TK_AMPSTAR, "`&*` unexpected"},
        {TK_DOT_WHITE, "`.` unexpected"},
        {TK_RANGE, "`..` unexpected"},
        {TK_RANGE_OPEN, "syntax error"},
        {TK_GE, "`>=` unexpected"},
        {'(', "`(` unexpected"},
        {'|', "`|` unexpected"},
        {TK_CAT, "`||` unexpected"},
        {'\'', "unexpected single forward quote"},
        {TK_EOF, "unexpected end of input"},
        {TK_LABEL, "unexpected label"},
        {TK_NAME, "missing operator or `;`"},
        {TK_INTEGER, "unexpected number"},
        {TK_REAL, "unexpected real number"},
        {TK_NEUTRAL, "unexpected neutral operator"},
        {TK_DNEUTRAL, "syntax error"},
        {TK_STRING, "unexpected string"},
        {TK_EW_MUL, "`%*`, `%.`, or `%/` unexpected"},
        {TK_IF, "reserved word `if` unexpected"},
        {TK_PCASSUMING, "reserved word `%assuming` unexpected"},
        {'?', "character `?` unexpected"},
        {'~', "syntax error"},
        {TK_ADD_ASSIGN, "syntax error"},
        {200, "symbol unexpected"},
        {7, "control character `\\a` unexpected"},
        {27, "control character `\\e` unexpected"},
        {1, "control character unexpected"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(SyntaxErrorMessage("syntax error", c.kind), c.message) << kindText(c.kind);
    // Just the generic "syntax error" is refined by the token; another message passes through
    // unchanged even though TK_NAME has its own text.
    EXPECT_STREQ(SyntaxErrorMessage("memory exhausted", TK_NAME), "memory exhausted");
}

TEST_F(Lexer, ParseErrorReportsOnceAndHonoursTheHookOnlyForSyntaxErrors)
{
    LexParse lp("x");
    NextToken();
    EXPECT_THROW(ParseError("syntax error"), orvandel::tavix::parse_error);
    EXPECT_EQ(lp.source.errors, std::vector<std::string>{"missing operator or `;`"});

    static std::vector<std::string> hooked;
    // A result of 1 tells ParseError that the error has been dealt with, so it returns instead of
    // throwing. "memory exhausted" bypasses the hook, which is why hooked still has one entry
    // afterwards.
    lp.P.errorHook = [](int64_t, const char *m) -> int64_t {
        hooked.push_back(m);
        return 1;
    };
    EXPECT_NO_THROW(ParseError("syntax error"));
    EXPECT_THROW(ParseError("memory exhausted"), orvandel::tavix::parse_error);
    EXPECT_EQ(hooked, std::vector<std::string>{"missing operator or `;`"});
    EXPECT_EQ(lp.source.errors.back(), "memory exhausted");

    NextToken();   // end of input
    // The hook is still installed and would return 1, yet at the end of input ParseError throws
    // and reports through eoi.
    EXPECT_THROW(ParseError("syntax error"), orvandel::tavix::parse_error);
    EXPECT_EQ(lp.source.eoiCalls, 1);
}

TEST_F(Lexer, HugeLiteralsAndLongTokens)
{
    // At nine decimal digits per limb this literal takes 22223 limbs. It starts with a 7, so
    // integerText has no leading zeros of the source to drop and the texts can be compared
    // directly.
    std::string digits(200000, '7');
    std::string name(100000, 'n');
    LexParse lp(digits + " " + name + " \"" + name + "\"");
    EXPECT_EQ(NextToken(), TK_INTEGER);
    EXPECT_EQ(integerText(lp.P.currentToken->value), digits);
    EXPECT_EQ(NextToken(), TK_NAME);
    EXPECT_EQ(strlen(NodeText(lp.P.currentToken->value)), name.size());
    EXPECT_EQ(NextToken(), TK_STRING);
    EXPECT_EQ(NextToken(), TK_EOF);
}

TEST(ReservedWords, TableLookups)
{
    // Strictly less, so a duplicate word fails here as well as one out of order.
    for (int i = 1; i < RESERVED_WORD_COUNT; i++)
        EXPECT_LT(strcmp(ReservedWordTable[i - 1].text, ReservedWordTable[i].text), 0)
            << "the binary search needs a sorted table at " << ReservedWordTable[i].text;
    for (const ReservedWord &w : ReservedWordTable)
        EXPECT_EQ(LookUpReservedWord(w.text), w.kind) << w.text;
    // Near misses: a prefix of a word, a word with a letter added or missing, and another case.
    // The search must compare whole words and respect case.
    const char *notReserved[] = {"", "x", "an", "ands", "Do", "%assume", "assumin", "zzz"};
    for (const char *t : notReserved)
        EXPECT_EQ(LookUpReservedWord(t), 0) << t;
    // Several words can share a kind, so the way back yields one spelling: option for option and
    // options, done for quit, done and stop.
    EXPECT_STREQ(ReservedWordOfToken(TK_OPTION), "option");
    EXPECT_STREQ(ReservedWordOfToken(TK_DONE), "done");
    EXPECT_STREQ(ReservedWordOfToken(TK_XOR), "xor");
    EXPECT_EQ(ReservedWordOfToken(TK_NAME), nullptr);
}

TEST(ReservedWords, SpecialNames)
{
    const char *special[] = {"Catalan", "Digits", "FAIL", "Normalizer", "NULL", "NumericEventHandlers",
                             "Order", "Pi", "Rounding", "Testzero", "UseHardwareFloats", "_ans",
                             "_thismoduledefinition", "_nresults", "_passed", "_npassed", "_params",
                             "_nparams", "_rest", "_nrest", "_options", "_noptions", "_self", "_Env",
                             "_EnvAllSolutions", "args", "false", "gamma", "infinity", "index/newtable",
                             "mod", "nargs", "printlevel", "procname", "thismodule", "thisproc", "true",
                             "undefined"};
    for (const char *t : special)
        EXPECT_TRUE(IsSpecialName(t)) << t;
    // These differ from special names by case, by a missing ending or by an added one: "index" is
    // just the start of "index/newtable", and "_ans2" goes on past "_ans".
    const char *plain[] = {"", "pi", "_env", "_En", "Gamma", "index", "true_", "_ans2", "x"};
    for (const char *t : plain)
        EXPECT_FALSE(IsSpecialName(t)) << t;
}

TEST(TokenKinds, EveryKindHasATextAndFitsTheParserTable)
{
    // The named kinds are walked as one unbroken range, so a kind added to it needs both a text
    // and a name. The fixture's kindText relies on such a name when it skips the three characters
    // of "TK_".
    for (int k = TK_FIRST_NAMED; k < TK_LAST_PLUS_ONE; k++) {
        EXPECT_NE(TokenKindText(k), nullptr) << k;
        EXPECT_NE(TokenKindName(k), nullptr) << k;
    }
    for (const char *c = TAVIX_TOKEN_CHARS; *c; c++)
        EXPECT_STREQ(TokenKindText(*c), std::string(1, *c).c_str());
    EXPECT_STREQ(TokenKindText(TK_EOF), "end of input");
    // A character outside TAVIX_TOKEN_CHARS has no text, so callers have to expect null.
    EXPECT_EQ(TokenKindText('a'), nullptr);
}

} // namespace

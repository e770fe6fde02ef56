// The .m reader: what each form reads as, the options, malformed and hostile
// input, and the round trip through the writer.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/copydag.h"
#include "core/dag.h"
#include "core/dagutil.h"
#include "core/dotm_format.h"
#include "core/dotm_reader.h"
#include "core/dotm_writer.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/rtable.h"
#include "core/uniquetab.h"
#include "tests/core/dotm_test_support.h"
#include "tests/core/expr_text.h"
#include "tests/core/expression_area_fixture.h"
#include "tests/core/stack_use.h"
#include "tests/failing_heap.h"

using namespace dotm_test;

namespace {

/* A short integer in the format's characters. */
std::string S(int64_t v)
{
    char b[DOTM_SHORT_MAX];
    return std::string(b, (size_t)DotMEncodeShort(v, b));
}

std::string hex_bits(uint64_t bits, int digits = 16)
{
    char b[16];
    DotMEncodeHex(bits, digits, b);
    return std::string(b, (size_t)digits);
}

std::string hex_double(double d)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    return hex_bits(bits);
}

/* A NAME object without value or attributes. */
std::string name(const std::string &text)
{
    std::string t = "%" + S((int64_t)text.size());
    for (unsigned char c : text) {
        char b[DOTM_SHORT_MAX + 1];
        t.append(b, (size_t)DotMEncodeTextByte(c, b));
    }
    return t + "G";
}

/* A small non-negative integer object. */
std::string integer(int64_t v)
{
    std::string digits = std::to_string(v), t;
    DotMDigits d;
    DotMDigitsStart(&d);
    for (size_t i = digits.size(); i-- > 0;)
        if (char c = DotMDigitsPut(&d, digits[i] - '0'))
            t += c;
    if (char c = DotMDigitsEnd(&d))
        t += c;
    return "\"" + S((int64_t)digits.size()) + t;
}

constexpr bool kWide = TVX_WORD_BITS == 64;
const char *const kTooLarge = "short integer too large for this system";

class DotMReader : public ExpressionArea {};

/* ------------------------------------------------------------ the forms */

struct Form {
    const char *label;
    std::function<std::string()> text;
    const char *expected;   /* ExprText of the result */
};

const Form kForms[] = {
    {"SumOfNameAndOnes", [] { return std::string(",&I\"xG6\"\"\"\"F%F%"); }, "T16(x, 1, 1, 1)"},
    {"ExpseqOfLengthOneIsNull", [] { return std::string("6\""); }, "()"},
    {"EmptyList", [] { return std::string("7\""); }, "[]"},
    {"ListOfTwo", [] { return "7$" + integer(1) + integer(2); }, "[1, 2]"},
    {"ListWithAttributes", [] { return "L#" + integer(1) + name("a"); }, "[1]"},
    {"Rational", [] { return "#" + integer(1) + integer(3); }, "T3(1, 3)"},
    {"NegativeInteger", [] { return std::string("!\"("); }, "-7"},
    {"TwoDigitCharacter", [] { return std::string("\"#7"); }, "12"},
    {"NinetyEight", [] { return std::string("\"#)*"); }, "98"},
    {"ZeroDigitsIsZero", [] { return std::string("\"!"); }, "0"},
    {"NegativeDigitCountIsZero", [] { return "\"" + S(-4); }, "0"},
    {"NineteenDigitsFitAnImmediate", [] { return std::string("\"4+++++++++\""); },
     TVX_WORD_BITS == 64 ? "1000000000000000000" : "T2(0, 0, 1)"},
    {"StringWithBlankAndBar", [] { return "Q%a~|" + S(124) + "b6\""; },
     "\"a |b\""},
    {"BracesCountButAddNothing", [] { return std::string("Q${x}6\""); }, "\"x\""},
    {"DittoNames", [] { return "7$" + name("\"") + name("\"\"\""); }, "[%, %%%]"},
    {"UnevalAndNot", [] { return "." + std::string("4") + name("p"); }, "T21(T27(p))"},
    {"FunctionCall", [] { return "-" + name("f") + "6$" + integer(1) + integer(2); }, "f(1, 2)"},
    {"UnitAttributesDropped", [] { return "K" + name("Unit") + "6\"" + name("m"); }, "Unit()"},
    {"EquationWithAttributes", [] { return "N" + integer(1) + integer(2) + name("a"); }, "1 = 2"},
    {"ForOfOddLengthEndsInFalse",
     [] { return "?&" + name("i") + integer(1) + integer(1) + integer(3); }, "T44(i, 1, 1, 3, false)"},
    {"TableEvalBecomesFalse", [] { return "=G" + name("eval") + "G"; }, "T39(0w, false, 0w)"},
    {"Locals", [] { return std::string("6$8$8#"); }, "(T33(1), T33(0))"},
    {"LexicalFolded", [] { return "6$T" + S(4) + "T" + S(6); }, "(T35(2), T35(3))"},
    {"LexicalPlain", [] { return "S" + S(7); }, "T35(5)"},
    {"LocalFolded", [] { return "U" + S(4); }, "T33(2)"},
    {"ParamFolded", [] { return "V" + S(6); }, "T34(3)"},
    {"BreakAndNextStatements", [] { return std::string("6$[\\"); }, "(T53(), T54())"},
    {"BreakWithOperand", [] { return "}[" + integer(1); }, "T53(1)"},
    {"ComplexImaginaryOnly", [] { return "^#" + integer(1); }, "T6(1)"},
    {"NamedReference", [] { return std::string("c$abc$ref"); }, "abc"},
    {"BindingList", [] { return "m#" + integer(4); }, "[4]"},
    {"SeriesRawExponents", [] { return "+%" + name("x") + integer(3) + integer(2); }, "T15(x, 3, w2)"},
    {"ZppolyShortWords", [] { return "d&" + name("x") + integer(7) + S(3) + S(4); },
     "T18(x, 7, w3, w4)"},
    {"SdpolyTerms",
     [] { return "i(6$" + name("x") + name("y") + integer(0) + integer(0) + integer(4) + integer(2) + integer(3); },
     "T19((x, y), 0, 0, 4, w2, w3)"},
    {"SoftwareFloat", [] { return "$" + integer(15) + "!\"\""; }, "T4(15, -1, ())"},
    {"RecordModule",
     [] { return "u$" + name("a") + integer(1) + "6\"" + name("b") + "G6\""; },
     "T42((a, b), T41((), (), (record), (a, b), (), (), (), (), ()), ())"},
    {"RecordUnevalMarker",
     [] { return "u$" + name(" $") + integer(0) + "6\"" + name("a") + integer(2) + "6\""; },
     "T42((a), T41((), (), (record, uneval), (a), (), (), (), (), ()), ())"},
    {"PackedRecord", [] { return "x#" + name("a") + integer(1); },
     "T42((a), T41((), (), (record, packed), (a), (), (), (), (), ()), ())"},
    {"ProcCompactImpliesOrder",
     [] {
         std::string p = "f*6$" + name("a") + name("b");
         for (int i = 2; i <= 8; i++)
             p += "6\"";
         return p;
     },
     "T36((a, b), (), (), (), (), (), (), (), T56(2), ())"},
};

class DotMForms : public DotMReader, public testing::WithParamInterface<Form> {};

TEST_P(DotMForms, ReadsAs)
{
    Read r = read_text(GetParam().text());
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_EQ(ExprText(r.result), GetParam().expected);
    EXPECT_EQ(r.consumed, GetParam().text().size()) << "one object, all of it";
}

INSTANTIATE_TEST_SUITE_P(Table, DotMForms, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<Form> &i) { return std::string(i.param.label); });

TEST_F(DotMReader, ReadsOneObjectAndLeavesTheRest)
{
    Read r = read_text("\"\"&\"\"'");
    EXPECT_EQ(r.result, I(5));
    EXPECT_EQ(r.consumed, 3u);
}

TEST_F(DotMReader, InsignificantCharactersChangeNothing)
{
    std::string plain = "-" + name("f") + "6$" + integer(12) + "Q#a~6\"";
    std::string noisy;
    for (char c : plain)
        noisy += std::string(" \n\t\x7f\xc3") + c;
    EXPECT_EQ(ExprText(read_text(noisy).result), ExprText(read_text(plain).result));
    EXPECT_EQ(ExprText(read_stream(noisy).result), "f(12, \"a \")");
}

/* ------------------------------------------------ names, strings, options */

TEST_F(DotMReader, NamesAreUniqueAndValuesGoOnPrivateCopies)
{
    Read r = read_text("7$" + name("x") + "F#");
    ALGEB x = N("x");
    ALGEB elements = DAGElem(r.result, 1);
    EXPECT_EQ(DAGElem(elements, 1), x);
    EXPECT_EQ(DAGElem(elements, 2), x);

    Read valued = read_text("I\"x\"\"&6\"");
    ASSERT_TRUE(IsNodeOfType(valued.result, NAME));
    EXPECT_NE(valued.result, x);
    EXPECT_EQ(DAGElem(valued.result, 1), I(5));
    EXPECT_EQ(DAGElem(x, 1), 0u) << "the unique name keeps no value";
    EXPECT_FALSE(TestHeaderBit(valued.result, HB_UNIQUE));
}

TEST_F(DotMReader, StringAttributesNeverReachTheSharedString)
{
    ALGEB shared = strinstall("s");
    Read r = read_text("Q\"s" + name("a"));
    ASSERT_TRUE(IsNodeOfType(r.result, STRING));
    EXPECT_NE(r.result, shared);
    EXPECT_EQ(DAGElem(r.result, 2), N("a"));
    EXPECT_TRUE(IsNULLSeq(DAGElem(shared, 2)));
    EXPECT_EQ(read_text("Q\"s6\"").result, shared);
    EXPECT_EQ(read_text("Q\"s" + name("a"), DOTM_NO_STRING_ATTRS).result, shared);
}

TEST_F(DotMReader, OptionsTable)
{
    const struct {
        std::string text;
        int32_t options;
        const char *expected;
    } cases[] = {
        {name("\"\""), 0, "%%"},
        {name("\"\""), DOTM_KEEP_DITTO, "\"\""},
        {name("break"), DOTM_BREAK_NAMES, "T53()"},
        {"I&breakG6\"", DOTM_BREAK_NAMES, "T53()"},
        {name("break"), 0, "break"},
        {"7#" + name("next"), DOTM_BREAK_NAMES, "[T54()]"},
        {name("\"\""), DOTM_BREAK_NAMES, "\"\""},
    };
    for (const auto &c : cases) {
        Read r = read_text(c.text, c.options);
        EXPECT_EQ(ExprText(r.result), c.expected) << c.text << " options " << c.options;
    }
}

TEST_F(DotMReader, NegativeZeroReadsAsZeroWithItsSign)
{
    for (const char *text : {"!\"!", "!!", "!\"" "\x21"}) {
        Read r = read_text(text);
        EXPECT_EQ(r.result, NEGATIVE_ZERO_WORD) << text;
        EXPECT_EQ(ImmValue(r.result), 0);
    }
}

TEST_F(DotMReader, ModuleLocalsStayPrivate)
{
    std::string def = "b";
    for (int i = 0; i < 9; i++)
        def += "6\"";
    Read r = read_text("`6#" + name("loc") + def + "6\"");
    ASSERT_TRUE(IsNodeOfType(r.result, MODULE)) << (r.errors.empty() ? "" : r.errors[0]);
    ALGEB local = DAGElem(DAGElem(r.result, 1), 1);
    EXPECT_TRUE(IsNodeOfType(local, NAME));
    EXPECT_NE(local, N("loc"));
    EXPECT_FALSE(TestHeaderBit(local, HB_UNIQUE));

    EXPECT_EQ(read_text("`6\"" + name("_m12") + "6\"").result, 0u) << "a module the kernel keeps";
    EXPECT_EQ(read_text("`6\"" + name("q") + "6\"").message(), "invalid MODDEF in MODULE");
}

/* Indices below zero, which the table's text shows as unsigned words. */
TEST_F(DotMReader, NegativeContextIndices)
{
    Read r = read_text("6(8!ls" "T" + S(3) + "U" + S(5) + "V" + S(1));
    ASSERT_TRUE(IsNodeOfType(r.result, EXPSEQ)) << r.message();
    const SWORD expected[] = {-2, -3, -9, -1, -2, 0};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ((SWORD)DAGElem(DAGElem(r.result, (ALGEB)i + 1), 1), expected[i]) << i;
    EXPECT_EQ(DAGTypeOf(DAGElem(r.result, 2)), PARAM);
}

/* The writer sends a LOCAL's or PARAM's index + 2 in the word's own
   arithmetic, so an index near either end of the word goes out as a short
   integer near the other end: reading it back undoes that, for any index
   the text can hold. (A folded LEXICAL index has no such room: beyond 2^62
   the fold itself wraps.) */
TEST_F(DotMReader, ContextIndicesAtTheEdgesOfTheWordReadBack)
{
    const SWORD top = (SWORD)(~(ALGEB)0 >> 1), bottom = -top - 1;
    const SWORD indices[] = {bottom, bottom + 1, bottom + 2, -3, 0, top - 2, top - 1, top};
    for (DAGType t : {LOCAL, PARAM}) {
        for (SWORD i : indices) {
            std::string text = write_text(node(t, {(ALGEB)i}));
            Read r = read_text(text);
            ASSERT_TRUE(IsNodeOfType(r.result, t)) << text << ": " << r.message();
            EXPECT_EQ((SWORD)DAGElem(r.result, 1), i) << text;
        }
    }
    /* the plain LEXICAL form, which only the engine sends, the same way */
    const struct {
        int64_t sent;
        SWORD index;
    } plain[] = {{(int64_t)bottom, top - 1}, {(int64_t)bottom + 1, top}, {2, 0}, {(int64_t)top, top - 2}};
    for (const auto &c : plain) {
        Read r = read_text("S" + S(c.sent));
        ASSERT_TRUE(IsNodeOfType(r.result, LEXICAL)) << c.sent << ": " << r.message();
        EXPECT_EQ((SWORD)DAGElem(r.result, 1), c.index) << c.sent;
    }
}

TEST_F(DotMReader, HardwareFloatsImmediateOrBoxed)
{
    for (double d : {1.0, -0.0, 1e-300, (double)INFINITY}) {
        Read r = read_text("]" + hex_double(d));
        ALGEB expected = NewHFloat(d);
        if (IsNode(expected)) {
            ASSERT_TRUE(IsNodeOfType(r.result, HFLOAT));
            EXPECT_EQ(memcmp(DAGWords(r.result) + 1, DAGWords(expected) + 1, 8), 0);
        } else {
            EXPECT_EQ(r.result, expected);
        }
    }
}

TEST_F(DotMReader, BuiltinProcedureReadsTheBuiltinsName)
{
    std::string p = "f*6\"6\"6#" + name("builtin") + "6\"" + integer(309);
    for (int i = 6; i <= 8; i++)
        p += "6\"";
    Read r = read_text(p + name("abs"));
    ASSERT_TRUE(IsNodeOfType(r.result, PROC)) << r.message();
    EXPECT_EQ(ExprText(DAGElem(r.result, 3)), "(builtin = abs)");
    EXPECT_TRUE(IsNULLSeq(DAGElem(r.result, 5)));
    EXPECT_EQ(read_text(p + integer(1)).message(), "name for built-in PROC expected");
}

/* ---------------------------------------------------- ParseTypeDotM */

int64_t type_of(const std::string &text)
{
    DotMText t{text.data(), text.size(), 0};
    return ParseTypeDotM(DotMTextGetChar, [](void *, int64_t) {}, [](void *, int64_t, const char *) {},
                         nullptr, 0, nullptr, 0, &t);
}

TEST_F(DotMReader, TypeOfTheNextObject)
{
    const struct {
        std::string text;
        int64_t type;
    } cases[] = {
        {integer(3), INTPOS},     {"!\"(", INTNEG},          {"I\"x\"\"&6\"", INTPOS},
        {name("x"), NAME},        {">" + name("x") + "Q!6\"", STRING},
        {"E#!", HASHTAB},         {"F\"", 0},                {"G", 0},
        {"c$abc$ref", NAME},      {":", PROC},               {"w", PROC},
        {"t", 0},                 {"S", LEXICAL},            {"U", LOCAL},
        {"p", PARAM},             {"m", LIST},               {"u", MODULE},
        {"K", FUNCTION},          {"W", 0},                  {"|", 0},
        {"", 0},                  {"e", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(type_of(c.text), c.type) << c.text;
}

/* ------------------------------------------------------- malformed input */

struct Bad {
    std::string text;
    const char *message;
};

TEST_F(DotMReader, MalformedInputGivesItsError)
{
    const Bad cases[] = {
        {"6!", "invalid dag length"},
        {"F*", "invalid back reference (9)"},
        {"7#F#", "invalid back reference (2)"},
        /* a FLOAT is numbered before its parts and is no word until they are read */
        {"$F\"\"\"!", "invalid back reference (1)"},
        {"7#H\"\"(\"\"!F#", "invalid back reference (2)"},
        {"\"\"+", "too many digits in digit encoding"},
        {"\"" + S(1) + "|", "too many digits in digit encoding"},
        {"8[[[[[[[[[[[[[[[[k", TVX_WORD_BITS == 64 ? "short integer too large for this system"
                                                     : "short integer too large for this system"},
        {"8[!", "invalid character in short integer encoding"},
        {"8{", "invalid character in short integer encoding"},
        {"]3FF000000000000g", "expecting exactly 16 hexadecimal digits"},
        {"]3ff0000000000000", "expecting exactly 16 hexadecimal digits"},
        {"^%", "invalid COMPLEX dag length"},
        {"+$", "invalid SERIES dag length"},
        {"d#", "invalid ZPPOLY dag length"},
        {"i%", "invalid SDPOLY dag length"},
        {"i&6\"GGG", "invalid SDPOLY indeterminates"},
        {"?%", "invalid FOR dag length"},
        {"P(", "invalid DEBUG dag length"},
        {"v-", "unsupported MODDEF dag length"},
        {"w+", "invalid PROC dag length"},
        {"f,", "invalid PROC dag length"},
        {"X!", "invalid RTABLE dag length"},
        {"W%", "invalid HFARRAY dag length"},
        {"-" + name("f") + integer(1), "invalid arguments to function, expseq expected"},
        {"z", "notimpl: POLY"},
        {"|", "invalid SERIALIZED_OBJECT_TAG_CASE"},
        {"e", "unexpected DAG type: 0,101,(e)"},
        {"k", "unexpected DAG type: 133,107,(k)"},
        {"~", "unexpected DAG type: 0,126,(~)"},
        {"}G", "unexpected DAG type: 149,71,(G)"},
        {"c~\"", "invalid object name length"},
        {"c!\"", "invalid object reference length"},
        {"Q\"|!6\"", "invalid character in text encoding"},
        {"Q\"|" + S(256) + "6\"", "invalid character in text encoding"},
        {"E\"\"G\"\"\"", "invalid hash table key"},
        {"+%" + name("x") + integer(1) + name("y"), "integer expected"},
    };
    for (const Bad &c : cases) {
        Read r = read_text(c.text);
        EXPECT_EQ(r.message(), c.message) << c.text;
        ASSERT_EQ(r.errors.size(), 1u) << c.text;
        EXPECT_EQ(r.errors[0], c.message);
        EXPECT_EQ(r.ends, 0) << c.text;
    }
}

TEST_F(DotMReader, ErrorsReportThePositionOfTheOffendingCharacter)
{
    Read r = read_text("7# \n|");
    ASSERT_EQ(r.errorPositions.size(), 1u);
    EXPECT_EQ(r.errorPositions[0], 5);
    EXPECT_EQ(r.position, 5);

    Read digits = read_text("\"$++");   /* 3 digits, the third in a pair */
    EXPECT_EQ(digits.message(), "too many digits in digit encoding");
    EXPECT_EQ(digits.errorPositions[0], 3) << "where the digit string began";
}

TEST_F(DotMReader, TextAndStreamCountPositionsAlike)
{
    // A text held in memory is read without a call per character; it must
    // count characters as getc reading does, from where the caller's
    // position slot stood: every character read, the ones skipped included,
    // plus the one that was missing at the end.
    const std::string cases[] = {
        name("abc"),                          // read whole
        name("abc") + "rest",                 // the rest stays unread
        "7# \n" + name("x") + "|",           // an error after skipped characters
        "\"$++",                              // an error that reports an earlier position
        "Q\"|" + S(256) + "6\"",              // a bad text escape
        "%" + S(1) + "x\n",                    // the end where the name's value was due
        std::string("7#\0\"\"!", 6),          // a NUL ends the input
        "\n\n ",                              // nothing but skipped characters
        "",
    };
    for (int64_t start : {0, 1000}) {
        for (const std::string &text : cases) {
            Read t = read_text(text, 0, 0, 0, start), s = read_stream(text, 0, start);
            EXPECT_EQ(t.position, s.position) << text << " from " << start;
            EXPECT_EQ(t.errorPositions, s.errorPositions) << text;
            EXPECT_EQ(t.ends, s.ends) << text;
            EXPECT_EQ(t.endPosition, s.endPosition) << text;
            EXPECT_EQ(t.message(), s.message()) << text;
            EXPECT_EQ(t.consumed, s.consumed) << text;
        }
    }
    EXPECT_EQ(read_text(name("abc") + "rest", 0, 0, 0, 1000).position, 1000 + (int64_t)name("abc").size());
}

TEST_F(DotMReader, EmptyInputEndsAtPositionOne)
{
    Read r = read_text("");
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.ends, 1);
    EXPECT_EQ(r.endPosition, 1);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(read_text(std::string("7#\0\"\"!", 6)).ends, 1) << "a NUL ends the input";
}

TEST_F(DotMReader, BadEvaluationOrders)
{
    /* 't' with one parameter and the given order */
    auto proc = [](const std::string &order) {
        return "t+6#" + name("a") + "6\"6\"6\"6\"6\"6\"6\"" + order;
    };
    const Bad cases[] = {
        {proc("6\""), "invalid PROC evaluation order permutation length"},
        {proc("6%" + integer(1) + integer(1) + integer(0)), "invalid PROC evaluation order permutation length"},
        {proc("6#" + integer(2)), "invalid PROC evaluation order permutation entry"},
        {proc("6#!\"\""), "invalid PROC evaluation order permutation entry"},
        {proc(name("x")), "invalid PROC evaluation order permutation"},
        /* a form that carries the order must carry one */
        {proc("G"), "invalid PROC evaluation order permutation"},
        {"w," + proc("G").substr(2) + "G", "invalid PROC evaluation order permutation"},
        {"j+" + proc("G").substr(2), "invalid PROC evaluation order permutation"},
    };
    for (const Bad &c : cases)
        EXPECT_EQ(read_text(c.text).message(), c.message) << c.text;
    EXPECT_TRUE(IsNodeOfType(read_text(proc("6$" + integer(1) + integer(0))).result, PROC));
}

/* The body of an rtable after its 'X': written length, words 2-4, marker
   448, the seven flag fields and the count, bounds and storage words. */
std::string rtable_head(int type, int storage, std::vector<int64_t> bounds, int64_t count,
                        std::vector<int64_t> tail = {0, 0}, const std::string &elementType = "")
{
    int64_t dims = (int64_t)bounds.size() / 2;
    int64_t room = 2 * dims > 8 ? 2 * dims : 8;
    int64_t len = 7 + room + (int64_t)tail.size();
    std::string t = "X" + S(len - (room - 2 * dims));
    t += elementType.empty() ? name("anything") : elementType;
    t += "6\"F$" + S(448);   /* words 3 and 4 NULL: the second is a back reference */
    for (int64_t f : {(int64_t)type, (int64_t)0, (int64_t)storage, (int64_t)0, (int64_t)0, (int64_t)0, dims})
        t += S(f);
    t += S(count);
    for (int64_t b : bounds)
        t += S(b);
    for (int64_t w : tail)
        t += S(w);
    return t;
}

/* Lengths beyond what the format allows are refused before anything is
   allocated, whatever the source. */
TEST_F(DotMReader, LengthsBeyondTheFormatAreRefused)
{
    const Bad cases[] = {
        {"Q" + S(34359738336) + "a", kWide ? "invalid STRING dag length" : kTooLarge},
        {"%" + S(1LL << 40) + "x", kWide ? "invalid NAME dag length" : kTooLarge},
        {"6" + S(4294967296LL) + "G", kWide ? "invalid dag length" : kTooLarge},
        {"c" + S(-1) + "x", "invalid object name length"},
        {"+" + S(7), "invalid SERIES dag length"},
    };
    for (const Bad &c : cases) {
        for (bool stream : {false, true}) {
            ALGEB before = TotalSizeDAGArea();
            Read r = stream ? read_stream(c.text) : read_text(c.text);
            EXPECT_EQ(r.message(), c.message) << c.text << (stream ? " through getc" : "");
            EXPECT_LT(TotalSizeDAGArea() - before, 4096u) << c.text;
        }
    }
}

/* A length or count that the rest of the text cannot hold means the text
   was cut: the end of the input, told at once and where reading on would
   have met it, with nothing allocated for the claim. Through getc, where
   the rest is unknown, the parts that do arrive are read and the end comes
   where the input ends, at the same position; nothing is allocated ahead of
   them there either. */
TEST_F(DotMReader, ClaimsBeyondTheRestOfTheInputAreItsEnd)
{
    std::string nested;
    for (int i = 0; i < 40; i++)
        nested += "6" + S(60);
    const std::string cases[] = {
        "Q" + S(1000000) + "abc",
        "%" + S(100000) + "x",
        "6" + S(kWide ? 4294967295LL : INT32_MAX) + "G",
        "," + S(1LL << 30) + "G",
        "7" + S((1LL << 31) - 1) + "G",
        "m" + S((1LL << 31) - 1) + "G",
        "L" + S(1LL << 30) + "G",
        "\"" + S(1LL << 30) + "++",
        "E" + S(1LL << 20) + S(1LL << 30),
        "E" + S((1LL << 30) + 1) + S(1LL << 30) + name("k") + "G",
        "+" + S((1LL << 30) - 2),
        "d" + S(1LL << 30) + name("x") + integer(7) + S(1),
        "i" + S((1LL << 30) + 4) + name("x"),
        "u" + S(1LL << 30),
        "x" + S(1LL << 30) + name("a"),
        /* data blocks that the 32-bit build could hold too */
        "W" + S(5) + S(100000000) + "\"" + S(100000000),
        rtable_head(RT_FLOAT8, RT_RECTANGULAR, {1, 10000, 1, 10000}, 100000000),
        rtable_head(RT_FLOAT8, RT_SPARSE, {1, 100000, 1, 100000}, 1LL << 24),
        rtable_head(RT_ANYTHING, RT_RECTANGULAR, {1, 1LL << 26}, 1LL << 26) + integer(1),
        rtable_head(RT_INTEGER8, RT_RECTANGULAR, {1, 1LL << 26}, 1LL << 26) + "\"",
        std::string("6") + S(1000) + "G" + std::string("\0rest", 5),
        nested,
    };
    for (const std::string &text : cases) {
        ALGEB before = TotalSizeDAGArea();
        Read t = read_text(text);
        EXPECT_EQ(t.result, 0u) << text << ": " << t.message();
        EXPECT_EQ(t.ends, 1) << text;
        EXPECT_TRUE(t.errors.empty()) << text;
        size_t nul = text.find('\0');
        EXPECT_EQ(t.consumed, nul == std::string::npos ? text.size() : nul + 1) << text;
        EXPECT_LT(TotalSizeDAGArea() - before, 4096u) << text;

        before = TotalSizeDAGArea();
        Read s = read_stream(text);
        EXPECT_EQ(s.result, 0u) << text << ": " << s.message();
        EXPECT_EQ(s.ends, 1) << text;
        EXPECT_EQ(s.endPosition, t.endPosition) << text;
        EXPECT_EQ(s.consumed, t.consumed) << text;
        EXPECT_LT(TotalSizeDAGArea() - before, 65536u) << text << " through getc";
    }
}

/* Through getc nothing bounds the size of an object but the input itself:
   objects larger than any fixed allowance read, growing as they arrive. */
TEST_F(DotMReader, LargeObjectsReadThroughGetc)
{
    const size_t big = ((size_t)1 << 24) + 7;
    std::string text = "Q" + S((int64_t)big) + std::string(big - 3, 'a') + "|" + S(200) + "~b6\"";
    Read r = read_stream(text);
    ASSERT_TRUE(IsNodeOfType(r.result, STRING)) << r.message();
    ASSERT_EQ(strlen(NodeText(r.result)), big);
    EXPECT_EQ(strcmp(NodeText(r.result) + big - 4, "a\xc8 b"), 0);
    EXPECT_EQ(r.consumed, text.size());

    /* many elements, each a distinct number, and the same through getc as
       from the text */
    const int n = 200000;
    std::string list = "7" + S(n + 1);
    for (int i = 0; i < n; i++)
        list += integer(i);
    std::string series = "+" + S(2 * 3000 + 2) + name("x");
    for (int i = 0; i < 3000; i++)
        series += integer(n + i) + integer(i);
    for (const std::string &t : {list, series}) {
        Read s = read_stream(t), m = read_text(t);
        ASSERT_TRUE(s.errors.empty()) << s.errors[0];
        EXPECT_EQ(s.consumed, t.size());
        EXPECT_TRUE(write_text(s.result) == t && write_text(m.result) == t) << t.substr(0, 40);
    }
    ALGEB elements = DAGElem(read_stream(list).result, 1);
    EXPECT_EQ(DAGLength(elements), (ALGEB)n + 1);
    EXPECT_EQ(DAGElem(elements, n), I(n - 1));
}

/* Data with a cycle (a table in a long sequence holding the sequence) reads
   as the same cycle through getc, where the sequence moves as it grows. */
TEST_F(DotMReader, CyclesThroughGrowingNodesReadThroughGetc)
{
    std::string text = "6" + S(41) + "=G" + name("false") + "E" + S(2) + S(1) + integer(1) + "F\"";
    for (int i = 2; i <= 40; i++)
        text += integer(i);
    for (bool stream : {false, true}) {
        Read r = stream ? read_stream(text) : read_text(text);
        ASSERT_TRUE(IsNodeOfType(r.result, EXPSEQ)) << r.message();
        EXPECT_EQ(DAGLength(r.result), 41u);
        ALGEB *pair = search(I(1), DAGElem(DAGElem(r.result, 1), 3));
        ASSERT_NE(pair, HASH_NOT_FOUND);
        EXPECT_EQ(pair[1], r.result) << (stream ? "through getc" : "from the text");
        EXPECT_EQ(DAGElem(r.result, 40), I(40));
        EXPECT_EQ(r.consumed, text.size());
        EXPECT_EQ(r.position, (int64_t)text.size());
        EXPECT_EQ(r.counter, 44);
    }
}

/* Memory that runs out at any point of a read (a long text, the record of
   what a growing node's reader takes, the table of moved nodes) fails the
   read as any error does: reported once, an ERROR result, no exception out
   of the C call; with memory back the same input reads as ever. */
TEST_F(DotMReader, ExhaustedMemoryIsAnErrorNotAnException)
{
    std::string cycle = "6" + S(41) + "=G" + name("false") + "E" + S(2) + S(1) + integer(1) + "F\"";
    for (int i = 2; i <= 40; i++)
        cycle += integer(i);
    const std::string text = "Q" + S(300) + std::string(297, 'a') + "|" + S(200) + "~b6\"";
    struct Case {
        const char *why;
        std::string input;
        bool stream;
    } cases[] = {
        {"a long text through getc", text, true},
        {"a cycle through a growing node, through getc", cycle, true},
        {"a cycle through a growing node, from the text", cycle, false},
    };
    struct Seen {
        std::vector<std::string> errors;
    };
    auto read = [](const Case &c, Seen *seen) {
        DotMText t{c.input.data(), c.input.size(), 0};
        Stream s{nullptr, &c.input, 0};
        auto onError = [](void *data, int64_t, const char *message) {
            FailingHeap::Served served;
            static_cast<Seen *>(data)->errors.push_back(message);
        };
        int64_t counter = 0, position = 0;
        return ParseDotM(c.stream ? stream_getc : DotMTextGetChar, [](void *, int64_t) {}, onError, nullptr, 0,
                         nullptr, 0, &counter, &position, c.stream ? (void *)&s : (void *)&t, seen);
    };
    for (const Case &c : cases) {
        Seen first;
        const std::string whole = write_text(read(c, &first));
        ASSERT_TRUE(first.errors.empty()) << c.why << ": " << first.errors[0];
        bool ranOut = true;
        long grant = 0;
        for (; ranOut && grant < 10000; grant++) {
            const std::string at = std::string(c.why) + ", " + std::to_string(grant) + " requests served";
            Seen seen;
            ALGEB result = 0;
            bool thrown = false;
            {
                FailingHeap heap(grant);
                try {
                    result = read(c, &seen);
                } catch (...) {
                    thrown = true;
                }
                ranOut = heap.ran_out();
            }
            ASSERT_FALSE(thrown) << at << ": an exception left the call";
            if (seen.errors.empty()) {
                EXPECT_EQ(write_text(result), whole) << at;
            } else {
                EXPECT_EQ(seen.errors, std::vector<std::string>{"out of memory"}) << at;
                ASSERT_TRUE(IsNodeOfType(result, ERROR)) << at;
                EXPECT_STREQ(NodeText(DAGElem(result, 1)), "out of memory") << at;
            }
        }
        EXPECT_FALSE(ranOut) << c.why << ": still out of memory after " << grant << " requests";
        Seen again;
        EXPECT_EQ(write_text(read(c, &again)), whole) << c.why;
    }
}

/* A HASHTAB keeps the bucket count it was written with, so that it is
   written back the same, unless that is no power of two or more than the
   larger of 512 and twice its pairs: empty buckets cost no input. */
TEST_F(DotMReader, HashTablesKeepTheirBucketCount)
{
    const struct {
        int64_t buckets, pairs, expected;
    } cases[] = {
        {512, 1, 512},        {4, 2, 4},          {256, 0, 256},         {1024, 1, 512},
        {1LL << 30, 1, 512},  {300, 1, 256},      {0, 1, 256},           {1024, 1000, 1024},
        {2048, 1000, 1024},   {4096, 1100, 2048}, {8192, 600, 1024},
    };
    for (const auto &c : cases) {
        /* a table the writer writes, where it can have that many buckets */
        std::string text;
        if (c.buckets > 0 && c.buckets <= 8192 && (c.buckets & (c.buckets - 1)) == 0) {
            ALGEB t = newhashtab((ALGEB)c.buckets);
            for (int64_t i = 0; i < c.pairs; i++)
                hashinsert(I(i), N(("v" + std::to_string(i)).c_str()), t);
            text = write_text(t);
        } else {
            text = "E" + S(c.buckets + 1) + S(c.pairs);
            for (int64_t i = 0; i < c.pairs; i++)
                text += integer((int)i) + name("v" + std::to_string(i));
        }
        for (bool stream : {false, true}) {
            Read r = stream ? read_stream(text) : read_text(text);
            ASSERT_TRUE(IsNodeOfType(r.result, HASHTAB)) << r.message();
            EXPECT_EQ(DAGLength(r.result), (ALGEB)c.expected + 1)
                << c.buckets << " buckets, " << c.pairs << " pairs" << (stream ? " through getc" : "");
            EXPECT_EQ(hashcount(r.result), (ALGEB)c.pairs);
            EXPECT_TRUE(c.expected != c.buckets || write_text(r.result) == text)
                << c.buckets << " buckets written back differently";
        }
    }
}

TEST_F(DotMReader, HashTableBucketsFollowItsPairs)
{
    Read r = read_text("E" + S((1LL << 30) + 1) + S(1) + name("k") + integer(1));
    ASSERT_TRUE(IsNodeOfType(r.result, HASHTAB)) << r.message();
    EXPECT_LE(DAGLength(r.result), (ALGEB)512 + 1);
    ALGEB *pair = search(N("k"), r.result);
    ASSERT_NE(pair, HASH_NOT_FOUND);
    EXPECT_EQ(pair[1], I(1));
}

TEST_F(DotMReader, DeepNestingIsAnErrorNotACrash)
{
    const int levels = 1000000;
    std::string text;
    text.reserve(2 * levels + 2);
    for (int i = 0; i < levels; i++)
        text += "7#";
    text += "G";
    EXPECT_EQ(read_text(text).message(), "expression nesting too deep");
    EXPECT_EQ(read_stream(text).message(), "expression nesting too deep");

    std::string fits;
    for (int i = 0; i < DOTM_MAX_NESTING - 1; i++)
        fits += "4";
    EXPECT_TRUE(IsNodeOfType(read_text(fits + "G").result, NOT));
}

/* The deepest text of each shape that the writer still writes reads back:
   a name at the bottom ends in an empty value word, which the writer puts
   without a level of its own. */
TEST_F(DotMReader, TheDeepestTextTheWriterWritesReadsBack)
{
    struct Shape {
        const char *name;
        ALGEB (*wrap)(ALGEB);
    };
    const Shape shapes[] = {
        {"[...]", [](ALGEB x) { return node(LIST, {seq({x})}); }},
        {"not ...", [](ALGEB x) { return node(NOT, {x}); }},
        {"f(...)", [](ALGEB x) { return call("f", {x}); }},
    };
    for (const Shape &shape : shapes) {
        std::vector<ALGEB> nests = {N("x")};
        for (int i = 0; i < DOTM_MAX_NESTING; i++)
            nests.push_back(shape.wrap(nests.back()));
        std::string text;
        DAGType top = NAME;
        for (size_t k = nests.size(); k-- > 0 && text.empty();) {
            std::string written;
            if (PrintDotM(nests[k], put_char, nullptr, 0, 0, 0, 0, 0, &written) != DOTM_FAILED) {
                text = written;
                top = DAGTypeOf(nests[k]);
            }
        }
        Read r = read_text(text);
        EXPECT_EQ(r.message(), "") << shape.name;
        EXPECT_TRUE(IsNodeOfType(r.result, top)) << shape.name;
    }
}

/* A list in a list is the reader's costliest level of nesting: as many as
   are allowed, or a million, stay well inside a megabyte of stack. */
TEST_F(DotMReader, TheDeepestListsTakeLittleStack)
{
    struct Case {
        int lists;
        const char *message;   /* "" when read */
    };
    const Case cases[] = {
        {DOTM_MAX_NESTING - 1, ""},
        {DOTM_MAX_NESTING, "expression nesting too deep"},
        {1000000, "expression nesting too deep"},
    };
    for (const Case &c : cases) {
        std::string text;
        text.reserve(2 * (size_t)c.lists + 4);
        for (int i = 0; i < c.lists; i++)
            text += "7#";
        text += "%\"xG";
        Read r;
        size_t used = StackUsedBy([&] { r = read_text(text); });
        EXPECT_EQ(r.message(), c.message) << c.lists;
        if (*c.message == 0) {
            EXPECT_TRUE(IsNodeOfType(r.result, LIST)) << c.lists;
        }
        EXPECT_LT(used, kNestingStackBudget) << c.lists << " lists";
    }
}

/* ----------------------------------------------------------------- rtables */

TEST_F(DotMReader, DenseDoubleMatrix)
{
    std::string text = rtable_head(RT_FLOAT8, RT_RECTANGULAR, {1, 2, 1, 3}, 6);
    for (int i = 1; i <= 6; i++)
        text += hex_double(i / 4.0);
    Read r = read_text(text);
    ASSERT_TRUE(IsNodeOfType(r.result, RTABLE)) << r.message();
    EXPECT_EQ(DAGLength(r.result), 17u);
    EXPECT_EQ(DAGElem(r.result, 5) & RT_DIMS_MASK, 2u);
    EXPECT_EQ((SWORD)DAGElem(r.result, 10), 3);
    const double *data = reinterpret_cast<const double *>(DAGElem(r.result, 1));
    EXPECT_EQ(data[5], 1.5);
    EXPECT_EQ(write_text(r.result), text) << "written back the same";
}

TEST_F(DotMReader, InconsistentRtablesAreRefused)
{
    const Bad cases[] = {
        /* 40 dimensions in a length with room for 4 */
        {"X" + S(17) + name("anything") + "6\"6\"" + S(448) + S(6) + S(0) + S(4) + S(0) + S(0) + S(0) +
             S(40),
         "invalid RTABLE dag length"},
        /* a count that is not the product of the bounds */
        {rtable_head(RT_FLOAT8, RT_RECTANGULAR, {1, 2, 1, 2}, 5), "invalid RTABLE dag length"},
        /* more entries in use than there is room for */
        {rtable_head(RT_FLOAT8, RT_SPARSE, {1, 3}, 1, {2, 0}) + S(1) + hex_double(1),
         "invalid RTABLE dag length"},
        /* an element type the format has no elements for */
        {rtable_head(20, RT_RECTANGULAR, {1, 1}, 1), "invalid RTABLE dag length"},
        {rtable_head(RT_FLOAT8, 16, {1, 1}, 1), "invalid RTABLE dag length"},
        /* hash-table storage that is no hash table */
        {rtable_head(RT_ANYTHING, RT_SPARSE, {1, 3}, 0) + integer(1), "invalid RTABLE dag length"},
        {"W&" + S(3) + S(1) + S(2) + hex_double(1), "invalid HFARRAY dag length"},
    };
    for (const Bad &c : cases) {
        ALGEB before = TotalSizeDAGArea();
        EXPECT_EQ(read_text(c.text).message(), c.message) << c.text;
        EXPECT_LT(TotalSizeDAGArea() - before, 4096u) << c.text;
    }
}

TEST_F(DotMReader, SparseAndHardwareFloatArrays)
{
    std::string sparse = rtable_head(RT_FLOAT8, RT_SPARSE, {1, 3, 1, 3}, 2, {2, 0}) + S(1) + S(1) + S(3) +
                         S(2) + hex_double(-2) + hex_double(0.5);
    Read r = read_text(sparse);
    ASSERT_TRUE(IsNodeOfType(r.result, RTABLE)) << r.message();
    const ALGEB *block = reinterpret_cast<const ALGEB *>(DAGElem(r.result, 1));
    EXPECT_EQ(block[2], 3u);
    double last;
    memcpy(&last, reinterpret_cast<const char *>(block + 4) + 8, 8);
    EXPECT_EQ(last, 0.5);
    EXPECT_EQ(write_text(r.result), sparse);

    Read h = read_text("W&" + S(2) + S(1) + S(2) + hex_double(1) + hex_double(-1));
    ASSERT_TRUE(IsNodeOfType(h.result, RTABLE)) << h.message();
    EXPECT_EQ((DAGElem(h.result, 5) >> RT_DATATYPE_SHIFT) & RT_DATATYPE_MASK, (ALGEB)RT_FLOAT8);
    EXPECT_EQ(ExprText(h.result), "T40(anything, (), ())");
    EXPECT_EQ(reinterpret_cast<const double *>(DAGElem(h.result, 1))[1], -1.0);
}

/* Storage code 12 is sparse to the block's layout (index words, then the
   values) but the format carries only its values: they must land where the
   walk and the writer look for them, whatever the block held before. */
TEST_F(DotMReader, SparseStorageWithoutIndexWordsKeepsItsValuesInPlace)
{
    struct Case {
        const char *label;
        std::vector<int64_t> bounds;
        int64_t count, used;
    } cases[] = {
        {"one dimension, every entry in use", {1, 9}, 2, 2},
        {"two dimensions, one entry in use", {1, 3, 1, 3}, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string text = rtable_head(RT_ANYTHING, RT_SPARSE_OTHER, c.bounds, c.count, {c.used, 1}) +
                           name("p") + name("q");
        for (bool stream : {false, true}) {
            SCOPED_TRACE(stream ? "through getc" : "from the text");
            Read r = stream ? read_stream(text) : read_text(text);
            ASSERT_TRUE(IsNodeOfType(r.result, RTABLE)) << r.message();
            std::vector<std::string> seen;
            ALGEB x = r.result;
            WalkDAG(&x, [](ALGEB *slot, void *a, void *) {
                if (IsNodeOfType(*slot, NAME))
                    static_cast<std::vector<std::string> *>(a)->push_back(NodeText(*slot));
                return 0;
            }, &seen, nullptr);
            std::vector<std::string> want = c.used == 2 ? std::vector<std::string>{"q", "p", "anything"}
                                                        : std::vector<std::string>{"p", "anything"};
            EXPECT_EQ(seen, want);
            EXPECT_EQ(write_text(r.result), text) << "written back the same";
            EXPECT_EQ(write_text(CopyDAG(r.result, nullptr, nullptr)), text) << "copied and written";
            EXPECT_EQ(ExprText(RTableOptions(r.result)), "(storage = sparse[upper])");
        }
    }
}

/* ------------------------------------------------ hardware-float bits */

/* Every special double keeps its bits through reading, copying, writing and
   reading again, as an HFLOAT and as rtable elements: a kernel must get
   back the bits it sent. The 32-bit build is where this can go wrong (a
   double moved through the x87 registers has a signalling NaN quietened). */
TEST_F(DotMReader, SpecialDoublesKeepTheirBits)
{
    const uint64_t doubles[] = {
        0x7FF0000000000001ull,   // signalling NaN, lowest payload bit
        0x7FF4000000000000ull,   // signalling NaN, highest payload bit
        0xFFF7FFFFFFFFFFFFull,   // negative signalling NaN, every payload bit
        0x7FF8000000000000ull,   // quiet NaN
        0xFFF8000000000123ull,   // negative quiet NaN with a payload
        0x7FF0000000000000ull,   // infinity
        0xFFF0000000000000ull,   // -infinity
        0x8000000000000000ull,   // -0
        0x0000000000000000ull,   // +0
        0x0000000000000001ull,   // smallest subnormal
        0x800FFFFFFFFFFFFFull,   // largest negative subnormal
        0x0010000000000000ull,   // smallest normal
        0x7FEFFFFFFFFFFFFFull,   // largest finite
    };
    std::string block;
    for (uint64_t bits : doubles) {
        std::string text = "]" + hex_bits(bits);
        block += hex_bits(bits);
        Read r = read_text(text);
        ASSERT_TRUE(r.errors.empty()) << text << ": " << r.errors[0];
        EXPECT_EQ(HardwareFloatBits(r.result), bits) << text;
        ALGEB copy = CopyDAG(r.result, nullptr, nullptr);
        EXPECT_EQ(HardwareFloatBits(copy), bits) << text << " copied";
        std::string written = write_text(copy);
        EXPECT_EQ(written, text);
        EXPECT_EQ(HardwareFloatBits(read_stream(written).result), bits) << text << " read again";
    }

    const uint32_t singles[] = {0x7F800001u, 0xFFA00000u, 0x7FC00000u, 0xFFC00123u, 0x7F800000u,
                                0x80000000u, 0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu};
    const int nd = (int)(sizeof doubles / sizeof doubles[0]), ns = (int)(sizeof singles / sizeof singles[0]);
    std::string floats = rtable_head(RT_FLOAT4, RT_RECTANGULAR, {1, ns}, ns);
    for (uint32_t bits : singles)
        floats += hex_bits(bits, 8);
    const std::string arrays[] = {
        rtable_head(RT_FLOAT8, RT_RECTANGULAR, {1, nd}, nd) + block,
        rtable_head(RT_COMPLEX8, RT_RECTANGULAR, {1, nd}, nd) + block + block,
        floats,
    };
    for (const std::string &text : arrays) {
        Read r = read_text(text);
        ASSERT_TRUE(IsNodeOfType(r.result, RTABLE)) << r.message();
        ALGEB copy = CopyDAG(r.result, nullptr, nullptr);
        ASSERT_TRUE(IsNodeOfType(copy, RTABLE));
        std::string written = write_text(copy);
        EXPECT_EQ(written, text);
        EXPECT_EQ(write_text(read_stream(written).result), text);
    }
    EXPECT_EQ(memcmp(reinterpret_cast<const void *>(DAGElem(read_text(arrays[0]).result, 1)), doubles,
                     sizeof doubles),
              0);
}

/* ---------------------------------------------------- the 32-bit build */

/* Values the 64-bit build holds in a word and the 32-bit build cannot: an
   error at their position there, which names the cause, never the end of
   the input, and never a value wrapped into another. */
TEST_F(DotMReader, ValuesBeyondTheBuildsWord)
{
    const char *const modulus = "ZPPOLY modulus too large for this system";
    const char *const exponent = "integer too large for this system";
    const struct {
        std::string text;
        ALGEB word;           /* in the 64-bit build: a raw word of the result */
        int64_t value;        /* and its value */
        const char *narrow;   /* the message in the 32-bit build */
        int64_t position;     /* where the 32-bit build stops; 0: after the whole text */
    } cases[] = {
        /* modulus 3037000453, the largest that sends coefficients as words */
        {"d%%\"xG\"+`/+PI&", 3, 5, modulus, 13},
        {"d%%\"xG!+`/+PI&", 3, 5, modulus, 13},
        {"d%%\"xG\"+`/+PI" + S((1LL << 31) + 5), 3, (1LL << 31) + 5, modulus, 13},
        {"8" + S((1LL << 31) + 2), 1, 1LL << 31, kTooLarge, 0},
        {"8~" + S((1LL << 31) + 1), 1, -(1LL << 31) - 3, kTooLarge, 0},
        {"+%" + name("x") + integer(1) + integer(1LL << 40), 3, 1LL << 40, exponent, 0},
    };
    for (const auto &c : cases) {
        Read r = read_text(c.text);
        EXPECT_EQ(r.ends, 0) << c.text;
        if (kWide) {
            ASSERT_TRUE(r.errors.empty()) << c.text << ": " << r.message();
            EXPECT_EQ((int64_t)(SWORD)DAGElem(r.result, c.word), c.value) << c.text;
            continue;
        }
        EXPECT_EQ(r.message(), c.narrow) << c.text;
        ASSERT_EQ(r.errorPositions.size(), 1u) << c.text;
        EXPECT_EQ(r.errorPositions[0], c.position ? c.position : (int64_t)c.text.size()) << c.text;
    }
    if (kWide) {
        EXPECT_EQ(ExprText(DAGElem(read_text(cases[1].text).result, 2)), "-3037000453");
    }
}

/* ------------------------------------------------------------ truncation */

TEST_F(DotMReader, EveryTruncationEndsOrFails)
{
    const std::string texts[] = {
        ",&I\"xG6\"\"\"\"F%F%",
        "-" + name("f") + "6&" + integer(123456) + "Q#a~6\"" + "$" + integer(15) + "!\"\"" +
            "]3FF8000000000000",
        "u$" + name("a") + integer(1) + "6\"" + name("b") + "G6\"",
        rtable_head(RT_FLOAT8, RT_SPARSE, {1, 3, 1, 3}, 2, {2, 0}) + S(1) + S(1) + S(3) + S(2) +
            hex_double(-2) + hex_double(0.5),
    };
    for (const std::string &full : texts) {
        ASSERT_FALSE(IsNodeOfType(read_text(full).result, ERROR)) << full;
        for (size_t n = 0; n < full.size(); n++) {
            Read r = read_text(full.substr(0, n));
            EXPECT_TRUE(r.result == 0 ? r.ends == 1 : IsNodeOfType(r.result, ERROR))
                << full.substr(0, n);
        }
    }
}

/* ----------------------------------------------- ordinals across calls */

TEST_F(DotMReader, CallerTableCarriesOrdinalsAcrossCalls)
{
    ALGEB table = newhashtab(128);
    Read first = read_text(name("x"), 0, table, 10);
    EXPECT_EQ(first.counter, 11);
    Read second = read_text("7$F,F,", 0, table, first.counter);
    EXPECT_EQ(second.counter, 12);
    EXPECT_EQ(ExprText(second.result), "[x, x]");
    EXPECT_EQ(read_text("F,", 0, 0, 11).message(), "invalid back reference (11)")
        << "an own table starts empty";
}

/* -------------------------------------------------------------- round trip */

/* A hash key that reading makes afresh: a boxed number, not a unique text. */
bool fresh_key(ALGEB k)
{
    return IsNode(k) && (DAGTypeOf(k) == INTPOS || DAGTypeOf(k) == INTNEG || DAGTypeOf(k) == HFLOAT);
}

/* The pair of table t whose key is a number node with the same words as k. */
ALGEB *key_like(ALGEB k, ALGEB t)
{
    HashIterator i;
    for (int more = hashfirst(t, &i); more; more = hashnext(&i) != nullptr) {
        ALGEB *p = hashcurrent(&i);
        if (IsNode(p[0]) && DAGWords(p[0])[0] == DAGWords(k)[0] &&
            memcmp(DAGWords(p[0]) + 1, DAGWords(k) + 1, (DAGLength(k) - 1) * sizeof(ALGEB)) == 0)
            return p;
    }
    return HASH_NOT_FOUND;
}

/* Equal in structure, with the same sharing: every node of a meets one node
   of b. Unique names and strings must come back as the same nodes. */
struct Same {
    std::map<ALGEB, ALGEB> seen;
    std::string why;

    bool words(ALGEB a, ALGEB b, ALGEB from, ALGEB to)
    {
        for (ALGEB i = from; i < to; i++)
            if (DAGElem(a, i) != DAGElem(b, i))
                return fail("raw word differs", a);
        return true;
    }
    bool fail(const char *reason, ALGEB a)
    {
        why = std::string(reason) + " in " + ExprText(a);
        return false;
    }

    bool operator()(ALGEB a, ALGEB b)
    {
        if (!IsNode(a) || !IsNode(b))
            return a == b || fail("word differs", a);
        if (IsNULLSeq(a))
            return b == GetNULL() || fail("NULL is not the shared NULL", a);
        auto it = seen.find(a);
        if (it != seen.end())
            return it->second == b || fail("sharing lost", a);
        seen[a] = b;
        DAGType t = DAGTypeOf(a);
        if (t != DAGTypeOf(b) || DAGLength(a) != DAGLength(b))
            return fail("type or length differs", a);
        ALGEB len = DAGLength(a);
        switch (t) {
        case NAME:
        case STRING:
            if (TestHeaderBit(a, HB_UNIQUE) || (t == STRING && a == strinstall(NodeText(a))))
                return a == b || fail("unique text came back as another node", a);
            return strcmp(NodeText(a), NodeText(b)) == 0 && (*this)(DAGElem(a, 1), DAGElem(b, 1)) &&
                   (*this)(DAGElem(a, 2), DAGElem(b, 2));
        case INTPOS: case INTNEG: case HFLOAT: case LOCAL: case PARAM: case LEXICAL: case BINARY:
            return words(a, b, 1, len);
        case SERIES:
            if (!(*this)(DAGElem(a, 1), DAGElem(b, 1)))
                return false;
            for (ALGEB i = 2; i < len; i += 2)
                if (!(*this)(DAGElem(a, i), DAGElem(b, i)) || !words(a, b, i + 1, i + 2))
                    return false;
            return true;
        case ZPPOLY:
            if (!(*this)(DAGElem(a, 1), DAGElem(b, 1)) || !(*this)(DAGElem(a, 2), DAGElem(b, 2)))
                return false;
            if (DotMZppolyForm(DAGElem(a, 1), DAGElem(a, 2)) == DOTM_ZP_SHORT)
                return words(a, b, 3, len);
            break;
        case SDPOLY: {
            for (ALGEB i = 1; i <= 3; i++)
                if (!(*this)(DAGElem(a, i), DAGElem(b, i)))
                    return false;
            ALGEB k = DAGLength(DAGElem(a, 1));
            for (ALGEB i = 4; i < len; i += k)
                if (!(*this)(DAGElem(a, i), DAGElem(b, i)) || !words(a, b, i + 1, i + k))
                    return false;
            return true;
        }
        case HASHTAB: {
            if (hashcount(a) != hashcount(b))
                return fail("pair count differs", a);
            HashIterator i;
            for (int more = hashfirst(a, &i); more; more = hashnext(&i) != nullptr) {
                ALGEB *pa = hashcurrent(&i);
                ALGEB *pb = search(pa[0], b);
                if (pb == HASH_NOT_FOUND && fresh_key(pa[0]))
                    pb = key_like(pa[0], b);
                if (pb == HASH_NOT_FOUND || !(*this)(pa[0], pb[0]) || !(*this)(pa[1], pb[1]))
                    return fail("pair differs", a);
            }
            return true;
        }
        case RTABLE: {
            for (ALGEB i = 2; i <= 4; i++)
                if (!(*this)(DAGElem(a, i), DAGElem(b, i)))
                    return false;
            if (!words(a, b, 5, len))
                return false;
            ALGEB flags = DAGElem(a, 5);
            unsigned type = (flags >> RT_DATATYPE_SHIFT) & RT_DATATYPE_MASK;
            if (type == RT_ANYTHING && ((flags >> RT_STORAGE_SHIFT) & RT_STORAGE_MASK) == RT_SPARSE)
                return (*this)(DAGElem(a, 1), DAGElem(b, 1));
            ALGEB bytes = RTableDataSize(a);
            if (type <= RT_COMPLEX_SFLOAT) {
                ALGEB n = DAGElem(a, 6) * (type + 1);
                const ALGEB *ea = reinterpret_cast<const ALGEB *>(DAGElem(a, 1));
                const ALGEB *eb = reinterpret_cast<const ALGEB *>(DAGElem(b, 1));
                for (ALGEB i = 0; i < n; i++)
                    if (!(*this)(ea[i], eb[i]))
                        return false;
                return true;
            }
            return memcmp((const void *)DAGElem(a, 1), (const void *)DAGElem(b, 1), bytes) == 0 ||
                   fail("rtable data differs", a);
        }
        default:
            break;
        }
        for (ALGEB i = 1; i < len; i++)
            if (!(*this)(DAGElem(a, i), DAGElem(b, i)))
                return false;
        return true;
    }
};

/*
** Random expressions of every node type the writer emits, built so that
** reading them back must give them again: values only on the top-level name,
** private names only where a module keeps its locals, evaluation orders that
** name parameters. Numbers reach the edges of both word sizes, so that the
** round trip runs the same way in the 32-bit build; where the two builds
** differ, it allows for exactly this:
**
**   value                                  64-bit build     32-bit build
**   integers of 2^29 to 2^61 - 1 in size   immediate        nodes
**   hardware floats of exponents 769-1278  immediate        nodes
**   a ZPPOLY with a modulus of 2^29 to     coefficient      refused by the
**     3037000453 (or -2^29 to -(2^61-1))   words            writer: it cannot
**                                                           be held
**
** A node comes back as another node with the same words (Same compares them
** so). As a hash-table key, such a node lands in another bucket: the table
** is compared pair by pair, and since the writer orders pairs by bucket, its
** text after a second round trip rather than character by character. In the
** 64-bit build only integers from 2^61 and the other floats are such keys;
** in the 32-bit build every float and every integer from 2^29.
*/
struct Generator {
    std::mt19937 rng;
    std::vector<ALGEB> pool;   /* earlier subexpressions, for sharing */
    bool freshKeys = false;    /* a table has a key that reading makes afresh */
    std::vector<ALGEB> refused;   /* polynomials the writer must refuse */

    explicit Generator(unsigned seed) : rng(seed) {}

    int pick(int n) { return (int)(rng() % (unsigned)n); }

    ALGEB name_()
    {
        static const char *const names[] = {"x", "y", "z", "alpha", "a b", "{|}~", "\xc3\xa9t\xc3\xa9", "f"};
        return N(names[pick(8)]);
    }

    ALGEB integer_()
    {
        switch (pick(4)) {
        case 0:
            return I(pick(2000) - 1000);
        case 1:
            return NewInteger((int64_t)rng() << 32 | rng());
        case 2: {
            ALGEB x = newl2(6, HDR(pick(2) ? INTPOS : INTNEG));
            for (int i = 1; i < 6; i++)
                DAGWords(x)[i] = rng() % LIMB_BASE;
            DAGWords(x)[5] |= 1;
            return x;
        }
        case 3:
            return NewInteger(edge());
        default:
            return (ALGEB)NEGATIVE_ZERO_WORD;
        }
    }

    /* An integer at an edge of a word of either build. */
    int64_t edge()
    {
        static const int64_t edges[] = {
            (1LL << 29) - 1, 1LL << 29, -(1LL << 29), INT32_MAX, 1LL << 31, -(1LL << 31) - 1, 1LL << 32,
            3037000453LL, (1LL << 61) - 1, 1LL << 61, -(1LL << 61), INT64_MAX, -INT64_MAX,
        };
        return edges[pick((int)(sizeof edges / sizeof edges[0]))];
    }

    ALGEB float_()
    {
        static const double values[] = {0.0, -0.0, 1.0, 1e-300, -2.5e300, INFINITY, 0.1, 3e10};
        /* NaNs of both kinds, subnormals, the largest finite: kept bit for bit */
        static const uint64_t specials[] = {0x7FF0000000000001ull, 0xFFF4000000000100ull, 0x7FF8000000000000ull,
                                            0xFFF8000000000001ull, 0x0000000000000001ull, 0x800FFFFFFFFFFFFFull,
                                            0x7FEFFFFFFFFFFFFFull};
        if (pick(3) == 0)
            return NewHFloatBits(specials[pick(7)]);
        return NewHFloat(values[pick(8)]);
    }

    /* A ZPPOLY in x: coefficient words where the modulus sends them so. */
    ALGEB zppoly_(int depth)
    {
        static const int64_t moduli[] = {7, (1LL << 29) - 1, 1LL << 30, 3037000453LL, 3037000454LL,
                                         -(1LL << 40), 1LL << 40};
        ALGEB modulus = NewInteger(moduli[pick(7)]);
        ALGEB x = N("x");
        switch (DotMZppolyForm(x, modulus)) {
        case DOTM_ZP_SHORT:
            return node(ZPPOLY, {x, modulus, 3, (ALGEB)(SWORD)-1});
        case DOTM_ZP_OBJECTS:
            return node(ZPPOLY, {x, modulus, I(3), expr(depth - 1)});
        case DOTM_ZP_TOO_LARGE:
            break;
        }
        refused.push_back(node(ZPPOLY, {x, modulus, I(3)}));
        return node(ZPPOLY, {x, I(7), 3, (ALGEB)(SWORD)-1});
    }

    ALGEB string_()
    {
        ALGEB s = strinstall(pick(2) ? "hello world\n" : "");
        if (pick(3) == 0) {
            s = CopyNode(s);
            DAGWords(s)[2] = seq({N("a")});
        }
        return s;
    }

    ALGEB seq_(int depth, int n)
    {
        if (n == 0)
            return GetNULL();
        ALGEB s = newl2((ALGEB)n + 1, HDR(EXPSEQ));
        for (int i = 1; i <= n; i++)
            DAGWords(s)[i] = expr(depth - 1);
        return s;
    }

    ALGEB nulls(ALGEB x, ALGEB from, ALGEB to)
    {
        for (ALGEB i = from; i < to; i++)
            DAGWords(x)[i] = GetNULL();
        return x;
    }

    ALGEB proc_(int depth)
    {
        ALGEB params = seq({N("a"), N("b")});
        ALGEB x = nulls(newl2(pick(2) ? 11 : 12, HDR(PROC)), 1, 12);
        DAGWords(x)[1] = params;
        DAGWords(x)[5] = expr(depth - 1);
        DAGWords(x)[9] = pick(2) ? node(BINARY, {2}) : node(BINARY, {2, 1, 0});
        if (DAGLength(x) == 12)
            DAGWords(x)[11] = expr(depth - 1);
        if (pick(2))   /* a source location: the full form */
            DAGWords(x)[10] = seq({node(LIST, {seq({strinstall("file.tvx"), I(3)})})});
        return x;
    }

    ALGEB module_(int depth)
    {
        ALGEB def = nulls(newl2(10, HDR(MODDEF)), 1, 10);
        DAGWords(def)[1] = seq({N("p")});
        DAGWords(def)[4] = seq({N("e")});
        DAGWords(def)[5] = expr(depth - 1);
        ALGEB local = newLocalName("e", 0, GetNULL());
        return node(MODULE, {seq({local}), def, pick(2) ? GetNULL() : seq({newLocalName("s", 0, GetNULL())})});
    }

    ALGEB rtable_(int depth)
    {
        static const unsigned types[] = {RT_ANYTHING, RT_INTEGER1, RT_INTEGER4, RT_INTEGER8,
                                         RT_FLOAT8,   RT_COMPLEX8, RT_FLOAT4,   RT_COMPLEX_SFLOAT};
        unsigned type = types[pick(8)];
        bool sparse = type != RT_ANYTHING && pick(3) == 0;
        bool hashed = type == RT_ANYTHING && pick(3) == 0;
        ALGEB x = newl2(17, HDR(RTABLE));
        DAGWords(x)[2] = N("anything");
        DAGWords(x)[3] = GetNULL();
        DAGWords(x)[4] = GetNULL();
        DAGWords(x)[5] = (ALGEB)type << RT_DATATYPE_SHIFT |
                         (ALGEB)(sparse || hashed ? RT_SPARSE : RT_RECTANGULAR) << RT_STORAGE_SHIFT | 2;
        ALGEB rows = 1 + pick(3), cols = 1 + pick(3);
        DAGWords(x)[7] = 1;
        DAGWords(x)[8] = rows;
        DAGWords(x)[9] = 1;
        DAGWords(x)[10] = cols;
        ALGEB count = sparse ? 2 : rows * cols;
        DAGWords(x)[6] = count;
        if (sparse)
            DAGWords(x)[15] = 1;
        if (hashed) {
            ALGEB t = newhashtab(RTABLE_HASH_BUCKETS);
            hashinsert(N("x"), expr(depth - 1), t);
            DAGWords(x)[1] = t;
            DAGWords(x)[6] = 0;
            return x;
        }
        unsigned char *p = reinterpret_cast<unsigned char *>(RTableAllocData(x));
        ALGEB bytes = RTableDataSize(x);
        for (ALGEB i = 0; i < bytes; i++)
            p[i] = (unsigned char)rng();
        /* sparse storage: the index words of every entry, then the values */
        ALGEB indices = sparse ? 2 * count : 0;
        for (ALGEB i = 0; i < indices; i++)
            reinterpret_cast<ALGEB *>(p)[i] = 1;
        unsigned char *values = p + indices * sizeof(ALGEB);
        if (type == RT_FLOAT8 || type == RT_COMPLEX8)
            for (ALGEB i = 0; i < (bytes - indices * sizeof(ALGEB)) / 8; i++) {
                double d = (double)pick(1000) / 7;
                memcpy(values + 8 * i, &d, 8);
            }
        if (type <= RT_COMPLEX_SFLOAT)
            for (ALGEB i = 0; i < count * (type + 1); i++)
                reinterpret_cast<ALGEB *>(values)[i] = expr(depth - 1);
        return x;
    }

    ALGEB expr(int depth)
    {
        if (!pool.empty() && pick(6) == 0)
            return pool[(size_t)pick((int)pool.size())];
        ALGEB x;
        int kinds = depth <= 0 ? 5 : 31;
        switch (pick(kinds)) {
        case 0: x = name_(); break;
        case 1: x = integer_(); break;
        case 2: x = float_(); break;
        case 3: x = string_(); break;
        case 4: x = node(pick(2) ? LOCAL : PARAM, {(ALGEB)(SWORD)(pick(20) - 10)}); break;
        case 5: x = node((DAGType)(SUM + 0), {expr(depth - 1), I(1), expr(depth - 1), I(-2)}); break;
        case 6: x = node(PROD, {expr(depth - 1), expr(depth - 1)}); break;
        case 7: x = newFUNCTION(name_(), seq_(depth, pick(3))); break;
        case 8: x = node(LIST, {seq_(depth, pick(4))}); break;
        case 9: x = node(SET, {seq_(depth, pick(3)), seq({N("attr")})}); break;
        case 10: {
            static const DAGType two[] = {RATIONAL, MEMBER,  DCOLON, CATENATE, POWER, EQUATION,
                                          INEQUAT,  LESSEQ,  LESSTHAN, AND,    OR,    XOR,
                                          IMPLIES,  RANGE,   ASSIGN,  TABLEREF};
            x = node(two[pick(16)], {expr(depth - 1), expr(depth - 1)});
            break;
        }
        case 11: {
            static const DAGType one[] = {UNEVAL, NOT, READ, SAVE, ERROR, RETURN, BREAK, NEXT};
            x = node(one[pick(8)], {expr(depth - 1)});
            break;
        }
        case 12: x = new1(HDR(pick(2) ? STOP : BREAK)); break;
        case 13: x = newFLOAT(integer_(), I(pick(40) - 20)); break;
        case 14: x = node(FLOAT, {I(15), I(-1), GetNULL(), seq({N("attr")})}); break;
        case 15: x = node(COMPLEX, pick(2) ? std::initializer_list<ALGEB>{expr(depth - 1)}
                                           : std::initializer_list<ALGEB>{I(1), expr(depth - 1)});
            break;
        case 16: x = node(SERIES, {expr(depth - 1), expr(depth - 1), (ALGEB)(SWORD)-3, I(2), 7}); break;
        case 17: x = zppoly_(depth); break;
        case 18: x = node(ZPPOLY, {seq({N("x")}), I(7), I(3), expr(depth - 1)}); break;
        case 19: x = node(SDPOLY, {seq({N("x"), N("y")}), I(0), I(0), expr(depth - 1), 2, 3}); break;
        case 20: {
            static const DAGType seqs[] = {STATSEQ, IF, TRY, USE, DEBUG};
            x = node(seqs[pick(5)], {expr(depth - 1), expr(depth - 1)});
            break;
        }
        case 21: x = node(FOR, {N("i"), I(1), I(1), I(3), expr(depth - 1)}); break;
        case 22: x = node(EQUATION, {expr(depth - 1), expr(depth - 1), seq({N("attr")})}); break;
        case 23: {
            ALGEB t = newhashtab(pick(2) ? 4 : 256);
            hashinsert(N("k"), expr(depth - 1), t);
            hashinsert(I(4), expr(depth - 1), t);
            hashinsert(strinstall("key"), expr(depth - 1), t);
            if (pick(2)) {
                /* numbers as keys: one integer, one float, never equal to the 4 */
                ALGEB keys[] = {NewInteger(edge()), float_()};
                for (ALGEB k : keys) {
                    hashinsert(k, expr(depth - 1), t);
                    freshKeys |= fresh_key(k);
                }
            }
            x = node(TABLE, {GetNULL(), pick(2) ? N("false") : N("true"), t});
            if (pick(2))
                SetHeaderBit(x, HB_TABLE_EVAL);
            if (!is_false(DAGElem(x, 2)))
                ClearHeaderBit(x, HB_TABLE_EVAL);
            break;
        }
        case 24: x = proc_(depth); break;
        case 25: x = module_(depth); break;
        case 26: x = rtable_(depth); break;
        case 27: x = node(BREAK, {expr(depth - 1)}); break;
        case 28: x = node(IF, {expr(depth - 1), expr(depth - 1), expr(depth - 1), expr(depth - 1)}); break;
        case 29: x = node(FUNCTION, {name_(), seq_(depth, 1), seq({N("attr")})}); break;
        default: x = node(TABLEREF, {name_(), seq_(depth, 2), seq({N("attr")})}); break;
        }
        pool.push_back(x);
        return x;
    }

    static bool is_false(ALGEB x) { return IsNodeOfType(x, NAME) && strcmp(NodeText(x), "false") == 0; }
};

/* The reader has a float only once its parts are read: the writer refers
   back to a float only after it, and refuses one that holds itself (through
   a module here, as a hostile text can make one) rather than write a text
   that cannot be read. */
TEST_F(DotMReader, FloatsAreReferredToOnlyOnceWritten)
{
    ALGEB f = node(FLOAT, {I(15), I(-1), GetNULL()});
    ALGEB shared = seq({f, node(UNEVAL, {f}), f});
    std::string text = write_text(shared);
    ASSERT_EQ(text.find("<error"), std::string::npos) << text;
    Read r = read_text(text);
    ASSERT_TRUE(r.errors.empty()) << r.errors[0] << " in " << text;
    Same same;
    EXPECT_TRUE(same(shared, r.result)) << same.why;

    ALGEB module = node(MODULE, {GetNULL(), GetNULL(), GetNULL()});
    ALGEB cyclic = node(FLOAT, {module, I(0), GetNULL()});
    DAGWords(module)[3] = seq({cyclic});
    EXPECT_NE(write_text(seq({I(1), cyclic})).find("<error: invalid FLOAT: it holds itself>"), std::string::npos);
    /* from the module's side the float is whole before the reference */
    EXPECT_EQ(write_text(module).find("<error"), std::string::npos);
}

TEST_F(DotMReader, RandomExpressionsRoundTrip)
{
    int refused = 0;
    for (unsigned seed = 1; seed <= 400; seed++) {
        Generator g(seed);
        ALGEB x = g.expr((int)seed % 6 + 1);
        if (seed % 5 == 0)   /* a top-level name carries its value */
            x = newLocalName("top", x, seq({N("attr")}));
        for (int32_t options : {0, (int32_t)DOTM_ATTR_NAMES}) {
            std::string text = write_text(x, options);
            ASSERT_EQ(text.find("<error"), std::string::npos) << seed << ": " << text;
            Read r = read_text(text);
            ASSERT_TRUE(r.errors.empty()) << seed << ": " << r.errors[0] << " at " << r.errorPositions[0]
                                          << " in " << text;
            EXPECT_EQ(r.consumed, text.size()) << seed;
            Same same;
            EXPECT_TRUE(same(x, r.result)) << seed << ": " << same.why << "\n" << text;
            std::string again = write_text(r.result, options);
            if (g.freshKeys) {
                Same second;
                EXPECT_TRUE(second(x, read_text(again).result)) << seed << ": " << second.why;
            } else {
                EXPECT_EQ(again, text) << seed;
            }
            EXPECT_EQ(read_stream(text).consumed, text.size()) << seed;
        }
        for (ALGEB p : g.refused) {
            EXPECT_NE(write_text(p).find("<error: ZPPOLY modulus too large for this system>"), std::string::npos);
            refused++;
        }
    }
    EXPECT_EQ(refused > 0, !kWide) << "only the 32-bit build refuses a polynomial";
}

} // namespace

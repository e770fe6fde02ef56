// The .m writer: golden texts for the node forms and the rewrites, sharing
// and ordinals, failures, depth and line width.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/constants.h"
#include "core/dag.h"
#include "core/dotm_format.h"
#include "core/dotm_writer.h"
#include "core/errors.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "tests/core/expr_builders.h"
#include "tests/core/expression_area_fixture.h"
#include "tests/core/stack_use.h"

namespace {

// Compares the text PrintDotM sends, character by character, with exact expected strings for
// expressions built by hand. The callbacks below gather text and messages, write() returns them
// with the call's result, and dotm() also expects success. One table of rows covers single node
// forms, and separate tests cover rtables, unchanged input nodes, failures, nesting depth,
// numbering and line width. Much of the expected text rests on one count: the top object is number
// 1, later ones follow in the order they are written, and a repeat goes out as F plus its number.
// Expressions are made inside a running test, not while the program starts.
struct Output {
    std::string text;
    std::vector<std::string> errors;
    size_t textAtError = 0;   /* characters received when the first error came */
};

// PrintDotM hands its user pointer to both callbacks, so what is passed with this one has to be an
// Output.
void collect(void *user, int ch) { static_cast<Output *>(user)->text += static_cast<char>(ch); }
void collect_error(void *user, const char *message)
{
    Output *out = static_cast<Output *>(user);
    // Only the first message records the text length; a second one would otherwise overwrite it
    // and hide characters sent between the two.
    if (out->errors.empty())
        out->textAtError = out->text.size();
    out->errors.push_back(message);
}

// What one call produced, copied out of the Output, plus PrintDotM's return value: the last object
// number given out, or DOTM_FAILED.
struct Written {
    std::string text;
    std::vector<std::string> errors;
    int64_t result;
    size_t textAtError;
};

// The options come before the width here, the reverse of PrintDotM, because most tests set only
// options. Numbering starts after first: with 0 the top object is 1, with 10 it is 11. An ordinals
// table of 0 leaves the numbering private to the call.
Written write(ALGEB x, int32_t options = 0, int32_t width = 0, int64_t preserve = 0,
              ALGEB ordinals = 0, int64_t first = 0)
{
    Output out;
    int64_t r = PrintDotM(x, collect, collect_error, width, options, preserve, ordinals, first, &out);
    return {out.text, out.errors, r, out.textAtError};
}

/* The text of a successful write. */
std::string dotm(ALGEB x, int32_t options = 0)
{
    Written w = write(x, options);
    // These are EXPECT checks, so a failed write still returns its partial text and the caller's
    // comparison shows how far it got. The inner test keeps errors[0] from being read when there
    // is no message.
    EXPECT_TRUE(w.errors.empty()) << (w.errors.empty() ? "" : w.errors[0]);
    EXPECT_GE(w.result, 0);
    return w.text;
}

ALGEB N(const char *text) { return naminstall(text); }

// Lays out a text node word by word: header, a zero word, the attributes, then the characters. It
// works from strlen, so the text cannot hold a zero byte, though bytes above 127 are fine.
ALGEB text_node(DAGType type, const char *text, ALGEB attributes)
{
    size_t n = strlen(text);
    ALGEB x = newl2(3 + TextWords(n), HDR(type));
    DAGWords(x)[1] = 0;
    DAGWords(x)[2] = attributes;
    // The copy below leaves out the terminating zero, so the clearing supplies the zero bytes that
    // pad the last word.
    memset(DAGWords(x) + 3, 0, TextWords(n) * sizeof(ALGEB));
    memcpy(DAGWords(x) + 3, text, n);
    return x;
}

ALGEB hfloat(double d) { return NewHFloat(d); }

// The values are stored as raw machine words, not as integer objects; proc() takes its evaluation
// order in this form, where {2, 1} means parameter 2 and then parameter 1. Word 0 is the header,
// hence the extra word in the length and the index that starts at 1.
ALGEB binary(std::initializer_list<SWORD> words)
{
    ALGEB b = newBinary(words.size() + 1, 0);
    ALGEB i = 1;
    for (SWORD v : words)
        DAGWords(b)[i++] = (ALGEB)v;
    return b;
}

/* A procedure: parameters, options (word 3), body (word 5), evaluation
   order (word 9), location (word 10); the other words NULL. */
ALGEB proc(ALGEB params, ALGEB options, ALGEB body, ALGEB order, ALGEB where)
{
    ALGEB NUL = GetNULL();
    // Eleven words including the header, so there is no word 11 for a return type; the row that
    // needs one builds its node itself. A NULL location gives the f or t form, while a sequence
    // there gives the w form unless DOTM_COMPACT is set.
    return new11(HDR(PROC), params, NUL, options, NUL, body, NUL, NUL, NUL, order, where);
}

class DotMWriter : public ExpressionArea {};

// One row of the table. The expression is a function because the table is initialized before any
// test runs, when the fixture has not yet been set up.
struct Golden {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    std::function<ALGEB()> make;
    int32_t options;
    const char *text;
};

// GoogleTest finds this by argument lookup and prints the row's name where it would otherwise dump
// the bytes of the struct.
void PrintTo(const Golden &g, std::ostream *os) { *os << g.name; }

// Small lengths and numbers appear as the character 33 above them, so F% names object 4. In the
// first row the sum is 1, x is 2, its NULL attributes are 3 and the integer 1 is 4, which is why
// the second and third 1 are both F%. A list and the sequence inside it take one number between
// them.
const Golden golden[] = {
    /* the worked example: what tavixterm sends for x+1; */
    {"SumOfNameAndOnes", [] { return node(SUM, {N("x"), I(1), I(1), I(1)}); }, DOTM_ATTR_NAMES,
     ",&I\"xG6\"\"\"\"F%F%"},

    /* names: attribute form and value at the top, plain form below it */
    {"TopNameWithValue", [] { return newLocalName("x", I(5), GetNULL()); }, 0, "I\"x\"\"&6\""},
    {"TopNameValueSuppressed", [] { return newLocalName("x", I(5), GetNULL()); }, DOTM_NO_VALUES,
     "I\"xG6\""},
    {"InnerNameWithoutValue",
     [] { return node(LIST, {seq({newLocalName("x", I(5), GetNULL())})}); }, 0, "7#%\"xG"},
    {"InnerNameAttributeForm",
     [] { return node(LIST, {seq({newLocalName("x", I(5), GetNULL())})}); }, DOTM_ATTR_NAMES2,
     "7#I\"xG6\""},
    {"NameTextEscapes", [] { return node(LIST, {seq({N("a b|{")})}); }, 0,
     "7#%&a~b|gr|frG"},
    {"NameWithAttributes",
     [] { return node(LIST, {seq({newLocalName("p", 0, N("protected"))})}); }, DOTM_ATTR_NAMES,
     "7#I\"pGI*protectedG6\""},

    /* sharing: a node met again is its ordinal */
    {"SharedCallWrittenOnce",
     [] {
         // Both elements must be the same node for the second to become a reference. The list is
         // object 1 and the call object 2, so the repeat is F#.
         ALGEB f = newFUNCTION(N("f"), seq({N("x")}));
         return node(LIST, {seq({f, f})});
     },
     0, "7$-%\"fG6#%\"xGF#"},
    {"SharedImmediatesAndFloats",
     [] {
         // The repeated 7 is an immediate word, yet it is shared like a node: the sequence is 1,
         // the 7 is 2 and the float is 3, giving F# and F$.
         ALGEB one = hfloat(1.0);   /* a boxed node in the 32-bit build */
         return seq({I(7), one, I(7), one});
     },
     0,
     "6&\"\"(]3FF0000000000000F#F$"},

    /* integers at the encoding boundaries */
    {"Zero", [] { return I(0); }, 0, "\"\"!"},
    {"NegativeSeven", [] { return I(-7); }, 0, "!\"("},
    {"FiftySeven", [] { return I(57); }, 0, "\"#d"},
    {"NinetyEight", [] { return I(98); }, 0, "\"#)*"},
    {"NegativeZeroKeepsItsSign", [] { return (ALGEB)NEGATIVE_ZERO_WORD; }, 0, "!\"!"},
    {"LargestThirtyBitImmediate", [] { return I(536870911); }, 0, "\"*64(o`"},
    {"BigIntegerNode", [] { return node(INTPOS, {1, 0, 2}); }, 0,
     "\"4,++++++++#"},
    {"BigIntegerInnerZeros", [] { return node(INTNEG, {999999999, 5}); }, 0,
     "!+********f"},
    {"BigIntegerZeroTopLimb", [] { return node(INTPOS, {123456789, 0}); }, 0, "\"**ycM7"},

    /* floats */
    {"SoftwareFloat", [] { return newFLOAT(I(15), I(-1)); }, 0, "$\"#:!\"\""},
    {"SoftwareFloatNegativeZero", [] { return newFLOAT((ALGEB)NEGATIVE_ZERO_WORD, I(0)); }, 0,
     "$!\"!\"\"!"},
    {"SoftwareFloatWithAttributes",
     [] { return node(FLOAT, {I(1), I(2), 0, N("a")}); }, 0, "H\"\"\"\"\"#%\"aG"},
    {"BoxedHardwareFloat", [] { return hfloat(-0.0); }, 0, "]8000000000000000"},
    {"HardwareFloatTiny", [] { return hfloat(-2.5e-300); }, 0, "]81BAC9A7B3B7302F"},

    /* strings */
    {"StringWithBlankNewlineAndHighByte",
     [] { return text_node(STRING, "a b\n|\xc8", GetNULL()); }, 0, "Q'a~b|+|gr|cw6\""},
    {"EmptyString", [] { return text_node(STRING, "", GetNULL()); }, 0, "Q!6\""},

    /* lists, sets and their attribute forms */
    {"EmptyList", [] { return node(LIST, {GetNULL()}); }, 0, "7\""},
    {"SetWithAttributes", [] { return node(SET, {seq({I(1)}), N("a")}); }, 0,
     "M#\"\"\"%\"aG"},

    /* context nodes */
    {"Locals", [] { return seq({node(LOCAL, {1}), node(LOCAL, {(ALGEB)-2})}); }, 0,
     "6$8$8!"},
    {"Params", [] { return seq({node(PARAM, {(ALGEB)-3}), node(PARAM, {(ALGEB)-9}),
                                node(PARAM, {(ALGEB)-10}), node(PARAM, {2})}); },
     0, "6&ls9~)9%"},
    {"Lexicals", [] { return seq({node(LEXICAL, {(ALGEB)-1}), node(LEXICAL, {2})}); }, 0,
     "6$T$T%"},

    /* statements */
    {"BreakAndNext", [] { return seq({new1(HDR(BREAK)), new1(HDR(NEXT)), new1(HDR(STOP))}); }, 0,
     "6%[\\D"},
    {"BreakWithOperand", [] { return node(BREAK, {I(1)}); }, 0, "}[\"\"\""},
    {"Equations", [] { return seq({node(EQUATION, {I(1), I(2)}), node(EQUATION, {I(1), I(2), N("a")})}); },
     0, "6$/\"\"\"\"\"#NF$F%%\"aG"},

    /* the table-evaluation name */
    {"TableEvalBitSendsEval",
     [] {
         ALGEB t = node(TABLE, {0, N("false"), 0});
         // The header bit alone makes the difference: this node holds the same name false as the
         // next row's, but it goes out as eval.
         SetHeaderBit(t, HB_TABLE_EVAL);
         return t;
     },
     0, "=G%%evalGG"},
    {"TableWithoutBitKeepsFalse", [] { return node(TABLE, {0, N("false"), 0}); }, 0,
     "=G%&falseGG"},

    /* series and polynomials: raw exponents are objects that no back
       reference may name (a raw 5 is the word of the immediate 1) */
    {"SeriesRawExponentsNotShared",
     [] { return seq({node(SERIES, {N("x"), I(2), 5}), I(1)}); }, 0,
     "6$+%%\"xG\"\"#\"\"&\"\"\""},
    {"ZppolyRawCoefficients", [] { return node(ZPPOLY, {N("x"), I(7), 3, (ALGEB)-1}); }, 0,
     "d&%\"xG\"\"($~\""},
    {"ZppolyBigModulusObjects", [] { return node(ZPPOLY, {seq({N("x")}), I(7), I(3)}); }, 0,
     "d%6#%\"xG\"\"(\"\"$"},
    {"SdpolyExponents", [] { return node(SDPOLY, {seq({N("x"), N("y")}), I(0), I(0), I(4), 2, 3}); }, 0,
     "i(6$%\"xG%\"yG\"\"!F&\"\"%\"\"#\"\"$"},

    /* complex numbers and module forms */
    {"ComplexOnePart", [] { return node(COMPLEX, {I(1)}); }, 0, "^#\"\"\""},
    {"ModuleDefinitionLong",
     [] { ALGEB n = GetNULL(); return node(MODDEF, {n, n, n, n, n, n, n, n, n, n, n, n}); }, 0,
     "v.6\"F#F#F#F#F#F#F#F#F#F#F#"},

    /* procedures: the form follows the location word and the evaluation order */
    {"ProcCompact",
     [] { return proc(seq({N("x")}), GetNULL(), GetNULL(), binary({1}), GetNULL()); }, 0,
     "f*6#%\"xG6\"F%F%F%F%F%F%"},
    {"ProcExplicitOrder",
     [] { return proc(seq({N("x")}), GetNULL(), GetNULL(), binary({2, 1}), GetNULL()); }, 0,
     "t+6#%\"xG6\"F%F%F%F%F%F%6$\"\"#\"\"\""},
    {"ProcOrderNamesEndMarker",
     [] { return proc(seq({N("x"), N(" $")}), GetNULL(), GetNULL(), binary({2}), GetNULL()); }, 0,
     "t+6$%\"xG%#~$G6\"F&F&F&F&F&F&6#\"\"#"},
    {"ProcKeywordParameterNeedsOrder",
     [] {
         // The order word is the same single 1 as in ProcCompact, but a set of keyword parameters
         // forces the explicit t form. The order at the end is written in full even though the
         // integer 1 was already sent as object 7, so order words do not become back references.
         ALGEB k = node(SET, {seq({node(ASSIGN, {N("k"), I(1)})})});
         return proc(seq({N("x"), k}), GetNULL(), GetNULL(), binary({1}), GetNULL());
     },
     0, "t+6$%\"xG<#>%\"kG\"\"\"6\"F)F)F)F)F)F)6#\"\"\""},
    {"ProcOrderNeverReadPastItsEnd",
     [] { return proc(seq({N("a"), N("b"), N("c")}), GetNULL(), GetNULL(), binary({3, 1}), GetNULL()); }, 0,
     "t+6%%\"aG%\"bG%\"cG6\"F'F'F'F'F'F'6$\"\"$\"\"\""},
    {"ProcWithLocation",
     [] {
         // A sequence holding a list that holds a string is enough to select the w form, which
         // sends the order and then this location after word 8.
         ALGEB where = seq({node(LIST, {seq({text_node(STRING, "f", GetNULL())})})});
         return proc(GetNULL(), GetNULL(), GetNULL(), binary({0}), where);
     },
     0, "w,6\"F#F#F#F#F#F#F#6#\"\"!6#7#Q\"fF#"},
    {"ProcWithLocationCompactOption",
     [] {
         // The same procedure as the row above; the option drops both order and location, so the
         // length falls from 11 words to 9 and the tag returns to f.
         ALGEB where = seq({node(LIST, {seq({text_node(STRING, "f", GetNULL())})})});
         return proc(GetNULL(), GetNULL(), GetNULL(), binary({0}), where);
     },
     DOTM_COMPACT, "f*6\"F#F#F#F#F#F#F#"},
    {"ProcReturnType",
     [] {
         // The return type is word 11, beyond what proc() builds. It is sent directly after word
         // 8, with order and location left out, so the length is 10.
         ALGEB n = GetNULL();
         return new12(HDR(PROC), n, n, n, n, n, n, n, n, binary({0}), n, N("integer"));
         },
     0, "f+6\"F#F#F#F#F#F#F#%(integerG"},
    {"ProcBuiltinOptionNamesTheBuiltin",
     [] { return proc(seq({N("x")}), seq({N("builtin")}), I(203), binary({1}), GetNULL()); }, 0,
     "f*6#%\"xG6\"6#/%(builtinG%%and=GF%F%F%F%F%"},
    {"ProcBuiltinEquation",
     [] {
         // Here the number comes from the right side of the equation and the body 9 is sent as it
         // stands. In the row above, a bare builtin option takes its number from the body, which
         // then goes out as NULL.
         ALGEB o = seq({node(EQUATION, {N("builtin"), I(653)})});
         return proc(GetNULL(), o, I(9), binary({0}), GetNULL());
     },
     0, "f*6\"F#6#/%(builtinG%$zipGF#\"\"*F#F#F#"},

    /* rtables */
    {"RtableSaveSubnamesSendsElementValues",
     [] {
         // The node keeps only the address of this array, which is read after the lambda has
         // returned, so it has to be static. The element is assigned on a separate line because a
         // static initializer would run only once, while the name is built anew on each call.
         static ALGEB data[1];
         data[0] = newLocalName("y", I(3), GetNULL());
         // The same packing as rtable_flags(0, 4, 1): one dimension, storage 4 and element type 0,
         // whose elements are expressions.
         ALGEB flags = 1 | (4u << 21);
         return node(RTABLE, {(ALGEB)data, N("anything"), GetNULL(), N("_savesubnames"), flags, 1,
                              1, 1, 0, 0, 0, 0, 0, 0, 0, 0});
     },
     0, "X,%)anythingG6\"%._savesubnamesG[gl!!%!!!\"\"\"\"!!I\"y\"\"$F$"},
    {"RtableExpressionElementsWithoutValues",
     [] {
         // The same rtable without the _savesubnames attribute: y goes out in its plain form and
         // its value 3 is dropped.
         static ALGEB data[1];
         data[0] = newLocalName("y", I(3), GetNULL());
         ALGEB flags = 1 | (4u << 21);
         return node(RTABLE, {(ALGEB)data, N("anything"), GetNULL(), GetNULL(), flags, 1,
                              1, 1, 0, 0, 0, 0, 0, 0, 0, 0});
     },
     0, "X,%)anythingG6\"F$[gl!!%!!!\"\"\"\"!!%\"yG"},
};

class DotMGolden : public DotMWriter, public testing::WithParamInterface<Golden> {};

TEST_P(DotMGolden, ExactText)
{
    // The expression is built here, after the fixture's setup, and written once with the row's
    // options.
    const Golden &g = GetParam();
    EXPECT_EQ(dotm(g.make(), g.options), g.text);
}

// The generator turns each row's name into the test's name, so a failure reads as the row and not
// as an index.
INSTANTIATE_TEST_SUITE_P(Table, DotMGolden, testing::ValuesIn(golden),
                         [](const testing::TestParamInfo<Golden> &i) { return std::string(i.param.name); });

} // namespace

namespace {

/* ---- rtables with data blocks ---- */

ALGEB rtable(ALGEB flags, ALGEB count, std::initializer_list<ALGEB> bounds, const void *data,
             ALGEB last1 = 0, ALGEB last2 = 0)
{
    // Builds a node of 17 words, room for four dimensions: bounds start at word 7 in pairs of low
    // and high, and words 15 and 16 hold the last two fields. The bounds must be two per dimension
    // in flags and at most eight in number; nothing here checks that, nor that count fits the
    // data.
    ALGEB x = newl2(17, HDR(RTABLE));
    // Clears what the bounds do not reach: with one dimension, words 9 to 14 would otherwise hold
    // whatever the new node contained.
    for (ALGEB i = 1; i < 17; i++)
        DAGWords(x)[i] = 0;
    // Only the address is stored, so the caller's array has to stay in place until the write has
    // finished.
    DAGWords(x)[1] = (ALGEB)data;
    DAGWords(x)[2] = N("anything");
    DAGWords(x)[3] = GetNULL();
    DAGWords(x)[4] = GetNULL();
    DAGWords(x)[5] = flags;
    DAGWords(x)[6] = count;
    ALGEB i = 7;
    for (ALGEB b : bounds)
        DAGWords(x)[i++] = b;
    DAGWords(x)[15] = last1;
    DAGWords(x)[16] = last2;
    return x;
}

// Puts the dimensions in the low bits, the storage from bit 21 and the element type from bit 27.
// For (6, 4, 2) that is 2 + 8388608 + 805306368 = 813694978.
ALGEB rtable_flags(unsigned etype, unsigned storage, unsigned dims)
{
    return (ALGEB)dims | ((ALGEB)storage << 21) | ((ALGEB)etype << 27);
}

// The character after X is the length: 7 words, two per dimension and two at the end. Two
// dimensions give 13, sent as a full stop; one gives 11, a comma. F$ is the attributes' reference
// to the NULL already sent as object 3.
const char kHeader2x2[] = "X.%)anythingG6\"F$[gl";

TEST_F(DotMWriter, DenseDoubleRtable)
{
    // Doubles travel as 16 hexadecimal digits with the sign and exponent first, in the order they
    // lie in memory. The fields before them include the 2 dimensions, the count 4 and the bounds
    // 1, 2, 1, 2.
    const double data[] = {1.0, 2.0, -0.5, 0.25};
    ALGEB x = rtable(rtable_flags(6, 4, 2), 4, {1, 2, 1, 2}, data);
    EXPECT_EQ(dotm(x), std::string(kHeader2x2) + "'!%!!!#%\"#\"#!!" + "3FF0000000000000" +
                           "4000000000000000" + "BFE0000000000000" + "3FD0000000000000");
}

/* The coefficients of a ZPPOLY whose modulus is at most 3037000453 travel
   as words. The 32-bit build holds such a modulus from 2^29 on as a node,
   with its coefficients as objects, which a 64-bit peer would take for
   words: it refuses the polynomial. A larger modulus sends objects in both. */
TEST_F(DotMWriter, ZppolyModulusTheWordCannotHold)
{
    const bool wide = TVX_WORD_BITS == 64;
    // The cast 5 is a raw coefficient word and goes out as one character, while I(5) is an integer
    // object of three. Which of them the polynomial must hold depends on how this build stores the
    // modulus.
    Written w = write(node(ZPPOLY, {N("x"), NewInteger(3037000453LL), wide ? (ALGEB)5 : I(5)}));
    if (wide) {
        EXPECT_TRUE(w.errors.empty());
        EXPECT_EQ(w.text, "d%%\"xG\"+`/+PI&");
    } else {
        ASSERT_EQ(w.errors.size(), 1u);
        EXPECT_EQ(w.errors[0], "ZPPOLY modulus too large for this system");
        EXPECT_EQ(w.text, "d%%\"xG\"+`/+PI") << "the text so far";
    }
    // One above the limit, both builds hold and send coefficients as objects, so the expected text
    // no longer depends on the word size.
    EXPECT_EQ(dotm(node(ZPPOLY, {N("x"), NewInteger(3037000454LL), I(5)})), "d%%\"xG\"+a/+PI\"\"&");
}

TEST_F(DotMWriter, DenseIntegerAndSingleFloatRtables)
{
    const int8_t i8[] = {-1, 127};
    const int16_t i16[] = {-300, 2};
    const int32_t i32[] = {70000, -1};
    // The most negative value has no positive counterpart in 64 bits, so a writer that simply
    // negated it would overflow.
    const int64_t i64[] = {INT64_MIN, 58};
    const float f32[] = {1.0f, -0.1f};
    // Four doubles but two elements: a complex element is a real part followed by an imaginary
    // part, so the count passed below stays 2 for this case too.
    const double c128[] = {1.0, -1.0, 0.0, 2.0};
    const struct {
        unsigned etype;
        const void *data;
        const char *elements;
    } cases[] = {
        {2, i8, "~\"jr"},
        {3, i16, "~g]l#"},
        {4, i32, "[b\\\\l~\""},
        {5, i64, "~[[[[[[[[[[[[[[[sen"},
        {8, f32, "3F800000BDCCCCCD"},
        {7, c128, "3FF0000000000000BFF000000000000000000000000000004000000000000000"},
    };
    for (const auto &c : cases) {
        ALGEB x = rtable(rtable_flags(c.etype, 4, 1), 2, {1, 2}, c.data);
        // The element type is sent as the character 33 above it, so type 6 would be an apostrophe
        // and type 8 is a closing parenthesis. The other fields are the same for all the cases.
        std::string fields = std::string(1, (char)(33 + c.etype)) + "!%!!!\"";
        EXPECT_EQ(dotm(x), std::string("X,%)anythingG6\"F$[gl") + fields + "#\"#!!" + c.elements)
            << c.etype;
    }
}

TEST_F(DotMWriter, SparseRtableSendsIndexWordsFirst)
{
    /* two entries of a 1-dimensional float[8] rtable: indices 3 and 7 */
    unsigned char block[2 * sizeof(SWORD) + 2 * 8];
    // The block is the index words followed by the values, and it is filled with memcpy because a
    // byte array need not be aligned for doubles. The text keeps that order: $( for 3 and 7, then
    // the two floats.
    const SWORD index[] = {3, 7};
    const double value[] = {1.5, 2.5};
    memcpy(block, index, sizeof index);
    memcpy(block + sizeof index, value, sizeof value);
    ALGEB x = rtable(rtable_flags(6, 0, 1), 2, {1, 10}, block, 2, 0);
    EXPECT_EQ(dotm(x), "X,%)anythingG6\"F$[gl'!!!!!\"#\"+#!$(3FF80000000000004004000000000000");
}

TEST_F(DotMWriter, SparseExpressionRtableSendsItsHashTable)
{
    // The data word is the hash table itself, not an array. Its single entry maps the index
    // sequence (2) to 9, and the text ends with that key followed by that value.
    ALGEB table = newhashtab(256);
    hashinsert(seq({I(2)}), I(9), table);
    ALGEB x = rtable(rtable_flags(0, 0, 1), 0, {1, 5}, (const void *)table);
    EXPECT_EQ(dotm(x), "X,%)anythingG6\"F$[gl!!!!!!\"!\"&!!E\\[l\"6#\"\"#\"\"*");
}

TEST_F(DotMWriter, RtableWithFourDimensionsHasNoFreeBoundWords)
{
    // Eight bounds fill words 7 to 14 exactly, so the two last fields follow at once. The length
    // is 7 + 8 + 2 = 17, sent as the character 2.
    const double data[] = {0.5};
    ALGEB x = rtable(rtable_flags(6, 4, 4), 1, {1, 1, 1, 1, 1, 1, 1, 1}, data);
    EXPECT_EQ(dotm(x), "X2%)anythingG6\"F$[gl'!%!!!%\"\"\"\"\"\"\"\"\"!!3FE0000000000000");
}

TEST_F(DotMWriter, RtableFillEntriesAreNotSent)
{
    const double data[] = {0.5};
    ALGEB x = rtable(rtable_flags(6, 4, 1), 1, {1, 1}, data);
    ALGEB fill = node(EQUATION, {N("_fill"), I(0)});
    // With the fill equation left out only one attribute remains, and it is sent as the bare name,
    // not as a sequence of one.
    DAGWords(x)[4] = seq({fill, N("a")});
    // Kept to show that the rtable still points at the same sequence afterwards, and that the
    // sequence still has its header and two elements.
    ALGEB stored = DAGElem(x, 4);
    EXPECT_EQ(dotm(x), "X,%)anythingG6\"%\"aG[gl'!%!!!\"\"\"\"!!3FE0000000000000");
    EXPECT_EQ(DAGElem(x, 4), stored);
    EXPECT_EQ(DAGLength(stored), 3u);
}

/* ---- the rewrites leave the caller's nodes alone ---- */

std::vector<ALGEB> words_of(ALGEB x)
{
    // A shallow copy, header included. A change inside a node that x points to would not show, so
    // nested nodes need a copy of their own.
    return std::vector<ALGEB>(DAGWords(x), DAGWords(x) + DAGLength(x));
}

TEST_F(DotMWriter, UnitAttributesSentAsTheirDescriptionAlone)
{
    ALGEB unitStruct = newFUNCTION(N("UnitStruct"), seq({N("m")}));
    ALGEB attrs = seq({unitStruct, N("inert")});
    ALGEB x = node(FUNCTION, {N("Unit"), seq({N("x")}), attrs});
    // Both levels are recorded, because leaving out the inert attribute could be done by changing
    // the call or by changing its attribute sequence.
    std::vector<ALGEB> before = words_of(x), attrsBefore = words_of(attrs);
    EXPECT_EQ(dotm(x), "K%%UnitG6#%\"xG-%+UnitStructG6#%\"mG");
    EXPECT_EQ(words_of(x), before);
    EXPECT_EQ(words_of(attrs), attrsBefore);

    /* preserve keeps them, unless the compact option asks for the rewrite */
    EXPECT_EQ(write(x, 0, 0, 1).text,
              "K%%UnitG6#%\"xG6$-%+UnitStructG6#%\"mG%&inertG");
    EXPECT_EQ(write(x, DOTM_COMPACT, 0, 1).text, "K%%UnitG6#%\"xG-%+UnitStructG6#%\"mG");
}

TEST_F(DotMWriter, RtableCallLosesItsSourceTag)
{
    // The call is sent with NULL in place of this equation but keeps its K form of four words; the
    // check at the end shows that the node still holds the tag.
    ALGEB tag = node(EQUATION, {text_node(STRING, "source", GetNULL()), I(1)});
    ALGEB x = node(FUNCTION, {N("RTABLE"), seq({I(1)}), tag});
    EXPECT_EQ(dotm(x), "K%'RTABLEG6#\"\"\"6\"");
    EXPECT_EQ(DAGElem(x, 3), tag);
}

TEST_F(DotMWriter, BuiltinProcedureLeftUnchanged)
{
    // The text for such a procedure has a changed option sequence and an emptied body, so both the
    // procedure and its options are compared word by word after the write.
    ALGEB options = seq({N("builtin")});
    ALGEB p = proc(GetNULL(), options, I(203), binary({0}), GetNULL());
    std::vector<ALGEB> before = words_of(p), optionsBefore = words_of(options);
    dotm(p);
    EXPECT_EQ(words_of(p), before);
    EXPECT_EQ(words_of(options), optionsBefore);
}

TEST_F(DotMWriter, CallExternalBodyWithPreserve)
{
    // With preserve the body 7 is replaced by a call of the name already sent as object 4, with
    // the NULL of object 2 as arguments: -F%F#. Without it the 7 goes out unchanged.
    ALGEB p = proc(GetNULL(), seq({N("call_external")}), I(7), binary({0}), GetNULL());
    EXPECT_EQ(write(p, 0, 0, 1).text, "f*6\"F#6#%.call_externalGF#-F%F#F#F#F#");
    EXPECT_EQ(dotm(p), "f*6\"F#6#%.call_externalGF#\"\"(F#F#F#");
}

/* ---- failures ---- */

TEST_F(DotMWriter, NodesWithoutATagFailTheWholeText)
{
    const struct {
        const char *name;
        std::function<ALGEB()> make;
        const char *message;
    } cases[] = {
        {"poly", [] { return node(POLY, {N("x"), I(1)}); }, "unexpected DAG type: 17"},
        {"control", [] { return node(CONTROL, {I(1)}); }, "unexpected DAG type: 61"},
        {"binary", [] { return binary({1}); }, "unexpected DAG type: 56"},
        {"hash", [] { return node(HASH, {I(1), I(2), 0}); }, "unexpected DAG type: 57"},
        {"foreign", [] { return newForeign(2, 0); }, "unexpected DAG type: 60"},
        {"garbage", [] { return node(GARBAGE, {0}); }, "unexpected DAG type: 59"},
        {"type zero", [] { return node((DAGType)0, {0}); }, "unexpected DAG type: 0"},
        {"short float", [] { return node(FLOAT, {I(1), I(2)}); }, "invalid dag length"},
        {"long equation", [] { return node(EQUATION, {I(1), I(2), I(3), I(4)}); }, "invalid dag length"},
        {"odd series", [] { return node(SERIES, {N("x"), I(1), 0, I(2)}); }, "invalid SERIES dag length"},
        {"list of a non-sequence", [] { return node(LIST, {I(1)}); }, "unexpected DAG type: 2"},
        {"procedure without order", [] { return proc(GetNULL(), GetNULL(), GetNULL(), 0, GetNULL()); },
         "invalid PROC evaluation order permutation"},
        {"rtable bounds beyond the node", [] { return node(RTABLE, {0, 0, 0, 0, 1, 0, 1, 1}); },
         "invalid RTABLE dag length"},
        /* the reader has a float only after its parts: a reference to it
           from inside them could not be read back */
        {"float inside its own mantissa",
         [] {
             // The float is built with a placeholder mantissa, then patched, since a node must
             // exist before anything can refer to it.
             ALGEB f = node(FLOAT, {I(1), I(-1), GetNULL()});
             DAGWords(f)[1] = node(UNEVAL, {f});
             return f;
         },
         "invalid FLOAT: it holds itself"},
        {"float inside its own attributes",
         [] {
             ALGEB f = node(FLOAT, {I(1), I(-1), GetNULL(), GetNULL()});
             // The way back leads through a second float, so it is not enough for the writer to
             // look for the innermost float it is inside.
             DAGWords(f)[4] = seq({node(FLOAT, {node(UNEVAL, {f}), I(4), GetNULL()})});
             return f;
         },
         "invalid FLOAT: it holds itself"},
    };
    // The depth of the error handlers is noted so that each failed write can be shown to restore
    // it.
    int depth = ErrorProcDepth();
    for (const auto &c : cases) {
        ALGEB bad = c.make();
        // The bad node sits between 1 and 2. The text must begin with the sequence and the 1, five
        // characters, and must not contain the 2.
        Written w = write(seq({I(1), bad, I(2)}));
        EXPECT_EQ(w.result, DOTM_FAILED) << c.name;
        ASSERT_EQ(w.errors.size(), 1u) << c.name;
        EXPECT_EQ(w.errors[0], c.message) << c.name;
        EXPECT_EQ(w.text.substr(0, 5), "6%\"\"\"") << c.name << ": nothing after the failure";
        EXPECT_TRUE(w.text.find("\"\"#") == std::string::npos) << c.name;
        // Equal sizes mean that the text had been delivered before the message came and that
        // nothing followed it.
        EXPECT_EQ(w.textAtError, w.text.size()) << c.name << ": the text before the failure arrives first";
        EXPECT_EQ(ErrorProcDepth(), depth) << c.name;
    }
}

TEST_F(DotMWriter, DefaultCallbacksUseStandardStreams)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int64_t ok = PrintDotM(I(5), nullptr, nullptr, 0, 0, 0, 0, 0, nullptr);
    int64_t bad = PrintDotM(binary({1}), nullptr, nullptr, 0, 0, 0, 0, 0, nullptr);
    // The C library may still hold the characters in its buffer; flushing moves them to where the
    // capture reads.
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\"\"&");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Output Error: unexpected DAG type: 56\n");
    // An integer on its own is a single object, so the last number given out is 1.
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(bad, DOTM_FAILED);
}

TEST_F(DotMWriter, NestingBeyondTheLimitIsAnError)
{
    /* the deepest allowed text is written; one level more, or a million, fails */
    auto nest = [](int levels) {
        // The integer counts as a level: nest(3) is two NOT nodes around a 1. The loop builds from
        // the inside out, so a million levels cost no recursion here.
        ALGEB x = I(1);
        for (int i = 1; i < levels; i++)
            x = node(NOT, {x});
        return x;
    };
    Written ok = write(nest(DOTM_MAX_NESTING));
    EXPECT_EQ(ok.result, DOTM_MAX_NESTING);
    // Each NOT adds a single character and the innermost integer adds three.
    EXPECT_EQ(ok.text.size(), (size_t)DOTM_MAX_NESTING - 1 + 3);
    for (int levels : {DOTM_MAX_NESTING + 1, 1000000}) {
        Written w = write(nest(levels));
        EXPECT_EQ(w.result, DOTM_FAILED) << levels;
        ASSERT_EQ(w.errors.size(), 1u) << levels;
        EXPECT_EQ(w.errors[0], "expression nesting too deep");
        // One level too many means DOTM_MAX_NESTING NOT nodes, all of them sent; the object below
        // them is the one refused. A million levels stop at the same place.
        EXPECT_EQ(w.text, std::string(DOTM_MAX_NESTING, '4')) << levels;
        EXPECT_EQ(w.textAtError, w.text.size()) << levels;
    }
}

/* A list in a list is the writer's costliest level of nesting: as many as
   are allowed, or a million, stay well inside a megabyte of stack. */
TEST_F(DotMWriter, TheDeepestListsTakeLittleStack)
{
    for (int levels : {(int)DOTM_MAX_NESTING, DOTM_MAX_NESTING + 1, 1000000}) {
        ALGEB x = N("x");
        // A list with its sequence counts as one level, so the limit falls at the same number as
        // for single nodes.
        for (int i = 1; i < levels; i++)
            x = node(LIST, {seq({x})});
        Written w;
        size_t used = StackUsedBy([&] { w = write(x); });
        EXPECT_EQ(w.result == DOTM_FAILED, levels > DOTM_MAX_NESTING) << levels;
        EXPECT_LT(used, kNestingStackBudget) << levels << " levels";
    }
}

/* ---- ordinals ---- */

std::string short_text(int64_t v)
{
    // The encoder returns a length and its result is used as such, so the string does not depend
    // on a terminating zero.
    char buf[DOTM_SHORT_MAX];
    return std::string(buf, DotMEncodeShort(v, buf));
}

/* A list of n names, each occurring twice, and its text: the second
   occurrences refer back to the first. */
struct SharedNames {
    ALGEB list;
    std::string text;
};

// Computes the expected text independently of the writer. For the prefix n and 3 names it is 7(
// followed by %#n0G%#n1G%#n2G and then F#F$F%: seven words in the sequence, the list as object 1
// and the names as objects 2 to 4.
SharedNames shared_names(const char *prefix, int n)
{
    ALGEB names = newl2(2 * n + 1, HDR(EXPSEQ));
    std::string text = "7" + short_text(2 * n + 1);
    for (int i = 0; i < n; i++) {
        std::string t = prefix + std::to_string(i);
        // Both halves receive the same node, which is what makes the second occurrence a back
        // reference.
        DAGWords(names)[i + 1] = DAGWords(names)[n + i + 1] = N(t.c_str());
        text += "%" + short_text((int64_t)t.size()) + t + "G";
    }
    for (int i = 0; i < n; i++)
        text += "F" + short_text(i + 2);
    return {node(LIST, {names}), text};
}

TEST_F(DotMWriter, ManySharedNodesKeepTheirOrdinalsAsTheTableGrows)
{
    const int n = 100000;
    SharedNames s = shared_names("n", n);
    Written w = write(s.list);
    // The list and its 100000 names are numbered; the references add nothing to the count.
    EXPECT_EQ(w.result, n + 1);
    EXPECT_TRUE(w.text == s.text) << "the back references name the first occurrences";
}

TEST_F(DotMWriter, EachCallNumbersAfresh)
{
    /* the calls of a thread share memory for their numbering, never entries */
    SharedNames big = shared_names("n", 20000), small = shared_names("n", 3);
    std::string head = "6" + short_text(40001) + "%" + short_text(2) + "n0G";
    // In the second round the large list follows two other texts, so entries left over from a
    // different expression would also show.
    for (int round = 0; round < 2; round++) {
        EXPECT_TRUE(write(big.list).text == big.text) << round;
        EXPECT_EQ(write(small.list).text, small.text) << round;
        // This writes the sequence inside the large list as a top object, with 2 * 20000 + 1 =
        // 40001 words. Its first name was numbered in an earlier text and must still be spelled
        // out.
        EXPECT_EQ(write(DAGElem(big.list, 1)).text.substr(0, head.size()), head)
            << round << ": a word of the previous text is new to this one";
    }
}

TEST_F(DotMWriter, ThreadsThatWriteAndEndLeaveTheHeapWhole)
{
    /* Each thread keeps its numbering table past the call and gives it back
       as it ends; in the Windows build the thread's own storage is gone by
       the time its objects' destructors run, so what it keeps must not live
       there. Many short threads, some of them at once, as an embedding
       program's workers would be. */
    SharedNames s = shared_names("n", 300);
    for (int round = 0; round < 40; round++) {
        std::vector<std::thread> threads;
        // One int per thread, not a vector of bool, whose elements share storage and could not be
        // written by several threads at once.
        std::vector<int> same(4, 0);
        for (int i = 0; i < 4; i++)
            threads.emplace_back([&s, &same, i] {
                Output out;
                int64_t r = PrintDotM(s.list, collect, collect_error, 0, 0, 0, 0, 0, &out);
                // 301 is the list plus its 300 names. The threads only store a flag; the checks
                // run on the main thread after the joins.
                same[i] = r == 301 && out.text == s.text;
            });
        for (std::thread &t : threads)
            t.join();
        for (int i = 0; i < 4; i++)
            ASSERT_TRUE(same[i]) << "round " << round << ", thread " << i;
    }
    EXPECT_TRUE(write(s.list).text == s.text) << "and this thread's own next call";
}

/* A writer whose callback writes a second text partway through the first. */
struct Nested {
    Output outer, inner;
    ALGEB second;
    int64_t innerResult = 0;
};

void collect_and_nest(void *user, int ch)
{
    Nested *n = static_cast<Nested *>(user);
    n->outer.text += static_cast<char>(ch);
    // The text grows by one character per call, so the size equals 1000 exactly once and the
    // nested write happens once. Its characters go to inner through the ordinary callback.
    if (n->outer.text.size() == 1000)
        n->innerResult = PrintDotM(n->second, collect, collect_error, 0, 0, 0, 0, 0, &n->inner);
}

TEST_F(DotMWriter, TextWrittenFromTheCallbackNumbersOnItsOwn)
{
    // The names n0 to n1999 are in both lists, so numbering shared by the two writes would turn
    // names in the inner text into references to the outer one.
    SharedNames first = shared_names("n", 5000), second = shared_names("n", 2000);
    Nested n;
    n.second = second.list;
    int64_t r = PrintDotM(first.list, collect_and_nest, collect_error, 0, 0, 0, 0, 0, &n);
    EXPECT_EQ(r, 5001);
    EXPECT_EQ(n.innerResult, 2001);
    EXPECT_TRUE(n.outer.text == first.text);
    EXPECT_TRUE(n.inner.text == second.text);
    EXPECT_TRUE(write(first.list).text == first.text) << "and the thread's next call as well";
}

TEST_F(DotMWriter, CallerTableCarriesNumberingAcrossCalls)
{
    ALGEB table = newhashtab(128);
    ALGEB x = N("x");
    // Numbering continues from 10: x becomes 11 and its NULL attributes 12, which is the result
    // and the starting point for the next call.
    Written first = write(x, 0, 0, 0, table, 10);
    EXPECT_EQ(first.text, "I\"xG6\"");
    EXPECT_EQ(first.result, 12);
    // The new list is 13, while x and NULL are found in the table and go out as F, for 11 and F-
    // for 12.
    Written second = write(node(LIST, {seq({x, GetNULL()})}), 0, 0, 0, table, 12);
    EXPECT_EQ(second.text, "7$F,F-");
    EXPECT_EQ(second.result, 13);
    Written again = write(x, 0, 0, 0, table, 13);
    EXPECT_EQ(again.text, "I\"xGF-") << "the top-level object is always written in full";
}

TEST_F(DotMWriter, CallerTableIsNeverReplaced)
{
    const int n = 20000;
    // Made small on purpose: 20001 entries must fit in through growth, while the caller goes on
    // using the same table.
    ALGEB table = newhashtab(128);
    ALGEB names = newl2(n + 1, HDR(EXPSEQ));
    for (int i = 0; i < n; i++)
        DAGWords(names)[i + 1] = N(("v" + std::to_string(i)).c_str());
    ALGEB list = node(LIST, {names});
    EXPECT_EQ(write(list, 0, 0, 0, table, 0).result, n + 1);
    // One entry for the list and one per name; the sequence inside the list gets none.
    EXPECT_EQ(hashcount(table), (ALGEB)n + 1);
    // The last name is object n + 1, because the list itself took 1. The number is stored in the
    // second word of the pair as an integer object.
    ALGEB *pair = search(DAGElem(names, n), table);
    ASSERT_NE(pair, HASH_NOT_FOUND);
    EXPECT_EQ(pair[1], I(n + 1));
}

/* ---- line width ---- */

TEST_F(DotMWriter, WidthBreaksLinesWithoutChangingTheText)
{
    // Mixes names, a software float, a negative integer and a string with blanks, so that breaks
    // can fall among different kinds of text.
    ALGEB x = node(SUM, {N("alpha"), newFLOAT(I(12345), I(-3)), node(PROD, {N("beta"), I(-7)}),
                         text_node(STRING, "a long string with blanks", GetNULL())});
    std::string flat = write(x).text;
    Written wrapped = write(x, 0, 10);
    std::string joined;
    size_t start = 0;
    // Removes the line breaks again and measures each line without its break. Allowing start to
    // equal the size covers a text that ends in a break; when no break is left, end becomes the
    // size and the loop stops.
    while (start <= wrapped.text.size()) {
        size_t end = wrapped.text.find('\n', start);
        if (end == std::string::npos)
            end = wrapped.text.size();
        EXPECT_LE(end - start, 10u);
        joined += wrapped.text.substr(start, end - start);
        start = end + 1;
    }
    EXPECT_EQ(joined, flat);
    // At least four breaks are required, so a writer that ignored the width would not pass.
    EXPECT_GT(wrapped.text.size(), flat.size() + 3);
}

} // namespace

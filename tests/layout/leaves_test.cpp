// Leaves: integers of any size, rationals, software and hardware floats with
// the display precision, complex numbers, names with assumptions and their
// list, and the parameters, locals and lexicals of a procedure body, with
// the placeholders shown for indexes that name nothing.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/numbers.h"
#include "tests/core/expr_builders.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/sympy_check.h"
#include "tests/layout/test_devices.h"

namespace {

// Builds expressions by hand or through the parser, lays them out, and compares the text, measures
// and style of the resulting boxes with written-out expectations. Simple cases call the leaf
// functions on a context directly; the tables go through the whole layout and read the box tree
// back as text. Box text is copied into strings before the context is deleted, and that order has
// to be kept. Two further fixtures extend the layout fixture: one splits a labelled root into the
// expression and its assumption list, the other builds procedure and module nodes against which
// parameter, local and lexical indexes are resolved.
class Leaves : public LayoutTest {};

// The value is mantissa times ten to the exponent, so flt(123, -5) is 0.00123 and flt(12, 2) is
// 1200.
ALGEB flt(int64_t mantissa, int64_t exponent) { return newFLOAT(I(mantissa), I(exponent)); }

TEST_F(Leaves, IntegerTexts)
{
    // One context serves every row; each returned text is compared before the next one is asked
    // for, so nothing here relies on how long a text lasts.
    FmtInfo *ctx = newFmtInfo(nullptr);
    // Thirty-one digits, too many for a 64-bit integer literal, so the value has to come through
    // the parser.
    ALGEB big = parsed("1000000000000000000000000000007");
    struct Row {
        // Two expectations per value because the last argument of integerText chooses between
        // them: 1 writes the sign, 0 gives the magnitude alone. The negative-zero word shows the
        // difference even for zero: "-0" against "0".
        const char *what;
        ALGEB x;
        const char *signedText, *magnitude;
    } rows[] = {
        {"zero", I(0), "0", "0"},
        {"the negative-zero word", NEGATIVE_ZERO_WORD, "-0", "0"},
        {"10^9 immediate", I(1000000000), "1000000000", "1000000000"},
        {"10^9 in limbs: a top limb 1, then nine zeros", BoxInteger(I(1000000000)), "1000000000", "1000000000"},
        {"10^18 + 1 in limbs", BoxInteger(I(1000000000000000001LL)), "1000000000000000001",
         "1000000000000000001"},
        {"a negative immediate", I(-42), "-42", "42"},
        {"a big positive", big, "1000000000000000000000000000007", "1000000000000000000000000000007"},
        {"a big negative", NegateInteger(big), "-1000000000000000000000000000007",
         "1000000000000000000000000000007"},
        {"a negative in limbs", BoxInteger(I(-1000000000)), "-1000000000", "1000000000"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_STREQ(integerText(ctx, row.x, 1), row.signedText);
        EXPECT_STREQ(integerText(ctx, row.x, 0), row.magnitude);
    }
    // Small magnitudes come from a fixed table, larger ones are printed:
    // both sides of the seam, and every entry of the table.
    for (int64_t v = -1100; v <= 1100; v++) {
        SCOPED_TRACE(v);
        const std::string magnitude = std::to_string(v < 0 ? -v : v);
        EXPECT_EQ(integerText(ctx, I(v), 1), std::to_string(v));
        EXPECT_EQ(integerText(ctx, I(v), 0), magnitude);
    }
    // A text is made as long as its digits are counted: both sides of every
    // power of ten, of either sign.
    for (int64_t p = 1000; p > 0; p = p < 1000000000000000000LL ? 10 * p : 0) {
        // For p = 1000 this gives 999, 1000 and 1001 with both signs, so the digit count steps
        // from three to four. The outer loop ends by setting p to 0 after 10^18, because 10^19
        // would overflow int64_t.
        for (int64_t v : {p - 1, p, p + 1, -(p - 1), -p, -(p + 1)}) {
            SCOPED_TRACE(v);
            const std::string magnitude = std::to_string(v < 0 ? -v : v);
            EXPECT_EQ(integerText(ctx, I(v), 1), std::to_string(v));
            EXPECT_EQ(integerText(ctx, I(v), 0), magnitude);
        }
    }
    deleteFmtInfo(ctx);
}

// An integer leaf is measured as its device measures its text: on the
// character device its extent is taken from the digit count, which must
// agree with the device's own measure for every length and sign; a device
// that measures otherwise, even one claiming the character device's kind,
// measures its leaves itself.
TEST_F(Leaves, IntegerLeavesAreMeasuredAsTheirDeviceMeasures)
{
    // A copy of the whole device, so that everything but the measure below stays the character
    // device's. A shortcut chosen by the device's kind alone would measure these leaves wrongly.
    static XPPDevice doubleWidth = CharacterDevice;
    doubleWidth.stringExtent = [](FmtInfo *ctx, const char *text, int font, int level, Box *leaf) -> int16_t {
        // The call goes to the original device by name; going through doubleWidth would call this
        // same function again without end.
        CharacterDevice.stringExtent(ctx, text, font, level, leaf);
        // The doubled width is stored in the leaf and also returned as the extent, so both have to
        // agree: "-1000" takes 5 cells and reports 10.
        leaf->width *= 2;
        return (int16_t)leaf->width;
    };
    struct Device {
        const char *what;
        XPPDevice *device;
    } devices[] = {
        {"character device", &CharacterDevice},
        {"probe device", &MetricProbeDevice},
        {"character kind, its own measure", &doubleWidth},
    };
    ALGEB big = parsed("-1000000000000000000000000000007");
    // The values cover zero, both signs, a step in digit count (999 to 1000), the largest
    // immediates, the same kind of number held in limbs, and one of 31 digits.
    const ALGEB values[] = {I(0),      I(7),          I(-7),          I(999),
                            I(-999),   I(1000),       I(-1000),       I(99999),
                            I(-100000), I(IMM_MAX),   I(-IMM_MAX),    BoxInteger(I(1000000000)),
                            BoxInteger(I(-1000000000)), big};
    for (const Device &d : devices) {
        TestContext ctx(d.device);
        for (ALGEB x : values) {
            for (int withSign : {0, 1}) {
                // Copied into a string because integerLeaf below works in the same context, and
                // the text is still needed afterwards for the trace and the comparison.
                const std::string text = integerText(ctx.get(), x, withSign);
                SCOPED_TRACE(std::string(d.what) + ": " + text);
                // The box starts as INTPOS for negative values too; this test checks the text and
                // measures that integerLeaf fills in, not the kind.
                Box *leaf = allocBox(ctx.get(), INTPOS, 0);
                integerLeaf(ctx.get(), leaf, x, 0, withSign);
                // A separate zeroed box receives the device's own answer for the same text, style
                // and level, so the expected numbers come from the device and not from constants
                // written here.
                Box measured{};
                const int16_t extent =
                    d.device->stringExtent(ctx.get(), text.c_str(), XPP_STYLE_UPRIGHT, 0, &measured);
                EXPECT_EQ(leaf->text, text);
                EXPECT_EQ(leaf->style, XPP_STYLE_UPRIGHT);
                EXPECT_EQ(leaf->width, measured.width);
                EXPECT_EQ(leaf->height, measured.height);
                EXPECT_EQ(leaf->ascent, measured.ascent);
                EXPECT_EQ(leaf->extent, extent);
                // A leaf holds its text itself and has no child boxes, in either the main or the
                // decoration slots.
                EXPECT_EQ(leaf->mainCount + leaf->decoCount, 0);
            }
        }
    }
}

// A copied text is the leaf's own, whole, and marks a line break when it
// holds a newline: lengths on both sides of where the copy stops looking
// at bytes itself, the newline first, last, just before and after there.
TEST_F(Leaves, ACopiedTextIsWholeAndTellsItsLineBreak)
{
    TestContext ctx(&CharacterDevice);
    std::vector<std::string> texts;
    // The lengths 15, 16 and 17 sit around the seam; 0 checks the empty text and 40 lies well past
    // it.
    for (size_t length : {0, 1, 3, 15, 16, 17, 40}) {
        texts.push_back(std::string(length, 'n'));
        // Positions outside the text are dropped by the test below. For length 17 the newline goes
        // to 0, 8, 14, 15 and 16; for length 0 the last position wraps round to the largest size_t
        // and is dropped like the others. Repeated positions only repeat a case.
        for (size_t at : {(size_t)0, length / 2, (size_t)14, (size_t)15, (size_t)16, (size_t)17, length - 1})
            if (at < length) {
                std::string with(length, 'n');
                with[at] = '\n';
                texts.push_back(with);
            }
    }
    for (const std::string &text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        // The leaf is given this separate string, so that it can be overwritten while the expected
        // text stays intact.
        std::string source = text;
        Box *leaf = allocBox(ctx.get(), NAME, 0);
        setLeafText(ctx.get(), leaf, source.c_str(), XPP_STYLE_ITALIC, 0, 1);
        // Overwriting the source with x of the same length exposes a leaf that kept the pointer:
        // its text would now read as a row of x, with any newline gone.
        source.assign(source.size(), 'x');
        EXPECT_EQ(leaf->text, text) << "a copy";
        EXPECT_EQ((leaf->flags & BOX_LINE_BREAK) != 0, text.find('\n') != std::string::npos);
    }
}

// A grid's integer cells are made with their text in the leaf's own
// record, the shorter texts in one word counted off their digits: every
// length of either sign, the seam where a sign and eight digits no longer
// fit one word, zeros inside and at the end, and the extremes of the word.
TEST_F(Leaves, CellLeavesOnTheCharacterDeviceSpellTheirValues)
{
    TestContext ctx(&CharacterDevice);
    // 99999999 has eight digits and 100000000 nine, while -12345678 already takes nine characters
    // with its sign. 10203040 and 20000001 have zeros that a digit count must not drop.
    std::vector<int64_t> values = {12345678, 10203040, 20000001, 99999999, 100000000, 1000001, 1020, 4096,
                                   (int64_t)IMM_MAX, (int64_t)IMM_MIN, (int64_t)IMM_MAX - 1};
    // For p = 1000 this adds 999, 1000, 1001 and 1999. The largest value, 2 * 10^18 - 1, still
    // fits int64_t.
    for (int64_t p = 1000; p > 0; p = p < 1000000000000000000LL ? 10 * p : 0)
        for (int64_t v : {p - 1, p, p + 1, 2 * p - 1}) values.push_back(v);
    // The size is fixed before the negatives are appended; a loop running to values.size() would
    // chase its own additions and never end. Indexing also stays valid when push_back moves the
    // storage.
    const size_t unsignedCount = values.size();
    for (size_t k = 0; k < unsignedCount; k++) values.push_back(-values[k]);
    for (int64_t v : values) {
        // Values that are no immediates on this word size are passed over. The second comparison
        // catches a cast that changed the number: with a 32-bit SWORD, 10000000000 would turn into
        // 1410065408, which must not be tested under the wrong text.
        if (!FitsImmediate((SWORD)v) || (int64_t)(SWORD)v != v) continue;
        const std::string text = std::to_string(v);
        SCOPED_TRACE(text);
        // The level is recorded in the leaf but leaves the width alone: on this device a character
        // takes one cell at either level.
        for (int level : {0, 1}) {
            const Box *leaf = newCharIntegerLeaf(ctx.get(), I((SWORD)v), level);
            ASSERT_TRUE(leaf);
            EXPECT_EQ(leaf->text, text);
            // The list holds no zero, so the sign alone decides the kind.
            EXPECT_EQ(leaf->kind, v < 0 ? INTNEG : INTPOS);
            EXPECT_EQ(leaf->width, (int32_t)text.size());
            EXPECT_EQ(leaf->extent, (int16_t)text.size());
            EXPECT_EQ(BoxLevel(leaf), level);
            // The leaf keeps the immediate itself beside its text, so the expression can still be
            // found from the box.
            EXPECT_EQ(leaf->dag, I((SWORD)v));
        }
    }
}

// One table of leaves as the character device shows them, in two
// dimensions (rows joined by newlines) or in code text.
TEST_F(Leaves, ShownOnTheCharacterDevice)
{
    struct Row {
        const char *what;
        // A function rather than a finished expression, so that each one is built in its own turn
        // of the loop, under its own trace.
        std::function<ALGEB()> expr;
        bool codeText;
        // Edits the character device's default arguments before the layout, so a row names only
        // the fields it changes.
        std::function<void(XPPArgs &)> settings;
        const char *shown;
    };
    auto none = [](XPPArgs &) {};
    // The count is captured by value because the returned function is used after this call has
    // ended.
    auto precision = [](int n) { return [n](XPPArgs &a) { a.displayprecision = n; }; };
    // The float rows mark where the form changes: 123 * 10^-7 is still 0.0000123, but 123 * 10^-8
    // becomes 0.123 times 10^-5, with the mantissa just below one. In two dimensions the exponent
    // stands on the row above. Precision rounds the mantissa only: 123456 * 10^-13 is 0.123456e-7
    // and shows as 0.12e-7 at two places. Rounding may carry into a new digit, as 9.96 does to
    // 10.0.
    const Row rows[] = {
        {"12.3", [] { return flt(123, -1); }, false, none, "12.3"},
        {"0.123", [] { return flt(123, -3); }, false, none, "0.123"},
        {"0.00123", [] { return flt(123, -5); }, false, none, "0.00123"},
        {"0.0000123", [] { return flt(123, -7); }, false, none, "0.0000123"},
        {"a point at the end", [] { return flt(12, 2); }, false, none, "1200."},
        {"-1.5", [] { return flt(-15, -1); }, false, none, "-1.5"},
        {"123456.7", [] { return flt(1234567, -1); }, false, none, "123456.7"},
        {"scientific, power of ten", [] { return flt(123, -8); }, false, none, "        -5\n0.123 10"},
        {"scientific in code text", [] { return flt(123, -8); }, true, none, "0.123e-5"},
        {"an exponent of 100", [] { return flt(5, 100); }, true, none, "0.5e101"},
        {"seven places", [] { return flt(123, 5); }, true, none, "0.123e8"},
        {"scientificx", [] { return flt(123, -8); }, false, [](XPPArgs &a) { a.scientificx = 1; },
         "          -5\n0.123 x 10"},
        {"a power of the scientific form is a power of all of it", [] { return parsed("(1.23e-6)^x"); }, false,
         none, "         -5 x\n(0.123 10  )"},
        {"so is an index on it", [] { return parsed("(1.23e-6)[1]"); }, false, none, "         -5\n(0.123 10  )[1]"},
        {"and a denominator after a slash", [] { return prod({N("x"), I(1), flt(123, -8), I(-1)}); }, false,
         [](XPPArgs &a) { a.pageWidth = 12; }, "           -5\nx/(0.123 10  )"},
        {"also as a Float call", [] { return parsed("x/(1.23e-8)"); }, false, [](XPPArgs &a) { a.pageWidth = 12; },
         "           -7\nx/(0.123 10  )"},
        {"1.5 at precision 0", [] { return flt(15, -1); }, false, precision(0), "2."},
        {"9.96 at 1", [] { return flt(996, -2); }, false, precision(1), "10.0"},
        {"-9.99 at 1", [] { return flt(-999, -2); }, false, precision(1), "-10.0"},
        {"2.999 at 2", [] { return flt(2999, -3); }, false, precision(2), "3.00"},
        {"3.14159 at 2", [] { return flt(314159, -5); }, false, precision(2), "3.14"},
        {"12. padded", [] { return flt(12, 0); }, false, precision(2), "12.00"},
        {"precision on the mantissa only", [] { return flt(123456, -13); }, true, precision(2), "0.12e-7"},
        {"Float(infinity)", [] { return newFLOAT(I(1), N("infinity")); }, true, none, "Float(infinity)"},
        {"Float(-infinity)", [] { return newFLOAT(I(-1), N("infinity")); }, true, none, "Float(-infinity)"},
        {"Float(undefined)", [] { return newFLOAT(I(7), N("undefined")); }, true, none, "Float(7, undefined)"},
        {"1/2 in one line", [] { return node(RATIONAL, {I(1), I(2)}); }, false, none, "1/2"},
        {"12/35 built up", [] { return node(RATIONAL, {I(12), I(35)}); }, false, none, "12\n--\n35"},
        {"-12/35 built up", [] { return node(RATIONAL, {I(-12), I(35)}); }, false, none, "-12\n---\n35"},
        {"12/35 in code text", [] { return node(RATIONAL, {I(12), I(35)}); }, true, none, "12/35"},
        {"I", [] { return node(COMPLEX, {I(1)}); }, false, none, "I"},
        {"-I", [] { return node(COMPLEX, {I(-1)}); }, false, none, "-I"},
        {"2 I", [] { return node(COMPLEX, {I(2)}); }, false, none, "2 I"},
        {"2*I", [] { return node(COMPLEX, {I(2)}); }, true, none, "2*I"},
        {"1 + 2 I", [] { return node(COMPLEX, {I(1), I(2)}); }, false, none, "1 + 2 I"},
        {"1 - 2 j", [] { return node(COMPLEX, {I(1), I(-2)}); }, false,
         [](XPPArgs &a) { a.imaginaryunit = "j"; }, "1 - 2 j"},
        {"-1 - I", [] { return node(COMPLEX, {I(-1), I(-1)}); }, true, none, "-1 - I"},
        {"1.5 + 1/2 I", [] { return node(COMPLEX, {flt(15, -1), node(RATIONAL, {I(1), I(2)})}); }, true, none,
         "1.5 + 1/2*I"},
        {"a string", [] { return Str("two words"); }, true, none, "\"two words\""},
        {"x~ shown plainly", [] { return N("x~"); }, false, [](XPPArgs &a) { a.showassumed = 0; }, "x"},
        {"x~ keeps its mark", [] { return N("x~"); }, false, [](XPPArgs &a) { a.showassumed = 1; }, "x~"},
        {"the plot name", [] { return N("INTERFACE_PLOT"); }, false, none, "PLOT"},
        {"the 3-d plot name", [] { return N("INTERFACE_PLOT3D"); }, false, none, "PLOT3D"},
        {"another name of their first byte", [] { return N("INTERFACE_PLOTS"); }, false, none, "INTERFACE_PLOTS"},
        {"a Greek letter's name", [] { return N("alpha"); }, false, none, "alpha"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ALGEB expr = row.expr();
        // The expression is written out before and after the layout, so a change made to its nodes
        // in place shows up even when the displayed text is right.
        std::string before = dotMOf(expr);
        // Fresh arguments for each row keep one row's settings from reaching the next.
        XPPArgs args = cellArgs();
        row.settings(args);
        EXPECT_EQ(shownWith(expr, row.codeText, args), row.shown);
        EXPECT_EQ(dotMOf(expr), before) << "the layout left the number alone";
    }
}

// A hardware float's text reads back as the same double; the values a text
// cannot hold show as calls.
TEST_F(Leaves, HardwareFloatsReadBack)
{
    // The values include 0.1, which has no exact binary form, very small and very large
    // magnitudes, and zero with either sign.
    const double values[] = {0.1, -2.5, 1e-300, 123456.789, -0.0, 0.0, 6.02214076e23};
    for (double v : values) {
        SCOPED_TRACE(v);
        std::string text = codeTextOf(NewHFloat(v));
        char *end = nullptr;
        double back = strtod(text.c_str(), &end);
        // strtod must consume the whole text; stopping early would mean the text holds something
        // besides the number.
        EXPECT_EQ(*end, '\0') << text;
        // The bytes are compared because == treats -0.0 and 0.0 as equal and would miss a lost
        // sign.
        EXPECT_EQ(memcmp(&back, &v, sizeof v), 0) << text << " reads back as " << back;
    }
    struct Row {
        double v;
        const char *shown;
    } calls[] = {{std::numeric_limits<double>::quiet_NaN(), "HFloat(undefined)"},
                 {INFINITY, "HFloat(infinity)"},
                 {-INFINITY, "HFloat(-infinity)"}};
    for (const Row &row : calls) {
        SCOPED_TRACE(row.shown);
        std::string text = codeTextOf(NewHFloat(row.v));
        EXPECT_EQ(text, row.shown);
        // The undefined value is left out: a NaN compares unequal even to itself, so this
        // comparison could not hold for it.
        if (isinf(row.v)) {
            // Strips the 7 characters of "HFloat(" and the closing parenthesis:
            // "HFloat(-infinity)" has 17 characters, so 17 - 8 = 9 remain, "-infinity", which
            // strtod reads.
            std::string argument = text.substr(7, text.size() - 8);
            EXPECT_EQ(strtod(argument.c_str(), nullptr), row.v) << argument;
        }
    }
    XPPArgs args = cellArgs();
    args.displayprecision = 3;
    EXPECT_EQ(shownWith(NewHFloat(2.0 / 3), true, args), "0.667");
}

TEST_F(Leaves, DisplayPrecisionOfTexts)
{
    FmtInfo *ctx = newFmtInfo(nullptr);
    // A precision of -1 leaves the text as it is. A half goes up: 2.5e-7 at 0 places gives 3.e-7
    // and 1.0005 at 3 gives 1.001, where rounding halves to even would give 2.e-7 and 1.000. An
    // exponent is carried over unchanged, missing places are padded with zeros, and the point
    // stays even with no digit after it.
    struct Row {
        int precision;
        const char *text, *shown;
    } rows[] = {
        {-1, "3.14159", "3.14159"}, {2, "12", "12.00"},     {0, "1.5", "2."},       {1, "9.96", "10.0"},
        {1, "-9.99", "-10.0"},      {2, "2.999", "3.00"},   {2, "3.14159", "3.14"}, {0, "0.4", "0."},
        {3, "1.0005", "1.001"},     {1, "1.5e+300", "1.5e+300"}, {0, "2.5e-7", "3.e-7"},
    };
    for (const Row &row : rows) {
        // Each row sets the field on the shared context, so no precision carries over from the row
        // before.
        ctx->displayprecision = row.precision;
        EXPECT_STREQ(applyDisplayPrecision(ctx, row.text), row.shown) << row.text << " at " << row.precision;
    }
    deleteFmtInfo(ctx);
}

// The one-line forms of numbers are numbers SymPy agrees with.
TEST_F(Leaves, NumbersShownAreEqualUnderSympy)
{
#ifndef TAVIX_SYMPY_CHECKS
    GTEST_SKIP() << "SymPy runs beside the native build only";
#else
    // The left side is written by hand and the right side comes from the layout. SymPy compares
    // values, not spelling, so "3/2+I/2" may stand against a text that writes the imaginary part
    // as 1/2*I.
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"-12/35", codeTextOf(node(RATIONAL, {I(-12), I(35)}))},
        {"1-2*I", codeTextOf(node(COMPLEX, {I(1), I(-2)}))},
        {"-I", codeTextOf(node(COMPLEX, {I(-1)}))},
        {"3/2+I/2", codeTextOf(node(COMPLEX, {node(RATIONAL, {I(3), I(2)}), node(RATIONAL, {I(1), I(2)})}))},
    };
    expectSympyEqual(pairs);
#endif
}

// Dropping the sign of a float shown by its magnitude never writes the
// float: whichever request fails, its .m text is as it was.
TEST_F(Leaves, AFailedLayoutOfANegativeFloatLeavesItAlone)
{
    // The mantissa is a negative integer in limbs, whose sign lies in the type of its own node, so
    // showing the magnitude by changing that node would alter the expression. The symbolic
    // exponent makes the float show as a call.
    ALGEB f = node(FLOAT, {BoxInteger(I(-3)), N("a")});
    // The float is the coefficient of x, so its sign is written in front of the term and the rest
    // is shown by magnitude: "-Float(3, a)*x".
    ALGEB expr = sum({N("x"), f});
    const std::string before = dotMOf(expr);
    int failed = 0;
    // Each round lets one more request succeed than the last, so the refusal moves step by step
    // through the layout. The loop has no end condition of its own; the first complete layout
    // breaks out of it.
    for (int grant = 0;; grant++) {
        // The context is made before memory starts to fail, so the requests being counted are
        // those of FormatDAG.
        FmtInfo *ctx = newFmtInfo(nullptr);
        ctx->codeText = 1;
        XPPErrorCode code;
        {
            // Lives for the inner block only: its destructor puts the real memory functions back
            // before the checks and the clean-up below run.
            FailingMemory memory(grant);
            code = FormatDAG(ctx, expr, nullptr);
        }
        EXPECT_EQ(dotMOf(expr), before) << grant;
        // Looks at the mantissa's type directly, where a sign dropped in place would show as
        // INTPOS.
        EXPECT_EQ(WordType(DAGElem(f, 1)), INTNEG);
        if (code == XPP_OK) {
            EXPECT_EQ(BoxText(ctx->layout->root.box).text(), "-Float(3, a)*x");
            deleteFmtInfo(ctx);
            break;
        }
        failed++;
        deleteFmtInfo(ctx);
        // Stops a layout that never succeeds from looping for ever. The context is deleted first
        // because a failed ASSERT returns from the test at once.
        ASSERT_LT(grant, 10000);
    }
    // Proves that refusals really reached the layout; if the failing memory were bypassed, grant 0
    // would succeed and the checks above would show nothing.
    EXPECT_GT(failed, 5);
}

// ------------------------------------------------------------ assumed names

class AssumedNames : public LayoutTest {
protected:
    // The labelled root's slots as texts: the expression, then the list.
    std::vector<std::string> slotsShown(ALGEB expr, int showassumed, XPPDevice *device = nullptr)
    {
        XPPArgs args = cellArgs();
        args.showassumed = showassumed;
        FmtInfo *ctx = newFmtInfo(device);
        std::vector<std::string> out;
        Box *root = laidOut(ctx, expr, false, &args);
        // The labelled root is expected only when there is a list to show; any other root gives a
        // single text. A failed layout leaves the result empty, which matches none of the expected
        // lists.
        if (root && root->kind == BOX_LABELLED_ROOT) {
            for (int i = 0; i < root->mainCount; i++) out.push_back(BoxText(root->mainSlots[i].box).text());
        } else if (root) {
            out.push_back(BoxText(root).text());
        }
        deleteFmtInfo(ctx);
        return out;
    }
};

// The three settings differ in the mark and the list: 0 drops the ~, 1 keeps it, and 2 drops it
// and adds the list. A repeated name is listed once, and the last two names are joined by "and"
// with no comma before it.
TEST_F(AssumedNames, TheListNamesEachOnceWithItsWording)
{
    ALGEB x = N("x~"), y = N("y~"), z = N("z~");
    using Texts = std::vector<std::string>;
    EXPECT_EQ(slotsShown(call("f", {x}), 2), (Texts{"f(x)", "with assumptions on x"}));
    EXPECT_EQ(slotsShown(call("f", {x, y, x}), 2), (Texts{"f(x, y, x)", "with assumptions on x and y"}));
    EXPECT_EQ(slotsShown(call("f", {x, y, z}), 2), (Texts{"f(x, y, z)", "with assumptions on x, y and z"}));
    EXPECT_EQ(slotsShown(call("f", {x}), 1), (Texts{"f(x~)"}));
    EXPECT_EQ(slotsShown(call("f", {x}), 0), (Texts{"f(x)"})) << "no list without showassumed 2";
    EXPECT_EQ(slotsShown(call("f", {N("x")}), 2), (Texts{"f(x)"})) << "no list without assumed names";
    std::vector<std::string> nine;
    std::vector<ALGEB> names;
    // Ten names, n0~ to n9~, take the list well past the three names tried above.
    for (int i = 0; i < 10; i++) names.push_back(N(("n" + std::to_string(i) + "~").c_str()));
    ALGEB many = node(LIST, {node(EXPSEQ, {names[0], names[1], names[2], names[3], names[4], names[5], names[6],
                                           names[7], names[8], names[9]})});
    Texts shown = slotsShown(many, 2);
    // The size is asserted before the second text is read, since without a list there would be no
    // element 1.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "with assumptions on n0, n1, n2, n3, n4, n5, n6, n7, n8 and n9") << "the list grows";
}

// The name ~ (the element-wise operator's, as in ~[sin]) is no name with
// an assumption mark: it shows whole and is not listed.
TEST_F(AssumedNames, TheTildeAloneIsAName)
{
    using Texts = std::vector<std::string>;
    const ALGEB tilde = N("~");
    // Dropping the mark from ~ would leave an empty name. In the last row only y is listed,
    // although both arguments end in the same character.
    struct Row {
        ALGEB expr;
        int showassumed;
        Texts shown;
    } rows[] = {
        {tilde, 0, {"~"}},
        {tilde, 2, {"~"}},
        {node(TABLEREF, {tilde, seq({N("sin")})}), 0, {"~[sin]"}},
        {call("~", {N("x")}), 2, {"~(x)"}},
        {call("f", {tilde, N("y~")}), 2, {"f(~, y)", "with assumptions on y"}},
    };
    for (const Row &row : rows) EXPECT_EQ(slotsShown(row.expr, row.showassumed), row.shown) << row.shown[0];
}

// A name met first in a subscript is listed at full size.
TEST_F(AssumedNames, TheListShowsFullSizeNames)
{
    XPPArgs args = cellArgs();
    args.showassumed = 2;
    // The context has to outlive the checks because they read the boxes themselves, not copied
    // text. The probe device supplies the gap used in the expected position.
    TestContext ctx(&MetricProbeDevice);
    // x~ occurs only as an index of T, so a list that reused the box made there would carry the
    // subscript's level.
    Box *root = laidOut(ctx.get(), call("f", {node(TABLEREF, {N("T"), seq({N("x~")})})}), false, &args);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->kind, BOX_LABELLED_ROOT);
    // The list is the last main slot of the labelled root, after the expression.
    const Box *list = root->mainSlots[root->mainCount - 1].box;
    ASSERT_EQ(list->kind, BOX_ASSUMPTIONS);
    EXPECT_EQ(BoxLevel(list->mainSlots[0].box), 0);
    EXPECT_STREQ(list->mainSlots[0].box->text, "x");
    EXPECT_EQ(list->mainSlots[0].x, list->decoSlots[0].box->width + kProbeMetrics[3])
        << "the wording, a gap, the name";
}

// -------------------------------------------------- procedure references

class References : public LayoutTest {
protected:
    ALGEB proc()
    {
        // Eleven words: the header and ten fields. The fields are first filled with NULL, so those
        // not set below hold a valid expression rather than whatever the new node contained.
        ALGEB p = newl2(11, HDR(PROC));
        for (ALGEB i = 1; i < 11; i++) DAGWords(p)[i] = GetNULL();
        // The form y::integer := 5: the name to show lies two nodes deep, under the default and
        // then under the type.
        ALGEB typed = node(ASSIGN, {node(DCOLON, {N("y"), N("integer")}), I(5)});
        // Four positions: a plain name, a typed one with a default, a name inside a list, and an
        // empty list. The empty list still takes position 4 but has no name to offer.
        DAGWords(p)[1] = seq({N("x"), typed, node(LIST, {seq({N("z")})}), node(LIST, {GetNULL()})});
        DAGWords(p)[2] = node(LIST, {seq({node(DCOLON, {N("a"), N("float")}), N("b")})});
        // Lexicals come in pairs of a name and its value, so these four elements are lexicals 1
        // and 2: v with the value f(t), and w with a reference to local 1. Index 3 is therefore
        // past the end.
        DAGWords(p)[8] = seq({N("v"), call("f", {N("t")}), N("w"), node(LOCAL, {(ALGEB)1})});
        return p;
    }
    // One local and two exports, numbered in a single run: local 3 is the second export, e2, and
    // local 4 is past the end.
    ALGEB moduleDefinition()
    {
        ALGEB m = newl2(12, HDR(MODDEF));
        for (ALGEB i = 1; i < 12; i++) DAGWords(m)[i] = GetNULL();
        DAGWords(m)[2] = seq({N("a")});
        DAGWords(m)[4] = seq({N("e1"), N("e2")});
        return m;
    }
    // The text and style of a reference laid out inside procedure (0:
    // outside one).
    std::pair<std::string, int> shown(ALGEB reference, ALGEB procedure)
    {
        FmtInfo *ctx = newFmtInfo(nullptr);
        // Set by hand because the reference is laid out alone, with no enclosing procedure in the
        // expression to supply one.
        ctx->procedure = procedure;
        Box *root = laidOut(ctx, reference, false);
        std::pair<std::string, int> out{"<error>", -1};
        // A style is read only from a text leaf; a root of another kind reports -1.
        if (root) out = {BoxText(root).text(), isTextLeafKind(root->kind) ? root->style : -1};
        deleteFmtInfo(ctx);
        return out;
    }
};

// The index is stored as a raw word, not as an integer expression; a negative one is kept as the
// bits of its signed value.
ALGEB ref(DAGType type, SWORD index) { return node(type, {(ALGEB)index}); }

TEST_F(References, InsideAndOutsideAProcedure)
{
    const ALGEB p = proc(), m = moduleDefinition();
    // Too short to be read as a full procedure: parameter 1 shows its placeholder although the
    // node's one field is the name x.
    ALGEB shortProc = node(PROC, {N("x")});
    // Here the fields are names instead of sequences or lists; indexing into one must give the
    // placeholder, not the name q.
    ALGEB oddTables = newl2(11, HDR(PROC));
    for (ALGEB i = 1; i < 11; i++) DAGWords(oddTables)[i] = N("q");
    // Only the top bit is set, the most negative SWORD, whose magnitude does not fit SWORD. The
    // expected text is therefore worked out unsigned: with 64-bit words, 9223372036854775808.
    const SWORD lowest = (SWORD)((ALGEB)1 << (TVX_WORD_BITS - 1));
    const std::string lowestText = "LEX[" + std::to_string((uint64_t)1 << (TVX_WORD_BITS - 1)) + "]";
    // The style tells the outcomes apart: a name that was found is italic, a placeholder upright,
    // and a special name such as procname a quoted name. Placeholders treat the sign differently:
    // LOC[-1] and args[-11] keep it, while lexical -1 shows as LEX[1].
    struct Row {
        const char *what;
        ALGEB reference, procedure;
        std::string shown;
        int style;
    } rows[] = {
        {"a parameter", ref(PARAM, 1), p, "x", XPP_STYLE_ITALIC},
        {"a typed parameter with a default", ref(PARAM, 2), p, "y", XPP_STYLE_ITALIC},
        {"a parameter in a list", ref(PARAM, 3), p, "z", XPP_STYLE_ITALIC},
        {"an empty list declares nothing", ref(PARAM, 4), p, "args[4]", XPP_STYLE_UPRIGHT},
        {"past the parameters", ref(PARAM, 5), p, "args[5]", XPP_STYLE_UPRIGHT},
        {"outside a procedure", ref(PARAM, 5), 0, "args[5]", XPP_STYLE_UPRIGHT},
        {"_npassed", ref(PARAM, 0), p, "_npassed", XPP_STYLE_QUOTED_NAME},
        {"procname", ref(PARAM, -2), 0, "procname", XPP_STYLE_QUOTED_NAME},
        {"thisproc", ref(PARAM, -10), p, "thisproc", XPP_STYLE_QUOTED_NAME},
        {"below the special ones", ref(PARAM, -11), p, "args[-11]", XPP_STYLE_UPRIGHT},
        {"a typed local in a list", ref(LOCAL, 1), p, "a", XPP_STYLE_ITALIC},
        {"a local", ref(LOCAL, 2), p, "b", XPP_STYLE_ITALIC},
        {"past the locals", ref(LOCAL, 3), p, "LOC[3]", XPP_STYLE_UPRIGHT},
        {"a local outside", ref(LOCAL, 3), 0, "LOC[3]", XPP_STYLE_UPRIGHT},
        {"a negative local", ref(LOCAL, -1), p, "LOC[-1]", XPP_STYLE_UPRIGHT},
        {"a module's exports follow its locals", ref(LOCAL, 3), m, "e2", XPP_STYLE_ITALIC},
        {"past a module's exports", ref(LOCAL, 4), m, "LOC[4]", XPP_STYLE_UPRIGHT},
        {"a lexical naming a reference shows its name", ref(LEXICAL, -2), p, "w", XPP_STYLE_ITALIC},
        {"past the lexicals", ref(LEXICAL, 3), p, "LEX[3]", XPP_STYLE_UPRIGHT},
        {"a lexical outside", ref(LEXICAL, -1), 0, "LEX[1]", XPP_STYLE_UPRIGHT},
        {"the lowest index", ref(LEXICAL, lowest), p, lowestText, XPP_STYLE_UPRIGHT},
        {"a procedure of three words", ref(PARAM, 1), shortProc, "args[1]", XPP_STYLE_UPRIGHT},
        {"tables that are names", ref(LOCAL, 1), oddTables, "LOC[1]", XPP_STYLE_UPRIGHT},
        {"a lexical table that is a name", ref(LEXICAL, 1), oddTables, "LEX[1]", XPP_STYLE_UPRIGHT},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto [text, style] = shown(row.reference, row.procedure);
        EXPECT_EQ(text, row.shown);
        EXPECT_EQ(style, row.style);
    }
    // A lexical whose value is an expression shows the expression.
    EXPECT_EQ(shown(ref(LEXICAL, 1), p).first, "f(t)");
    // A reference without its index shows its one-line text.
    EXPECT_EQ(shown(node(PARAM, {}), p).first.find("<error"), std::string::npos);
}

} // namespace

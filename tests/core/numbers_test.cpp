// Numeric values: integers of limbs, conversion to doubles, signs,
// negation, the making of floats and the text of hardware floats.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/errors.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "tests/core/expression_area_fixture.h"

namespace {

// An integer node of a decimal text, always a node (small values too), so
// that the node paths are exercised in both word sizes.
ALGEB big_node(const std::string &text)
{
    bool neg = text[0] == '-';
    std::string digits = text.substr(neg ? 1 : 0);
    std::vector<ALGEB> limbs;
    // Limbs are cut nine digits at a time from the right, so the least significant comes first.
    // "12345678901" gives end 11 and start 2, hence 345678901, then end 2 and start 0, hence 12. A
    // group such as "000000001" reads as plain 1, because stoul works in base ten here.
    for (size_t end = digits.size(); end > 0; end = end > 9 ? end - 9 : 0) {
        size_t start = end > 9 ? end - 9 : 0;
        limbs.push_back(std::stoul(digits.substr(start, end - start)));
    }
    // One word more than the limbs, since word 0 is the header. The sign lives only in the node
    // type, so the limbs of 5 and -5 are the same.
    ALGEB x = newl2(limbs.size() + 1, HDR(neg ? INTNEG : INTPOS));
    for (size_t i = 0; i < limbs.size(); i++)
        DAGWords(x)[i + 1] = limbs[i];
    return x;
}

// The decimal text of any integer word.
std::string decimal(ALGEB x)
{
    if (IsImmInt(x))
        return std::to_string((long long)ImmValue(x));
    std::string s;
    // Goes from the top limb down to word 1. The first nonzero limb is printed bare and those
    // below it padded to nine digits, so {0, 0, 1} gives "1" followed by eighteen zeros. Zero
    // limbs at the top are skipped, which makes two nodes of equal value but different length
    // print alike.
    for (ALGEB i = DAGLength(x) - 1; i >= 1; i--) {
        char limb[16];
        snprintf(limb, sizeof limb, s.empty() ? "%u" : "%09u", (unsigned)DAGElem(x, i));
        if (s.empty() && DAGElem(x, i) == 0)
            continue;
        s += limb;
    }
    // No limbs at all, or nothing but zero limbs, comes out as "0" without a sign, even for an
    // INTNEG node.
    if (s.empty())
        return "0";
    return (DAGTypeOf(x) == INTNEG ? "-" : "") + s;
}

// The raw limbs, lowest first. Layout checks need these because decimal() hides zero limbs at the
// top.
std::vector<ALGEB> limbs(ALGEB x)
{
    return std::vector<ALGEB>(DAGWords(x) + 1, DAGWords(x) + DAGLength(x));
}

// The last message passed to record_error. It is not cleared by a successful call, so a test that
// expects a certain message, or none, has to clear it first.
std::string g_error;
ALGEB record_error(const char *message, void *)
{
    // Returning, instead of throwing or jumping away, lets the function under test run on, so that
    // a test can check its return value as well as the message.
    g_error = message;
    return 0;
}

class Numbers : public ExpressionArea {
protected:
    void SetUp() override
    {
        ExpressionArea::SetUp();
        // Tests share the one string; without this a message left by an earlier test could satisfy
        // or break a check in the next.
        g_error.clear();
    }
};

TEST_F(Numbers, MachineIntegersAtTheBounds)
{
    ErrorProcGuard guard(record_error, nullptr);
    // The values sit on both sides of each limit: the limb boundaries at 10^9 and 10^18, the
    // immediate range, and the ends of int64_t. IMM_MAX is widened before 1 is added, so that its
    // neighbour is computed in 64 bits whatever the word size.
    const int64_t two61 = (int64_t)1 << 61;
    const int64_t values[] = {0, 1, -1, 999999999, 1000000000, -1000000000, 999999999999999999,
                              1000000000000000000, IMM_MAX, -IMM_MAX, (int64_t)IMM_MAX + 1,
                              -(int64_t)IMM_MAX - 1, two61 - 1, two61, -two61, INT64_MAX, INT64_MIN};
    for (int64_t v : values) {
        SCOPED_TRACE(v);
        ALGEB x = NewInteger(v);
        // An integer is immediate exactly when it lies within IMM_MIN to IMM_MAX; a node for a
        // small value, or an immediate outside the range, fails here.
        EXPECT_EQ(IsImmInt(x), v >= IMM_MIN && v <= IMM_MAX);
        EXPECT_EQ(decimal(x), std::to_string((long long)v));
        EXPECT_EQ(decimal(Newint(v)), decimal(x));
        EXPECT_EQ(FitIntoWord(x), 1);
        EXPECT_EQ(IntegerValue(x), v);
        EXPECT_EQ(LongLongValue(x), v);
        // The magnitude is taken from the text and not by negating v, because -INT64_MIN overflows
        // int64_t.
        std::string mag = std::to_string((long long)v);
        if (mag[0] == '-')
            mag.erase(0, 1);
        // Zero counts as having no digits, although its text has one.
        EXPECT_EQ(IntegerDigitCount(x), v == 0 ? 0 : (SWORD)mag.size());
        std::string negated = v == 0 ? "0" : v < 0 ? mag : "-" + mag;
        EXPECT_EQ(decimal(NegateInteger(x)), negated);
        if (IsImmInt(x)) {
            // Boxing and normalizing are inverse for a value in the immediate range: the node goes
            // back to the very same word. A value outside the range has no immediate form, so
            // normalizing hands back the node it was given.
            ALGEB boxed = BoxInteger(x);
            EXPECT_TRUE(IsNode(boxed));
            EXPECT_EQ(decimal(boxed), std::to_string((long long)v));
            EXPECT_EQ(NormalizeInteger(boxed), x);
        } else {
            EXPECT_EQ(NormalizeInteger(x), x);
        }
    }
    // Checked once after the loop, which covers all values: none of the conversions may have
    // reported an error.
    EXPECT_TRUE(g_error.empty()) << g_error;
#if TVX_WORD_BITS == 64
    // 2^61 is 2305843009213693952, which splits into 2, 305843009 and 213693952, stored lowest
    // first. It is the first positive value that needs a node in 64-bit words; 2^61 - 1 is still
    // immediate.
    EXPECT_EQ(limbs(NewInteger(two61)), (std::vector<ALGEB>{213693952, 305843009, 2}));
    EXPECT_EQ(DAGTypeOf(NewInteger(-two61)), INTNEG);
    EXPECT_TRUE(IsImmInt(NewInteger(two61 - 1)));
#endif
    ALGEB minimum = NewInteger(INT64_MIN);
    EXPECT_EQ(DAGTypeOf(minimum), INTNEG);
    EXPECT_EQ(limbs(minimum), (std::vector<ALGEB>{854775808, 223372036, 9}));
}

TEST_F(Numbers, WhatFitsSixtyFourBits)
{
    ErrorProcGuard guard(record_error, nullptr);
    // The number of limbs alone does not decide. 9223372036854775807 and 9223372036854775808 both
    // take three limbs, yet only the first fits, while the negative side reaches one further. The
    // row with 26 nines is still three limbs; the last one, with 28 digits, takes four.
    struct Case { const char *value; int fits; } cases[] = {
        {"9223372036854775807", 1}, {"9223372036854775808", 0}, {"-9223372036854775808", 1},
        {"-9223372036854775809", 0}, {"12", 1}, {"-123456789012", 1},
        {"99999999999999999999999999", 0}, {"1000000000000000000000000000", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        ALGEB x = big_node(c.value);
        EXPECT_EQ(FitIntoWord(x), c.fits);
        // A value that does not fit leaves its message behind, so each case starts with an empty
        // one.
        g_error.clear();
        int64_t v = IntegerValue(x);
        if (c.fits) {
            EXPECT_EQ(std::to_string((long long)v), c.value) << "nodes of one to three limbs are read";
            EXPECT_TRUE(g_error.empty());
        } else {
            // Once the error procedure has returned, the call itself returns 0.
            EXPECT_EQ(v, 0);
            EXPECT_EQ(g_error, "integer too large in context");
        }
    }
    // A four-limb node never fits, even one with a zero top limb.
    ALGEB four = new5(HDR(INTPOS), 1, 0, 0, 0);
    EXPECT_EQ(FitIntoWord(four), 0);
    EXPECT_EQ(FitIntoWord(ImmInt(3)), 1);
    EXPECT_EQ(FitIntoWord(NEGATIVE_ZERO_WORD), 1);
    EXPECT_EQ(IntegerValue(NEGATIVE_ZERO_WORD), 0);
    // The last case of the loop left this same message in g_error. Without clearing it, the check
    // below would pass even if the rational raised no error.
    g_error.clear();
    IntegerValue(new3(HDR(RATIONAL), ImmInt(1), ImmInt(2)));
    EXPECT_EQ(g_error, "integer too large in context");
}

TEST_F(Numbers, DigitCounts)
{
    // The count is nine for each limb below the top one plus the digits of the top limb: {5, 6, 2}
    // has 18 + 1 = 19 and {0, 1} has 9 + 1 = 10. Both forms of zero and a node without limbs count
    // 0.
    struct Case { ALGEB x; SWORD digits; } cases[] = {
        {ImmInt(0), 0}, {NEGATIVE_ZERO_WORD, 0}, {ImmInt(7), 1}, {NewInteger(-999999999), 9},
        {new2(HDR(INTPOS), 999999999), 9}, {new4(HDR(INTPOS), 5, 6, 2), 19},
        {new3(HDR(INTNEG), 0, 1), 10}, {big_node(std::string(300, '9')), 300}, {new1(HDR(INTPOS)), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IntegerDigitCount(c.x), c.digits) << decimal(c.x);
}

TEST_F(Numbers, BoxAndStoreLayouts)
{
    // Zero is boxed with one zero limb, not with none. From 10^9 on a second limb appears, and
    // 10^18 gives {0, 0, 1}; these rows are compiled only for 64-bit words.
    struct Case { SWORD v; std::vector<ALGEB> limbs; DAGType type; } cases[] = {
        {0, {0}, INTPOS}, {5, {5}, INTPOS}, {-5, {5}, INTNEG}, {123456789, {123456789}, INTPOS},
#if TVX_WORD_BITS == 64
        {1000000000, {0, 1}, INTPOS}, {(SWORD)1000000000000000000ll, {0, 0, 1}, INTPOS},
#endif
    };
    for (const Case &c : cases) {
        ALGEB b = BoxInteger(ImmInt(c.v));
        EXPECT_EQ(limbs(b), c.limbs) << c.v;
        EXPECT_EQ(DAGTypeOf(b), c.type) << c.v;
    }
    // Boxing keeps the sign of the negative zero word: the limb is 0 but the type is INTNEG, the
    // one case where a zero differs from a positive one.
    ALGEB negzero = BoxInteger(NEGATIVE_ZERO_WORD);
    EXPECT_EQ(DAGTypeOf(negzero), INTNEG);
    EXPECT_EQ(limbs(negzero), (std::vector<ALGEB>{0}));

    // StoreInteger rewrites a node in place and keeps its flag bits.
    ALGEB node = big_node("-123456789012345678901234");
    // Sets a flag in the header before the store. Going from three negative limbs to a single
    // positive one changes both length and type, which are header matters too, so the flag shows
    // whether the rest of the header survives.
    ProtectFromGC(node);
    EXPECT_EQ(StoreInteger(node, ImmInt(42)), node);
    EXPECT_EQ(DAGTypeOf(node), INTPOS);
    EXPECT_EQ(limbs(node), (std::vector<ALGEB>{42}));
    EXPECT_TRUE(TestHeaderBit(node, HB_PROTECTED));
    // Old and new value both take three limbs, so the new one just fits in place.
    ALGEB three = big_node("555555555444444444333333333");
    EXPECT_EQ(StoreInteger(three, big_node("-1000000000000000000000")), three);
    EXPECT_EQ(decimal(three), "-1000000000000000000000");
    // A value longer than the node gets a node of its own.
    ALGEB small = new2(HDR(INTPOS), 7);
    // Twenty digits need three limbs and the node has room for one. The old node keeps its 7, so a
    // caller has to go on with the returned word and not with the one passed in.
    ALGEB stored = StoreInteger(small, big_node("12345678901234567890"));
    EXPECT_NE(stored, small);
    EXPECT_EQ(decimal(stored), "12345678901234567890");
    EXPECT_EQ(limbs(small), (std::vector<ALGEB>{7}));
}

// Expected values computed with Python integers.
TEST_F(Numbers, AddIntAgainstPythonIntegers)
{
    // Every addend here is below 10^9 in magnitude and so spans one limb. The last rows are picked
    // by hand: a carry into a new limb, borrows through zero limbs, a change of sign in both
    // directions, and an exact cancellation to 0.
    struct Case { const char *x; int64_t n; const char *sum; } cases[] = {
        {"-563951277996445748708", -844444262, "-563951277997290192970"},
        {"-19636726036158350450074932645259281", -538939161, "-19636726036158350450074933184198442"},
        {"188", -849986616, "-849986428"},
        {"5963389150918617", 775651416, "5963389926570033"},
        {"-7705964944441425896833694932808072227", -867152263, "-7705964944441425896833694933675224490"},
        {"-2533983153034008959079489276135063213", 226027821, "-2533983153034008959079489275909035392"},
        {"-85688018577050572171", -596550045, "-85688018577647122216"},
        {"960882756533795291215314", -872007461, "960882756533794419207853"},
        {"-5604605793146578557878834776933158991327", -127607, "-5604605793146578557878834776933159118934"},
        {"61002711797876073028924562290430617479", -613953842, "61002711797876073028924562289816663637"},
        {"6173945589592895", 63254276, "6173945652847171"},
        {"-3719950908352884436256", -842802328, "-3719950908353727238584"},
        {"78710461", 625947776, "704658237"},
        {"5628901815125140862293", 434982633, "5628901815125575844926"},
        {"-83148", 880074284, "879991136"},
        {"-518654305316653646402", 245315470, "-518654305316408330932"},
        {"947506987080647138389740141953", 570152712, "947506987080647138390310294665"},
        {"80502068370708729651", -171519192, "80502068370537210459"},
        {"79782937990168582729479", 311939741, "79782937990168894669220"},
        {"76262352", 649767777, "726030129"},
        {"7810200144816664783", -160441905, "7810200144656222878"},
        {"-75161137878929932599796047084007", 897052333, "-75161137878929932599795150031674"},
        {"979695030", 181587504, "1161282534"},
        {"-578804280041957946", 466136595, "-578804279575821351"},
        {"2459621328190473199542109", -675089185, "2459621328190472524452924"},
        {"362713092902025", 784759832, "362713877661857"},
        {"10696491312960600769359912531332564431", 148025345, "10696491312960600769359912531480589776"},
        {"-485178463410699384957687", 482823831, "-485178463410698902133856"},
        {"-977741476122098170160705712545914", -19365073, "-977741476122098170160705731910987"},
        {"623875340001028781856868656701698467", 362126470, "623875340001028781856868657063824937"},
        {"999999999999999999", 1, "1000000000000000000"},
        {"1000000000000000000", -1, "999999999999999999"},
        {"5", -10, "-5"},
        {"-5", 10, "5"},
        {"1000000000000000000000000000", -999999999, "999999999999999999000000001"},
        {"-1000000000000000000", 999999999, "-999999999000000001"},
        {"7", -7, "0"},
    };
    for (const Case &c : cases) {
        ALGEB r = AddInt(big_node(c.x), c.n);
        EXPECT_EQ(decimal(r), c.sum) << c.x << " + " << c.n;
        // AddInt does not turn a small result into an immediate: 5 - 10 from a node is still a
        // node. MultiplyInt, tested below, does the opposite.
        EXPECT_TRUE(IsNode(r)) << "a node stays a node";
    }
    // From an immediate: the sum as NewInteger makes it.
    EXPECT_EQ(AddInt(ImmInt(0), 41), ImmInt(41));
    EXPECT_EQ(AddInt(ImmInt(40), 2), ImmInt(42));
    ALGEB x = big_node("77");
    // Adding 0 returns the same word, not a copy.
    EXPECT_EQ(AddInt(x, 0), x);
    // The operand is immediate but the sum lies beyond the immediate range, so the result has to
    // change its form.
    EXPECT_EQ(decimal(AddInt(NewInteger(IMM_MAX), IMM_MAX)), std::to_string(2 * (long long)IMM_MAX));
    // Here the sum is 2^64 - 2, which no int64_t holds, so it cannot come from plain 64-bit signed
    // addition.
    EXPECT_EQ(decimal(AddInt(NewInteger(INT64_MAX), INT64_MAX)), "18446744073709551614");
    // The stored layout: the same length, a carry appended as a new top limb.
    EXPECT_EQ(limbs(AddInt(new3(HDR(INTPOS), 999999999, 999999999), 1)), (std::vector<ALGEB>{0, 0, 1}));
    // The zero limb at the top stays: a sum keeps the length of its node and is not trimmed. Only
    // the raw limbs show this, as decimal() would give "6" either way.
    EXPECT_EQ(limbs(AddInt(new3(HDR(INTPOS), 5, 0), 1)), (std::vector<ALGEB>{6, 0}));
}

TEST_F(Numbers, MultiplyIntAgainstPythonIntegers)
{
    // The multipliers go up to 8999999999 in magnitude, more than one limb of nine digits can
    // hold, and the signs occur in all four combinations. The rows of nines and zeros at the end
    // stress carries and zero limbs, and the last two multiply by 1 and -1.
    struct Case { const char *x; int64_t m; const char *product; } cases[] = {
        {"-20421528474055831672813864", -2812554702ll, "57436665931732614381893158763988528"},
        {"-55641228", -8560282975ll, "476304656756493300"},
        {"-1747723391652359897888521576277969455", 6522308125ll, "-11399190477626744137422474621195607434848321875"},
        {"-8019735687", 2176704016ll, "-17456590877151418992"},
        {"-5979405788484975919397424240299", 5886311384ll, "-35196644362314609867314924725949555263816"},
        {"-2041384277042493334297639226814", 2769718886ll, "-5654060585708050012533282911721173409204"},
        {"6241849210378541928822023904699", 1858782841ll, "11602242208361032851893421376946320469859"},
        {"-4926226243", 3221104375ll, "-15867888903567113125"},
        {"-4693709399010893951627455788747159", -1043019893ll, "4895632275129436915260816112641292384233987"},
        {"-4609047353672855", -3731194010ll, "17197249877830508075598550"},
        {"-1300966477332667206663935915127658", 2983448967ll, "-3881367092899774893076295122141810933229286"},
        {"-7155435754260213331223203364946", 3833525741ll, "-27430547152028278217395509115998308074986"},
        {"223486571641448251139483", 434781150ll, "97167748627826258295913229145450"},
        {"-97829859216053", 3893098037ll, "-380861232874002293187961"},
        {"-22813904098925573665753", 4740972194ll, "-108160084969588770024833623072082"},
        {"-969447087789", 6985115515ll, "-6771699893886510946335"},
        {"-254241149813876495318224292174", -8454374347ll, "2149449854938221266644661057348098460378"},
        {"-3816889499", 3616326891ll, "-13803120135209217609"},
        {"1562571390", -6209668538ll, "-9703050398861927820"},
        {"-5504924353140345787997869001604117", -951631346ll, "5238658571807126589137842723128202019851482"},
        {"42", -2552558633ll, "-107207462586"},
        {"-81291290833795130157021013025404225794", 2767875611ll, "-225004181285569395332189062367529679991549710134"},
        {"744185433081089690734282386252", -6807217254ll, "-5065831920245056123887930989002906792008"},
        {"-58214666258991522791830395794", -4061635928ll, "236446780014049322018729200439370486832"},
        {"-4114681390", 6270506562ll, "-25801136656534281180"},
        {"1953324", -7810650223ll, "-15256730536191252"},
        {"9518027", 4157068982ll, "39567094811538514"},
        {"-708251137853429293208", 5075404725ll, "-3594661171547921392201293607800"},
        {"-759136957895028300650429622346984", -653731629ll, "496271840118821261985307116566748653556936"},
        {"19635884038474769524714061332", 4918437498ll, "96577868361213981157261276983180627336"},
        {"999999999000000000000000000", 5000000000ll, "4999999995000000000000000000000000000"},
        {"-1000000000000000000000000000000", -8999999999ll, "8999999999000000000000000000000000000000"},
        {"123456789012345678901234567890", 1ll, "123456789012345678901234567890"},
        {"100000000000000000000", -1ll, "-100000000000000000000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decimal(MultiplyInt(big_node(c.x), c.m)), c.product) << c.x << " * " << c.m;
    EXPECT_EQ(MultiplyInt(ImmInt(-1), 7), ImmInt(-7));
    EXPECT_EQ(MultiplyInt(ImmInt(1), -7), ImmInt(-7));
    EXPECT_EQ(MultiplyInt(ImmInt(6), 7), ImmInt(42));
    EXPECT_EQ(MultiplyInt(big_node("6"), 7), ImmInt(42)) << "a small product becomes immediate";
    // The product is 2^63, one more than INT64_MAX, so multiplying by -1 cannot simply negate the
    // multiplier in 64 bits.
    EXPECT_EQ(decimal(MultiplyInt(ImmInt(-1), INT64_MIN)), "9223372036854775808");
    // The same number goes in once as an immediate and once as a node built from its text; both
    // routes have to reach the same product.
    EXPECT_EQ(decimal(MultiplyInt(NewInteger(IMM_MAX), 8999999999ll)),
              decimal(MultiplyInt(big_node(decimal(NewInteger(IMM_MAX))), 8999999999ll)));

    // Every kind of numeric zero gives the integer 0.
    ALGEB zeros[] = {ImmInt(0), NEGATIVE_ZERO_WORD, new2(HDR(INTPOS), 0), newFLOAT(ImmInt(0), ImmInt(5)),
                     NewHFloat(0.0), NewHFloat(-0.0), new3(HDR(COMPLEX), ImmInt(0), NewHFloat(-0.0)),
                     new2(HDR(COMPLEX), newFLOAT(NEGATIVE_ZERO_WORD, ImmInt(0)))};
    // The result is the immediate 0 whatever the form of the zero; a negative zero or a floating
    // type leaves no trace.
    for (ALGEB z : zeros)
        EXPECT_EQ(MultiplyInt(z, 12345), ImmInt(0));
    EXPECT_EQ(MultiplyInt(big_node("123"), 0), ImmInt(0));
}

ALGEB float_of(const std::string &mantissa, int64_t exponent)
{
    // The mantissa is a node even when it is small, so that FloatValue takes its limb path. Tests
    // that want an immediate mantissa build the float themselves.
    return newFLOAT(big_node(mantissa), NewInteger(exponent));
}

double strtod_of(const std::string &mantissa, int64_t exponent)
{
    // The reference value. The text has no decimal point, so the numeric locale has no influence
    // on how strtod reads it.
    return strtod((mantissa + "e" + std::to_string((long long)exponent)).c_str(), nullptr);
}

bool same_double(double a, double b)
{
    // Plain == will not do: it calls two NaNs different and 0.0 and -0.0 equal. Here all NaNs
    // count as the same and zeros must agree in sign.
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

TEST_F(Numbers, FloatValueIsCorrectlyRoundedLikeStrtod)
{
    // The seed is fixed, so a failing number comes up again on the next run.
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 20000; i++) {
        // Every fourth number has up to 40 digits, more than a double can resolve; the others stop
        // at 17, which also keeps them within the range of stoll below.
        int ndigits = 1 + (int)(rng() % (i % 4 == 0 ? 40 : 17));
        std::string m;
        for (int d = 0; d < ndigits; d++)
            m += (char)('0' + (d == 0 ? 1 + rng() % 9 : rng() % 10));
        if (rng() & 1)
            m = "-" + m;
        // Exponents run from -360 to 339, and ten lower for the longer mantissas. That reaches
        // past both ends of the double range, so overflow to infinity, subnormals and underflow to
        // zero all turn up.
        int64_t e = (int64_t)(rng() % 700) - 360 - (ndigits > 17 ? 10 : 0);
        double want = strtod_of(m, e);
        double got = FloatValue(float_of(m, e));
        if (!same_double(got, want))
            FAIL() << m << "e" << e << ": " << got << " instead of " << want;
        // The same value with an immediate mantissa where it fits.
        if (ndigits <= 17) {
            double g2 = FloatValue(newFLOAT(NewInteger(std::stoll(m)), NewInteger(e)));
            if (!same_double(g2, want))
                FAIL() << m << "e" << e << " (immediate): " << g2 << " instead of " << want;
        }
    }
}

TEST_F(Numbers, FloatValueAtTheExtremes)
{
    // 17976931348623157e292 is the largest double, while 17976931348623159e292 already rounds to
    // infinity. The smallest subnormal is about 4.94e-324: 3e-324 is above half of it and rounds
    // up to it, 2e-324 is below half and becomes 0.
    struct Case { const char *m; int64_t e; } cases[] = {
        {"1", 308}, {"17", 307}, {"17976931348623157", 292}, {"17976931348623159", 292},
        {"1", 309}, {"1", -308}, {"22250738585072014", -324}, {"5", -324}, {"4", -324},
        {"2", -324}, {"3", -324}, {"1", -400}, {"1", 400}, {"15", -1}, {"3", -1}, {"7", -1},
        {"123", -2}, {"0", 5}, {"1", 0}, {"-1", 0},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(same_double(FloatValue(float_of(c.m, c.e)), strtod_of(c.m, c.e))) << c.m << "e" << c.e;

    const double inf = std::numeric_limits<double>::infinity();
    ALGEB infinity = naminstall("infinity"), undefined = naminstall("undefined");
    // Integers of any length, beyond 33 limbs too.
    EXPECT_EQ(FloatValue(big_node("1" + std::string(300, '0'))), 1e300);
    EXPECT_EQ(FloatValue(big_node("-1" + std::string(308, '0'))), -1e308);
    EXPECT_EQ(FloatValue(big_node("1" + std::string(400, '0'))), inf);
    // Mantissas beyond the double range still scale down.
    EXPECT_EQ(FloatValue(float_of("1" + std::string(400, '0'), -398)), 100.0);
    // The exponent has four limbs and stands for 10^27. It is too large for an int64_t, yet only
    // its sign matters: the value becomes infinity here and 0 for the negative exponent below.
    EXPECT_EQ(FloatValue(new4(HDR(FLOAT), ImmInt(1), new5(HDR(INTPOS), 0, 0, 0, 1), GetNULL())), inf)
        << "exponent beyond 64 bits";
    EXPECT_EQ(FloatValue(new4(HDR(FLOAT), ImmInt(1), new5(HDR(INTNEG), 0, 0, 0, 1), GetNULL())), 0.0);

    // Infinity has several forms: the name, a float or rational built with it, and SUM(infinity,
    // -1) for the negative one. What has no real value gives NaN. The rational of 401 and 400
    // digits has parts that both overflow a double, though their quotient is 10/3. A negative zero
    // keeps its sign as a mantissa but not as a bare integer.
    struct Special { ALGEB x; double want; } specials[] = {
        {newFLOAT(ImmInt(-1), infinity), -inf},
        {newFLOAT(ImmInt(1), infinity), inf},
        {newFLOAT(ImmInt(1), undefined), NAN},
        {new3(HDR(RATIONAL), ImmInt(-1), ImmInt(0)), -inf},
        {new3(HDR(RATIONAL), ImmInt(1), ImmInt(0)), inf},
        {new3(HDR(RATIONAL), ImmInt(1), ImmInt(4)), 0.25},
        {new3(HDR(RATIONAL), big_node("1" + std::string(400, '0')), big_node("3" + std::string(399, '0'))),
         10.0 / 3.0},
        {infinity, inf},
        {undefined, NAN},
        {new3(HDR(SUM), infinity, ImmInt(-1)), -inf},
        {new3(HDR(SUM), naminstall("x"), ImmInt(-1)), NAN},
        {new3(HDR(COMPLEX), ImmInt(1), ImmInt(2)), NAN},
        {naminstall("x"), NAN},
        {newFLOAT(NEGATIVE_ZERO_WORD, ImmInt(0)), -0.0},
        {NEGATIVE_ZERO_WORD, 0.0},
        {ImmInt(-12), -12.0},
        {NewHFloat(2.5), 2.5},
        {NewHFloat(1e-310), 1e-310},
        {NewHFloat(-inf), -inf},
    };
    for (const Special &s : specials)
        EXPECT_TRUE(same_double(FloatValue(s.x), s.want)) << FloatValue(s.x) << " for " << s.want;

    // A known hardware value in the cache word is taken as it is.
    ALGEB cached = newFLOAT(ImmInt(1), ImmInt(0));
    // Mantissa and exponent say 1, so an answer of 2.0 can only come from word 3.
    DAGWords(cached)[3] = NewHFloat(2.0);
    EXPECT_EQ(FloatValue(cached), 2.0);
    DAGWords(cached)[3] = NewHFloat(1e300);
    EXPECT_EQ(FloatValue(cached), 1e300);

    // Both start at 9, a value no case produces, so a part that is not written would show.
    double re = 9, im = 9;
    EXPECT_EQ(ComplexValue(new3(HDR(COMPLEX), ImmInt(3), newFLOAT(ImmInt(-5), ImmInt(-1))), &re, &im), -0.5);
    EXPECT_EQ(re, 3.0);
    // With a single word a COMPLEX is purely imaginary, and the real part is set to 0. The
    // returned value is the imaginary part throughout.
    EXPECT_EQ(ComplexValue(new2(HDR(COMPLEX), ImmInt(2)), &re, &im), 2.0);
    EXPECT_EQ(re, 0.0);
    EXPECT_EQ(ComplexValue(ImmInt(4), &re, &im), 0.0);
    EXPECT_EQ(re, 4.0);
    EXPECT_EQ(im, 0.0);
}

TEST_F(Numbers, SignsFollowTheFirstPart)
{
    ALGEB infinity = naminstall("infinity");
    struct Case { ALGEB x; int negative; } cases[] = {
        {NEGATIVE_ZERO_WORD, 1}, {ImmInt(-1), 1}, {ImmInt(0), 0}, {ImmInt(3), 0},
        {newFLOAT(ImmInt(0), ImmInt(0)), 0}, {newFLOAT(ImmInt(-2), ImmInt(0)), 1},
        {newFLOAT(big_node("-123456789012345678901234"), ImmInt(-3)), 1},
        {new3(HDR(RATIONAL), big_node("-99999999999999999999999"), ImmInt(7)), 1},
        {new3(HDR(RATIONAL), ImmInt(1), ImmInt(7)), 0},
        {new3(HDR(COMPLEX), new3(HDR(RATIONAL), ImmInt(-1), ImmInt(2)), ImmInt(1)), 1},
        {new2(HDR(COMPLEX), ImmInt(-4)), 1},
        {NewHFloat(-0.0), 1}, {NewHFloat(0.0), 0}, {NewHFloat(-1e300), 1}, {NewHFloat(-1.5), 1},
        {NewHFloat(std::numeric_limits<double>::quiet_NaN()), 0},
        {new3(HDR(SUM), infinity, ImmInt(-1)), 1}, {infinity, 0}, {big_node("-5"), 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsNegative(c.x), c.negative) << FloatValue(c.x);
}

TEST_F(Numbers, NegationByType)
{
    ALGEB x = naminstall("x"), infinity = naminstall("infinity"), undefined = naminstall("undefined");
    ALGEB zero = NewHFloat(0.0);
    // A positive hardware zero is returned as the same word and does not become -0.0; NaN is
    // handed back unchanged too.
    EXPECT_EQ(Negate(zero), zero);
    ALGEB nan = NewHFloat(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(Negate(nan), nan);
    EXPECT_EQ(FloatValue(Negate(NewHFloat(-0.0))), 0.0);
    EXPECT_EQ(FloatValue(Negate(NewHFloat(1e300))), -1e300);
    EXPECT_EQ(FloatValue(Negate(NewHFloat(2.5))), -2.5);
    EXPECT_EQ(Negate(ImmInt(5)), ImmInt(-5));
    EXPECT_EQ(Negate(NEGATIVE_ZERO_WORD), ImmInt(0));
    EXPECT_EQ(decimal(Negate(big_node("123456789012345678901"))), "-123456789012345678901");
    EXPECT_EQ(undefined, Negate(undefined));
    // Negating minus infinity gives the bare name back, not another SUM around the first.
    EXPECT_EQ(Negate(new3(HDR(SUM), infinity, ImmInt(-1))), infinity);

    ALGEB nx = Negate(x);
    ASSERT_TRUE(IsNodeOfType(nx, SUM));
    EXPECT_EQ(DAGElem(nx, 1), x);
    EXPECT_EQ(DAGElem(nx, 2), ImmInt(-1));

    ALGEB f = Negate(newFLOAT(ImmInt(15), ImmInt(-1)));
    EXPECT_EQ(FloatValue(f), -1.5);
    // Only the numerator changes sign; a complex number below has both parts negated, and one with
    // a single part keeps its length.
    ALGEB q = Negate(new3(HDR(RATIONAL), ImmInt(1), ImmInt(3)));
    EXPECT_EQ(DAGElem(q, 1), ImmInt(-1));
    EXPECT_EQ(DAGElem(q, 2), ImmInt(3));
    ALGEB c2 = Negate(new3(HDR(COMPLEX), ImmInt(1), ImmInt(-2)));
    EXPECT_EQ(DAGLength(c2), 3u);
    EXPECT_EQ(DAGElem(c2, 1), ImmInt(-1));
    EXPECT_EQ(DAGElem(c2, 2), ImmInt(2));
    ALGEB c1 = Negate(new2(HDR(COMPLEX), ImmInt(2)));
    EXPECT_EQ(DAGLength(c1), 2u);
    EXPECT_EQ(DAGElem(c1, 1), ImmInt(-2));

    // A product or call keeps its sign as SUM(x, -1); a list has none.
    ALGEB prod = new5(HDR(PROD), x, ImmInt(1), naminstall("y"), ImmInt(1));
    ALGEB np = Negate(prod);
    ASSERT_TRUE(IsNodeOfType(np, SUM));
    EXPECT_EQ(DAGElem(np, 1), prod);
    EXPECT_EQ(DAGElem(np, 2), ImmInt(-1));
    ALGEB sum = new5(HDR(SUM), x, ImmInt(1), ImmInt(1), ImmInt(1));
    // The sum is wrapped whole as SUM(sum, -1); the sign is not distributed over its terms.
    EXPECT_EQ(DAGElem(Negate(sum), 1), sum);
    ALGEB list = new2(HDR(LIST), new2(HDR(EXPSEQ), ImmInt(1)));
    EXPECT_EQ(Negate(list), list);
}

// FLOAT(mantissa, exponent) as decimal texts.
std::pair<std::string, std::string> float_parts(ALGEB f)
{
    return {decimal(DAGElem(f, 1)), decimal(DAGElem(f, 2))};
}

TEST_F(Numbers, NewfloatKeepsItsDigits)
{
    // The mantissa is not stripped of trailing zeros: 0.1 gives 10^17 with exponent -18, and 1e300
    // gives 10^17 with exponent 283. 3.0 takes the short form with exponent 0, and -0.0 loses its
    // sign.
    struct Case { double d; const char *mantissa, *exponent; } cases[] = {
        {0.1, "100000000000000000", "-18"},      {2.5, "250000000000000000", "-17"},
        {123.456, "123455999999999900", "-15"},  {1e300, "100000000000000000", "283"},
        {3.0, "3", "0"},                         {-3.0, "-3", "0"},
        {0.0, "0", "0"},                         {-0.0, "0", "0"},
        {-2.5, "-250000000000000000", "-17"},    {9.2233720368547758e18, "922337203685477700", "1"},
        {1e-300, "100000000000000000", "-317"},
    };
    for (const Case &c : cases) {
        ALGEB f = Newfloat(c.d);
        ASSERT_TRUE(IsNodeOfType(f, FLOAT)) << c.d;
        EXPECT_EQ(float_parts(f), std::make_pair(std::string(c.mantissa), std::string(c.exponent))) << c.d;
        EXPECT_EQ(DAGElem(f, 3), GetNULL());
    }
    ALGEB inf = Newfloat(std::numeric_limits<double>::infinity());
    // For infinity and NaN the exponent word holds a name instead of an integer, and the mantissa,
    // 1 or -1, carries the sign of the infinity.
    EXPECT_EQ(DAGElem(inf, 2), naminstall("infinity"));
    EXPECT_EQ(DAGElem(inf, 1), ImmInt(1));
    EXPECT_EQ(DAGElem(Newfloat(-std::numeric_limits<double>::infinity()), 1), ImmInt(-1));
    EXPECT_EQ(DAGElem(Newfloat(std::numeric_limits<double>::quiet_NaN()), 2), naminstall("undefined"));
}

TEST_F(Numbers, HardwareFloatsImmediateOrBoxed)
{
    const double values[] = {0.0, -0.0, 1.0, -2.5, 1e300, 1e-300, 5e-324,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (double d : values) {
        ALGEB h = NewHFloat(d);
        EXPECT_TRUE(same_double(FloatValue(h), d)) << d;
#if TVX_WORD_BITS == 64
        // The word form and the predicate have to agree for every value, whichever of them are
        // immediate.
        EXPECT_EQ(IsHFloatWord(h), HFloatIsImmediate(d)) << d;
#else
        EXPECT_TRUE(IsNodeOfType(h, HFLOAT)) << "every hardware float is boxed in the 32-bit build";
#endif
    }
    // For NaN only the value read back is checked, not how it is stored.
    EXPECT_TRUE(std::isnan(FloatValue(NewHFloat(std::numeric_limits<double>::quiet_NaN()))));
}

std::string hfloat_text(double d, int digits = 0)
{
    char buf[HFLOAT_TEXT_MAX];
    // Filled with a letter and no terminator, so the text can only end where the call itself ended
    // it.
    memset(buf, 'X', sizeof buf);
    EXPECT_EQ(HFloatToString(d, digits, buf), buf);
    EXPECT_LT(strlen(buf), digits == 0 ? (size_t)HFLOAT_TEXT_DEFAULT : sizeof buf);
    return buf;
}

// Makes LC_NUMERIC one whose decimal point is a comma, for the life of the
// object; false when the system has none.
class CommaLocale {
public:
    CommaLocale()
    {
        const char *before = setlocale(LC_NUMERIC, nullptr);
        // Copied at once, because a later setlocale may overwrite the string the pointer refers
        // to.
        saved_ = before ? before : "C";
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "German"}) {
            // That a name is accepted is not enough; the decimal point itself is checked before
            // the locale counts as active.
            if (setlocale(LC_NUMERIC, name) && localeconv()->decimal_point[0] == ',') {
                active_ = true;
                return;
            }
        }
        // A candidate may have been installed and then rejected for its decimal point, so the old
        // locale has to be put back here.
        setlocale(LC_NUMERIC, saved_.c_str());
    }
    ~CommaLocale() { setlocale(LC_NUMERIC, saved_.c_str()); }
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

TEST_F(Numbers, HFloatTextsUnderACommaLocale)
{
    // Fifteen significant digits by default, an exponent of at least three digits, and a decimal
    // point even in whole numbers: 123.0 is "123." and 1e20 is "1.0e+020". The non-finite values
    // are written as calls.
    struct Case { double d; const char *text; } cases[] = {
        {1e20, "1.0e+020"},         {123.0, "123."},          {0.001, "0.001"},
        {-7.0, "-7."},              {1.5e-7, "1.5e-007"},     {1e100, "1.0e+100"},
        {1.2345e-300, "1.2345e-300"}, {0.1, "0.1"},           {0.0, "0."},
        {-0.0, "-0."},              {3.14159265358979, "3.14159265358979"},
        {1.0 / 3.0, "0.333333333333333"}, {-1.7976931348623157e308, "-1.79769313486232e+308"},
        {4.9406564584124654e-324, "4.94065645841247e-324"}, {123456789012345680.0, "1.23456789012346e+017"},
        {std::numeric_limits<double>::infinity(), "HFloat(infinity)"},
        {-std::numeric_limits<double>::infinity(), "HFloat(-infinity)"},
        {std::numeric_limits<double>::quiet_NaN(), "HFloat(undefined)"},
    };
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma on this system";
    // Shows that printf really writes a comma now; otherwise the points in the texts below would
    // prove nothing.
    char check[32];
    snprintf(check, sizeof check, "%.1f", 1.5);
    ASSERT_STREQ(check, "1,5") << "the comma locale is in force";
    for (const Case &c : cases)
        EXPECT_EQ(hfloat_text(c.d), c.text) << c.d;
    EXPECT_EQ(hfloat_text(2.0 / 3.0, 5), "0.66667");
    EXPECT_EQ(hfloat_text(2.0 / 3.0, 40), "0.66666666666666663") << "at most 17 digits";
    snprintf(check, sizeof check, "%.1f", 1.5);
    EXPECT_STREQ(check, "1,5") << "the caller's locale is left as it was";
}

TEST_F(Numbers, HFloatTextsReadBackAsPrintfDigits)
{
    // Whatever the shape, the text reads back as the value printf's %.15g gives.
    std::mt19937_64 rng(99);
    for (int i = 0; i < 20000; i++) {
        // Random bit patterns spread over all exponents, subnormals included, which random decimal
        // values would hardly reach. Infinities and NaNs are skipped, having no digits to compare.
        uint64_t bits = rng();
        double d;
        memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d))
            continue;
        std::string text = hfloat_text(d);
        char ref[64];
        snprintf(ref, sizeof ref, "%.15g", d);
        ASSERT_EQ(strtod(text.c_str(), nullptr), strtod(ref, nullptr)) << text << " vs " << ref;
        // Without a point, a whole value would look like an integer.
        ASSERT_TRUE(text.find('.') != std::string::npos) << text;
    }
}


// A rational is one correctly rounded division of the two integers, never
// the quotient of their two rounded values, which rounds a second time.
TEST_F(Numbers, RationalValuesAreCorrectlyRounded)
{
    // The wanted values are hexadecimal, so they name exact bits. 9007199254740993 is 2^53 + 1 and
    // rounds down to the even neighbour, 2^53 + 3 rounds up to 2^53 + 4; always rounding one way
    // would fail one of them. In the last row the numerator alone overflows a double, but the
    // quotient does not.
    struct Case {
        std::string num, den;
        double want;
    } cases[] = {
        {"14169574957954419077", "12853865251737306534", 0x1.1a34343e7daa1p+0},
        {"10922870397633308977", "1903772634860831394", 0x1.6f32fbe980814p+2},
        {"-10922870397633308977", "1903772634860831394", -0x1.6f32fbe980814p+2},
        {"123456789012345678901234567890123", "98765432109876543210987654321", 0x1.387fffd03968dp+10},
        // halfway between two doubles: the even one
        {"9007199254740993", "4", 0x1.0000000000000p+51},
        {"9007199254740995", "4", 0x1.0000000000002p+51},
        // subnormal, underflow and overflow
        {"1", "3" + std::string(310, '0'), 0x0.00622d925a20ep-1022},
        {"7", "3" + std::string(321, '0'), 0x0.00000000001d8p-1022},
        {"1", "1" + std::string(400, '0'), 0.0},
        {"-1", "1" + std::string(400, '0'), -0.0},
        {"1" + std::string(400, '0'), "3", std::numeric_limits<double>::infinity()},
        {"1" + std::string(309, '0') + "1", "700", 0x1.457f1bd9fc0b7p+1020},
    };
    for (const Case &c : cases) {
        ALGEB q = new3(HDR(RATIONAL), big_node(c.num), big_node(c.den));
        EXPECT_TRUE(same_double(FloatValue(q), c.want))
            << c.num << "/" << c.den << ": " << FloatValue(q) << " for " << c.want;
    }
    // m / 10^k is the decimal m e-k, which strtod rounds correctly.
    std::mt19937_64 rng(20261218);
    for (int i = 0; i < 3000; i++) {
        int ndigits = 1 + (int)(rng() % 45);
        std::string m;
        for (int d = 0; d < ndigits; d++)
            m += (char)('0' + (d == 0 ? 1 + rng() % 9 : rng() % 10));
        if (rng() & 1)
            m = "-" + m;
        // With k = 0 the denominator is 1. The node is built directly, so nothing is reduced and
        // the division sees the numbers as they are. Large k pushes short numerators below the
        // smallest subnormal, where the sign of the zero still has to match.
        int k = (int)(rng() % 360);
        ALGEB q = new3(HDR(RATIONAL), big_node(m), big_node("1" + std::string((size_t)k, '0')));
        double want = strtod_of(m, -k);
        if (!same_double(FloatValue(q), want))
            FAIL() << m << "/10^" << k << ": " << FloatValue(q) << " instead of " << want;
    }
}

}  // namespace

// The start-up check of the IEEE values, against a platform classifier that
// can be made to misclassify chosen bit patterns.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>

#include "fpsupport/ieee_check.h"
#include "host/fpu.h"

namespace {

// Checks how initialization reacts when the classifier disagrees about a constant. Tests put bit
// patterns and false classes into this map and pass classify to InitializeIEEEMathWith, which then
// either substitutes another value or ends the process with a message. The map and the constants
// are global, so each test that injects a wrong class holds a Restore to undo both.
std::map<uint64_t, int> overrides;

int classify(const double *x)
{
    // The key is the stored bits, because NaNs compare unequal even to themselves and could not be
    // looked up as doubles.
    uint64_t b;
    std::memcpy(&b, x, sizeof b);
    auto it = overrides.find(b);
    return it != overrides.end() ? it->second : host_fp_class(x);
}

// Takes a reference so that a signalling NaN is not loaded and possibly quieted while being
// passed.
uint64_t bits(const double &x)
{
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Declared at the top of a test, it cleans up however the test leaves its scope.
struct Restore {
    ~Restore()
    {
        overrides.clear();
        InitializeIEEEMath();
    }
};

TEST(HostClassifier, ClassesOfStoredBits)
{
    // The top fraction bit separates the NaNs: it is clear in 7FF7FFFFFFFFFFFF, which is
    // signalling, and set in 7FF8000000000000, which is quiet.
    const struct {
        uint64_t bits;
        int expected;
    } cases[] = {
        {0x7FF7FFFFFFFFFFFFull, HOST_FPCLASS_SNAN}, {0xFFF0000000000001ull, HOST_FPCLASS_SNAN},
        {0x7FF8000000000000ull, HOST_FPCLASS_QNAN}, {0xFFFFFFFFFFFFFFFFull, HOST_FPCLASS_QNAN},
        {0xFFF0000000000000ull, HOST_FPCLASS_NINF}, {0x7FF0000000000000ull, HOST_FPCLASS_PINF},
        {0xBFF0000000000000ull, HOST_FPCLASS_NN},   {0x3FF0000000000000ull, HOST_FPCLASS_PN},
        {0x800FFFFFFFFFFFFFull, HOST_FPCLASS_ND},   {0x0000000000000001ull, HOST_FPCLASS_PD},
        {0x8000000000000000ull, HOST_FPCLASS_NZ},   {0x0000000000000000ull, HOST_FPCLASS_PZ},
    };
    for (const auto &c : cases) {
        double x;
        std::memcpy(&x, &c.bits, sizeof x);
        EXPECT_EQ(host_fp_class(&x), c.expected) << std::hex << c.bits;
    }
}

TEST(IEEECheck, MisclassifiedSignallingNaNBecomesTheQuietOne)
{
    Restore restore;
    overrides[0x7FF7FFFFFFFFFFFFull] = HOST_FPCLASS_PN;
    InitializeIEEEMathWith(classify);
    EXPECT_EQ(bits(mIEEESignalNaN), 0x7FF8000000000000ull);
    EXPECT_EQ(bits(mIEEEQuietNaN), 0x7FF8000000000000ull);
}

TEST(IEEECheck, FailedQuietNaNIsRecomputedAsInfinityOverInfinity)
{
    Restore restore;
    overrides[0x7FF8000000000000ull] = HOST_FPCLASS_SNAN;
    InitializeIEEEMathWith(classify);
    uint64_t q = bits(mIEEEQuietNaN);
    EXPECT_NE(q, 0x7FF8000000000000ull);
    // The mask keeps the exponent and the top fraction bit, so a quiet NaN passes whatever its
    // sign and remaining bits.
    EXPECT_EQ(q & 0x7FF8000000000000ull, 0x7FF8000000000000ull) << std::hex << q;
    EXPECT_EQ(host_fp_class(&mIEEEQuietNaN), HOST_FPCLASS_QNAN);
    // Infinity over infinity is an invalid operation and raises that flag.
    ClearFPUExceptions();
}

// Each failure ends the process with status 1 and one line naming the
// value, its class and its bytes, lowest first.
TEST(IEEECheck, FailuresReportAndExitWithOne)
{
    Restore restore;
    const uint64_t every_nan[] = {0x7FF7FFFFFFFFFFFFull, 0x7FF8000000000000ull};
    // Each statement runs in a child process, so its overrides never reach the parent or the next
    // case.
    EXPECT_EXIT(
        {
            overrides[0x7FF0000000000000ull] = HOST_FPCLASS_PN;
            InitializeIEEEMathWith(classify);
        },
        testing::ExitedWithCode(1), "^IEEE Math: PosInfinity, inf, 256, 000000000000F07F\n$");
    EXPECT_EXIT(
        {
            overrides[0xFFF0000000000000ull] = HOST_FPCLASS_PINF;
            InitializeIEEEMathWith(classify);
        },
        testing::ExitedWithCode(1), "^IEEE Math: NegInfinity, -inf, 512, 000000000000F0FF\n$");
    // With both patterns misclassified the quiet replacement fails too, so the line names
    // SignalNaN but shows the bytes of 7FF8000000000000.
    EXPECT_EXIT(
        {
            for (uint64_t b : every_nan)
                overrides[b] = HOST_FPCLASS_NN;
            InitializeIEEEMathWith(classify);
        },
        testing::ExitedWithCode(1), "^IEEE Math: SignalNaN, nan, 8, 000000000000F87F\n$");
    // The sign of the computed NaN depends on the platform, so both signs are overridden and the
    // pattern accepts 7F or FF as the last byte.
    EXPECT_EXIT(
        {
            // Whatever infinity over infinity gives is misclassified too.
            overrides[0x7FF8000000000000ull] = HOST_FPCLASS_PZ;
            overrides[0xFFF8000000000000ull] = HOST_FPCLASS_PZ;
            InitializeIEEEMathWith(classify);
        },
        testing::ExitedWithCode(1), "^IEEE Math: QuietNaN, -?nan, 64, 000000000000F8.F\n$");
}

TEST(IEEECheck, ReportFormatsAnyValue)
{
    const double one = 1.0;
    // 1.0 is stored as 3FF0000000000000, hence F03F at the end.
    EXPECT_EXIT(ReportIEEEFailure("One", &one, HOST_FPCLASS_PN), testing::ExitedWithCode(1),
                "^IEEE Math: One, 1, 256, 000000000000F03F\n$");
}

} // namespace

// Links the shared fpsupport: the exported values and calls as a caller in
// another module sees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "fpsupport/fpsupport.h"

namespace {

// Reads nine exported constants by address, checks that they hold zero bits until
// InitializeIEEEMath fills them, then calls functions that take arguments, return values and
// change floating-point state. The first test needs a process in which nothing has initialized the
// constants yet, since the zero check cannot hold afterwards. The second does not use the
// constants.
TEST(FpsupportBoundary, ValuesAreZeroThenExactBitPatterns)
{
    const struct {
        const char *name;
        const double *value;
        uint64_t bits;
    } table[] = {
        {"NegZero", &mIEEENegZero, 0x8000000000000000ull},
        {"NilZero", &mIEEENilZero, 0xFFFFFFFFFFFFFFFFull},
        {"PosInfinity", &mIEEEPosInfinity, 0x7FF0000000000000ull},
        {"NegInfinity", &mIEEENegInfinity, 0xFFF0000000000000ull},
        {"QuietNaN", &mIEEEQuietNaN, 0x7FF8000000000000ull},
        {"SignalNaN", &mIEEESignalNaN, 0x7FF7FFFFFFFFFFFFull},
        {"Catalan", &mIEEECatalan, 0x3FED4F9713E8135Dull},
        {"Pi", &mIEEEPi, 0x400921FB54442D18ull},
        {"gamma", &mIEEEgamma, 0x3FE2788CFC6FB619ull},
    };
    // Compared through memory: a signalling NaN loaded into an x87 register
    // would come back quiet.
    for (const auto &e : table) {
        uint64_t b;
        std::memcpy(&b, e.value, sizeof b);
        EXPECT_EQ(b, 0u) << e.name << " before InitializeIEEEMath";
    }
    // The second run initializes over values already filled in and must leave the same bits.
    for (int run = 0; run < 2; run++) {
        InitializeIEEEMath();
        for (const auto &e : table) {
            uint64_t b;
            std::memcpy(&b, e.value, sizeof b);
            EXPECT_EQ(b, e.bits) << e.name << " after run " << run;
        }
    }
    // Exact equality is meant: each literal has more digits than a double holds and must round to
    // the bits in the table.
    EXPECT_EQ(mIEEECatalan, 0.915965594177219015054603514932);
    EXPECT_EQ(mIEEEPi, 3.14159265358979323846264338328);
    EXPECT_EQ(mIEEEgamma, 0.577215664901532860606512090082);
}

TEST(FpsupportBoundary, CallsAcrossTheLibrary)
{
    hf_complex z;
    __real__ z = -4.0;
    __imag__ z = 0.0;
    hf_complex r = hf_csqrt(&z);
    EXPECT_EQ(__real__ r, 0.0);
    EXPECT_EQ(__imag__ r, 2.0);
    // The argument is overwritten with the result, so z now holds 0 + 2i instead of -4.
    EXPECT_EQ(__imag__ z, 2.0);
    EXPECT_NEAR(hflgamma(0.5), 0.5723649429247004, 1e-15);

    ClearFPUExceptions();
    DisableFPUExceptions();
    // The volatile operands keep the division from being folded at compile time, so it raises
    // event 2, division by zero, at run time.
    volatile double zero = 0.0, sink = 1.0 / zero;
    (void)sink;
    EXPECT_EQ(ExceptionByEventNumber(2), 1);
    RestoreFPUExceptions();
    EXPECT_EQ(ExceptionByEventNumber(2), 0);
}

} // namespace

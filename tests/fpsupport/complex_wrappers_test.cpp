// Branch cuts and signed zeros of the complex wrappers, against values
// computed independently (Python's cmath, which follows the C annex on
// complex arithmetic), called from C++ and from C.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "fpsupport/fpsupport.h"

// Runs one table of arguments and expected results through the wrappers twice, once directly from
// C++ and once through fps_call_from_c, then checks hflgamma on its own. In both runs each
// component of the result goes through expect_close, which judges sign and size separately, and
// the value written back through the pointer is checked as well as the returned one.
extern "C" void fps_call_from_c(hf_complex (*fn)(hf_complex *), double re, double im, double out[4]);

namespace {

using Wrapper = hf_complex (*)(hf_complex *);

// The sign of a zero component picks the side of a branch cut, so 0.0 and -0.0 make different
// cases.
struct ComplexCase {
    const char *name;
    Wrapper fn;
    double re, im;         // argument
    double want_re, want_im;
};

// Results on the cuts are built from these: casin(2 + 0i) is pi/2 + i acosh(2), and catanh(2 + 0i)
// is atanh(1/2) + i pi/2.
const double pi = 3.141592653589793, half_pi = 1.5707963267948966;
const double acosh2 = 1.3169578969248166, atanh_half = 0.5493061443340549;

// Many rows differ only in the sign of a zero: csqrt gives 2i for -4 + 0i but -2i for -4 - 0i.
// Write such a zero as -0.0, because the integer -0 would convert to plain 0.0. The rows at 0.5 +
// 0.25i lie off the cuts.
const ComplexCase complex_cases[] = {
    {"csqrt", hf_csqrt, -4, 0.0, 0.0, 2.0},
    {"csqrt", hf_csqrt, -4, -0.0, 0.0, -2.0},
    {"csqrt", hf_csqrt, -0.0, -0.0, 0.0, -0.0},
    {"csqrt", hf_csqrt, 0.5, 0.25, 0.7276733451126774, 0.17178037486125622},
    {"clog", hf_clog, -1, 0.0, 0.0, pi},
    {"clog", hf_clog, -1, -0.0, 0.0, -pi},
    {"clog", hf_clog, 0.5, 0.25, -0.5815754049028404, 0.4636476090008061},
    {"casin", hf_casin, 2, 0.0, half_pi, acosh2},
    {"casin", hf_casin, 2, -0.0, half_pi, -acosh2},
    {"casin", hf_casin, -2, 0.0, -half_pi, acosh2},
    {"casin", hf_casin, 0.5, 0.25, 0.5016088532755008, 0.28139605624529274},
    {"cacos", hf_cacos, 2, 0.0, 0.0, -acosh2},
    {"cacos", hf_cacos, 2, -0.0, 0.0, acosh2},
    {"cacos", hf_cacos, -2, -0.0, pi, acosh2},
    {"cacos", hf_cacos, 0.5, 0.25, 1.069187473519396, -0.28139605624529274},
    {"catan", hf_catan, 0.0, 2, half_pi, atanh_half},
    {"catan", hf_catan, -0.0, 2, -half_pi, atanh_half},
    {"catan", hf_catan, 0.0, -2, half_pi, -atanh_half},
    {"catan", hf_catan, 0.5, 0.25, 0.4842544903299662, 0.20058661813123432},
    {"casinh", hf_casinh, 0.0, 2, acosh2, half_pi},
    {"casinh", hf_casinh, -0.0, 2, -acosh2, half_pi},
    {"casinh", hf_casinh, 0.0, -2, acosh2, -half_pi},
    {"casinh", hf_casinh, 0.5, 0.25, 0.4926756834207706, 0.2243284526346675},
    {"cacosh", hf_cacosh, -2, 0.0, acosh2, pi},
    {"cacosh", hf_cacosh, -2, -0.0, acosh2, -pi},
    {"cacosh", hf_cacosh, 0.5, 0.25, 0.28139605624529274, 1.069187473519396},
    {"catanh", hf_catanh, 2, 0.0, atanh_half, half_pi},
    {"catanh", hf_catanh, 2, -0.0, atanh_half, -half_pi},
    {"catanh", hf_catanh, -2, 0.0, -atanh_half, half_pi},
    {"catanh", hf_catanh, 0.5, 0.25, 0.5003700000525311, 0.3143981432077165},
};

// Within four units in the last place, and with the sign of the expected
// value, so that a zero on the wrong side of a cut is caught.
void expect_close(double got, double want, const char *which)
{
    // The difference between 0.0 and -0.0 is zero, so the tolerance below cannot tell them apart.
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << which << " " << got << " vs " << want;
    // The tolerance scales with the expected value: about 2.8e-15 for pi, and nothing for zero, so
    // an expected zero must be met exactly.
    EXPECT_NEAR(got, want, 4 * 2.220446049250313e-16 * std::fabs(want)) << which;
}

TEST(ComplexWrappers, BranchCutsFromCpp)
{
    for (const ComplexCase &c : complex_cases) {
        SCOPED_TRACE(testing::Message() << c.name << "(" << c.re << ", " << c.im << ")");
        hf_complex z;
        // The parts are set one by one because building z by complex arithmetic could lose the
        // sign of a zero.
        __real__ z = c.re;
        __imag__ z = c.im;
        hf_complex r = c.fn(&z);
        expect_close(__real__ r, c.want_re, "result re");
        expect_close(__imag__ r, c.want_im, "result im");
        // Comparing bytes also catches a zero written back with the other sign, which == would
        // accept.
        EXPECT_EQ(std::memcmp(&r, &z, sizeof z), 0) << "the result is also written back";
    }
}

TEST(ComplexWrappers, BranchCutsFromC)
{
    for (const ComplexCase &c : complex_cases) {
        SCOPED_TRACE(testing::Message() << c.name << "(" << c.re << ", " << c.im << ")");
        double out[4];
        // The first two elements receive the returned value, the last two the argument after the
        // call.
        fps_call_from_c(c.fn, c.re, c.im, out);
        expect_close(out[0], c.want_re, "result re");
        expect_close(out[1], c.want_im, "result im");
        expect_close(out[2], c.want_re, "written re");
        expect_close(out[3], c.want_im, "written im");
    }
}

TEST(LogGamma, SignIsDropped)
{
    // Closed forms (powers of sqrt(pi), factorials) evaluated in 50 digits.
    const struct {
        double x, want;
    } cases[] = {
        {0.5, 0.5723649429247001},   {-0.5, 1.2655121234846454}, {-2.5, -0.056243716497674054},
        {1.0, 0.0},                  {3.0, 0.6931471805599453},  {10.0, 12.801827480081469},
        {100.0, 359.1342053695754},  {1e-300, 690.7755278982137},
    };
    // At -0.5 gamma is -2 sqrt(pi), about -3.545, and the expected 1.2655 is the logarithm of its
    // magnitude. At 1.0 the tolerance is zero.
    for (const auto &c : cases)
        EXPECT_NEAR(hflgamma(c.x), c.want, 4 * 2.220446049250313e-16 * std::fabs(c.want)) << c.x;
    EXPECT_EQ(hflgamma(0.0), HUGE_VAL) << "a pole";
    EXPECT_EQ(hflgamma(-3.0), HUGE_VAL) << "a pole";
    // Evaluating at a pole can raise exception flags, which would otherwise stay set for later
    // code on this thread.
    ClearFPUExceptions();
}

} // namespace

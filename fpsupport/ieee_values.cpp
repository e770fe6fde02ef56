// The special values are stored by bit pattern: computing them (0.0/0.0,
// 1.0/0.0) would depend on the compiler's folding and raise exception flags,
// and a signalling NaN copied through an x87 register comes out quiet. So
// every store and every look at a value goes through memory, never through
// a double variable.
#include "fpsupport/ieee_check.h"

#include "host/fpu.h"
#include "host/process.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

double mIEEENegZero;
double mIEEENilZero;
double mIEEEPosInfinity;
double mIEEENegInfinity;
double mIEEEQuietNaN;
double mIEEESignalNaN;
double mIEEECatalan;
double mIEEEPi;
double mIEEEgamma;

namespace {

const struct {
    double *value;
    uint64_t bits;
} ieee_table[] = {
    {&mIEEENegZero, 0x8000000000000000ull},     {&mIEEENilZero, 0xFFFFFFFFFFFFFFFFull},
    {&mIEEEPosInfinity, 0x7FF0000000000000ull}, {&mIEEENegInfinity, 0xFFF0000000000000ull},
    {&mIEEEQuietNaN, 0x7FF8000000000000ull},    {&mIEEESignalNaN, 0x7FF7FFFFFFFFFFFFull},
    {&mIEEECatalan, 0x3FED4F9713E8135Dull},     {&mIEEEPi, 0x400921FB54442D18ull},
    {&mIEEEgamma, 0x3FE2788CFC6FB619ull},
};

uint64_t bits_of(const double *x)
{
    uint64_t b;
    std::memcpy(&b, x, sizeof b);
    return b;
}

void set_bits(double *x, uint64_t b)
{
    std::memcpy(x, &b, sizeof b);
}

bool is_nan_class(int c)
{
    return c == HOST_FPCLASS_SNAN || c == HOST_FPCLASS_QNAN;
}

bool quiet_nan_passes(IEEEClassifier classify)
{
    return classify(&mIEEEQuietNaN) == HOST_FPCLASS_QNAN &&
           (bits_of(&mIEEEQuietNaN) & 0x7FFFFFFFFFFFFFFFull) != 0x7FFFFFFFFFFFFFFFull;
}

} // namespace

extern "C" void ReportIEEEFailure(const char *name, const double *value, int fpclass)
{
    char line[160];
    int n = std::snprintf(line, sizeof line, "IEEE Math: %s, %g, %d, ", name, *value, fpclass);
    // Room is kept for the sixteen hex digits and the newline, whatever the name.
    if (n < 0)
        n = 0;
    if (n > (int)sizeof line - 18)
        n = (int)sizeof line - 18;
    uint64_t b = bits_of(value);
    for (int i = 0; i < 8; i++)
        n += std::snprintf(line + n, sizeof line - (size_t)n, "%02X", (unsigned)((b >> (8 * i)) & 0xFF));
    line[n++] = '\n';
    host_write(HOST_STDERR, line, (size_t)n);
    host_exit(1);
}

extern "C" void InitializeIEEEMathWith(IEEEClassifier classify)
{
    for (const auto &e : ieee_table)
        set_bits(e.value, e.bits);

    int c = classify(&mIEEEPosInfinity);
    if (c != HOST_FPCLASS_PINF)
        ReportIEEEFailure("PosInfinity", &mIEEEPosInfinity, c);
    c = classify(&mIEEENegInfinity);
    if (c != HOST_FPCLASS_NINF)
        ReportIEEEFailure("NegInfinity", &mIEEENegInfinity, c);

    if (!is_nan_class(classify(&mIEEESignalNaN))) {
        std::memcpy(&mIEEESignalNaN, &mIEEEQuietNaN, sizeof mIEEESignalNaN);
        c = classify(&mIEEESignalNaN);
        if (!is_nan_class(c))
            ReportIEEEFailure("SignalNaN", &mIEEESignalNaN, c);
    }

    if (!quiet_nan_passes(classify)) {
        volatile double inf = mIEEEPosInfinity;
        mIEEEQuietNaN = inf / inf;
        if (!quiet_nan_passes(classify))
            ReportIEEEFailure("QuietNaN", &mIEEEQuietNaN, classify(&mIEEEQuietNaN));
    }
}

extern "C" void InitializeIEEEMath(void)
{
    InitializeIEEEMathWith(host_fp_class);
}

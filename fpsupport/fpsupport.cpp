/*
 * Sets the shared IEEE special values and mathematical constants, building most of the specials
 * from exact bit patterns.
 */
#include "fpsupport/fpsupport.h"

#include <cstdint>
#include <cstring>

static double from_bits(uint64_t b)
{
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

double mIEEENegZero;
double mIEEENilZero;
double mIEEEPosInfinity;
double mIEEENegInfinity;
double mIEEEQuietNaN;
double mIEEESignalNaN;
double mIEEECatalan;
double mIEEEPi;
double mIEEEgamma;

void InitializeIEEEMath(void)
{
    mIEEENegZero = from_bits(0x8000000000000000ull);
    mIEEENilZero = 0.0;
    mIEEEPosInfinity = from_bits(0x7ff0000000000000ull);
    mIEEENegInfinity = from_bits(0xfff0000000000000ull);
    mIEEEQuietNaN = from_bits(0x7ff8000000000000ull);
    // The top fraction bit is clear, marking a signalling NaN; the next is set because an all-zero
    // fraction would mean infinity.
    mIEEESignalNaN = from_bits(0x7ff4000000000000ull);
    mIEEECatalan = 0.91596559417721901505;
    mIEEEPi = 3.14159265358979323846;
    mIEEEgamma = 0.57721566490153286061;
}

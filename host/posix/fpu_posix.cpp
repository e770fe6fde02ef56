// The POSIX side keeps the Windows run time's abstract bit format, so that a
// mask saved on one host means the same on the other. glibc's trap calls
// speak of enabled traps; the abstract word speaks of masked exceptions.
#include "host/fpu.h"

#include <cfenv>
#include <cstdint>
#include <cstring>

namespace {

struct FlagMap {
    int fe;
    unsigned int abstract; // the status bit and the mask bit share a value
};

const FlagMap flag_map[] = {
    {FE_INEXACT, HOST_SW_INEXACT},     {FE_UNDERFLOW, HOST_SW_UNDERFLOW},
    {FE_OVERFLOW, HOST_SW_OVERFLOW},   {FE_DIVBYZERO, HOST_SW_ZERODIVIDE},
    {FE_INVALID, HOST_SW_INVALID},
};

const struct {
    int fe;
    unsigned int abstract;
} round_map[] = {
    {FE_TONEAREST, 0x000},
    {FE_DOWNWARD, 0x100},
    {FE_UPWARD, 0x200},
    {FE_TOWARDZERO, 0x300},
};

unsigned int to_abstract(int fe)
{
    unsigned int bits = 0;
    for (const FlagMap &m : flag_map)
        if (fe & m.fe)
            bits |= m.abstract;
    return bits;
}

int to_fe(unsigned int bits)
{
    int fe = 0;
    for (const FlagMap &m : flag_map)
        if (bits & m.abstract)
            fe |= m.fe;
    return fe;
}

} // namespace

extern "C" unsigned int host_fp_status(void)
{
    return to_abstract(std::fetestexcept(FE_ALL_EXCEPT));
}

extern "C" unsigned int host_fp_clear(void)
{
    unsigned int before = host_fp_status();
    std::feclearexcept(FE_ALL_EXCEPT);
    return before;
}

extern "C" unsigned int host_fp_get_control(void)
{
    // Denormal traps cannot be enabled here and denormals are never
    // flushed, so those fields always read as masked and kept.
    unsigned int cw = HOST_EM_DENORMAL | ((HOST_MCW_EM & ~HOST_EM_DENORMAL) & ~to_abstract(fegetexcept()));
    int mode = std::fegetround();
    for (const auto &r : round_map)
        if (r.fe == mode)
            cw |= r.abstract;
    return cw;
}

extern "C" unsigned int host_fp_set_control(unsigned int value, unsigned int mask)
{
    unsigned int cw = (host_fp_get_control() & ~mask) | (value & mask);
    unsigned int traps = mask & HOST_MCW_EM & ~HOST_EM_DENORMAL;
    if (traps) {
        int masked = to_fe(cw & traps);
        int unmasked = to_fe(~cw & traps);
        if (masked)
            fedisableexcept(masked);
        if (unmasked)
            feenableexcept(unmasked);
    }
    if (mask & HOST_MCW_RC)
        for (const auto &r : round_map)
            if (r.abstract == (cw & HOST_MCW_RC))
                std::fesetround(r.fe);
    return host_fp_get_control();
}

extern "C" int host_fp_class(const double *x)
{
    uint64_t b;
    std::memcpy(&b, x, sizeof b);
    bool neg = (b >> 63) != 0;
    uint64_t exponent = (b >> 52) & 0x7ff;
    uint64_t fraction = b & 0x000fffffffffffffull;
    if (exponent == 0x7ff) {
        if (fraction == 0)
            return neg ? HOST_FPCLASS_NINF : HOST_FPCLASS_PINF;
        return (fraction & 0x0008000000000000ull) ? HOST_FPCLASS_QNAN : HOST_FPCLASS_SNAN;
    }
    if (exponent == 0) {
        if (fraction == 0)
            return neg ? HOST_FPCLASS_NZ : HOST_FPCLASS_PZ;
        return neg ? HOST_FPCLASS_ND : HOST_FPCLASS_PD;
    }
    return neg ? HOST_FPCLASS_NN : HOST_FPCLASS_PN;
}

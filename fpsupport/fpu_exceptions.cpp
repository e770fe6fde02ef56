// Exception masking for callers that must run code that may raise
// floating-point exceptions under a trap-enabled environment.
//
// Control words belong to a thread, so the saved mask does too; and pairs of
// Disable and Restore nest: only the outermost Disable saves the mask, and
// only the matching outermost Restore puts it back. A Restore without a
// Disable before it has nothing to put back and leaves the mask alone.
#include "fpsupport/fpsupport.h"

#include "host/fpu.h"

namespace {

// The exception-mask bits that are saved and set, and the control-word
// fields that are written (exception masks, rounding, denormal handling),
// so that rounding and denormal control are written back as they were.
constexpr unsigned int kMaskBits = 0x3F;
constexpr unsigned int kWriteMask = HOST_MCW_EM | HOST_MCW_RC | HOST_MCW_DN;
static_assert(kWriteMask == 0x0308031F);

thread_local unsigned int saved_mask;
thread_local unsigned int disable_depth;

const unsigned int event_flag[] = {
    0,
    HOST_SW_INVALID,
    HOST_SW_ZERODIVIDE,
    HOST_SW_OVERFLOW,
    HOST_SW_UNDERFLOW,
    HOST_SW_INEXACT,
};

} // namespace

extern "C" unsigned int ClearFPUExceptions(void)
{
    return host_fp_clear();
}

extern "C" int ExceptionByEventNumber(unsigned int n)
{
    if (n < 1 || n >= sizeof event_flag / sizeof event_flag[0])
        return 0;
    return (host_fp_status() & event_flag[n]) != 0;
}

extern "C" unsigned int DisableFPUExceptions(void)
{
    unsigned int cw = host_fp_get_control();
    if (disable_depth == 0)
        saved_mask = cw & kMaskBits;
    if (disable_depth < ~0u)
        disable_depth++;
    return host_fp_set_control(cw | kMaskBits, kWriteMask);
}

extern "C" unsigned int RestoreFPUExceptions(void)
{
    host_fp_clear();
    unsigned int cw = host_fp_get_control();
    if (disable_depth > 0 && --disable_depth == 0)
        cw = (cw & ~kMaskBits) | saved_mask;
    return host_fp_set_control(cw, kWriteMask);
}

// The Windows side is the C run time's own floating-point calls; the
// abstract bit values of host/fpu.h are the run time's (its status bits,
// which mingw's header does not name, share the values of the mask bits).
#include "host/fpu.h"

#include <float.h>

static_assert(HOST_MCW_EM == _MCW_EM && HOST_MCW_RC == _MCW_RC && HOST_MCW_DN == _MCW_DN);
static_assert(HOST_EM_INVALID == _EM_INVALID && HOST_EM_DENORMAL == _EM_DENORMAL);
static_assert(HOST_FPCLASS_SNAN == _FPCLASS_SNAN && HOST_FPCLASS_PINF == _FPCLASS_PINF &&
              HOST_FPCLASS_NINF == _FPCLASS_NINF && HOST_FPCLASS_QNAN == _FPCLASS_QNAN);

extern "C" unsigned int host_fp_status(void)
{
    return _statusfp();
}

extern "C" unsigned int host_fp_clear(void)
{
    return _clearfp();
}

extern "C" unsigned int host_fp_get_control(void)
{
    return _control87(0, 0);
}

extern "C" unsigned int host_fp_set_control(unsigned int value, unsigned int mask)
{
    return _controlfp(value, mask);
}

extern "C" int host_fp_class(const double *x)
{
    return _fpclass(*x);
}

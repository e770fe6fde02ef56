/*
** The complex functions and lgamma for callers that reach them through
** plain function pointers. Written in C so that each wrapper calls the math
** library's own function on the C complex type, whose branch cuts and
** signed zeros it then keeps.
*/
#include "fpsupport/fpsupport.h"

#include <complex.h>
#include <math.h>

#define HF_WRAP(name)                                                                              \
    hf_complex hf_##name(hf_complex *z)                                                            \
    {                                                                                              \
        *z = name(*z);                                                                             \
        return *z;                                                                                 \
    }

HF_WRAP(clog)
HF_WRAP(csqrt)
HF_WRAP(casin)
HF_WRAP(cacos)
HF_WRAP(catan)
HF_WRAP(casinh)
HF_WRAP(cacosh)
HF_WRAP(catanh)

double hflgamma(double x)
{
#ifdef FPSUPPORT_HAVE_LGAMMA_R
    /* The reentrant form: lgamma writes its sign to a process-wide variable. */
    int sign;
    return lgamma_r(x, &sign);
#else
    return lgamma(x);
#endif
}

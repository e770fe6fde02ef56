/* Calls the wrappers from C, where hf_complex is the C complex type: the
** result and the value written back must match what C++ callers see. */
#include "fpsupport/fpsupport.h"

#include <complex.h>

void fps_call_from_c(hf_complex (*fn)(hf_complex *), double re, double im, double out[4])
{
    hf_complex z;
    /* A complex value is laid out as an array of its two components (and not
    ** every C library has CMPLX, which would keep the sign of a zero). */
    ((double *)&z)[0] = re;
    ((double *)&z)[1] = im;
    hf_complex r = fn(&z);
    out[0] = creal(r);
    out[1] = cimag(r);
    out[2] = creal(z);
    out[3] = cimag(z);
}

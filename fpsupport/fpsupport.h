/*
** fpsupport: IEEE special values, floating-point exception control and the
** complex-function wrappers.
*/
#ifndef TAVIX_FPSUPPORT_H
#define TAVIX_FPSUPPORT_H

#include "host/api.h"

#if defined(FPSUPPORT_BUILD)
#define FPSUPPORT_API TVX_EXPORT
#elif defined(FPSUPPORT_STATIC)
#define FPSUPPORT_API
#else
#define FPSUPPORT_API TVX_IMPORT
#endif

/* A double complex value: the real, then the imaginary component. C++ callers see
** the compiler's complex type of the same layout and calling convention. */
#ifdef __cplusplus
typedef __complex__ double hf_complex;
#else
typedef double _Complex hf_complex;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* All zero until InitializeIEEEMath runs; then fixed bit patterns. */
FPSUPPORT_API extern double mIEEENegZero;
FPSUPPORT_API extern double mIEEENilZero;
FPSUPPORT_API extern double mIEEEPosInfinity;
FPSUPPORT_API extern double mIEEENegInfinity;
FPSUPPORT_API extern double mIEEEQuietNaN;
FPSUPPORT_API extern double mIEEESignalNaN;
FPSUPPORT_API extern double mIEEECatalan;
FPSUPPORT_API extern double mIEEEPi;
FPSUPPORT_API extern double mIEEEgamma;

/* Stores and checks the values; a platform that misclassifies them ends
** the process with status 1 after a line on standard error. */
FPSUPPORT_API void InitializeIEEEMath(void);

/* Status and control words are in the abstract format of host/fpu.h and
** belong to the calling thread. */
FPSUPPORT_API unsigned int ClearFPUExceptions(void);
/* 1 invalid, 2 division by zero, 3 overflow, 4 underflow, 5 inexact. */
FPSUPPORT_API int ExceptionByEventNumber(unsigned int n);
/* Pairs nest: each Restore undoes its own Disable, and the outermost
** Restore brings back the mask in force before the outermost Disable. */
FPSUPPORT_API unsigned int DisableFPUExceptions(void);
FPSUPPORT_API unsigned int RestoreFPUExceptions(void);

/* Each stores the function's value of *z back into *z and returns it. */
FPSUPPORT_API hf_complex hf_clog(hf_complex *z);
FPSUPPORT_API hf_complex hf_csqrt(hf_complex *z);
FPSUPPORT_API hf_complex hf_casin(hf_complex *z);
FPSUPPORT_API hf_complex hf_cacos(hf_complex *z);
FPSUPPORT_API hf_complex hf_catan(hf_complex *z);
FPSUPPORT_API hf_complex hf_casinh(hf_complex *z);
FPSUPPORT_API hf_complex hf_cacosh(hf_complex *z);
FPSUPPORT_API hf_complex hf_catanh(hf_complex *z);

/* log |gamma(x)|. */
FPSUPPORT_API double hflgamma(double x);

#ifdef __cplusplus
}
#endif

#endif

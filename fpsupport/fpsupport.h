/*
** fpsupport: IEEE special values, floating-point exception control and the
** complex-function wrappers.
*/
#ifndef TAVIX_FPSUPPORT_H
#define TAVIX_FPSUPPORT_H

#include "host/api.h"

#if defined(FPSUPPORT_BUILD)
#define FPSUPPORT_API TVX_EXPORT
#else
#define FPSUPPORT_API TVX_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

FPSUPPORT_API extern double mIEEENegZero;
FPSUPPORT_API extern double mIEEENilZero;
FPSUPPORT_API extern double mIEEEPosInfinity;
FPSUPPORT_API extern double mIEEENegInfinity;
FPSUPPORT_API extern double mIEEEQuietNaN;
FPSUPPORT_API extern double mIEEESignalNaN;
FPSUPPORT_API extern double mIEEECatalan;
FPSUPPORT_API extern double mIEEEPi;
FPSUPPORT_API extern double mIEEEgamma;

FPSUPPORT_API void InitializeIEEEMath(void);

#ifdef __cplusplus
}
#endif

#endif

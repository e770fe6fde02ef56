/*
** The start-up check of the IEEE values, with the classifier passed in so
** that tests can make a platform that misclassifies them.
*/
#ifndef TAVIX_FPSUPPORT_IEEE_CHECK_H
#define TAVIX_FPSUPPORT_IEEE_CHECK_H

#include "fpsupport/fpsupport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Returns one of the HOST_FPCLASS_* values for the stored bits of *x. */
typedef int (*IEEEClassifier)(const double *x);

/* InitializeIEEEMath with another classifier. */
void InitializeIEEEMathWith(IEEEClassifier classify);

/* Writes "IEEE Math: name, value, class, " and the value's eight bytes,
** lowest first, to standard error and ends the process with status 1. */
[[noreturn]] void ReportIEEEFailure(const char *name, const double *value, int fpclass);

#ifdef __cplusplus
}
#endif

#endif

/*
** The 2-D text API: an expression laid out in two dimensions as lines of
** characters, for a front end that shows math as text and for the default
** 2-D math callback. The options record mirrors the layout's arguments
** field for field where it can, so a front end sets what it knows and
** leaves the rest to the kernel's interface variables.
*/
#ifndef TAVIX_CONNECTION_REALMATH_H
#define TAVIX_CONNECTION_REALMATH_H

#include <stdint.h>

#include "core/dag.h"

/* The order and widths are what embedders compile against. */
typedef struct RealMathOptions {
    int64_t reserved0;
    int32_t reserved1;
    int32_t levels;            /* size levels */
    int32_t pageWidth;
    int32_t pageHeight;
    int32_t indentAmount;
    int32_t firstIndent;
    int32_t continuationIndent;
    int32_t lineSpacing;
    int64_t labelling;
    int32_t labelWidth;
    int32_t verboseProcedures;
    int32_t showAssumed;
    int32_t reserved2;
    int32_t displayPrecision;  /* -1: all digits */
    char reserved3[4];
    const char *imaginaryUnit;
} RealMathOptions;

typedef int (*RealMathCharProc)(void *data, int character);
typedef int (*RealMathAttribProc)(void *data, int attribute);

#ifdef __cplusplus
extern "C" {
#endif

/*
** The options for the kernel's interface variables: mode 1, 2 or 3 takes
** the layout's defaults of the character, LaTeX or metafile device, any
** other mode no geometry at all. 1; 0 (options untouched) when the kernel
** has no interface variables.
*/
FRONTCORE_API int GetDefaultRealMathOptions(int32_t kernelId, int mode, RealMathOptions *options);

/*
** Lays expression out as character text: every character to
** writeChar(data, c), and colour-slot changes to writeAttrib when it is
** given. Null on success, else the layout's message for what went wrong.
** A layout that succeeds becomes the value of `kernel/LastLabelledDAG`, so
** that its labels can be found later.
*/
FRONTCORE_API const char *RealMathText(ALGEB expression, const RealMathOptions *options,
                                       RealMathCharProc writeChar, RealMathAttribProc writeAttrib, void *data);

#ifdef __cplusplus
}
#endif

/* The options that the layout's arguments give (reserved words, geometry,
   labelling, display precision -1, imaginary unit). */
struct XPPArgs;
void RealMathOptionsFromArgs(const struct XPPArgs *args, RealMathOptions *options);

#endif

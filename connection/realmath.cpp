/*
** The 2-D text API over the character-cell layout. Only the geometry and
** the display switches a caller can see in the options pass through; the
** rest of the layout's arguments are its defaults for the device, so that
** an options record filled by an older front end still lays out sanely.
*/
#include "connection/realmath.h"

#include <climits>
#include <cstdint>

#include "connection/apitrace.h"
#include "connection/resulthandler.h"
#include "core/uniquetab.h"
#include "layout/layout.h"

namespace {

/* The labels of the last 2-D text, process-wide like the layout itself. */
LabelRecord g_labels = {0, 0, nullptr};

/* The device index of the layout's defaults behind each mode. */
int DeviceOfMode(int mode)
{
    switch (mode) {
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 4;
    default:
        return -1;
    }
}

int32_t Narrowed(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

} // namespace

/* The options as the layout's arguments give them. */
void RealMathOptionsFromArgs(const XPPArgs *args, RealMathOptions *options)
{
    options->reserved0 = (int64_t)reinterpret_cast<intptr_t>(args->fontFace);
    options->reserved1 = args->fontSize;
    options->levels = args->levels;
    options->pageWidth = args->pageWidth;
    options->pageHeight = args->pageHeight;
    options->indentAmount = args->indentamount;
    options->firstIndent = args->firstIndent;
    options->continuationIndent = args->continuationIndent;
    options->lineSpacing = args->lineSpacing;
    options->labelling = args->labelling;
    options->labelWidth = args->labelwidth;
    options->verboseProcedures = args->verboseproc;
    options->showAssumed = args->showassumed;
    options->reserved2 = 0;
    options->displayPrecision = -1;
    options->reserved3[0] = options->reserved3[1] = options->reserved3[2] = options->reserved3[3] = 0;
    options->imaginaryUnit = args->imaginaryunit;
}

int GetDefaultRealMathOptions(int32_t kernelId, int mode, RealMathOptions *options)
{
    TraceAPICall("GetDefaultRealMathOptions", "tavixID=%d,mode=%d,rmoPtr=%p", (int)kernelId, mode,
                 static_cast<void *>(options));
    IFVars *block = GetKernelIFVars(kernelId);
    if (block == nullptr || options == nullptr) {
        TraceAPICall("GetDefaultRealMathOptions", "return(NULL)");
        return 0;
    }
    XPPArgs args = {};
    int device = DeviceOfMode(mode);
    if (device >= 0)
        DefaultXPPArgs((unsigned)device, &args, block);
    RealMathOptionsFromArgs(&args, options);
    TraceAPICall("GetDefaultRealMathOptions", "return");
    return 1;
}

const char *RealMathText(ALGEB expression, const RealMathOptions *options, RealMathCharProc writeChar,
                         RealMathAttribProc writeAttrib, void *data)
{
    TraceAPICall("RealMathText", "expr=%p,fmtOpts=%p,writeChar=%p,writeAttrib=%p,data=%p",
                 reinterpret_cast<void *>(static_cast<uintptr_t>(expression)), static_cast<const void *>(options),
                 reinterpret_cast<void *>(writeChar), reinterpret_cast<void *>(writeAttrib), data);
    XPPArgs args;
    DefaultXPPArgs(4, &args, nullptr);
    if (options != nullptr) {
        args.fontFace = reinterpret_cast<const char *>(static_cast<intptr_t>(options->reserved0));
        args.fontSize = options->reserved1;
        args.levels = options->levels;
        args.pageWidth = options->pageWidth;
        args.pageHeight = options->pageHeight;
        args.indentamount = options->indentAmount;
        args.firstIndent = options->firstIndent;
        args.continuationIndent = options->continuationIndent;
        args.lineSpacing = options->lineSpacing;
        args.labelling = Narrowed(options->labelling);
        args.labelwidth = options->labelWidth;
        args.showassumed = options->showAssumed;
        args.displayprecision = options->displayPrecision;
        if (options->imaginaryUnit != nullptr)
            args.imaginaryunit = options->imaginaryUnit;
    }
    args.labelStore = &g_labels;
    int code = xppChar(expression, &args, writeChar, writeAttrib, writeAttrib != nullptr, data);
    if (code == 0) {
        ALGEB last = naminstall("kernel/LastLabelledDAG");
        DAGWords(last)[1] = expression;
    }
    const char *message = XPPErrorMessage((unsigned)code);
    if (message != nullptr)
        TraceAPICall("RealMathText", "return(\"%.500s\")", message);
    else
        TraceAPICall("RealMathText", "return(NULL)");
    return message;
}

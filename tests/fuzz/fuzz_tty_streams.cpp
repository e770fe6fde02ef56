// tavixterm's stream handlers given whatever a kernel may send to the
// streams that only show something, and the message formatter given any
// template: nothing crashes, the run is never ended by a message that is
// not a fatal one, and the local memory stack is left as it was found.
//
// Input: byte 0 picks the stream, or (the last choice) the formatter alone;
// byte 1 the settings:
//   bits 0-1  screen width 0, 10, 79 or 200
//   bit 2     the line printer for results (else the 2-D layout)
//   bits 3-4  warning level 0, 1, 3 or 4
//   bit 5     status 1 (else 2); bit 6 the verbose level
// then a template text up to the first NUL (the formatter's), then the .m
// payload.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/ifvars.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/dotm_reader.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "tavixterm/messages.h"
#include "tavixterm/stream_handlers.h"
#include "tavixterm/stream_output.h"

namespace {

const char *const kStreams[] = {
    "DONE", "RESULT", "PRINT", "LPRINT", "INFO", "DIAG", "CHAR", "DEBUG", "WARN", "EXCEPT",
    "INTR", "CALLBACK", "STATUS", "LOGO", "SPREAD", "COMPONENTGET", "TAVIXLETPIPE", "SECURITY",
    "PLOT", "UNREGISTERED", nullptr,
};
const size_t kChoices = sizeof kStreams / sizeof kStreams[0];

void IgnoreEnd(void *, int64_t) {}
void IgnoreError(void *, int64_t, const char *) {}

/* A kind-7 exception is the kernel's fatal report: it ends the run, rightly. */
bool Fatal(const char *stream, ALGEB args)
{
    ALGEB first = IsNodeOfType(args, EXPSEQ) ? (DAGLength(args) > 1 ? DAGElem(args, 1) : 0) : args;
    return strcmp(stream, "EXCEPT") == 0 && first == ImmInt(7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static IFVars pristine;
    static FILE *unit;
    if (unit == nullptr) {
        CreateDAGArea();
        InitializeOpenTavixAPI();
        ttySetupStreamTable();
        CopyIFVars(&pristine, &defaultLumoVariables);
        unit = tmpfile();
        if (unit == nullptr)
            abort();
    }
    if (size < 2 || size > 20000)
        return 0;
    const char *stream = kStreams[data[0] % kChoices];
    const uint8_t mode = data[1];
    const char *rest = reinterpret_cast<const char *>(data) + 2;
    size_t restSize = size - 2;
    const char *nul = static_cast<const char *>(memchr(rest, 0, restSize));
    size_t templateSize = nul != nullptr ? (size_t)(nul - rest) : restSize;
    std::string templ(rest, templateSize);
    DotMText text = {rest + templateSize, restSize - templateSize, nul != nullptr ? 1u : 0u};

    CopyIFVars(&defaultLumoVariables, &pristine);
    static const int64_t widths[] = {0, 10, 79, 200};
    static const int64_t levels[] = {0, 1, 3, 4};
    defaultLumoVariables.screenWidth = widths[mode & 3];
    defaultLumoVariables.prettyPrint = (mode & 4) ? 0 : 1;
    defaultLumoVariables.warningLevel = levels[(mode >> 3) & 3];
    defaultLumoVariables.status = (mode & 32) ? 1 : 2;
    defaultLumoVariables.verboseLevel = (mode >> 6) & 1;
    w_unit = unit;
    rewind(unit);

    int depth = localMemStackDepth();
    ALGEB args = ParseDotM(DotMTextGetChar, IgnoreEnd, IgnoreError, nullptr, 0, nullptr, 0, nullptr, nullptr,
                           &text, nullptr);
    if (args != 0 && stream == nullptr) {
        // The template with the payload's elements as its arguments.
        size_t n = IsNodeOfType(args, EXPSEQ) ? (size_t)DAGLength(args) - 1 : 1;
        ALGEB seq = newl2((ALGEB)n + 3, HDR(EXPSEQ));
        DAGWords(seq)[1] = ImmInt(0);
        DAGWords(seq)[2] = strinstall(templ.c_str());
        for (size_t i = 0; i < n; i++)
            DAGWords(seq)[i + 3] = IsNodeOfType(args, EXPSEQ) ? DAGElem(args, i + 1) : args;
        MessageText m;
        msgInit(&m);
        formatMessage(&m, seq, "Warning");
        msgWrap(&m, defaultLumoVariables.screenWidth);
        if (m.text[strlen(m.text) - 1] != '\n')
            abort();
        msgDispose(&m);
    } else if (args != 0 && !Fatal(stream, args)) {
        try {
            DispatchStream(nullptr, stream, args, nullptr);
        } catch (...) {
            // STATUS raises frontcore errors for what it cannot read; the
            // reply loop catches them the same way.
        }
    }
    if (localMemStackDepth() != depth)
        abort();
    w_unit = stdout;
    if (TotalSizeDAGArea() > 4000000) {
        FreeDAGArea();
        InitializeOpenTavixAPI();
    }
    return 0;
}

// The result handler given whatever a kernel may send: an arbitrary .m
// object as the arguments of one stream, and an arbitrary text as the
// embedder's answer to the requests among them. It never crashes, every text
// it hands the embedder is a terminated string, and it leaves the local
// memory stack and the callback stack as it found them.
//
// Input: byte 0 picks the stream (every handler but SYSTEM, which would run
// the input as a command, plus one without a handler); byte 1 the settings:
//   bits 0-1  screen width 0, 20, 79 or 200
//   bit 2     pretty printing (RESULT and PRINT become 2-D text)
//   bit 3     the requests are answered with null instead of the text
//   bit 4     the vector has only a textCallBack (the defaults do the rest)
//   bits 5-6  warning level 0, 1, 3 or 4
// then the answer text up to the first NUL, then the .m arguments.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/callbackstack.h"
#include "connection/ifvars.h"
#include "connection/resulthandler.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/dotm_reader.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "plot/plot.h"

namespace {

const char *const kStreams[] = {
    "DONE", "INTR", "RESULT", "PRINT", "CHAR", "DEBUG", "EXCEPT", "LPRINT", "INFO",
    "DIAG", "SET", "GET", "START", "RESTART", "LOGO", "HELP", "HELPPRINT", "STOP",
    "STATUS", "READLINE", "DEBUG_READLINE", "WARN", "REDIRECT", "PLOT", "PLOT3D", "CALLBACK",
    "FUZZ_GENERIC",
};

std::string g_answer;
bool g_nullAnswer;

/* Touches every character, so that a text without its terminator or freed
   too early shows under the sanitizers. */
size_t Touch(const char *text)
{
    return text != nullptr ? strlen(text) : 0;
}

size_t g_seen;

void Text(void *, int, const char *text) { g_seen += Touch(text); }
void Error(void *, long, const char *message) { g_seen += Touch(message); }
void Status(void *, long, long, double) {}
char *Answer() { return g_nullAnswer ? nullptr : g_answer.data(); }
char *ReadLine(void *, int) { return Answer(); }
int Redirect(void *, const char *name, const char *mode)
{
    g_seen += Touch(name) + Touch(mode);
    return 1;
}
char *Stream(void *, const char *name, int nargs, char **args)
{
    g_seen += Touch(name);
    for (int i = 0; i < nargs; i++)
        g_seen += Touch(args[i]);
    return Answer();
}
char *CallBack(void *, const char *text)
{
    g_seen += Touch(text);
    return Answer();
}
void Plot(void *, void *plot) { PlotDispose(static_cast<QPlot *>(plot)); }
void RealMath(void *, ALGEB) {}

CallBackVector Vector(bool textOnly)
{
    CallBackVector v = {};
    v.textCallBack = Text;
    if (textOnly)
        return v;
    v.errorCallBack = Error;
    v.statusCallBack = Status;
    v.readLineCallBack = ReadLine;
    v.redirectCallBack = Redirect;
    v.streamCallBack = Stream;
    v.callBackCallBack = CallBack;
    v.plotCallBack = Plot;
    v.realMathCallBack = RealMath;
    return v;
}

void IgnoreEnd(void *, int64_t) {}
void IgnoreError(void *, int64_t, const char *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static IFVars *block;
    static IFVars pristine;
    if (block == nullptr) {
        CreateDAGArea();
        InitializeOpenTavixAPI();
        block = InitializeKernelResultHandler(1);
        if (block == nullptr)
            abort();
        CopyIFVars(&pristine, block);
    }
    // A request to set the echo file would create a file named by the input.
    if (size < 2 || size > 20000 ||
        std::string(reinterpret_cast<const char *>(data), size).find("echofile") != std::string::npos)
        return 0;
    const char *stream = kStreams[data[0] % (sizeof kStreams / sizeof kStreams[0])];
    const uint8_t mode = data[1];
    const char *rest = reinterpret_cast<const char *>(data) + 2;
    size_t restSize = size - 2;
    const char *nul = static_cast<const char *>(memchr(rest, 0, restSize));
    size_t answerSize = nul != nullptr ? (size_t)(nul - rest) : restSize;
    g_answer.assign(rest, answerSize);
    g_nullAnswer = (mode & 8) != 0;
    DotMText text = {rest + answerSize, restSize - answerSize, 0};
    if (nul != nullptr)
        text.next = 1;

    // Each input starts from the same settings, whatever SET did before.
    CopyIFVars(block, &pristine);
    static const int64_t widths[] = {0, 20, 79, 200};
    static const int64_t levels[] = {0, 1, 3, 4};
    block->screenWidth = widths[mode & 3];
    block->prettyPrint = (mode & 4) ? 1 : 0;
    block->warningLevel = levels[(mode >> 5) & 3];
    InitializeKernelResultHandler(1);

    int depth = localMemStackDepth();
    int32_t stackDepth = CallBackStackState()->depth;
    ALGEB args = ParseDotM(DotMTextGetChar, IgnoreEnd, IgnoreError, nullptr, 0, nullptr, 0, nullptr, nullptr,
                           &text, nullptr);
    if (args != 0) {
        CallBackVector v = Vector((mode & 16) != 0);
        bool pushed = UpdateStack(1, &v, nullptr) == 1;
        if (!pushed)
            abort();
        DispatchInterfaceStream(nullptr, stream, args, nullptr);
        // Lines still pending go out, so that nothing builds up across inputs.
        DispatchInterfaceStream(nullptr, "DONE", GetNULL(), nullptr);
        DispatchInterfaceStream(nullptr, "DEBUG", new2(HDR(EXPSEQ), strinstall("\n")), nullptr);
        PopCallBackStack();
    }
    if (localMemStackDepth() != depth || CallBackStackState()->depth != stackDepth)
        abort();

    initializeLumoVariables(nullptr, nullptr);
    if (TotalSizeDAGArea() > 4000000) {
        FreeDAGArea();
        InitializeOpenTavixAPI();
    }
    return 0;
}

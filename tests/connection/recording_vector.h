// An embedder's callback vector that writes down every call it gets, one
// line per call, and answers requests with what the test set beforehand.
#ifndef TAVIX_TESTS_CONNECTION_RECORDING_VECTOR_H
#define TAVIX_TESTS_CONNECTION_RECORDING_VECTOR_H

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "connection/callbackvector.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/lineprinter.h"
#include "core/memarea.h"
#include "core/uniquetab.h"
#include "plot/plot.h"

namespace recording {

/* What a request callback answers: a text, or null. */
struct Answer {
    bool null = true;
    std::string text;
    void set(const char *t)
    {
        null = t == nullptr;
        text = t != nullptr ? t : "";
    }
    char *get() { return null ? nullptr : text.data(); }
};

struct Recording {
    std::vector<std::string> calls;
    Answer readLine, callBack, stream;
    int redirectResult = 1;
    std::vector<QPlot *> plots;
    CallBackVector vector = {};

    ~Recording()
    {
        for (QPlot *p : plots)
            PlotDispose(p);
    }
    void add(const std::string &line) { calls.push_back(line); }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

inline Recording *R(void *data) { return static_cast<Recording *>(data); }

inline std::string printed(ALGEB x)
{
    std::string out;
    PrintTavix(x, [](void *u, int c) { static_cast<std::string *>(u)->push_back((char)c); }, nullptr, 0, 0, 0,
               &out);
    return out;
}

inline void Text(void *d, int tag, const char *text) { R(d)->add("text " + std::to_string(tag) + ": " + text); }
inline void Error(void *d, long offset, const char *m) { R(d)->add("error " + std::to_string(offset) + ": " + m); }
/* The seconds as the C locale writes them, so that a test which switches
   the locale sees the value the callback got, not how printf shows it. */
inline void Status(void *d, long used, long alloc, double t)
{
    char b[64];
    char *end = std::to_chars(b, b + sizeof b, t, std::chars_format::fixed, 2).ptr;
    R(d)->add("status " + std::to_string(used) + " " + std::to_string(alloc) + " " + std::string(b, end));
}
inline char *ReadLine(void *d, int debug)
{
    R(d)->add("readline " + std::to_string(debug));
    return R(d)->readLine.get();
}
inline int Redirect(void *d, const char *name, const char *mode)
{
    R(d)->add(std::string("redirect ") + (name ? name : "(null)") + " " + (mode ? mode : "(null)"));
    return R(d)->redirectResult;
}
inline char *Stream(void *d, const char *name, int nargs, char **args)
{
    std::string line = std::string("stream ") + name + " " + std::to_string(nargs) + ":";
    for (int i = 0; i < nargs; i++)
        line += std::string(i ? " | " : " ") + args[i];
    R(d)->add(line);
    return R(d)->stream.get();
}
inline char *CallBack(void *d, const char *text)
{
    R(d)->add(std::string("callback: ") + text);
    return R(d)->callBack.get();
}
inline void Plot(void *d, void *plot)
{
    R(d)->add("plot");
    R(d)->plots.push_back(static_cast<QPlot *>(plot));
}
inline void Restart(void *d) { R(d)->add("restart"); }
inline void RealMath(void *d, ALGEB x) { R(d)->add("realmath: " + printed(x)); }

/* Area records the master area holds free: a plot's area gives its record
   back there. */
inline size_t FreeAreaRecords()
{
    size_t n = 0;
    for (ALGEB *r = getMemArea()->freelist; r != nullptr; r = reinterpret_cast<ALGEB *>(r[0]))
        n++;
    return n;
}

/* The result handler's sinks live for the process: character and debugger
   output a test left without its newline goes out now (to the vector in
   force, with data), not into the next test's first line. */
inline void FlushPendingLines(void *data)
{
    DispatchInterfaceStream(nullptr, "DONE", GetNULL(), data);
    DispatchInterfaceStream(nullptr, "DEBUG", new2(HDR(EXPSEQ), strinstall("\n")), data);
}

/* Every slot but queryInterrupt, which the result handler never calls. */
inline CallBackVector Full()
{
    CallBackVector v = {};
    v.textCallBack = Text;
    v.errorCallBack = Error;
    v.statusCallBack = Status;
    v.readLineCallBack = ReadLine;
    v.redirectCallBack = Redirect;
    v.streamCallBack = Stream;
    v.callBackCallBack = CallBack;
    v.plotCallBack = Plot;
    v.restartCallBack = Restart;
    v.realMathCallBack = RealMath;
    return v;
}

} // namespace recording

#endif

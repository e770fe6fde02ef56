/*
** The API trace. A line is formatted only when a hook will read it: the
** callbacks it traces sit on every output path, and an embedder without a
** hook must not pay for text nobody sees.
*/
#include "connection/apitrace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "core/utf8.h"

LogAPIHookProc LogAPIHook = nullptr;
int32_t LogAPIState = 0;

namespace {

void Hand(const char *name, const char *format, va_list args)
{
    // Room for the start of the character the limit falls in, so that a
    // line cut there loses that whole character, never half of it: a hook
    // that decodes the line as UTF-8 would fail on the rest.
    char line[LOG_API_LINE_MAX + 4 + 1];
    int n = std::vsnprintf(line, sizeof line, format, args);
    if (n < 0) {
        line[0] = '\0';
    } else if (n > LOG_API_LINE_MAX) {
        line[utf8Cut(line, std::min(static_cast<size_t>(n), sizeof line - 1), LOG_API_LINE_MAX)] = '\0';
    }
    LogAPIHookProc hook = LogAPIHook;
    if (hook != nullptr)
        hook(name, line);
}

} // namespace

int TraceTextBytes(const char *text)
{
    // It is worked out for every call into the embedder, hook or none.
    if (LogAPIHook == nullptr)
        return 0;
    return static_cast<int>(utf8PrefixBytesZ(text, TRACE_TEXT_MAX));
}

int LogAPICall(const char *name, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Hand(name, format, args);
    va_end(args);
    return 1;
}

void TraceAPICall(const char *name, const char *format, ...)
{
    if (LogAPIHook == nullptr) {
        LogAPIState = 0;
        return;
    }
    va_list args;
    va_start(args, format);
    Hand(name, format, args);
    va_end(args);
    LogAPIState = 1;
}

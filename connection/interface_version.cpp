/*
** The interface version text and the command-line test on it.
*/
#include "connection/interface_version.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "connection/ifvars.h"
#include "core/utf8.h"
#include "host/platform.h"

namespace {

// Holds one process-wide version text, set by the caller or filled with a default when first read,
// and a yes-or-no answer drawn from it once, so the text has to be set before that first test.
char g_version[INTERFACE_VERSION_SIZE];

/* -1 until the first ShouldFreeDisplayedDAGS, then its answer. */
std::atomic<int> g_commandLine{-1};

const char COMMAND_LINE_PREFIX[] = "Command-line Interfac";

} // namespace

void SetInterfaceVersion(const char *text)
{
    // At most 511 bytes are kept; null or empty text gives 0, which empties the buffer and brings
    // the default back at the next read.
    size_t n = text ? utf8Cut(text, std::strlen(text), sizeof g_version - 1) : 0;
    // The source may be this same buffer, as handed out by GetInterfaceVersion, so the copy must
    // allow overlap.
    if (n > 0)
        std::memmove(g_version, text, n);
    g_version[n] = '\0';
}

const char *GetInterfaceVersion(void)
{
    if (g_version[0] == '\0') {
        const char *build = defaultLumoVariables.buildId ? defaultLumoVariables.buildId : "unknown";
        std::snprintf(g_version, sizeof g_version, "%s%s%s, %s, %s", "", "Tavix 2026", "", HOST_PLATFORM_TEXT,
                      build);
    }
    return g_version;
}

int ShouldFreeDisplayedDAGS(void)
{
    int answer = g_commandLine.load(std::memory_order_relaxed);
    if (answer < 0) {
        // Looks at the buffer without filling in the default: a text not yet set answers 0, and
        // that 0 stays after a later set.
        answer = std::strncmp(g_version, COMMAND_LINE_PREFIX, sizeof COMMAND_LINE_PREFIX - 1) == 0;
        g_commandLine.store(answer, std::memory_order_relaxed);
    }
    return answer;
}

void ForgetShouldFreeDisplayedDAGS(void)
{
    g_commandLine.store(-1, std::memory_order_relaxed);
}

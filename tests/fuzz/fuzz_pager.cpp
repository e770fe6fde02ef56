// Output bytes and keys through the pager: the keys typed at its prompts
// and the search lines come from the input, and once they run out the
// console has ended. Whatever arrives, the counts stay where the pager
// keeps them, the kept part of a line stays inside its ring, the search
// never runs past its text, and once the keys have run out the pager stops
// asking for keys: the rest is shown without a prompt.
//
// Input: byte 0 flags (1 a help topic is shown, 2 the output goes through
// ttyPagedHelp, bits 2-4 the screen height from a table); then the keys up
// to the first 0xFF byte, the search lines (separated by line feeds) up to
// the next, and the rest is output.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/ifvars.h"
#include "help/tty_help.h"
#include "tavixterm/pager.h"
#include "tavixterm/stream_output.h"

namespace {

struct Typed {
    const uint8_t *keys = nullptr;
    size_t keyCount = 0, nextKey = 0;
    const uint8_t *search = nullptr;
    size_t searchSize = 0, nextSearch = 0;
    int askedAfterEnd = 0;
};
Typed g_typed;

int prompts(void) { return 1; }

int next_key(void)
{
    Typed &t = g_typed;
    if (t.nextKey < t.keyCount)
        return t.keys[t.nextKey++];
    // The console has ended: the pager must stop asking (once more is
    // allowed after the fresh page a help page starts with).
    if (++t.askedAfterEnd > 2)
        abort();
    return -1;
}

int search_char(void)
{
    Typed &t = g_typed;
    return t.nextSearch < t.searchSize ? t.search[t.nextSearch++] : '\n';
}

void check(void)
{
    const PagerState &p = pagerState;
    if (p.searchLength < 0 || p.searchLength > PAGER_SEARCH_BYTES || p.search[p.searchLength] != '\0')
        abort();
    if (p.match < 0 || p.match > p.searchLength)
        abort();
    if (p.lineLength < 0 || p.skipped < 0 || p.blankRun < 0)
        abort();
    if (p.searchCount > 0 && p.searchLength == 0)
        abort();   // an empty text would swallow the rest of the output
    for (int i = 1; i <= p.searchLength; i++)
        if (p.fallback[i] < 0 || p.fallback[i] >= i)
            abort();
}

const int kHeights[8] = {25, 1, 2, 3, 4, 10, 9999, 0};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // What the pager shows is of no interest here, only what it keeps.
    if (freopen("/dev/null", "w", stdout) == nullptr)
        abort();
    initializeLumoVariables(nullptr, nullptr);
    w_unit = stdout;
    pagerConsole = {prompts, next_key, search_char};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 100000)
        return 0;
    uint8_t flags = data[0];
    const uint8_t *at = data + 1, *end = data + size;
    const uint8_t *keysEnd = static_cast<const uint8_t *>(memchr(at, 0xFF, (size_t)(end - at)));
    keysEnd = keysEnd != nullptr ? keysEnd : end;
    g_typed = Typed{};
    g_typed.keys = at;
    g_typed.keyCount = (size_t)(keysEnd - at);
    at = keysEnd < end ? keysEnd + 1 : end;
    const uint8_t *searchEnd = static_cast<const uint8_t *>(memchr(at, 0xFF, (size_t)(end - at)));
    searchEnd = searchEnd != nullptr ? searchEnd : end;
    g_typed.search = at;
    g_typed.searchSize = (size_t)(searchEnd - at);
    at = searchEnd < end ? searchEnd + 1 : end;

    defaultLumoVariables.screenHeight = kHeights[(flags >> 2) & 7];
    defaultLumoVariables.screenWidth = 79;
    ttyCurrentHelpTopic = flags & 1 ? "topic" : nullptr;
    memset(&pagerState, 0, sizeof pagerState);
    pagerReset();
    if (flags & 2) {
        std::string text(reinterpret_cast<const char *>(at), (size_t)(end - at));
        text = text.c_str();   // up to a NUL, as a help page arrives
        ttyPagedHelp(text.c_str(), flags & 32, &g_typed);
    } else {
        for (; at < end; at++) {
            pagerPutChar(&g_typed, *at);
            check();
        }
    }
    check();
    pagerLineReset(&g_typed);
    check();
    ttyCurrentHelpTopic = nullptr;
    return 0;
}

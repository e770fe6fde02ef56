/*
** The history ring. Entries are records of a capacity and a heap text; a
** text replacing another reuses its buffer when it fits, so a ring that has
** gone round once stops allocating, and resizing moves records, not texts.
** Positions count from the newest entry (1) towards the oldest (count).
*/
#include "tavixterm/history.h"

#include <stdlib.h>
#include <string.h>

#include "connection/ifvars.h"

HistoryRing historyRing;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The index of the n-th newest entry.
int slotOf(int n)
{
    int slot = (historyRing.head - n) % historyRing.capacity;
    return slot < 0 ? slot + historyRing.capacity : slot;
}

// Replaces the entry's text by n characters of text (which may be its own).
void setText(HistoryEntry *entry, const char *text, size_t n)
{
    if (entry->text != nullptr && (size_t)entry->capacity >= n + 2) {
        memmove(entry->text, text, n);
        entry->text[n] = '\0';
        return;
    }
    char *fresh = (char *)malloc(n + 2);
    if (fresh != nullptr) {
        memcpy(fresh, text, n);
        fresh[n] = '\0';
    }
    free(entry->text);
    entry->text = fresh;
    entry->capacity = fresh != nullptr ? (int)(n + 2) : 0;
}

// A lone ";" or ":" typed after a statement that lacks its terminator ends
// that statement rather than standing as a line of its own; help and shell
// lines take none.
bool joinTerminator(char terminator)
{
    HistoryEntry *newest = &historyRing.entries[slotOf(1)];
    const char *text = newest->text != nullptr ? newest->text : "";
    size_t length = strlen(text);
    while (length > 0 && isBlank(text[length - 1]))
        length--;
    const char *first = text;
    while (isBlank(*first))
        first++;
    if ((length > 0 && (text[length - 1] == ';' || text[length - 1] == ':')) || *first == '!' || *first == '?')
        return false;
    if (newest->text != nullptr && (size_t)newest->capacity >= length + 3) {
        newest->text[length] = terminator;
        newest->text[length + 1] = '\0';
        return true;
    }
    char *joined = (char *)malloc(length + 3);
    if (joined == nullptr)
        return true;   // the statement keeps its text; the terminator is not recorded
    memcpy(joined, text, length);
    joined[length] = terminator;
    joined[length + 1] = '\0';
    free(newest->text);
    newest->text = joined;
    newest->capacity = (int)(length + 3);
    return true;
}

void freeEntries(HistoryEntry *entries, int capacity)
{
    for (int i = 0; i < capacity; i++)
        free(entries[i].text);
    free(entries);
}

} // namespace

extern "C" void historyResize(void)
{
    HistoryRing &ring = historyRing;
    SWORD wanted = defaultLumoVariables.historySize;
    int size = wanted < 1 ? 0 : wanted > 100000000 ? 100000000 : (int)wanted;
    if (size != ring.capacity) {
        if (size >= 1) {
            HistoryEntry *entries = (HistoryEntry *)calloc((size_t)size, sizeof(HistoryEntry));
            if (entries == nullptr)
                return;
            int keep = ring.count < size ? ring.count : size;
            for (int i = 0; i < keep; i++) {
                HistoryEntry &from = ring.entries[slotOf(keep - i)];
                entries[i] = from;
                from = HistoryEntry{0, nullptr};
            }
            freeEntries(ring.entries, ring.capacity);
            ring.entries = entries;
            ring.capacity = size;
            ring.count = keep;
            ring.head = keep % size;
            if (ring.runCount > size)
                ring.runCount = size;
        } else {
            freeEntries(ring.entries, ring.capacity);
            ring.entries = nullptr;
            ring.capacity = ring.count = ring.head = ring.runCount = 0;
        }
    }
    if (!ring.loaded && ring.capacity > 0) {
        historyLoad(nullptr, 0);
        ring.runCount = 0;
        ring.loaded = 1;
    }
}

extern "C" void historyAdd(const char *text, int position)
{
    HistoryRing &ring = historyRing;
    if (ring.capacity == 0 || text == nullptr)
        return;
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n'))
        n--;
    if (position > 0) {
        if (position <= ring.count)
            setText(&ring.entries[slotOf(position)], text, n);
        return;
    }
    if (ring.count > 0 && n == 1 && (text[0] == ';' || text[0] == ':') && joinTerminator(text[0]))
        return;
    if (ring.count < ring.capacity)
        ring.count++;
    if (ring.runCount < ring.capacity)
        ring.runCount++;
    HistoryEntry *target = &ring.entries[ring.head];
    ring.head = (ring.head + 1) % ring.capacity;
    setText(target, text, n);
}

extern "C" const char *historyGet(int n)
{
    if (n < 1 || n > historyRing.count)
        return nullptr;
    const char *text = historyRing.entries[slotOf(n)].text;
    return text != nullptr ? text : "";
}

extern "C" int historyOlder(int position)
{
    return position >= historyRing.count ? 0 : position + 1;
}

extern "C" int historyNewer(int position)
{
    return position <= 0 ? historyRing.count : position - 1;
}

// From the line being typed (0) a search that finds nothing says so; from
// an entry it goes back to the line being typed, as does one that starts at
// the oldest entry or before the newest (-1).
extern "C" int historySearch(int *position, const char *pattern)
{
    int start = *position;
    if (start < 0 || (historyRing.count > 0 && start >= historyRing.count)) {
        *position = 0;
        return 1;
    }
    for (int n = start + 1; n <= historyRing.count; n++) {
        const char *text = historyGet(n);
        if (!historyIsMeta(text) && strstr(text, pattern) != nullptr) {
            *position = n;
            return 1;
        }
    }
    if (start == 0)
        return 0;
    *position = 0;
    return 1;
}

extern "C" int historyReady(void)
{
    return historyRing.capacity > 0 && historyRing.count >= 1;
}

// By the rule the editor runs a line by: its first non-blank characters.
// A line it ran as a meta-command that the ring took for an ordinary one
// would be played back and run again, for ever.
extern "C" int historyIsMeta(const char *text)
{
    if (text == nullptr)
        return 0;
    while (isBlank(*text))
        text++;
    return text[0] == '!' && text[1] == '!';
}

extern "C" void historyDrop(int n)
{
    HistoryRing &ring = historyRing;
    if (n > ring.count)
        n = ring.count;
    if (n <= 0)
        return;
    ring.head = ring.count == n ? 0 : slotOf(n);
    ring.count -= n;
    ring.runCount = ring.runCount > n ? ring.runCount - n : 0;
}

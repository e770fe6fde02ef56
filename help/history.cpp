/*
** The help topic history: a list of visited topics in a memory area of its
** own, freed as a whole, with a cursor.
*/
#include "help/history.h"

#include <stddef.h>
#include <string.h>

namespace {

/* The root help topic: every visit starts there, so it is not worth a step. */
const char kRootTopic[] = "Tavix Library Help";

ALGEB words_for(size_t bytes)
{
    return (ALGEB)((bytes + sizeof(ALGEB) - 1) / sizeof(ALGEB));
}

/* A record followed by its topic text, and the second text (when
   there is one) behind it; null when the area cannot grow. */
template <class T>
T *with_texts(MemArea *area, const char *topic, const char *second)
{
    size_t t = strlen(topic), s = second ? strlen(second) + 1 : 0;
    T *r = reinterpret_cast<T *>(WordAlloc(area, words_for(offsetof(T, topic) + t + 1 + s)));
    if (!r)
        return nullptr;
    memcpy(r->topic, topic, t + 1);
    r->second = second ? static_cast<char *>(memcpy(r->topic + t + 1, second, s)) : nullptr;
    return r;
}

const char *moved_to(HelpHistory *h, HelpHistoryEntry *e)
{
    if (!e)
        return nullptr;
    h->current = e;
    return e->topic;
}

}  // namespace

extern "C" HelpHistory *history_start(void)
{
    MemArea *area = area_create(0, "history");
    HelpHistory *h = reinterpret_cast<HelpHistory *>(WordAlloc(area, words_for(sizeof(HelpHistory))));
    if (!h) {
        area_dispose(area);
        return nullptr;
    }
    h->area = area;
    h->oldest = h->current = h->newest = nullptr;
    return h;
}

extern "C" void history_end(HelpHistory *history)
{
    if (history)
        area_dispose(history->area);
}

extern "C" int32_t history_topic(HelpHistory *history, const char *topic, const char *second)
{
    if (!history || !topic || strcmp(topic, kRootTopic) == 0)
        return 0;
    if (history->newest && strcmp(topic, history->newest->topic) == 0)
        return 0;
    HelpHistoryEntry *e = with_texts<HelpHistoryEntry>(history->area, topic, second);
    if (!e)
        return 0;
    e->newer = nullptr;
    e->older = history->newest;
    if (history->newest)
        history->newest->newer = e;
    else
        history->oldest = e;
    history->newest = history->current = e;
    return 1;
}

extern "C" const char *history_backward(HelpHistory *history)
{
    return history && history->current ? moved_to(history, history->current->older) : nullptr;
}

extern "C" const char *history_forward(HelpHistory *history)
{
    return history && history->current ? moved_to(history, history->current->newer) : nullptr;
}

extern "C" const char *history_first(HelpHistory *history)
{
    return history ? moved_to(history, history->oldest) : nullptr;
}

extern "C" const char *history_last(HelpHistory *history)
{
    return history ? moved_to(history, history->newest) : nullptr;
}

extern "C" const char *history_current(HelpHistory *history)
{
    return history && history->current ? history->current->topic : nullptr;
}

extern "C" HelpHistoryItem *history_list(HelpHistory *history, MemArea *area)
{
    HelpHistoryItem *head = nullptr, **tail = &head;
    if (!history || !area)
        return nullptr;
    for (HelpHistoryEntry *e = history->oldest; e; e = e->newer) {
        HelpHistoryItem *item = with_texts<HelpHistoryItem>(area, e->topic, e->second);
        if (!item)
            break;   /* the caller's area is full: as much of the list as it held */
        item->current = e == history->current;
        item->next = nullptr;
        *tail = item;
        tail = &item->next;
    }
    return head;
}

/*
** The topics a help front end has shown, in the order they were visited,
** with a cursor for going back and forward. It knows nothing of help
** databases: the front end records each topic it shows and asks for the
** previous, next, first, last or current one.
**
** Entries are never removed: a topic recorded while the cursor stands back
** in the history goes after the newest entry, so nothing once visited is
** lost from the list.
*/
#ifndef TAVIX_HELP_HISTORY_H
#define TAVIX_HELP_HISTORY_H

#include <stdint.h>

#include "core/frontcore_api.h"
#include "core/memarea.h"

typedef struct HelpHistoryEntry {
    struct HelpHistoryEntry *newer;   /* null for the newest */
    struct HelpHistoryEntry *older;   /* null for the oldest */
    char *second;                     /* the second text, or null */
    char topic[];
} HelpHistoryEntry;

typedef struct HelpHistory {
    MemArea *area;                    /* "history", holding the record and every entry */
    HelpHistoryEntry *oldest;
    HelpHistoryEntry *current;
    HelpHistoryEntry *newest;
} HelpHistory;

/* One entry as history_list hands it out, in the caller's area. */
typedef struct HelpHistoryItem {
    struct HelpHistoryItem *next;
    int32_t current;                  /* 1 for the cursor's entry */
    char *second;
    char topic[];
} HelpHistoryItem;

#ifdef __cplusplus
extern "C" {
#endif

FRONTCORE_API HelpHistory *history_start(void);
FRONTCORE_API void history_end(HelpHistory *history);
/* Records a visit and moves the cursor to it; 0 when nothing was recorded
   (the root help topic, or the newest topic again). */
FRONTCORE_API int32_t history_topic(HelpHistory *history, const char *topic, const char *second);
/* Each moves the cursor and returns its topic, or null (cursor unchanged). */
FRONTCORE_API const char *history_backward(HelpHistory *history);
FRONTCORE_API const char *history_forward(HelpHistory *history);
FRONTCORE_API const char *history_first(HelpHistory *history);
FRONTCORE_API const char *history_last(HelpHistory *history);
FRONTCORE_API const char *history_current(HelpHistory *history);
/* Every entry, oldest first; null when the history is empty. */
FRONTCORE_API HelpHistoryItem *history_list(HelpHistory *history, MemArea *area);

#ifdef __cplusplus
}
#endif

#endif

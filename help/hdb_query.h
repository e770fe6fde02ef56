/*
** Reading help databases: a session over a list of database files, and the
** queries a help front end asks of it (topics by name, their content and
** copyright, word search, neighbouring names, parents, the two browser
** hierarchies, wizard entries and name lists), plus reading and changing a
** database's attributes by path.
**
** Results are linked records taken from the memory area the caller passes and
** freed only with it. Every failure goes, as one message "during <operation>
** <subject> - <reason>", to the session's error function (FatalError when it
** has none), which may leave by an exception; the query then returns its
** failure result (null). The queries share one recovery point with the
** writing calls of their thread: a callback must not call back into the help
** API. Sessions of their own on several threads may be queried at once.
**
** A session holds its files open, but re-reads every database's header before
** each query, so a writer in another process (or this one) that changed a
** database between two queries is seen by the next. A query holds the files
** under the shared lock, so it waits for a writing call under way instead of
** reading its half-done change; callbacks run after it lets go.
*/
#ifndef TAVIX_HELP_HDB_QUERY_H
#define TAVIX_HELP_HDB_QUERY_H

#include <stdint.h>

#include "core/frontcore_api.h"
#include "core/memarea.h"
#include "help/hdb_write.h"
#include "help/mbtree.h"
#include "help/wordscanner.h"

enum { HELP_SESSION_MAX = 500 };   /* databases one session opens at most */

typedef struct HelpSessionEntry {
    mbtree *store;
    int32_t file;       /* the descriptor, opened read-only; the session's */
    int32_t writable;   /* the read-only bit was clear when the session opened it */
    int32_t version;    /* the "version" attribute read as "%d"; 1 when absent */
} HelpSessionEntry;

typedef struct HelpSession {
    MemArea *area;                  /* "Tavix-help", holding the session itself */
    HelpFailureCallback error;
    int32_t count;                  /* databases open, 1 to HELP_SESSION_MAX */
    HelpSessionEntry entries[HELP_SESSION_MAX];   /* in the order of the file list */
    struct MBTreeCache *cache;      /* blocks read by the query under way; empty between queries */
} HelpSession;

/* One result of a topic query. */
typedef struct HelpTopicRecord {
    int32_t value;                  /* by query: 0, a flag, or a score in percent */
    struct HelpTopicRecord *next;
    const char *description;        /* inside the record, a constant text, or null */
    char topic[];                   /* the record's text */
} HelpTopicRecord;

/* One entry of a browser folder. */
typedef struct HelpBrowserEntry {
    int32_t kind;                   /* HELP_BROWSER_FOLDER or HELP_BROWSER_TOPIC */
    struct HelpBrowserEntry *next;
    const char *topic;              /* the topic of a topic entry; null for a folder */
    const char *description;        /* a topic entry's; empty for a folder */
    int32_t sort_order;
    char name[];                    /* the entry's path behind the listed folder */
} HelpBrowserEntry;

enum { HELP_BROWSER_FOLDER = 1, HELP_BROWSER_TOPIC = 2 };

/* Mode bits of the list calls. */
enum { HELP_LIST_BACKWARD = 1, HELP_LIST_PREFIX = 2 };

/* Receives a topic's content: the topic's length with its NUL, the topic, the
   content's length and bytes (valid during the call), the active flag. */
typedef int32_t (*HelpContentCallback)(void *data, int32_t topic_length, const char *topic, int32_t content_length,
                                       const char *content, int32_t active);
/* Receives a wizard value one byte at a time, as a signed char value. */
typedef void (*HelpCharCallback)(void *data, int c);

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the files of a null-terminated list, read-only and in that order;
   files that cannot be opened, and empty or truncated ones, are skipped. */
FRONTCORE_API HelpSession *tvxhelp_start(const char *const *files, HelpFailureCallback error);
FRONTCORE_API void tvxhelp_end(HelpSession *session);

/* Topics by name: an exact name in any database first, else names and
   aliases, else the trailing comma-separated parts, else the singular of a
   plural. */
FRONTCORE_API HelpTopicRecord *tvxhelp_topic(HelpSession *session, MemArea *area, const char *topic);
/* The exact name of the first database that holds it. */
FRONTCORE_API HelpTopicRecord *tvxhelp_topiconly(HelpSession *session, MemArea *area, const char *topic);
/* Delivers the content of the topic of the first database that holds it. */
FRONTCORE_API void tvxhelp_content(HelpSession *session, const char *topic, HelpContentCallback callback,
                                   void *data);
FRONTCORE_API char *tvxhelp_copyright(HelpSession *session, const char *topic, char *buffer, int32_t size);

/* "readonly" stands for the read-only bit; a null value removes (clears). */
FRONTCORE_API int32_t tvxhelp_setattribute(const char *path, const char *name, const char *value,
                                           HelpFailureCallback error);
FRONTCORE_API char *tvxhelp_getattribute(const char *path, const char *name, char *buffer, int32_t size,
                                         HelpFailureCallback error);

/* The topics that use the words, best first, scored in percent; each word's
   count becomes its total in the last database that holds it. */
FRONTCORE_API HelpTopicRecord *tvxhelp_words(HelpSession *session, MemArea *area, WordListEntry *words);

FRONTCORE_API HelpTopicRecord *tvxhelp_next(HelpSession *session, MemArea *area, const char *topic);
FRONTCORE_API HelpTopicRecord *tvxhelp_previous(HelpSession *session, MemArea *area, const char *topic);
FRONTCORE_API HelpTopicRecord *tvxhelp_parent(HelpSession *session, MemArea *area, const char *topic);
/* The entries of a folder of hierarchy 9 or 13; components separated by "/",
   a backslash taking the next character into the component. */
FRONTCORE_API HelpBrowserEntry *tvxhelp_browser(HelpSession *session, int32_t tree, MemArea *area,
                                                const char *prefix);
FRONTCORE_API char *tvxhelp_browserlocation(HelpSession *session, int32_t tree, const char *topic, char *buffer,
                                            int32_t size);
FRONTCORE_API int32_t tvxhelp_wizard(HelpSession *session, const char *name, HelpCharCallback callback,
                                     void *data);
/* Names (and aliases) from a text on, at most count (below 1: all). */
FRONTCORE_API HelpTopicRecord *tvxhelp_topiclist(HelpSession *session, MemArea *area, const char *text,
                                                 int32_t mode, int32_t count);
/* As tvxhelp_topiclist; a listing of whole databases is also written to
   standard output as <topic id="N">name</topic> lines. */
FRONTCORE_API HelpTopicRecord *tvxhelp_topiclistxml(HelpSession *session, MemArea *area, const char *text,
                                                    int32_t mode, int32_t count);
/* As tvxhelp_topiclist over topic names only. */
FRONTCORE_API HelpTopicRecord *tvxhelp_topiconlylist(HelpSession *session, MemArea *area, const char *text,
                                                     int32_t mode, int32_t count);

#ifdef __cplusplus
}
#endif

#endif

/*
** Writing help databases: the exported calls that create a database and add,
** replace and remove topics, browser entries and wizard entries.
**
** Each call opens the file by name, holds the store's file lock for the whole
** change and closes the file again, so front ends in several processes may
** write one database in turn. Failures never return: they go, as one message
** "during <operation> of <subject> - <reason>", to the failure callback given
** (or to FatalError when it is null), which may itself leave by an exception.
*/
#ifndef TAVIX_HELP_HDB_WRITE_H
#define TAVIX_HELP_HDB_WRITE_H

#include <stdint.h>

#include "core/frontcore_api.h"
#include "help/wordscanner.h"

/* Receives the message of a failed call. */
typedef void (*HelpFailureCallback)(const char *message);

/* One alias of a topic; "/" in the text stands for ",". */
typedef struct HelpAlias {
    int32_t flag;               /* 0 for every alias a help stream gives */
    struct HelpAlias *next;
    char *text;
} HelpAlias;

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the file an empty help database (created with permission 0666 when
   missing, never truncated). Not replaceable marks it a production database,
   whose topics can be neither replaced nor deleted. */
FRONTCORE_API void tvxhelp_create(const char *file, int replaceable, const char *copyright,
                                  HelpFailureCallback fail);

/* Adds the topic, or replaces the topic of that name. content_length bytes of
   content are stored as they are; reserved is not used. */
FRONTCORE_API void tvxhelp_insert(const char *file, const char *topic, int content_length, const char *content,
                                  const char *parent, const HelpAlias *aliases, const void *reserved,
                                  const WordListEntry *words, const char *description, int16_t active,
                                  HelpFailureCallback fail);

/* Removes the topic and everything that indexes it (browser entries stay). */
FRONTCORE_API void tvxhelp_delete(const char *file, const char *topic, HelpFailureCallback fail);

/* Adds a folder (topic null) or a topic entry at a browser path of tree 9 or
   13; components are separated by "/", a backslash escapes the next character.
   The callback comes before the sort order here. */
FRONTCORE_API void tvxhelp_addtobrowser(const char *file, int tree, const char *path, const char *topic,
                                        const char *description, HelpFailureCallback fail, int16_t sort_order);

/* Removes the entry at a browser path, and the folders above it that it
   leaves empty. */
FRONTCORE_API void tvxhelp_deletefrombrowser(const char *file, int tree, const char *path,
                                             HelpFailureCallback fail);

/* Sets a wizard entry to the value, or removes it when the value is null. */
FRONTCORE_API void tvxhelp_addtowizard(const char *file, const char *name, const char *value,
                                       HelpFailureCallback fail);

/* The failure callback that raises the message through userror, for callers
   whose error procedures throw (text-mode help). */
FRONTCORE_API void tvxhelp_userror(const char *message);

#ifdef __cplusplus
}
#endif

#endif

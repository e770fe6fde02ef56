/*
** Help stream requests: what the kernel asks of a front end's help (an
** operation word followed by lhs = rhs options), checked and turned into a
** HelpRequest that text-mode help carries out; the text a request brings,
** made into a classic worksheet or read from a file; the index words of a
** worksheet; and the translation of a "?topic" input line into a query.
**
** The request's texts point into the expression it was parsed from, except
** the copies (topic, parent, aliases), which come from the caller's memory
** area, and content, which is malloc'd and freed by whoever carries the
** request out. Everything here checks its input: requests and worksheets
** come from outside the process.
*/
#ifndef TAVIX_HELP_HELP_REQUEST_H
#define TAVIX_HELP_HELP_REQUEST_H

#include <stdint.h>

#include "core/dag.h"
#include "core/memarea.h"
#include "help/hdb_write.h"
#include "help/wordscanner.h"

typedef struct HelpRequest {
    const char *operation;          /* setpath, display, insert, delete or refresh */
    const char **setpath;           /* null-terminated, for setpath only */
    const char *helpfile;
    const char *topic;              /* normalised copy for display, insert, delete */
    const char *browser;
    char *content;                  /* malloc'd worksheet text with a NUL, or null */
    const char *description;
    const char *section;
    const char *parent;             /* normalised copy */
    const char *link_prefix;
    HelpAlias *aliases;             /* in the reverse order of the given list */
    int32_t active;                 /* 1: active = true */
    int32_t html;                   /* 2: html = true */
    int64_t content_length;         /* bytes of content without its NUL */
    int32_t sortorder;
} HelpRequest;

/* Longest topic TranslateQMarkHelp gives, and the longest line it reads. */
enum { QMARK_TOPIC_MAX = 95, QMARK_LINE_MAX = 127 };

/* Checks the request and fills req (cleared first): null, or the message of
   the first problem found (req may then be partly filled). */
const char *parseHelpStream(ALGEB request, MemArea *area, HelpRequest *req);

/* The index words of a classic or XML worksheet, entries in the area. */
WordListEntry *worksheetToWordlist(MemArea *area, const char *text);

/* The topic and section (null when none) a question-mark line asks for. The
   topic may point into a buffer that the next call overwrites. */
void TranslateQMarkHelp(const char *line, const char **topic, const char **section);

/* The texts of TEXT(...) as a worksheet (malloc'd, NUL-terminated, its
   length in *length), or null when an argument is no text or memory runs
   out. */
char *help_text_to_worksheet(ALGEB args, int64_t *length);

/* Reads the file whole into req->content: null, or the failure's message. */
const char *help_read_worksheet_file(const char *name, HelpRequest *req);

#endif

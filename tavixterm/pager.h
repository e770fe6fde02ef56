/*
** The pager: with the interface variable paging on, every character the
** stream handlers show passes pagerPutChar, which counts lines and at the
** end of each screen page prompts "-- More (? for help) --" and reads a
** paging command (more lines, skip, search, quit). Help pages always pass
** it, and ttyPagedHelp draws their small markup (headings, bullets,
** examples) on the way in.
**
** The state is one process-wide record of fixed size: output of any length
** is paged without allocating, and a search keeps only the last 1,024
** characters of the current line, enough to show the line with the match
** from its start. The search walks each character once: a mismatch falls
** back through a table made from the search text when it is typed, so a
** long search text over long output stays linear.
**
** Where the pager meets the console (whether a prompt may be shown, the
** keys, the line typed after "/") is a table, so that a test or a fuzz
** target can type the keys itself.
*/
#ifndef TAVIX_TAVIXTERM_PAGER_H
#define TAVIX_TAVIXTERM_PAGER_H

#include <stdint.h>

enum {
    PAGER_SEARCH_MAX = 100,  /* characters of a search text */
    PAGER_SEARCH_BYTES = 4 * PAGER_SEARCH_MAX,   /* its bytes in UTF-8, at most */
    PAGER_RING_SIZE = 1024   /* characters of the current line kept while searching */
};

typedef struct PagerState {
    int64_t searchCount;     /* occurrences still to find; output suppressed while above 0 */
    int64_t skipCount;       /* lines still to skip; output suppressed while above 0 */
    int64_t linesOnPage;     /* lines written since the last prompt */
    int64_t pageSize;
    int64_t halfPage;
    int64_t lineStep;        /* lines shown by Enter */
    int64_t blankRun;        /* line feeds written in a row */
    int64_t skipped;         /* lines suppressed since the last report */
    char search[PAGER_SEARCH_BYTES + 1];
    int searchLength;        /* bytes */
    /* fallback[i]: the longest proper border of the search text's first i
       characters, where a mismatch after i matched characters goes on. */
    int fallback[PAGER_SEARCH_BYTES + 1];
    int match;               /* characters of the search text matched */
    char ring[PAGER_RING_SIZE];
    int64_t lineLength;      /* characters of the current line seen while searching */
    int ready;               /* the page sizes have been taken from screenheight */
} PagerState;

/* The console as the pager's prompt sees it. prompts: whether a prompt may
   be shown (the output unit a terminal and the input the console). nextKey:
   ttyNextKey, -1 once the console cannot be read. searchChar: the next
   character of the search line (ttyEditLine with the prompt "/"), the line
   ending with a line feed, -1 at the console's end. */
typedef struct PagerConsole {
    int (*prompts)(void);
    int (*nextKey)(void);
    int (*searchChar)(void);
} PagerConsole;

#ifdef __cplusplus
extern "C" {
#endif

extern PagerState pagerState;
extern PagerConsole pagerConsole;

/* The 14 lines of the pager's help, null-terminated, in historyHelp's
   markup. */
extern const char *const pagerHelpLines[];

/* One character of output; 0. */
int64_t pagerPutChar(void *context, int ch);
/* A fresh page before a console input line: lines skipped so far are
   reported first when there is a context. */
void pagerLineReset(void *context);
/* A fresh page before help output; skipped lines are forgotten. */
void pagerReset(void);
/* "... N lines skipped" (with " ..." when more output follows). */
void pagerReportSkipped(void *context, int more);
/* Writes the prompt and answers its length. */
int pagerPrompt(void *context);

/* Renders a help page through the pager; colour: whether colour output was
   on for the caller (headings are underlined without it). */
void ttyPagedHelp(const char *text, int colour, void *context);

#ifdef __cplusplus
}
#endif

#endif

/*
** The command history: a ring of the most recent input lines, loaded from
** the history file when input first starts and saved there when the
** program ends, and the "!!" meta-commands that list, play back, step
** through, drop, read, append and save its lines.
**
** The ring's size is the interface variable historysize, its file
** historyfile; historytimestamp adds a "## " time-stamp line at the load.
** Lines beginning "!!" after any blanks (meta-command lines) stay in the
** ring but are skipped by searches, listings, playback and saving. One
** thread; the ring is process-wide, as the editor, the file input and the
** pager share it.
*/
#ifndef TAVIX_TAVIXTERM_HISTORY_H
#define TAVIX_TAVIXTERM_HISTORY_H

typedef struct HistoryEntry {
    int capacity;   /* bytes allocated for text */
    char *text;     /* heap, or null */
} HistoryEntry;

typedef struct HistoryRing {
    HistoryEntry *entries;
    int capacity;   /* 0: no ring */
    int count;      /* entries in use */
    int head;       /* where the next entry goes; the newest is at head - 1 */
    int runCount;   /* how many of the newest entries this run added */
    int loaded;     /* the history file has been read */
} HistoryRing;

/* The longest chunk of a file line that becomes one entry. */
enum { HISTORY_LINE_CHUNK = 16385 };

#ifdef __cplusplus
extern "C" {
#endif

extern HistoryRing historyRing;

/* The 17 lines of the meta-command help, null-terminated; the long names of
   the commands are read from them. */
extern const char *const historyHelpLines[];

/* Brings the ring to historysize, keeping the newest lines, and loads the
   history file the first time a ring exists. */
void historyResize(void);
/* Position 0 adds text as the newest entry (a lone ";" or ":" may instead
   end the newest one); n > 0 replaces the n-th newest entry's text. */
void historyAdd(const char *text, int position);
/* The n-th newest entry (1 = the newest), or null. */
const char *historyGet(int n);
int historyOlder(int position);
int historyNewer(int position);
/* Searches the entries older than *position for one containing pattern;
   see the file for what a search that finds nothing answers. */
int historySearch(int *position, const char *pattern);
int historyReady(void);
/* Removes the n newest entries (at most all), this run's first. */
void historyDrop(int n);
int historyIsMeta(const char *text);

/* Reads a file (null: historyfile) into the ring; a given path without
   append first removes this run's lines. */
void historyLoad(const char *path, int append);
/* Writes this run's lines to a file, or (null: historyfile, at the end of
   the program) the whole ring. */
void historySave(const char *path);

/* Carries out a "!!" line; +n asks the editor to play back the n newest
   entries, -n to step through them, 0 nothing. colours (colourSize bytes)
   is scratch for listings. */
int historyMetaCommand(const char *line, char *colours, int colourSize);
/* The number of entries a specifier (the text after the command) names. */
int historySpecifier(const char *text, int defaultOne);
/* Writes help lines (null-terminated) to the console with their markup. */
void historyHelp(const char *const *lines);

#ifdef __cplusplus
}
#endif

#endif

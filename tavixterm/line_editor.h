/*
** The console line editor: every character the parser reads from the
** console comes from ttyEditLine, which edits one line (emacs-style control
** keys, a vi-style command mode, history recall and search, completion),
** colours and scrolls it on any console with backspaces and carriage returns
** only, and then hands the finished line out one character per call.
**
** The state is one process-wide record of fixed buffers: a line is at most
** 16,383 characters, so nothing is allocated while typing, and the insert
** flag, the last find and the highlighter's lexical state carry over from
** line to line as the user expects.
*/
#ifndef TAVIX_TAVIXTERM_LINE_EDITOR_H
#define TAVIX_TAVIXTERM_LINE_EDITOR_H

#include <stdint.h>

#include "tavixterm/syntax.h"

enum {
    EDIT_LINE_SIZE = 16384,
    EDIT_LINE_MAX = EDIT_LINE_SIZE - 1,
    EDIT_NO_LINE = EDIT_LINE_SIZE /* hand-out position: no finished line pending */
};

/* Editing states. */
enum {
    EDIT_INSERT = 1,
    EDIT_ARROW = 2,         /* waiting for an arrow letter, from command mode's [ */
    EDIT_COMMAND = 3,
    EDIT_AFTER_ESC = 4,     /* Esc in command mode */
    EDIT_ESC_ARROW = 5      /* waiting for an arrow letter, after Esc [ */
};

typedef struct LineEditor {
    char line[EDIT_LINE_SIZE + 1];     /* room for the line feed of a full line */
    char colours[EDIT_LINE_SIZE + 1];
    int length;
    int cursor;
    int handOut;
    char current[EDIT_LINE_SIZE];      /* the saved current line */
    char undo[EDIT_LINE_SIZE];
    int state;
    int insert;
    int count;
    uint32_t findChar;                 /* its UTF-8 bytes, the first lowest; 0: none yet */
    int findForward;
    int playback;                      /* +n play back, -n step from the n-th newest */
    int stepRange;
    int history;                       /* history position: 0 the saved current line */
    int hadText;                       /* the line held text during this edit */
    int finishedCursor;                /* where the cursor was when the line was finished */
    int played;                        /* the line was played back from the history, not edited */
    /* screen */
    uint32_t shadowChars[EDIT_LINE_SIZE]; /* a column's character: its UTF-8 bytes, the first lowest */
    char shadowColours[EDIT_LINE_SIZE];
    int width;
    int windowStart;                   /* a byte index, at the start of a character */
    int screenColumn;                  /* the console cursor, as a column of the window */
    int terminalColour;                /* the colour slot last written, -1 unknown */
    int lexState;
    /* the save slot of ttySaveEditLine */
    char savedLine[EDIT_LINE_SIZE + 1];
    int savedHandOut;
    int savedLexState;
    int savedPlayed;
    int versionChecked;
} LineEditor;

#ifdef __cplusplus
extern "C" {
#endif

extern LineEditor ttyEditor;

/* Where the editor draws: the console (ttyPutChar on TTY_CONSOLE) unless a
   test driver puts a writer of its own here. */
extern TtyCharWriter ttyEditWriter;
extern void *ttyEditWriterData;

/* The columns of the console the editor draws on, 0 when it cannot tell
   (standard output is no console); a test driver puts a width of its own. */
extern int (*ttyEditConsoleColumns)(void);

/* Hooks of the LaTeX-filter mode; the editor works as without it while
   ttyEditLatexFilter is 0. special gets a "!" or "?" line (line end
   included) and answers whether it took it. */
extern int ttyEditLatexFilter;
extern int (*ttyEditLatexSpecial)(char *line);

/* The next character of console input (0..255). */
int ttyEditLine(const char *prompt, int handleSpecial, int allowCompletion);

void ttyShowPrompt(const char *prompt);
void ttySaveEditLine(void);
void ttyRestoreEditLine(void);
void ttyDiscardEditLine(void);

/* Back to the state of a new run (tests). */
void ttyResetEditor(void);

#ifdef __cplusplus
}
#endif

#endif

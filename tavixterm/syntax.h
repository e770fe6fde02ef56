/*
** Statement text in colour by lexical class: input lines echoed from files,
** history listings, the line being typed and the kernel's "syntax" output.
**
** The classes are colour-map slots, decided by frontcore's HighlightLine so
** that the kernel's highlight variable and the console colour the same text
** the same way. Output goes through a character writer with its user data
** first (ttyPutChar with its channel, or a test's collector), and colours
** are the slots' own escape sequences, which the terminal output turns into
** console colours.
*/
#ifndef TAVIX_TAVIXTERM_SYNTAX_H
#define TAVIX_TAVIXTERM_SYNTAX_H

#include "connection/highlight.h"

/* Where echoed characters go: data is the writer's own (a channel). */
typedef void (*TtyCharWriter)(void *data, int ch);

#ifdef __cplusplus
extern "C" {
#endif

/* Writes one slot per character of the line into colours (as long as the
   line; length -1: the line's own length) and returns the lexical state at
   its end: HL_NORMAL, HL_STRING, HL_QUOTED_NAME, HL_NAME or HL_COMMENT. */
int syntaxClassify(const char *line, char *colours, int defaultSlot, int length, int state);

/* Writes the prefix ("(*N*) " for a line number above 0, else prefix unless
   the line is a "#" comment) in the prompt colour, then the line, coloured
   by class when colour is set. scratch holds the classes: when it is null or
   smaller than the line, the echo uses a buffer of its own. Returns the
   state for the next line (the one given when nothing was classified). */
int syntaxEchoLine(const char *prefix, const char *line, int lineNumber, int colour, TtyCharWriter output,
                   char *scratch, int scratchSize, int state, void *data);

/* The text in one slot's colour, then back to the normal colour; without
   colour the text alone. */
void colourMessage(const char *text, int slot, int colour, TtyCharWriter output, void *data);

/* Writes a text through a character writer. */
void syntaxWrite(const char *text, TtyCharWriter output, void *data);

#ifdef __cplusplus
}
#endif

#endif

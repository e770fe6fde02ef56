/*
** Colour classes for one line of input as the user types or echoes it. The
** classes are colour-map slots; a line may end inside a string, a quoted
** name, a name or a comment, and the state returned carries that into the
** next line.
*/
#ifndef TAVIX_CONNECTION_HIGHLIGHT_H
#define TAVIX_CONNECTION_HIGHLIGHT_H

#include "core/frontcore_api.h"

/* Lexical states carried from one line to the next. */
enum HighlightState {
    HL_NORMAL = 0,
    HL_STRING = 1,
    HL_QUOTED_NAME = 2,
    HL_NAME = 3,
    HL_LINE_COMMENT = 4,   /* accepted as a start state only */
    HL_COMMENT = 5
};

#ifdef __cplusplus
extern "C" {
#endif

/* Writes length + 1 class bytes (one per character and one for the end
   position) and returns the end state. A negative length means the line is
   NUL-terminated. A start state outside 0..5 is taken as 0. */
FRONTCORE_API int HighlightLine(const char *line, char *classes, int defaultClass, int length,
                                int startState);

#ifdef __cplusplus
}
#endif

#endif

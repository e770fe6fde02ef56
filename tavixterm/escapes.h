/*
** The escape-sequence reader that the console and the echo log each run on
** the same characters: it holds ESC [ n;n;... back until the sequence ends,
** and tells its caller whether a colour sequence ("m") is complete, or the
** held characters were no colour sequence and go on as text.
**
** Up to ten parameters are kept; a longer sequence is text. A parameter
** stops growing at a limit instead of overflowing, since any output (a
** user's printf included) can carry one. Text handed back reproduces the
** sequence as it came: the parameters, each with the ';' that followed it,
** then the number being read.
*/
#ifndef TAVIX_TAVIXTERM_ESCAPES_H
#define TAVIX_TAVIXTERM_ESCAPES_H

enum { TTY_ESC = 27, TTY_SGR_PARAMETERS = 10, TTY_SGR_NUMBER_LIMIT = 99999 };

typedef struct EscapeReader {
    int state;   /* ESCR_TEXT, ESCR_ESCAPE, ESCR_SEQUENCE */
    int number;
    int digits;  /* whether the number being read has a digit */
    int count;
    int parameters[TTY_SGR_PARAMETERS];
} EscapeReader;

enum { ESCR_TEXT, ESCR_ESCAPE, ESCR_SEQUENCE };

/* What the caller does with a character. */
enum EscapeStep {
    ESCS_TEXT,       /* write the character */
    ESCS_HELD,       /* nothing now */
    ESCS_APPLY,      /* apply the parameters of a complete colour sequence */
    ESCS_LONE_ESC,   /* write the held ESC; then ESCS_TEXT or ESCS_HELD by escapeNextHeld */
    ESCS_NOT_COLOUR  /* write ESC, '[' and escapeHeldText; then as ESCS_LONE_ESC */
};

/* Moves the reader on by one character (0..255). */
enum EscapeStep escapeFeed(EscapeReader *reader, int ch);

/* After ESCS_LONE_ESC or ESCS_NOT_COLOUR: whether the character is itself
   held (it was ESC) instead of written. */
static inline int escapeNextHeld(const EscapeReader *reader)
{
    return reader->state == ESCR_ESCAPE;
}

/* Reads the group that parameters[*i] (38 or 48) begins: 38;5;N or 48;5;N
   names extended colour N, 38 or 48 followed by anything else skips that one
   parameter. Moves *i to the group's last parameter and answers 1, or
   answers 0 when the sequence ends inside the group (processing stops
   there). *colour is N, or -1 when the group names no colour or one past
   255 (any text can carry the number). */
int escapeExtendedColour(const int *parameters, int count, int *i, int *colour);

/* The parameters text of a sequence that was no colour sequence ("5",
   "1;2;" ...) into a buffer of ESCAPE_TEXT_SIZE. */
enum { ESCAPE_TEXT_SIZE = TTY_SGR_PARAMETERS * 7 + 8 };
void escapeHeldText(const EscapeReader *reader, char *buffer);

#endif

/* The escape-sequence reader shared by the console and the echo log. */
#include "tavixterm/escapes.h"

#include <stdio.h>

enum EscapeStep escapeFeed(EscapeReader *r, int ch)
{
    switch (r->state) {
    case ESCR_TEXT:
        if (ch != TTY_ESC)
            return ESCS_TEXT;
        r->state = ESCR_ESCAPE;
        return ESCS_HELD;
    case ESCR_ESCAPE:
        if (ch == '[') {
            r->state = ESCR_SEQUENCE;
            r->number = 0;
            r->digits = 0;
            r->count = 0;
            return ESCS_HELD;
        }
        // After ESC ESC only the first is handed back; the second is held and may still begin a
        // sequence.
        r->state = ch == TTY_ESC ? ESCR_ESCAPE : ESCR_TEXT;
        return ESCS_LONE_ESC;
    default:
        if (ch >= '0' && ch <= '9') {
            int d = ch - '0';
            // Testing before multiplying keeps number within the limit: 9999 and then 9 give
            // 99999, while 10000 and any further digit give the limit itself.
            r->number = r->number > (TTY_SGR_NUMBER_LIMIT - d) / 10 ? TTY_SGR_NUMBER_LIMIT : r->number * 10 + d;
            r->digits = 1;
            return ESCS_HELD;
        }
        if ((ch == ';' || ch == 'm') && r->count < TTY_SGR_PARAMETERS) {
            // A parameter without digits is stored as 0, so ESC [ m applies a single 0.
            r->parameters[r->count++] = r->number;
            r->number = 0;
            r->digits = 0;
            if (ch == ';')
                return ESCS_HELD;
            r->state = ESCR_TEXT;
            return ESCS_APPLY;
        }
        // The parameters, number and digits stay untouched here because escapeHeldText rebuilds
        // the text from them.
        r->state = ch == TTY_ESC ? ESCR_ESCAPE : ESCR_TEXT;
        return ESCS_NOT_COLOUR;
    }
}

int escapeExtendedColour(const int *p, int count, int *i, int *colour)
{
    int at = *i;
    *colour = -1;
    if (at + 1 >= count || (p[at + 1] == 5 && at + 2 >= count))
        return 0;
    // For 38;2;1 this stops at the 2, so a caller's loop takes the 1 as a parameter of its own.
    if (p[at + 1] != 5) {
        *i = at + 1;
        return 1;
    }
    if (p[at + 2] <= 255)
        *colour = p[at + 2];
    *i = at + 2;
    return 1;
}

void escapeHeldText(const EscapeReader *r, char *buffer)
{
    int n = 0;
    buffer[0] = 0;
    for (int i = 0; i < r->count; i++)
        n += snprintf(buffer + n, ESCAPE_TEXT_SIZE - n, "%d;", r->parameters[i]);
    // Only digits tells "1;" from "1;0", as number is 0 in both.
    if (r->digits)
        snprintf(buffer + n, ESCAPE_TEXT_SIZE - n, "%d", r->number);
}

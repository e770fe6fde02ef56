/*
** Colour slots as ANSI SGR sequences.
**
** A slot holds a 256-colour palette number for the foreground in its low byte
** and one for the background in the next. Slots a scheme leaves unset fall
** back on attributes of the normal output colour, so that a terminal without
** a map still tells errors, keywords and comments apart.
*/
#include "connection/colours.h"

#include <stdio.h>
#include <string.h>

// Turns a colour slot number into an escape sequence written to the caller's buffer. The colours
// come from the map in defaultLumoVariables, an array of the shape SetColourScheme fills from a
// row of this table. A slot that is set is formatted directly; an unset one borrows the colour or
// the finished sequence of slot 0, 3 or 4, so changing one of those also changes the slots that
// lean on it.
const int32_t ColourSchemes[IF_COLOUR_SCHEMES][IF_COLOUR_SLOTS] = {
    {-1, -1, -1, -1, -1, -1, 2, -1, 2, 3, 11, 9, 1, 12, 10, 13, 9, 14, 6, 5, 2, -1, 4, -1, 3},
    {-1, -1, -1, -1, -1, -1, 2, -1, 2, 3, 11, 9, 1, 12, 10, 13, 9, 14, 6, 5, 2, -1, 4, -1, 3},
    {249, -1, -1, -1, -1, -1, 64, 249, 64, 130, 142, 210, 160, 75, 76, 141, 210, 43, 30, 63, 64, 249, 27, 249, 130},
    {239, -1, -1, -1, -1, -1, 22, 239, 22, 58, 136, 167, 88, 33, 70, 99, 167, 37, 25, 55, 22, 239, 21, 239, 58},
    {245, -1, -1, -1, -1, -1, 64, 245, 64, 136, 166, 160, 160, 33, 64, 126, 160, 37, 37, 62, 64, 245, 33, 245, 136},
    {240, -1, -1, -1, -1, -1, 64, 240, 64, 136, 166, 160, 160, 33, 64, 126, 160, 37, 37, 62, 64, 240, 33, 240, 136},
    {130, -1, -1, -1, -1, -1, 34, 130, 34, 130, 214, 214, 130, 251, 46, 251, 214, 231, 245, 239, 34, 130, 239, 130, 130},
    {-1, -1, -1, -1, -1, -1, 70, -1, 70, 100, 136, 167, 167, 33, 28, 134, 167, 30, 37, 98, 70, -1, 33, -1, 100},
};

void SetColourScheme(int32_t *map, int scheme)
{
    // A scheme number out of range selects row 0 instead of reading outside the table.
    if (scheme < 0 || scheme >= IF_COLOUR_SCHEMES)
        scheme = 0;
    // The whole row is copied, unset entries included, so map needs room for IF_COLOUR_SLOTS
    // values and keeps nothing it held before.
    memcpy(map, ColourSchemes[scheme], sizeof ColourSchemes[scheme]);
}

static void reset(char *buffer)
{
    strcpy(buffer, "\33[m");
}

static void sequence_of(char *buffer, int slot);

/* Another slot's sequence with its closing "m" turned into extra attributes. */
static void with_attributes(char *buffer, int slot, const char *attributes)
{
    sequence_of(buffer, slot);
    size_t n = strlen(buffer);
    // Writing starts on the final "m", so attributes must bring its own: "\33[m" with ";3m"
    // becomes "\33[;3m".
    snprintf(buffer + n - 1, COLOUR_SEQUENCE_SIZE - (n - 1), "%s", attributes);
}

static void colour_sequence(char *buffer, int slot, int32_t colour)
{
    int f = colour & 0xff;
    int b = (colour >> 8) & 0xff;
    int n;
    if (f > 15) {
        // The empty parameter before the first semicolon counts as 0, a reset, so nothing carries
        // over from the previous sequence.
        n = snprintf(buffer, COLOUR_SEQUENCE_SIZE, "\33[;38;5;%d", f);
        if (slot == 11 || (slot >= 13 && slot <= 16))
            n += snprintf(buffer + n, COLOUR_SEQUENCE_SIZE - n, ";1");
        else if (slot == 24)
            n += snprintf(buffer + n, COLOUR_SEQUENCE_SIZE - n, ";3");
    } else {
        // Colours 8 to 15 become bold plus the basic colour: 9 gives "\33[;1;31m", while 2 gives
        // "\33[;32m".
        if (f >= 8)
            n = snprintf(buffer, COLOUR_SEQUENCE_SIZE, "\33[;1;3%d", f - 8);
        else
            n = snprintf(buffer, COLOUR_SEQUENCE_SIZE, "\33[;3%d", f);
        if (slot == 24)
            n += snprintf(buffer + n, COLOUR_SEQUENCE_SIZE - n, ";3");
    }
    // Background 0 adds nothing. A colour of 1033 (4 * 256 + 9) ends up as "\33[;1;31;44m".
    if (b >= 1 && b <= 7)
        n += snprintf(buffer + n, COLOUR_SEQUENCE_SIZE - n, ";4%d", b);
    else if (b >= 8)
        n += snprintf(buffer + n, COLOUR_SEQUENCE_SIZE - n, ";48;5;%d", b);
    snprintf(buffer + n, COLOUR_SEQUENCE_SIZE - n, "m");
}

// Calls itself through with_attributes, but ends because slot 4 and slot 3 lead only to slot 0,
// which never borrows.
static void sequence_of(char *buffer, int slot)
{
    const int32_t *map = defaultLumoVariables.colourMap;
    int32_t colour = map[slot];
    if (colour == IF_COLOUR_UNSET) {
        switch (slot) {
        case 0:
            reset(buffer);
            return;
        case 1:
        case 24:
            with_attributes(buffer, 0, ";3m");
            return;
        case 3:
            with_attributes(buffer, 0, ";1m");
            return;
        case 4:
            with_attributes(buffer, 0, ";4m");
            return;
        case 5:
            with_attributes(buffer, 0, ";7m");
            return;
        case 11:
        case 13:
        case 14:
            if (map[3] == IF_COLOUR_UNSET) {
                with_attributes(buffer, 0, ";1m");
                return;
            }
            slot = 3;
            break;
        case 15:
        case 16:
            // Bold and underline stand in for whichever of slots 3 and 4 is unset; with both unset
            // the result is "\33[;4;1m" on a plain slot 0.
            if (map[3] == IF_COLOUR_UNSET) {
                with_attributes(buffer, 4, ";1m");
                return;
            }
            if (map[4] == IF_COLOUR_UNSET) {
                with_attributes(buffer, 3, ";4m");
                return;
            }
            slot = 4;
            break;
        default:
            if (map[0] == IF_COLOUR_UNSET) {
                reset(buffer);
                return;
            }
            slot = 0;
            break;
        }
        // Only a fallback slot known to be set gets here, and its number replaces the original, so
        // the extra attributes in colour_sequence follow the fallback slot.
        colour = map[slot];
    }
    colour_sequence(buffer, slot, colour);
}

// The buffer must hold COLOUR_SEQUENCE_SIZE bytes; an unknown slot yields a plain reset.
extern "C" void ColourToANSI(char *buffer, int slot)
{
    if (slot == COLOUR_BOLD_UNDERLINED)
        with_attributes(buffer, 0, ";1;4m");
    else if (slot < 0 || slot >= IF_COLOUR_SLOTS)
        reset(buffer);
    else
        sequence_of(buffer, slot);
}

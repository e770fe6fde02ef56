/*
** The colour map's preset schemes and the escape sequence of a colour slot.
*/
#ifndef TAVIX_CONNECTION_COLOURS_H
#define TAVIX_CONNECTION_COLOURS_H

#include "connection/ifvars.h"

/* The slots of the colour map that the printers and the input highlighter
   draw with (NO_COLOUR: leave the colour as it is). */
enum {
    NO_COLOUR = -1,
    COLOUR_NORMAL = 0,
    COLOUR_VARIABLE = 1,
    COLOUR_PROMPT = 6,
    COLOUR_WARNING = 10,
    COLOUR_KEYWORD = 13,
    COLOUR_DECLARATION = 14,
    COLOUR_INTERRUPTION = 15,
    COLOUR_EXCEPTION = 16,
    COLOUR_SPECIAL_NAME = 18,
    COLOUR_STRING = 19,
    COLOUR_SYSTEM = 23,
    COLOUR_COMMENT = 24
};

/* The pseudo slot for bold underlined text in the normal output colour. */
enum { COLOUR_BOLD_UNDERLINED = 100 };

/* Room ColourToANSI needs, the NUL included. */
enum { COLOUR_SEQUENCE_SIZE = 32 };

/* The preset schemes, scheme 0 being the default map. */
extern const int32_t ColourSchemes[IF_COLOUR_SCHEMES][IF_COLOUR_SLOTS];

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the SGR sequence of a slot of defaultLumoVariables' map; slots
   outside 0..24 (other than 100) give the reset. */
FRONTCORE_API void ColourToANSI(char *buffer, int slot);

#ifdef __cplusplus
}
#endif

/* Copies a preset scheme (0..7) into a map. */
void SetColourScheme(int32_t *map, int scheme);

#endif

/*
** The colour map's preset schemes and the escape sequence of a colour slot.
*/
#ifndef TAVIX_CONNECTION_COLOURS_H
#define TAVIX_CONNECTION_COLOURS_H

#include "connection/ifvars.h"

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

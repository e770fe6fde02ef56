/*
** The name map: how the graphic devices show a name - in which font style
** and with which text. Greek letter names become letters of the symbol
** font, standard function names stay upright, and the placeholders of
** editable expressions show as question marks.
**
** One process-wide table, filled from lines of the form
**     name[,fn|,function|,var|,variable] STYLE [text]
** where STYLE is matched by its start (sym, var/ital, num/norm, bold) and
** the text knows the escapes \\ and \ooo. The map has no lock: loading,
** adding and freeing must not overlap lookups.
*/
#ifndef TAVIX_LAYOUT_NAMEMAP_H
#define TAVIX_LAYOUT_NAMEMAP_H

#include "core/frontcore_api.h"
#include "layout/layout.h"

/* Mapped names come in the font styles XPP_STYLE_UPRIGHT .. XPP_STYLE_BOLD
   (layout/layout.h). */

/* Uses of a name that a lookup asks about. */
enum { XPP_NAME_FUNCTION = 1, XPP_NAME_VARIABLE = 2 };

enum { NAMEMAP_BUCKETS = 229, NAMEMAP_LONGEST_NAME = 64 };

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the built-in lines once per process (until XPPFreeNameMap): 1 when
   one of them was refused, else 0; later calls do nothing and give 0. */
FRONTCORE_API int XPPLoadDefaultNameMap(void);

/* Adds or replaces one entry: 0 when the line was accepted (empty and
   comment lines included), non-zero when it was refused, which changes
   nothing. */
FRONTCORE_API int XPPNameMapAddLine(const char *line);

/*
** How name shows in the given use on the device of the format context that
** asks: 0 with *text and *style set, or -1 when it is not mapped (the caller
** then shows the name by its own rules). Nothing is mapped on the character
** device but the two plot names. An entry whose side for that use was never
** set still gives its text with -1. A decorated name (a leading "_",
** trailing digits, a trailing "~") is answered for its stem, and the text
** with the decorations put back is built in the context's "fmt" area (a null
** context: a device without one, where decorated names are not mapped); the
** other texts belong to the map.
*/
FRONTCORE_API int XPPNameMapLookup(FmtInfo *ctx, const char *name, int use, const char **text,
                                   int *style);

/* Frees every entry and clears the loaded flag, so the next load loads again. */
FRONTCORE_API void XPPFreeNameMap(void);

/* The hash of a name in the map (bytes taken as signed). */
FRONTCORE_API unsigned NameMapHash(const char *name);

#ifdef __cplusplus
}

/* The first byte of every name the map answers for on the character
   device (the plot names): the layout asks it about no other name there. */
constexpr char NAMEMAP_CHARACTER_FIRST = 'I';
#endif

#endif

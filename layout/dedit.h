/*
** Editing a displayed expression: what a graphical front end calls to change
** the expression it shows at the user's selection.
**
** Every call reads one DisplayedExpr and fills another (they may be the same
** record). The given expression is never written: an edit copies the nodes
** on the way from the root to the selection, one level each, in the displayed
** expression's area and gives back a new root, so the front end can keep the
** old root for undo. Edits that would break the expression's structure are
** refused with a fixed message (static text, never freed) and a false result.
*/
#ifndef TAVIX_LAYOUT_DEDIT_H
#define TAVIX_LAYOUT_DEDIT_H

#include <stdbool.h>

#include "layout/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the selection by value, or deletes it when value is null. */
FRONTCORE_API bool DEditReplaceSelection(DisplayedExpr *in, DisplayedExpr *out, ALGEB value,
                                         const char **message);
/* Replaces every NAME of that text, in operand order, until one is refused. */
FRONTCORE_API bool DEReplaceAllByName(DisplayedExpr *in, DisplayedExpr *out, const char *name,
                                      ALGEB value, const char **message);
/* Selects the next (backward: previous) NAME of that text; non-zero when found. */
FRONTCORE_API int DEFindName(DisplayedExpr *in, DisplayedExpr *out, const char *name, int backward);
/* The selected expression, or 0 when nothing fits. */
FRONTCORE_API ALGEB DEGetSelectionDAG(DisplayedExpr *de);
/* Whether the selection is one operand that is the placeholder "%?" or "%??". */
FRONTCORE_API bool DEIsPlaceHolder(DisplayedExpr *de);
/* Whether the selection is one operand that is the NAME of that text. */
FRONTCORE_API bool DEIsNamedPlaceHolder(DisplayedExpr *de, const char *name);
/* Whether the whole expression is selected. */
FRONTCORE_API bool DEIsFullySelected(DisplayedExpr *de);
/* Inserts value after the selection, in the nearest container that takes it. */
FRONTCORE_API bool DEInsertDAG(DisplayedExpr *in, DisplayedExpr *out, ALGEB value, const char **message);

#ifdef __cplusplus
}
#endif

#endif

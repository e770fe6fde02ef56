/*
** What the layout's own files call in one another: allocation in the
** context's areas and on the heap, the failure exit that abandons a layout,
** the box table, slot paths and DAG paths, the glyph table, small tests of
** boxes and expressions, and the shapes of the formatters.
**
** A layout is abandoned, not unwound by hand: every allocation that fails
** inside a layout or a line breaking calls the process-wide failure exit,
** which throws LayoutAbandoned; runAbandonable, the recovery point of
** layoutRoot and breakLines, catches it and gives the code. The exception
** never leaves the layout (no C++ exception crosses the exported calls), and
** as it unwinds every C++ frame on the way cleans up after itself, which a
** jump buffer would skip. Outside a layout no exit is installed and the
** allocators simply return null.
**
** One layout or line breaking at a time in the process: the exit, the
** devices' glyph caches and the sequence separator are process-wide.
*/
#ifndef TAVIX_LAYOUT_LAYOUT_INTERNAL_H
#define TAVIX_LAYOUT_LAYOUT_INTERNAL_H

#include <type_traits>

#include "layout/layout.h"

/* ------------------------------------------------------------ memory */

/*
** Where the layout's memory comes from: words of an area, and zeroed heap
** blocks of whole 8-byte words (freed with free). Tests point these
** elsewhere to make a chosen request fail; nothing else changes them.
*/
struct LayoutMemory {
    ALGEB *(*areaWords)(MemArea *area, ALGEB words);
    void *(*heapWords)(size_t eightByteWords);
};
extern LayoutMemory layoutMemory;

/* Flags of the "fmt", "lb" and "dag" areas: records there hold 64-bit
   fields, so the 32-bit build asks for 8-byte addresses. */
constexpr ALGEB LAYOUT_AREA_FLAGS = sizeof(ALGEB) < 8 ? AREA_ALIGN : 0;

/* Zeroed heap memory of at least count + 1 bytes (whole 8-byte words); a
   count of 0 runs the exit with 5, a failure with 3; null when the exit
   returns or none is installed. */
void *layoutHeapAlloc(size_t count);
/* Frees a block of layoutHeapAlloc or layoutStrdup; null does nothing. */
void layoutFree(void *block);
/* A heap copy of text through layoutHeapAlloc; null for a null text. */
char *layoutStrdup(const char *text);

/* ------------------------------------------------------ the failure exit */

typedef void (*LayoutFailureExit)(XPPErrorCode code);

/* Installs the exit (0), or removes it with null (0). An exit installed
   while another one is in force is refused (-1): layouts do not nest. */
int setLayoutFailureExit(LayoutFailureExit exit);
/* The exit in force, or null. */
LayoutFailureExit layoutFailureExit(void);

/* What the layout's own exit throws. Caught only by runAbandonable. */
struct LayoutAbandoned {
    XPPErrorCode code;
};
[[noreturn]] void abandonLayout(XPPErrorCode code);

/*
** Runs work(data) as one layout or line breaking: with the throwing exit
** installed and an error procedure pushed that abandons the work with 3 when
** the expression core raises an error. Returns 0, or the code that
** abandoned it (5 when another layout already runs here, or for an
** exception of another kind). The error-procedure stack and the exit are as
** before in every case; what the work allocated stays in its areas.
*/
XPPErrorCode runAbandonableWork(void (*work)(void *data), void *data);

template <class Work> XPPErrorCode runAbandonable(Work &&work)
{
    using W = std::remove_reference_t<Work>;
    return runAbandonableWork([](void *data) { (*static_cast<W *>(data))(); },
                              const_cast<void *>(static_cast<const void *>(&work)));
}

/* ----------------------------------------------------------------- boxes */

enum BoxVariant { BOX_VARIANT_COMPOSITE, BOX_VARIANT_LEAF, BOX_VARIANT_GLYPH };

/* The variant a box of the kind is: the text-leaf kinds and the text box 257
   carry a text, the other kinds from 128 are glyphs, the rest composites. */
BoxVariant boxVariantOfKind(int kind);

/* The text leaves of the renderer and the line breaker: 1, 2, 4, 5, 7, 8,
   33, 34, 35 and 86 (not the text box 257, which is drawn as a glyph). */
static inline bool isTextLeafKind(int kind)
{
    switch (kind) {
    case INTNEG: case INTPOS: case FLOAT: case HFLOAT: case STRING: case NAME:
    case LOCAL: case PARAM: case LEXICAL: case BOX_TEXT:
        return true;
    default:
        return false;
    }
}
static inline bool isGlyphKind(int kind) { return kind >= GLYPH_FIRST; }
static inline bool isCompositeKind(int kind) { return kind < GLYPH_FIRST && !isTextLeafKind(kind); }

/* n zeroed slots in "fmt" (null for n <= 0). */
BoxSlot *allocSlots(FmtInfo *ctx, int n);
/* Sets the box's counts and gives it each array whose count is not 0. */
void allocChildren(FmtInfo *ctx, Box *box, int mainCount, int decoCount);
/* n > 0: the slot gets a path of n entries to fill; n <= 0: no path. */
void allocSlotPath(FmtInfo *ctx, BoxSlot *slot, int64_t n);
/* A zeroed line record from "lb". */
XPPLine *allocLine(FmtInfo *ctx);
/* A glyph record outside every area for a device's glyph cache, which
   outlives layouts; null when it cannot be had outside a layout. */
Box *newCachedGlyph(int kind, int level);
void freeCachedGlyph(Box *glyph);

/* Makes the context's box table (256 buckets, in the current expression area). */
void newBoxTab(FmtInfo *ctx);
/* The stored box of expr at the level, and its class through cls; null when
   expr has no entry (cls untouched) or the entry holds no box there. */
Box *boxTabLookup(FmtInfo *ctx, ALGEB expr, int level, Precedence *cls);
/* The entry of expr, or null. */
BoxTabEntry *boxTabEntry(FmtInfo *ctx, ALGEB expr);
/* Stores box and class for expr at the level, unless the entry already holds
   a box there (the first store wins); makes the entry when needed. */
void boxTabStore(FmtInfo *ctx, ALGEB expr, int level, Box *box, Precedence cls);
/* The entry of expr, made with count 0 when missing; the caller counts. */
BoxTabEntry *boxTabCount(FmtInfo *ctx, ALGEB expr);
/* Removes expr's entry, so that its next layout builds new boxes. */
void boxTabForget(FmtInfo *ctx, ALGEB expr);

/* Empties a slot: no box, at (0, 0); its path stays. */
void clearSlot(BoxSlot *slot);
/* Width, height and ascent of source into target. */
void copyBoxExtents(Box *target, const Box *source);
/* ORs the flags 0x10 and 0x20 of the box's main children into the box. */
void propagateChildFlags(Box *box);
/* text itself without a backslash, else a copy in "fmt" with each doubled. */
const char *doubleBackslashes(FmtInfo *ctx, const char *text);

/* --------------------------------------------------------- expressions */

/* A call O(1): FUNCTION with the NAME "O" as head and the integer 1 alone. */
bool isOrderOne(ALGEB expr);
/* Whether an element of the EXPSEQ seq is a NAME or STRING whose text starts
   with the first length characters of text. */
bool seqHasPrefixedText(ALGEB seq, const char *text, int length);
/* Whether expr's attributes are a NAME or STRING of that text, or a
   sequence holding one. */
bool hasAttributeName(ALGEB expr, const char *name);

/* ------------------------------------------------------------ slot paths */

void setPathCount(BoxSlot *slot, int64_t n);   /* never longer than the path was made */
int64_t slotPathCount(const BoxSlot *slot);     /* 0 without a path */
void setPathEntry(BoxSlot *slot, int64_t k, int64_t index);
int64_t slotPathEntry(const BoxSlot *slot, int64_t k); /* -1 without such an entry */
/* With keepPaths on, the slot gets a path of these indices; else nothing. */
void recordPath1(FmtInfo *ctx, BoxSlot *slot, int64_t a);
void recordPath2(FmtInfo *ctx, BoxSlot *slot, int64_t a, int64_t b);
void recordPath3(FmtInfo *ctx, BoxSlot *slot, int64_t a, int64_t b, int64_t c);
void recordPath4(FmtInfo *ctx, BoxSlot *slot, int64_t a, int64_t b, int64_t c, int64_t d);
/* With keepPaths on, the slot gets a copy of a non-empty DAG path. */
void recordDagPath(FmtInfo *ctx, BoxSlot *slot, const DagPath *path);
/* The operand index the slot stands for in its parent's expression: its
   path's last entry, else the first (direction <= 0) or last operand its
   box's children cover; -1 when that cannot be told. */
int64_t slotOperandIndex(const BoxSlot *slot, int direction);
/* noPaths = 1 when keepPaths is off, else 0 (after a successful layout). */
void notePathsKept(FmtInfo *ctx);

/* ------------------------------------------------------------ DAG paths */

DagPath *dagPathNew(void);                     /* empty, or null */
void dagPathDelete(DagPath *path);             /* null is allowed */
int dagPathPush(DagPath *path, int64_t index); /* 1, or 0 with the path unchanged */
void dagPathPop(DagPath *path);
void dagPathSet(DagPath *path, int64_t k, int64_t index); /* k within the path */
int64_t dagPathLength(const DagPath *path);
/* The first (side < 0) or last entry; -1 for an empty path. */
int64_t dagPathEnd(const DagPath *path, int side);
/* The word reached from root by the first count - skip entries, or null when
   they no longer lead through expressions of root. */
ALGEB dagPathWalk(const DagPath *path, ALGEB root, int64_t skip);

/* ------------------------------------------------------------- glyphs */

/* The text and style of a fixed glyph code. */
struct XPPGlyph {
    const char *text;
    int style;
};
enum { XPP_FIXED_GLYPHS = GLYPH_LAST_FIXED - GLYPH_FIRST + 1 };
extern const XPPGlyph XPPGlyphTable[XPP_FIXED_GLYPHS];
/* The row of a code 128..246, or null. */
const XPPGlyph *fixedGlyph(int code);

/* ------------------------------------------------------------ formatters */

typedef struct FunctionFormatRow FunctionFormatRow;

/*
** A formatter of the function format table: fills the call box for the call
** node at the level and returns non-zero, or returns 0 (declines) and the
** call is shown plainly. own holds FUNCTION's precedence {0, 2} on entry; a
** formatter that does not set it leaves that value.
*/
typedef int (*XPPCallFormatter)(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own,
                                const FunctionFormatRow *row, int elementwise);

/* One row of the function format table. */
struct FunctionFormatRow {
    const char *name;         /* sorted by byte value */
    int32_t kind;             /* 3 formatter, 2 postfix, 1 prefix, 0 infix */
    const char *operatorText; /* null: the function name */
    int32_t glyph;            /* shown instead of the text outside code text; 0 none */
    int32_t font;             /* of the text and of the gap around it */
    int32_t plainText;        /* 0: in code text the call is shown plainly */
    XPPCallFormatter formatter;
};

/* The shape of the formatters the dispatcher picks by node type: they fill
   the box's slots, width, height and ascent. */
typedef void (*XPPNodeFormatter)(FmtInfo *ctx, Box *box, ALGEB expr, int level);

/* ---------------------------------------- entry points that land later */

/*
** The body of FormatDAG after beginLayout: the layout of expr with labels,
** under its own recovery point; null after a failure, with the code in the
** context's errorCode.
*/
XPPLayout *layoutRoot(FmtInfo *ctx, ALGEB expr, Precedence limit);
/* Fills the layout's lines for the context's page width: 0 or a code. */
XPPErrorCode breakLines(FmtInfo *ctx);

/* The character-cell device. */
extern XPPDevice CharacterDevice;

#endif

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

#include <array>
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
/* areaWords as the layout starts with it. */
ALGEB *layoutAreaWords(MemArea *area, ALGEB words);
/* layoutMemory.areaWords, with the area's next words taken in line while
   no test has put another allocator there: a layout makes a request for
   every box, slot array and text. */
inline ALGEB *areaWordsNow(MemArea *area, ALGEB words)
{
    if (layoutMemory.areaWords == layoutAreaWords)
        if (ALGEB *p = WordAllocInBlock(area, words)) return p;
    return layoutMemory.areaWords(area, words);
}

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
/* The leaf kept for an immediate integer shown by its magnitude at the
   level, or null; and the one to keep (the last one kept for a value is
   found, a few dozen values at most). */
Box *boxTabNumberLeaf(FmtInfo *ctx, ALGEB number, int level);
void boxTabKeepNumberLeaf(FmtInfo *ctx, ALGEB number, int level, Box *leaf);
/* A fraction bar of that length at the level, thickness 0, one box for all
   the layout's bars of that length while the table is kept. */
Box *boxTabFractionBar(FmtInfo *ctx, int length, int level);
/* Asks the cache for the place where expr's look-up will start: a large
   table is missed on nearly every look-up of a new key otherwise. */
void boxTabPrefetch(FmtInfo *ctx, ALGEB expr);
/* Stores box and class for expr at the level, unless the entry already holds
   a box there (the first store wins); makes the entry when needed. */
void boxTabStore(FmtInfo *ctx, ALGEB expr, int level, Box *box, Precedence cls);
/* boxTabStore into an entry already found. */
void boxTabStoreIn(BoxTabEntry *entry, int level, Box *box, Precedence cls);
/* The box stored in an entry at the level (and its class), or null. */
Box *boxTabEntryBox(const BoxTabEntry *entry, int level, Precedence *cls);
/* The entry of expr, made with count 0 when missing; the caller counts. */
BoxTabEntry *boxTabCount(FmtInfo *ctx, ALGEB expr);
/* Removes expr's entry, so that its next layout builds new boxes. */
void boxTabForget(FmtInfo *ctx, ALGEB expr);
/* Room for `entries` keys in the box table without growing it again. */
void boxTabReserve(FmtInfo *ctx, int64_t entries);

/* Empties a slot: no box, at (0, 0); its path stays. */
void clearSlot(BoxSlot *slot);
/* Width, height and ascent of source into target. */
void copyBoxExtents(Box *target, const Box *source);
/* ORs the flags 0x10 and 0x20 of the box's main children into the box. */
void propagateChildFlags(Box *box);
/* text itself without a backslash, else a copy in "fmt" with each doubled. */
const char *doubleBackslashes(FmtInfo *ctx, const char *text);

/* --------------------------------------------------------- expressions */

/* Whether x is a NAME of that text. */
bool isNameText(ALGEB x, const char *text);
/* A call O(1): FUNCTION with the NAME "O" as head and the integer 1 alone. */
bool isOrderOne(ALGEB expr);
/* Whether an element of the EXPSEQ seq is a NAME or STRING whose text starts
   with the first length characters of text. */
bool seqHasPrefixedText(ALGEB seq, const char *text, int length);
/* Whether expr's attributes are a NAME or STRING of that text, or a
   sequence holding one. */
bool hasAttributeName(ALGEB expr, const char *name);
/* Marks a node the layout made for itself (header bit 40): it is never
   shared through the box table, whose keys must outlive the layout. */
ALGEB layoutTemporary(ALGEB node);
/* The size level a box can have in the context: 0 .. levels - 1. */
inline int clampLevel(const FmtInfo *ctx, int level)
{
    if (level > ctx->levels - 1) level = ctx->levels - 1;
    return level < 0 ? 0 : level;
}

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

/* ----------------------------------------------- marks and selections */

/* A coordinate summed in 64 bits, as a record of 32-bit fields holds it. */
inline int32_t clampToInt32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v; }

/* Where a mark lies relative to a line (null line: in the unbroken layout). */
struct XPPMarkPosition {
    int32_t x;
    int32_t y;
    int32_t kind;             /* 2 at a leaf, glyph or childless box; 0 for no mark */
    int32_t value;            /* the height of that box */
    bool operator==(const XPPMarkPosition &) const = default;
};
/* The position resolveXPPMark gives; a null mark stands for the line's
   origin. false for a chain that does not fit its boxes. */
bool markLinePosition(FmtInfo *ctx, const XPPMark *mark, const XPPLine *line, XPPMarkPosition *out);
/* The line marks compare on: the layout's first, or null without lines. */
const XPPLine *firstLineOf(const FmtInfo *ctx);
/* The expression the layout shows: the root box's, or with labels the one
   its first slot shows above the definitions. */
ALGEB layoutExpression(const FmtInfo *ctx);
/* The operands of that expression (0 for an immediate). */
int64_t rootOperandCount(const FmtInfo *ctx);
/* With a non-empty path: its last entry taken off and made the range, so
   the node becomes the selected operand of its parent. */
void dagSelUp(DagSel *sel);
/* The last operand index of the node at the selection's path from root, or
   -1 when the path does not lead to a node. */
int64_t dagSelLastOperand(const DagSel *sel, ALGEB root);
/* The selection of the expression between two marks, and its rectangle:
   dagSelSetVisualSelection's answer, 0 when it cannot be made. */
int selectionFromMarks(FmtInfo *ctx, XPPMark *a, XPPMark *b, DagSel *sel);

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
/* The typeset devices' row of a code 128..246 (style = font: 0 roman,
   2 Symbol, 3 bold), or null. */
extern const XPPGlyph TypesetGlyphTable[XPP_FIXED_GLYPHS];
const XPPGlyph *typesetGlyph(int code);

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

/*
** What the dispatcher hands the formatter of a node type and what it hands
** back. One shape for every type, so that one table by type reaches them
** all, whatever else a formatter needs to know about its position.
*/
struct NodeLayout {
    Precedence limit;     /* the parent's limit for this position (0: none) */
    Precedence own;       /* on entry the type's own precedence; on return the box's */
    BoxSlot *slot;        /* where the box goes */
    int64_t pathIndex;
    int memberName;       /* an upright name: the member after ":-" */
    int elementwise;      /* the operand belongs to an element-wise operator */
    int seqMode;          /* 0, 1 or 2, for expression sequences */
    ALGEB target;         /* set by a formatter: lay this out in the slot instead */
};

/* A formatter the dispatcher picks by node type: fills the box's slots,
   width, height and ascent, or leaves the width negative for the one-line
   text. */
typedef void (*XPPNodeFormatter)(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *request);

/* ------------------------------------------------------------ the device */

/* A metric of the context's device. */
inline int fontMetric(FmtInfo *ctx, int font, int level, int which)
{
    return ctx->device->fontMetric(ctx, font, level, which);
}
/* A glyph box of the context's device; a device that cannot make one ends
   the layout as exhausted memory does. */
Box *glyphBox(FmtInfo *ctx, int code, int level);
/* A stretchy glyph sized to size by the device. */
Box *stretchyGlyph(FmtInfo *ctx, int code, int level, int size);
inline bool onCharacterDevice(const FmtInfo *ctx) { return ctx->device->kind == XPP_DEVICE_CHAR; }

/* ------------------------------------------------------------ precedence */

/* {subRank, cls} where a constant is needed. */
constexpr Precedence precedence(int32_t subRank, uint32_t cls)
{
    return ((uint64_t)cls << 32) | (uint32_t)subRank;
}
/* The own precedence of a node type unless its formatter says otherwise. */
constexpr Precedence typePrecedence(uint32_t type) { return precedence(0, type); }

constexpr Precedence PREC_CALL = precedence(0, 2);           /* calls, lists, sets, quotes */
constexpr Precedence PREC_NEGATIVE = precedence(0, 16);      /* negative numbers */
constexpr Precedence PREC_FACTOR = precedence(0, 14);        /* a term beside its coefficient */
constexpr Precedence PREC_ELEMENT = precedence(0, 45);       /* an argument or index */
constexpr Precedence PREC_CALL_HEAD = precedence(1, 12);     /* a head that is not a name */
constexpr Precedence PREC_POWER_OPERAND = precedence(-1, 12); /* base and exponent of a power */

/* One row of the operator table, by DAG type. */
struct XPPOperator {
    int32_t style;            /* -1 none, 0 plain, 2 symbol font, 19 STRING */
    const char *text;         /* null: the type has no operator */
    Precedence own;           /* 0: {0, type} */
    int32_t arity;
    Precedence operandLimits[2];
};
enum { XPP_OPERATOR_ROWS = 61 };
extern const std::array<XPPOperator, XPP_OPERATOR_ROWS> XPPOperatorTable;

/* ------------------------------------------------------------ the dispatcher */

/*
** Lays expr out into slot->box and returns its own precedence, or 0 when it
** had to be parenthesised against limit. level is clamped to the device's
** levels; pathIndex (0: none) goes into the slot's path while paths are
** kept. A box already laid out for expr at the level is reused.
*/
Precedence layoutDAG(FmtInfo *ctx, ALGEB expr, Precedence limit, int level, BoxSlot *slot,
                     int64_t pathIndex, int memberName, int elementwise, int seqMode);
/* The precedence an integer's leaf stands at (INTPOS or INTNEG): its
   type's own, a negative one's that of a negative. */
Precedence integerLeafPrecedence(DAGType type);
/* An immediate integer or a name: the leaves layoutPlainLeaf takes. */
inline bool isPlainLeaf(ALGEB x) { return IsImmInt(x) || IsNodeOfType(x, NAME); }
/* layoutDAG of a plain leaf at a position without a member name, an
   element-wise operator or a sequence mode: the same box and answer. */
Precedence layoutPlainLeaf(FmtInfo *ctx, ALGEB expr, Precedence limit, int level, BoxSlot *slot, int64_t pathIndex);
/* layoutPlainLeaf's steps after the box table was asked (shared: its box
   may be taken from and given to the table, and the table held none). */
Precedence layoutNewPlainLeaf(FmtInfo *ctx, ALGEB expr, Precedence limit, int level, BoxSlot *slot, int64_t pathIndex,
                              bool shared);
/* layoutDAG at such a position, a plain leaf taken by layoutPlainLeaf. */
inline Precedence layoutAtPlainPosition(FmtInfo *ctx, ALGEB expr, Precedence limit, int level, BoxSlot *slot,
                                        int64_t pathIndex)
{
    return isPlainLeaf(expr) ? layoutPlainLeaf(ctx, expr, limit, level, slot, pathIndex)
                             : layoutDAG(ctx, expr, limit, level, slot, pathIndex, 0, 0, 0);
}
/* Wraps the slot's box in parentheses when own binds more loosely than
   limit allows: then 0, else own. */
Precedence parenthesize(FmtInfo *ctx, BoxSlot *slot, Precedence own, Precedence limit, int level);
/* Wraps the slot's box in parentheses unconditionally. */
void wrapInParentheses(FmtInfo *ctx, BoxSlot *slot, int level);
/* A box the table held, put into the slot; parentheses where its
   precedence is looser than the position allows. */
inline Precedence reuseBox(FmtInfo *ctx, Box *box, Precedence own, Precedence limit, int level, BoxSlot *slot,
                           int64_t pathIndex)
{
    if (ctx->keepPaths && pathIndex != 0) recordPath1(ctx, slot, pathIndex);
    slot->box = box;
    if (limit == 0 || own <= limit) return own;
    return parenthesize(ctx, slot, own, limit, level);
}
/* layoutPlainLeaf for leaves one after another at one plain position (a
   row of factors): what it decides of the position (nesting, level, table
   and separator, procedure body) is decided once, and a box the table holds
   is put in line. Nothing the row's leaves are laid out between may change
   that position for good; layouts in between put back what they set. The
   nesting is checked once, as the row is made: make one only where each of
   its items would be laid out through a check (layoutPlainLeaf's or
   layoutDAG's), so that ending there ends the same layout. */
class PlainLeafRow {
public:
    PlainLeafRow(FmtInfo *ctx, int level);
    Precedence layout(ALGEB expr, Precedence limit, BoxSlot *slot, int64_t pathIndex)
    {
        /* In a procedure body leaves are shared whatever they are. */
        const bool shared = tableUsed_ && (IsImmediate(expr) || inBody_ || !TestHeaderBit(expr, HB_LAYOUT_TEMP));
        Precedence own = 0;
        if (shared)
            if (Box *kept = boxTabLookup(ctx_, expr, level_, &own)) return reuseBox(ctx_, kept, own, limit, level_, slot, pathIndex);
        return layoutNewPlainLeaf(ctx_, expr, limit, level_, slot, pathIndex, shared);
    }
    /* layoutDAG of a POWER node at the row's position (the display form
       makes one node of equal powers, so most are met again): a box the
       table holds is put in line. */
    Precedence layoutSharedPower(ALGEB power, Precedence limit, BoxSlot *slot, int64_t pathIndex)
    {
        /* Nodes other than leaves are not shared in a procedure body. */
        Precedence own = 0;
        if (tableUsed_ && !inBody_ && !TestHeaderBit(power, HB_LAYOUT_TEMP))
            if (Box *kept = boxTabLookup(ctx_, power, level_, &own)) return reuseBox(ctx_, kept, own, limit, level_, slot, pathIndex);
        return layoutDAG(ctx_, power, limit, level_, slot, pathIndex, 0, 0, 0);
    }

private:
    FmtInfo *ctx_;
    int level_;
    bool tableUsed_, inBody_;
};

/* Nesting of layoutDAG at which a layout ends with 4 ("formatted expression
   too large"). A level takes up to four frames (the dispatcher, a formatter,
   a sequence) and about 640 bytes of a Windows x64 stack; the node at the
   bottom may still print its one-line text as deep as the line printer
   goes (about 400 KB). 400 levels keep both within a main thread's 1 MB. */
enum { LAYOUT_MAX_NESTING = 400 };

/* One level of that nesting, held for a scope. layoutDAG holds one, and so
   does every formatter that can reach itself again without passing through
   layoutDAG (a sum whose coefficient is a sum, a complex number's parts), so
   that a cyclic expression from outside ends the layout instead of the
   stack. */
struct LayoutNesting {
    LayoutNesting();
    ~LayoutNesting();
    LayoutNesting(const LayoutNesting &) = delete;
    LayoutNesting &operator=(const LayoutNesting &) = delete;
};

/* Widths and heights a layout may reach, in device units: a wider or taller
   layout ends with 4 ("formatted expression too large"). A sum of extents
   goes through addExtents and every box laid out is checked, so no extent
   overflows. */
enum { LAYOUT_MAX_EXTENT = 1 << 26 };
/* a + b, ending the layout with 4 past LAYOUT_MAX_EXTENT. */
inline int32_t addExtents(int64_t a, int64_t b)
{
    const int64_t sum = a + b;
    if (sum > LAYOUT_MAX_EXTENT) abandonLayout(XPP_TOO_LARGE);
    return (int32_t)sum;
}
/* Ends the layout with 4 when the box is wider or taller than the limit. */
void checkExtents(const Box *box);

/* Brackets around a measured composite box, as first and last decorations.
   open is one of ( < [ { or 0, close one of ) > ] } or 0. */
void addBrackets(FmtInfo *ctx, Box *box, int level, int open, int close, int stretch, int noExtraHeight);
/* Makes two stretchy glyphs each other's partner. */
void linkStretchyPair(BoxSlot *a, BoxSlot *b);
/* Brackets of a call (is-call) or table reference around main slot 1, the
   head being main slot 0. */
void addCallBrackets(FmtInfo *ctx, Box *box, int argumentLevel, int level, int isCall);
/* A FUNCTION or TABLEREF shown as head and brackets (or an index as a
   subscript). */
void layoutCall(FmtInfo *ctx, Box *box, ALGEB expr, int level, int elementwise);
/* The elements of seq in the box's main slots with separators or a fixed gap. */
void layoutExpSeq(FmtInfo *ctx, Box *box, ALGEB seq, int level, int fixedGap, Precedence limit, int mode);
/* The boxes a grid's cells that are immediate integers share: a table of
   the grid's own, by value, on the heap, rather than the box table, which
   a grid of distinct integers only fills (a key and an entry a cell). Made
   for about `expected` values; null when it cannot be had. */
struct GridCellBoxes;
GridCellBoxes *newGridCellBoxes(int64_t expected);
void deleteGridCellBoxes(GridCellBoxes *boxes);
/* A grid row: layoutExpSeq at the fixed gap with the elements' limit
   PREC_ELEMENT in mode 0, its immediate integers through the grid's boxes. */
void layoutGridRow(FmtInfo *ctx, Box *row, ALGEB cells, int level, int fixedGap, GridCellBoxes *boxes);
/* Its cells only, for a row whose commas will place them: the slots' x and
   y and the row's extents are left unset (except without a table). */
void layoutGridRowCells(FmtInfo *ctx, Box *row, ALGEB cells, int level, int fixedGap, GridCellBoxes *boxes);
/* Its cells placed by commas as they are made, as layoutCommaRow with room
   for brackets places them, on the ascent given and `left` further right;
   the cells' width at the fixed gap and height (commas left out) returned:
   1. 0, with nothing done, where the row cannot be laid out so; 2 when its
   cells were laid out but are to be placed by layoutCommaRow's pass. */
int layoutGridRowPlaced(FmtInfo *ctx, Box *row, ALGEB cells, int level, int fixedGap, GridCellBoxes *boxes,
                         Box *comma, int32_t ascent, int32_t left, int32_t *cellsWidth, int32_t *cellsHeight);
/* addBrackets, the brackets put in room when it is an array of the box's
   decorations and a slot on either side (box->decoSlots == room + 1) and
   both brackets have glyphs: then nothing is copied. */
void addBracketsInRoom(FmtInfo *ctx, Box *box, int level, int open, int close, int stretch, int noExtraHeight,
                       BoxSlot *room);
/* addBracketsInRoom for a box whose slots already stand `shifted` right of
   its content's place; the content's shift right, the open bracket's room. */
int32_t addBracketsInRoomAt(FmtInfo *ctx, Box *box, int level, int open, int close, int stretch, int noExtraHeight,
                            BoxSlot *room, int32_t shifted);
/* The glyph code between the elements of a sequence (153 ","). */
int getSeqSeparator(void);
void setSeqSeparator(int glyph);
/* Sets the separator for a stretch of layout and puts the one before back
   on every way out, an abandoned layout's included. */
class SeqSeparatorScope {
public:
    explicit SeqSeparatorScope(int glyph) : saved_(getSeqSeparator()) { setSeqSeparator(glyph); }
    ~SeqSeparatorScope() { setSeqSeparator(saved_); }
    SeqSeparatorScope(const SeqSeparatorScope &) = delete;
    SeqSeparatorScope &operator=(const SeqSeparatorScope &) = delete;

private:
    int saved_;
};
/* A LIST or SET in brackets. */
void layoutListOrSet(FmtInfo *ctx, Box *box, ALGEB expr, int level, Precedence *own);
/* A POWER node: superscript with the invisible caret, or the one-line form. */
void layoutPowerNode(FmtInfo *ctx, Box *box, ALGEB expr, int level, int elementwise);

/* ---------------------------------------------------------- building blocks */

struct BaselineRow {
    int32_t width;        /* the children's widths added up */
    int32_t ascent;       /* the largest */
    int32_t descent;      /* the largest */
};
/* Puts every child of the box on one baseline (its y = ascent - the child's). */
BaselineRow alignBaselines(Box *box);
/* Puts every child of the box on the baseline at y = ascent, for a row
   that measured its children as it placed them. */
void placeOnBaseline(Box *box, int32_t ascent);
/* The largest ascent (down to a child's baseline) and descent over the
   children where they stand now. */
void measureBoxSlots(const Box *box, int32_t *ascent, int32_t *descent);
/* Script placement: 0 and 2 superscript, 1 subscript, 3 the base before the
   script on one baseline. Sets the parent's width, height and ascent. */
void placeScript(FmtInfo *ctx, int mode, int level, Box *parent, BoxSlot *base, BoxSlot *script);
Box *newFractionBar(FmtInfo *ctx, int length, int thickness, int level);
Box *newUnderline(FmtInfo *ctx, int length, int thickness, int level);
/* A text box (kind 257) measured by the device; copy: the text goes into "fmt". */
Box *newTextBox(FmtInfo *ctx, const char *text, int style, int level, int copy);
/* The radical sign as the box's only decoration; null (nothing done) when
   the box already has decorations. */
Box *addRadicalSign(FmtInfo *ctx, Box *box, int level, int width, int height, int hook, int ascent);
/* The radicand slot under a radical sign in the parent. */
void layoutRadical(FmtInfo *ctx, int level, Box *parent, BoxSlot *radicand);
/* A factor of a product with an exponent other than +-1 into the slot. */
void layoutRaisedFactor(FmtInfo *ctx, int level, ALGEB base, ALGEB exponent, BoxSlot *slot, int64_t baseIndex,
                        int64_t exponentIndex);
/* One factor of a product: base ^ exponent into the slot. In line: most
   factors are their base alone. */
inline void layoutPower(FmtInfo *ctx, int keepForm, int level, ALGEB base, ALGEB exponent, BoxSlot *slot,
                        int64_t baseIndex, int64_t exponentIndex)
{
    if (exponent == ImmInt(1) || exponent == ImmInt(-1))
        layoutAtPlainPosition(ctx, base, keepForm ? 0 : typePrecedence(PROD), level, slot, baseIndex);
    else
        layoutRaisedFactor(ctx, level, base, exponent, slot, baseIndex, exponentIndex);
}
/* An exponent into the slot; false when the base is to go under a radical. */
bool layoutExponent(FmtInfo *ctx, ALGEB exponent, int level, BoxSlot *slot, int32_t baseWidth,
                    int64_t index);
/* The invisible caret at the end of a power's base. */
void addContinuationCaret(FmtInfo *ctx, Box *power, int level);
/* Base, "^" and exponent on one line (main slots 0 and 1). */
void layoutLinearPower(FmtInfo *ctx, Box *power, int level, ALGEB exponent, int elementwise);
/* The operator glyph of the box's kind between its two operands or before
   its one; sets the box's extents. Kinds without an operator get nothing. */
void addOperatorGlyph(FmtInfo *ctx, Box *box, int level, ALGEB rightOperand, int elementwise);
struct ParenthesisPair {
    Box *left;
    Box *right;
};
/* Plain or stretchy parentheses for content of that height. */
ParenthesisPair chooseParentheses(FmtInfo *ctx, int contentHeight, int level);
/* A PROD as a row of factors or a quotient; numerator stands for an empty
   numerator (null: 1). Returns layoutCoefficient's answer for an empty
   numerator, else 0. */
int layoutProduct(FmtInfo *ctx, Box *out, ALGEB prod, ALGEB numerator, int level, int elementwise);
/* A call whose attributes are the name displayasinfix (alone or as the one
   element of a sequence): +, -, *, / and ^ shown as the operators. */
bool displaysAsInfix(ALGEB call);
/* The class used to parenthesise a numerator or denominator. */
Precedence operatorClass(Precedence cls, ALGEB expr);

/* ------------------------------------------------------------ leaf texts */

/* Makes the box a text leaf without slots, of the kind unless it is a text
   leaf already. */
void asTextLeaf(Box *box, int kind);
/* Measures text into the leaf with the style; copy: the text goes into "fmt". */
void setLeafText(FmtInfo *ctx, Box *leaf, const char *text, int style, int level, int copy);
/* As setLeafText, uncopied, for a text known to hold no line break
   (digits, signs, points), which then need not be searched for one. */
void setFlatLeafText(FmtInfo *ctx, Box *leaf, const char *text, int style, int level);
/* The text (copied) in style 0. */
void plainTextLeaf(FmtInfo *ctx, Box *box, const char *text, int level);
/* The one-line text of expr in "fmt"; with probe set, non-null exactly when
   that text begins with "~" (and nothing is copied). */
const char *printedText(FmtInfo *ctx, ALGEB expr, int probe);
/* Turns the box into a text leaf (kind 7) of expr's one-line text. */
void showAsText(FmtInfo *ctx, Box *box, ALGEB expr, int level);

/* ---------------------------------------- entry points that land later */

/*
** The body of FormatDAG after beginLayout: the layout of expr with labels,
** under its own recovery point; null after a failure, with the code in the
** context's errorCode.
*/
XPPLayout *layoutRoot(FmtInfo *ctx, ALGEB expr, Precedence limit);
/* Fills the layout's lines for the context's page width: 0 or a code. */
XPPErrorCode breakLines(FmtInfo *ctx);

/*
** The line breaker's steps, while breakLines runs (x and y are the slot's
** box's absolute position in the unbroken layout). Those that break report
** in the low byte of their answer whether a line was started inside.
*/
int breakSlot(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y, int force);
int breakSlotRange(FmtInfo *ctx, BoxSlot *parent, int32_t x, int32_t y, int mainCount, int decoCount,
                   int firstMain, int firstDeco, int force);
void placeInLine(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y);
void startLine(FmtInfo *ctx, int force);
int breakSum(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y);
int breakExpSeq(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y);
int breakStatSeq(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y);
int breakIf(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y);
int breakFor(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y);
int breakTry(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y);
int breakProc(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y);
int breakLabelledRoot(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y);
int breakGrid(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y);
int breakCases(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y);
int breakChildren(FmtInfo *ctx, BoxSlot *slot, int32_t x, int32_t y);

struct LabelTable;
/* With labels or assumed names, replaces the layout's root box by a
   labelled root (kind 68): the expression, one definition per label (kind
   43: the label, ":=", the expression in full) and the assumptions line,
   side by side, each to go on a line of its own. */
void addLabelledRoot(FmtInfo *ctx, XPPLayout *layout, const LabelTable *labels);
/* Copies the labelled expressions into the process's "layoutLabelMem" area
   (made anew) and puts them into the context's label record, 0 where a
   copy failed. */
void copyLabelsForRecord(FmtInfo *ctx, const LabelTable *labels);

/* The character-cell device. */
extern XPPDevice CharacterDevice;
/* Frees the character device's shared glyphs when the context's layout
   made them (its endLayout, and the context's deletion). */
void releaseCharacterGlyphs(const FmtInfo *ctx);

/* ------------------------------------------------------------ leaves */

/*
** Leaves turn numbers, names, strings and the references of a procedure
** body into text leaves, or into small composites flagged BOX_WHOLE (a
** rational, a float with a power of ten, a complex number). Those that take
** withSign show the minus of a negative number only when it is set, and
** return LEAF_NEGATIVE when the number (its first part) is negative, so
** that a sum can show the sign as its own glyph. Texts live in "fmt" or,
** for small integers, in a fixed table.
*/
enum { LEAF_NEGATIVE = 1 };

/* The decimal digits of an integer (immediate or limbs), "-" first when
   withSign is set and it is negative (the negative-zero word gives "-0"). */
const char *integerText(FmtInfo *ctx, ALGEB integer, int withSign);
void integerLeaf(FmtInfo *ctx, Box *leaf, ALGEB integer, int level, int withSign);
void integerLeafFromValue(FmtInfo *ctx, Box *leaf, int level, int64_t value);
/* A new leaf of an immediate integer with its sign, as allocBox and integerLeaf
   make it, when the context measures as the character device does; null otherwise. */
Box *newCharIntegerLeaf(FmtInfo *ctx, ALGEB integer, int level);
/* newCharIntegerLeaf where the caller has seen both: an immediate integer, a
   context that measures as the character device does (a grid row, once). */
Box *newCharIntegerCell(FmtInfo *ctx, ALGEB integer, int level);
/* A new INTPOS leaf of the value at the clamped level, put into the slot. */
Box *smallIntegerLeaf(FmtInfo *ctx, BoxSlot *slot, int level, int64_t value);
Box *unsignedIntegerLeaf(FmtInfo *ctx, BoxSlot *slot, int level, uint64_t value);
/* A new box of the number's type at the clamped level, put into the slot and
   filled by layoutNumber; its answer. */
int numberLeaf(FmtInfo *ctx, BoxSlot *slot, ALGEB number, int level, int withSign);
/* Integers, rationals, floats, names and -infinity, as the parts of a
   complex number are shown; anything else shows its one-line text. */
int layoutNumber(FmtInfo *ctx, Box *leaf, ALGEB number, int level, int withSign, BoxSlot *slot);
int layoutRational(FmtInfo *ctx, Box *box, ALGEB rational, int level, int withSign, int forceLinear);
int layoutFloat(FmtInfo *ctx, Box *leaf, ALGEB number, int level, int withSign, BoxSlot *slot);
int layoutHFloat(FmtInfo *ctx, Box *leaf, ALGEB number, int level, int withSign, BoxSlot *slot);
int layoutComplex(FmtInfo *ctx, Box *box, ALGEB complex, int level, int withSign);
/* A copy in "fmt" of text rounded or padded to the context's
   displayprecision decimals (as it is when every digit is shown). */
const char *applyDisplayPrecision(FmtInfo *ctx, const char *text);
/* printf of the format and its arguments, measured first and written into
   a block of exactly that size in "fmt". */
const char *formatText(FmtInfo *ctx, const char *format, ...);

void nameLeaf(FmtInfo *ctx, Box *leaf, ALGEB name, int level, int functionUse);
void functionNameLeaf(FmtInfo *ctx, Box *leaf, ALGEB name, int level, int elementwise);
void stringLeaf(FmtInfo *ctx, Box *leaf, ALGEB string, int level);
/* Drops the "~" of an assumed name (showassumed 0 or 2) and, with
   showassumed 2, enters the leaf in the context's assumed names. */
void noteAssumedName(FmtInfo *ctx, Box *leaf);
/* Gives the labelled expression its label leaf "%number" at every size
   level in the box table, so that each occurrence shows the label. */
void labelLeaves(FmtInfo *ctx, ALGEB labelled, int64_t number);
void localLeaf(FmtInfo *ctx, Box *leaf, ALGEB local, int level, int functionUse, int elementwise);
void paramLeaf(FmtInfo *ctx, Box *leaf, ALGEB param, int level, int functionUse, int elementwise);
/* The expression a LEXICAL stands for, to be laid out in its place, or 0
   with the leaf filled. */
ALGEB lexicalLeaf(FmtInfo *ctx, Box *leaf, ALGEB lexical, int level, int functionUse, int elementwise);
/* The line "with assumptions on" and the assumed names, into the slot. */
void layoutAssumptionList(FmtInfo *ctx, BoxSlot *slot, int level);

/* ------------------------------------------- sums, polynomials, series */

/* A row of signed terms; the low byte of the answer is the first term's
   sign, which single-term mode returns instead of drawing. */
int layoutSum(FmtInfo *ctx, Box *box, ALGEB sum, int level, int singleTerm, int elementwise);
/* layoutSum as layoutDAG's formatter, which then leaves out
   propagateChildFlags: the row gathers those flags of its terms as it
   places them. */
int layoutSumGathering(FmtInfo *ctx, Box *box, ALGEB sum, int level, int elementwise);
/* A number by its magnitude into the slot (nothing for +-1 with omitUnit);
   non-zero in the low byte when it is negative. */
int layoutCoefficient(FmtInfo *ctx, ALGEB number, int level, int omitUnit, BoxSlot *slot, int64_t pathIndex);
/* A coefficient and its term (term 0: the term slot is filled already),
   side by side or with "*" in the star slot in code text; out gets the
   pair's extents. The coefficient's sign, as layoutCoefficient gives it. */
int layoutTerm(FmtInfo *ctx, ALGEB coefficient, ALGEB term, int level, BoxSlot *coefficientSlot,
               BoxSlot *termSlot, Box *out, BoxSlot *star, int64_t coefficientPath, int64_t termPath);
/* base^exponent of a polynomial or series term into the slot; orderTerm:
   the power inside O(...). */
void layoutPolyPower(FmtInfo *ctx, ALGEB base, ALGEB coefficient, int64_t exponent, int level, BoxSlot *slot,
                     int64_t pathIndex, int orderTerm);
void layoutZPPoly(FmtInfo *ctx, Box *box, ALGEB poly, int level);
void layoutSeries(FmtInfo *ctx, Box *box, ALGEB series, int level);

/*
** Formatters that the dispatcher and the building blocks call by these
** signatures and that other layout files provide.
*/
/* statements */
void layoutStatSeq(FmtInfo *ctx, Box *box, ALGEB statements, int level);
void layoutIf(FmtInfo *ctx, Box *box, ALGEB statement, Precedence limit, int level);
void layoutFor(FmtInfo *ctx, Box *box, ALGEB statement, int level);
void layoutTry(FmtInfo *ctx, Box *box, ALGEB statement, int level);
void layoutUse(FmtInfo *ctx, Box *box, ALGEB statement, int level);
/* procedures and modules: 0 when the node cannot be shown */
int layoutProcedure(FmtInfo *ctx, Box *box, ALGEB proc, int level);
int layoutModuleDefinition(FmtInfo *ctx, Box *box, ALGEB definition, int level);
/* A declaration line into the slot: the keyword glyph, the list as a
   sequence (operand path operandIndex), the terminator glyph unless 0. */
void layoutDeclaration(FmtInfo *ctx, ALGEB list, int level, BoxSlot *slot, int keyword, int terminator,
                       int64_t operandIndex);
/* calls of the function format table and calls shown as infix operators:
   non-zero when they laid the call out */
int layoutFormattedCall(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, int elementwise);
int layoutDisplayAsInfix(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, int elementwise);
/* lists with the attributes matrix, row or column: non-zero when laid out */
int layoutMatrixRows(FmtInfo *ctx, Box *box, ALGEB list, int level, Precedence *own, int recordPaths);
int layoutListVector(FmtInfo *ctx, Box *box, ALGEB list, int level, Precedence *own);
/* The calculus, matrix, vector, table and piecewise formatters the function
   format table points at (one shape: XPPCallFormatter). */
int fmtArray(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row,
             int elementwise);
int fmtDiff(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row,
            int elementwise);
int fmtEval(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row,
            int elementwise);
int fmtInt(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row,
           int elementwise);
int fmtLimit(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row,
             int elementwise);
int fmtSumProduct(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row,
                  int elementwise);
int fmtMatrix(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row,
              int elementwise);
int fmtVector(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row,
              int elementwise);
int fmtTable(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row,
             int elementwise);
int fmtRTable(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row,
              int elementwise);
int fmtPiecewise(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row,
                 int elementwise);
int fmtBasisExpansion(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own,
                      const FunctionFormatRow *row, int elementwise);
int fmtUnit(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *row,
            int elementwise);
/* One byte per column of the grid's first row, 1 where every cell of the
   column is an integer leaf; from layoutHeapAlloc, freed by the caller with
   layoutFree (null for a grid without cells). */
unsigned char *gridColumnIsInteger(const Box *grid);
/* The name leaves of expr other than variable, which decides between d and
   the partial sign of a derivative. */
int64_t countOtherNames(ALGEB expr, ALGEB variable);

/*
** Labels: the sub-expressions shown once, below the expression, as %1, %2,
** ... The table lives for one layoutRoot; count starts at 1, so the labels
** are 1 .. count - 1.
*/
struct LabelTable {
    ALGEB *items;             /* heap; items[k] is label k */
    int64_t capacity;
    int64_t count;
};
/* Chooses the labels of expr (none with labelling off), names them in the
   box table and fills the context's label record. */
void collectLabels(FmtInfo *ctx, ALGEB expr, LabelTable *table);
/* Counts in the box table how often each sub-expression is reached from
   expr, every arrival counted. */
void countOccurrences(FmtInfo *ctx, ALGEB expr);
/* Whether the labelling pass counts x (and so gives it an entry when it is
   reached more than once). */
bool countedByLabels(ALGEB x);
/* Whether expr became a label: a formatter that would take it apart lays
   it out through layoutDAG instead, which finds the label's leaf. */
inline bool showsAsLabel(FmtInfo *ctx, ALGEB expr)
{
    const BoxTabEntry *entry = ctx->boxTab && IsNode(expr) ? boxTabEntry(ctx, expr) : nullptr;
    return entry && entry->count == -1;
}
int64_t labelCount(FmtInfo *ctx, const LabelTable *table);
/* The expression of label k (from 1), or 0. */
ALGEB labelAt(FmtInfo *ctx, int64_t k, const LabelTable *table);
void appendLabel(ALGEB expr, LabelTable *table);
void freeLabelTable(LabelTable *table);

#endif

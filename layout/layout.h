/*
** The two-dimensional layout as the rest of the system and outside front ends
** see it: the records of a layout and the calls that make, lay out, break and
** free it.
**
** A driver (the character-cell driver xppChar, the LaTeX and metafile
** drivers, or a graphical front end) makes a format context (FmtInfo) for an
** output device (XPPDevice), lays an expression out with FormatDAG into a tree
** of boxes, splits the tree into lines with LineBreak, draws every line
** through the device's draw operations and deletes the context. The device
** is a table of three numbers and twelve operations; the layout asks it for
** metrics and glyph boxes and never draws by itself.
**
** Everything a layout builds lives in the context's two memory areas, "fmt"
** (boxes, slots, slot paths, texts, box-table entries, the XPPLayout) and
** "lb" (line records), which die as a whole: the next FormatDAG frees both,
** LineBreak frees "lb". Nothing in a box tree is freed one by one.
**
** Coordinates are device units (character cells on the character device), y
** grows downward, a child's offset is relative to its parent's top-left
** corner, and baselines are aligned through each box's ascent.
**
** The records are plain and their fields are read and set by front ends
** (keepPaths before FormatDAG, the lines after LineBreak, the selection
** rectangle), so they are all here; what only the layout itself calls is in
** layout/layout_internal.h. docs/layout-names.md maps the names.
*/
#ifndef TAVIX_LAYOUT_LAYOUT_H
#define TAVIX_LAYOUT_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include "core/dag.h"
#include "core/memarea.h"

struct IFVars;

/* ------------------------------------------------------------ error codes */

/* Why a layout step failed; XPPErrorMessage gives the text. */
typedef uint32_t XPPErrorCode;
enum {
    XPP_OK = 0,
    XPP_INVALID_ARGUMENTS = 1,
    XPP_FONTS_UNAVAILABLE = 2,
    XPP_OUT_OF_MEMORY = 3,
    XPP_TOO_LARGE = 4,
    XPP_INTERNAL_ERROR = 5,
    XPP_INTERRUPTED = 6
};

/* --------------------------------------------------------- precedence words */

/*
** A Precedence is one 64-bit word in both builds: the class (as a rule a DAG
** type) in the high 32 bits and a signed sub-rank in the low 32 bits, compared
** as one unsigned number, so the class decides first and a sub-rank of -1 is
** the loosest of its class. A larger word binds more loosely; 0 means no
** limit. A box's own precedence is {0, its type} unless its formatter says
** otherwise.
*/
typedef uint64_t Precedence;

/* {subRank, cls} as the layout writes it. */
static inline Precedence MakePrecedence(int32_t subRank, uint32_t cls)
{
    return ((uint64_t)cls << 32) | (uint32_t)subRank;
}
static inline uint32_t PrecedenceClass(Precedence p) { return (uint32_t)(p >> 32); }
static inline int32_t PrecedenceSubRank(Precedence p) { return (int32_t)(uint32_t)p; }

/* ------------------------------------------------------------------ boxes */

/*
** Box kinds. 1..62 are the DAG type of the expression shown (DAGType). Of
** those, INTNEG, INTPOS, FLOAT, HFLOAT, STRING, NAME, LOCAL, PARAM and LEXICAL
** are text leaves; a number or name that needs more than one text is a
** composite box of its own type. 128..246 are the fixed glyphs (their texts
** are in XPPGlyphTable) and 247..264 the special glyphs.
*/
enum BoxKind {
    BOX_GRID = 63,
    BOX_TABLE = 64,
    BOX_ARRAY = 65,
    BOX_PARENTHESES = 66,
    BOX_AUXILIARY_ROW = 67,
    BOX_LABELLED_ROOT = 68,
    BOX_FLOAT_POWER = 69,     /* a float with a power-of-ten exponent */
    BOX_CALL = 70,
    BOX_INTEGRAL = 71,
    BOX_SUM = 72,
    BOX_PRODUCT = 73,
    BOX_LIMIT = 74,
    BOX_DERIVATIVE = 75,
    BOX_EXPONENTIAL = 76,
    BOX_COMPOSITION = 77,     /* @@, repeated composition */
    BOX_UNIT = 78,            /* unit or vector */
    BOX_PIECEWISE = 79,
    BOX_PIECEWISE_ROWS = 80,
    BOX_CASES = 81,
    BOX_OVERLINE = 82,
    BOX_ARROW_PROCEDURE = 83,
    BOX_REMEMBER_TABLE = 84,
    BOX_REMEMBER_ENTRY = 85,
    BOX_TEXT = 86,            /* a text leaf */
    BOX_ASSUMPTIONS = 87,
    BOX_SQUARE_ROOT = 88,
    BOX_EVALUATION_BAR = 89,

    GLYPH_FIRST = 128,
    GLYPH_EMPTY = 128,
    GLYPH_CONTINUATION_CARET = 202, /* drawn only where a line ends at its right edge */
    GLYPH_LAST_FIXED = 246,
    GLYPH_STRETCHY_LPAREN = 248,
    GLYPH_STRETCHY_RPAREN = 249,
    GLYPH_STRETCHY_LBRACE = 250,
    GLYPH_STRETCHY_RBRACE = 251,
    GLYPH_STRETCHY_LBRACKET = 252,
    GLYPH_STRETCHY_RBRACKET = 253,
    GLYPH_INTEGRAL = 254,
    GLYPH_FRACTION_BAR = 255,
    GLYPH_RADICAL = 256,
    GLYPH_TEXT_BOX = 257,     /* a text leaf, although its code is a glyph's */
    GLYPH_SLASH = 258,
    GLYPH_SUM_SIGN = 259,
    GLYPH_PRODUCT_SIGN = 260,
    GLYPH_LEFT_BAR = 261,
    GLYPH_RIGHT_BAR = 262,
    GLYPH_UNDERLINE = 263,
    GLYPH_EVALUATION_BAR = 264,
    GLYPH_LAST = 264
};

/* Box flags. Bits 0-1 hold the size level (0 full size, 1 and 2 smaller). */
enum BoxFlag {
    BOX_LEVEL_MASK = 0x03,
    BOX_WHOLE = 0x04,         /* selected only as a whole, never inside */
    BOX_HIGHLIGHT = 0x08,     /* drawn highlighted, and so is everything below it */
    BOX_LINE_BREAK = 0x10,    /* holds a forced line break (a leaf with a newline; gathered upward) */
    BOX_GATHERED = 0x20,      /* gathered from the children like 0x10 */
    BOX_MAY_OVERRUN = 0x40,   /* may run past the page width: the device marks it */
    BOX_WRAPPER = 0x80,       /* selection from marks moves up past it (any bit from 0x80 up) */
    BOX_OWN_END = 0x100       /* a statement that carries its own end (a comment) */
};

typedef struct SlotPath SlotPath;
typedef struct Box Box;

/*
** A child slot of a composite box: the child's top-left corner relative to
** the parent's, the operand path from the parent's expression to the
** child's (only while the context keeps paths), and the child, null for an
** empty slot.
*/
typedef struct BoxSlot {
    int32_t x;
    int32_t y;
    SlotPath *path;
    Box *box;
} BoxSlot;

/*
** A slot path: count operand indices, stored right after the count (one
** block in the "fmt" area). SlotPathEntries reaches them.
*/
struct SlotPath {
    int64_t count;
};
static inline int64_t *SlotPathEntries(SlotPath *p) { return reinterpret_cast<int64_t *>(p + 1); }

/*
** The layout box. The kind decides which of the three variants a box is
** (boxVariantOfKind): a composite box uses dag and the slot arrays, a text
** leaf (the text-leaf kinds and the text box 257) dag, extent, style and
** text, a glyph (kinds from 128, except 257) hook and partner. All boxes are
** one record, so a formatter may turn a box into another variant in place
** (an unmeasured composite into a text leaf, a number leaf into a composite
** of several texts) without outgrowing it.
*/
struct Box {
    int32_t kind;
    uint16_t flags;
    int16_t extent;       /* leaf: what the device's stringExtent returned */
    int32_t width;        /* -1 until measured */
    int32_t height;       /* -1 until measured */
    int32_t ascent;       /* from the top edge down to the baseline */
    int32_t length;       /* rules and stretchy glyphs: the requested length */
    int32_t hook;         /* glyph: the height of a radical sign's hook */
    uint16_t style;       /* leaf: the font or text style handed to the device */
    ALGEB dag;            /* composite and leaf: the expression shown, or 0 */
    int32_t mainCount;    /* composite: operands */
    int32_t decoCount;    /* composite: operator glyphs, brackets, bars, separators */
    BoxSlot *mainSlots;
    BoxSlot *decoSlots;
    const char *text;     /* leaf: NUL-terminated, usually a copy in "fmt" */
    BoxSlot *partner;     /* glyph: the slot of the matching delimiter, or null */
};

static inline int BoxLevel(const Box *b) { return b->flags & BOX_LEVEL_MASK; }

/* The box table of a layout: a flat array of (expression word, entry)
   places in "fmt", probed in a line, made anew twice as large as it fills. */
typedef struct BoxTab {
    ALGEB table;          /* 0: no expression-area table is kept any more */
    int64_t entries;      /* keys held */
    void *places;         /* capacity places of (key, BoxTabEntry *) */
    int64_t capacity;     /* a power of two */
} BoxTab;

/* The box table's record of one sub-expression, in the "fmt" area. */
typedef struct BoxTabEntry {
    ALGEB dag;             /* the key */
    int64_t count;         /* occurrences the labelling pass met; -1 once a label */
    Box *boxes[3];         /* the box laid out at size level 0, 1, 2, or null */
    Precedence classes[3]; /* the own precedence of each stored box */
} BoxTabEntry;

/* ------------------------------------------------------------ the device */

typedef struct FmtInfo FmtInfo;
typedef struct XPPArgs XPPArgs;
typedef struct XPPRender XPPRender;

/* Device kinds the layout tells apart. */
enum { XPP_DEVICE_OTHER = 0, XPP_DEVICE_CHAR = 1, XPP_DEVICE_LATEX = 3, XPP_DEVICE_METAFILE = 4 };

/*
** Fonts and text styles handed to the device: 0..3 are device fonts (the
** name map's styles); 13..19 and 24 are text styles (the colour slots of the
** same numbers), which each device maps as it sees fit.
*/
enum {
    XPP_STYLE_UPRIGHT = 0,
    XPP_STYLE_ITALIC = 1,
    XPP_STYLE_SYMBOL = 2,
    XPP_STYLE_BOLD = 3,
    XPP_STYLE_KEYWORD = 13,
    XPP_STYLE_DECLARATION = 14,   /* local, global, option, description, export */
    XPP_STYLE_FLOW = 15,          /* break, next, return */
    XPP_STYLE_EXCEPTION = 16,     /* try, catch, finally, error */
    XPP_STYLE_LABEL = 17,
    XPP_STYLE_QUOTED_NAME = 18,
    XPP_STYLE_STRING = 19,
    XPP_STYLE_COMMENT = 24
};

/*
** fontMetric indexes are used by number: the formatters name some of them
** differently (index 3 is the word space around operators to some and the
** thin gap to others), so a name would mislead. What each is for, and the
** character device's value:
**   0 line height (1)                        7 extra shift of a subscript (0)
**   1 half height, the centre line (1)       8 subscript drop (0)
**   2 overlap of a script and its base (1)   9 gap between a rule and what it rules (0)
**   3 gap around operators and items (1)    10 rule thickness (1)
**   4 small gap after separators (1)        11 extra height before brackets stretch (1)
**   5 extra shift of a superscript (0)      12 gap beside brackets and radicals (0)
**   6 superscript raise (1)
** Any other index gives 0.
*/
enum { XPP_FONT_METRICS = 13 };

/*
** An output device: one static table per device; a front end may supply its
** own. The layout tells only the character device (kind 1) from the others,
** and the line breaker kind 0 from the rest.
*/
typedef struct XPPDevice {
    int32_t kind;
    int32_t firstLevel;
    int32_t lastLevel;
    /* 0: copies the arguments (null: the defaults of device index 1) into the
       context with copyInXPPArgs, sets baseLevel, levels, maxConstructWidth
       and splitReserve and scales widths to device units; 0 or an error code. */
    int (*beginLayout)(FmtInfo *ctx, const XPPArgs *args);
    /* 1: frees what the device cached for the layout; 0. */
    int (*endLayout)(FmtInfo *ctx);
    /* 2: one metric of a font at a level. */
    int (*fontMetric)(FmtInfo *ctx, int font, int level, int which);
    /* 3: the advance of one byte of text. */
    int (*charWidth)(FmtInfo *ctx, int ch, int font, int level);
    /* 4: sets the leaf's width, height and ascent for the text; the result
       goes to the leaf's extent. */
    int16_t (*stringExtent)(FmtInfo *ctx, const char *text, int font, int level, Box *leaf);
    /* 5: the box of a glyph code (128-264); codes below 247 may be cached. */
    Box *(*glyphBox)(FmtInfo *ctx, int code, int level);
    /* 6: the smallest size at which a stretchy glyph (248-264) stretches. */
    int (*stretchyMinimum)(FmtInfo *ctx, int code, int level);
    /* 7: sizes a stretchy glyph to a height or length; returns its width. */
    int (*stretchySize)(FmtInfo *ctx, Box *glyph, int level, int size);
    /* 8-11: drawing, with the line's render record. */
    int (*drawLeaf)(XPPRender *render, Box *leaf, int x, int y, int highlighted);
    int (*drawLeafPiece)(XPPRender *render, Box *leaf, int x, int y, int highlighted);
    int (*drawGlyph)(XPPRender *render, Box *glyph, int x, int y, int highlighted);
    int (*drawOverrunMark)(XPPRender *render, int y, int three, int height, int highlighted);
} XPPDevice;

/* ------------------------------------------------------------ arguments */

/* Where the labelling pass records the expressions of the labels it made, for
   a front end that resolves label references later. labels is a heap array
   (layoutFree) replaced at every layout with labels. */
typedef struct LabelRecord {
    int32_t hasLabels;
    int32_t count;
    ALGEB *labels;
} LabelRecord;

/*
** The layout arguments, copied into the context by the device's
** beginLayout. Callers fill them by field name, starting from
** DefaultXPPArgs; the order and widths are those front ends compile against.
*/
struct XPPArgs {
    const char *fontFace;     /* the metafile device's text face; not read by the layout */
    int32_t fontSize;         /* the metafile device's point size; not read by the layout */
    int32_t levels;           /* size levels asked for; beginLayout decides */
    int32_t pageWidth;
    int32_t pageHeight;
    int32_t indentamount;     /* per nesting level of statements */
    int32_t firstIndent;      /* left margin of the first line */
    int32_t continuationIndent; /* left margin of the later lines */
    int32_t lineSpacing;
    int32_t labelling;
    int32_t labelwidth;
    int32_t verboseproc;
    int32_t showassumed;
    int32_t displayprecision; /* digits after the point; -1 all */
    const char *imaginaryunit;
    int32_t longdelim;
    int32_t trailingsemicolon;
    int32_t compactdisplay;
    int32_t scientificx;
    LabelRecord *labelStore;
};

/* ----------------------------------------------------- lines and layouts */

/* The text leaf a line cuts, and the run of its text the line shows. */
typedef struct XPPSplitLeaf {
    Box *leaf;            /* null: no leaf is split on the line */
    int32_t offset;       /* first byte of the run in the leaf's text */
    int32_t length;       /* bytes in the run */
    int32_t x;            /* the run's x within the leaf */
    int32_t width;        /* the run's width */
} XPPSplitLeaf;

/*
** One output line: a horizontal window of the one long row the layout
** built, drawn by walking the tree from startSlot and clipping to the
** window. In the "lb" area.
*/
typedef struct XPPLine {
    int32_t usedWidth;    /* right edge of what it holds, from the window's left edge */
    int32_t height;
    int32_t baseline;     /* from the line's top */
    int16_t number;
    int16_t indentLevel;
    int32_t y;            /* the line's top on the page */
    int32_t xOffset;      /* where the window starts on the page */
    int16_t continuation; /* continues the previous line without a line end */
    BoxSlot *startSlot;   /* the line's coordinates are relative to this slot's box */
    int32_t originX;      /* the start box's position in the unbroken layout */
    int32_t originY;
    int32_t windowLeft;   /* relative to originX */
    int32_t windowRight;
    int32_t windowTop;    /* absolute */
    XPPSplitLeaf split;   /* the first leaf split on the line */
} XPPLine;

/* Line alignment of a broken layout. */
enum { XPP_ALIGN_AS_BROKEN = 0, XPP_ALIGN_INDENTED = 1, XPP_ALIGN_CENTRED = 2 };

/* The result of FormatDAG (in "fmt"); LineBreak fills the lines. */
typedef struct XPPLayout {
    int32_t lineCount;
    XPPLine **lines;      /* in "lb" */
    BoxSlot root;         /* at (0, 0), holding the root box */
    uint32_t level;       /* the base size level */
    int32_t totalHeight;
    int32_t alignMode;
} XPPLayout;

/* What a driver hands to xpp_render and the draw operations for one line. */
struct XPPRender {
    FmtInfo *ctx;
    int32_t clipRight;    /* the line's window, relative to its origin */
    int32_t clipLeft;
    int32_t xOffset;      /* the line's x offset, for the device's own use */
    int32_t shift;        /* clipLeft - xOffset: window x is drawn at x - shift */
    int32_t reserved;     /* 0 */
    XPPSplitLeaf *split;  /* the line's split leaf; null once it has been drawn */
};

typedef struct XPPRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} XPPRect;

/* ------------------------------------------------------------- contexts */

/*
** The format context, made zeroed by newFmtInfo. The switches come from the
** layout arguments (beginLayout through copyInXPPArgs); the rest is set by
** the layout as it works.
*/
struct FmtInfo {
    XPPDevice *device;
    MemArea fmtArea;          /* "fmt": everything of the current layout */
    MemArea lbArea;           /* "lb": the line records of the current breaking */
    BoxTab *boxTab;           /* while a layout runs, else null */
    XPPLayout *layout;        /* the last FormatDAG's, null after a failure */
    void *lineState;          /* the line breaker's working record while it runs */
    void *deviceData;         /* the driver's: grid, LaTeX writer, metafile state */
    uint32_t baseLevel;       /* size level of the root */
    int32_t levels;           /* size levels; a level is clamped to levels - 1 */
    int32_t pageWidth;
    int32_t pageHeight;
    int32_t indentamount;
    int32_t firstIndent;
    int32_t continuationIndent;
    int32_t lineSpacing;
    int32_t maxConstructWidth; /* widest two-dimensional construct before its one-line form */
    int32_t splitReserve;     /* room kept at the right of a line that ends in a split text */
    ALGEB procedure;          /* the procedure or module whose body is laid out, else 0 */
    int32_t procedureDepth;
    uint8_t inRememberTable;
    uint8_t codeText;         /* one-line program-text form ("linear mode") */
    uint8_t labelling;
    uint8_t keepPaths;        /* slots record operand paths; a front end sets it */
    int32_t verboseproc;
    int32_t labelwidth;
    uint32_t showassumed;
    int32_t displayprecision; /* -1: all digits */
    const char *imaginaryunit;
    uint8_t longdelim;
    uint8_t trailingsemicolon;
    uint8_t scientificx;
    uint8_t compactdisplay;
    uint8_t selectionShown;
    XPPRect selectionRect;    /* in root-box coordinates */
    int32_t assumedCapacity;
    Box **assumedNames;       /* one name leaf per distinct assumed name, in "fmt" */
    LabelRecord *labelStore;
    XPPErrorCode errorCode;   /* of the last failed step; 0 after a successful layout */
    uint32_t noPaths;         /* set by a successful layout made without keepPaths */
    FmtInfo *next;            /* in the list of the FmtDAG it belongs to */
};

/* A formatted-expression copy: the expression copied into an area of its
   own, so that it outlives the areas and edits of the caller, and the
   contexts that show it. */
typedef struct FmtDAG {
    MemArea area;             /* "dag" */
    ALGEB root;
    FmtInfo *contexts;        /* linked through next; deleted with the copy */
} FmtDAG;

/* ------------------------------------------------------------ DAG paths */

/* A growable stack of operand indices from the root of an expression
   (malloc'ed; owned by whoever made it). Entry 0 is taken at the root. */
typedef struct DagPath {
    int64_t capacity;
    int64_t count;
    int64_t *items;           /* null while nothing was pushed */
} DagPath;

/* A selection: an operand range of the node at the end of path. first 0 and
   last -1 mean the node itself. */
typedef struct DagSel {
    DagPath *path;
    uint32_t active;
    int64_t first;
    int64_t last;
} DagSel;

/* A displayed expression that a front end edits: the area that holds its
   nodes (every edit allocates there), its root and its selection. */
typedef struct DisplayedExpr {
    MemArea *area;
    ALGEB root;
    DagSel *sel;
} DisplayedExpr;

/* A mark: a chain of nodes from the root box down to a point (heap). */
typedef struct XPPMarkNode {
    Box *box;
    int32_t index;            /* inner node: the slot; end node: the character offset */
    int32_t isMain;           /* the index names a main slot (1) or a decoration (0) */
    int32_t xOffset;          /* end node: the position's x within the leaf */
    int32_t isEnd;
    struct XPPMarkNode *next; /* deeper */
    struct XPPMarkNode *prev; /* outer */
} XPPMarkNode;
typedef XPPMarkNode XPPMark;

/* The character callbacks of the drivers: a non-zero answer stops output. */
typedef int (*XPPCharProc)(void *data, int ch);
typedef int (*XPPAttribProc)(void *data, int slot);

#ifdef __cplusplus
extern "C" {
#endif

/* The message of a code: null for 0, "unknown error" above 6. */
FRONTCORE_API const char *XPPErrorMessage(unsigned code);

/* The display form of an expression in the engine's normal form: a new
   expression in the current area (shared parts stay shared), the argument
   unchanged; null for null. */
FRONTCORE_API ALGEB PrintDenormalize(ALGEB expr);

/* Fills the arguments for device index 0..5 (any other index leaves the page
   size, indents and spacing 0), with the switches from the interface
   variables when settings is given; a null out does nothing. */
FRONTCORE_API void DefaultXPPArgs(unsigned index, XPPArgs *out, const IFVars *settings);
/* Copies the size levels, geometry and switches of args into the context. */
FRONTCORE_API void copyInXPPArgs(FmtInfo *ctx, const XPPArgs *args);

/* A zeroed context for the device (null: the character device) with its
   "fmt" and "lb" areas, or null when it cannot be had. */
FRONTCORE_API FmtInfo *newFmtInfo(XPPDevice *device);
/* Frees both areas and the context; the device's own data is the driver's. */
FRONTCORE_API void deleteFmtInfo(FmtInfo *ctx);
/* Lays expr out (everything of the previous layout dies first): 0, the
   device's beginLayout code, or 5 with the precise code in errorCode. */
FRONTCORE_API XPPErrorCode FormatDAG(FmtInfo *ctx, ALGEB expr, const XPPArgs *args);
/* Discards the previous lines and splits the layout into lines of the
   context's page width; can be repeated on one layout. */
FRONTCORE_API XPPErrorCode LineBreak(FmtInfo *ctx);

/* A copy of expr in an area of its own, or null. */
FRONTCORE_API FmtDAG *newFmtDAG(ALGEB expr);
/* Frees every context on the copy's list, its area and the copy; null is allowed. */
FRONTCORE_API void deleteFmtDAG(FmtDAG *copy);

/* A box of the kind at the size level from the context's "fmt" area: width
   and height -1, no expression, no slots. */
FRONTCORE_API Box *allocBox(FmtInfo *ctx, int kind, int level);
/* Empties the context's box table and drops it. */
FRONTCORE_API void deleteBoxTab(FmtInfo *ctx);

/* count bytes from a layout area, at least one 8-byte word more than
   count / 8; on failure the layout's failure exit runs with 3. */
FRONTCORE_API void *allocBytes(MemArea *area, size_t count);
/* Whether word index of expr is a raw machine integer rather than an
   expression: every index of LOCAL, PARAM and LEXICAL, the odd indexes from
   3 on of a SERIES (its exponents). */
FRONTCORE_API int isImmediateIntAtIdx(ALGEB expr, int64_t index);

/* Entry k of a DAG path; -1 outside 0 .. count - 1 or for a null path. */
FRONTCORE_API int64_t dagPathGetEntry(const DagPath *path, int64_t k);

/*
** Lays expr out on the character-cell device within args' page width (a
** negative width: the same width in one-line program-text form, stored back
** positive) and writes it row by row to writeChar, with colour-slot changes
** to writeAttrib when useColour is set. 0, or an XPPErrorCode: 1 without
** writeChar, 3 when no context can be made, 6 when a callback stopped it.
*/
FRONTCORE_API int xppChar(ALGEB expr, XPPArgs *args, XPPCharProc writeChar,
                          XPPAttribProc writeAttrib, int useColour, void *data);

/*
** Draws one line of a broken layout through the draw operations of the
** render record's device: the slot's box at (x, y), x in the line's window
** (drivers pass the line's start slot, 0 and its origin y minus its window
** top). Returns what the last draw operation returned.
*/
FRONTCORE_API int xpp_render(XPPRender *render, BoxSlot *slot, int x, int y);
/*
** The part of the laid-out expression inside the context's selection
** rectangle as one-line program text (heap; the caller frees it), or null
** when it cannot be made whole.
*/
FRONTCORE_API char *xpp_render_as_text(FmtInfo *ctx);

/*
** Marks and selections, for a front end that lets the user point into a
** displayed result. A mark (heap, the caller's; freed with deleteXPPMark)
** holds for the layout it was set on, until the context's next FormatDAG or
** LineBreak. Line numbers outside the layout's lines give null, -1 or
** nothing written.
*/
/* The mark of the point (x, y) of the line (x from the line's left edge as
   shown, indent level times indentamount in), hung below outer when given;
   its first node, or null. preferMain: a point near a power's invisible
   caret goes into the operand beside it. */
FRONTCORE_API XPPMarkNode *setXPPMark(FmtInfo *ctx, XPPMarkNode *outer, int line, int x, int y, int preferMain);
/* Where the mark lies on the line, as setXPPMark counts x: the position
   before its character, kind 2 and the height of its leaf or glyph. */
FRONTCORE_API void resolveXPPMark(FmtInfo *ctx, XPPMark *mark, int line, int *x, int *y, int *kind, int *value);
/* A new mark at the start of the leaf before (direction 0) or after (1) the
   mark's, through operands only; null at either end or for another
   direction. */
FRONTCORE_API XPPMark *moveXPPMark(FmtInfo *ctx, XPPMark *mark, int direction);
/* Frees the node and the nodes below it; null does nothing. */
FRONTCORE_API void deleteXPPMark(FmtInfo *ctx, XPPMark *mark);
/* Sets and shows the selection rectangle between two marks (a missing mark:
   the whole expression) and, when sel is given, the selection of the
   expression; 1, or what dagSelSetVisualSelection answers. */
FRONTCORE_API int setXPPSelection(FmtInfo *ctx, XPPMark *a, XPPMark *b, DagSel *sel);
/* Hides the selection; the rectangle is kept. */
FRONTCORE_API void clearXPPSelection(FmtInfo *ctx);
/* The first line whose window holds the layout x position, or -1. */
FRONTCORE_API int getXPPLineNumberOfPoint(FmtInfo *ctx, int x);
/* The slot whose box holds (x, y), else the one with the nearest centre, of
   those a mark can go into (distance its square); -1 and 0xFFFFFFFF when
   there is none. */
FRONTCORE_API int nearestSlot(const BoxSlot *slots, int count, int x, int y, uint32_t *distance);
/* Whether the node goes on through a main slot, or through a decoration. */
FRONTCORE_API int markAtMainSlot(const XPPMarkNode *node);
FRONTCORE_API int markAtDecoration(const XPPMarkNode *node);
/* The slot the node goes on through, or null. */
FRONTCORE_API BoxSlot *markNodeSlot(const XPPMarkNode *node);

/* A selection with an empty path, nothing selected, or null. */
FRONTCORE_API DagSel *dagSelNew(void);
/* Frees the selection and its path; null does nothing. */
FRONTCORE_API void dagSelDelete(DagSel *sel);
/* A deep copy (null for null); without a path when the path cannot be copied. */
FRONTCORE_API DagSel *dagSelCopy(const DagSel *sel);
/* -1 when a lies before b in the expression, 1 after, 0 for equal
   selections, -2 for overlapping ranges of one node; when one lies inside
   the other's range, the answer of its side and *contained 1. */
FRONTCORE_API int dagSelCompare(const DagSel *a, const DagSel *b, int *contained);
/* Sets the selection rectangle of sel and shows it when sel is active: 1;
   0 when sel no longer fits the layout (null sel hides the selection). */
FRONTCORE_API int dagSelSetVisualSelection(FmtInfo *ctx, DagSel *sel);

#ifdef __cplusplus
}
#endif

#endif

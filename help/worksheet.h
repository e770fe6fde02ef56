/*
** Classic worksheets: reading the brace-object format and rendering it.
**
** A worksheet is a list of objects "{TAG fields... nested objects... }". The
** reader pulls bytes one at a time from a caller's source, so a help page is
** rendered as it is read and never held twice. Handlers are found by tag in
** one table (WorksheetTagTable) whose rows are marked text or HTML; a handler
** reads the fields it knows and leaves the rest of its object to the skip that
** follows it, so unknown fields and tags are never errors.
**
** The renderers keep one process-wide state record. Every rendering starts it
** from its process-start values: what one help page leaves behind (the
** visibility of its last paragraph, a prompt) must never decide what the next
** page shows. One rendering at a time per process.
**
** Worksheets come from help databases and files, so nothing in them is
** trusted: integer fields saturate, nesting of object lists is bounded, and
** a malformed object ends the rendering through userror with its message.
*/
#ifndef TAVIX_HELP_WORKSHEET_H
#define TAVIX_HELP_WORKSHEET_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/dag.h"

/* The next byte of the worksheet text; 0 or -1 at the end. Any other value
   is a byte (taken modulo 256), so a source that hands out 0xFF as 255 or
   as a negative char value both keep it as text. */
typedef int (*WorksheetSource)(void *data);
/* Receives one output byte; the result is not read. */
typedef int64_t (*WorksheetCharProc)(void *data, int ch);
/* Receives an attribute change (WorksheetAttribute); the result is not read. */
typedef int64_t (*WorksheetAttribProc)(void *data, int attribute);
/* Every tag's handler: called after the tag, it reads its fields from source. */
typedef void (*WorksheetHandler)(const char *section, WorksheetSource source, WorksheetCharProc putc,
                                 WorksheetAttribProc attrib, void *data);

enum WorksheetAttribute { WORKSHEET_PLAIN = 0, WORKSHEET_EMPHASIS = 3, WORKSHEET_LINK = 4 };
enum WorksheetMode { WORKSHEET_TEXT = 0, WORKSHEET_HTML = 1, WORKSHEET_HTML_HELP_PAGE = 2 };

enum {
    WORKSHEET_TAG_MAX = 19,        /* characters of a tag that count */
    WORKSHEET_UNLIMITED_WIDTH = 9999,
    /* Object lists inside object lists (SECT, EXCHG, PARA). Help pages nest
       a handful deep; this stays far below what the stack holds even with
       sanitizers and a 1 MB main-thread stack. */
    WORKSHEET_MAX_NESTING = 200,
    WORKSHEET_TABLE_BOUNDARIES = 1024,
    WORKSHEET_CHAR_STYLE_VALUES = 15,
    WORKSHEET_PARA_STYLE_VALUES = 14
};

/* A character style: built in, or defined by the page (CSTYLE, or the
   character part of a PSTYLE). values are the object's 15 integers. */
struct CharStyle {
    std::string name;
    std::string font;
    int32_t unused = 0;
    int32_t number = 0;
    int32_t values[WORKSHEET_CHAR_STYLE_VALUES] = {};

    int32_t pointSize() const { return values[1]; }
    int32_t red() const { return values[2]; }
    int32_t green() const { return values[3]; }
    int32_t blue() const { return values[4]; }
    bool italic() const { return values[6] > 0; }
    bool bold() const { return values[7] > 0; }
    bool underline() const { return values[8] > 0; }
};

/* A paragraph style; values are the object's 14 integers. */
struct ParaStyle {
    std::string name;
    int32_t first = 0;
    int32_t number = 0;
    int32_t third = 0;
    int32_t values[WORKSHEET_PARA_STYLE_VALUES] = {};
    CharStyle chars;

    int32_t alignment() const { return values[0]; }
    int32_t bulletKind() const { return values[13]; }
};

/* One row of the tag table. */
typedef struct WorksheetTagRow {
    const char *tag;
    int html;                      /* 0: a text row; 1: an HTML row */
    WorksheetHandler handler;
} WorksheetTagRow;

/* The dispatch rows: the text rows first, in their fixed order. */
typedef struct WorksheetTagTable {
    const WorksheetTagRow *rows;
    size_t count;
} WorksheetTagTable;

extern const WorksheetTagTable g_worksheetTags;

/* The renderers' state. The initialisers are the values at process start,
   which every rendering starts from. */
struct WorksheetRenderState {
    bool objectClosed = false;     /* the current object's "}" is already read */
    int32_t width = 0;             /* columns for wrapping */
    const char *linkPrefix = "";   /* around HTML link targets */
    const char *linkSuffix = "";
    bool beforeFirstName = false;  /* no named paragraph and no ended section yet */
    bool suppressBlankLine = false;/* the next heading gets no blank line before it */
    int32_t mode = WORKSHEET_TEXT;
    bool show = false;             /* the current paragraph passes the section filter */
    bool sectionStart = false;     /* the next paragraph is the first of a section */
    int32_t paraStyle = 0;
    char *prompt = nullptr;        /* LongString of the current paragraph, or null */
    bool wmitable = false;         /* the current paragraph's name */
    bool examples = false;
    bool seealso = false;
    int64_t column = 0;            /* output column the wrapper has reached */

    /* the HTML rendering's own */
    int32_t sectionDepth = 0;      /* SECT objects open */
    bool paramsSeen = false;       /* "Calling Sequences:" or "Parameters:" was read */
    bool blockquoteOpen = false;   /* the parameter block's BLOCKQUOTE */
    int32_t lastSize = 3;          /* relative font size of the previous styled run */
    int32_t lastColour = 0;        /* its colour, 0xRRGGBB */
    bool tableReady = false;       /* the fixed-width paragraph's layout is worked out */
    int32_t tableColumns = 0;
    int32_t tableBoundaries[WORKSHEET_TABLE_BOUNDARIES] = {};
    int64_t tableColumn = 0;       /* column the table-row writer reached */
    int64_t written = 0;           /* bytes the HTML writers have put out */
    int64_t linkEnd = -1;          /* `written` where the last link ended */
    /* the page's styles by number, each the newest definition of its
       number: a page may define thousands, and every run looks its style
       up, so a lookup must not cost the styles defined before it */
    std::unordered_map<int32_t, CharStyle> charStyles;
    std::unordered_map<int32_t, ParaStyle> paraStyles;

    /* the reader's own bookkeeping */
    int32_t nesting = 0;           /* object lists open */
    bool sourceEnded = false;      /* the source said end; it is not asked again */
};

extern WorksheetRenderState g_worksheetState;

extern "C" {

/* Renders a worksheet as one HTML page titled title (none when null),
   writing link targets between linkPrefix and linkSuffix (null: empty).
   The section filter does not restrict HTML: every paragraph is written.
   The page's text never becomes markup: it is written as entities. */
void renderWorksheetHTML(const char *title, const char *section, WorksheetSource source, WorksheetCharProc putc,
                         const char *linkPrefix, const char *linkSuffix, int64_t width, void *data);

/* Renders a worksheet as text, wrapped at width columns (0 or less: 9999),
   showing only the section named by section ("info": the page's opening
   paragraphs) unless it is null or empty. */
void renderWorksheetText(const char *section, WorksheetSource source, WorksheetCharProc putc,
                         WorksheetAttribProc attrib, int64_t width, void *data);

/* Reads objects until the text ends or the enclosing object's "}". */
void readWorksheetObjects(const char *section, WorksheetSource source, WorksheetCharProc putc,
                          WorksheetAttribProc attrib, void *data);
/* Skips the rest of the current object. */
void skipWorksheetObject(WorksheetSource source, void *data);
/* Reads one string field after its opening quote: its decoded text as a new
   LongString when keep is set, otherwise null. */
char *readWorksheetString(WorksheetSource source, int keep, void *data);
/* Writes text wrapped at width (0 or less: 9999) from g_worksheetState.column
   on, indent after every line end, reserve columns kept free at the right (a
   backslash ends every line it breaks when reserve is not 0). */
void wrapWorksheetText(const char *text, int64_t width, const char *indent, int attribute, int32_t reserve,
                       WorksheetCharProc putc, WorksheetAttribProc attrib, void *data);

}

/* ------------------------------------------- what handlers have in common */

/* Thrown when the error procedure returns from a format error, so that the
   rendering ends there as the error asks; the entry points catch it. */
struct WorksheetStop {};

/* Raises message through userror; never returns. */
[[noreturn]] void worksheetFormatError(const char *message);

/* Starts a rendering: disposes of what a failed one left and sets every
   field to its process-start value, then the given ones. */
void worksheetBeginRendering(int32_t mode, int64_t width, const char *linkPrefix, const char *linkSuffix);

/* The next byte (0..255), or -1 once the source has ended. */
int worksheetNextByte(WorksheetSource source, void *data);

/* Reads an integer field into *value (saturated to 32 bits); false when it
   is missing (the object closed, or the text ended, first). */
bool worksheetReadInteger(WorksheetSource source, void *data, int32_t *value);

/* Moves past the opening quote of the next string field; false when the
   object closes or the text ends first. */
bool worksheetFindString(WorksheetSource source, void *data);
/* Moves past the next byte wanted in the current object, as above. */
bool worksheetSeek(WorksheetSource source, void *data, int wanted);

/* A string field read and decoded one byte at a time. */
struct WorksheetStringReader {
    WorksheetSource source;
    void *data;
    bool done;                     /* the string has ended */
    /* The next decoded byte (0..255), or -1 from the string's end on. */
    int next();
    /* Reads to the string's end. */
    void drain();
};

/* A string field as a LongString, or null when it is missing. */
char *worksheetReadStringField(WorksheetSource source, void *data);

/* Disposes of a LongString when it goes out of scope. */
class WorksheetText {
public:
    explicit WorksheetText(char *text) : text_(text) {}
    ~WorksheetText();
    WorksheetText(const WorksheetText &) = delete;
    WorksheetText &operator=(const WorksheetText &) = delete;
    char *get() const { return text_; }
    explicit operator bool() const { return text_ != nullptr; }

private:
    char *text_;
};

/* Holds a paragraph's prompt in the state while the paragraph lasts, and
   gives the enclosing paragraph's back at its end, by any way out. */
class WorksheetPromptScope {
public:
    explicit WorksheetPromptScope(char *prompt) : outer_(g_worksheetState.prompt) { g_worksheetState.prompt = prompt; }
    ~WorksheetPromptScope();
    WorksheetPromptScope(const WorksheetPromptScope &) = delete;
    WorksheetPromptScope &operator=(const WorksheetPromptScope &) = delete;

private:
    char *outer_;
};

/* Reads count integer fields and then a string field, or raises message. */
char *worksheetIntegersThenString(WorksheetSource source, void *data, int32_t *values, int count,
                                  const char *message);

/* Reads an XPPMATH object's fields and parses its expression, or raises
   the math message. */
ALGEB worksheetReadMath(WorksheetSource source, void *data);
/* Lays expr out at the page width, at the left edge when the page has no
   width; the result of the layout is not used. */
void worksheetLayOutMath(ALGEB expr, WorksheetCharProc putc, WorksheetAttribProc attrib, void *data);

/* ------------------------------------------------------------------- HTML */

/* How writeHTMLText writes page text. */
enum WorksheetHTMLKind {
    WORKSHEET_HTML_RAW,            /* every byte unchanged (the renderer's own markup) */
    WORKSHEET_HTML_ENTITIES,       /* the four entities, nothing else changed */
    WORKSHEET_HTML_ESCAPED,        /* entities; a line feed gets "<br>" and the continuation */
    WORKSHEET_HTML_PREFORMATTED,   /* entities; a line feed gets the continuation */
    WORKSHEET_HTML_NONBREAKING     /* as escaped, blanks and tabs as "&nbsp;" */
};

/* Where HTML goes: the handler's character callback (null writes nothing). */
struct WorksheetOut {
    WorksheetCharProc putc;
    void *data;
};

/* Writes text in kind; in the continuation, "<PROMPT>" stands for the
   current paragraph's prompt. */
void writeHTMLText(WorksheetOut out, const char *text, WorksheetHTMLKind kind, const char *continuation);
/* Writes one text run with its character style's tags. */
void writeStyledRun(WorksheetOut out, int32_t style, const char *text);
/* Writes fixed-width text as table rows; returns the column reached. */
int64_t writeTableRows(WorksheetOut out, const char *text, int32_t count, const int32_t *boundaries,
                       int64_t startColumn, bool close);
/* Works out the table layout of a fixed-width text into the state. */
void worksheetTableLayout(const char *text);
/* The paragraph style of number for the HTML rendering, or null. */
const ParaStyle *worksheetParaStyle(int32_t number);

/* The text rows' handlers; EXCHG and XPPEDIT serve HTML as well. */
void worksheetSection(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetExchange(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetParagraph(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetTextRun(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetInputLine(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetMath(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetEdit(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetLink(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetVersion(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);

/* The HTML rows' own handlers. */
void worksheetHTMLSection(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetHTMLParagraph(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetHTMLTextRun(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetHTMLInputLine(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetHTMLMath(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetHTMLLink(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetHTMLStyleTable(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetHTMLCharStyle(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetHTMLParaStyle(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);
void worksheetHTMLVersion(const char *, WorksheetSource, WorksheetCharProc, WorksheetAttribProc, void *);

#endif

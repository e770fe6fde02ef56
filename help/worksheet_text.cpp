/*
** Rendering classic worksheets as text for a character terminal: the text
** rows' handlers and renderWorksheetText.
**
** Paragraph visibility follows the section filter: a section restarts it,
** a named paragraph decides it, and unnamed paragraphs inside a section
** inherit it, so a help page's "examples" part shows with its unnamed
** continuation paragraphs. A hidden paragraph reads only its own fields and
** leaves its contents to the skip, so nothing of it reaches the output.
**
** A paragraph's prompt belongs to that paragraph alone: it is restored to
** the enclosing paragraph's (none at the top) when the paragraph ends, by
** any way out, so an input line outside a paragraph never sees a prompt
** that is gone.
*/
#include <string.h>

#include <vector>

#include "core/dotm_reader.h"
#include "core/longstring.h"
#include "help/worksheet.h"
#include "layout/common_margin.h"
#include "layout/layout.h"

namespace {

WorksheetRenderState &S = g_worksheetState;

void putRaw(WorksheetCharProc putc, void *data, int c)
{
    if (putc)
        putc(data, c);
}

void wrap(const char *text, const char *indent, int attribute, int32_t reserve, WorksheetCharProc putc,
          WorksheetAttribProc attrib, void *data)
{
    wrapWorksheetText(text, S.width, indent, attribute, reserve, putc, attrib, data);
}

bool isHeading(int32_t style) { return style >= 3 && style <= 5; }

/* Character styles that stand for emphasis or fixed text in help pages. */
bool isHelpCharStyle(int32_t style)
{
    static const int32_t kStyles[] = {-1, 22, 23, 24, 25, 30, 35, 36, 37, 39, 40, 41, 42, 43, 44};
    for (int32_t s : kStyles)
        if (s == style)
            return true;
    return false;
}

void updateVisibility(const char *section, const char *name)
{
    S.wmitable = false;
    bool named = name[0] != '\0';
    if (!S.sectionStart && !named)
        return;
    if (named)
        S.beforeFirstName = false;
    bool filtered = section && section[0];
    bool info = filtered && strcmp(section, "info") == 0;
    S.show = !filtered || (info && S.beforeFirstName) || (named && strcmp(name, section) == 0) ||
             (S.show && info && strcmp(name, "wmitable") == 0);
    S.examples = strcmp(name, "examples") == 0;
    S.seealso = strcmp(name, "seealso") == 0;
    S.wmitable = strcmp(name, "wmitable") == 0;
    S.sectionStart = false;
}

/* The layout calls back with its own types; output goes on to the page's
   callbacks, and nothing the page's callbacks say stops the layout. */
struct MathOutput {
    WorksheetCharProc putc;
    WorksheetAttribProc attrib;
    void *data;
};

int mathChar(void *out, int ch)
{
    MathOutput *o = static_cast<MathOutput *>(out);
    putRaw(o->putc, o->data, ch);
    return 0;
}

int mathAttribute(void *out, int slot)
{
    MathOutput *o = static_cast<MathOutput *>(out);
    o->attrib(o->data, slot);
    return 0;
}

int mathSourceChar(void *reader) { return static_cast<WorksheetStringReader *>(reader)->next(); }
void ignoreEnd(void *, int64_t) {}
void ignoreError(void *, int64_t, const char *) {}

} // namespace

WorksheetPromptScope::~WorksheetPromptScope()
{
    if (S.prompt)
        DisposeString(S.prompt);
    S.prompt = outer_;
}

char *worksheetIntegersThenString(WorksheetSource source, void *data, int32_t *values, int count,
                                  const char *message)
{
    for (int i = 0; i < count; i++)
        if (!worksheetReadInteger(source, data, &values[i]))
            worksheetFormatError(message);
    char *text = worksheetReadStringField(source, data);
    if (!text)
        worksheetFormatError(message);
    return text;
}

void worksheetSection(const char *section, WorksheetSource source, WorksheetCharProc putc,
                      WorksheetAttribProc attrib, void *data)
{
    S.show = false;
    S.sectionStart = true;
    readWorksheetObjects(section, source, putc, attrib, data);
    S.beforeFirstName = false;
}

void worksheetExchange(const char *section, WorksheetSource source, WorksheetCharProc putc,
                       WorksheetAttribProc attrib, void *data)
{
    readWorksheetObjects(section, source, putc, attrib, data);
}

void worksheetParagraph(const char *section, WorksheetSource source, WorksheetCharProc putc,
                        WorksheetAttribProc attrib, void *data)
{
    static const char kMessage[] = "invalid paragraph object format";
    int32_t style, ignored;
    if (!worksheetReadInteger(source, data, &style))
        worksheetFormatError(kMessage);
    char *prompt = worksheetReadStringField(source, data);
    if (!prompt)
        worksheetFormatError(kMessage);
    WorksheetPromptScope scope(prompt);
    if (!worksheetReadInteger(source, data, &ignored))
        worksheetFormatError(kMessage);
    WorksheetText name(worksheetReadStringField(source, data));
    if (!name)
        worksheetFormatError(kMessage);

    S.paraStyle = style;
    updateVisibility(section, name.get());
    if (!S.show)
        return;
    bool examples = S.examples;
    S.column = 0;
    if (isHeading(style)) {
        if (!S.suppressBlankLine)
            putRaw(putc, data, '\n');
        S.suppressBlankLine = false;
    }
    const char *prefix = style == 14 ? "  " : style == 15 || style == 16 ? "- " : style == 17 ? "    " : "";
    wrap(prefix, "", WORKSHEET_PLAIN, 0, putc, attrib, data);
    readWorksheetObjects(section, source, putc, attrib, data);
    bool single = isHeading(style) || style == 17 || (style == 11 && examples);
    putRaw(putc, data, '\n');
    if (!single)
        putRaw(putc, data, '\n');
    S.column = 0;
}

void worksheetTextRun(const char *, WorksheetSource source, WorksheetCharProc putc, WorksheetAttribProc attrib,
                      void *data)
{
    int32_t fields[2];   /* character style, not used */
    WorksheetText text(worksheetIntegersThenString(source, data, fields, 2, "invalid text object format"));
    int32_t style = fields[0];
    int32_t para = S.paraStyle;
    const char *indent = para >= 14 && para <= 16 ? "  " : para == 17 ? "    " : "";
    int attribute = WORKSHEET_PLAIN;
    if (style == 26) {
        attribute = WORKSHEET_EMPHASIS;
    } else if (isHelpCharStyle(style)) {
        if (isHeading(para)) {
            attribute = WORKSHEET_EMPHASIS;
        } else if (S.examples && para != 2 && para != 6) {
            /* example code reads as a comment block */
            if (S.column == 0)
                wrap("# ", "", WORKSHEET_PLAIN, 0, putc, attrib, data);
            indent = "# ";
        }
    }
    wrap(text.get(), indent, attribute, 0, putc, attrib, data);
}

void worksheetInputLine(const char *, WorksheetSource source, WorksheetCharProc putc,
                        WorksheetAttribProc attrib, void *data)
{
    int32_t fields[3];   /* reserve, two not used */
    WorksheetText text(worksheetIntegersThenString(source, data, fields, 3, "invalid Tavix text object format"));
    int32_t reserve = fields[0];
    if (reserve == 0) {
        wrap(text.get(), "", WORKSHEET_PLAIN, 0, putc, attrib, data);
        return;
    }
    const char *prompt = S.prompt ? S.prompt : "";
    wrap(prompt, "", WORKSHEET_PLAIN, reserve, putc, attrib, data);
    wrap(text.get(), prompt, WORKSHEET_PLAIN, reserve, putc, attrib, data);
}

ALGEB worksheetReadMath(WorksheetSource source, void *data)
{
    static const char kMessage[] = "invalid math object format";
    int32_t ignored;
    if (!worksheetReadInteger(source, data, &ignored) || !worksheetFindString(source, data))
        worksheetFormatError(kMessage);
    WorksheetStringReader reader{source, data, false};
    ALGEB expr = ParseDotM(mathSourceChar, ignoreEnd, ignoreError, ignoreError, 0, nullptr, 0, nullptr, nullptr,
                           &reader, nullptr);
    reader.drain();
    if (expr == 0 || IsNodeOfType(expr, ERROR))
        worksheetFormatError(kMessage);
    return expr;
}

void worksheetLayOutMath(ALGEB expr, WorksheetCharProc putc, WorksheetAttribProc attrib, void *data)
{
    XPPArgs args = {
        .fontFace = "",
        .fontSize = 0,
        .levels = 0,
        .pageWidth = S.width,
        .pageHeight = 999999,
        .indentamount = 4,
        .firstIndent = 0,
        .continuationIndent = 0,
        .lineSpacing = 1,
        .labelling = 1,
        .labelwidth = 20,
        .verboseproc = 1,
        .showassumed = 0,
        .displayprecision = -1,
        .imaginaryunit = "I",
        .longdelim = 0,
        .trailingsemicolon = 0,
        .compactdisplay = 0,
        .scientificx = 0,
        .labelStore = nullptr,
    };
    MathOutput out{putc, attrib, data};
    /* a layout that fails leaves the page going: the rest is still text */
    if (S.width != WORKSHEET_UNLIMITED_WIDTH) {
        (void)xppChar(expr, &args, mathChar, attrib ? mathAttribute : nullptr, attrib != nullptr, &out);
        return;
    }
    /* with no width the layout centres on a page of 9999 columns, some five
       thousand blanks right of anything a reader sees: held, and sent less
       the margin its rows share */
    LaidEvents held;
    (void)xppChar(expr, &args, holdLaidChar, attrib ? holdLaidColour : nullptr, attrib != nullptr, &held);
    dropCommonMargin(held.events);
    for (const LaidEvent &e : held.events) {
        if (e.colour)
            mathAttribute(&out, e.value);
        else
            mathChar(&out, e.value);
    }
}

void worksheetMath(const char *, WorksheetSource source, WorksheetCharProc putc, WorksheetAttribProc attrib,
                   void *data)
{
    worksheetLayOutMath(worksheetReadMath(source, data), putc, attrib, data);
}

void worksheetEdit(const char *, WorksheetSource source, WorksheetCharProc putc, WorksheetAttribProc attrib,
                   void *data)
{
    int32_t fields[2];   /* not used, reserve */
    WorksheetText text(worksheetIntegersThenString(source, data, fields, 2, "invalid edit object format"));
    if (S.mode == WORKSHEET_TEXT) {
        wrap(text.get(), "", WORKSHEET_PLAIN, fields[1], putc, attrib, data);
        return;
    }
    /* in HTML the text stays text: its markup characters become entities.
       It is not wrapped: a browser lays the lines out anew, so a reserve's
       backslash would stand inside a line as text, and the wrapper, counting
       the markup before it as columns, broke lines where the text has no
       blank, which a browser shows as one */
    writeHTMLText({putc, data}, text.get(), WORKSHEET_HTML_ENTITIES, "");
}

void worksheetLink(const char *, WorksheetSource source, WorksheetCharProc putc, WorksheetAttribProc attrib,
                   void *data)
{
    static const char kMessage[] = "invalid link object format";
    int32_t style, kind;
    if (!worksheetReadInteger(source, data, &style))
        worksheetFormatError(kMessage);
    WorksheetText text(worksheetReadStringField(source, data));
    if (!text || !worksheetReadInteger(source, data, &kind))
        worksheetFormatError(kMessage);
    WorksheetText target(worksheetReadStringField(source, data));
    if (!target)
        worksheetFormatError(kMessage);

    const char *indent = S.seealso ? "          " : "  ";
    if (kind == 2) {
        /* a topic path: its parts are the parts of a comma name */
        for (char *p = target.get(); *p; p++)
            if (*p == '/')
                *p = ',';
        kind = 5;
    }
    if (kind != 5) {
        wrap(target.get(), indent, WORKSHEET_LINK, 0, putc, attrib, data);
    } else if (S.wmitable || S.seealso) {
        wrap(S.wmitable ? text.get() : target.get(), indent, WORKSHEET_LINK, 0, putc, attrib, data);
    } else if (strcmp(text.get(), target.get()) == 0) {
        wrap(text.get(), "  ", WORKSHEET_LINK, 0, putc, attrib, data);
    } else {
        wrap(text.get(), "  ", WORKSHEET_PLAIN, 0, putc, attrib, data);
        wrap(" (", "  ", WORKSHEET_PLAIN, 0, putc, attrib, data);
        wrap(target.get(), "  ", WORKSHEET_LINK, 0, putc, attrib, data);
        wrap(")", "  ", WORKSHEET_PLAIN, 0, putc, attrib, data);
    }
}

void worksheetVersion(const char *, WorksheetSource source, WorksheetCharProc, WorksheetAttribProc, void *data)
{
    int32_t version;
    if (!worksheetReadInteger(source, data, &version) || version <= 1)
        worksheetFormatError("worksheet version must be R4 or newer");
}

void renderWorksheetText(const char *section, WorksheetSource source, WorksheetCharProc putc,
                         WorksheetAttribProc attrib, int64_t width, void *data)
{
    worksheetBeginRendering(WORKSHEET_TEXT, width, "", "");
    if (!source)
        return;
    try {
        readWorksheetObjects(section, source, putc, attrib, data);
    } catch (const WorksheetStop &) {
        /* the error procedure returned; the rendering ends all the same */
    }
}

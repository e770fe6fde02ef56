/*
** Rendering classic worksheets as HTML for help viewers: renderWorksheetHTML
** and the HTML rows' handlers.
**
** The markup is the one help viewers have always been given (FONT, TT,
** block elements inside P, no DOCTYPE); what changes nothing a viewer shows
** is kept as it is. What the page supplies never becomes markup: text is
** written as entities, and names and link targets as attribute values.
**
** A link's target is a topic, placed after the front end's prefix, and the
** front end (a browser, or a viewer that hands it a URL) reads the HREF as a
** URL: a "#" in a topic name would start the anchor there, a "?" a query,
** and a "%" a byte escape, so the link would lead to another topic. Those
** three are written as %23, %3F and %25, which a URL reader decodes back
** into the topic's name; every other byte stays as written. With no
** prefix the target begins the URL, and a target such as
** "javascript:alert(1)" would be a script a reader runs by clicking; a target
** that names a scheme able to run script is therefore written as the
** relative path "./" and the target, which is what a topic of that name is.
** A scheme in the front end's own prefix is the front end's choice.
**
** Handlers write straight to the character callback, unwrapped: a line feed
** inside a preformatted block or an attribute would change what the page
** shows. The style table is read with no character callback, so every
** write here accepts a null one.
*/
#include <string.h>

#include <string>
#include <vector>

#include "help/worksheet.h"

namespace {

WorksheetRenderState &S = g_worksheetState;

void write(WorksheetOut out, const char *text) { writeHTMLText(out, text, WORKSHEET_HTML_RAW, ""); }

/* Page text inside an attribute value: the same four entities. */
std::string attributeValue(const char *text)
{
    std::string value;
    writeHTMLText({[](void *d, int ch) -> int64_t {
                       static_cast<std::string *>(d)->push_back((char)ch);
                       return 0;
                   },
                   &value},
                  text, WORKSHEET_HTML_ENTITIES, "");
    return value;
}

/* The fixed parts of the page go through the wrapper as they always did. */
void wrapPiece(WorksheetCharProc putc, void *data, const char *text)
{
    wrapWorksheetText(text, S.width, "", WORKSHEET_PLAIN, 0, putc, nullptr, data);
}

bool helpFixedWidth(int32_t style) { return S.mode == WORKSHEET_HTML_HELP_PAGE && style == 17; }

/* Reads count integers into values, or raises message. */
void readIntegers(WorksheetSource source, void *data, int32_t *values, int count, const char *message)
{
    for (int i = 0; i < count; i++)
        if (!worksheetReadInteger(source, data, &values[i]))
            worksheetFormatError(message);
}

/* A string field as text, or raises message. */
std::string readString(WorksheetSource source, void *data, const char *message)
{
    WorksheetText text(worksheetReadStringField(source, data));
    if (!text)
        worksheetFormatError(message);
    return text.get();
}

const char kStyleMessage[] = "invalid style table object format";
const char kCharStyleMessage[] = "invalid character style table object format";

/* The fields of a character style after its name: an integer, the number,
   the font and the 15 integers. */
void readCharStyleFields(WorksheetSource source, void *data, CharStyle &style)
{
    readIntegers(source, data, &style.unused, 1, kStyleMessage);
    readIntegers(source, data, &style.number, 1, kStyleMessage);
    style.font = readString(source, data, kStyleMessage);
    readIntegers(source, data, style.values, WORKSHEET_CHAR_STYLE_VALUES, kCharStyleMessage);
}

/* Whether href is a URL that runs script (javascript:, vbscript:, data:)
   whose scheme ends at or past byte from. Browsers skip leading controls
   and blanks, drop tabs and line ends anywhere, and ignore the case. */
bool scriptSchemeFrom(const std::string &href, size_t from)
{
    static const char *const kSchemes[] = {"javascript", "vbscript", "data"};
    size_t at = 0;
    while (at < href.size() && (unsigned char)href[at] <= ' ')
        at++;
    std::string scheme;
    for (; at < href.size(); at++) {
        char c = href[at];
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == ':')
            break;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
        scheme += (char)(c | 0x20);
    }
    if (at == href.size() || at < from)
        return false;
    for (const char *s : kSchemes)
        if (scheme == s)
            return true;
    return false;
}

/* The topic as a URL's path: the bytes a URL reader would take for its
   structure percent-encoded. */
std::string urlPath(const std::string &topic)
{
    std::string path;
    for (char c : topic) {
        if (c == '#')
            path += "%23";
        else if (c == '?')
            path += "%3F";
        else if (c == '%')
            path += "%25";
        else
            path += c;
    }
    return path;
}

int64_t appendChar(void *text, int ch)
{
    static_cast<std::string *>(text)->push_back((char)ch);
    return 0;
}

} // namespace

void worksheetHTMLSection(const char *section, WorksheetSource source, WorksheetCharProc putc,
                          WorksheetAttribProc, void *data)
{
    WorksheetOut out{putc, data};
    bool nested = S.sectionDepth > 1;
    if (nested)
        write(out, "<DL COMPACT><DD>");
    S.sectionDepth++;
    struct Depth {
        ~Depth() { S.sectionDepth--; }
    } depth;
    readWorksheetObjects(section, source, putc, nullptr, data);
    if (nested)
        write(out, "</DD></DL>");
}

void worksheetHTMLParagraph(const char *section, WorksheetSource source, WorksheetCharProc putc,
                            WorksheetAttribProc, void *data)
{
    static const char kMessage[] = "invalid paragraph object format";
    WorksheetOut out{putc, data};
    int32_t style, ignored;
    readIntegers(source, data, &style, 1, kMessage);
    char *prompt = worksheetReadStringField(source, data);
    if (!prompt)
        worksheetFormatError(kMessage);
    WorksheetPromptScope scope(prompt);
    readIntegers(source, data, &ignored, 1, kMessage);
    std::string name = readString(source, data, kMessage);
    S.paraStyle = style;

    if (S.paramsSeen && !S.blockquoteOpen) {
        S.blockquoteOpen = true;
        write(out, "<BLOCKQUOTE>");
    } else if (S.blockquoteOpen && style != 0) {
        S.blockquoteOpen = S.paramsSeen = false;
        write(out, "</BLOCKQUOTE>");
    }

    std::vector<std::string> tags;
    if (!name.empty())
        tags.push_back("A NAME=\"" + attributeValue(name.c_str()) + "\"");
    if (const ParaStyle *p = worksheetParaStyle(style)) {
        if (p->alignment() == 3 && style != 2 && style != 6 && style != 11) {
            tags.push_back("P ALIGN=CENTER");
            tags.push_back("BLOCKQUOTE");
        } else if (p->alignment() == 2) {
            tags.push_back("P ALIGN=RIGHT");
        } else {
            tags.push_back("P");
        }
        switch (p->bulletKind()) {
        case 2: tags.insert(tags.end(), {"UL", "LI"}); break;
        case 3: tags.insert(tags.end(), {"UL TYPE=SQUARE", "LI"}); break;
        case 4: tags.insert(tags.end(), {"OL", "LI"}); break;
        case 5: tags.push_back("BLOCKQUOTE"); break;
        default: break;
        }
        if (helpFixedWidth(style)) {
            tags.push_back("TABLE WIDTH=\"90%\"");
            /* a new table gets a layout of its own */
            S.tableReady = false;
        }
        /* one heading holds all of the paragraph: a heading per run showed
           a heading whose style changes inside it as several */
        if (style >= 3 && style <= 5)
            tags.push_back("H" + std::to_string(style - 2));
    } else {
        tags.push_back("P");
    }
    write(out, "\n");
    for (const std::string &t : tags) {
        write(out, "<");
        write(out, t.c_str());
        write(out, ">");
    }

    readWorksheetObjects(section, source, putc, nullptr, data);
    if (helpFixedWidth(style))
        writeTableRows(out, "", 0, S.tableBoundaries, S.tableColumn, true);
    for (auto it = tags.rbegin(); it != tags.rend(); ++it) {
        write(out, "</");
        write(out, it->substr(0, it->find_first_of(" \t")).c_str());
        write(out, ">");
    }
}

void worksheetHTMLTextRun(const char *, WorksheetSource source, WorksheetCharProc putc, WorksheetAttribProc,
                          void *data)
{
    int32_t fields[2];   /* character style, not used */
    WorksheetText text(worksheetIntegersThenString(source, data, fields, 2, "invalid text object format"));
    if (strcmp(text.get(), "Calling Sequences:") == 0 || strcmp(text.get(), "Parameters:") == 0)
        S.paramsSeen = true;
    writeStyledRun({putc, data}, fields[0], text.get());
}

void worksheetHTMLInputLine(const char *, WorksheetSource source, WorksheetCharProc putc, WorksheetAttribProc,
                            void *data)
{
    WorksheetOut out{putc, data};
    int32_t fields[3];   /* prompt flag, not used, written when above 0 */
    WorksheetText text(worksheetIntegersThenString(source, data, fields, 3, "invalid Tavix text object format"));
    if (fields[2] <= 0)
        return;
    WorksheetHTMLKind kind = WORKSHEET_HTML_ESCAPED;
    const char *continuation = "";
    if (fields[0] != 0) {
        write(out, "<TT>");
        writeHTMLText(out, S.prompt ? S.prompt : "", WORKSHEET_HTML_ESCAPED, "");
        write(out, "</TT>");
        if (S.mode == WORKSHEET_HTML_HELP_PAGE) {
            continuation = "</FONT></B>\n<TT><PROMPT></TT><B><FONT COLOR=#FF0000>\n";
        } else {
            kind = WORKSHEET_HTML_NONBREAKING;
            continuation = "&nbsp;&nbsp;";
        }
    }
    write(out, "<B><FONT COLOR=#FF0000>\n");
    writeHTMLText(out, text.get(), kind, continuation);
    write(out, "\n</FONT></B>");
}

void worksheetHTMLMath(const char *, WorksheetSource source, WorksheetCharProc putc, WorksheetAttribProc,
                       void *data)
{
    ALGEB expr = worksheetReadMath(source, data);
    WorksheetOut out{putc, data};
    write(out, "<FONT COLOR=#0000FF><PRE>\n");
    std::string laid;
    worksheetLayOutMath(expr, appendChar, nullptr, &laid);
    writeHTMLText(out, laid.c_str(), WORKSHEET_HTML_PREFORMATTED, "");
    write(out, "</PRE></FONT>");
}

void worksheetHTMLLink(const char *, WorksheetSource source, WorksheetCharProc putc, WorksheetAttribProc,
                       void *data)
{
    static const char kMessage[] = "invalid link object format";
    WorksheetOut out{putc, data};
    int32_t style, kind;
    readIntegers(source, data, &style, 1, kMessage);
    std::string text = readString(source, data, kMessage);
    readIntegers(source, data, &kind, 1, kMessage);
    std::string target = readString(source, data, kMessage);
    std::string anchor = readString(source, data, kMessage);

    if (kind == 3) {
        writeStyledRun(out, style, text.c_str());
        /* the line feed is the blank between the text and its target */
        write(out, "\n<FONT COLOR=#808000>(");
        writeHTMLText(out, target.c_str(), WORKSHEET_HTML_ESCAPED, "");
        write(out, ")</FONT>");
        return;
    }
    /* a link goes on from the text around it with nothing between, as a
       styled run does: a line feed there showed "see plot ."; but two links
       side by side keep the blank between them, or they read as one */
    if (S.written == S.linkEnd)
        write(out, "\n");
    write(out, "<A HREF=\"");
    std::string href = S.linkPrefix + urlPath(target) + S.linkSuffix;
    if (scriptSchemeFrom(href, strlen(S.linkPrefix)))
        href = "./" + href;
    if (!anchor.empty())
        href += "#" + anchor;
    write(out, attributeValue(href.c_str()).c_str());
    write(out, "\">");
    writeHTMLText(out, text.c_str(), WORKSHEET_HTML_ESCAPED, "");
    write(out, "</A>");
    S.linkEnd = S.written;
}

void worksheetHTMLStyleTable(const char *section, WorksheetSource source, WorksheetCharProc, WorksheetAttribProc,
                             void *data)
{
    readWorksheetObjects(section, source, nullptr, nullptr, data);
}

void worksheetHTMLCharStyle(const char *, WorksheetSource source, WorksheetCharProc, WorksheetAttribProc,
                            void *data)
{
    CharStyle style;
    style.name = readString(source, data, kStyleMessage);
    readCharStyleFields(source, data, style);
    int32_t number = style.number;
    S.charStyles.insert_or_assign(number, std::move(style));
}

void worksheetHTMLParaStyle(const char *, WorksheetSource source, WorksheetCharProc, WorksheetAttribProc,
                            void *data)
{
    static const char kMessage[] = "invalid paragraph style table object format";
    ParaStyle style;
    style.name = readString(source, data, kMessage);
    readIntegers(source, data, &style.first, 1, kMessage);
    readIntegers(source, data, &style.number, 1, kMessage);
    readIntegers(source, data, &style.third, 1, kMessage);
    /* the character part: its text before the first string is not read */
    if (!worksheetSeek(source, data, '{') || !worksheetFindString(source, data))
        worksheetFormatError(kStyleMessage);
    WorksheetText name(readWorksheetString(source, 1, data));
    style.chars.name = name.get();
    readCharStyleFields(source, data, style.chars);
    /* the rest of the character part, up to its own closing brace */
    skipWorksheetObject(source, data);
    readIntegers(source, data, style.values, WORKSHEET_PARA_STYLE_VALUES, "invalid pstyle table object format");
    int32_t number = style.number;
    S.paraStyles.insert_or_assign(number, std::move(style));
}

void worksheetHTMLVersion(const char *, WorksheetSource source, WorksheetCharProc, WorksheetAttribProc,
                          void *data)
{
    static const char kMessage[] = "invalid version object format";
    int32_t version, ignored;
    readIntegers(source, data, &version, 1, kMessage);
    if (version <= 1)
        worksheetFormatError("worksheet version must be R4 or newer");
    readIntegers(source, data, &ignored, 1, kMessage);
    if (readString(source, data, kMessage) == "HELP")
        S.mode = WORKSHEET_HTML_HELP_PAGE;
}

void renderWorksheetHTML(const char *title, const char *section, WorksheetSource source, WorksheetCharProc putc,
                         const char *linkPrefix, const char *linkSuffix, int64_t width, void *data)
{
    worksheetBeginRendering(WORKSHEET_HTML, width, linkPrefix, linkSuffix);
    if (!source)
        return;
    try {
        wrapPiece(putc, data, "<HTML>");
        if (title) {
            wrapPiece(putc, data, "<TITLE>");
            wrapPiece(putc, data, attributeValue(title).c_str());
            wrapPiece(putc, data, "</TITLE>\n");
        }
        wrapPiece(putc, data, "<BODY BGCOLOR=#FFFFFF>\n");
        readWorksheetObjects(section, source, putc, nullptr, data);
        /* a page that ends inside its parameter block closes it */
        if (S.blockquoteOpen) {
            S.blockquoteOpen = S.paramsSeen = false;
            wrapPiece(putc, data, "</BLOCKQUOTE>");
        }
        wrapPiece(putc, data, "</BODY></HTML>\n");
        S.charStyles.clear();
        S.paraStyles.clear();
    } catch (const WorksheetStop &) {
        /* the error procedure returned; the rendering ends all the same */
    }
}

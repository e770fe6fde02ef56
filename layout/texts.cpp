/*
** Texts of leaves: measuring a text into a leaf, and the one-line text of
** an expression, which is what any expression without a formatter of its
** own shows.
**
** The one-line text is the line printer's, printed twice: once to count,
** once into a block of exactly that size in "fmt", so that a layout never
** holds a text on the heap. A name outside procedure bodies and code text is
** shown as it is written in its node; the printer's quoting is for text
** that is to be read back.
*/
#include <string.h>

#include "core/lineprinter.h"
#include "layout/layout_internal.h"

void asTextLeaf(Box *box, int kind)
{
    if (!isTextLeafKind(box->kind)) box->kind = kind;
    box->mainCount = box->decoCount = 0;
    box->mainSlots = box->decoSlots = nullptr;
}

void setFlatLeafText(FmtInfo *ctx, Box *leaf, const char *text, int style, int level)
{
    leaf->extent = ctx->device->stringExtent(ctx, text, style, level, leaf);
    leaf->style = (uint16_t)style;
    leaf->text = text;
}

void setLeafText(FmtInfo *ctx, Box *leaf, const char *text, int style, int level, int copy)
{
    if (!text) text = "";
    /* A copied text's length is known: the newline is looked for in it
       while it is still in the cache, not by a second scan to its end. */
    bool lineBreak;
    if (copy) {
        /* Most texts copied are names of a few bytes: their length and
           newline come from one pass over them, where the library's scans
           (two calls, each set up for long texts) cost more than the bytes;
           a longer text's rest is left to them. */
        constexpr size_t SHORT_TEXT = 16;
        size_t n = 0;
        unsigned newline = 0;
        for (; n < SHORT_TEXT && text[n] != '\0'; n++) newline |= text[n] == '\n';
        lineBreak = newline != 0;
        if (n == SHORT_TEXT && text[n] != '\0') {
            const size_t rest = strlen(text + n);
            lineBreak = lineBreak || memchr(text + n, '\n', rest) != nullptr;
            n += rest;
        }
        char *kept = static_cast<char *>(allocBytes(&ctx->fmtArea, n + 1));
        memcpy(kept, text, n + 1);
        text = kept;
    } else {
        lineBreak = strchr(text, '\n') != nullptr;
    }
    setFlatLeafText(ctx, leaf, text, style, level);
    if (lineBreak) leaf->flags |= BOX_LINE_BREAK;
}

void plainTextLeaf(FmtInfo *ctx, Box *box, const char *text, int level)
{
    setLeafText(ctx, box, text, XPP_STYLE_UPRIGHT, level, 1);
}

namespace {

/* Where the printer's characters go: counted, or copied into room that the
   counting pass measured. */
struct PrintTarget {
    char *buffer;         /* null while counting */
    size_t room;
    size_t length;
    const char *error;    /* the printer's message, when it gave up */
};

void takeChar(void *user, int ch)
{
    PrintTarget *t = static_cast<PrintTarget *>(user);
    if (t->buffer && t->length < t->room) t->buffer[t->length] = (char)ch;
    t->length++;
}

void takeError(void *user, const char *message)
{
    PrintTarget *t = static_cast<PrintTarget *>(user);
    if (!t->error) t->error = message ? message : "";
}

/* Only the first character matters to a probe. */
void takeFirstChar(void *user, int ch)
{
    PrintTarget *t = static_cast<PrintTarget *>(user);
    if (t->length++ == 0) t->buffer[0] = (char)ch;
}

bool showsOwnText(const FmtInfo *ctx, ALGEB expr)
{
    return IsNodeOfType(expr, NAME) && ctx->procedureDepth <= 0 && !ctx->codeText;
}

void print(FmtInfo *ctx, ALGEB expr, PrintPutCharProc put, PrintTarget *target)
{
    int flags = PRINT_KEEP_TILDES;
    if (IsNodeOfType(expr, STRING) && !ctx->codeText) flags |= PRINT_NO_ESCAPES;
    PrintTavix(expr, put, takeError, 0, flags, ctx->procedure, target);
    /* A text cut short by the printer would show a different expression. */
    if (target->error)
        abandonLayout(strcmp(target->error, "expression nesting too deep") == 0 ? XPP_TOO_LARGE
                                                                               : XPP_INTERNAL_ERROR);
}

/* The printer's text of expr, or its probe. Out of line: most texts asked
   for are names' own, which need none of this one's frame. */
[[gnu::noinline]] const char *printerText(FmtInfo *ctx, ALGEB expr, int probe)
{
    if (probe) {
        char first = 0;
        PrintTarget t{&first, 1, 0, nullptr};
        print(ctx, expr, takeFirstChar, &t);
        return first == '~' ? "~" : nullptr;
    }
    PrintTarget count{nullptr, 0, 0, nullptr};
    print(ctx, expr, takeChar, &count);
    char *text = static_cast<char *>(allocBytes(&ctx->fmtArea, count.length + 1));
    PrintTarget copy{text, count.length, 0, nullptr};
    print(ctx, expr, takeChar, &copy);
    text[copy.length < count.length ? copy.length : count.length] = '\0';
    return text;
}

} // namespace

const char *printedText(FmtInfo *ctx, ALGEB expr, int probe)
{
    if (!showsOwnText(ctx, expr)) return printerText(ctx, expr, probe);
    if (probe) return nullptr;
    const char *text = DAGLength(expr) > 3 ? NodeText(expr) : "";
    return text[0] ? text : " ";
}

void showAsText(FmtInfo *ctx, Box *box, ALGEB expr, int level)
{
    const char *text = printedText(ctx, expr, 0);
    box->kind = STRING;
    box->flags &= BOX_LEVEL_MASK;
    box->mainCount = box->decoCount = 0;
    box->mainSlots = box->decoSlots = nullptr;
    setLeafText(ctx, box, text, XPP_STYLE_UPRIGHT, level, 0);
}

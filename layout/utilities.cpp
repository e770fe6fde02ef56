/*
** The small services the whole layout shares: the error texts, the
** allocators with their failure exit, the recovery point that turns the
** exit into a result code, and a few tests of boxes and expressions.
**
** Sizes are counted in 8-byte words whatever the word size of the build, so
** a request takes the same room in both builds (twice as many area words in
** the 32-bit one).
*/
#include <new>
#include <stdlib.h>
#include <string.h>

#include "core/dag.h"
#include "core/errors.h"
#include "layout/layout_internal.h"

namespace {

void *heapWords(size_t n) { return calloc(n, 8); }

LayoutFailureExit g_exit;

/* Area words per 8-byte unit. */
constexpr ALGEB kWordsPerUnit = 8 / sizeof(ALGEB);

/* The 8-byte units of a request of count bytes: (count + 8) / 8, so there is
   always room for a terminating byte; 0 when that cannot be counted. */
size_t unitsFor(size_t count)
{
    if (count > SIZE_MAX - 8) return 0;
    return (count + 8) / 8;
}

void fail(XPPErrorCode code)
{
    if (g_exit) g_exit(code);
}

/* The error procedure of a running layout: an error of the expression core
   (a constructor, a table, a name) ends the layout as exhausted memory does. */
ALGEB abandonOnCoreError(const char *, void *)
{
    abandonLayout(XPP_OUT_OF_MEMORY);
}

} // namespace

ALGEB *layoutAreaWords(MemArea *area, ALGEB words) { return WordAlloc(area, words); }

LayoutMemory layoutMemory = {layoutAreaWords, heapWords};

extern "C" const char *XPPErrorMessage(unsigned code)
{
    static const char *const kMessages[] = {
        nullptr,
        "invalid arguments",
        "unable to load requested fonts",
        "out of memory",
        "formatted expression too large",
        "internal error",
        "interrupted",
    };
    return code < sizeof kMessages / sizeof kMessages[0] ? kMessages[code] : "unknown error";
}

/* ---------------------------------------------------------------- memory */

extern "C" void *allocBytes(MemArea *area, size_t count)
{
    size_t units = unitsFor(count);
    ALGEB *p = nullptr;
    if (area && units && units <= (ALGEB)-1 / kWordsPerUnit)
        p = areaWordsNow(area, (ALGEB)(units * kWordsPerUnit));
    if (!p) fail(XPP_OUT_OF_MEMORY);
    return p;
}

void *layoutHeapAlloc(size_t count)
{
    if (count == 0) {
        fail(XPP_INTERNAL_ERROR);
        return nullptr;
    }
    size_t units = unitsFor(count);
    void *p = units ? layoutMemory.heapWords(units) : nullptr;
    if (!p) fail(XPP_OUT_OF_MEMORY);
    return p;
}

void layoutFree(void *block) { free(block); }

char *layoutStrdup(const char *text)
{
    if (!text) return nullptr;
    size_t n = strlen(text);
    char *copy = static_cast<char *>(layoutHeapAlloc(n + 1));
    if (copy) memcpy(copy, text, n + 1);
    return copy;
}

/* ------------------------------------------------------- the failure exit */

int setLayoutFailureExit(LayoutFailureExit exit)
{
    if (exit && g_exit) return -1;
    g_exit = exit;
    return 0;
}

LayoutFailureExit layoutFailureExit(void) { return g_exit; }

void abandonLayout(XPPErrorCode code) { throw LayoutAbandoned{code}; }

XPPErrorCode runAbandonableWork(void (*work)(void *data), void *data)
{
    if (setLayoutFailureExit(abandonLayout) != 0) return XPP_INTERNAL_ERROR;
    int depth = ErrorProcDepth();
    XPPErrorCode code = XPP_OK;
    try {
        PushParamErrorProc_e(abandonOnCoreError, nullptr);
        work(data);
    } catch (const LayoutAbandoned &abandoned) {
        code = abandoned.code;
    } catch (const std::bad_alloc &) {
        code = XPP_OUT_OF_MEMORY;
    } catch (...) {
        code = XPP_INTERNAL_ERROR;
    }
    /* Procedures pushed below and skipped by the unwinding go too, so that a
       later error never reaches a procedure of work that has ended. */
    while (ErrorProcDepth() > depth)
        PopErrorProc_e();
    setLayoutFailureExit(nullptr);
    return code;
}

/* -------------------------------------------------------------- boxes */

BoxVariant boxVariantOfKind(int kind)
{
    if (kind == GLYPH_TEXT_BOX || isTextLeafKind(kind)) return BOX_VARIANT_LEAF;
    return isGlyphKind(kind) ? BOX_VARIANT_GLYPH : BOX_VARIANT_COMPOSITE;
}

void clearSlot(BoxSlot *slot)
{
    slot->box = nullptr;
    slot->x = 0;
    slot->y = 0;
}

void copyBoxExtents(Box *target, const Box *source)
{
    target->width = source->width;
    target->height = source->height;
    target->ascent = source->ascent;
}

void propagateChildFlags(Box *box)
{
    const uint16_t gathered = BOX_LINE_BREAK | BOX_GATHERED;
    if (!box->mainSlots) return;
    /* Both flags are rare: gathering every child's costs less than asking
       after each whether both are there yet. */
    uint16_t flags = 0;
    for (const BoxSlot *s = box->mainSlots, *end = s + box->mainCount; s < end; s++)
        if (const Box *child = s->box) flags |= child->flags;
    box->flags |= flags & gathered;
}

const char *doubleBackslashes(FmtInfo *ctx, const char *text)
{
    size_t extra = 0, n = 0;
    for (; text[n]; n++)
        extra += text[n] == '\\';
    if (extra == 0) return text;
    char *copy = static_cast<char *>(allocBytes(&ctx->fmtArea, n + extra + 1));
    if (!copy) return text;
    char *q = copy;
    for (const char *p = text; *p; p++) {
        if (*p == '\\') *q++ = '\\';
        *q++ = *p;
    }
    *q = '\0';
    return copy;
}

/* --------------------------------------------------------- expressions */

namespace {

bool isTextNode(ALGEB x) { return IsNodeOfType(x, NAME) || IsNodeOfType(x, STRING); }

bool textIs(ALGEB x, const char *text)
{
    return isTextNode(x) && DAGLength(x) >= 3 && strcmp(NodeText(x), text) == 0;
}

} // namespace

bool isNameText(ALGEB x, const char *text)
{
    return IsNodeOfType(x, NAME) && DAGLength(x) > 3 && strcmp(NodeText(x), text) == 0;
}

bool isOrderOne(ALGEB expr)
{
    if (!IsNodeOfType(expr, FUNCTION) || DAGLength(expr) < 3) return false;
    ALGEB head = DAGElem(expr, 1), args = DAGElem(expr, 2);
    return IsNodeOfType(head, NAME) && textIs(head, "O") && IsNodeOfType(args, EXPSEQ) &&
           DAGLength(args) == 2 && DAGElem(args, 1) == ImmInt(1);
}

bool seqHasPrefixedText(ALGEB seq, const char *text, int length)
{
    if (!IsNodeOfType(seq, EXPSEQ) || !text) return false;
    size_t n = length > 0 ? strnlen(text, (size_t)length) : 0;
    for (ALGEB i = 1; i < DAGLength(seq); i++) {
        ALGEB e = DAGElem(seq, i);
        if (isTextNode(e) && DAGLength(e) >= 3 && strncmp(NodeText(e), text, n) == 0) return true;
    }
    return false;
}

bool hasAttributeName(ALGEB expr, const char *name)
{
    if (!name) return false;
    ALGEB attributes = GetAttributes(expr);
    if (textIs(attributes, name)) return true;
    if (!IsNodeOfType(attributes, EXPSEQ)) return false;
    for (ALGEB i = 1; i < DAGLength(attributes); i++)
        if (textIs(DAGElem(attributes, i), name)) return true;
    return false;
}

ALGEB layoutTemporary(ALGEB node)
{
    SetHeaderBit(node, HB_LAYOUT_TEMP);
    return node;
}

extern "C" int isImmediateIntAtIdx(ALGEB expr, int64_t index)
{
    if (!IsNode(expr)) return 0;
    switch (DAGTypeOf(expr)) {
    case LOCAL: case PARAM: case LEXICAL:
        return 1;
    case SERIES:
        return index >= 3 && index % 2 == 1;
    default:
        return 0;
    }
}

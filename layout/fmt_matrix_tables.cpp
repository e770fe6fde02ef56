/*
** The data structures shown by what they hold rather than drawn: arrays and
** tables as a constructor-like row, array(f, 1..2, [entries]) and
** table(f, [entries]), which the line breaker may split between entries;
** and rtables as a bracketed block of summary lines (size, data type,
** storage, shape, order), since their entries can be far too many to show.
**
** An rtable's size line reads the dimensions its dimension text names; a
** node with fewer dimensions than that is shown as a plain call rather than
** read past its end. The "Array" size line joins up to 63 ranges and is
** built to its full length.
*/
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/utf8.h"
#include "layout/formatter_operands.h"

namespace {

// Lays out calls that hold a data structure, through three entry points that each return 1 once
// the box is filled in, or 0 to decline the call. The array and table rows check every operand
// first, then place their pieces left to right with one running cursor, and last put them all on a
// common baseline. The rtable entry point either stacks summary lines inside brackets or wraps a
// constructor call found among the operands. Main slots hold laid out operands or text lines,
// while decoration slots hold a row's opening text, commas and closing marks, so the slot numbers
// must agree with the counts passed to allocChildren.
constexpr int COMMA = 153, OPEN_BRACKET = 162, CLOSE_BRACKET = 163, CLOSE_PAREN = 134;

// Accepts a range only when both ends convert to small integers. The length test comes first
// because it guards the reads of elements 1 and 2; v is just a scratch target, and only the
// success of each conversion counts.
bool isIntegerRange(ALGEB r)
{
    int64_t v;
    return IsNodeOfType(r, RANGE) && DAGLength(r) >= 3 && smallIntegerValue(DAGElem(r, 1), &v) &&
           smallIntegerValue(DAGElem(r, 2), &v);
}

// A given check replaces the type test altogether. The loop does not run for a zero or negative
// length, so an empty list passes and callers must reject a negative length themselves.
bool allOfType(ALGEB list, DAGType type, bool (*check)(ALGEB))
{
    for (int64_t i = 1; i <= listLength(list); i++) {
        ALGEB x = listElement(list, i);
        if (check ? !check(x) : !IsNodeOfType(x, type)) return false;
    }
    return true;
}

/* The cursor of a constructor row: each piece goes right of the last. */
struct RowCursor {
    int64_t x = 0;
    // The slot's box must be set before this call, since its width moves the cursor. The sum is
    // kept in 64 bits and narrowed only when stored in a slot.
    void put(BoxSlot &slot, int32_t gapAfter = 0)
    {
        slot.x = (int32_t)x;
        x = addExtents(x, (int64_t)slot.box->width + gapAfter);
    }
};

/* "name(" and the optional indexing function with its comma: decorations 0
   and 1, main slot 0; both left empty without a function. */
void constructorHead(FmtInfo *ctx, Box *box, ALGEB call, bool function, const char *text, int level, RowCursor &at)
{
    const int g3 = fontMetric(ctx, 0, level, 3);
    textIntoSlot(ctx, &box->decoSlots[0], text, XPP_STYLE_UPRIGHT, level);
    at.put(box->decoSlots[0]);
    if (function) {
        layoutDAG(ctx, operandAt(call, 1), 0, level, &box->mainSlots[0], 0, 0, 0, 0);
        // The recorded path mirrors the operand's position in the call: element 2, then operand 1.
        // The longer paths recorded below go on into the list and its i-th element.
        recordPath2(ctx, &box->mainSlots[0], 2, 1);
        at.put(box->mainSlots[0]);
        box->decoSlots[1].box = glyphBox(ctx, COMMA, level);
        at.put(box->decoSlots[1], g3);
    }
}

/* Every child on one baseline, measured over those that count. */
void alignConstructor(Box *box, int32_t countedMain)
{
    int32_t ascent = 0, descent = 0;
    auto measure = [&](const BoxSlot &s) {
        // Slots 0 and 1 can be without a box when the call has no indexing function.
        if (!s.box) return;
        if (s.box->ascent > ascent) ascent = s.box->ascent;
        if (s.box->height - s.box->ascent > descent) descent = s.box->height - s.box->ascent;
    };
    for (int32_t i = 0; i < countedMain; i++) measure(box->mainSlots[i]);
    for (int32_t i = 0; i < box->decoCount; i++) measure(box->decoSlots[i]);
    for (int32_t i = 0; i < box->mainCount; i++)
        if (box->mainSlots[i].box) box->mainSlots[i].y = ascent - box->mainSlots[i].box->ascent;
    for (int32_t i = 0; i < box->decoCount; i++)
        if (box->decoSlots[i].box) box->decoSlots[i].y = ascent - box->decoSlots[i].box->ascent;
    box->ascent = ascent;
    box->height = ascent + descent;
}

} // namespace

// Tells the two forms apart by operand count: three operands mean a leading indexing function,
// which must be a name. Every refusal comes before the box is touched, so a declined call leaves
// it as it was.
int fmtArray(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *, int)
{
    const int64_t n = operandCount(call);
    if (n != 2 && n != 3) return 0;
    const bool function = n == 3;
    if (function && !IsNodeOfType(operandAt(call, 1), NAME)) return 0;
    const int64_t f = function ? 2 : 1;
    ALGEB ranges = operandAt(call, f), entries = operandAt(call, f + 1);
    const int64_t r = listLength(ranges), m = listLength(entries);
    // The bound on the sum keeps the slot counts computed below within int, and a negative length
    // is refused here before allOfType could let it pass.
    if (r < 0 || m < 0 || r + m > INT32_MAX / 2) return 0;
    if (!allOfType(ranges, RANGE, isIntegerRange) || !allOfType(entries, EQUATION, nullptr)) return 0;

    /* 1. */
    box->kind = BOX_ARRAY;
    // Main slot 0 is kept for the function even when there is none, so ranges take 1 to r and
    // entries r + 1 to r + m.
    allocChildren(ctx, box, (int)(1 + r + m), (int)(r + 5));
    const int g3 = fontMetric(ctx, 0, level, 3);
    RowCursor at;
    constructorHead(ctx, box, call, function, "array(", level, at);

    /* 2. */
    for (int64_t i = 1; i <= r; i++) {
        BoxSlot &slot = box->mainSlots[i];
        layoutDAG(ctx, listElement(ranges, i), 0, level, &slot, 0, 0, 0, 0);
        recordPath4(ctx, &slot, 2, f, 1, i);
        at.put(slot);
        BoxSlot &comma = box->decoSlots[1 + i];
        comma.box = glyphBox(ctx, COMMA, level);
        at.put(comma, g3);
    }
    // The range commas end at decoration r + 1, so the closing pieces start at r + 2. With two
    // ranges the commas are at 2 and 3, the brackets at 4 and 5 and the parenthesis at 6, which
    // fills the r + 5 = 7 slots.
    BoxSlot &open = box->decoSlots[r + 2], &close = box->decoSlots[r + 3], &paren = box->decoSlots[r + 4];
    open.box = glyphBox(ctx, OPEN_BRACKET, level);
    at.put(open);
    for (int64_t i = 1; i <= m; i++) {
        BoxSlot &slot = box->mainSlots[r + i];
        layoutDAG(ctx, listElement(entries, i), 0, level, &slot, 0, 0, 0, 0);
        recordPath4(ctx, &slot, 2, f + 1, 1, i);
        at.put(slot);
    }
    close.box = glyphBox(ctx, CLOSE_BRACKET, level);
    at.put(close);
    paren.box = glyphBox(ctx, CLOSE_PAREN, level);
    at.put(paren);

    /* 3, 4. */
    alignConstructor(box, (int32_t)(1 + r));
    box->width = (int32_t)at.x;
    box->flags |= BOX_LINE_BREAK;
    *own = 0;
    return 1;
}

// Works like the array row without the ranges: one operand is the entry list alone, two put an
// indexing name before it. An empty entry list is accepted and gives a pair of brackets with
// nothing between them.
int fmtTable(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *, int)
{
    const int64_t n = operandCount(call);
    if (n != 1 && n != 2) return 0;
    const bool function = n == 2;
    if (function && !IsNodeOfType(operandAt(call, 1), NAME)) return 0;
    const int64_t f = function ? 2 : 1;
    ALGEB entries = operandAt(call, f);
    const int64_t m = listLength(entries);
    if (m < 0 || m > INT32_MAX / 2 || !allOfType(entries, EQUATION, nullptr)) return 0;

    /* 1. */
    box->kind = BOX_TABLE;
    // Five decorations are always needed: opening text, function comma, two brackets and the
    // parenthesis. Each entry after the first adds a comma, so m = 3 needs 7, with commas at 3 and
    // 4 and the closing pieces at 5 and 6; the m <= 1 case keeps an empty table from getting only
    // 4.
    allocChildren(ctx, box, (int)(m + 1), (int)(m <= 1 ? 5 : m + 4));
    const int g3 = fontMetric(ctx, 0, level, 3);
    RowCursor at;
    constructorHead(ctx, box, call, function, "table(", level, at);

    /* 2. */
    BoxSlot &open = box->decoSlots[2];
    open.box = glyphBox(ctx, OPEN_BRACKET, level);
    at.put(open);
    for (int64_t i = 1; i <= m; i++) {
        if (i > 1) {
            BoxSlot &comma = box->decoSlots[3 + (i - 2)];
            comma.box = glyphBox(ctx, COMMA, level);
            at.put(comma, g3);
        }
        BoxSlot &slot = box->mainSlots[i];
        layoutDAG(ctx, listElement(entries, i), 0, level, &slot, 0, 0, 0, 0);
        recordPath4(ctx, &slot, 2, f, 1, i);
        at.put(slot);
    }
    // Counting back from the end finds the closing pieces whatever the number of commas, including
    // none.
    const int64_t last = box->decoCount;
    BoxSlot &close = box->decoSlots[last - 2], &paren = box->decoSlots[last - 1];
    close.box = glyphBox(ctx, CLOSE_BRACKET, level);
    at.put(close);
    paren.box = glyphBox(ctx, CLOSE_PAREN, level);
    at.put(paren);

    /* 3. */
    alignConstructor(box, box->mainCount);
    box->width = (int32_t)at.x;
    *own = 0;
    return 1;
}

/* ------------------------------------------------------------ rtables */

namespace {

/* A printed form longer than 60 characters is its first 55 and " ...",
   cut between characters: a lone lead byte would show as a character of
   its own. */
std::string summaryValue(FmtInfo *ctx, ALGEB x)
{
    std::string text = printedText(ctx, x, 0);
    if (utf8Characters(text.data(), text.size()) > 60)
        text = text.substr(0, utf8PrefixBytes(text.data(), text.size(), 55)) + " ...";
    return text;
}

// Formats one or two integers; a format with a single conversion ignores b. The buffer holds 95
// characters, enough for two 64-bit numbers and the short wording used here, so longer text has to
// be joined from several calls.
std::string printed(const char *format, long long a, long long b = 0)
{
    char line[96];
    snprintf(line, sizeof line, format, a, b);
    return line;
}

/* The summary block of an rtable whose shape was checked: 0 when its size
   line needs more dimensions than it has. */
int layoutRTableSummary(FmtInfo *ctx, Box *box, ALGEB call, int64_t dimensions, int level)
{
    // The range of dimension k is operand 7 + k, and its element 2 is the upper end, which the
    // Matrix and Vector lines show as the size.
    auto upper = [&](int64_t k) { return (long long)IntegerValue(DAGElem(operandAt(call, 7 + k), 2)); };
    const std::string kind = printedText(ctx, operandAt(call, 3), 0);
    std::string size;
    if (kind == "Array") {
        // Ranges 1..2 and 1..3 give " 1..2 x 1..3 2-D Array ".
        size = " ";
        for (int64_t k = 1; k <= dimensions; k++) {
            ALGEB r = operandAt(call, 7 + k);
            if (k > 1) size += " x ";
            size += printed("%lld..%lld", (long long)IntegerValue(DAGElem(r, 1)), (long long)IntegerValue(DAGElem(r, 2)));
        }
        size += printed(" %lld-D Array ", (long long)dimensions);
    } else if (kind == "Matrix") {
        // Must come before upper(2) is read, and before any slot is allocated.
        if (dimensions < 2) return 0;
        size = printed(" %lld x %lld Matrix ", upper(1), upper(2));
    } else {
        // Every kind other than Array and Matrix arrives here, and all but "Vector[row]" are
        // worded as column vectors.
        if (dimensions < 1) return 0;
        size = printed(kind == "Vector[row]" ? " %lld Element Row Vector " : " %lld Element Column Vector ", upper(1));
    }

    std::string lines[5];
    int count = 0;
    lines[count++] = size;
    lines[count++] = " Data Type: " + summaryValue(ctx, operandAt(call, 2)) + " ";
    lines[count++] = " Storage: " + summaryValue(ctx, operandAt(call, 4)) + " ";
    ALGEB shape = listSequence(operandAt(call, 6));
    // A sequence of length 1 has no elements, so an empty shape list gets no line and the block
    // has four lines instead of five.
    if (shape && DAGLength(shape) > 1) lines[count++] = " Shape: " + summaryValue(ctx, shape) + " ";
    lines[count++] = " Order: " + summaryValue(ctx, operandAt(call, 5)) + " ";

    allocChildren(ctx, box, count, 0);
    int64_t y = 0;
    int32_t width = 0;
    for (int i = 0; i < count; i++) {
        BoxSlot &slot = box->mainSlots[i];
        // Passing the line as an argument to "%s" keeps a percent sign in a printed value from
        // being read as a conversion.
        Box *text = textIntoSlot(ctx, &slot, formatText(ctx, "%s", lines[i].c_str()), XPP_STYLE_UPRIGHT, level);
        slot.x = 0;
        slot.y = (int32_t)y;
        y = addExtents(y, text->height);
        if (text->width > width) width = text->width;
    }
    box->width = width;
    box->height = (int32_t)y;
    // Half the stacked height, so the block is centred on the baseline: lines adding up to 60 give
    // an ascent of 30.
    box->ascent = (int32_t)(y / 2);
    addBrackets(ctx, box, level, '[', ']', 1, 1);
    box->flags |= BOX_WHOLE;
    return 1;
}

bool isConstructorCall(ALGEB x)
{
    if (!IsNodeOfType(x, FUNCTION) || DAGLength(x) < 3) return false;
    ALGEB head = DAGElem(x, 1);
    return isNameText(head, "MATRIX") || isNameText(head, "VECTOR") || isNameText(head, "Array");
}

} // namespace

// Chooses by operand count: seven or more is the full description, shown as a summary; two to four
// may carry a constructor call as operand 2, which is laid out in its place. Five or six operands,
// or any other head name, are declined.
int fmtRTable(FmtInfo *ctx, Box *box, ALGEB call, int level, Precedence *own, const FunctionFormatRow *, int)
{
    if (!isNameText(DAGElem(call, 1), "RTABLE")) return 0;
    const int64_t n = operandCount(call);
    if (n >= 7) {
        int64_t dimensions;
        if (!smallIntegerValue(operandAt(call, 7), &dimensions) || dimensions < 0 || dimensions > 63) return 0;
        // Each dimension needs its own range after operand 7, so two dimensions need at least 9
        // operands. This has to hold before the loop below reads them.
        if (n < 7 + dimensions || !IsNodeOfType(operandAt(call, 6), LIST) || !listSequence(operandAt(call, 6)))
            return 0;
        for (int64_t k = 1; k <= dimensions; k++)
            if (!isIntegerRange(operandAt(call, 7 + k))) return 0;
        return layoutRTableSummary(ctx, box, call, dimensions, level) ? 1 : declineCall(box);
    }
    if (n >= 2 && n <= 4 && isConstructorCall(operandAt(call, 2))) {
        allocChildren(ctx, box, 1, 0);
        layoutDAG(ctx, operandAt(call, 2), 0, level, &box->mainSlots[0], 0, 0, 0, 0);
        recordPath2(ctx, &box->mainSlots[0], 2, 2);
        // The wrapper takes over the extents of its only child, so it adds no space of its own.
        copyBoxExtents(box, box->mainSlots[0].box);
        box->flags |= BOX_WHOLE;
        return 1;
    }
    return 0;
}

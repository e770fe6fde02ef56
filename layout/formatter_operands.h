/*
** What the calculus, matrix, vector, table and piecewise formatters share:
** reading a call's operands and a list's elements without trusting their
** shape (the calls come from the kernel, and a short or odd node must be
** declined, never read past), giving a call box back to the generic call
** layout after a formatter has started on it, and scratch arrays from the
** layout's heap that are freed however the layout ends.
*/
#ifndef TAVIX_LAYOUT_FORMATTER_OPERANDS_H
#define TAVIX_LAYOUT_FORMATTER_OPERANDS_H

#include <initializer_list>

#include "core/numbers.h"
#include "layout/layout_internal.h"

/* The argument sequence of a call (word 2), or 0 when the node is too short. */
inline ALGEB callArguments(ALGEB call)
{
    return IsNodeOfType(call, FUNCTION) && DAGLength(call) >= 3 ? DAGElem(call, 2) : 0;
}

/* How many operands a call has: a bare argument counts as one. */
inline int64_t operandCount(ALGEB call)
{
    ALGEB args = callArguments(call);
    if (!args) return 0;
    return IsNodeOfType(args, EXPSEQ) ? (int64_t)DAGLength(args) - 1 : 1;
}

/* Operand i (from 1) of a call; the caller has checked the count. */
inline ALGEB operandAt(ALGEB call, int64_t i)
{
    ALGEB args = callArguments(call);
    return IsNodeOfType(args, EXPSEQ) ? DAGElem(args, (size_t)i) : args;
}

/* The element sequence of a LIST, or 0 when it has none. */
inline ALGEB listSequence(ALGEB list)
{
    if (!IsNodeOfType(list, LIST) || DAGLength(list) < 2) return 0;
    ALGEB seq = DAGElem(list, 1);
    return IsNodeOfType(seq, EXPSEQ) ? seq : 0;
}

/* Elements of a LIST; -1 for anything else. */
inline int64_t listLength(ALGEB list)
{
    ALGEB seq = listSequence(list);
    return seq ? (int64_t)DAGLength(seq) - 1 : -1;
}

/* Element i (from 1) of a LIST whose length was checked. */
inline ALGEB listElement(ALGEB list, int64_t i) { return DAGElem(listSequence(list), (size_t)i); }

/* Whether the node carries no attributes. */
inline bool hasNoAttributes(ALGEB x)
{
    ALGEB a = GetAttributes(x);
    return a == 0 || IsNULLSeq(a);
}

/* The value of an integer that fits 64 bits; false for anything else. */
inline bool smallIntegerValue(ALGEB x, int64_t *value)
{
    if (!IsInteger(x) || !FitIntoWord(x)) return false;
    *value = IntegerValue(x);
    return true;
}

inline bool isIntegerValue(ALGEB x, int64_t v)
{
    int64_t value;
    return smallIntegerValue(x, &value) && value == v;
}

/* Hands the call box back as the dispatcher gave it, so that the generic
   call layout starts afresh; 0, the formatter's answer when it declines. */
inline int declineCall(Box *box)
{
    box->kind = FUNCTION;
    box->flags &= BOX_LEVEL_MASK;
    box->width = box->height = -1;
    box->ascent = 0;
    box->mainCount = box->decoCount = 0;
    box->mainSlots = box->decoSlots = nullptr;
    return 0;
}

/* With keepPaths on, the slot gets a path of these indices. */
inline void recordPathOf(FmtInfo *ctx, BoxSlot *slot, std::initializer_list<int64_t> indices)
{
    if (!ctx->keepPaths) return;
    allocSlotPath(ctx, slot, (int64_t)indices.size());
    int64_t k = 0;
    for (int64_t index : indices) setPathEntry(slot, k++, index);
}

/* Puts the box's children on one baseline and gives it that width and the
   row's height and ascent. */
inline void measureRow(Box *box, int64_t width)
{
    BaselineRow row = alignBaselines(box);
    box->width = (int32_t)width;
    box->ascent = row.ascent;
    box->height = row.ascent + row.descent;
}

/* The box's one main slot at (0, 0), holding a new box of the kind that
   shows dag. */
inline Box *innerBox(FmtInfo *ctx, Box *box, int kind, ALGEB dag, int level)
{
    allocChildren(ctx, box, 1, 0);
    Box *inner = allocBox(ctx, kind, level);
    inner->dag = dag;
    box->mainSlots[0].box = inner;
    return inner;
}

/* Text box of kind 257 at (x, y) in the slot. */
inline Box *textIntoSlot(FmtInfo *ctx, BoxSlot *slot, const char *text, int style, int level)
{
    slot->box = newTextBox(ctx, text, style, level, 0);
    return slot->box;
}

/* A zeroed array of count records from the layout's heap, freed when the
   holder goes, also when the layout is abandoned on the way. */
template <class T> class HeapArray {
public:
    explicit HeapArray(size_t count)
    {
        if (count > SIZE_MAX / sizeof(T)) abandonLayout(XPP_TOO_LARGE);
        items_ = static_cast<T *>(layoutHeapAlloc((count ? count : 1) * sizeof(T)));
        if (!items_) abandonLayout(XPP_OUT_OF_MEMORY);
    }
    ~HeapArray() { layoutFree(items_); }
    HeapArray(const HeapArray &) = delete;
    HeapArray &operator=(const HeapArray &) = delete;
    T &operator[](size_t i) { return items_[i]; }
    T *get() { return items_; }

private:
    T *items_ = nullptr;
};

/* ------------------------------------------------ steps of the grid formatters */

/* Aligned columns, commas, or side-by-side bracketed rows, whichever fits. */
void alignGrid(FmtInfo *ctx, Box *grid, int level);
/* Brackets around content of that size as the first and last decorations;
   the left bracket's width. */
int addGridBrackets(FmtInfo *ctx, Box *grid, int level, int32_t contentWidth, int32_t contentHeight);
/* Commas between the cells of every row, each row laid out anew. */
void addRowCommas(FmtInfo *ctx, Box *grid, int level);
/* One row so: cell, g4, comma, g3, next cell; the comma glyph given is put
   into each of the row's n - 1 new decorations. */
void layoutCommaRow(FmtInfo *ctx, Box *row, int level, Box *comma);
/* Signed terms value e[basis] into the box; 0 when the lists have another
   shape. */
int layoutBasisExpansion(FmtInfo *ctx, Box *box, ALGEB components, ALGEB basis, int level, Precedence *own,
                         int bar);
/* e with the basis name as its subscript (a bar over e with bar set). */
void layoutBasisSymbol(FmtInfo *ctx, BoxSlot *slot, int level, ALGEB name, int bar);

#endif

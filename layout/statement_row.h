/*
** One row of program text, as statements and procedures build it: keyword
** glyphs and operand boxes in reading order, each a word space (font metric
** 4) after the one before unless asked otherwise. Operands go into the
** box's main slots and glyphs into its decoration slots, each in the order
** they were added, which is the order the line breaker reads them back in.
**
** The row is collected first and laid out in finish(), so the box gets its
** slot arrays once, of the right size.
*/
#ifndef TAVIX_LAYOUT_STATEMENT_ROW_H
#define TAVIX_LAYOUT_STATEMENT_ROW_H

#include <vector>

#include "layout/layout_internal.h"

/* A one-statement STATSEQ around a statement that is not a sequence, made
   for the layout only (never shared through the box table). */
ALGEB asStatementSequence(ALGEB statements);

/* The extents of a row of boxes on one baseline, width x. */
inline void finishRow(Box *box, int32_t width)
{
    BaselineRow row = alignBaselines(box);
    box->width = width;
    box->ascent = row.ascent;
    box->height = row.ascent + row.descent;
}

class StatementRow {
public:
    enum Gap { NO_GAP, QUARTER_GAP, WORD_GAP };

    StatementRow(FmtInfo *ctx, Box *box, int level) : ctx_(ctx), box_(box), level_(level) {}

    /* A keyword or punctuation glyph, a word space after what came before. */
    void keyword(int code, Gap gap = WORD_GAP) { items_.push_back({Item::GLYPH, code, 0, 0, 0, nullptr, 0, gap}); }
    /* A glyph directly after what came before. */
    void keywordTight(int code) { keyword(code, NO_GAP); }
    /* An operand laid out by the dispatcher with the limit and path. */
    void operand(ALGEB expr, Precedence limit, int64_t path, bool spaced = true)
    {
        items_.push_back({Item::OPERAND, 0, expr, limit, path, nullptr, 0, spaced ? WORD_GAP : NO_GAP});
    }
    /* A block of statements (limit 0) as a statement sequence; an empty
       block leaves its slot empty and takes no room. */
    void statements(ALGEB block, int64_t path)
    {
        if (IsNULLSeq(block))
            emptyOperand(path);
        else
            operand(asStatementSequence(block), 0, path);
    }
    /* A main slot left empty, so that the slot order stays that of the node. */
    void emptyOperand(int64_t path) { items_.push_back({Item::EMPTY, 0, 0, 0, path, nullptr, 0, NO_GAP}); }
    /* A text box in a style, as a decoration. */
    void text(const char *text, int style, Gap gap = WORD_GAP)
    {
        items_.push_back({Item::TEXT, 0, 0, 0, 0, text, style, gap});
    }
    /* A box laid out by a callback into a main slot (declarations, tables). */
    void custom(void (*make)(FmtInfo *, BoxSlot *, int, void *), void *data, Gap gap = WORD_GAP)
    {
        Item item{Item::CUSTOM, 0, 0, 0, 0, nullptr, 0, gap};
        item.make = make;
        item.data = data;
        items_.push_back(item);
    }

    /* Lays the row out into the box; returns its width. */
    int32_t finish()
    {
        int mains = 0, decos = 0;
        for (const Item &i : items_) (i.kind == Item::GLYPH || i.kind == Item::TEXT ? decos : mains)++;
        allocChildren(ctx_, box_, mains, decos);
        const int32_t space = fontMetric(ctx_, 0, level_, 4);
        int32_t x = 0;
        int m = 0, d = 0;
        bool first = true;
        for (const Item &i : items_) {
            const bool decoration = i.kind == Item::GLYPH || i.kind == Item::TEXT;
            BoxSlot &slot = decoration ? box_->decoSlots[d++] : box_->mainSlots[m++];
            switch (i.kind) {
            case Item::GLYPH: slot.box = glyphBox(ctx_, i.code, level_); break;
            case Item::TEXT: slot.box = newTextBox(ctx_, i.textValue, i.style, level_, 0); break;
            case Item::OPERAND: layoutDAG(ctx_, i.expr, i.limit, level_, &slot, i.path, 0, 0, 0); break;
            case Item::CUSTOM: i.make(ctx_, &slot, level_, i.data); break;
            case Item::EMPTY: recordPath1(ctx_, &slot, i.path); continue;
            }
            if (!first) x = addExtents(x, i.gap == WORD_GAP ? space : i.gap == QUARTER_GAP ? space / 4 : 0);
            first = false;
            slot.x = x;
            x = addExtents(x, slot.box ? (slot.box->width > 0 ? slot.box->width : 0) : 0);
        }
        finishRow(box_, x);
        propagateChildFlags(box_);
        return x;
    }

private:
    struct Item {
        enum Kind { GLYPH, OPERAND, EMPTY, TEXT, CUSTOM } kind;
        int code;
        ALGEB expr;
        Precedence limit;
        int64_t path;
        const char *textValue;
        int style;
        Gap gap;
        void (*make)(FmtInfo *, BoxSlot *, int, void *) = nullptr;
        void *data = nullptr;
    };
    FmtInfo *ctx_;
    Box *box_;
    int level_;
    std::vector<Item> items_;
};

#endif

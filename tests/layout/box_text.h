// The texts a box tree shows, where the boxes put them: each leaf's text and
// each fixed glyph's text written into a grid of rows at the box's absolute
// position, one column per byte. A layout made on the character device in
// code text is then its one-line program text; a two-dimensional one shows
// its rows. The invisible caret (202) and the empty glyph are left out, a
// fraction bar is a row of '-' and an overline one of '_', stretchy
// brackets and bars are their plain character on every row they cover.
#ifndef TAVIX_TESTS_LAYOUT_BOX_TEXT_H
#define TAVIX_TESTS_LAYOUT_BOX_TEXT_H

#include <string.h>

#include <string>
#include <vector>

#include "layout/layout_internal.h"

class BoxText {
public:
    explicit BoxText(const Box *root, int x = 0, int y = 0) { draw(root, x, y, 0); }

    // The rows, trailing blanks cut.
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out = rows_;
        for (std::string &r : out)
            r.erase(r.find_last_not_of(' ') == std::string::npos ? 0 : r.find_last_not_of(' ') + 1);
        return out;
    }
    // All rows joined with newlines.
    std::string text() const
    {
        std::string s;
        for (const std::string &r : rows()) s += (s.empty() ? "" : "\n") + r;
        return s;
    }

private:
    std::vector<std::string> rows_;

    void put(int x, int y, const std::string &text)
    {
        if (y < 0 || x < 0) return;
        if ((size_t)y >= rows_.size()) rows_.resize((size_t)y + 1);
        std::string &r = rows_[(size_t)y];
        if (r.size() < (size_t)x + text.size()) r.resize((size_t)x + text.size(), ' ');
        r.replace((size_t)x, text.size(), text);
    }

    static char stretchyChar(int kind)
    {
        switch (kind) {
        case GLYPH_STRETCHY_LPAREN: return '(';
        case GLYPH_STRETCHY_RPAREN: return ')';
        case GLYPH_STRETCHY_LBRACKET: return '[';
        case GLYPH_STRETCHY_RBRACKET: return ']';
        case GLYPH_STRETCHY_LBRACE: return '{';
        case GLYPH_STRETCHY_RBRACE: return '}';
        case GLYPH_SLASH: return '/';
        case GLYPH_LEFT_BAR: case GLYPH_RIGHT_BAR: case GLYPH_EVALUATION_BAR: return '|';
        default: return '?';
        }
    }

    void draw(const Box *b, int x, int y, int depth)
    {
        if (!b || depth > 5000) return;
        if (isTextLeafKind(b->kind) || b->kind == GLYPH_TEXT_BOX) {
            put(x, y, b->text ? b->text : "");
            return;
        }
        if (b->kind == GLYPH_CONTINUATION_CARET || b->kind == GLYPH_EMPTY) return;
        if (const XPPGlyph *g = fixedGlyph(b->kind)) {
            put(x, y, g->text);
            return;
        }
        if (b->kind == GLYPH_FRACTION_BAR || b->kind == GLYPH_UNDERLINE) {
            put(x, y, std::string((size_t)b->width, b->kind == GLYPH_UNDERLINE ? '_' : '-'));
            return;
        }
        if (b->kind >= GLYPH_STRETCHY_LPAREN && b->kind != GLYPH_RADICAL) {
            for (int i = 0; i < (b->height > 0 ? b->height : 1); i++) put(x, y + i, std::string(1, stretchyChar(b->kind)));
            return;
        }
        if (b->kind >= GLYPH_FIRST) return;
        for (int32_t i = 0; i < b->mainCount; i++)
            if (b->mainSlots[i].box) draw(b->mainSlots[i].box, x + b->mainSlots[i].x, y + b->mainSlots[i].y, depth + 1);
        for (int32_t i = 0; i < b->decoCount; i++)
            if (b->decoSlots[i].box) draw(b->decoSlots[i].box, x + b->decoSlots[i].x, y + b->decoSlots[i].y, depth + 1);
    }
};

#endif

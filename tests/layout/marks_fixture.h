// The front end of the marks and selection tests: a context on the uneven
// graphic-like device, a layout broken into lines, and clicks at points of
// the layout turned into the line coordinates a front end would pass.
#ifndef TAVIX_TESTS_LAYOUT_MARKS_FIXTURE_H
#define TAVIX_TESTS_LAYOUT_MARKS_FIXTURE_H

#include <string>
#include <vector>

#include "tests/core/expr_builders.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/marks_devices.h"

// A box of the layout with its place in the unbroken layout.
struct Placed {
    const Box *box;
    int x;
    int y;
};

// A point of a line as a front end passes it.
struct LinePoint {
    int line;
    int x;
    int y;
};

class MarksTest : public LayoutTest {
public:
    void TearDown() override
    {
        for (XPPMark *m : marks_) deleteXPPMark(ctx, m);
        marks_.clear();
        deleteFmtInfo(ctx);
        ctx = nullptr;
        LayoutTest::TearDown();
    }

    // Lays expr out at the page width and breaks it into lines; false when
    // either step failed.
    bool layOut(ALGEB expr, int pageWidth = 432, bool keepPaths = true)
    {
        for (XPPMark *m : marks_) deleteXPPMark(ctx, m);
        marks_.clear();
        if (!ctx) ctx = newFmtInfo(&UnevenDevice);
        if (!ctx) return false;
        ctx->keepPaths = keepPaths;
        XPPArgs args;
        DefaultXPPArgs(4, &args, nullptr);
        args.pageWidth = pageWidth;
        return FormatDAG(ctx, expr, &args) == XPP_OK && LineBreak(ctx) == XPP_OK;
    }
    bool layOut(const std::string &text, int pageWidth = 432, bool keepPaths = true)
    {
        return layOut(parsed(text), pageWidth, keepPaths);
    }

    Box *root() const { return ctx->layout->root.box; }
    int lineCount() const { return ctx->layout->lineCount; }
    const XPPLine *line(int i) const { return ctx->layout->lines[i]; }
    int indentOf(int i) const { return line(i)->indentLevel * ctx->indentamount; }

    // Every box whose kind passes the test, in the order of a walk through
    // main slots, then decorations.
    template <class Keep> std::vector<Placed> boxes(Keep keep, bool decorations = true) const
    {
        std::vector<Placed> out;
        walk(root(), ctx->layout->root.x, ctx->layout->root.y, keep, decorations, out);
        return out;
    }
    std::vector<Placed> textLeaves() const
    {
        return boxes([](const Box *b) { return boxVariantOfKind(b->kind) == BOX_VARIANT_LEAF; }, false);
    }
    // The first text leaf showing that text.
    Placed leaf(const std::string &text) const
    {
        for (const Placed &p : textLeaves())
            if (p.box->text == text) return p;
        ADD_FAILURE() << "no leaf " << text << "\n" << dumpBoxes(root());
        return Placed{root(), 0, 0};
    }
    Placed glyph(int kind) const
    {
        auto found = boxes([kind](const Box *b) { return b->kind == kind; });
        if (found.empty()) {
            ADD_FAILURE() << "no glyph " << kind << "\n" << dumpBoxes(root());
            return Placed{root(), 0, 0};
        }
        return found.front();
    }

    // The line showing the layout point, and the point in its coordinates
    // (the line shown at indent level times indentamount).
    LinePoint onLine(int x, int y) const
    {
        for (int i = 0; i < lineCount(); i++) {
            const XPPLine *l = line(i);
            const int left = l->originX + l->windowLeft, right = l->originX + l->windowRight;
            if (x >= left && x < right) return LinePoint{i, x - left + indentOf(i), y - l->windowTop};
        }
        ADD_FAILURE() << "no line shows x " << x;
        return LinePoint{0, 0, 0};
    }

    // A mark set at a layout point (kept for TearDown).
    XPPMark *markAt(int x, int y, int preferMain = 0)
    {
        const LinePoint p = onLine(x, y);
        return keep(setXPPMark(ctx, nullptr, p.line, p.x, p.y, preferMain));
    }
    // A mark at the given part of a character of a leaf: fraction/4 of its width.
    XPPMark *markInLeaf(const Placed &leaf, size_t character, int quarters)
    {
        const std::string text = leaf.box->text;
        int x = leaf.x;
        for (size_t k = 0; k < character; k++) x += unevenCharWidth((unsigned char)text[k]);
        x += unevenCharWidth((unsigned char)text[character]) * quarters / 4;
        return markAt(x, leaf.y + leaf.box->height / 2);
    }
    XPPMark *keep(XPPMark *m)
    {
        if (m) marks_.push_back(m);
        return m;
    }

    // The end node of a mark.
    static const XPPMarkNode *endOf(const XPPMark *m)
    {
        while (m && m->next) m = m->next;
        return m;
    }

    // The box a mark ends in and where that box lies in the layout, from
    // the slots its chain names.
    Placed placeOf(const XPPMark *m) const
    {
        int x = ctx->layout->root.x, y = ctx->layout->root.y;
        for (; m->next; m = m->next) {
            const BoxSlot *s = m->isMain ? &m->box->mainSlots[m->index] : &m->box->decoSlots[m->index];
            x += s->x;
            y += s->y;
        }
        return Placed{m->box, x, y};
    }

    FmtInfo *ctx = nullptr;

private:
    std::vector<XPPMark *> marks_;

    template <class Keep>
    static void walk(const Box *b, int x, int y, Keep &keep, bool decorations, std::vector<Placed> &out)
    {
        if (!b) return;
        if (keep(b)) out.push_back(Placed{b, x, y});
        if (b->kind >= GLYPH_FIRST || !b->mainSlots) {
            if (!decorations || !b->decoSlots || b->kind >= GLYPH_FIRST) return;
        }
        for (int32_t i = 0; b->mainSlots && i < b->mainCount; i++)
            walk(b->mainSlots[i].box, x + b->mainSlots[i].x, y + b->mainSlots[i].y, keep, decorations, out);
        for (int32_t i = 0; decorations && b->decoSlots && i < b->decoCount; i++)
            walk(b->decoSlots[i].box, x + b->decoSlots[i].x, y + b->decoSlots[i].y, keep, decorations, out);
    }
};

#endif

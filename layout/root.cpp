/*
** The root of a layout: the expression, and below it the definitions of its
** labels and the names that carry assumptions, each on a line of its own.
**
** The whole layout runs under one recovery point (runAbandonable): an
** exhausted area, an error of the expression core or a nesting too deep
** ends it with a code, and the clean-up below runs on every way out, so the
** box table, the label table, the error-procedure stack and the failure
** exit are as they were before.
**
** A command-line front end frees every message's expressions once the
** message is shown, but a label refers to its expression later (a user
** types %1), so those expressions are copied into an area of the layout's,
** "layoutLabelMem". There is one such area in the process: each labelled
** layout replaces the copies of the one before, and only the label record
** of the latest labelled layout points into live memory.
*/
#include "connection/interface_version.h"
#include "core/copydag.h"
#include "layout/layout_internal.h"

namespace {

MemArea g_labelArea;
bool g_labelAreaMade;

ALGEB *labelWords(void *area, ALGEB n) { return WordAlloc(static_cast<MemArea *>(area), n); }

bool hasAssumedNames(const FmtInfo *ctx)
{
    return ctx->assumedNames && ctx->assumedCapacity > 0 && ctx->assumedNames[0];
}

/* Label k's definition: the label, ":=" and the expression in full. */
void layoutLabelDefinition(FmtInfo *ctx, ALGEB labelled, int level, BoxSlot *slot)
{
    Box *definition = allocBox(ctx, ASSIGN, level);
    allocChildren(ctx, definition, 2, 0);
    slot->box = definition;
    /* Laid out once it is the label's leaf; forgotten, it is the expression
       with the labels inside it. */
    layoutDAG(ctx, labelled, 0, level, &definition->mainSlots[0], -1, 0, 0, 0);
    boxTabForget(ctx, labelled);
    layoutDAG(ctx, labelled, 0, level, &definition->mainSlots[1], -1, 0, 0, 0);
    addOperatorGlyph(ctx, definition, level, labelled, 0);
}

} // namespace

void addLabelledRoot(FmtInfo *ctx, XPPLayout *layout, const LabelTable *labels)
{
    const int level = (int)layout->level;
    const int64_t d = labelCount(ctx, labels);
    const bool assumed = hasAssumedNames(ctx);
    if (d <= 0 && !assumed) return;
    Box *root = allocBox(ctx, BOX_LABELLED_ROOT, level);
    Box *expression = layout->root.box;
    allocChildren(ctx, root, (int)(1 + d + (assumed ? 1 : 0)), 0);
    root->mainSlots[0].box = expression;
    copyBoxExtents(root, expression);
    root->flags |= BOX_LINE_BREAK;
    layout->root.box = root;
    for (int64_t k = d; k >= 1; k--)
        layoutLabelDefinition(ctx, labelAt(ctx, k, labels), level, &root->mainSlots[k]);
    if (assumed) layoutAssumptionList(ctx, &root->mainSlots[root->mainCount - 1], level);

    int32_t x = 0;
    for (int32_t i = 0; i < root->mainCount; i++) {
        BoxSlot &s = root->mainSlots[i];
        s.x = x;
        s.y = 0;
        if (!s.box) continue;
        x = addExtents(x, s.box->width);
        if (s.box->height > root->height) root->height = s.box->height;
    }
    root->width = x;
}

void copyLabelsForRecord(FmtInfo *ctx, const LabelTable *labels)
{
    const int64_t d = labelCount(ctx, labels);
    if (d <= 0) return;
    if (g_labelAreaMade) freearea(&g_labelArea);
    initarea(&g_labelArea, LAYOUT_AREA_FLAGS, "layoutLabelMem");
    g_labelAreaMade = true;
    LabelRecord *record = ctx->labelStore;
    if (!record || !record->hasLabels || !record->labels) return;
    for (int64_t k = 1; k <= d && k <= record->count; k++) {
        ALGEB copy = CopyDAG(labelAt(ctx, k, labels), labelWords, &g_labelArea);
        /* The expression itself dies with its message: no copy, no label. */
        record->labels[k - 1] = copy == COPY_FAILED ? 0 : copy;
    }
}

XPPLayout *layoutRoot(FmtInfo *ctx, ALGEB expr, Precedence limit)
{
    LabelTable labels{nullptr, 0, 1};
    XPPLayout *layout = nullptr;
    XPPErrorCode code = runAbandonable([&] {
        /* Every layout starts with the comma, whatever one before left. */
        SeqSeparatorScope comma(153);
        newBoxTab(ctx);
        collectLabels(ctx, expr, &labels);
        XPPLayout *made = static_cast<XPPLayout *>(allocBytes(&ctx->fmtArea, sizeof(XPPLayout)));
        made->level = ctx->baseLevel;
        layoutDAG(ctx, expr, limit, (int)made->level, &made->root, 0, 0, 0, 0);
        addLabelledRoot(ctx, made, &labels);
        if (ShouldFreeDisplayedDAGS()) copyLabelsForRecord(ctx, &labels);
        layout = made;
    });
    ctx->errorCode = code;
    deleteBoxTab(ctx);
    freeLabelTable(&labels);
    return code == XPP_OK ? layout : nullptr;
}

/*
** Names as the layout shows them: variables and function names through the
** name map, strings, the labels %1, %2, ..., names that carry assumptions
** and their list below the expression, and the parameters, locals and
** lexicals of a procedure body.
**
** A PARAM, LOCAL or LEXICAL holds a raw index into the tables of the
** procedure being shown. The index comes from outside (the kernel, a .m
** text), so it names an entry only when the procedure has a table of the
** right shape and the entry lies inside it; any other index shows as a
** placeholder text ("args[5]", "LOC[3]", "LEX[2]") and nothing is read
** past a node.
*/
#include <string.h>

#include <string>

#include "core/reserved.h"
#include "layout/layout_internal.h"
#include "layout/namemap.h"

namespace {

const char *nameText(ALGEB name)
{
    return IsNodeOfType(name, NAME) && DAGLength(name) > 3 ? NodeText(name) : "";
}

/* text with "~" after it, in "fmt". */
const char *withTilde(FmtInfo *ctx, const char *text)
{
    return formatText(ctx, "%s~", text);
}

/* A name's text and style from the name map in the given use; else its
   printed form in the fallback style, or the quoted names' style for a
   special name and for a text that needs its back quotes. */
void mappedName(FmtInfo *ctx, ALGEB name, int use, int fallbackStyle, const char **text, int *style)
{
    const char *own = nameText(name);
    /* on the character device the map holds a few names of one first byte */
    const bool mayMap = IsNodeOfType(name, NAME) && (!ctx->device || !onCharacterDevice(ctx) ||
                                                     own[0] == NAMEMAP_CHARACTER_FIRST);
    if (mayMap && XPPNameMapLookup(ctx, own, use, text, style) == 0 && *text) return;
    *text = printedText(ctx, name, 0);
    *style = (*text)[0] == '`' || IsSpecialName(own) ? XPP_STYLE_QUOTED_NAME : fallbackStyle;
}

/* ------------------------------------------------- procedure references */

/* The procedure or module definition whose body is laid out, or 0. */
ALGEB currentProcedure(const FmtInfo *ctx)
{
    ALGEB p = ctx->procedure;
    if (IsNodeOfType(p, MODULE) && DAGLength(p) >= 3) p = DAGElem(p, 2);
    return IsNodeOfType(p, PROC) || IsNodeOfType(p, MODDEF) ? p : 0;
}

/* Word i of a node, or 0 when it has none. */
ALGEB wordOf(ALGEB node, ALGEB i) { return IsNode(node) && i < DAGLength(node) ? DAGElem(node, i) : 0; }

/* A declaration list: an expression sequence, or a list holding one. */
ALGEB declarations(ALGEB list)
{
    if (IsNodeOfType(list, LIST)) list = wordOf(list, 1);
    return IsNodeOfType(list, EXPSEQ) ? list : 0;
}
uint64_t declarationCount(ALGEB list)
{
    list = declarations(list);
    return list ? DAGLength(list) - 1 : 0;
}
/* Entry i (from 1) of a declaration list, or 0. */
ALGEB declaration(ALGEB list, uint64_t i)
{
    list = declarations(list);
    return list && i >= 1 && i < DAGLength(list) ? DAGElem(list, (ALGEB)i) : 0;
}

/* The name a declaration declares: x of x::t, x := v, [x]. */
ALGEB declaredName(ALGEB d)
{
    for (int step = 0; step < 3; step++) {
        if (IsNodeOfType(d, ASSIGN) || IsNodeOfType(d, DCOLON))
            d = wordOf(d, 1);
        else if (IsNodeOfType(d, LIST))
            d = declaration(d, 1);
    }
    return d;
}

/* The raw index of a reference, or false for a node without one. */
bool referenceIndex(ALGEB node, SWORD *index)
{
    if (DAGLength(node) < 2) return false;
    *index = (SWORD)DAGElem(node, 1);
    return true;
}

/* A declared name as a procedure body shows it. */
void declaredNameLeaf(FmtInfo *ctx, Box *leaf, ALGEB name, int level, int functionUse, int elementwise)
{
    const char *text;
    int style;
    mappedName(ctx, name, XPP_NAME_VARIABLE, functionUse ? XPP_STYLE_UPRIGHT : XPP_STYLE_ITALIC, &text, &style);
    if (elementwise) text = withTilde(ctx, text);
    setLeafText(ctx, leaf, text, style, level, 1);
}

} // namespace

/* ---------------------------------------------------------------- names */

void nameLeaf(FmtInfo *ctx, Box *leaf, ALGEB name, int level, int functionUse)
{
    asTextLeaf(leaf, NAME);
    leaf->dag = name;
    const char *text;
    int style;
    mappedName(ctx, name, XPP_NAME_VARIABLE, functionUse ? XPP_STYLE_UPRIGHT : XPP_STYLE_ITALIC, &text, &style);
    setLeafText(ctx, leaf, text, style, level, 1);
    noteAssumedName(ctx, leaf);
}

void functionNameLeaf(FmtInfo *ctx, Box *leaf, ALGEB name, int level, int elementwise)
{
    asTextLeaf(leaf, NAME);
    leaf->dag = name;
    const char *text;
    int style;
    mappedName(ctx, name, XPP_NAME_FUNCTION, XPP_STYLE_UPRIGHT, &text, &style);
    if (elementwise) {
        setLeafText(ctx, leaf, withTilde(ctx, text), style, level, 0);
        return;
    }
    setLeafText(ctx, leaf, text, style, level, 1);
    noteAssumedName(ctx, leaf);
}

void stringLeaf(FmtInfo *ctx, Box *leaf, ALGEB string, int level)
{
    asTextLeaf(leaf, STRING);
    leaf->dag = string;
    setLeafText(ctx, leaf, printedText(ctx, string, 0), XPP_STYLE_STRING, level, 0);
}

/* ------------------------------------------------------- assumed names */

void noteAssumedName(FmtInfo *ctx, Box *leaf)
{
    if (ctx->showassumed != 0 && ctx->showassumed != 2) return;
    const size_t n = leaf->text ? strlen(leaf->text) : 0;
    /* The mark follows a name; ~ alone is the element-wise operator's
       name, which would otherwise show as nothing. */
    if (n < 2 || leaf->text[n - 1] != '~') return;
    /* The name shows without its mark (a copy: the text may be a name's). */
    char *plain = static_cast<char *>(allocBytes(&ctx->fmtArea, n));
    memcpy(plain, leaf->text, n - 1);
    plain[n - 1] = '\0';
    setLeafText(ctx, leaf, plain, leaf->style, BoxLevel(leaf), 0);
    if (ctx->showassumed != 2) return;

    Box **names = ctx->assumedNames;
    for (int32_t i = 0; i < ctx->assumedCapacity; i++) {
        if (!names[i]) {
            names[i] = leaf;
            return;
        }
        if (strcmp(names[i]->text, plain) == 0) {
            /* A full-size leaf in the variables' style is the one listed. */
            if (BoxLevel(names[i]) != 0 || names[i]->style != XPP_STYLE_ITALIC) names[i] = leaf;
            return;
        }
    }
    const int32_t capacity = ctx->assumedCapacity + 8;
    Box **grown = static_cast<Box **>(allocBytes(&ctx->fmtArea, sizeof(Box *) * (size_t)capacity));
    for (int32_t i = 0; i < capacity; i++) grown[i] = i < ctx->assumedCapacity ? names[i] : nullptr;
    grown[ctx->assumedCapacity] = leaf;
    ctx->assumedNames = grown;
    ctx->assumedCapacity = capacity;
}

void layoutAssumptionList(FmtInfo *ctx, BoxSlot *slot, int level)
{
    int32_t count = 0;
    while (count < ctx->assumedCapacity && ctx->assumedNames[count]) count++;
    if (count == 0) return;
    Box *list = allocBox(ctx, BOX_ASSUMPTIONS, level);
    allocChildren(ctx, list, count, count);
    slot->box = list;
    const int gap = fontMetric(ctx, XPP_STYLE_UPRIGHT, level, 3);
    int32_t x = 0;
    for (int32_t i = 0; i < count; i++) {
        Box *before = i == 0 ? newTextBox(ctx, "with assumptions on", XPP_STYLE_UPRIGHT, level, 0)
                      : i == count - 1 ? newTextBox(ctx, " and", XPP_STYLE_UPRIGHT, level, 0)
                                       : glyphBox(ctx, 153, level);
        list->decoSlots[i] = {x, 0, nullptr, before};
        x = addExtents(x, (int64_t)before->width + gap);
        Box *name = ctx->assumedNames[i];
        if (BoxLevel(name) != level) {
            Box *again = allocBox(ctx, name->kind, level);
            again->dag = name->dag;
            setLeafText(ctx, again, name->text, name->style, level, 0);
            name = again;
        }
        list->mainSlots[i] = {x, 0, nullptr, name};
        x = addExtents(x, name->width);
    }
    BaselineRow row = alignBaselines(list);
    list->width = x;
    list->ascent = row.ascent;
    list->height = row.ascent + row.descent;
}

/* --------------------------------------------------------------- labels */

void labelLeaves(FmtInfo *ctx, ALGEB labelled, int64_t number)
{
    const char *text = formatText(ctx, "%%%lld", (long long)number);
    const int first = ctx->device->firstLevel > 0 ? ctx->device->firstLevel : 0;
    for (int level = first; level < ctx->levels; level++) {
        Box *leaf = allocBox(ctx, NAME, level);
        leaf->dag = labelled;
        setLeafText(ctx, leaf, text, XPP_STYLE_LABEL, level, 0);
        boxTabStore(ctx, labelled, level, leaf, typePrecedence(INTPOS));
    }
}

/* ------------------------------------------------ procedure references */

void paramLeaf(FmtInfo *ctx, Box *leaf, ALGEB param, int level, int functionUse, int elementwise)
{
    SWORD i;
    if (!referenceIndex(param, &i)) {
        showAsText(ctx, leaf, param, level);
        return;
    }
    asTextLeaf(leaf, PARAM);
    const ALGEB proc = currentProcedure(ctx);
    const ALGEB name = proc && i > 0 ? declaredName(declaration(wordOf(proc, 1), (uint64_t)i)) : 0;
    if (IsNode(name)) {
        declaredNameLeaf(ctx, leaf, name, level, functionUse, elementwise);
        return;
    }
    static const char *const kSpecial[] = {"_npassed", "_passed", "procname", "_nresults", "_params", "_nparams",
                                           "_rest",    "_nrest",  "_options", "_noptions", "thisproc"};
    if (i <= 0 && i >= -10)
        setLeafText(ctx, leaf, kSpecial[-i], XPP_STYLE_QUOTED_NAME, level, 0);
    else
        setLeafText(ctx, leaf, formatText(ctx, "args[%lld]", (long long)i), XPP_STYLE_UPRIGHT, level, 0);
}

void localLeaf(FmtInfo *ctx, Box *leaf, ALGEB local, int level, int functionUse, int elementwise)
{
    SWORD i;
    if (!referenceIndex(local, &i)) {
        showAsText(ctx, leaf, local, level);
        return;
    }
    asTextLeaf(leaf, LOCAL);
    const ALGEB proc = currentProcedure(ctx);
    ALGEB entry = 0;
    if (proc && i > 0) {
        /* A module definition numbers its exports on after its locals. */
        const ALGEB locals = wordOf(proc, 2);
        const uint64_t k = declarationCount(locals);
        if ((uint64_t)i <= k)
            entry = declaration(locals, (uint64_t)i);
        else if (IsNodeOfType(proc, MODDEF))
            entry = declaration(wordOf(proc, 4), (uint64_t)i - k);
    }
    if (IsNodeOfType(entry, DCOLON)) entry = wordOf(entry, 1);
    if (IsNode(entry)) {
        declaredNameLeaf(ctx, leaf, entry, level, functionUse, elementwise);
        return;
    }
    setLeafText(ctx, leaf, formatText(ctx, "LOC[%lld]", (long long)i), XPP_STYLE_UPRIGHT, level, 0);
}

ALGEB lexicalLeaf(FmtInfo *ctx, Box *leaf, ALGEB lexical, int level, int functionUse, int elementwise)
{
    SWORD i;
    if (!referenceIndex(lexical, &i)) {
        showAsText(ctx, leaf, lexical, level);
        return 0;
    }
    asTextLeaf(leaf, LEXICAL);
    const uint64_t magnitude = i < 0 ? 0 - (uint64_t)i : (uint64_t)i;
    const ALGEB table = wordOf(currentProcedure(ctx), 8);
    /* The table holds (name, value) pairs: entry 2|i| is the value. */
    if (IsNodeOfType(table, EXPSEQ) && magnitude >= 1 && magnitude <= (DAGLength(table) - 1) / 2) {
        const ALGEB value = DAGElem(table, (ALGEB)(2 * magnitude));
        const bool reference = IsNodeOfType(value, LOCAL) || IsNodeOfType(value, PARAM) ||
                               IsNodeOfType(value, LEXICAL);
        if (!reference && (IsNode(value) || IsImmediate(value))) return value;
        const ALGEB name = DAGElem(table, (ALGEB)(2 * magnitude - 1));
        if (IsNode(name)) {
            declaredNameLeaf(ctx, leaf, name, level, functionUse, elementwise);
            return 0;
        }
    }
    setLeafText(ctx, leaf, formatText(ctx, "LEX[%llu]", (unsigned long long)magnitude), XPP_STYLE_UPRIGHT, level,
                0);
    return 0;
}

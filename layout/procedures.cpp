/*
** Procedures and modules shown as program text: the arrow form of a short
** operator (parameters -> body), or the full form with head, parameters,
** return type, declarations, body, closing keyword and, on request, the
** remember table.
**
** The full form has fixed slots (13 main, 12 decoration), empty where a
** procedure has nothing to show, because the line breaker finds the header,
** each declaration, the body and the closing keyword by slot number:
**   main 0 module name, 1 positional parameters, 2 keyword parameters,
**   3 return type, 4..10 declarations (locals, static locals, exports,
**   static exports, globals, options, description), 11 body, 12 remember
**   table; decorations 0 head, 1 "(", 2 ",", 3 "{", 4 "}", 5 ",", 6 "$",
**   7 ")", 8 "::", 9 ";", 10 the placeholder of an elided or empty body,
**   11 the closing keyword.
**
** Node words are those the line printer reads; a procedure comes from the
** kernel, so each word is checked for its kind before it is read as one.
*/
#include <string.h>

#include "core/hashtab.h"
#include "core/lineprinter.h"
#include "layout/layout_internal.h"
#include "layout/statement_row.h"

namespace {

enum : int {
    G_EMPTY = 128, G_LPAREN = 133, G_RPAREN = 134, G_EQUALS = 135, G_COMMA = 153, G_ELLIPSIS = 157,
    G_LBRACE = 160, G_RBRACE = 161, G_LBRACKET = 162, G_RBRACKET = 163, G_SEMICOLON = 168,
    G_ARROW = 169, G_DOLLAR = 172, G_DCOLON = 176, G_LOCAL = 179, G_GLOBAL = 180,
    G_DESCRIPTION = 181, G_OPTION = 182, G_PROC = 183, G_END = 184, G_HASH = 204, G_MODULE = 219,
    G_EXPORT = 220, G_END_PROC = 224, G_END_MODULE = 227
};

enum { W_PARAMS = 1, W_LOCALS = 2, W_OPTIONS = 3, W_REMEMBER = 4, W_EXPORTS = 4, W_BODY = 5,
       W_DESCRIPTION = 6, W_GLOBALS = 7, W_COUNT = 9, W_NAME = 9, W_STATIC_LOCALS = 10,
       W_RETURN_TYPE = 11, W_STATIC_EXPORTS = 11 };

/* A parameter list's limit: the sequence lays its elements out without
   one, so that defaults (x := 1) need no parentheses. */
constexpr Precedence PARAMETER_LIMIT = typePrecedence(PROC);

/* Word w of node, or 0 when the node is too short to have it. */
ALGEB word(ALGEB node, ALGEB w) { return w < DAGLength(node) ? DAGElem(node, w) : 0; }

/* An expression sequence, the sequence inside a one-element LIST, or the
   empty sequence for anything else. */
ALGEB sequenceIn(ALGEB x)
{
    if (IsNodeOfType(x, LIST) && DAGLength(x) == 2) x = DAGElem(x, 1);
    return IsNodeOfType(x, EXPSEQ) ? x : GetNULL();
}
int64_t lengthOf(ALGEB seq) { return IsNodeOfType(seq, EXPSEQ) ? (int64_t)DAGLength(seq) - 1 : 0; }

/* A sequence of elements first .. first + n - 1 (1-based) of seq, made for
   the layout only. */
ALGEB subsequence(ALGEB seq, int64_t first, int64_t n)
{
    if (n == lengthOf(seq) && first == 1) return seq;
    ALGEB s = newl2((ALGEB)n + 1, HDR(EXPSEQ));
    for (int64_t i = 0; i < n; i++) DAGWords(s)[1 + i] = DAGElem(seq, (size_t)(first + i));
    return layoutTemporary(s);
}

bool isEndMarker(ALGEB x) { return IsNodeOfType(x, NAME) && strncmp(NodeText(x), " $", 2) == 0; }

/* The room between tokens. */
int32_t wordSpace(FmtInfo *ctx, int level) { return fontMetric(ctx, 0, level, 4); }

/* Restores the procedure context on every way out. */
class ProcedureScope {
public:
    ProcedureScope(FmtInfo *ctx, ALGEB proc)
        : ctx_(ctx), procedure_(ctx->procedure), codeText_(ctx->codeText)
    {
        ctx->procedure = proc;
        ctx->procedureDepth++;
    }
    ~ProcedureScope()
    {
        ctx_->procedure = procedure_;
        ctx_->procedureDepth--;
        ctx_->codeText = codeText_;
    }
    ALGEB outer() const { return procedure_; }
    ProcedureScope(const ProcedureScope &) = delete;
    ProcedureScope &operator=(const ProcedureScope &) = delete;

private:
    FmtInfo *ctx_;
    ALGEB procedure_;
    uint8_t codeText_;
};

/* ------------------------------------------------------------ arrow form */

bool needsParenthesesAsArrowBody(ALGEB body)
{
    if (IsNodeOfType(body, ASSIGN) || IsOperatorAssignment(body)) return true;
    if (IsNodeOfType(body, EXPSEQ))
        return !(DAGLength(body) == 2 && IsNodeOfType(DAGElem(body, 1), FOR));
    return false;
}

void layoutArrow(FmtInfo *ctx, Box *box, ALGEB proc, int level)
{
    const ALGEB params = sequenceIn(DAGElem(proc, W_PARAMS));
    const ALGEB locals = sequenceIn(DAGElem(proc, W_LOCALS));
    const bool hasLocals = lengthOf(locals) > 0;
    allocChildren(ctx, box, hasLocals ? 3 : 2, hasLocals ? 3 : 1);
    int32_t x = 0;
    BoxSlot &p = box->mainSlots[0];
    layoutDAG(ctx, params, PARAMETER_LIMIT, level, &p, W_PARAMS, 0, 0, 0);
    if (!(lengthOf(params) == 1 && IsNodeOfType(DAGElem(params, 1), NAME))) wrapInParentheses(ctx, &p, level);
    x = addExtents(x, p.box->width);
    BoxSlot &arrow = box->decoSlots[0];
    arrow.box = glyphBox(ctx, G_ARROW, level);
    arrow.x = x;
    x = addExtents(x, arrow.box->width);
    if (hasLocals) {
        BoxSlot &keyword = box->decoSlots[1];
        keyword.box = newTextBox(ctx, "local ", XPP_STYLE_DECLARATION, level, 0);
        keyword.x = x;
        x = addExtents(x, keyword.box->width);
        BoxSlot &l = box->mainSlots[1];
        layoutDAG(ctx, locals, 0, level, &l, W_LOCALS, 0, 0, 0);
        l.x = x;
        x = addExtents(x, l.box->width);
        BoxSlot &semicolon = box->decoSlots[2];
        semicolon.box = glyphBox(ctx, G_SEMICOLON, level);
        semicolon.x = x;
        x = addExtents(x, semicolon.box->width + wordSpace(ctx, level));
    }
    BoxSlot &b = box->mainSlots[hasLocals ? 2 : 1];
    const ALGEB body = DAGElem(proc, W_BODY);
    layoutDAG(ctx, body, 0, level, &b, W_BODY, 0, 0, 0);
    if (needsParenthesesAsArrowBody(body)) wrapInParentheses(ctx, &b, level);
    b.x = x;
    x = addExtents(x, b.box->width);
    finishRow(box, x);
    propagateChildFlags(box);
    box->kind = BOX_ARROW_PROCEDURE;
}

/* ------------------------------------------------------------ full form */

/* Puts boxes into fixed slots left to right: each a word space after the
   one before, or directly after it. */
class Placer {
public:
    Placer(FmtInfo *ctx, Box *box, int level) : ctx_(ctx), box_(box), level_(level), space_(wordSpace(ctx, level)) {}
    void place(BoxSlot &slot, bool spaced = true)
    {
        if (!slot.box) return;
        if (spaced && x_ > 0) x_ = addExtents(x_, space_);
        slot.x = x_;
        x_ = addExtents(x_, slot.box->width > 0 ? slot.box->width : 0);
    }
    void glyph(int deco, int code, bool spaced = true)
    {
        box_->decoSlots[deco].box = glyphBox(ctx_, code, level_);
        place(box_->decoSlots[deco], spaced);
    }
    void operand(int main, ALGEB expr, int64_t path, bool spaced = true, Precedence limit = 0)
    {
        layoutDAG(ctx_, expr, limit, level_, &box_->mainSlots[main], path, 0, 0, 0);
        place(box_->mainSlots[main], spaced);
    }
    int32_t x() const { return x_; }

private:
    FmtInfo *ctx_;
    Box *box_;
    int level_;
    int32_t space_;
    int32_t x_ = 0;
};

bool hasCopyrightOption(ALGEB options)
{
    if (IsNodeOfType(options, NAME)) return strncmp(NodeText(options), "Copyright", 9) == 0;
    if (!IsNodeOfType(options, EXPSEQ)) return false;
    for (ALGEB i = 1; i < DAGLength(options); i++)
        if (IsNodeOfType(DAGElem(options, i), NAME) && strncmp(NodeText(DAGElem(options, i)), "Copyright", 9) == 0)
            return true;
    return false;
}

/* The parameter list: positional ones, keyword ones in braces, the "$"
   that ends the positional ones. Keyword parameters stand either after
   the first k entries (k from the positional-parameter record) or, as the
   reader builds them, in a set among the entries. */
void layoutParameters(FmtInfo *ctx, Box *box, ALGEB proc, Placer &place)
{
    const ALGEB params = sequenceIn(DAGElem(proc, W_PARAMS));
    const int64_t n = lengthOf(params);
    int64_t positional = n, keywordFirst = 0, keywordCount = 0;
    ALGEB keywords = 0;
    bool marker = false;
    for (int64_t i = 1; i <= n; i++) {
        if (IsNodeOfType(DAGElem(params, (size_t)i), SET) && DAGLength(DAGElem(params, (size_t)i)) >= 2) {
            positional = i - 1;
            keywords = DAGElem(params, (size_t)i);
            break;
        }
    }
    if (!keywords && IsNodeOfType(proc, PROC)) {
        const ALGEB record = DAGElem(proc, W_COUNT);
        const int64_t k = IsNodeOfType(record, BINARY) && DAGLength(record) >= 2 ? (int64_t)DAGElem(record, 1) : -1;
        if (k >= 0 && k < n) {
            positional = k;
            keywordFirst = positional + 1;
            keywordCount = n - positional;
        }
    }
    /* The marker ends the positional ones, or follows the keyword set. */
    if (positional > 0 && isEndMarker(DAGElem(params, (size_t)positional))) {
        marker = true;
        positional--;
    } else if (keywords && n > 0 && isEndMarker(DAGElem(params, (size_t)n))) {
        marker = true;
    } else if (keywordCount > 0 && isEndMarker(DAGElem(params, (size_t)n))) {
        marker = true;
        keywordCount--;
    }
    place.glyph(1, G_LPAREN, false);
    if (positional > 0) place.operand(1, subsequence(params, 1, positional), W_PARAMS, false, PARAMETER_LIMIT);
    const bool hasKeywords = keywords || keywordCount > 0;
    if (hasKeywords) {
        if (positional > 0) place.glyph(2, G_COMMA, false);
        place.glyph(3, G_LBRACE, positional > 0);
        if (keywords) {
            if (lengthOf(DAGElem(keywords, 1)) > 0 || !IsNodeOfType(DAGElem(keywords, 1), EXPSEQ))
                place.operand(2, DAGElem(keywords, 1), W_PARAMS, false, PARAMETER_LIMIT);
        } else {
            place.operand(2, subsequence(params, keywordFirst, keywordCount), W_PARAMS, false, PARAMETER_LIMIT);
        }
        place.glyph(4, G_RBRACE, false);
    }
    if (marker) {
        if (positional > 0 || hasKeywords) place.glyph(5, G_COMMA, false);
        place.glyph(6, G_DOLLAR, positional > 0 || hasKeywords);
    }
    place.glyph(7, G_RPAREN, false);
    (void)box;
}

struct DeclarationData {
    ALGEB list;
    int keyword;
    int terminator;
    int64_t path;
};

} // namespace

void layoutDeclaration(FmtInfo *ctx, ALGEB list, int level, BoxSlot *slot, int keyword, int terminator,
                       int64_t operandIndex)
{
    /* An auxiliary row rather than a box of the list's kind: the line
       breaker would read a sequence's slots as elements and separators and
       leave the keyword out. */
    Box *box = allocBox(ctx, BOX_AUXILIARY_ROW, level);
    slot->box = box;
    allocChildren(ctx, box, 1, terminator ? 2 : 1);
    BoxSlot &k = box->decoSlots[0];
    k.box = glyphBox(ctx, keyword, level);
    int32_t x = addExtents(k.box->width, wordSpace(ctx, level));
    BoxSlot &l = box->mainSlots[0];
    layoutDAG(ctx, list, 0, level, &l, operandIndex, 0, 0, 0);
    l.x = x;
    x = addExtents(x, l.box->width);
    if (terminator) {
        BoxSlot &t = box->decoSlots[1];
        t.box = glyphBox(ctx, terminator, level);
        t.x = x;
        x = addExtents(x, t.box->width);
    }
    finishRow(box, x);
    propagateChildFlags(box);
}

namespace {

/* Each static local or export made a static declaration. */
ALGEB staticDeclarations(ALGEB seq)
{
    const int64_t n = lengthOf(seq);
    if (n == 0) return GetNULL();
    ALGEB s = newl2((ALGEB)n + 1, HDR(EXPSEQ));
    for (int64_t i = 1; i <= n; i++) {
        ALGEB x = DAGElem(seq, (size_t)i);
        DAGWords(s)[i] = IsNodeOfType(x, NAME) ? layoutTemporary(MakeStaticDeclaration(x)) : x;
    }
    return layoutTemporary(s);
}

/* One remember-table entry: "#", the key in brackets or with the class of
   a negative integer, " = ", the value. */
void layoutRememberEntry(FmtInfo *ctx, BoxSlot *slot, ALGEB key, ALGEB value, int level)
{
    Box *entry = allocBox(ctx, BOX_REMEMBER_ENTRY, level);
    slot->box = entry;
    const bool typed = IsNodeOfType(key, DCOLON) && DAGLength(key) >= 3;
    allocChildren(ctx, entry, typed ? 3 : 2, typed ? 4 : 2);
    const int32_t sp4 = wordSpace(ctx, level);
    int m = 0, d = 0;
    int32_t x = 0;
    auto glyph = [&](int code) {
        BoxSlot &s = entry->decoSlots[d++];
        s.box = glyphBox(ctx, code, level);
        s.x = x;
        x = addExtents(x, s.box->width);
    };
    auto operand = [&](ALGEB e, Precedence limit) {
        BoxSlot &s = entry->mainSlots[m++];
        layoutDAG(ctx, e, limit, level, &s, 0, 0, 0, 0);
        s.x = x;
        x = addExtents(x, s.box->width);
    };
    glyph(G_HASH);
    x = addExtents(x, sp4);
    if (typed) {
        glyph(G_LBRACKET);
        operand(DAGElem(key, 1), 0);
        glyph(G_RBRACKET);
        operand(DAGElem(key, 2), typePrecedence(INTNEG));
    } else {
        /* The class of a negative integer: parentheses unless the key is one. */
        operand(key, IsNodeOfType(key, INTNEG) || (IsImmInt(key) && ImmValue(key) < 0) ? 0 : typePrecedence(INTNEG));
    }
    glyph(G_EQUALS);
    operand(value, 0);
    finishRow(entry, addExtents(x, sp4));
}

void layoutRememberTable(FmtInfo *ctx, BoxSlot *slot, ALGEB table, int level)
{
    ctx->inRememberTable = 1;
    struct Restore {
        FmtInfo *ctx;
        ~Restore() { ctx->inRememberTable = 0; }
    } restore{ctx};
    const int64_t n = (int64_t)hashcount(table);
    Box *box = allocBox(ctx, BOX_REMEMBER_TABLE, level);
    slot->box = box;
    allocChildren(ctx, box, (int)n, 0);
    HashIterator it;
    int64_t i = 0;
    int32_t x = 0;
    for (ALGEB *pair = hashfirst(table, &it) ? hashcurrent(&it) : nullptr; pair && i < n; pair = hashnext(&it), i++) {
        BoxSlot &s = box->mainSlots[i];
        layoutRememberEntry(ctx, &s, pair[0], pair[1], level);
        s.x = x;
        x = addExtents(x, s.box->width);
    }
    box->mainCount = (int32_t)i;
    finishRow(box, x);
}

void layoutFullProcedure(FmtInfo *ctx, Box *box, ALGEB proc, int level, ALGEB outer)
{
    const bool module = IsNodeOfType(proc, MODDEF);
    allocChildren(ctx, box, 13, 12);
    Placer place(ctx, box, level);
    const ALGEB options = DAGElem(proc, W_OPTIONS);
    const bool elided = ctx->verboseproc == 0 || (ctx->verboseproc == 1 && hasCopyrightOption(options));

    /* head */
    place.glyph(0, module ? G_MODULE : G_PROC);
    if (module) {
        const ALGEB name = DAGElem(proc, W_NAME);
        const bool generated =
            IsNodeOfType(name, NAME) && strncmp(NodeText(name), "_m", 2) == 0 && NodeText(name)[2] >= '0' &&
            NodeText(name)[2] <= '9';
        if (!IsNULLSeq(name) && !generated) {
            const ALGEB inner = ctx->procedure;
            ctx->procedure = outer;
            struct Restore {
                FmtInfo *ctx;
                ALGEB inner;
                ~Restore() { ctx->procedure = inner; }
            } restore{ctx, inner};
            place.operand(0, name, W_NAME);
        }
    }
    layoutParameters(ctx, box, proc, place);

    /* return type */
    if (!module) {
        const ALGEB type = word(proc, W_RETURN_TYPE);
        if (type && !IsNULLSeq(type)) {
            place.glyph(8, G_DCOLON, false);
            place.operand(3, type, W_RETURN_TYPE, false);
            place.glyph(9, G_SEMICOLON, false);
        }
    }

    /* declarations, in their order */
    auto declare = [&](int main, ALGEB list, int keyword, int terminator, int64_t path) {
        if (lengthOf(list) == 0) return;
        layoutDeclaration(ctx, list, level, &box->mainSlots[main], keyword, terminator, path);
        place.place(box->mainSlots[main]);
    };
    if (!elided) declare(4, sequenceIn(DAGElem(proc, W_LOCALS)), G_LOCAL, G_SEMICOLON, W_LOCALS);
    if (module) {
        if (const ALGEB statics = word(proc, W_STATIC_LOCALS))
            declare(5, staticDeclarations(sequenceIn(statics)), G_LOCAL, G_SEMICOLON, W_STATIC_LOCALS);
        declare(6, sequenceIn(DAGElem(proc, W_EXPORTS)), G_EXPORT, G_SEMICOLON, W_EXPORTS);
        if (const ALGEB statics = word(proc, W_STATIC_EXPORTS))
            declare(7, staticDeclarations(sequenceIn(statics)), G_EXPORT, G_SEMICOLON, W_STATIC_EXPORTS);
    }
    if (!elided) {
        declare(8, sequenceIn(DAGElem(proc, W_GLOBALS)), G_GLOBAL, G_SEMICOLON, W_GLOBALS);
        declare(9, sequenceIn(options), G_OPTION, G_SEMICOLON, W_OPTIONS);
    }
    declare(10, sequenceIn(DAGElem(proc, W_DESCRIPTION)), G_DESCRIPTION, elided ? 0 : G_SEMICOLON,
            W_DESCRIPTION);

    /* body */
    const ALGEB body = DAGElem(proc, W_BODY);
    if (elided)
        place.glyph(10, G_ELLIPSIS, false);
    else if (IsNULLSeq(body))
        place.glyph(10, G_EMPTY, false);
    else
        place.operand(11, asStatementSequence(body), W_BODY);

    /* " ... " brings its own spaces. */
    place.glyph(11, ctx->longdelim ? (module ? G_END_MODULE : G_END_PROC) : G_END, !elided);

    /* remember table */
    const ALGEB remember = module ? 0 : DAGElem(proc, W_REMEMBER);
    if (ctx->verboseproc >= 3 && remember && IsNodeOfType(remember, HASHTAB) && !ctx->inRememberTable) {
        layoutRememberTable(ctx, &box->mainSlots[12], remember, level);
        place.place(box->mainSlots[12]);
    }
    finishRow(box, place.x());
    propagateChildFlags(box);
}

/* Words a procedure or module definition must have to be read here. */
constexpr ALGEB FULL_WORDS = 10;

} // namespace

int layoutProcedure(FmtInfo *ctx, Box *box, ALGEB proc, int level)
{
    if (DAGLength(proc) < FULL_WORDS) return 0;
    {
        ProcedureScope scope(ctx, proc);
        if (IsArrowOperator(proc)) {
            layoutArrow(ctx, box, proc, level);
        } else {
            ctx->codeText = 1;
            layoutFullProcedure(ctx, box, proc, level, scope.outer());
        }
    }
    box->flags |= BOX_WHOLE;
    return 1;
}

int layoutModuleDefinition(FmtInfo *ctx, Box *box, ALGEB definition, int level)
{
    if (!IsNodeOfType(definition, MODDEF) || DAGLength(definition) < FULL_WORDS) return 0;
    {
        ProcedureScope scope(ctx, definition);
        ctx->codeText = 1;
        layoutFullProcedure(ctx, box, definition, level, scope.outer());
    }
    box->flags |= BOX_WHOLE;
    return 1;
}

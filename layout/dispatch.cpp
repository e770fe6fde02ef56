/*
** The dispatcher: the recursion that turns an expression into boxes. Every
** formatter lays its operands out through layoutDAG, which picks the
** formatter of a node's type from one table, shares the box of a
** sub-expression met again at the same size, and puts parentheses around a
** child that binds more loosely than its position allows.
**
** Parentheses follow from precedence words alone: each position has a
** limit (the operator table's operand columns, or what a formatter passes)
** and each box an own precedence; a box whose own word is above the limit is
** wrapped. Nothing else in the layout decides parentheses, so the layout
** reads back as the expression it shows.
**
** A type without a formatter, or a formatter that leaves its box unmeasured,
** shows the expression's one-line text: nothing the kernel sends can make a
** layout fail for want of a formatter.
*/
#include <array>
#include <string.h>

#include "core/constants.h"
#include "core/elementwise.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "layout/layout_internal.h"

/* ------------------------------------------------------ the operator table */

namespace {

constexpr Precedence P(int32_t sub, uint32_t cls) { return precedence(sub, cls); }

constexpr std::array<XPPOperator, XPP_OPERATOR_ROWS> makeOperatorTable()
{
    std::array<XPPOperator, XPP_OPERATOR_ROWS> t{};
    for (size_t i = 1; i < t.size(); i++) t[i].style = -1;
    auto row = [&](DAGType type, int32_t style, const char *text, Precedence own, int32_t arity,
                   Precedence first, Precedence second) {
        t[type] = XPPOperator{style, text, own, arity, {first, second}};
    };
    row(STRING, 19, nullptr, 0, 0, 0, 0);
    row(MEMBER, -1, ":-", 0, 2, P(0, 9), 0);
    row(TABLEREF, -1, nullptr, 0, 2, P(0, 10), 0);
    row(DCOLON, 0, "::", P(1, 13), 2, P(-1, 12), P(-1, 12));
    row(CATENATE, 0, "||", 0, 2, P(0, 12), P(-1, 11));
    row(POWER, -1, nullptr, 0, 2, P(-1, 12), P(-1, 12));
    row(UNEVAL, -1, nullptr, 0, 1, 0, 0);
    row(EQUATION, 2, "=", P(1, 22), 2, P(0, 22), P(0, 22));
    row(INEQUAT, 2, "\xB9", P(1, 22), 2, P(0, 22), P(0, 22));
    row(LESSEQ, 2, "\xA3", P(1, 22), 2, P(0, 22), P(0, 22));
    row(LESSTHAN, 2, "<", P(1, 22), 2, P(0, 22), P(0, 22));
    row(AND, 0, "and", P(1, 22), 2, P(1, 22), P(1, 22));
    row(NOT, 0, "not", P(0, 22), 1, P(0, 22), 0);
    row(OR, 0, "or", P(2, 22), 2, P(2, 22), P(2, 22));
    row(XOR, 0, "xor", P(3, 22), 2, P(3, 22), P(3, 22));
    row(IMPLIES, 0, "imp", 0, 2, P(4, 22), P(4, 22));
    row(LIST, -1, nullptr, P(0, 2), 1, P(0, 32), 0);
    row(RANGE, 0, "..", P(1, 16), 2, P(0, 16), P(0, 16));
    row(SET, -1, nullptr, P(0, 2), 1, P(0, 32), 0);
    row(TABLE, -1, nullptr, P(0, 2), 0, 0, 0);
    row(ASSIGN, 0, ":=", P(1, 55), 2, P(0, 43), P(0, 43));
    row(FOR, -1, nullptr, P(1, 55), 0, 0, 0);
    row(READ, -1, "read", 0, 1, 0, 0);
    row(SAVE, -1, "save", 0, 1, 0, 0);
    row(ERROR, -1, "error", 0, 1, 0, 0);
    row(TRY, -1, nullptr, P(1, 55), 0, 0, 0);
    row(RETURN, -1, "return", 0, 1, 0, 0);
    row(BREAK, -1, "break", 0, 1, 0, 0);
    row(NEXT, -1, "next", 0, 1, 0, 0);
    return t;
}

} // namespace

constexpr std::array<XPPOperator, XPP_OPERATOR_ROWS> XPPOperatorTable = makeOperatorTable();

namespace {

/* ---------------------------------------------------------- small shapes */

bool isName(ALGEB x) { return IsNodeOfType(x, NAME) && DAGLength(x) > 3; }

/* A box made of one glyph as its only decoration. */
void glyphOnly(FmtInfo *ctx, Box *box, int code, int level)
{
    Box *glyph = glyphBox(ctx, code, level);
    allocChildren(ctx, box, 0, 1);
    box->decoSlots[0].box = glyph;
    copyBoxExtents(box, glyph);
}

/* The calls that assign (x += 1 and its kin): shown in parentheses after
   read, save, error and return. */
bool isAssignmentCall(ALGEB x)
{
    static const char *const kNames[] = {"+=", "-=", "*=", ".=", "/=", "mod=", "^=", ",=", "||=",
                                         "and=", "or=", "xor=", "implies=", "union=", "intersect=",
                                         "minus="};
    if (!IsNodeOfType(x, FUNCTION) || DAGLength(x) < 3) return false;
    for (const char *name : kNames)
        if (isNameText(DAGElem(x, 1), name)) return true;
    return false;
}

/* ----------------------------------------------------- module member names */

/* Whether a name (of a text) has attributes, which may make it a module's
   member. */
bool carriesAttributes(ALGEB name)
{
    const ALGEB carried = DAGElem(name, 2);
    return carried != 0 && !(IsNodeOfType(carried, EXPSEQ) && DAGLength(carried) <= 1);
}

/* The name a module is known by: a name itself, or the name of a module's
   definition; else 0. */
ALGEB moduleName(ALGEB m)
{
    if (isName(m)) return m;
    if (!IsNodeOfType(m, MODULE) || DAGLength(m) < 3) return 0;
    ALGEB def = DAGElem(m, 2);
    if (!IsNodeOfType(def, MODDEF) || DAGLength(def) < 10) return 0;
    return isName(DAGElem(def, 9)) ? DAGElem(def, 9) : 0;
}

/* A name exported by a module shows as Module:-name. The member is the
   global name of the same text, without attributes, so that laying it out
   does not lead back here. */
ALGEB moduleMemberName(ALGEB name)
{
    /* Most names carry no attributes, and so no module. */
    if (!isName(name) || !carriesAttributes(name)) return name;
    ALGEB m = moduleName(GetModuleNameAttribute(name));
    if (!m || m == name) return name;
    ALGEB global = naminstall(NodeText(name));
    ALGEB attributes = GetAttributes(global);
    if (attributes != 0 && !IsNULLSeq(attributes))
        global = layoutTemporary(newLocalName(NodeText(name), 0, GetNULL()));
    return layoutTemporary(new3(HDR(MEMBER), m, global));
}

/* -------------------------------------------------------------- formatters */

/* The operands of the generic operator layout: every word of the node (an
   EQUATION's fourth word is its attributes). */
ALGEB operandCount(ALGEB expr)
{
    ALGEB n = DAGLength(expr) - 1;
    return DAGTypeOf(expr) == EQUATION && n == 3 ? 2 : n;
}

bool isPrefix(DAGType type)
{
    switch (type) {
    case NOT: case READ: case SAVE: case ERROR: case RETURN: case BREAK: case NEXT:
        return true;
    default:
        return false;
    }
}

void formatOperator(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    const DAGType type = DAGTypeOf(expr);
    const XPPOperator &row = XPPOperatorTable[type];
    const ALGEB n = operandCount(expr);
    if (!row.text || n != (isPrefix(type) ? 1u : 2u)) return;   /* the one-line text */
    if (row.own) r->own = row.own;
    allocChildren(ctx, box, (int)n, 0);
    for (ALGEB i = 1; i <= n; i++) {
        ALGEB operand = DAGElem(expr, i);
        Precedence limit = row.operandLimits[i - 1];
        switch (type) {
        case MEMBER:
            if (IsNULLSeq(operand)) limit = 0;
            break;
        case CATENATE:
            if (IsNodeOfType(operand, FLOAT) || IsNodeOfType(operand, HFLOAT) || IsHFloatWord(operand) ||
                IsNodeOfType(operand, FUNCTION))
                limit = P(-1, 3);
            break;
        case READ: case SAVE: case ERROR: case RETURN:
            if (IsNodeOfType(operand, ASSIGN) || IsNodeOfType(operand, FOR) || isAssignmentCall(operand))
                limit = typePrecedence(type);
            break;
        case ASSIGN:
            /* x := () reads back only with its parentheses. */
            if (IsNULLSeq(operand) && (ctx->procedureDepth > 0 || ctx->codeText)) limit = P(0, 22);
            break;
        default:
            break;
        }
        const int member = type == MEMBER && i == 2 && r->memberName;
        if (member)
            layoutDAG(ctx, operand, limit, level, &box->mainSlots[i - 1], (int64_t)i, member, 0, 0);
        else
            layoutAtPlainPosition(ctx, operand, limit, level, &box->mainSlots[i - 1], (int64_t)i);
    }
    addOperatorGlyph(ctx, box, level, n == 2 ? DAGElem(expr, 2) : 0, r->elementwise);
}

void formatBreakOrNext(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    if (DAGLength(expr) == 1)
        glyphOnly(ctx, box, DAGTypeOf(expr) == BREAK ? 215 : 217, level);
    else
        formatOperator(ctx, box, expr, level, r);
}

void formatStop(FmtInfo *ctx, Box *box, ALGEB, int level, NodeLayout *) { glyphOnly(ctx, box, 207, level); }

void formatUneval(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    r->own = PREC_CALL;
    if (DAGLength(expr) != 2) return;
    allocChildren(ctx, box, 1, 2);
    layoutDAG(ctx, DAGElem(expr, 1), 0, level, &box->mainSlots[0], 1, 0, 0, 0);
    Box *open = glyphBox(ctx, 173, level), *close = glyphBox(ctx, 173, level);
    box->decoSlots[0] = {0, 0, nullptr, open};
    box->mainSlots[0].x = open->width;
    box->decoSlots[1] = {open->width + box->mainSlots[0].box->width, 0, nullptr, close};
    BaselineRow row = alignBaselines(box);
    box->width = row.width;
    box->ascent = row.ascent;
    box->height = row.ascent + row.descent;
}

void formatExpSeq(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    layoutExpSeq(ctx, box, expr, level, 0, r->limit == P(0, PROC) ? 0 : PREC_ELEMENT, r->seqMode);
}

void formatListOrSet(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    layoutListOrSet(ctx, box, expr, level, &r->own);
}

void formatPower(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    layoutPowerNode(ctx, box, expr, level, r->elementwise);
}

void formatProduct(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    layoutProduct(ctx, box, expr, 0, level, r->elementwise);
}

void formatFunction(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    r->own = PREC_CALL;
    if (DAGLength(expr) < 3) return;
    if (IsNodeOfType(DAGElem(expr, 1), NAME) &&
        (layoutFormattedCall(ctx, box, expr, level, &r->own, r->elementwise) ||
         layoutDisplayAsInfix(ctx, box, expr, level, &r->own, r->elementwise))) {
        if (box->kind == FUNCTION) box->kind = BOX_CALL;
        return;
    }
    r->own = PREC_CALL;
    layoutCall(ctx, box, expr, level, r->elementwise);
}

void formatTableRef(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    r->own = P(0, TABLEREF);
    if (DAGLength(expr) >= 3) layoutCall(ctx, box, expr, level, r->elementwise);
}

/* --- numbers, names and texts, whose own precedence follows their sign */

void formatInteger(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    if (WordType(expr) == INTNEG) r->own = PREC_NEGATIVE;
    integerLeaf(ctx, box, expr, level, 1);
}

void formatRational(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    r->own = IsNegative(expr) ? PREC_NEGATIVE : PREC_FACTOR;
    layoutRational(ctx, box, expr, level, 1, 0);
}

void formatFloat(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    if (IsNegative(expr)) r->own = PREC_NEGATIVE;
    if (WordType(expr) == HFLOAT)
        layoutHFloat(ctx, box, expr, level, 1, r->slot);
    else
        layoutFloat(ctx, box, expr, level, 1, r->slot);
    /* Shown as 0.D times ten to the d, a float is a product, as 2/3 is a
       quotient: a power of it or an index on it takes it in parentheses, or
       (1.5e300)^x would read as ten to the 301 x. */
    if (box->kind == BOX_FLOAT_POWER && r->own != PREC_NEGATIVE) r->own = PREC_FACTOR;
}

void formatComplex(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    if (DAGLength(expr) >= 3)
        r->own = PREC_NEGATIVE;
    else
        r->own = DAGLength(expr) == 2 && DAGElem(expr, 1) == ImmInt(1) ? P(0, 8) : PREC_FACTOR;
    layoutComplex(ctx, box, expr, level, 1);
}

void formatString(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *) { stringLeaf(ctx, box, expr, level); }

void formatName(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    /* A member name is upright, as a function's name is. */
    nameLeaf(ctx, box, expr, level, r->memberName);
}

void formatLocal(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    r->own = PREC_CALL;
    localLeaf(ctx, box, expr, level, 0, r->elementwise);
}

void formatParam(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    r->own = PREC_CALL;
    paramLeaf(ctx, box, expr, level, 0, r->elementwise);
}

void formatLexical(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    /* Shown as a name, it binds as one; a value shown instead is laid out
       again as itself. */
    r->own = PREC_CALL;
    r->target = lexicalLeaf(ctx, box, expr, level, 0, r->elementwise);
}

/* --- the formatters of sums, statements and procedures */

void formatSum(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r)
{
    layoutSumGathering(ctx, box, expr, level, r->elementwise);
}
void formatZPPoly(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *) { layoutZPPoly(ctx, box, expr, level); }
void formatSeries(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *) { layoutSeries(ctx, box, expr, level); }
void formatStatSeq(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *) { layoutStatSeq(ctx, box, expr, level); }
void formatIf(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *r) { layoutIf(ctx, box, expr, r->limit, level); }
void formatFor(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *) { layoutFor(ctx, box, expr, level); }
void formatTry(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *) { layoutTry(ctx, box, expr, level); }
void formatUse(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *) { layoutUse(ctx, box, expr, level); }

/* Words 1 to 9 of a procedure are read whatever it holds. */
constexpr ALGEB PROC_WORDS_READ = 10;

void formatProc(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *)
{
    if (DAGLength(expr) >= PROC_WORDS_READ && layoutProcedure(ctx, box, expr, level)) return;
    /* A procedure the formatter cannot show: an error where its text was
       asked for, else its outline. */
    if (ctx->verboseproc) abandonLayout(XPP_INTERNAL_ERROR);
    box->kind = STRING;
    box->mainCount = box->decoCount = 0;
    plainTextLeaf(ctx, box, "proc ... end", level);
}

void formatModDef(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *)
{
    layoutModuleDefinition(ctx, box, expr, level);
}

void formatModule(FmtInfo *ctx, Box *box, ALGEB expr, int level, NodeLayout *)
{
    if (DAGLength(expr) >= 3 && IsNodeOfType(DAGElem(expr, 2), MODDEF))
        layoutModuleDefinition(ctx, box, DAGElem(expr, 2), level);
}

/* ------------------------------------------------------ the formatter table */

constexpr std::array<XPPNodeFormatter, 64> makeFormatterTable()
{
    std::array<XPPNodeFormatter, 64> t{};
    t[INTNEG] = t[INTPOS] = formatInteger;
    t[RATIONAL] = formatRational;
    t[FLOAT] = t[HFLOAT] = formatFloat;
    t[COMPLEX] = formatComplex;
    t[STRING] = formatString;
    t[NAME] = formatName;
    t[POWER] = formatPower;
    t[PROD] = formatProduct;
    t[SERIES] = formatSeries;
    t[SUM] = formatSum;
    t[ZPPOLY] = formatZPPoly;
    t[FUNCTION] = formatFunction;
    t[TABLEREF] = formatTableRef;
    t[UNEVAL] = formatUneval;
    t[EXPSEQ] = formatExpSeq;
    t[LIST] = t[SET] = formatListOrSet;
    t[LOCAL] = formatLocal;
    t[PARAM] = formatParam;
    t[LEXICAL] = formatLexical;
    t[PROC] = formatProc;
    t[MODDEF] = formatModDef;
    t[MODULE] = formatModule;
    t[FOR] = formatFor;
    t[IF] = formatIf;
    t[STATSEQ] = formatStatSeq;
    t[STOP] = formatStop;
    t[TRY] = formatTry;
    t[USE] = formatUse;
    t[BREAK] = t[NEXT] = formatBreakOrNext;
    for (DAGType op : {MEMBER, DCOLON, CATENATE, EQUATION, INEQUAT, LESSEQ, LESSTHAN, AND, NOT, OR, XOR,
                       IMPLIES, RANGE, ASSIGN, READ, SAVE, ERROR, RETURN})
        t[op] = formatOperator;
    /* POLY, SDPOLY, TABLE, RTABLE and every type from BINARY on show their
       one-line text. */
    return t;
}

constexpr std::array<XPPNodeFormatter, 64> kFormatters = makeFormatterTable();

/* A node type's own precedence before its formatter says otherwise: the
   operator table's word where it has one, else {0, type}. */
constexpr std::array<Precedence, 64> makeOwnTable()
{
    std::array<Precedence, 64> t{};
    for (uint32_t type = 0; type < t.size(); type++)
        t[type] = type < XPP_OPERATOR_ROWS && XPPOperatorTable[type].own ? XPPOperatorTable[type].own
                                                                          : typePrecedence(type);
    return t;
}

constexpr std::array<Precedence, 64> kOwnPrecedence = makeOwnTable();

/* ------------------------------------------------------- box reuse */

/* Only numbers, texts and names are shared inside procedure bodies, whose
   boxes differ by the procedure they stand in. */
bool sharedInBodies(ALGEB x)
{
    if (IsImmediate(x)) return true;
    switch (DAGTypeOf(x)) {
    case INTNEG: case INTPOS: case RATIONAL: case FLOAT: case HFLOAT: case STRING: case NAME:
        return true;
    default:
        return false;
    }
}

/* Whether the box of x may be taken from and given to the box table. A box
   laid out as a member name, under an element-wise operator, with another
   separator or in another sequence mode looks different from the one the
   table holds. */
bool reusablePosition(FmtInfo *ctx, int memberName, int elementwise, int seqMode)
{
    return ctx->boxTab && !memberName && !elementwise && seqMode == 0 && getSeqSeparator() == 153;
}
bool reusableExpression(FmtInfo *ctx, ALGEB x)
{
    if (ctx->procedureDepth > 0) return sharedInBodies(x);
    return IsImmediate(x) || !TestHeaderBit(x, HB_LAYOUT_TEMP);
}

/* The nesting of layoutDAG now; one layout at a time runs in the process. */
int g_nesting;

/*
** Boxes nothing asks for again are not stored. The labelling pass gives an
** entry to the root and to every node it reached more than once; a node it
** counted and reached once has none. True while the formatter runs of a
** node the pass counted, whose formatter lays out only the node's words, the
** words' words and temporaries: a counted word without an entry is then one
** the pass reached once, by this way alone, and its box would be stored for
** nothing. A sum's terms and their powers are most of a large result.
*/
bool g_wordsCounted;

bool laysOutOnlyWords(DAGType type)
{
    switch (type) {
    case SUM: case PROD: case POWER: case EQUATION: case INEQUAT: case LESSEQ: case LESSTHAN:
        return true;
    default:
        return false;
    }
}

class WordsCountedScope {
public:
    explicit WordsCountedScope(bool now) : saved_(g_wordsCounted) { g_wordsCounted = now; }
    ~WordsCountedScope() { g_wordsCounted = saved_; }
    WordsCountedScope(const WordsCountedScope &) = delete;
    WordsCountedScope &operator=(const WordsCountedScope &) = delete;

private:
    bool saved_;
};

} // namespace

LayoutNesting::LayoutNesting()
{
    if (++g_nesting > LAYOUT_MAX_NESTING) {
        --g_nesting;
        abandonLayout(XPP_TOO_LARGE);
    }
}

LayoutNesting::~LayoutNesting() { --g_nesting; }

void checkExtents(const Box *box)
{
    if (box->width > LAYOUT_MAX_EXTENT || box->height > LAYOUT_MAX_EXTENT) abandonLayout(XPP_TOO_LARGE);
}

Precedence layoutDAG(FmtInfo *ctx, ALGEB expr, Precedence limit, int level, BoxSlot *slot, int64_t pathIndex,
                     int memberName, int elementwise, int seqMode)
{
    LayoutNesting nesting;
    if (expr != 0 && !IsNode(expr) && !IsImmediate(expr)) abandonLayout(XPP_INTERNAL_ERROR);

    /* 3. */
    if (level > ctx->levels - 1) level = ctx->levels - 1;
    if (level < 0) level = 0;

    Precedence own = 0;
    Box *box = nullptr;

    /* 1, 2. Module members and element-wise operators show as what they
       stand for. A name whose box the table holds stood for itself when it
       was laid out (a member is a temporary, never stored), so a name met
       again skips the look at its module: a long sum meets its names
       hundreds of thousands of times. */
    bool looked = false;
    /* The position's part of whether the box table is used is decided once;
       only the expression's part changes when a member or an element-wise
       call takes its place. */
    const bool position = reusablePosition(ctx, memberName, elementwise, seqMode);
    if (IsNodeOfType(expr, NAME)) {
        if (position && reusableExpression(ctx, expr)) {
            box = boxTabLookup(ctx, expr, level, &own);
            looked = true;
        }
        if (box) return reuseBox(ctx, box, own, limit, level, slot, pathIndex);
        const ALGEB member = moduleMemberName(expr);
        looked = looked && member == expr;
        expr = member;
    }
    bool positionNow = position;
    if (!elementwise && IsNodeOfType(expr, FUNCTION) && NormalizeElementwiseCall(&expr)) {
        elementwise = 1;
        positionNow = false;
        layoutTemporary(expr);
    }

    /* 4, 5. A box laid out before for the expression at this level. */
    const bool shared = expr != 0 && positionNow && reusableExpression(ctx, expr);
    BoxTabEntry *entry = nullptr;
    if (!box && shared && !looked) {
        entry = boxTabEntry(ctx, expr);
        if (entry) box = boxTabEntryBox(entry, level, &own);
    }
    if (box) return reuseBox(ctx, box, own, limit, level, slot, pathIndex);
    /* Whether the labelling pass counted expr: then a count of 1 (no entry)
       means its box is not stored. */
    const bool reachedOnce = shared && !entry && !looked && g_wordsCounted && IsNode(expr) && countedByLabels(expr);
    const bool counted = reachedOnce || (entry && entry->count != 0);
    /* The entry the box will go to is made now, in the place the look-up
       above ended on: made after the formatter, once the sub-expressions
       had added their keys, it took a second probe of the table. */
    if (!entry && shared && !reachedOnce) entry = boxTabCount(ctx, expr);
    if (ctx->keepPaths && pathIndex != 0) recordPath1(ctx, slot, pathIndex);

    /* 6. A box of the expression's type, filled by the type's formatter. */
    const DAGType type = expr == 0 ? EXPSEQ : WordType(expr);
    box = allocBox(ctx, type, level);
    box->dag = expr;
    slot->box = box;
    /* What the formatter is told of the position, and tells back. */
    NodeLayout r{limit, 0, slot, pathIndex, memberName, elementwise, seqMode, 0};
    r.own = (uint32_t)type < kOwnPrecedence.size() ? kOwnPrecedence[type] : typePrecedence(type);
    if (expr == 0) {
        box->kind = STRING;
        setLeafText(ctx, box, "", XPP_STYLE_UPRIGHT, level, 0);
    } else if (XPPNodeFormatter format = kFormatters[type & 63]) {
        WordsCountedScope words(counted && laysOutOnlyWords(type));
        format(ctx, box, expr, level, &r);
        if (r.target) return layoutDAG(ctx, r.target, limit, level, slot, pathIndex, memberName, elementwise, seqMode);
    }
    /* The formatter may have put another box in the slot (parentheses). */
    box = slot->box;

    /* 7. A sum's row gathered its terms' flags as it placed them (the
       formatter puts no other box in the slot). */
    if (isCompositeKind(box->kind) && type != SUM) propagateChildFlags(box);
    if (box->width < 0) showAsText(ctx, box, expr, level);
    checkExtents(box);
    own = r.own;
    if (entry)
        boxTabStoreIn(entry, level, box, own);
    else if (shared && !reachedOnce)
        boxTabStore(ctx, expr, level, box, own);

    /* 8. Most boxes bind tightly enough where they stand. */
    if (limit == 0 || own <= limit) return own;
    return parenthesize(ctx, slot, own, limit, level);
}

namespace {

/* 6 - 8 of a plain leaf whose box the table did not hold (shared: the box
   may be given to the table). level is clamped. */
inline Precedence newPlainLeaf(FmtInfo *ctx, ALGEB expr, Precedence limit, int level, BoxSlot *slot,
                               int64_t pathIndex, bool shared)
{
    /* A name with attributes may show as a module's member. */
    const DAGType type = WordType(expr);
    if (type == NAME && isName(expr) && carriesAttributes(expr))
        return layoutDAG(ctx, expr, limit, level, slot, pathIndex, 0, 0, 0);
    if (ctx->keepPaths && pathIndex != 0) recordPath1(ctx, slot, pathIndex);

    /* 6. */
    Box *box = allocBox(ctx, type, level);
    box->dag = expr;
    slot->box = box;
    Precedence own;
    if (type == NAME) {
        own = kOwnPrecedence[type];
        nameLeaf(ctx, box, expr, level, 0);
    } else {
        own = integerLeafPrecedence(type);
        integerLeaf(ctx, box, expr, level, 1);
    }

    /* 7. */
    if (box->width < 0) showAsText(ctx, box, expr, level);
    checkExtents(box);
    if (shared) boxTabStore(ctx, expr, level, box, own);

    /* 8. */
    if (limit == 0 || own <= limit) return own;
    return parenthesize(ctx, slot, own, limit, level);
}

} // namespace

Precedence integerLeafPrecedence(DAGType type)
{
    return type == INTNEG ? PREC_NEGATIVE : kOwnPrecedence[type];
}

/*
** What layoutDAG does at a plain position for the leaves most products and
** terms are made of, without the steps these leaves never take: apart from
** a name with attributes, which may show as a module's member, they are
** neither members nor element-wise calls, their formatters do not recurse
** or hand back another expression, and the labelling pass never counts them
** (an immediate is no node; a name's box is stored whatever the count). The
** boxes, the table's stores and the answer are layoutDAG's.
*/
Precedence layoutPlainLeaf(FmtInfo *ctx, ALGEB expr, Precedence limit, int level, BoxSlot *slot, int64_t pathIndex)
{
    if (g_nesting >= LAYOUT_MAX_NESTING) abandonLayout(XPP_TOO_LARGE);
    level = clampLevel(ctx, level);

    /* 1, 4, 5. A name's stored box is taken before its module is looked at,
       as layoutDAG takes it. */
    const bool shared = reusablePosition(ctx, 0, 0, 0) && reusableExpression(ctx, expr);
    Precedence own = 0;
    if (shared)
        if (Box *kept = boxTabLookup(ctx, expr, level, &own)) return reuseBox(ctx, kept, own, limit, level, slot, pathIndex);
    return newPlainLeaf(ctx, expr, limit, level, slot, pathIndex, shared);
}

/* The nesting does not change while the row is used, and layoutPlainLeaf
   (a leaf adds no level below itself) and layoutDAG (a power adds one) end
   a layout at the same nesting. */
PlainLeafRow::PlainLeafRow(FmtInfo *ctx, int level)
    : ctx_(ctx), level_(clampLevel(ctx, level)), tableUsed_(reusablePosition(ctx, 0, 0, 0)),
      inBody_(ctx->procedureDepth > 0)
{
    if (g_nesting >= LAYOUT_MAX_NESTING) abandonLayout(XPP_TOO_LARGE);
}

Precedence layoutNewPlainLeaf(FmtInfo *ctx, ALGEB expr, Precedence limit, int level, BoxSlot *slot, int64_t pathIndex,
                              bool shared)
{
    return newPlainLeaf(ctx, expr, limit, level, slot, pathIndex, shared);
}

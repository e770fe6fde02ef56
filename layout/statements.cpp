/*
** Statements of procedure bodies and loops: statement sequences, if, for,
** try and use. Each becomes one row of keyword glyphs and operand boxes a
** word space apart; the line breaker folds the row into indented lines by
** the slot order each formatter keeps here (breakIf, breakFor, breakTry
** read it back), so the order of main and decoration slots is part of the
** contract with layout/linebreak.cpp.
**
** Statements come from the kernel, so every formatter checks a node's word
** count before it reads an operand; a node too short for its form keeps its
** box unmeasured and shows its one-line text.
*/
#include "layout/layout_internal.h"
#include "layout/statement_row.h"

namespace {

/* Glyph codes of the statement keywords. */
enum : int {
    G_EMPTY = 128, G_SEMICOLON = 168, G_FI = 189, G_IF = 185, G_THEN = 186, G_ELIF = 187, G_ELSE = 188,
    G_IF_COMPACT = 190, G_FOR = 191, G_IN = 192, G_FROM = 193, G_BY = 194, G_TO = 195, G_WHILE = 196,
    G_DO = 197, G_UNTIL = 198, G_OD = 199, G_TRY = 209, G_CATCH = 210, G_COLON = 211, G_FINALLY = 212,
    G_USE = 221, G_END = 184, G_END_IF = 222, G_END_DO = 223, G_END_TRY = 225, G_END_USE = 226
};

// The condition after "if" and "elif" is laid out with limit 45; the operands of for clauses and
// the catch string use 44.
constexpr Precedence CONDITION_LIMIT = precedence(0, 45);
constexpr Precedence CLAUSE_LIMIT = precedence(0, 44);

// Compares the word itself with the immediate integer 1, so a 1 held in another form, such as a
// float, still gets its from or by clause.
bool isImmediateOne(ALGEB x) { return x == ImmInt(1); }

/* A comment statement carries its own end: no ";" after it. */
bool isCommentStatement(ALGEB statement, const Box *box)
{
    // The laid-out box is asked first and may be null; otherwise the node decides, its length
    // checked before word 1 is read.
    if (box && (box->flags & BOX_OWN_END)) return true;
    return IsNodeOfType(statement, FUNCTION) && DAGLength(statement) >= 2 &&
           isNameText(DAGElem(statement, 1), "%comment");
}

} // namespace

// Wraps a lone statement as a sequence of header and one word, from which layoutStatSeq counts n =
// 1. A node that is already a STATSEQ comes back unchanged.
ALGEB asStatementSequence(ALGEB statements)
{
    if (IsNodeOfType(statements, STATSEQ)) return statements;
    return layoutTemporary(new2(HDR(STATSEQ), statements));
}

// Main slot i holds statement i and decoration slot i the separator after it. Three statements
// take three main slots and two decorations, or three decorations when trailingsemicolon is set.
void layoutStatSeq(FmtInfo *ctx, Box *box, ALGEB statements, int level)
{
    // The header is not a statement: a node of length 1 gives n = 0 and still finishes an empty
    // row, while length 0 gives -1 and leaves.
    const int32_t n = (int32_t)DAGLength(statements) - 1;
    if (n < 0) return;
    // Read once, so that the number of slots allocated and the test inside the loop agree.
    const bool trailing = ctx->trailingsemicolon;
    allocChildren(ctx, box, n, trailing ? n : (n > 0 ? n - 1 : 0));
    const int32_t space = fontMetric(ctx, 0, level, 4);
    int32_t x = 0;
    for (int32_t i = 0; i < n; i++) {
        BoxSlot &slot = box->mainSlots[i];
        ALGEB statement = DAGElem(statements, 1 + (size_t)i);
        layoutDAG(ctx, statement, 0, level, &slot, i + 1, 0, 0, 0);
        slot.x = x;
        x = addExtents(x, slot.box->width);
        // Without a trailing separator there is no decoration slot n - 1, so the loop must leave
        // before taking the reference below.
        if (i == n - 1 && !trailing) break;
        BoxSlot &separator = box->decoSlots[i];
        if (isCommentStatement(statement, slot.box)) {
            // An empty glyph fills the slot, which keeps decoration i paired with statement i; x
            // does not advance for it.
            separator.box = glyphBox(ctx, G_EMPTY, level);
            separator.x = x;
        } else {
            separator.box = glyphBox(ctx, G_SEMICOLON, level);
            // The semicolon stands a quarter of a word space after its statement: with width 10
            // and space 4 it goes to x = 11.
            x = addExtents(x, space / 4);
            separator.x = x;
            x = addExtents(x, separator.box->width);
        }
        if (i < n - 1) x = addExtents(x, space);
    }
    finishRow(box, x);
    propagateChildFlags(box);
}

// Operands alternate condition and body, and an odd count means that the last one is the else
// body. With parts = 5, words 1 and 2 make the if, 3 and 4 the elif, and 5 the else.
void layoutIf(FmtInfo *ctx, Box *box, ALGEB statement, Precedence limit, int level)
{
    const int32_t parts = (int32_t)DAGLength(statement) - 1;
    if (parts < 2) return;
    StatementRow row(ctx, box, level);
    const ALGEB only = DAGElem(statement, 2);
    // The compact form puts the body before the condition. It needs a single condition, no
    // precedence limit, and a body that is a bare BREAK or NEXT node, a header and nothing more.
    if (parts == 2 && limit == 0 && ctx->compactdisplay &&
        ((IsNodeOfType(only, BREAK) || IsNodeOfType(only, NEXT)) && DAGLength(only) == 1)) {
        const uint8_t trailing = ctx->trailingsemicolon;
        // A trailing separator would otherwise land between the statement and the keyword that
        // follows it. The destructor below puts the setting back on leaving the block, after the
        // condition is laid out too.
        ctx->trailingsemicolon = 0;
        struct Restore {
            FmtInfo *ctx;
            uint8_t value;
            ~Restore() { ctx->trailingsemicolon = value; }
        } restore{ctx, trailing};
        // The body comes first in the row but keeps index 2, its word position in the node, as the
        // condition keeps 1.
        row.operand(asStatementSequence(only), 0, 2, false);
        row.keyword(G_IF_COMPACT);
        row.operand(DAGElem(statement, 1), CONDITION_LIMIT, 1);
        row.finish();
        return;
    }
    for (int32_t i = 1; i + 1 <= parts; i += 2) {
        row.keyword(i == 1 ? G_IF : G_ELIF);
        row.operand(DAGElem(statement, (size_t)i), CONDITION_LIMIT, i);
        row.keyword(G_THEN);
        row.statements(DAGElem(statement, (size_t)i + 1), i + 1);
    }
    if (parts % 2) {
        row.keyword(G_ELSE);
        row.statements(DAGElem(statement, (size_t)parts), parts);
    }
    row.keyword(ctx->longdelim ? G_END_IF : G_FI);
    row.finish();
}

// A node of exactly 6 words is the in form: variable, operand, while, body, until. The other form
// needs at least 8, with from, by and to in place of the single operand.
void layoutFor(FmtInfo *ctx, Box *box, ALGEB statement, int level)
{
    const ALGEB words = DAGLength(statement);
    const bool inForm = words == 6;
    if (!inForm && words < 8) return;
    StatementRow row(ctx, box, level);
    const ALGEB variable = DAGElem(statement, 1);
    if (!IsNULLSeq(variable)) {
        row.keyword(G_FOR);
        row.operand(variable, CLAUSE_LIMIT, 1);
    }
    int64_t whileIndex, bodyIndex, untilIndex;
    if (inForm) {
        row.keyword(G_IN);
        row.operand(DAGElem(statement, 2), CLAUSE_LIMIT, 2);
        whileIndex = 3, bodyIndex = 4, untilIndex = 5;
    } else {
        // Default clauses are left out: a loop over i from 1 by 1 to 10 reads "for i to 10".
        if (!isImmediateOne(DAGElem(statement, 2))) {
            row.keyword(G_FROM);
            row.operand(DAGElem(statement, 2), CLAUSE_LIMIT, 2);
        }
        if (!isImmediateOne(DAGElem(statement, 3))) {
            row.keyword(G_BY);
            row.operand(DAGElem(statement, 3), CLAUSE_LIMIT, 3);
        }
        if (!IsNULLSeq(DAGElem(statement, 4))) {
            row.keyword(G_TO);
            row.operand(DAGElem(statement, 4), CLAUSE_LIMIT, 4);
        }
        whileIndex = 5, bodyIndex = 6, untilIndex = 7;
    }
    const ALGEB condition = DAGElem(statement, (size_t)whileIndex);
    if (!isNameText(condition, "true")) {
        row.keyword(G_WHILE);
        row.operand(condition, CLAUSE_LIMIT, whileIndex);
    }
    row.keyword(G_DO);
    row.statements(DAGElem(statement, (size_t)bodyIndex), bodyIndex);
    const ALGEB until = DAGElem(statement, (size_t)untilIndex);
    // An until clause ends the loop by itself, so the closing keyword is written only when the
    // condition is the name false.
    if (!isNameText(until, "false")) {
        row.keyword(G_UNTIL);
        row.operand(until, CLAUSE_LIMIT, untilIndex);
    } else {
        row.keyword(ctx->longdelim ? G_END_DO : G_OD);
    }
    row.finish();
}

// Word 1 is the body, followed by pairs of catch string and catch body. An even count leaves one
// word over, the finally body: parts = 4 gives one catch and a finally, parts = 5 two catches.
void layoutTry(FmtInfo *ctx, Box *box, ALGEB statement, int level)
{
    const int32_t parts = (int32_t)DAGLength(statement) - 1;
    if (parts < 1) return;
    StatementRow row(ctx, box, level);
    row.keyword(G_TRY);
    row.statements(DAGElem(statement, 1), 1);
    int32_t i = 2;
    while (i <= parts) {
        // This test also keeps the read of word i + 1 below in range: i is always even, so with an
        // odd count it stops at parts - 1 at the latest.
        if (i == parts && parts % 2 == 0) {
            row.keyword(G_FINALLY);
            row.statements(DAGElem(statement, (size_t)i), i);
            i++;
            continue;
        }
        ALGEB catchString = DAGElem(statement, (size_t)i);
        const bool empty =
            IsNULLSeq(catchString) || (IsNodeOfType(catchString, STRING) && NodeText(catchString)[0] == 0);
        row.keyword(G_CATCH);
        /* "catch:" for the empty string, which is left out. */
        if (empty) {
            row.emptyOperand(i);
        } else {
            row.operand(catchString, CLAUSE_LIMIT, i);
        }
        row.keywordTight(G_COLON);
        row.statements(DAGElem(statement, (size_t)i + 1), i + 1);
        i += 2;
    }
    row.keyword(ctx->longdelim ? G_END_TRY : G_END);
    row.finish();
}

void layoutUse(FmtInfo *ctx, Box *box, ALGEB statement, int level)
{
    if (DAGLength(statement) < 3) return;
    StatementRow row(ctx, box, level);
    row.keyword(G_USE);
    ALGEB bindings = DAGElem(statement, 1);
    // A list with one word after its header is replaced by that word, so the bindings appear
    // without the list around them; other bindings are laid out as they stand.
    if (IsNodeOfType(bindings, LIST) && DAGLength(bindings) == 2) bindings = DAGElem(bindings, 1);
    row.operand(bindings, 0, 1);
    row.keyword(G_IN);
    row.statements(DAGElem(statement, 2), 2);
    row.keyword(ctx->longdelim ? G_END_USE : G_END);
    row.finish();
}

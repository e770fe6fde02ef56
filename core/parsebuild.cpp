/*
** Expressions of the grammar's actions. Sums, products, sequences and
** statement lists grow on the left as the parse goes on, through Append2,
** so that a long sum costs linear time and memory.
*/
#include "core/parsebuild.h"

#include <string.h>

#include <string>

#include "core/dagutil.h"
#include "core/exceptions.h"
#include "core/lexer.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/reserved.h"
#include "core/tokens.h"
#include "core/uniquetab.h"

/* ------------------------------------------------------------------ tokens */

ParseToken *MergeTokenLocations(const ParseToken *first, const ParseToken *last)
{
    return NewToken(first, last, 0);
}

// The spanning token is made before the n tokens are released, because their spans are read from
// rhs[0] and rhs[n - 1]. After the call the tokens in rhs belong to the pool, so a caller must
// fetch what it needs from them first.
ParseToken *ReduceRule(ParseToken **rhs, int n, ALGEB value)
{
    ParseToken *t = n > 0 ? MergeTokenLocations(rhs[0], rhs[n - 1]) : NewToken(nullptr, nullptr, 0);
    t->value = value;
    for (int i = 0; i < n; i++)
        ReleaseToken(rhs[i]);
    return t;
}

ParseToken *OperatorRule(ParseToken **rhs, int n, const char *name, int kind, bool elementwise)
{
    // Read before ReduceRule, which gives rhs[0] back to the pool.
    ALGEB value = name != nullptr ? Name(name) : rhs[0]->value;
    ParseToken *t = ReduceRule(rhs, n, value);
    // The kind sits below the flag bit: '+' is 43 (0x2B), so an element-wise plus carries 0x1002B.
    // BuildBinary masks the flag off again before it compares kinds.
    t->op = kind | (elementwise ? OP_ELEMENTWISE : 0);
    return t;
}

ALGEB LocationOrNULL(ParseToken *token)
{
    ALGEB where = TokenLocation(token);
    return where != 0 ? where : GetNULL();
}

// Callers count on this not returning: LabelExpression goes on to use the label's value, and
// coerced ends with this call in place of a return.
void GrammarError(const char *message)
{
    ParseError(message);
    throw orvandel::tavix::parse_error();   /* only syntax errors may return */
}

/* ------------------------------------------------------------ small pieces */

ALGEB Name(const char *text) { return naminstall(text); }

// A node's length counts its header word, so elements start at word 1 and a sequence of one
// element has length 2. The length tests and loops below all follow from this.
ALGEB SeqOf(ALGEB x) { return new2(HDR(EXPSEQ), x); }

ALGEB AsSeq(ALGEB x) { return IsNodeOfType(x, EXPSEQ) ? x : SeqOf(x); }

// Empty sequences and those of two or more elements come back unchanged, as there is no single
// element to stand for them.
ALGEB Unwrap(ALGEB x)
{
    return IsNodeOfType(x, EXPSEQ) && DAGLength(x) == 2 ? DAGElem(x, 1) : x;
}

// A loop in parentheses keeps its one-element sequence, so later steps see an EXPSEQ there and not
// a bare FOR.
ALGEB UnwrapParenthesized(ALGEB x)
{
    ALGEB e = Unwrap(x);
    return IsNodeOfType(e, FOR) ? x : e;
}

// A call has its head in word 1 and one argument sequence in word 2; dot, addToGroup and
// LabelExpression rely on that layout.
ALGEB Call2(ALGEB head, ALGEB a, ALGEB b) { return newFUNCTION(head, new3(HDR(EXPSEQ), a, b)); }
ALGEB Call1(const char *head, ALGEB a) { return newFUNCTION(Name(head), SeqOf(a)); }
ALGEB CallSeq(const char *head, ALGEB args) { return newFUNCTION(Name(head), AsSeq(args)); }
ALGEB Stop(void) { return new1(HDR(STOP)); }
ALGEB EndOfInputMarker(void) { return new2(HDR(CONTROL), ImmInt(1)); }

ALGEB LabelExpression(ALGEB n)
{
    ALGEB x = LabelValue(n);
    if (x == 0)
        GrammarError("undefined label");
    /* A label's expression belongs to the caller: growing it or its
       argument sequence in place through their append slack would change
       the caller's copy. */
    if (IsNode(x) && TestHeaderBit(x, HB_SLACK))
        x = CopyNode(x);
    // The argument sequence can have slack even when the call has none, so it is checked on its
    // own. The call is copied before its word 2 is replaced, which leaves the caller's call
    // pointing at its own sequence.
    if (IsNodeOfType(x, FUNCTION) && IsNode(DAGElem(x, 2)) && TestHeaderBit(DAGElem(x, 2), HB_SLACK)) {
        x = CopyNode(x);
        DAGWords(x)[2] = CopyNode(DAGElem(x, 2));
    }
    return x;
}

/* --------------------------------------------------------------- operators */

static bool isIntegerOrRational(ALGEB x)
{
    // Immediate integers are words and not nodes, so they are sorted out before the node type is
    // read.
    if (IsImmInt(x))
        return true;
    if (!IsNode(x))
        return false;
    DAGType t = DAGTypeOf(x);
    return t == INTPOS || t == INTNEG || t == RATIONAL;
}

// Builds a call whose head is the name ~ indexed by the operator, with " $" between the operands.
// The prefix and postfix builders pass NULL as the right operand, so unary forms have the same
// shape.
static ALGEB elementwise(ALGEB opName, ALGEB left, ALGEB right)
{
    ALGEB head = new3(HDR(TABLEREF), Name("~"), SeqOf(opName));
    return newFUNCTION(head, new4(HDR(EXPSEQ), left, Name(" $"), right));
}

/* a + b and a - b, extending a sum on the left. */
static ALGEB sum(ALGEB a, ALGEB b, SWORD sign)
{
    // A SUM is a list of term and coefficient pairs. a + b - c starts as SUM(a, 1, b, 1) and then
    // gets c and -1 appended. Only a left sum is extended: in a - (b + c) the right sum goes in
    // whole, as one term with coefficient -1.
    if (IsNodeOfType(a, SUM))
        return Append2(Append2(a, b), ImmInt(sign));
    return new5(HDR(SUM), a, ImmInt(1), b, ImmInt(sign));
}

static ALGEB negated(ALGEB exponent)
{
    return IsInteger(exponent) ? NegateInteger(exponent) : exponent;
}

/* a * b and a / b, extending a product on the left; a right operand that is
   one power of one factor brings its factor and exponent. */
static ALGEB product(ALGEB a, ALGEB b, bool divide)
{
    // A PROD is a list of factor and exponent pairs, so length 3 means one pair. With b^2 on the
    // right, a * b^2 becomes PROD(a, 1, b, 2) and a / b^2 becomes PROD(a, 1, b, -2). Longer
    // products on the right stay whole as one factor.
    ALGEB factor = b, exponent = ImmInt(1);
    if (IsNodeOfType(b, PROD) && DAGLength(b) == 3) {
        factor = DAGElem(b, 1);
        exponent = DAGElem(b, 2);
    }
    if (divide)
        exponent = negated(exponent);
    // A left power is itself a one-pair PROD, so x^2 * y extends PROD(x, 2) to PROD(x, 2, y, 1).
    if (IsNodeOfType(a, PROD))
        return Append2(Append2(a, factor), exponent);
    return new5(HDR(PROD), a, ImmInt(1), factor, exponent);
}

// A numeric exponent gives the one-pair PROD that product() can merge: x^2 is PROD(x, 2), while
// x^n is POWER(x, n).
static ALGEB power(ALGEB a, ALGEB b)
{
    return new3(HDR(isIntegerOrRational(b) ? PROD : POWER), a, b);
}

static bool isDotKind(int kind)
{
    return kind == TK_DOT_DECIMAL || kind == TK_DOT_WHITE_LD || kind == TK_DOT_WHITE ||
           kind == TK_DOT_LD || kind == TK_DOT;
}

/* a . b, extending a left a . b . ... */
static ALGEB dot(ALGEB a, ALGEB b)
{
    // a . b . c gives one call with three arguments, not two nested calls. The head is compared as
    // a word, which relies on naminstall giving the same node for the same text.
    if (IsNodeOfType(a, FUNCTION) && DAGElem(a, 1) == Name(".") && IsNodeOfType(DAGElem(a, 2), EXPSEQ))
        return newFUNCTION(DAGElem(a, 1), Append2(DAGElem(a, 2), b));
    return Call2(Name("."), a, b);
}

ALGEB BuildBinary(const ParseToken *op, ALGEB a, ALGEB b)
{
    // The switch and the dot test compare bare kinds, so the element-wise flag has to come off
    // first.
    int kind = (int)(op->op & ~(int64_t)OP_ELEMENTWISE);
    ALGEB opName = op->value;
    if (op->op & OP_ELEMENTWISE) {
        /* the element-wise forms of > and >= are < and <= turned round */
        if (kind == TK_GE)
            return elementwise(Name("<="), b, a);
        if (kind == '>')
            return elementwise(Name("<"), b, a);
        return elementwise(opName, a, b);
    }
    if (isDotKind(kind))
        return dot(a, b);
    switch (kind) {
    case '+': return sum(a, b, 1);
    case '-': return sum(a, b, -1);
    case '*': return product(a, b, false);
    case '/': return product(a, b, true);
    case '^': return power(a, b);
    case '=': return new3(HDR(EQUATION), a, b);
    case TK_NE: return new3(HDR(INEQUAT), a, b);
    case TK_LE: return new3(HDR(LESSEQ), a, b);
    case '<': return new3(HDR(LESSTHAN), a, b);
    // There is no node type for >= or >: a >= b is stored as LESSEQ(b, a), and a > b as
    // LESSTHAN(b, a).
    case TK_GE: return new3(HDR(LESSEQ), b, a);
    case '>': return new3(HDR(LESSTHAN), b, a);
    case TK_AND: return new3(HDR(AND), a, b);
    case TK_OR: return new3(HDR(OR), a, b);
    case TK_XOR: return new3(HDR(XOR), a, b);
    case TK_IMPLIES: return new3(HDR(IMPLIES), a, b);
    case TK_DCOLON: return new3(HDR(DCOLON), a, b);
    default: return Call2(opName, a, b);   /* in, $, mod, union, @@, neutral operators ... */
    }
}

ALGEB BuildPrefix(int kind, bool elementwiseForm, ALGEB opName, ALGEB x)
{
    if (elementwiseForm)
        return elementwise(opName, x, GetNULL());
    switch (kind) {
    case '+': return x;
    // The one-pair sum can be extended by a following operator: -x + y becomes SUM(x, -1, y, 1).
    case '-': return new3(HDR(SUM), x, ImmInt(-1));
    case TK_NOT: return new2(HDR(NOT), x);
    // A sequence operand is spread here, its elements becoming the arguments. The default case
    // wraps the operand instead, so a sequence stays one argument.
    case TK_DNEUTRAL: return newFUNCTION(opName, AsSeq(x));
    // The heads tell prefix from postfix: ++x calls "+=", while BuildPostfix makes x++ a call of
    // "++".
    case TK_INCREMENT: return Call1("+=", x);
    case TK_DECREMENT: return Call1("-=", x);
    default: return newFUNCTION(opName, SeqOf(x));   /* $, &*, neutral operators */
    }
}

ALGEB BuildPostfix(int kind, bool elementwiseForm, ALGEB opName, ALGEB x)
{
    if (elementwiseForm)
        return elementwise(opName, x, GetNULL());
    switch (kind) {
    case '!': return Call1("factorial", x);
    case '~': return new3(HDR(TABLEREF), Name("~"), SeqOf(x));
    case TK_INCREMENT: return Call1("++", x);
    default: return Call1("--", x);
    }
}

static const char *powerText(const ParseToken *op)
{
    switch (op->op & ~(int64_t)OP_ELEMENTWISE) {
    case TK_ATAT: return "@@";
    case TK_EW_POW: return "%^";
    default: return "^";
    }
}

// Names the operator once when both are the same and names both when they differ, as in "ambiguous
// use of `^` and `@@`, please use parentheses".
void AmbiguousPower(const ParseToken *first, const ParseToken *second)
{
    const char *a = powerText(first), *b = powerText(second);
    std::string message = "ambiguous use of `" + std::string(a) + "`";
    if (strcmp(a, b) != 0)
        message += " and `" + std::string(b) + "`";
    message += ", please use parentheses";
    GrammarError(message.c_str());
}

ALGEB BuildRange(ALGEB a, ALGEB b) { return new3(HDR(RANGE), a, b); }

// Each side goes into a LIST of its own, so a sequence on either side still counts as one argument
// and the call has exactly two.
ALGEB BuildAssuming(ALGEB op, ALGEB left, ALGEB right)
{
    return Call2(op, new2(HDR(LIST), AsSeq(left)), new2(HDR(LIST), AsSeq(right)));
}

ALGEB BuildCatenate(const ParseToken *op, ALGEB a, ALGEB b)
{
    if (op->op & OP_ELEMENTWISE)
        return elementwise(op->value, a, b);
    return new3(HDR(CATENATE), a, b);
}

/* ----------------------------------------------------------------- numbers */

ALGEB FloatOf(ALGEB mantissa, ALGEB exponent)
{
    return Call2(Name("Float"), mantissa, exponent);
}

ALGEB FloatFromInteger(const ParseToken *integer) { return FloatOf(integer->value, ImmInt(0)); }

ALGEB FloatFromReal(const ParseToken *real) { return FloatOf(real->value, real->exponent); }

// The digit count moves the point: .5e3 has mantissa 5, one digit and exponent 3, giving Float(5,
// 2). For .05 the count is 2, leading zero included, giving Float(5, -2). An exponent word of 0
// means none was written.
ALGEB FloatFromFraction(const ParseToken *fraction)
{
    ALGEB exponent = fraction->exponent != 0 ? fraction->exponent : ImmInt(0);
    return FloatOf(fraction->value, AddInt(exponent, -fraction->digits));
}

ALGEB FloatFromParts(const ParseToken *integer, const ParseToken *fraction)
{
    /* JoinDecimal reads the fraction's digit count from the record */
    ParseTavixData *P = ActiveParse();
    // By now the record may hold the count of a later token, so the fraction's own count is put
    // back. The count is needed because the value 5 alone cannot tell 1.5 from 1.05. For 1.5e3 the
    // mantissa is 15 and the exponent 3 - 1 = 2.
    P->digitCount = fraction->digits;
    ALGEB mantissa = JoinDecimal(integer->value, fraction->value);
    ALGEB exponent = fraction->exponent != 0 ? fraction->exponent : ImmInt(0);
    return FloatOf(mantissa, AddInt(exponent, -fraction->digits));
}

/* ---------------------------------------------------- the matrix constructor */

/* While the items are read, a group is a FUNCTION whose head is the code of
   its separator: ',' groups of items, '|' groups of ',' groups, ';' groups
   of rows that are ',' groups. */
static ALGEB group(int separator, ALGEB first)
{
    return newFUNCTION(ImmInt(separator), SeqOf(first));
}

static int separatorOf(ALGEB g) { return (int)ImmValue(DAGElem(g, 1)); }

// Makes a new group around whatever Append2 returns, so callers must store the result and not go
// on using g.
static ALGEB addToGroup(ALGEB g, ALGEB item)
{
    return newFUNCTION(DAGElem(g, 1), Append2(DAGElem(g, 2), item));
}

ALGEB AngleStart(ALGEB item) { return group(',', item); }

// For <a, b | c, d> the groups grow as ','(a), then ','(a, b), then '|'(','(a, b), ','(c)), and
// the last comma turns the final group into ','(c, d).
ALGEB AngleAdd(ALGEB g, int separator, ALGEB item)
{
    int kind = separatorOf(g);
    if (separator == ',') {
        if (kind == ',')
            return addToGroup(g, item);
        /* the item joins the last ',' group of the column or row */
        ALGEB items = DAGElem(g, 2);
        ALGEB n = DAGLength(items) - 1;
        DAGWords(items)[n] = addToGroup(DAGElem(items, n), item);
        return g;
    }
    // The first '|' or ';' turns everything read so far into the first column or row and starts
    // the next with this item.
    if (kind == ',')
        return newFUNCTION(ImmInt(separator), new3(HDR(EXPSEQ), g, group(',', item)));
    if (kind != separator)
        GrammarError("cannot use `|` and `;` together in `<>` Matrix constructor");
    return addToGroup(g, group(',', item));
}

// With always false, a group of a single item is replaced by the item itself, so no one-element
// constructor call is built for it.
static ALGEB closeGroup(const char *head, ALGEB g, bool always)
{
    ALGEB items = DAGElem(g, 2);
    if (!always && DAGLength(items) == 2)
        return DAGElem(items, 1);
    return newFUNCTION(Name(head), items);
}

// Turns separator codes into constructor names, inner groups first. <a, b | c> becomes <|>(<,>(a,
// b), c), the lone c staying bare. <a, b; c, d> becomes <,>(<|>(a, b), <|>(c, d)), and there a row
// of one item keeps its <|> call.
ALGEB AngleClose(ALGEB g)
{
    int kind = separatorOf(g);
    if (kind == ',')
        return closeGroup("<,>", g, true);
    ALGEB groups = DAGElem(g, 2);
    for (ALGEB i = 1; i < DAGLength(groups); i++) {
        ALGEB sub = DAGElem(groups, i);
        DAGWords(groups)[i] = kind == '|' ? closeGroup("<,>", sub, false) : closeGroup("<|>", sub, true);
    }
    return newFUNCTION(Name(kind == '|' ? "<|>" : "<,>"), groups);
}

/* -------------------------------------------------------------- statements */

ALGEB BuildBreakNext(ALGEB kind, ALGEB label, ALGEB guard)
{
    // The kind arrives as an immediate integer holding the node type to build. A guard then wraps
    // the statement in an IF with that condition.
    DAGType t = (DAGType)ImmValue(kind);
    ALGEB statement = label != 0 ? new2(HDR(t), label) : new1(HDR(t));
    return guard != 0 ? new3(HDR(IF), guard, statement) : statement;
}

// Word numbers in the FOR node, also used as the word argument of LoopClause. FOR_LENGTH is 8 with
// the header, while BuildForIn makes a FOR of length 6, so the length tells the two loops apart.
enum { FOR_VARIABLE = 1, FOR_FROM, FOR_BY, FOR_TO, FOR_WHILE, FOR_BODY, FOR_UNTIL, FOR_LENGTH };

ALGEB LoopClausesStart(void)
{
    ALGEB f = newl2(FOR_LENGTH, HDR(FOR));
    // A 0 word means "clause not given": LoopClause uses it to spot a repeat, and BuildFor to
    // decide where a default goes.
    memset(DAGWords(f) + 1, 0, (FOR_LENGTH - 1) * sizeof(ALGEB));
    return f;
}

ALGEB LoopClause(ALGEB clauses, int word, ALGEB value, const char *repeated)
{
    if (DAGElem(clauses, (size_t)word) != 0)
        GrammarError(repeated);
    DAGWords(clauses)[word] = value;
    return clauses;
}

static ALGEB orDefault(ALGEB x, ALGEB fallback) { return x != 0 ? x : fallback; }

// Completes the clause node in place. Missing clauses become from 1, by 1, to NULL, while true and
// until false. The variable and body have no default, so a 0 passed for either would stay in the
// node.
ALGEB BuildFor(ALGEB variable, ALGEB clauses, ALGEB body, ALGEB until)
{
    ALGEB *w = DAGWords(clauses);
    w[FOR_VARIABLE] = variable;
    w[FOR_FROM] = orDefault(w[FOR_FROM], ImmInt(1));
    w[FOR_BY] = orDefault(w[FOR_BY], ImmInt(1));
    w[FOR_TO] = orDefault(w[FOR_TO], GetNULL());
    w[FOR_WHILE] = orDefault(w[FOR_WHILE], Name("true"));
    w[FOR_BODY] = body;
    w[FOR_UNTIL] = orDefault(until, Name("false"));
    return clauses;
}

ALGEB BuildForIn(ALGEB variable, ALGEB container, ALGEB whilePart, ALGEB body, ALGEB until)
{
    return new6(HDR(FOR), variable, container, whilePart, body, orDefault(until, Name("false")));
}

ALGEB BuildTry(ALGEB body, ALGEB catches, ALGEB finallyPart)
{
    // Counts the words of catches, not pairs. With four such words and a finally part the length
    // is 2 + 4 + 1 = 7: the body in word 1, the catches in words 2 to 5 and the finally part in
    // word 6.
    ALGEB pairs = catches != 0 ? DAGLength(catches) - 1 : 0;
    ALGEB length = 2 + pairs + (finallyPart != 0 ? 1 : 0);
    ALGEB t = newl2(length, HDR(TRY));
    ALGEB *w = DAGWords(t);
    w[1] = body;
    for (ALGEB i = 0; i < pairs; i++)
        w[2 + i] = DAGElem(catches, 1 + i);
    if (finallyPart != 0)
        w[length - 1] = finallyPart;
    return t;
}

// Rewrites an indexed reference such as M[x] as MEMBER(M, x) and returns other references
// unchanged. The index must be exactly one NAME or MEMBER; any other shape leaves member at 0 or
// fails the type test, and is reported.
ALGEB BuildUseBinding(ALGEB reference)
{
    if (!IsNodeOfType(reference, TABLEREF))
        return reference;
    ALGEB index = DAGElem(reference, 2);
    ALGEB member = IsNodeOfType(index, EXPSEQ) && DAGLength(index) == 2 ? DAGElem(index, 1) : 0;
    if (member == 0 || !(IsNodeOfType(member, NAME) || IsNodeOfType(member, MEMBER)))
        GrammarError("invalid member name specification in use statement");
    return new3(HDR(MEMBER), DAGElem(reference, 1), member);
}

/* ------------------------------------------------- parameters, declarations */

static ALGEB coerced(ALGEB type, int depth)
{
    if (IsNodeOfType(type, NAME)) {
        std::string text = "~";
        text += NodeText(type);
        return Name(text.c_str());
    }
    // For a call or an indexed name only the head gets the tilde, so set(integer) becomes
    // ~set(integer). The recursion follows nested heads, and past TVX_MAX_NESTING it ends in the
    // same error as an unsuitable type.
    if ((IsNodeOfType(type, FUNCTION) || IsNodeOfType(type, TABLEREF)) && depth < TVX_MAX_NESTING) {
        // The head is replaced in a copy, so the type passed in keeps its own.
        ALGEB copy = CopyNode(type);
        DAGWords(copy)[1] = coerced(DAGElem(type, 1), depth + 1);
        return copy;
    }
    GrammarError("invalid use of type coercion prefix");
}

ALGEB CoercedType(ALGEB type) { return coerced(type, 0); }

/* ------------------------------------------------ procedures and modules */

/* Words of PROC and MODDEF nodes that the headers fill. */
enum {
    // PROC_LENGTH and PROC_RETURN_TYPE are both 11 because the return type is an optional extra
    // word: it exists only in a node of length 12. Modules use the same word numbers from
    // parameters to description, which lets the Header functions serve both.
    PROC_PARAMS = 1, PROC_LOCALS = 2, PROC_OPTIONS = 3, PROC_BODY = 5, PROC_DESCRIPTION = 6,
    PROC_COUNT = 9, PROC_LOCATION = 10, PROC_LENGTH = 11, PROC_RETURN_TYPE = 11,
    MODDEF_LOCATION = 8, MODDEF_NAME = 9, MODDEF_LENGTH = 10
};

// Words start as NULL and not 0, so the option and description checks can see "not given" and the
// joins have something to append to. The locals word is a LIST around NULL, whose element
// ArrowLocals reads.
static ALGEB emptyNode(ALGEB length, DAGType type)
{
    ALGEB x = newl2(length, HDR(type));
    for (ALGEB i = 1; i < length; i++)
        DAGWords(x)[i] = GetNULL();
    DAGWords(x)[PROC_LOCALS] = new2(HDR(LIST), GetNULL());
    return x;
}

/* Parameters: keyword-parameter sets are not counted, and neither is the
   " $" that ends the positional ones, which is no parameter. */
static ALGEB parameterCount(ALGEB params)
{
    // For (a, b, $, {k}) the count is 2: the end marker and the set are passed over.
    ALGEB n = 0, end = Name(" $");
    for (ALGEB i = 1; i < DAGLength(params); i++) {
        ALGEB p = DAGElem(params, i);
        n += !IsNodeOfType(p, SET) && p != end;
    }
    // The count is stored as a plain machine integer in a binary node, not as an immediate
    // expression.
    ALGEB b = newBinary(2, 0);
    DAGWords(b)[1] = n;
    return b;
}

ALGEB ProcHeader(ALGEB params, ALGEB returnType)
{
    ALGEB p = emptyNode(returnType != 0 ? PROC_LENGTH + 1 : PROC_LENGTH, PROC);
    DAGWords(p)[PROC_PARAMS] = params;
    DAGWords(p)[PROC_COUNT] = parameterCount(params);
    if (returnType != 0)
        DAGWords(p)[PROC_RETURN_TYPE] = returnType;
    return p;
}

ALGEB ModuleHeader(ALGEB params, ALGEB name)
{
    ALGEB m = emptyNode(MODDEF_LENGTH, MODDEF);
    DAGWords(m)[PROC_PARAMS] = params;
    if (name != 0)
        DAGWords(m)[MODDEF_NAME] = name;
    return m;
}

/* Statements joined to a body word, inside its USE node when it has one. */
static ALGEB joinBody(ALGEB word, ALGEB statements)
{
    // Statements added after a uses part must go inside the USE node, or its bindings would not
    // cover them.
    if (IsNodeOfType(word, USE))
        return new3(HDR(USE), DAGElem(word, 1), ConcatStatseq(DAGElem(word, 2), statements));
    return ConcatStatseq(word, statements);
}

ALGEB HeaderDeclaration(ALGEB node, const char *head, ALGEB decls)
{
    // Declarations gather in the body word in source order; ProcRule later appends the real body
    // after them.
    DAGWords(node)[PROC_BODY] = joinBody(DAGElem(node, PROC_BODY), CallSeq(head, decls));
    return node;
}

ALGEB HeaderUses(ALGEB node, ALGEB bindings)
{
    if (IsNodeOfType(DAGElem(node, PROC_BODY), USE))
        GrammarError("repeated uses part");
    // Whatever the body word already holds moves inside the new USE node, so declarations made
    // before the uses part are covered as well.
    DAGWords(node)[PROC_BODY] = new3(HDR(USE), new2(HDR(LIST), bindings), DAGElem(node, PROC_BODY));
    return node;
}

ALGEB HeaderOptions(ALGEB node, ALGEB items, bool once)
{
    // With once false, repeated calls add to the options; with once true, any options already
    // present are an error.
    if (once && !IsNULLSeq(DAGElem(node, PROC_OPTIONS)))
        GrammarError("repeated options part");
    DAGWords(node)[PROC_OPTIONS] = ConcatExpseq(DAGElem(node, PROC_OPTIONS), items);
    return node;
}

ALGEB HeaderDescription(ALGEB node, ALGEB items)
{
    if (!IsNULLSeq(DAGElem(node, PROC_DESCRIPTION)))
        GrammarError("repeated description part");
    DAGWords(node)[PROC_DESCRIPTION] = items;
    return node;
}

ParseToken *ProcRule(ParseToken **rhs, int n, bool module)
{
    // Both values are taken out before ReduceRule releases the tokens that hold them.
    ALGEB node = rhs[0]->value, body = rhs[1]->value;
    DAGWords(node)[PROC_BODY] = joinBody(DAGElem(node, PROC_BODY), body);
    ParseToken *whole = ReduceRule(rhs, n, node);
    // The location can be set only now, since it comes from the token that spans the header, the
    // body and the end. PROC and MODDEF keep it in different words, 10 and 8.
    DAGWords(node)[module ? MODDEF_LOCATION : PROC_LOCATION] = LocationOrNULL(whole);
    return whole;
}

// Accepts x and x::type, where the left side must be a plain name.
static bool isArrowParameter(ALGEB p)
{
    if (IsNodeOfType(p, NAME))
        return true;
    return IsNodeOfType(p, DCOLON) && IsNodeOfType(DAGElem(p, 1), NAME);
}

ALGEB ArrowHead(ALGEB params)
{
    ALGEB seq = AsSeq(params);
    for (ALGEB i = 1; i < DAGLength(seq); i++)
        if (!isArrowParameter(DAGElem(seq, i)))
            GrammarError("invalid parameter; functional operators require their parameters to be of "
                       "type symbol or (symbol::type)");
    ALGEB p = emptyNode(PROC_LENGTH, PROC);
    DAGWords(p)[PROC_PARAMS] = seq;
    DAGWords(p)[PROC_OPTIONS] = new3(HDR(EXPSEQ), Name("operator"), Name("arrow"));
    ALGEB count = newBinary(2, 0);
    // The length counts the header, so (x, y) has length 3 and a count of 2. As in parameterCount,
    // the number is stored raw.
    DAGWords(count)[1] = DAGLength(seq) - 1;
    DAGWords(p)[PROC_COUNT] = count;
    return p;
}

ALGEB ArrowLocals(ALGEB arrow, ALGEB decls)
{
    ALGEB locals = DAGElem(DAGElem(arrow, PROC_LOCALS), 1);
    // The joined sequence goes into a new LIST, since the locals word must always be a LIST with
    // one sequence in it.
    DAGWords(arrow)[PROC_LOCALS] = new2(HDR(LIST), ConcatExpseq(locals, decls));
    return arrow;
}

ParseToken *ArrowRule(ParseToken **rhs, int n)
{
    ALGEB arrow = rhs[0]->value;
    // The body is stored directly, not joined as in ProcRule, because ArrowHead leaves this word
    // NULL and ArrowLocals changes only the locals. A one-element sequence is reduced to its
    // element.
    DAGWords(arrow)[PROC_BODY] = Unwrap(rhs[1]->value);
    ParseToken *whole = ReduceRule(rhs, n, arrow);
    DAGWords(arrow)[PROC_LOCATION] = LocationOrNULL(whole);
    return whole;
}

/*
** The line printer's function calls: element-wise calls, calls of operator
** names printed in operator form, and the <,> and <|> constructors.
*/
#include <initializer_list>

#include "core/elementwise.h"
#include "core/lineprinter_internal.h"
#include "core/numbers.h"

namespace {

bool is_one_of(const char *text, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (strcmp(text, n) == 0)
            return true;
    return false;
}

const char *const OPERATOR_ASSIGNMENTS[] = {"+=", "-=", "*=", "/=", ".=", ",=", "^=", "||=",
                                           "and=", "or=", "xor=", "implies=", "intersect=",
                                           "minus=", "mod=", "union="};

bool is_operator_assignment_name(const char *text)
{
    for (const char *n : OPERATOR_ASSIGNMENTS)
        if (strcmp(text, n) == 0)
            return true;
    return false;
}

/* The operator of an element-wise head ~[op] with a NAME index, or null. */
const char *elementwise_operator(ALGEB head)
{
    if (!IsNodeOfType(head, TABLEREF) || !IsNameText(Word(head, 1), "~"))
        return nullptr;
    ALGEB index = Word(head, 2);
    if (!IsNodeOfType(index, EXPSEQ) || DAGLength(index) != 2 || !IsNodeOfType(DAGElem(index, 1), NAME))
        return nullptr;
    return NameText(DAGElem(index, 1));
}

/* The arguments of a call, or null when they are not a sequence. */
ALGEB call_arguments(ALGEB call)
{
    ALGEB args = Word(call, 2);
    return IsNodeOfType(args, EXPSEQ) ? args : 0;
}

bool is_number(ALGEB x)
{
    return IsImmediate(x) || (IsNode(x) && DAGTypeOf(x) <= HFLOAT);
}

bool is_constructor_name(const char *text) { return is_one_of(text, {"<,>", "<|>"}); }

void P(PrintState *S, ALGEB x, int required, int flags = 0) { PrintExpression(S, x, required, flags); }

/* x op y with the operator spaced */
void spaced_binary(PrintState *S, ALGEB x, int left, const char *op, ALGEB y, int right, int ew,
                   int colour = NO_COLOUR)
{
    P(S, x, left);
    PrintToken(S, op, TOKEN_SPACED | ew, colour);
    P(S, y, right);
}

/* x1 op x2 op ... with the first at one level and the rest at another */
void chain(PrintState *S, ALGEB args, int first, const char *op, int rest, int opFlags, int colour,
           int argFlags)
{
    ALGEB n = DAGLength(args) - 1;
    P(S, DAGElem(args, 1), first);
    for (ALGEB i = 2; i <= n; i++) {
        PrintToken(S, op, opFlags, colour);
        P(S, DAGElem(args, i), rest, argFlags);
    }
}

void print_constructor(PrintState *S, ALGEB call, const char *name)
{
    bool bar = name[1] == '|';
    bool nested = IsNestedMatrixConstructor(call);
    const char *separator = bar ? "|" : nested ? ";" : ",";
    int separatorFlags = bar ? TOKEN_SPACED : TOKEN_SPACED | TOKEN_NO_SPACE_BEFORE;
    ALGEB args = call_arguments(call);
    PutChar(S, '<');
    for (ALGEB i = 1; args && i < DAGLength(args); i++) {
        if (i > 1)
            PrintToken(S, separator, separatorFlags, NO_COLOUR);
        ALGEB a = DAGElem(args, i);
        ALGEB inner = nested ? call_arguments(a) : 0;
        /* "<~" would read as the element-wise less-than */
        if (!inner) {
            P(S, nested ? Word(a, 2) : a, 8, TOKEN_TILDE_GUARD);
            continue;
        }
        for (ALGEB j = 1; j < DAGLength(inner); j++) {
            if (j > 1)
                PrintSeparator(S, ", ");
            P(S, DAGElem(inner, j), 8, TOKEN_TILDE_GUARD);
        }
    }
    PutChar(S, '>');
}

bool is_call_of(ALGEB x, std::initializer_list<const char *> names, ALGEB arguments)
{
    ALGEB args = IsNodeOfType(x, FUNCTION) && IsNodeOfType(Word(x, 1), NAME) ? call_arguments(x) : 0;
    return args && DAGLength(args) == arguments + 1 && is_one_of(NameText(DAGElem(x, 1)), names);
}

/* Whether x prints as one operand of the reader (a number, a name, a call,
   an indexed name, a bracketed form such as <a, b> ...): what a postfix
   "++" or "--" takes. A factorial is the one form at the level of a call
   that ends in an operator, also when an element-wise call stands for it. */
bool prints_as_operand(PrintState *S, ALGEB x)
{
    x = Transparent(x);
    int level = BindingLevel(S, x);
    if (level < CALL_LEVEL)
        return level == 16 && IsNodeOfType(x, FUNCTION) && IsNodeOfType(Word(x, 1), NAME) &&
               is_constructor_name(NameText(Word(x, 1)));
    ALGEB rewritten = x;
    if (IsNodeOfType(x, FUNCTION) && !IsNodeOfType(Word(x, 1), NAME))
        NormalizeElementwiseCall(&rewritten);
    return !is_call_of(rewritten, {"factorial"}, 1);
}

/* The operand of "++" or "--". A prefix one also takes an operand with its
   own postfix step: ++a++ reads as ++(a++). */
void print_step_operand(PrintState *S, ALGEB x, bool prefix)
{
    if (prefix && is_call_of(Transparent(x), {"++", "--"}, 1))
        P(S, x, 12);
    else if (prints_as_operand(S, x))
        P(S, x, 16);   // a Float call may stand for a negative number
    else
        PrintParenthesized(S, x, 0);
}

const char *rtable_constructor(ALGEB kind)
{
    if (!IsNodeOfType(kind, NAME))
        return nullptr;
    const char *t = NameText(kind);
    if (is_one_of(t, {"Array", "ARRAY"}))
        return "Array(%id = ";
    if (is_one_of(t, {"Matrix", "MATRIX"}))
        return "Matrix(%id = ";
    if (strcmp(t, "VECTOR") == 0 || strncmp(t, "Vector", 6) == 0)
        return "Vector(%id = ";
    return nullptr;
}

/* Prints a call of an operator name in operator form; false when the name
   and argument count call for an ordinary call. */
bool print_operator_call(PrintState *S, ALGEB call, int required, int flags)
{
    ALGEB args = call_arguments(call);
    if (!args)
        return false;
    const char *name = NameText(DAGElem(call, 1));
    ALGEB n = DAGLength(args) - 1;
    ALGEB x = n >= 1 ? DAGElem(args, 1) : 0, y = n >= 2 ? DAGElem(args, 2) : 0;
    int ew = flags & TOKEN_ELEMENTWISE;
    int own = OperatorCallPrecedence(call, CALL_LEVEL);

    if (strcmp(name, "$") == 0 && (n == 1 || n == 2)) {
        /* The reader takes a mod-level left operand and a relation on the
           right, and no chain of "$", not even after a prefix "$". */
        if (n == 2) {
            spaced_binary(S, x, 10, "$", y, 8, ew);
        } else {
            PrintToken(S, "$", TOKEN_SPACED | TOKEN_NO_SPACE_BEFORE | ew, NO_COLOUR);
            P(S, x, OperatorCallPrecedence(x, CALL_LEVEL) == 7 ? 8 : 7);
        }
        return true;
    }
    if (n == 2 && is_one_of(name, {"%*", "%.", "%/"})) {
        spaced_binary(S, x, 15, name, y, 15, ew);
        return true;
    }
    if (n == 2 && is_one_of(name, {"%+", "%-"})) {
        ALGEB c = IsNodeOfType(y, SUM) && DAGLength(y) >= 3 ? DAGElem(y, 2) : 0;
        bool negativeFloat = IsNodeOfType(c, FLOAT) && IsNegative(Word(c, 1));
        spaced_binary(S, x, 14, name, y, negativeFloat ? 16 : 14, ew);
        return true;
    }
    if (n == 2 && strcmp(name, "%^") == 0) {
        /* beside ^ and @@, which share its level, the reader wants parentheses */
        if (required == 15) {
            PrintParenthesized(S, call, flags);
            return true;
        }
        spaced_binary(S, x, 16, name, y, 16, ew);
        return true;
    }
    if (IsNeutralOperatorName(name)) {
        if (n == 2) {
            spaced_binary(S, x, TightOperandLevel(x, own + 1), name, y, TightOperandLevel(y, own + 1), ew);
        } else if (n == 1) {
            PrintToken(S, name, TOKEN_SPACED | TOKEN_NO_SPACE_BEFORE | ew, NO_COLOUR);
            P(S, x, TightOperandLevel(x, 16));
        } else {
            if (ew) {
                PrintQuoted(S, "~", 1, '`', 0);
                PutChar(S, '[');
                PrintToken(S, name, 0, NO_COLOUR);
                PutChar(S, ']');
            } else {
                PrintToken(S, name, 0, NO_COLOUR);
            }
            PutChar(S, '(');
            PrintSequence(S, args, 1, ",");
            PutChar(S, ')');
        }
        return true;
    }
    if (n == 1 && is_one_of(name, {"++", "--"})) {
        print_step_operand(S, x, false);
        PrintToken(S, name, ew, NO_COLOUR);
        return true;
    }
    if (n == 1 && is_one_of(name, {"+=", "-="})) {
        PrintToken(S, name[0] == '+' ? "++" : "--", ew, NO_COLOUR);
        print_step_operand(S, x, true);
        return true;
    }
    if (n == 2 && is_operator_assignment_name(name)) {
        /* x += y -= z does not read: an assignment as an operand keeps its
           parentheses */
        P(S, x, 0);
        PrintToken(S, name, TOKEN_SPACED | ew, NO_COLOUR);
        P(S, y, 0);
        return true;
    }
    if (strcmp(name, ".") == 0 && (n == 2 || (n > 2 && !ew))) {
        if (required > 13) {
            PutChar(S, '(');
            print_operator_call(S, call, -100, flags);
            PutChar(S, ')');
            return true;
        }
        P(S, x, is_number(x) ? 99 : 14);
        for (ALGEB i = 2; i <= n; i++) {
            ALGEB a = DAGElem(args, i);
            PrintToken(S, ".", TOKEN_SPACED | ew, NO_COLOUR);
            P(S, a, is_number(a) && i != n ? 99 : 15);
        }
        return true;
    }
    if (strcmp(name, "@") == 0 && (n == 2 || (n > 2 && !ew))) {
        chain(S, args, 14, "@", 15, ew, NO_COLOUR, TOKEN_TILDE_GUARD);
        return true;
    }
    if (n == 2 && strcmp(name, "@@") == 0) {
        if (required == 15) {
            PrintParenthesized(S, call, flags);
            return true;
        }
        P(S, x, 15);
        PrintToken(S, "@@", ew, NO_COLOUR);
        P(S, y, 15, TOKEN_TILDE_GUARD);
        return true;
    }
    /* "<>" is the inequality: a constructor with nothing in it is a call */
    if (is_constructor_name(name) && n >= 1 && !(n == 1 && IsNodeOfType(x, PARAM))) {
        print_constructor(S, call, name);
        return true;
    }
    if (n == 2 && strcmp(name, "Float") == 0 && IsInteger(x) && IsWideImmediateInteger(y)) {
        /* at the caller's level: Float(-5,-1)^2 must keep its parentheses */
        PrintExpression(S, newFLOAT(x, y), required, 0);
        return true;
    }
    if (n >= 1 && S->rtableCalls && strcmp(name, "RTABLE") == 0 && IsInteger(x)) {
        const char *constructor = n >= 3 ? rtable_constructor(DAGElem(args, 3)) : nullptr;
        PrintToken(S, constructor ? constructor : "_rtable[", 0, NO_COLOUR);
        P(S, x, 17);
        PutChar(S, constructor ? ')' : ']');
        return true;
    }
    if (n == 1 && strcmp(name, "factorial") == 0) {
        P(S, x, 17);
        PrintToken(S, "!", ew, NO_COLOUR);
        return true;
    }
    if (n == 2 && strcmp(name, "implies") == 0) {
        /* "implies" does not associate */
        if (required == 2) {
            PrintParenthesized(S, call, flags);
            return true;
        }
        spaced_binary(S, x, 2, "implies", y, 3, ew, COLOUR_KEYWORD);
        return true;
    }
    /* Worded operators, in the keyword colour. Those that do not associate
       put parentheses around a call at their own level. */
    const int ASSOCIATES = 1000;
    static const struct { const char *name; int level, left, right; } WORDED[] = {
        {"in", 8, 8, 9}, {"minus", ASSOCIATES, 13, 14}, {"mod", 10, 10, 14}, {"subset", 9, 9, 9},
    };
    for (const auto &w : WORDED) {
        if (n != 2 || strcmp(name, w.name) != 0)
            continue;
        if (required == w.level) {
            PrintParenthesized(S, call, flags);
            return true;
        }
        spaced_binary(S, x, w.left, name, y, w.right, ew, COLOUR_KEYWORD);
        return true;
    }
    if (n >= 2 && strcmp(name, "intersect") == 0) {
        chain(S, args, 14, "intersect", 15, TOKEN_SPACED | ew, COLOUR_KEYWORD, 0);
        return true;
    }
    if (n >= 2 && strcmp(name, "union") == 0) {
        chain(S, args, 13, "union", 14, TOKEN_SPACED | ew, COLOUR_KEYWORD, 0);
        return true;
    }
    return false;
}

} // namespace

int OperatorCallPrecedence(ALGEB call, int fallback)
{
    if (!IsNodeOfType(call, FUNCTION))
        return fallback;
    ALGEB args = call_arguments(call);
    if (!IsNodeOfType(Word(call, 1), NAME) || !args)
        return fallback;
    const char *name = NameText(DAGElem(call, 1));
    ALGEB n = DAGLength(args) - 1;
    if (strcmp(name, "$") == 0)
        return n == 1 || n == 2 ? 7 : fallback;
    if (n == 2 && is_one_of(name, {"%*", "%.", "%/"}))
        return 14;
    if (n == 2 && is_one_of(name, {"%+", "%-"}))
        return 13;
    if (n == 2 && strcmp(name, "%^") == 0)
        return 15;
    if (IsNeutralOperatorName(name))
        return n == 2 && strcmp(name, "&*") == 0 ? 14 : 16;
    if (n == 1 && is_one_of(name, {"++", "--", "+=", "-="}))
        return 12;
    if (n == 2 && is_operator_assignment_name(name))
        return -1;
    if (n >= 2 && is_one_of(name, {".", "@"}))
        return 14;
    if (n == 2 && strcmp(name, "@@") == 0)
        return 15;
    if (is_constructor_name(name))
        return n == 0 || (n == 1 && IsNodeOfType(DAGElem(args, 1), PARAM)) ? fallback : 16;
    if (n == 2 && strcmp(name, "Float") == 0 && IsInteger(DAGElem(args, 1)) &&
        IsWideImmediateInteger(DAGElem(args, 2)))
        return 17;
    if (n == 1 && strcmp(name, "factorial") == 0)
        return 17;
    if (n == 2 && strcmp(name, "implies") == 0)
        return 2;
    if (n == 2 && strcmp(name, "in") == 0)
        return 8;
    if (n >= 2 && strcmp(name, "intersect") == 0)
        return 14;
    if (n == 2 && strcmp(name, "minus") == 0)
        return 13;
    if (n == 2 && strcmp(name, "mod") == 0)
        return 10;
    if (n == 2 && strcmp(name, "subset") == 0)
        return 9;
    if (n >= 2 && strcmp(name, "union") == 0)
        return 13;
    return fallback;
}

int TightOperandLevel(ALGEB x, int level)
{
    x = Transparent(x);   // a sum y*1 prints as y
    ALGEB args = IsNodeOfType(x, FUNCTION) ? call_arguments(x) : 0;
    if (args && DAGLength(args) == 2 && IsNameText(Word(x, 1), "factorial"))
        return CALL_LEVEL + 1;
    ALGEB head = args ? Word(x, 1) : 0;
    const char *name = head && IsNodeOfType(head, NAME) ? NameText(head) : "";
    /* "&*" and the doubled operators such as "&&+" are no prefix forms of
       the reader, whatever follows them: "&&+ y::b" reads as &&+(y::b) */
    bool notPrefix = strcmp(name, "&*") == 0 || (name[0] == '&' && name[1] == '&' && name[2]);
    bool neutral = IsNeutralOperatorName(name) && (DAGLength(args) == 3 || notPrefix);
    return neutral && level < CALL_LEVEL ? CALL_LEVEL : level;
}

int FunctionLevel(PrintState *S, ALGEB x)
{
    if (S->attributeForm && DAGLength(x) == 4)
        return CALL_LEVEL;   // printed as a setattribute call
    ALGEB head = Word(x, 1);
    if (const char *op = elementwise_operator(head)) {
        if (is_one_of(op, {"+", "-"}))
            return 12;
        if (is_one_of(op, {"*", ".", "/"}))
            return 13;
        if (strcmp(op, "^") == 0)
            return 14;
        return CALL_LEVEL;
    }
    if (IsNodeOfType(head, NAME))
        return OperatorCallPrecedence(x, CALL_LEVEL);
    return CALL_LEVEL;
}

void PrintFunction(PrintState *S, ALGEB x, int required, int flags)
{
    ALGEB head = Word(x, 1), args = Word(x, 2);
    bool wrap = S->attributeForm && DAGLength(x) == 4;
    if (!wrap) {
        if (!IsNodeOfType(head, NAME)) {
            ALGEB rewritten = x;
            if (NormalizeElementwiseCall(&rewritten)) {
                S->depth--;   // the call and its operator node are one level
                PrintExpression(S, rewritten, required, flags | TOKEN_ELEMENTWISE);
                S->depth++;
                return;
            }
        } else if (print_operator_call(S, x, required, flags)) {
            return;
        }
    }
    if (wrap)
        PutString(S, "setattribute(");
    // A factorial ends in its operator, so x!(y) would not read back.
    PrintExpression(S, head, TightOperandLevel(head, FunctionLevel(S, x)), 0);
    if (flags & TOKEN_ELEMENTWISE)
        PutChar(S, '~');
    if (!IsNodeOfType(args, EXPSEQ)) {
        if (args)
            PrintExpression(S, args, 100, 0);
        else
            PutString(S, "()");
    } else {
        PutChar(S, '(');
        if (DAGLength(args) == 2 && IsNodeOfType(DAGElem(args, 1), FOR))
            PrintExpression(S, DAGElem(args, 1), -1, 0);
        else
            PrintSequence(S, args, 1, ",");
        PutChar(S, ')');
    }
    if (wrap) {
        PutChar(S, ',');
        PrintExpression(S, DAGElem(x, 3), 0, 0);
        PutChar(S, ')');
    }
}

/* ---------------------------------------------------------- predicates */

bool IsOperatorAssignment(ALGEB expr)
{
    return IsNodeOfType(expr, FUNCTION) && IsNodeOfType(Word(expr, 1), NAME) &&
           OperatorCallPrecedence(expr, CALL_LEVEL) == -1;
}

bool IsNestedMatrixConstructor(ALGEB expr)
{
    if (!IsNodeOfType(expr, FUNCTION) || !IsNodeOfType(Word(expr, 1), NAME))
        return false;
    const char *name = NameText(DAGElem(expr, 1));
    if (!is_constructor_name(name))
        return false;
    const char *other = name[1] == '|' ? "<,>" : "<|>";
    ALGEB args = call_arguments(expr);
    if (!args || DAGLength(args) == 2)
        return false;
    for (ALGEB i = 1; i < DAGLength(args); i++) {
        ALGEB a = DAGElem(args, i);
        if (!IsNodeOfType(a, FUNCTION) || !IsNameText(Word(a, 1), other))
            return false;
    }
    return true;
}

bool IsNeutralOperatorName(const char *text)
{
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    if (!t || t[0] != '&')
        return false;
    t += t[1] == '&' ? 2 : 1;
    if (!t[0])
        return true;
    auto letter = [](int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (letter(t[0]) || t[0] == '_') {
        for (t++; *t; t++)
            if (!letter(*t) && !(*t >= '0' && *t <= '9') && *t != '_')
                return false;
        return true;
    }
    auto punctuation = [](int c) {
        return ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
                (c >= 123 && c <= 126)) && c != '#' && c != '_';
    };
    auto follower = [](int c) {
        return c == 33 || c == 34 || c == 36 || (c >= 41 && c <= 47) || (c >= 61 && c <= 64) ||
               (c >= 92 && c <= 94) || (c >= 124 && c <= 126);
    };
    if (!punctuation(t[0]))
        return false;
    for (t++; *t; t++)
        if (!follower(*t))
            return false;
    return true;
}

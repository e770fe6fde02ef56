/*
** The line printer's numbers, sums, products, series and polynomials.
**
** Digits stream from an integer's limbs one by one; signs are decided by
** PrintsWithMinus, so that "+" is written only where the next term does not
** bring its own minus. Negated exponents and factors are printed from new
** nodes, never by flipping the caller's.
*/
#include <math.h>

#include <bit>

#include "core/dagutil.h"
#include "core/errors.h"
#include "core/lineprinter_internal.h"
#include "core/numbers.h"
#include "core/zppoly.h"

/* ---------------------------------------------------------- digits */

namespace {

/* The decimal digits of an integer's magnitude, most significant first: an
   immediate or a machine value, or the limbs of an integer node. */
struct Digits {
    char head[24] = {};   /* digits of the immediate or of the top limb */
    int headLength = 0;
    ALGEB node = 0;       /* limbs below the top one, or 0 */
    ALGEB top = 0;        /* index of the top limb */
    int64_t count = 0;

    static Digits of_machine(uint64_t m)
    {
        Digits d;
        d.set_head(m);
        d.count = d.headLength;
        return d;
    }

    static Digits of_integer(ALGEB x)
    {
        Digits d;
        d.read(x);
        return d;
    }

    void read(ALGEB x)
    {
        node = 0;
        top = 0;
        if (IsImmInt(x)) {
            SWORD v = ImmValue(x);
            set_head(v < 0 ? 0 - (uint64_t)v : (uint64_t)v);
            count = headLength;
            return;
        }
        ALGEB len = DAGLength(x);
        top = len > 1 ? len - 1 : 0;
        while (top > 1 && DAGElem(x, top) == 0)
            top--;
        set_head(top ? (uint64_t)DAGElem(x, top) : 0);
        node = top > 1 ? x : 0;
        count = headLength + (node ? (int64_t)(top - 1) * LIMB_DIGITS : 0);
    }

    void set_head(uint64_t m)
    {
        char reversed[24];
        int n = 0;
        do {
            reversed[n++] = (char)('0' + m % 10);
            m /= 10;
        } while (m);
        for (int i = 0; i < n; i++)
            head[i] = reversed[n - 1 - i];
        headLength = n;
    }

    /* Calls put(c) for every digit. */
    template <typename Put>
    void each(Put put) const
    {
        for (int i = 0; i < headLength; i++)
            put(head[i]);
        if (!node)
            return;
        for (ALGEB i = top - 1; i >= 1; i--) {
            /* a limb out of range in a foreign node prints its low digits */
            uint32_t limb = (uint32_t)(DAGElem(node, i) % LIMB_BASE);
            char text[LIMB_DIGITS];
            for (int k = LIMB_DIGITS - 1; k >= 0; k--, limb /= 10)
                text[k] = (char)('0' + limb % 10);
            for (char c : text)
                put(c);
        }
    }
};

void print_digit_run(PrintState *S, const Digits &digits, int64_t point)
{
    int64_t c = digits.count;
    int64_t d = point < 0 ? c : c - point;
    OutputSink *s = S->sink;
    int64_t w = s->width, col = s->column;
    if (w > 0 && ((d < w && col + d > w) || col >= w || (col == w - 1 && d >= 2)))
        BreakLine(S);
    S->tokenNesting++;
    int64_t dot = point < 0 ? -1 : c - point < 0 ? 0 : c - point, written = 0;
    digits.each([&](char ch) {
        if (written++ == dot)
            PutChar(S, '.');
        PutChar(S, ch);
    });
    if (dot == c)
        PutChar(S, '.');
    S->tokenNesting--;
}

ALGEB negated(ALGEB x)
{
    if (IsImmInt(x))
        return ImmInt(-ImmValue(x));
    return Negate(x);
}

/* Float(-infinity), Float(-1,undefined): a float whose exponent is a name
   prints as a call, whatever the sign of its mantissa. */
bool is_float_call_form(ALGEB x)
{
    return IsNodeOfType(x, FLOAT) && IsNodeOfType(Word(x, 2), NAME);
}

bool is_call_of(ALGEB x, const char *name)
{
    return IsNodeOfType(x, FUNCTION) && IsNameText(Word(x, 1), name);
}

} // namespace

void PrintDigits(PrintState *S, ALGEB integer, int64_t point)
{
    print_digit_run(S, Digits::of_integer(integer), point);
}

void PrintMachineInteger(PrintState *S, int64_t v)
{
    if (v >= 0) {
        print_digit_run(S, Digits::of_machine((uint64_t)v), -1);
        return;
    }
    S->tokenNesting++;
    PutChar(S, '-');
    print_digit_run(S, Digits::of_machine(0 - (uint64_t)v), -1);
    S->tokenNesting--;
}

/* ---------------------------------------------------------- floats */

int FloatLevel(ALGEB x)
{
    return !IsNegative(Word(x, 1)) || is_float_call_form(x) ? 17 : 12;
}

static void print_float_body(PrintState *S, ALGEB x)
{
    ALGEB m = Word(x, 1), e = Word(x, 2);
    if (IsNodeOfType(e, NAME)) {
        if (IsNameText(e, "undefined")) {
            PutString(S, "Float(");
            if (!IsImmValue(m, 1)) {
                PrintExpression(S, m, 0, 0);
                PutChar(S, ',');
            }
            PrintQuoted(S, "undefined", 9, '`', 0);
            PutChar(S, ')');
        } else if (IsNameText(e, "infinity")) {
            PutString(S, "Float(");
            if (IsNegative(m))
                PutChar(S, '-');
            PrintQuoted(S, "infinity", 8, '`', 0);
            PutChar(S, ')');
        } else {
            userror("invalid float structure");
        }
        return;
    }
    if (!IsInteger(m))
        userror("invalid float structure");
    int64_t exponent = IsImmInt(e) ? (int64_t)ImmValue(e) : IntegerValue(e);
    Digits digits = Digits::of_integer(m);
    int64_t g = digits.count;
    bool negative = IsNegative(m);
    if (exponent > 0 || exponent < -g) {
        S->tokenNesting++;
        PutString(S, negative ? "-." : ".");
        print_digit_run(S, digits, -1);
        PutChar(S, 'e');
        if (exponent > 0 && exponent > INT64_MAX - g)
            print_digit_run(S, Digits::of_machine((uint64_t)exponent + (uint64_t)g), -1);
        else
            PrintMachineInteger(S, exponent + g);
        S->tokenNesting--;
    } else if (negative) {
        S->tokenNesting++;
        PutChar(S, '-');
        print_digit_run(S, digits, -exponent);
        S->tokenNesting--;
    } else {
        print_digit_run(S, digits, -exponent);
    }
}

void PrintFloat(PrintState *S, ALGEB x)
{
    if (S->attributeForm && DAGLength(x) == 5) {
        PutString(S, "setattribute(");
        print_float_body(S, x);
        PutChar(S, ',');
        PrintExpression(S, DAGElem(x, 4), 0, 0);
        PutChar(S, ')');
        return;
    }
    print_float_body(S, x);
}

int HFloatLevel(ALGEB x)
{
    double d = HardwareFloatValue(x);
    if (isinf(d) || isnan(d))
        return 17;
    return signbit(d) ? 12 : 17;
}

void PrintHFloat(PrintState *S, ALGEB x)
{
    double d = HardwareFloatValue(x);
    uint64_t bits = std::bit_cast<uint64_t>(d);
    const uint64_t QUIET = 0x7ff8000000000000u, LOW63 = 0x7fffffffffffffffu;
    if (isinf(d) || ((bits & QUIET) == QUIET && (bits & LOW63) != LOW63)) {
        PrintToken(S, "HFloat", 0, NO_COLOUR);
        PutChar(S, '(');
        if (isinf(d) && d < 0)
            PutChar(S, '-');
        if (isinf(d))
            PrintQuoted(S, "infinity", 8, '`', 0);
        else
            PrintQuoted(S, "undefined", 9, '`', 0);
        PutChar(S, ')');
        return;
    }
    char text[HFLOAT_TEXT_MAX];
    HFloatToString(d, 0, text);
    /* .5 rather than 0.5; a lone "0." or "-0." keeps its zero, which is
       the number itself. */
    const char *shown = text;
    if (text[0] == '0' && text[1] == '.' && text[2]) {
        shown = text + 1;
    } else if (text[0] == '-' && text[1] == '0' && text[2] == '.' && text[3]) {
        text[1] = '-';
        shown = text + 1;
    }
    PrintToken(S, shown, 0, NO_COLOUR);
}

/* ---------------------------------------------------------- complex */

static void print_imaginary(PrintState *S, ALGEB v)
{
    if (IsImmValue(v, -1)) {
        PutChar(S, '-');
    } else if (!IsImmValue(v, 1)) {
        PrintExpression(S, v, 0, 0);
        PutChar(S, '*');
    }
    PrintToken(S, S->imaginaryUnit, 0, NO_COLOUR);
}

void PrintComplex(PrintState *S, ALGEB x)
{
    ALGEB len = DAGLength(x);
    if (S->attributeForm) {
        PutString(S, "Complex(");
        for (ALGEB i = 1; i < len; i++) {
            if (i > 1)
                PutChar(S, ',');
            PrintExpression(S, DAGElem(x, i), 0, 0);
        }
        PutChar(S, ')');
        return;
    }
    if (len == 2) {
        print_imaginary(S, DAGElem(x, 1));
        return;
    }
    if (len != 3)
        userror("unprintable data structure");
    ALGEB re = DAGElem(x, 1), im = DAGElem(x, 2);
    if (IsImmValue(re, 0)) {
        print_imaginary(S, im);
        return;
    }
    PrintExpression(S, re, 0, 0);
    bool unit = IsImmValue(im, 1) || IsImmValue(im, -1);
    bool negative = IsImmValue(im, -1) || IsNegative(im);
    PutChar(S, negative ? '-' : '+');
    if (!unit) {
        PrintExpression(S, negative ? negated(im) : im, 0, 0);
        PutChar(S, '*');
    }
    PrintToken(S, S->imaginaryUnit, 0, NO_COLOUR);
}

/* ---------------------------------------------------------- signs */

/* Whether a number printed first begins with a minus: the negative
   infinities print as HFloat(-infinity) and Float(-infinity), and a
   negative Float(-1,undefined) as a call too. */
static bool part_prints_with_minus(ALGEB v)
{
    if (IsHFloatWord(v) || IsNodeOfType(v, HFLOAT))
        return HFloatLevel(v) == 12;
    /* the negative-zero word is negative but prints as a bare 0 */
    return IsNegative(v) && v != NEGATIVE_ZERO_WORD && !is_float_call_form(v);
}

bool PrintsWithMinus(PrintState *S, ALGEB x, int required)
{
    for (int step = 0; step < PRINT_MAX_NESTING; step++) {
        if (IsHFloatWord(x) || IsNodeOfType(x, HFLOAT))
            return part_prints_with_minus(x);
        if (IsImmediate(x))
            return part_prints_with_minus(x);
        if (!IsNode(x))
            return false;
        DAGType t = DAGTypeOf(x);
        ALGEB len = DAGLength(x);
        if (t == SUM && len == 3 && (IsImmValue(DAGElem(x, 1), 1) || IsImmValue(DAGElem(x, 2), 1))) {
            x = IsImmValue(DAGElem(x, 1), 1) ? DAGElem(x, 2) : DAGElem(x, 1);
            continue;
        }
        if (t == COMPLEX) {
            if (S->attributeForm)
                return false;
            /* an exact zero real part is left out: the imaginary part leads */
            if (len == 3 && IsImmValue(Word(x, 1), 0))
                return part_prints_with_minus(Word(x, 2));
            return part_prints_with_minus(Word(x, 1));
        }
        if ((t == PROD || t == SUM) && len >= 3 && IsNodeOfType(DAGElem(x, 1), COMPLEX) &&
            DAGLength(DAGElem(x, 1)) == 2) {
            ALGEB first = DAGElem(x, 1), e1 = DAGElem(x, 2), v = DAGElem(first, 1);
            /* a coefficient other than 1 is printed first: 3*I*(-I) */
            if (t == SUM && !IsImmValue(e1, 1)) {
                if (IsImmValue(e1, -1))
                    return true;
                if (BindingLevel(S, e1) == 13)
                    return false;   // (1-2*I)*(-I)
                x = e1;
                continue;
            }
            if ((t == PROD && IsNegative(e1)) || S->attributeForm || !part_prints_with_minus(v))
                return false;
            /* A negative imaginary number binds as a negative number does:
               beside a further operand or under a power it is printed in
               parentheses, and only alone does its minus lead the text. */
            return len == 3 && IsImmValue(e1, 1);
        }
        if (!IsNegative(x))
            return false;
        if (t != FLOAT)
            return true;
        return !(required > 12 || is_float_call_form(x));
    }
    return false;
}

/* ---------------------------------------------------------- products */

ALGEB Transparent(ALGEB x)
{
    for (int step = 0; step < PRINT_MAX_NESTING && IsNode(x) && DAGLength(x) == 3; step++) {
        DAGType t = DAGTypeOf(x);
        if ((t != SUM && t != PROD) || !IsImmValue(DAGElem(x, 2), 1))
            break;
        x = DAGElem(x, 1);
    }
    return x;
}

static int first_term_level(ALGEB term)
{
    if (IsImmInt(term))
        return 0;
    switch (IsNode(term) ? DAGTypeOf(term) : HFLOAT) {
    case INTNEG: case INTPOS: case RATIONAL: case FLOAT:
        return 0;
    case SUM:
        return 14;
    default:
        return 13;
    }
}

/* Whether x, printed bare at the required level, begins with a minus sign
   or with an operator call of level own, which the reader would apply to
   everything before it once the parentheses around x were gone. */
static bool begins_badly(PrintState *S, ALGEB x, int required, int own)
{
    x = Transparent(x);
    int level = BindingLevel(S, x);
    if (level < required)
        return false;
    return PrintsWithMinus(S, x, required) || (IsNodeOfType(x, FUNCTION) && level == own);
}

/* Whether a plain sum (own 13) or product (own 14) prints bare after "+"
   or "*": the reader then groups it with what comes before, which gives
   the same value (a+(b-c) as a+b-c, x*(y/z) as x*y/z), unless its text
   begins badly. */
static bool splices(PrintState *S, ALGEB x, int own)
{
    ALGEB len = DAGLength(x);
    if (len < 3 || len % 2 == 0)
        return false;   // unprintable: let the print itself say so
    ALGEB first = DAGElem(x, 1), e1 = DAGElem(x, 2);
    if (DAGTypeOf(x) == PROD) {
        if (!IsImmValue(e1, 1))
            return true;   // 1/y... or y^e...
        int k = IsNodeOfType(first, PROD) ? 15 : is_call_of(first, ".") ? 13 : 14;
        return !begins_badly(S, first, k, own);
    }
    if (IsImmValue(e1, -1))
        return false;
    if (IsImmValue(e1, 1))
        return len > 3 && !begins_badly(S, first, first_term_level(first), own);
    /* a coefficient first: 2*y+... */
    bool number = IsImmediate(e1) || (IsNode(e1) && DAGTypeOf(e1) <= HFLOAT);
    return number && !PrintsWithMinus(S, e1, 0);
}

/* The level a later factor or term needs. The reader groups operators of
   one level to the left, so an operand after "*" or "+" that is an
   operation of that level keeps its parentheses where the regrouped text
   has another value: a call such as %* or @, a sum or product beside an
   element-wise operator, or one that begins badly. */
static int later_operand_level(PrintState *S, ALGEB x, int own, int flags)
{
    ALGEB y = Transparent(x);
    if (!IsNode(y) || BindingLevel(S, y) != own)
        return own;
    if (PrintsWithMinus(S, y, own))
        return own + 1;   // x*-I does not read
    switch (DAGTypeOf(y)) {
    case FUNCTION:
        return own + 1;
    case SUM: case PROD:
        return !(flags & TOKEN_ELEMENTWISE) && splices(S, y, own) ? own : own + 1;
    default:
        return own;
    }
}

static void print_factor(PrintState *S, ALGEB factor, ALGEB exponent, int flags)
{
    int ew = flags & TOKEN_ELEMENTWISE, guard = flags & TOKEN_TILDE_GUARD;
    if (IsImmValue(exponent, 1)) {
        PrintToken(S, "*", ew, NO_COLOUR);
        PrintExpression(S, factor, later_operand_level(S, factor, 14, ew), guard);
    } else if (!IsNegative(exponent)) {
        PrintToken(S, "*", ew, NO_COLOUR);
        PrintExpression(S, factor, 15, guard);
        PrintToken(S, "^", ew, NO_COLOUR);
        PrintExpression(S, exponent, 15, guard);
    } else {
        PrintToken(S, "/", ew, NO_COLOUR);
        PrintExpression(S, factor, 15, guard);
        if (!IsImmValue(exponent, -1)) {
            PrintToken(S, "^", ew, NO_COLOUR);
            PrintExpression(S, negated(exponent), 15, guard);
        }
    }
}

/* Sums and products have an odd length: the header and their pairs. */
static ALGEB pair_count(ALGEB x)
{
    ALGEB len = DAGLength(x);
    if (len < 3 || len % 2 == 0)
        userror("unprintable data structure");
    return (len - 1) / 2;
}

void PrintProd(PrintState *S, ALGEB x, int required, int flags)
{
    ALGEB pairs = pair_count(x);
    int ew = flags & TOKEN_ELEMENTWISE;
    ALGEB f1 = DAGElem(x, 1), e1 = DAGElem(x, 2);
    if (IsImmValue(e1, 1)) {
        if (pairs == 1) {
            PrintExpression(S, f1, required, 0);
            return;
        }
        int k = IsNodeOfType(f1, PROD) ? 15 : is_call_of(f1, ".") ? 13 : 14;
        PrintExpression(S, f1, k, 0);
    } else if (IsNegative(e1)) {
        PutChar(S, '1');
        PrintToken(S, "/", ew, NO_COLOUR);
        PrintExpression(S, f1, 15, TOKEN_TILDE_GUARD);
        if (!IsImmValue(e1, -1)) {
            PrintToken(S, "^", ew, NO_COLOUR);
            PrintExpression(S, negated(e1), 15, TOKEN_TILDE_GUARD);
        }
    } else {
        PrintExpression(S, f1, 15, 0);
        PrintToken(S, "^", ew, NO_COLOUR);
        PrintExpression(S, e1, 15, TOKEN_TILDE_GUARD);
    }
    for (ALGEB i = 2; i <= pairs; i++)
        print_factor(S, DAGElem(x, 2 * i - 1), DAGElem(x, 2 * i), TOKEN_TILDE_GUARD | ew);
}

/* ---------------------------------------------------------- sums */

/* The term after its coefficient: "*" term, or a product factor by factor. */
static void print_scaled_term(PrintState *S, ALGEB term)
{
    if (IsNodeOfType(term, PROD) && DAGLength(term) >= 3 && DAGLength(term) % 2 == 1) {
        for (ALGEB i = 1; i + 1 < DAGLength(term); i += 2)
            print_factor(S, DAGElem(term, i), DAGElem(term, i + 1), 0);
        return;
    }
    PrintToken(S, "*", 0, NO_COLOUR);
    PrintExpression(S, term, later_operand_level(S, term, 14, 0), 0);
}

static void print_negated_term(PrintState *S, ALGEB term, int flags)
{
    if (PrintsWithMinus(S, term, 14))
        PrintParenthesized(S, term, 0);
    else
        PrintExpression(S, term, 14, flags);
}

/* A product led by a complex number whose parts are both negative, which
   reads better with the minus outside: a+(-1-2*I)*x as a-(1+2*I)*x. A
   product of that number alone prints as the bare number, without the
   parentheses that keep the minus on both parts. */
static bool leads_with_negative_complex(ALGEB t)
{
    if (!IsNodeOfType(t, PROD) || DAGLength(t) < 5 || !IsImmValue(DAGElem(t, 2), 1))
        return false;
    ALGEB c = DAGElem(t, 1);
    return IsNodeOfType(c, COMPLEX) && DAGLength(c) == 3 && IsNegative(DAGElem(c, 1)) &&
           IsNegative(DAGElem(c, 2));
}

/* The level a coefficient is printed at before "*term": one that prints as
   a sum (a complex number with both parts) keeps its parentheses, or
   (-1-2*I)*x would read as -1-2*I*x, and so does one that binds looser
   than a product without a leading minus (a = b, a mod b), which "*term"
   would otherwise join, an element-wise a +~ b among them; 0 for a
   negative number or a negation, whose minus may lead. */
static int coefficient_level(PrintState *S, ALGEB c)
{
    int level = BindingLevel(S, c);
    if (level == 13 || level < 12 || (level == 12 && IsNodeOfType(c, FUNCTION)))
        return 14;
    return 0;
}

void PrintSum(PrintState *S, ALGEB x, int required, int flags)
{
    ALGEB pairs = pair_count(x);
    int ew = flags & TOKEN_ELEMENTWISE;
    ALGEB t1 = DAGElem(x, 1), c1 = DAGElem(x, 2);
    if (IsImmValue(c1, -1)) {
        PrintToken(S, "-", ew | TOKEN_NO_SPACE_BEFORE | TOKEN_NO_SPACE_AFTER, NO_COLOUR);
        /* -~y would read as the element-wise minus */
        print_negated_term(S, t1, TOKEN_TILDE_GUARD);
    } else if (IsImmValue(c1, 1)) {
        if (ew && pairs == 1) {
            PrintToken(S, "+", ew | TOKEN_NO_SPACE_BEFORE | TOKEN_NO_SPACE_AFTER, NO_COLOUR);
            PrintExpression(S, t1, 13, 0);
            return;
        }
        PrintExpression(S, t1, pairs == 1 ? required : first_term_level(t1), 0);
    } else {
        PrintExpression(S, c1, coefficient_level(S, c1), 0);
        print_scaled_term(S, t1);
    }
    for (ALGEB i = 2; i <= pairs; i++) {
        ALGEB t = DAGElem(x, 2 * i - 1), c = DAGElem(x, 2 * i);
        if (IsImmValue(c, -1)) {
            PrintToken(S, "-", ew, NO_COLOUR);
            print_negated_term(S, t, TOKEN_TILDE_GUARD);
        } else if (IsImmValue(c, 1)) {
            if (leads_with_negative_complex(t)) {
                PrintToken(S, "-", ew, NO_COLOUR);
                ALGEB copy = CopyNode(t);
                DAGWords(copy)[1] = Negate(DAGElem(t, 1));
                PrintExpression(S, copy, 0, 0);
            } else if (PrintsWithMinus(S, t, required)) {
                PrintExpression(S, t, 0, flags);
            } else {
                PrintToken(S, "+", ew, NO_COLOUR);
                PrintExpression(S, t, later_operand_level(S, t, 13, ew), TOKEN_TILDE_GUARD);
            }
        } else {
            int level = coefficient_level(S, c);
            if (level == 0 && PrintsWithMinus(S, c, required)) {
                PrintExpression(S, c, 0, 0);
            } else {
                PutChar(S, '+');
                PrintExpression(S, c, level ? level : 13, 0);
            }
            print_scaled_term(S, t);
        }
    }
}

/* ---------------------------------------------------------- series */

/* Whether a coefficient of a series or a distributed polynomial brings its
   own minus sign. */
static bool coefficient_has_minus(PrintState *S, ALGEB c)
{
    if (IsHFloatWord(c) || IsNodeOfType(c, FLOAT) || IsNodeOfType(c, HFLOAT))
        return part_prints_with_minus(c);
    if (IsNodeOfType(c, COMPLEX) && DAGLength(c) == 3)
        return false;
    return PrintsWithMinus(S, c, 13);
}

static void print_coefficient(PrintState *S, ALGEB c)
{
    bool signed_ = IsNegative(c) && !IsNodeOfType(c, COMPLEX);
    PrintExpression(S, c, signed_ ? 0 : 14, 0);
}

static bool is_order_term(ALGEB c)
{
    if (!is_call_of(c, "O"))
        return false;
    ALGEB args = Word(c, 2);
    return IsNodeOfType(args, EXPSEQ) && DAGLength(args) == 2 && IsImmValue(DAGElem(args, 1), 1);
}

/* The expansion point: x as it is, or x - a as x=a. */
static void print_expansion_point(PrintState *S, ALGEB x)
{
    ALGEB pair = 0;
    if (IsNodeOfType(x, SUM))
        for (ALGEB i = 1; i + 1 < DAGLength(x) && !pair; i += 2)
            if (IsNodeOfType(DAGElem(x, i), NAME) && IsImmValue(DAGElem(x, i + 1), 1))
                pair = i;
    if (!pair) {
        PrintExpression(S, x, 0, 0);
        return;
    }
    PrintExpression(S, DAGElem(x, pair), 0, 0);
    PutChar(S, '=');
    ALGEB rest = RemoveDAGSlots(x, pair, 2);
    if (DAGLength(rest) < 3) {
        PutChar(S, '0');
    } else if (DAGLength(rest) == 3 && IsImmValue(DAGElem(rest, 2), 1)) {
        ALGEB term = DAGElem(rest, 1);
        if (IsInteger(term) && IsNegative(term)) {
            PrintDigits(S, term, -1);
        } else {
            PutChar(S, '-');
            PrintExpression(S, term, 18, 0);
        }
    } else {
        PutChar(S, '-');
        PrintExpression(S, rest, 18, 0);
    }
}

void PrintSeries(PrintState *S, ALGEB x)
{
    ALGEB len = DAGLength(x);
    if (len < 2)
        userror("unprintable data structure");
    ALGEB variable = DAGElem(x, 1);
    PrintToken(S, "series", 0, NO_COLOUR);
    PutChar(S, '(');
    bool lastOrder = false, any = false;
    SWORD lastExponent = 0;
    for (ALGEB i = 2; i + 1 < len; i += 2) {
        ALGEB c = DAGElem(x, i);
        SWORD k = (SWORD)DAGElem(x, i + 1);
        bool order = is_order_term(c);
        if (any && !coefficient_has_minus(S, c))
            PutChar(S, '+');
        if (order)
            PutString(S, "O(");
        else
            print_coefficient(S, c);
        if (k != 0) {
            if (!order)
                PutChar(S, '*');
            PrintExpression(S, variable, 15, 0);
        } else if (order) {
            PutChar(S, '1');
        }
        if (k >= 2) {
            PutChar(S, '^');
            PrintMachineInteger(S, k);
        } else if (k < 0) {
            PutString(S, "^(");
            PrintMachineInteger(S, k);
            PutChar(S, ')');
        }
        if (order)
            PutChar(S, ')');
        any = true;
        lastOrder = order;
        lastExponent = k;
    }
    PutChar(S, ',');
    print_expansion_point(S, variable);
    if (any) {
        PutChar(S, ',');
        if (lastOrder)
            PrintMachineInteger(S, lastExponent < 1 ? 0 : lastExponent);
        else
            PrintQuoted(S, "infinity", 8, '`', 0);
    }
    PutChar(S, ')');
}

/* ---------------------------------------------------------- polynomials */

static bool has_machine_coefficients(ALGEB p)
{
    return ZppolyMachineCoefficients(Word(p, 1), Word(p, 2));
}

static bool coefficient_is(ALGEB c, bool machine, SWORD v)
{
    return machine ? (SWORD)c == v : IsImmValue(c, v);
}

/* x, or x^degree above 1 */
static void print_monomial(PrintState *S, ALGEB x, ALGEB degree)
{
    PrintExpression(S, x, 15, 0);
    if (degree > 1) {
        PutChar(S, '^');
        PrintMachineInteger(S, (int64_t)degree);
    }
}

/* A one-variable ZPPOLY as a polynomial in its variable, highest degree first. */
static void print_zp_terms(PrintState *S, ALGEB p)
{
    if (!IsNodeOfType(p, ZPPOLY) || DAGLength(p) < 3) {
        PrintExpression(S, p, 14, 0);
        return;
    }
    ALGEB variable = DAGElem(p, 1), len = DAGLength(p);
    bool machine = has_machine_coefficients(p), any = false;
    for (ALGEB i = len; i-- > 3;) {
        ALGEB c = DAGElem(p, i), degree = i - 3;
        if (coefficient_is(c, machine, 0))
            continue;
        if (any)
            PutChar(S, '+');
        any = true;
        bool one = coefficient_is(c, machine, 1);
        if (degree == 0 || !one) {
            if (machine)
                PrintMachineInteger(S, (SWORD)c);
            else
                PrintExpression(S, c, 14, 0);
            if (degree == 0)
                continue;
            PutChar(S, '*');
        }
        print_monomial(S, variable, degree);
    }
    if (!any)
        PutChar(S, '0');
}

static bool is_constant_one(ALGEB p)
{
    return IsNodeOfType(p, ZPPOLY) && DAGLength(p) == 4 &&
           coefficient_is(DAGElem(p, 3), has_machine_coefficients(p), 1);
}

void PrintZppoly(PrintState *S, ALGEB x)
{
    ALGEB len = DAGLength(x);
    if (len < 3)
        userror("unprintable data structure");
    ALGEB variables = DAGElem(x, 1);
    bool two = IsNodeOfType(variables, EXPSEQ);
    PrintToken(S, two ? "modp2" : "modp1", 0, NO_COLOUR);
    PutChar(S, '(');
    PrintToken(S, "ConvertIn", 0, NO_COLOUR);
    PutChar(S, '(');
    if (!two) {
        print_zp_terms(S, x);
    } else {
        ALGEB first = Word(variables, 1);
        bool any = false;
        for (ALGEB i = len; i-- > 3;) {
            ALGEB c = DAGElem(x, i), degree = i - 3;
            if (IsNodeOfType(c, ZPPOLY) && DAGLength(c) == 3)
                continue;
            if (any)
                PutChar(S, '+');
            any = true;
            if (degree == 0 || !is_constant_one(c)) {
                PutChar(S, '(');
                print_zp_terms(S, c);
                PutChar(S, ')');
                if (degree == 0)
                    break;
                PutChar(S, '*');
            }
            print_monomial(S, first, degree);
        }
        if (!any)
            PutChar(S, '0');
    }
    PutChar(S, ',');
    PrintExpression(S, variables, 0, 0);
    PutString(S, "),");
    PrintExpression(S, DAGElem(x, 2), 0, 0);
    PutChar(S, ')');
}

void PrintSdpoly(PrintState *S, ALGEB x)
{
    ALGEB len = DAGLength(x), variables = Word(x, 1);
    bool list = IsNodeOfType(variables, EXPSEQ);
    ALGEB k = list ? DAGLength(variables) - 1 : 1;
    if (len < 4)
        userror("unprintable data structure");
    PrintToken(S, "SDMPolynom", 0, NO_COLOUR);
    PutChar(S, '(');
    bool any = false;
    for (ALGEB i = 4; i + k < len; i += k + 1) {
        ALGEB c = DAGElem(x, i);
        if (any && !coefficient_has_minus(S, c))
            PutChar(S, '+');
        any = true;
        print_coefficient(S, c);
        for (ALGEB j = 1; j <= k; j++) {
            SWORD e = (SWORD)DAGElem(x, i + j);
            if (e == 0)
                continue;
            PutChar(S, '*');
            PrintExpression(S, list ? DAGElem(variables, j) : variables, 15, 0);
            if (e > 1) {
                PutChar(S, '^');
                PrintMachineInteger(S, e);
            }
        }
    }
    PutString(S, ",[");
    if (list) {
        for (ALGEB j = 1; j <= k; j++) {
            if (j > 1)
                PutChar(S, ',');
            PrintExpression(S, DAGElem(variables, j), 15, 0);
        }
    } else {
        PrintExpression(S, variables, 15, 0);
    }
    PutString(S, "])");
}

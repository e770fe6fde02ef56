/*
 * Evaluates small algebraic statements, given either as expression nodes or as text. Text goes
 * through a recursive-descent parser that builds the same kind of nodes, then through the
 * evaluator, and numeric results are printed. Both routes share one table of assigned names, so a
 * value set through one is seen by the other. Integers and fractions are computed exactly in 64
 * bits, and what would overflow or is not numeric stays an unevaluated expression. A zero ALGEB
 * means failure throughout, with the reason in the error string of the parser or evaluator.
 */
#include "standin/engine/engine_eval.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "core/numbers.h"
#include "core/uniquetab.h"
#include "standin/engine/engine_module_value.h"

namespace {

// Bounds the recursion of both the evaluator and the parser, so that deeply nested input ends in
// an error instead of exhausting the stack.
const int kMaxDepth = 1000;

/* Names are unique, so the NAME word is the key. */
std::map<ALGEB, ALGEB> g_assigned;

// The order matters: comparisons with NUM_FLOAT split the exact kinds below it from the floating
// ones, so a new kind must go on the proper side.
enum NumKind { NUM_INT, NUM_RATIONAL, NUM_FLOAT, NUM_HFLOAT };
struct Num {
    // Exact kinds use n/d, with d equal to 1 for an integer; the floating kinds use f.
    NumKind kind;
    int64_t n = 0, d = 1;
    double f = 0;
};

/* What an arithmetic step gave. */
enum Outcome { DONE, UNEVALUATED, FAILED };

struct Evaluator {
    std::string error;

    // Returns FAILED so that an arithmetic step can set the reason and leave in one statement;
    // code that returns an ALGEB calls it and then returns 0.
    Outcome fail(const char *why)
    {
        error = why;
        return FAILED;
    }
};

int64_t integer_of(ALGEB x)
{
    return IsImmInt(x) ? (int64_t)ImmValue(x) : IntegerValue(x);
}

// Gives false for anything that is not a number, which callers take as a reason to keep the
// expression, not as an error.
bool to_num(ALGEB x, Num *out)
{
    if (x == 0)
        return false;
    if (IsInteger(x)) {
        *out = Num{NUM_INT, integer_of(x), 1, 0};
        return true;
    }
    // Integers are already dealt with, so a word that is no node is read as a hardware float held
    // in the word itself. This must come before DAGTypeOf, which needs a node.
    if (!IsNode(x)) {
        *out = Num{NUM_HFLOAT, 0, 1, HardwareFloatValue(x)};
        return true;
    }
    switch (DAGTypeOf(x)) {
    case RATIONAL:
        // Refusing a zero denominator here keeps the divisions in as_double and the reduction in
        // exact free of one.
        if (!IsInteger(DAGElem(x, 1)) || !IsInteger(DAGElem(x, 2)) || integer_of(DAGElem(x, 2)) == 0)
            return false;
        *out = Num{NUM_RATIONAL, integer_of(DAGElem(x, 1)), integer_of(DAGElem(x, 2)), 0};
        return true;
    case FLOAT:
        *out = Num{NUM_FLOAT, 0, 1, FloatValue(x)};
        return true;
    case HFLOAT:
        *out = Num{NUM_HFLOAT, 0, 1, HardwareFloatValue(x)};
        return true;
    default:
        return false;
    }
}

double as_double(const Num &a)
{
    return a.kind >= NUM_FLOAT ? a.f : (double)a.n / (double)a.d;
}

int64_t gcd(int64_t a, int64_t b)
{
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    // Euclid's steps: 6 and 4 become 4 and 2, then 2 and 0, which gives 2. With a zero numerator
    // the result is the denominator, so 0/6 reduces to 0/1.
    while (b != 0) {
        int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

/* An exact n/d in lowest terms with a positive denominator. */
Outcome exact(int64_t n, int64_t d, Num *out)
{
    // INT64_MIN has no positive counterpart in 64 bits, so the negations here and in gcd would
    // overflow. For example, 6/-4 becomes -6/4 and then, divided by 2, -3/2.
    if (n == INT64_MIN || d == INT64_MIN)
        return UNEVALUATED;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    int64_t g = gcd(n, d);
    if (g > 1) {
        n /= g;
        d /= g;
    }
    *out = Num{d == 1 ? NUM_INT : NUM_RATIONAL, n, d, 0};
    return DONE;
}

NumKind float_kind(const Num &a, const Num &b)
{
    // A hardware float on either side makes the result one; an exact operand does not affect the
    // choice.
    return a.kind == NUM_HFLOAT || b.kind == NUM_HFLOAT ? NUM_HFLOAT : NUM_FLOAT;
}

Outcome add(const Num &a, const Num &b, Num *out)
{
    if (a.kind >= NUM_FLOAT || b.kind >= NUM_FLOAT) {
        *out = Num{float_kind(a, b), 0, 1, as_double(a) + as_double(b)};
        return DONE;
    }
    int64_t x, y, n, d;
    // Cross-multiplies: 1/6 + 1/3 gives 3 + 6 over 18, and exact turns 9/18 into 1/2. The check is
    // made before reducing, so a sum can stay unevaluated although its lowest terms would fit.
    if (__builtin_mul_overflow(a.n, b.d, &x) || __builtin_mul_overflow(b.n, a.d, &y) ||
        __builtin_add_overflow(x, y, &n) || __builtin_mul_overflow(a.d, b.d, &d))
        return UNEVALUATED;
    return exact(n, d, out);
}

Outcome multiply(const Num &a, const Num &b, Num *out)
{
    if (a.kind >= NUM_FLOAT || b.kind >= NUM_FLOAT) {
        *out = Num{float_kind(a, b), 0, 1, as_double(a) * as_double(b)};
        return DONE;
    }
    int64_t n, d;
    if (__builtin_mul_overflow(a.n, b.n, &n) || __builtin_mul_overflow(a.d, b.d, &d))
        return UNEVALUATED;
    return exact(n, d, out);
}

Outcome power(Evaluator &ev, const Num &a, const Num &b, Num *out)
{
    if (b.kind != NUM_INT) {
        // An exact base under a fractional exponent, as in 2^(1/2), stays symbolic because the
        // root need not be rational. With a float on either side pow is used instead.
        if (a.kind < NUM_FLOAT && b.kind == NUM_RATIONAL)
            return UNEVALUATED;
        *out = Num{float_kind(a, b), 0, 1, std::pow(as_double(a), as_double(b))};
        return DONE;
    }
    if (a.kind >= NUM_FLOAT) {
        *out = Num{a.kind, 0, 1, std::pow(a.f, (double)b.n)};
        return DONE;
    }
    // Division by zero ends up here too, because the parser writes 1/0 as a factor 0 with exponent
    // -1.
    if (b.n < 0 && a.n == 0)
        return ev.fail("numeric exception: division by zero");
    int64_t n = 1, d = 1;
    // Numerator and denominator are raised separately by the size of the exponent, and a negative
    // exponent swaps them at the end: (2/3)^-2 gives 4 and 9, returned as 9/4. Exponent 0 skips
    // the loop and yields 1, for base 0 as well.
    for (int64_t k = b.n < 0 ? -b.n : b.n; k > 0; k--)
        if (__builtin_mul_overflow(n, a.n, &n) || __builtin_mul_overflow(d, a.d, &d))
            return UNEVALUATED;
    return b.n < 0 ? exact(d, n, out) : exact(n, d, out);
}

ALGEB from_num(const Num &a)
{
    switch (a.kind) {
    case NUM_INT:
        return NewInteger(a.n);
    case NUM_RATIONAL:
        return new3(HDR(RATIONAL), NewInteger(a.n), NewInteger(a.d));
    case NUM_FLOAT:
        return Newfloat(a.f);
    default:
        return NewHFloat(a.f);
    }
}

ALGEB copy_with(ALGEB x, const std::vector<ALGEB> &elems)
{
    // The length in the header counts the header word itself, hence the +1, and operands start at
    // word 1. A new node is built because x may be shared with other expressions.
    ALGEB y = news(HDR(DAGTypeOf(x)) | (ALGEB)(elems.size() + 1));
    for (size_t i = 0; i < elems.size(); i++)
        DAGWords(y)[i + 1] = elems[i];
    return y;
}

ALGEB eval(Evaluator &ev, ALGEB x, int depth);

/* A sum (term times coefficient) or product (factor to the exponent) of
** evaluated pairs; unevaluated as soon as one pair is not numeric. */
ALGEB eval_pairs(Evaluator &ev, ALGEB x, int depth, bool sum)
{
    size_t n = (size_t)DAGLength(x) - 1;
    // Every operand is evaluated before any arithmetic, so an error in a later one is reported
    // even when an earlier one is symbolic.
    std::vector<ALGEB> elems(n);
    for (size_t i = 0; i < n; i++)
        if ((elems[i] = eval(ev, DAGElem(x, i + 1), depth + 1)) == 0)
            return 0;
    // Starts from the neutral element, 0 for a sum and 1 for a product. For 2*3/4 the pairs (2,1),
    // (3,1), (4,-1) take the total through 2 and 6 to 3/2.
    Num total = sum ? Num{NUM_INT, 0, 1, 0} : Num{NUM_INT, 1, 1, 0};
    for (size_t i = 0; i + 1 < n; i += 2) {
        Num a, k, part;
        // The copy holds the evaluated operands but drops the running total: 1 + 2 + y comes back
        // with 1, 2 and y still separate.
        if (!to_num(elems[i], &a) || !to_num(elems[i + 1], &k))
            return copy_with(x, elems);
        Outcome o = sum ? multiply(a, k, &part) : power(ev, a, k, &part);
        if (o == DONE)
            o = sum ? add(total, part, &total) : multiply(total, part, &total);
        if (o == FAILED)
            return 0;
        if (o == UNEVALUATED)
            return copy_with(x, elems);
    }
    return from_num(total);
}

ALGEB eval(Evaluator &ev, ALGEB x, int depth)
{
    if (depth > kMaxDepth) {
        ev.fail("expression nested too deeply");
        return 0;
    }
    // Words that are not nodes are their own value. A zero goes back as zero, which the caller
    // reads as a failure.
    if (x == 0 || !IsNode(x))
        return x;
    switch (DAGTypeOf(x)) {
    case NAME: {
        // The stored value was evaluated when it was assigned and is not evaluated again: after x
        // := y and then y := 2, x still gives y. This also keeps x := x + 1 with an unassigned x
        // from looping.
        auto it = g_assigned.find(x);
        return it == g_assigned.end() ? x : it->second;
    }
    case SUM:
        return eval_pairs(ev, x, depth, true);
    case PROD:
        return eval_pairs(ev, x, depth, false);
    case POWER: {
        ALGEB base = eval(ev, DAGElem(x, 1), depth + 1), exponent = base ? eval(ev, DAGElem(x, 2), depth + 1) : 0;
        if (exponent == 0)
            return 0;
        Num a, b, r;
        if (!to_num(base, &a) || !to_num(exponent, &b))
            return new3(HDR(POWER), base, exponent);
        Outcome o = power(ev, a, b, &r);
        return o == DONE ? from_num(r) : o == FAILED ? 0 : new3(HDR(POWER), base, exponent);
    }
    case ASSIGN: {
        // The left side is taken as written; evaluating it would turn a second x := 3 into an
        // assignment to the old value of x.
        ALGEB name = DAGElem(x, 1);
        if (!IsNode(name) || DAGTypeOf(name) != NAME) {
            ev.fail("invalid left hand side in assignment");
            return 0;
        }
        ALGEB value = eval(ev, DAGElem(x, 2), depth + 1);
        if (value == 0)
            return 0;
        // Storing comes after the right side is evaluated, so x := x + 1 reads the old x, and a
        // failing right side leaves the old value in place.
        g_assigned[name] = value;
        return new3(HDR(ASSIGN), name, value);
    }
    case STATSEQ: {
        // An empty sequence gives NULL. When a statement fails the rest are skipped, but
        // assignments made by the earlier ones remain.
        ALGEB last = GetNULL();
        for (ALGEB i = 1; i < DAGLength(x); i++)
            if ((last = eval(ev, DAGElem(x, i), depth + 1)) == 0)
                return 0;
        return last;
    }
    case FUNCTION:
        if (IsNodeOfType(DAGElem(x, 1), NAME) && std::string(NodeText(DAGElem(x, 1))) == "standin_module") {
            const char *error = nullptr;
            // The arguments are handed over unevaluated.
            ALGEB module = StandinModule(DAGElem(x, 2), &error);
            if (module == 0)
                ev.fail(error);
            return module;
        }
        if (IsNodeOfType(DAGElem(x, 1), NAME) && std::string(NodeText(DAGElem(x, 1))) == "Float" &&
            IsNodeOfType(DAGElem(x, 2), EXPSEQ) && DAGLength(DAGElem(x, 2)) == 3 &&
            IsInteger(DAGElem(DAGElem(x, 2), 1)) && IsInteger(DAGElem(DAGElem(x, 2), 2)))
            // a float literal as the parser writes it, a float as the kernel keeps it
            return newFLOAT(DAGElem(DAGElem(x, 2), 1), DAGElem(DAGElem(x, 2), 2));
        if (IsNodeOfType(DAGElem(x, 1), NAME) && std::string(NodeText(DAGElem(x, 1))) == "Complex" &&
            IsNodeOfType(DAGElem(x, 2), EXPSEQ) && DAGLength(DAGElem(x, 2)) == 3) {
            // Complex(re, im) of numbers: the kernel's complex number
            ALGEB re = eval(ev, DAGElem(DAGElem(x, 2), 1), depth + 1);
            ALGEB im = re != 0 ? eval(ev, DAGElem(DAGElem(x, 2), 2), depth + 1) : 0;
            Num a, b;
            if (im != 0 && to_num(re, &a) && to_num(im, &b))
                return new3(HDR(COMPLEX), re, im);
        }
        // Other calls come back as they are, arguments included: f(x) stays f(x) even when x has a
        // value.
        return x;
    case EXPSEQ:
    case EQUATION:
    case LIST:
    case SET: {
        // An equation stays one, and a list a list, but of values: a
        // setting typed as interface(latexwidth = 0.5) reaches the front end
        // as the number, not as the parser's call Float(5, -1).
        std::vector<ALGEB> elems;
        for (ALGEB i = 1; i < DAGLength(x); i++) {
            elems.push_back(eval(ev, DAGElem(x, i), depth + 1));
            if (elems.back() == 0)
                return 0;
        }
        return elems.empty() ? x : copy_with(x, elems);
    }
    default:
        return x;
    }
}

/* ---- the text form ---- */

struct TextParser {
    // Points at the next unread character of a zero-terminated text that must outlive the parser.
    // The terminator matches none of the tests, so reading stops there. An expression descends
    // from sums through products and unary to primary.
    const char *p;
    std::string error;
    int depth = 0;

    void skip()
    {
        while (std::isspace((unsigned char)*p))
            p++;
    }
    // Skips blanks and consumes c if it comes next. On a mismatch only the blanks are gone, so
    // callers can try several characters in turn.
    bool at(char c)
    {
        skip();
        if (*p != c)
            return false;
        p++;
        return true;
    }
    ALGEB fail(const char *why)
    {
        // The first reason is kept because outer levels may call fail again as the zero travels
        // up, as the parenthesis case in primary does.
        if (error.empty())
            error = why;
        return 0;
    }

    ALGEB number()
    {
        int64_t mantissa = 0, exponent = 0;
        int digits = 0;
        bool point = false;
        for (; std::isdigit((unsigned char)*p) || (*p == '.' && !point); p++) {
            if (*p == '.') {
                point = true;
                continue;
            }
            // Eighteen digits keep the mantissa below 10^18, which fits in 64 bits; leading zeros
            // count as well.
            if (++digits > 18)
                return fail("number too long for the stand-in");
            mantissa = mantissa * 10 + (*p - '0');
            exponent -= point ? 1 : 0;
        }
        // Each digit after the point lowers the exponent by one, so 1.25 becomes 125 with exponent
        // -2. A point with no digits after it, as in "2.", still makes a float.
        return point ? newFLOAT(NewInteger(mantissa), NewInteger(exponent)) : NewInteger(mantissa);
    }

    ALGEB primary()
    {
        skip();
        if (std::isdigit((unsigned char)*p) || (*p == '.' && std::isdigit((unsigned char)p[1])))
            return number();
        if (std::isalpha((unsigned char)*p) || *p == '_') {
            std::string name;
            while (std::isalnum((unsigned char)*p) || *p == '_')
                name += *p++;
            ALGEB head = naminstall(name.c_str());
            if (!at('('))
                return head;
            std::vector<ALGEB> args;
            if (!at(')')) {
                do {
                    ALGEB a = expression();
                    if (a == 0)
                        return 0;
                    args.push_back(a);
                } while (at(','));
                if (!at(')'))
                    return fail("`)` expected");
            }
            // A call without arguments gets an empty sequence, so the second operand of a call is
            // an EXPSEQ in either case.
            ALGEB seq = news(HDR(EXPSEQ) | (ALGEB)(args.size() + 1));
            for (size_t i = 0; i < args.size(); i++)
                DAGWords(seq)[i + 1] = args[i];
            return newFUNCTION(head, seq);
        }
        if (at('(')) {
            ALGEB e = expression();
            return e && at(')') ? e : fail("`)` expected");
        }
        return fail("syntax error");
    }

    ALGEB unary()
    {
        // Parentheses, arguments, signs and exponents all pass through here when they nest, so
        // this one counter bounds the parser's recursion.
        if (++depth > kMaxDepth)
            return fail("expression nested too deeply");
        ALGEB r;
        // The sign takes in a following power, so -2^2 is -(2^2), or -4. The exponent is read by
        // unary too, which allows 2^-1 and groups 2^3^2 as 2^(3^2), or 512.
        if (at('-')) {
            ALGEB u = unary();
            r = u ? new3(HDR(SUM), u, NewInteger(-1)) : 0;
        } else {
            r = primary();
            if (r && at('^')) {
                ALGEB e = unary();
                r = e ? new3(HDR(POWER), r, e) : 0;
            }
        }
        depth--;
        return r;
    }

    ALGEB chain(bool sum)
    {
        ALGEB first = sum ? chain(false) : unary();
        if (first == 0)
            return 0;
        // Builds the pairs eval_pairs expects, where the second number is a coefficient in a sum
        // and an exponent in a product. So 1 - 2/3 becomes the sum pairs (1,1) and (P,-1), P being
        // the product pairs (2,1) and (3,-1).
        std::vector<ALGEB> elems = {first, NewInteger(1)};
        for (;;) {
            char op = sum ? (at('+') ? '+' : at('-') ? '-' : 0) : (at('*') ? '*' : at('/') ? '/' : 0);
            if (op == 0)
                break;
            ALGEB next = sum ? chain(false) : unary();
            if (next == 0)
                return 0;
            elems.push_back(next);
            elems.push_back(NewInteger(op == '-' || op == '/' ? -1 : 1));
        }
        // A single operand is returned bare, so a plain number or name is not wrapped in a sum or
        // product.
        if (elems.size() == 2)
            return first;
        ALGEB x = news(HDR(sum ? SUM : PROD) | (ALGEB)(elems.size() + 1));
        for (size_t i = 0; i < elems.size(); i++)
            DAGWords(x)[i + 1] = elems[i];
        return x;
    }

    ALGEB expression() { return chain(true); }

    ALGEB statement()
    {
        const char *start = p;
        skip();
        if (std::isalpha((unsigned char)*p) || *p == '_') {
            ALGEB name = primary();
            if (name && at(':') && *p == '=') {
                p++;
                ALGEB value = expression();
                return value ? new3(HDR(ASSIGN), name, value) : 0;
            }
            // What began with a name was no assignment, so it is read again from the start as an
            // expression. The rewind also gives back a colon that at() consumed, as in "x:", where
            // it is the terminator.
            p = start;
        }
        return expression();
    }
};

void print_number(const Num &a, std::string *out)
{
    char buf[64];
    if (a.kind == NUM_INT)
        std::snprintf(buf, sizeof buf, "%lld", (long long)a.n);
    else if (a.kind == NUM_RATIONAL)
        std::snprintf(buf, sizeof buf, "%lld/%lld", (long long)a.n, (long long)a.d);
    else
        std::snprintf(buf, sizeof buf, "%.15g", a.f);
    *out += buf;
}

}

ALGEB StandinEvaluate(ALGEB expr, std::string *error)
{
    Evaluator ev;
    ALGEB r = eval(ev, expr, 0);
    // *error is written on failure alone; a caller that passes the same string twice finds the old
    // text after a success.
    if (r == 0)
        *error = ev.error.empty() ? "evaluation failed" : ev.error;
    return r;
}

std::vector<std::string> StandinAssignedNames(void)
{
    std::vector<std::string> names;
    // The order is that of the map's keys, which are name words, and so not alphabetical.
    for (const auto &entry : g_assigned)
        names.push_back(NodeText(entry.first));
    return names;
}

void StandinForgetAssignments(void)
{
    g_assigned.clear();
}

bool StandinEvaluateText(const char *statement, std::string *out)
{
    TextParser tp{statement, {}};
    ALGEB x = tp.statement();
    tp.skip();
    // One terminator may follow the statement. Anything after it but blanks is a syntax error, so
    // "1; 2" is refused rather than half evaluated.
    if (x != 0 && (*tp.p == ';' || *tp.p == ':'))
        tp.p++;
    tp.skip();
    if (x == 0 || *tp.p != 0) {
        *out = tp.error.empty() ? "syntax error" : tp.error;
        return false;
    }
    std::string error;
    ALGEB r = StandinEvaluate(x, &error);
    if (r == 0) {
        *out = error;
        return false;
    }
    out->clear();
    ALGEB shown = r;
    // An assignment shows its name and then the stored value: "x := 2/4;" gives "x := 1/2".
    if (IsNode(r) && DAGTypeOf(r) == ASSIGN) {
        *out = std::string(NodeText(DAGElem(r, 1))) + " := ";
        shown = DAGElem(r, 2);
    }
    Num n;
    if (to_num(shown, &n)) {
        print_number(n, out);
    } else {
        // Not a number: the statement itself, without its terminator.
        std::string s(statement);
        // Strips trailing blanks and terminators. The result replaces the "x := " prefix set
        // above, because the statement text already contains it.
        while (!s.empty() && (std::isspace((unsigned char)s.back()) || s.back() == ';' || s.back() == ':'))
            s.pop_back();
        *out = s;
    }
    return true;
}

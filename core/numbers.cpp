/*
** Numeric values: integers of immediates and base-10^9 limbs, conversion of
** numbers to doubles, signs, negation and the making of floats.
*/
#include "core/numbers.h"

#include <charconv>
#include <limits>
#include <math.h>
#include <string.h>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/memarea.h"
#include "core/uniquetab.h"

static const char kTooLarge[] = "integer too large in context";

/* ---------------------------------------------------------------- limbs */

namespace {

/* A signed integer as a magnitude of limbs, least significant first. */
struct Big {
    bool neg = false;
    std::vector<uint32_t> limbs;
};

void limbs_of(uint64_t m, std::vector<uint32_t> &out)
{
    out.clear();
    for (; m; m /= LIMB_BASE)
        out.push_back((uint32_t)(m % LIMB_BASE));
}

uint64_t magnitude(int64_t v) { return v < 0 ? 0 - (uint64_t)v : (uint64_t)v; }

bool is_integer_node(ALGEB x)
{
    return IsNode(x) && (DAGTypeOf(x) == INTPOS || DAGTypeOf(x) == INTNEG);
}

/* Reads any integer word; false for everything else. */
bool read_big(ALGEB x, Big &b)
{
    if (IsImmInt(x)) {
        SWORD v = ImmValue(x);
        b.neg = v < 0;
        limbs_of(magnitude(v), b.limbs);
        return true;
    }
    if (!is_integer_node(x))
        return false;
    b.neg = DAGTypeOf(x) == INTNEG;
    ALGEB len = DAGLength(x);
    b.limbs.assign(DAGWords(x) + 1, DAGWords(x) + len);
    return true;
}

void trim(std::vector<uint32_t> &l)
{
    while (!l.empty() && l.back() == 0)
        l.pop_back();
}

/* A node holding exactly these limbs (at least one). */
ALGEB make_node(bool neg, const std::vector<uint32_t> &limbs, size_t atLeast = 1)
{
    size_t n = limbs.size() < atLeast ? atLeast : limbs.size();
    ALGEB x = newl1(HDR(neg ? INTNEG : INTPOS) | (ALGEB)(n + 1));
    for (size_t i = 0; i < limbs.size(); i++)
        DAGWords(x)[i + 1] = limbs[i];
    return x;
}

int compare_magnitude(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    size_t na = a.size(), nb = b.size();
    while (na && a[na - 1] == 0)
        na--;
    while (nb && b[nb - 1] == 0)
        nb--;
    if (na != nb)
        return na < nb ? -1 : 1;
    for (size_t i = na; i-- > 0;)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

/* a + b on magnitudes */
std::vector<uint32_t> add_magnitude(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    std::vector<uint32_t> r;
    uint32_t carry = 0;
    for (size_t i = 0; i < a.size() || i < b.size(); i++) {
        uint32_t s = carry + (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
        carry = s >= LIMB_BASE;
        r.push_back(carry ? s - LIMB_BASE : s);
    }
    if (carry)
        r.push_back(1);
    return r;
}

/* a - b on magnitudes, for a >= b */
std::vector<uint32_t> sub_magnitude(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    std::vector<uint32_t> r;
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); i++) {
        int64_t d = (int64_t)a[i] - (i < b.size() ? b[i] : 0) - borrow;
        borrow = d < 0;
        r.push_back((uint32_t)(borrow ? d + LIMB_BASE : d));
    }
    return r;
}

/* a * b on magnitudes; every carry is split into limbs */
std::vector<uint32_t> mul_magnitude(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    std::vector<uint32_t> r(a.size() + b.size() + 1, 0);
    for (size_t i = 0; i < a.size(); i++) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.size(); j++) {
            uint64_t t = (uint64_t)a[i] * b[j] + r[i + j] + carry;
            r[i + j] = (uint32_t)(t % LIMB_BASE);
            carry = t / LIMB_BASE;
        }
        for (size_t k = i + b.size(); carry; k++) {
            uint64_t t = r[k] + carry;
            r[k] = (uint32_t)(t % LIMB_BASE);
            carry = t / LIMB_BASE;
        }
    }
    return r;
}

/* The value of an integer node of at most three limbs when it fits a
   signed 64-bit value. */
bool node_value(ALGEB x, int64_t *out)
{
    ALGEB len = DAGLength(x);
    if (len > 4)
        return false;
    uint64_t m = 0;
    for (ALGEB i = len - 1; i >= 1; i--) {
        if (__builtin_mul_overflow(m, (uint64_t)LIMB_BASE, &m) ||
            __builtin_add_overflow(m, (uint64_t)DAGElem(x, i), &m))
            return false;
    }
    if (DAGTypeOf(x) == INTPOS) {
        if (m > (uint64_t)INT64_MAX)
            return false;
        *out = (int64_t)m;
    } else {
        if (m > (uint64_t)INT64_MAX + 1)
            return false;
        *out = (int64_t)(0 - m);
    }
    return true;
}

/* The value of any integer word that fits a signed 64-bit value. */
bool integer_value(ALGEB x, int64_t *out)
{
    if (IsImmInt(x)) {
        *out = ImmValue(x);
        return true;
    }
    return is_integer_node(x) && node_value(x, out);
}

ALGEB integer_expected(ALGEB fallback)
{
    userror("integer expected");
    return fallback;
}

}  // namespace

/* -------------------------------------------------------------- integers */

ALGEB NewInteger(int64_t v)
{
    if (v >= IMM_MIN && v <= IMM_MAX)
        return ImmInt((SWORD)v);
    std::vector<uint32_t> limbs;
    limbs_of(magnitude(v), limbs);
    return make_node(v < 0, limbs);
}

ALGEB Newint(int64_t v) { return NewInteger(v); }

int FitIntoWord(ALGEB x)
{
    if (IsImmInt(x))
        return 1;
    if (!is_integer_node(x))
        return 0;
    ALGEB limbs = DAGLength(x) - 1;
    if (limbs <= 2)
        return 1;
    int64_t v;
    return limbs == 3 && node_value(x, &v);
}

int64_t IntegerValue(ALGEB x)
{
    int64_t v;
    if (integer_value(x, &v))
        return v;
    userror(kTooLarge);
    return 0;
}

int64_t LongLongValue(ALGEB x) { return IntegerValue(x); }

static SWORD digits_of(uint64_t m)
{
    SWORD d = 0;
    for (; m; m /= 10)
        d++;
    return d;
}

SWORD IntegerDigitCount(ALGEB x)
{
    if (IsImmInt(x))
        return digits_of(magnitude(ImmValue(x)));
    if (!is_integer_node(x))
        return 0;
    ALGEB len = DAGLength(x);
    if (len < 2)
        return 0;
    return LIMB_DIGITS * (SWORD)(len - 2) + digits_of(DAGElem(x, len - 1));
}

ALGEB NegateInteger(ALGEB x)
{
    if (IsImmInt(x))
        return ImmInt(-ImmValue(x));
    if (!is_integer_node(x))
        return Negate(x);
    ALGEB len = DAGLength(x);
    ALGEB r = newl2(len, HDR(DAGTypeOf(x) == INTNEG ? INTPOS : INTNEG));
    memcpy(DAGWords(r) + 1, DAGWords(x) + 1, (size_t)(len - 1) * sizeof(ALGEB));
    return r;
}

ALGEB NormalizeInteger(ALGEB x)
{
    int64_t v;
    if (is_integer_node(x) && node_value(x, &v) && v >= IMM_MIN && v <= IMM_MAX)
        return ImmInt((SWORD)v);
    return x;
}

/* The limbs of an immediate as BoxInteger lays them out: one below 10^9,
   two below 10^18, else three. */
static void boxed_limbs(SWORD v, std::vector<uint32_t> &limbs)
{
    uint64_t m = magnitude(v);
    limbs_of(m, limbs);
    size_t n = m < LIMB_BASE ? 1 : m < (uint64_t)LIMB_BASE * LIMB_BASE ? 2 : 3;
    limbs.resize(n, 0);
}

ALGEB BoxInteger(ALGEB immediate)
{
    if (!IsImmInt(immediate))
        return immediate;
    std::vector<uint32_t> limbs;
    if (immediate == NEGATIVE_ZERO_WORD)
        return make_node(true, {0});
    boxed_limbs(ImmValue(immediate), limbs);
    return make_node(ImmValue(immediate) < 0, limbs);
}

/* Rewrites a header's type and length; the flag bits of the 64-bit header
   stay as they are. */
static void set_type_and_length(ALGEB x, DAGType t, ALGEB len)
{
    ALGEB keep = ~(TVX_LENGTH_MASK | ((ALGEB)0x3f << TVX_TYPE_SHIFT));
    DAGWords(x)[0] = (DAGWords(x)[0] & keep) | HDR(t) | len;
}

ALGEB StoreInteger(ALGEB node, ALGEB x)
{
    Big b;
    if (!read_big(x, b))
        return integer_expected(node);
    if (IsImmInt(x)) {
        b.neg = x == NEGATIVE_ZERO_WORD || ImmValue(x) < 0;
        boxed_limbs(ImmValue(x), b.limbs);
    }
    ALGEB need = (ALGEB)b.limbs.size() + 1;
    /* A node too short for the value is left alone: the value gets a node
       of its own rather than writing past the old one. */
    if (!IsNode(node) || DAGLength(node) < need)
        return make_node(b.neg, b.limbs);
    for (size_t i = 0; i < b.limbs.size(); i++)
        DAGWords(node)[i + 1] = b.limbs[i];
    set_type_and_length(node, b.neg ? INTNEG : INTPOS, need);
    return node;
}

ALGEB AddInt(ALGEB x, int64_t n)
{
    if (IsImmInt(x)) {
        SWORD v = ImmValue(x);
        int64_t sum;
        if (v == 0)
            return NewInteger(n);
        if (n == 0)
            return x;
        if (!__builtin_add_overflow((int64_t)v, n, &sum))
            return NewInteger(sum);
    } else if (!is_integer_node(x)) {
        return integer_expected(x);
    } else if (n == 0) {
        return x;
    }
    Big a, b;
    read_big(x, a);
    b.neg = n < 0;
    limbs_of(magnitude(n), b.limbs);
    size_t width = IsImmInt(x) ? 1 : a.limbs.size();
    if (a.neg == b.neg)
        return make_node(a.neg, add_magnitude(a.limbs, b.limbs), width);
    if (compare_magnitude(a.limbs, b.limbs) >= 0)
        return make_node(a.neg, sub_magnitude(a.limbs, b.limbs), width);
    /* the sign changes: the magnitude is |n| - |x| */
    std::vector<uint32_t> r = sub_magnitude(b.limbs, a.limbs);
    trim(r);
    return make_node(b.neg, r);
}

static bool is_zero_float(double d) { return d == 0.0; }

/* A numeric zero of any kind: integer, FLOAT mantissa, hardware float or a
   COMPLEX of such zeros. */
static bool is_numeric_zero(ALGEB x, int depth)
{
    if (IsImmInt(x))
        return ImmValue(x) == 0;
    if (IsHFloatWord(x))
        return x == 3;
    if (!IsNode(x) || depth > TVX_MAX_NESTING)
        return false;
    ALGEB len = DAGLength(x);
    switch (DAGTypeOf(x)) {
    case INTPOS:
    case INTNEG:
        for (ALGEB i = 1; i < len; i++)
            if (DAGElem(x, i) != 0)
                return false;
        return true;
    case FLOAT:
        return len >= 3 && is_numeric_zero(DAGElem(x, 1), depth + 1) && IsInteger(DAGElem(x, 1));
    case HFLOAT:
        return is_zero_float(HardwareFloatValue(x));
    case COMPLEX:
        for (ALGEB i = 1; i < len; i++)
            if (!is_numeric_zero(DAGElem(x, i), depth + 1))
                return false;
        return len >= 2;
    default:
        return false;
    }
}

ALGEB MultiplyInt(ALGEB x, int64_t m)
{
    if (is_numeric_zero(x, 0) || m == 0)
        return ImmInt(0);
    if (m != INT64_MIN) {
        if (x == ImmInt(-1))
            return NewInteger(-m);
        if (x == ImmInt(1))
            return NewInteger(m);
    }
    if (m == 1)
        return x;
    if (IsImmInt(x)) {
        int64_t p;
        if (!__builtin_mul_overflow((int64_t)ImmValue(x), m, &p))
            return NewInteger(p);
    } else if (!is_integer_node(x)) {
        return integer_expected(x);
    }
    Big a, b;
    read_big(x, a);
    limbs_of(magnitude(m), b.limbs);
    std::vector<uint32_t> r = mul_magnitude(a.limbs, b.limbs);
    trim(r);
    return NormalizeInteger(make_node(a.neg != (m < 0), r));
}

/* ----------------------------------------------------- hardware floats */

/* Bits of a quiet NaN: what a word that is no hardware float reads as. */
constexpr uint64_t kQuietNaNBits = 0x7ff8000000000000ull;

uint64_t HardwareFloatBits(ALGEB x)
{
    uint64_t bits = kQuietNaNBits;
#if TVX_WORD_BITS == 64
    if (IsHFloatWord(x)) {
        double d = WordToHFloat(x);
        memcpy(&bits, &d, sizeof bits);
        return bits;
    }
#endif
    if (IsNodeOfType(x, HFLOAT) && DAGLength(x) > HFLOAT_DATA_WORDS)
        memcpy(&bits, DAGWords(x) + 1, sizeof bits);
    return bits;
}

double HardwareFloatValue(ALGEB x)
{
    uint64_t bits = HardwareFloatBits(x);
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

ALGEB NewHFloatBits(uint64_t bits)
{
#if TVX_WORD_BITS == 64
    /* SSE registers carry every double of the 64-bit build unchanged */
    double d;
    memcpy(&d, &bits, sizeof d);
    if (HFloatIsImmediate(d))
        return HFloatToWord(d);
#endif
    ALGEB x = newDoubleAligned(HFLOAT_DATA_WORDS, HDR(HFLOAT));
    memcpy(DAGWords(x) + 1, &bits, sizeof bits);
    return x;
}

ALGEB NewHFloat(double d)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    return NewHFloatBits(bits);
}

/* ------------------------------------------------------- to a double */

static const double kInfinity = std::numeric_limits<double>::infinity();
static const double kNaN = std::numeric_limits<double>::quiet_NaN();

static bool name_is(ALGEB x, const char *text)
{
    return IsNodeOfType(x, NAME) && strcmp(NodeText(x), text) == 0;
}

/* SUM(infinity, -1), the system's minus infinity. */
static bool is_minus_infinity(ALGEB x)
{
    return IsNodeOfType(x, SUM) && DAGLength(x) == 3 && name_is(DAGElem(x, 1), "infinity") &&
           DAGElem(x, 2) == ImmInt(-1);
}

/* Digits of the magnitude of an integer word, most significant first. */
static void append_digits(ALGEB m, std::string &s)
{
    char buf[24];
    if (IsImmInt(m)) {
        char *end = std::to_chars(buf, buf + sizeof buf, magnitude(ImmValue(m))).ptr;
        s.append(buf, end);
        return;
    }
    ALGEB len = DAGLength(m);
    if (len < 2) {
        s += '0';
        return;
    }
    char *end = std::to_chars(buf, buf + sizeof buf, (unsigned long long)DAGElem(m, len - 1)).ptr;
    s.append(buf, end);
    for (ALGEB i = len - 2; i >= 1; i--) {
        end = std::to_chars(buf, buf + sizeof buf, (unsigned long long)DAGElem(m, i)).ptr;
        size_t width = (size_t)(end - buf);
        if (width < LIMB_DIGITS)
            s.append(LIMB_DIGITS - width, '0');
        s.append(buf, end);
    }
}

/* Powers of ten that are exact doubles. */
static const double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/* m x 10^e for an integer word m, correctly rounded; the negative-zero
   mantissa gives -0.0. */
static double decimal_value(ALGEB m, int64_t e)
{
    bool neg = IsNegative(m);
    double r;
    if (IsImmInt(m) && magnitude(ImmValue(m)) <= (1ull << 53) && e >= -22 && e <= 22) {
        /* both operands exact: one rounding, the correct one */
        double v = (double)magnitude(ImmValue(m));
        r = e >= 0 ? v * kExactPow10[e] : v / kExactPow10[-e];
        return neg ? -r : r;
    }
    SWORD digits = IntegerDigitCount(m);
    if (digits == 0 || is_numeric_zero(m, 0))
        return neg ? -0.0 : 0.0;
    /* far outside the double range the answer is known without the text */
    if (e > 400 - (int64_t)digits)
        return neg ? -kInfinity : kInfinity;
    if (e < -400 - (int64_t)digits)
        return neg ? -0.0 : 0.0;
    std::string s;
    s.reserve((size_t)digits + 24);
    append_digits(m, s);
    char buf[24];
    s += 'e';
    s.append(buf, std::to_chars(buf, buf + sizeof buf, (long long)e).ptr);
    r = 0.0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), r);
    if (res.ec == std::errc::result_out_of_range)
        r = (int64_t)digits + e > 0 ? kInfinity : 0.0;
    return neg ? -r : r;
}

/* Binary words of a magnitude given in decimal limbs, least significant
   first. */
static std::vector<uint32_t> binary_of(const std::vector<uint32_t> &limbs)
{
    std::vector<uint32_t> out;
    for (size_t i = limbs.size(); i-- > 0;) {
        uint64_t carry = limbs[i];
        for (uint32_t &w : out) {
            uint64_t t = (uint64_t)w * LIMB_BASE + carry;
            w = (uint32_t)t;
            carry = t >> 32;
        }
        if (carry)
            out.push_back((uint32_t)carry);
    }
    return out;
}

static int64_t bit_length(const std::vector<uint32_t> &v)
{
    if (v.empty())
        return 0;
    uint32_t top = v.back();
    int bits = 0;
    for (; top; top >>= 1)
        bits++;
    return (int64_t)(v.size() - 1) * 32 + bits;
}

static std::vector<uint32_t> shifted_left(const std::vector<uint32_t> &v, int64_t bits)
{
    std::vector<uint32_t> out((size_t)(bits / 32), 0);
    int r = (int)(bits % 32);
    uint32_t carry = 0;
    for (uint32_t w : v) {
        out.push_back(r ? (w << r) | carry : w);
        carry = r ? w >> (32 - r) : 0;
    }
    if (carry)
        out.push_back(carry);
    return out;
}

/* a >= b for magnitudes without leading zero words. */
static bool not_less(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    if (a.size() != b.size())
        return a.size() > b.size();
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i])
            return a[i] > b[i];
    return true;
}

static void subtract_from(std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); i++) {
        int64_t t = (int64_t)a[i] - (i < b.size() ? (int64_t)b[i] : 0) - borrow;
        borrow = t < 0;
        a[i] = (uint32_t)(t + (borrow << 32));
    }
    while (!a.empty() && a.back() == 0)
        a.pop_back();
}

static void halve(std::vector<uint32_t> &v)
{
    for (size_t i = 0; i < v.size(); i++)
        v[i] = (v[i] >> 1) | (i + 1 < v.size() ? v[i + 1] << 31 : 0);
    while (!v.empty() && v.back() == 0)
        v.pop_back();
}

/* n / d for non-zero magnitudes in decimal limbs, correctly rounded: the
   quotient of the two rounded values would round twice. */
static double exact_quotient(const std::vector<uint32_t> &nLimbs, const std::vector<uint32_t> &dLimbs)
{
    std::vector<uint32_t> n = binary_of(nLimbs), d = binary_of(dLimbs);
    int64_t k = bit_length(n) - bit_length(d);   /* n / d lies in [2^(k-1), 2^(k+1)) */
    if (k > 1026)
        return std::numeric_limits<double>::infinity();
    if (k < -1080)
        return 0.0;
    /* q = floor(n 2^s / d) holds 56 or 57 bits, two or more below the
       last one a double keeps; the remainder is the sticky bit */
    int64_t s = 56 - k;
    std::vector<uint32_t> a = s > 0 ? shifted_left(n, s) : n;
    std::vector<uint32_t> b = shifted_left(s < 0 ? shifted_left(d, -s) : d, 56);
    uint64_t q = 0;
    for (int i = 56; i >= 0; i--) {
        if (not_less(a, b)) {
            subtract_from(a, b);
            q |= (uint64_t)1 << i;
        }
        halve(b);
    }
    bool sticky = !a.empty();
    int length = 0;
    for (uint64_t t = q; t; t >>= 1)
        length++;
    /* bits to drop: down to 53, or down to the subnormal unit 2^-1074 */
    int64_t top = length - 1 - s;
    int64_t drop = top >= -1022 ? length - 53 : s - 1074;
    if (drop >= 64)
        return 0.0;   /* below half the smallest subnormal */
    uint64_t m = q >> drop;
    bool half = (q >> (drop - 1)) & 1;
    bool rest = sticky || (q & (((uint64_t)1 << (drop - 1)) - 1)) != 0;
    if (half && (rest || (m & 1)))
        m++;
    return ldexp((double)m, (int)(drop - s));
}

static double rational_value(ALGEB x)
{
    if (DAGLength(x) < 3)
        return kNaN;
    ALGEB num = DAGElem(x, 1), den = DAGElem(x, 2);
    if (!IsInteger(num) || !IsInteger(den))
        return kNaN;
    if (is_numeric_zero(den, 0))
        return IsNegative(num) ? -kInfinity : kInfinity;
    if (IsImmInt(num) && IsImmInt(den) && ImmValue(num) != 0 && magnitude(ImmValue(num)) <= (1ull << 53) &&
        magnitude(ImmValue(den)) <= (1ull << 53))
        return (double)ImmValue(num) / (double)ImmValue(den);   /* both exact: one rounding */
    SWORD dn = IntegerDigitCount(num), dd = IntegerDigitCount(den);
    Big n, d;
    /* The exact quotient costs the square of the digits: beyond this many
       the scaled values below stand in. */
    if (dn + dd <= 40000 && !is_numeric_zero(num, 0) && read_big(num, n) && read_big(den, d)) {
        trim(n.limbs);
        trim(d.limbs);
        double r = exact_quotient(n.limbs, d.limbs);
        return n.neg != d.neg ? -r : r;
    }
    /* Scale both so that the larger has at most 300 digits: two integers
       beyond the double range still give their finite quotient. */
    SWORD shift = (dn > dd ? dn : dd) - 300;
    if (shift < 0)
        shift = 0;
    return decimal_value(num, -shift) / decimal_value(den, -shift);
}

static double float_node_value(ALGEB x)
{
    ALGEB len = DAGLength(x);
    if (len < 3)
        return kNaN;
    ALGEB m = DAGElem(x, 1), e = DAGElem(x, 2);
    if (name_is(e, "undefined"))
        return kNaN;
    if (name_is(e, "infinity"))
        return IsNegative(m) ? -kInfinity : kInfinity;
    if (len >= 4) {
        ALGEB cache = DAGElem(x, 3);
        if (IsHFloatWord(cache) || IsNodeOfType(cache, HFLOAT))
            return HardwareFloatValue(cache);
    }
    if (!IsInteger(m) || !IsInteger(e))
        return kNaN;
    int64_t ev;
    if (!integer_value(e, &ev)) {
        /* an exponent beyond 64 bits leaves only zero or infinity */
        bool neg = IsNegative(m);
        if (DAGTypeOf(e) == INTNEG || is_numeric_zero(m, 0))
            return neg ? -0.0 : 0.0;
        return neg ? -kInfinity : kInfinity;
    }
    return decimal_value(m, ev);
}

double FloatValue(ALGEB x)
{
    if (IsImmInt(x))
        return (double)ImmValue(x);
    if (IsHFloatWord(x))
        return HardwareFloatValue(x);
    if (!IsNode(x))
        return kNaN;
    switch (DAGTypeOf(x)) {
    case INTPOS:
    case INTNEG:
        return decimal_value(x, 0);
    case RATIONAL:
        return rational_value(x);
    case HFLOAT:
        return HardwareFloatValue(x);
    case FLOAT:
        return float_node_value(x);
    case NAME:
        if (name_is(x, "infinity"))
            return kInfinity;
        return kNaN;
    case SUM:
        return is_minus_infinity(x) ? -kInfinity : kNaN;
    default:
        return kNaN;
    }
}

double ComplexValue(ALGEB x, double *re, double *im)
{
    double r, i;
    if (IsNodeOfType(x, COMPLEX) && DAGLength(x) >= 3) {
        r = FloatValue(DAGElem(x, 1));
        i = FloatValue(DAGElem(x, 2));
    } else if (IsNodeOfType(x, COMPLEX) && DAGLength(x) == 2) {
        r = 0.0;
        i = FloatValue(DAGElem(x, 1));
    } else {
        r = FloatValue(x);
        i = 0.0;
    }
    if (re)
        *re = r;
    if (im)
        *im = i;
    return i;
}

/* ------------------------------------------------------- sign and negation */

int IsNegative(ALGEB x)
{
    /* RATIONAL, FLOAT and COMPLEX take the sign of their first part, which
       may itself be a node: follow it down, a bounded number of steps. */
    for (int depth = 0; depth <= TVX_MAX_NESTING; depth++) {
        if (IsImmediate(x))
            return (SWORD)x < 0;
        if (!IsNode(x))
            return 0;
        switch (DAGTypeOf(x)) {
        case INTNEG:
            return 1;
        case RATIONAL:
        case FLOAT:
        case COMPLEX:
            if (DAGLength(x) < 2)
                return 0;
            x = DAGElem(x, 1);
            continue;
        case HFLOAT: {
            double d = HardwareFloatValue(x);
            return d < 0 || (d == 0 && signbit(d));
        }
        case SUM:
            return is_minus_infinity(x);
        default:
            return 0;
        }
    }
    return 0;
}

/* Types whose value a sign can apply to as -x = SUM(x, -1). */
static bool is_algebraic(DAGType t)
{
    switch (t) {
    case NAME: case MEMBER: case TABLEREF: case DCOLON: case CATENATE: case POWER: case PROD:
    case SERIES: case SUM: case POLY: case ZPPOLY: case SDPOLY: case FUNCTION: case UNEVAL:
    case LOCAL: case PARAM: case LEXICAL:
        return true;
    default:
        return false;
    }
}

static ALGEB negate_at(ALGEB x, int depth)
{
    if (IsImmInt(x))
        return ImmInt(-ImmValue(x));
    if (IsHFloatWord(x))
        return x == 3 ? x : NewHFloat(-HardwareFloatValue(x));
    if (!IsNode(x) || depth > TVX_MAX_NESTING)
        return x;
    DAGType t = DAGTypeOf(x);
    ALGEB len = DAGLength(x);
    switch (t) {
    case INTPOS:
    case INTNEG:
        return NegateInteger(x);
    case RATIONAL:
        if (len < 3)
            return x;
        return new3(HDR(RATIONAL), negate_at(DAGElem(x, 1), depth + 1), DAGElem(x, 2));
    case FLOAT:
        if (len < 3)
            return x;
        return newFLOAT(negate_at(DAGElem(x, 1), depth + 1), DAGElem(x, 2));
    case COMPLEX:
        if (len == 2)
            return new2(HDR(COMPLEX), negate_at(DAGElem(x, 1), depth + 1));
        if (len == 3)
            return new3(HDR(COMPLEX), negate_at(DAGElem(x, 1), depth + 1),
                        negate_at(DAGElem(x, 2), depth + 1));
        return x;
    case HFLOAT: {
        double d = HardwareFloatValue(x);
        if (isnan(d) || (d == 0 && !signbit(d)))
            return x;
        return NewHFloat(-d);
    }
    case NAME:
        if (name_is(x, "undefined"))
            return x;
        return new3(HDR(SUM), x, ImmInt(-1));
    case SUM:
        if (is_minus_infinity(x))
            return DAGElem(x, 1);
        return new3(HDR(SUM), x, ImmInt(-1));
    default:
        /* Sequences, relations, statements and the like have no sign. */
        return is_algebraic(t) ? new3(HDR(SUM), x, ImmInt(-1)) : x;
    }
}

ALGEB Negate(ALGEB x) { return negate_at(x, 0); }

/* ------------------------------------------------------------- floats */

ALGEB Newfloat(double d)
{
    if (isnan(d))
        return newFLOAT(ImmInt(1), naminstall("undefined"));
    if (isinf(d))
        return newFLOAT(ImmInt(d < 0 ? -1 : 1), naminstall("infinity"));
    if (fabs(d) < 9223372036854775808.0 && d == trunc(d))
        return newFLOAT(NewInteger((int64_t)d), ImmInt(0));

    /* The scaling steps and the 16 digits that follow are what stored
       values were always made with; keep them as they are. */
    /* Correctly rounded constants: a library pow may miss the last bit. */
    static const int steps[] = {288, 144, 72, 36, 18, 9};
    static const double up[] = {1e288, 1e144, 1e72, 1e36, 1e18, 1e9};
    static const double down[] = {1e-288, 1e-144, 1e-72, 1e-36, 1e-18, 1e-9};
    double c = fabs(d);
    int64_t k = 0;
    for (int i = 0; i < 6; i++) {
        if (c > up[i]) {
            k += steps[i];
            c *= down[i];
        } else if (c < down[i]) {
            k -= steps[i];
            c *= up[i];
        }
    }
    while (c < 1e8) {
        k--;
        c *= 10;
    }
    double high = floor(c);
    double low = 100 * trunc((c - high) * 1e9 / 100);
    int64_t mant = (int64_t)high * 1000000000 + (int64_t)low;
    return newFLOAT(NewInteger(d < 0 ? -mant : mant), NewInteger(k - 9));
}

char *HFloatToString(double d, int digits, char *buffer)
{
    if (isinf(d)) {
        strcpy(buffer, d < 0 ? "HFloat(-infinity)" : "HFloat(infinity)");
        return buffer;
    }
    if (isnan(d)) {
        strcpy(buffer, "HFloat(undefined)");
        return buffer;
    }
    if (d == 0 && signbit(d)) {
        strcpy(buffer, "-0.");
        return buffer;
    }
    int precision = digits <= 0 ? 15 : digits > HFLOAT_MAX_DIGITS ? HFLOAT_MAX_DIGITS : digits;
    /* to_chars formats as "%.*g" does in the C locale, whatever the
       process's locale, and touches no process-wide state. */
    char text[HFLOAT_TEXT_MAX];
    char *end = std::to_chars(text, text + sizeof text - 1, d, std::chars_format::general, precision).ptr;
    *end = '\0';
    char *e = strchr(text, 'e');
    char *point = strchr(text, '.');
    std::string s(text);
    if (!e) {
        if (!point)
            s += '.';
    } else {
        size_t epos = (size_t)(e - text);
        if (!point || point > e) {
            s.insert(epos, ".0");
            epos += 2;
        }
        if (s[epos + 1] != '+' && s[epos + 1] != '-')
            s.insert(epos + 1, "+");
        size_t ndigits = s.size() - (epos + 2);
        if (ndigits < 3)
            s.insert(epos + 2, 3 - ndigits, '0');
    }
    memcpy(buffer, s.c_str(), s.size() + 1);
    return buffer;
}

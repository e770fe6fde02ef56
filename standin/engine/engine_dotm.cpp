#include "standin/engine/engine_dotm.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/dotm_writer.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/uniquetab.h"

namespace {

/* Well within the 1 MB stack of the Windows program that hosts the engine. */
const int kMaxDepth = 1000;

struct Reader {
    const char *p;
    std::vector<ALGEB> objects; /* by ordinal - 1; 0 while an object is being read */
    std::string error;
    int depth = 0;

    bool fail(const std::string &why)
    {
        if (error.empty())
            error = why;
        return false;
    }

    /* The next meaningful character, or 0 at the end of the input. */
    int next()
    {
        while (*p != 0 && (*p < 33 || *p > 126))
            p++;
        return *p ? *p++ : 0;
    }

    bool short_int(int64_t *v)
    {
        int c = next();
        bool negative = c == '~';
        if (negative)
            c = next();
        uint64_t value = 0;
        if (c >= 33 && c <= 'Z') {
            value = (uint64_t)(c - 33);
        } else {
            for (int shift = 0;; shift += 4) {
                if (shift >= 64)
                    return fail("short integer too large for this system");
                if (c >= '[' && c <= 'j') {
                    value |= (uint64_t)(c - 91) << shift;
                } else if (c >= 'k' && c <= 'z') {
                    value |= (uint64_t)(c - 107) << shift;
                    break;
                } else {
                    return fail("invalid character in short integer encoding");
                }
                c = next();
            }
        }
        if (value > (uint64_t)INT64_MAX)
            return fail("short integer too large for this system");
        *v = negative ? -(int64_t)value : (int64_t)value;
        return true;
    }

    bool count(int64_t *n, int64_t limit)
    {
        if (!short_int(n))
            return false;
        if (*n < 0 || *n > limit)
            return fail("length out of range");
        return true;
    }

    bool integer(bool negative, ALGEB *out)
    {
        int64_t digits;
        if (!count(&digits, 1 << 20))
            return false;
        // Values beyond 18 digits are not the stand-in's arithmetic.
        if (digits > 18)
            return fail("integer too large for the stand-in");
        int64_t value = 0, scale = 1;
        for (int64_t have = 0; have < digits;) {
            int c = next();
            if (c < 33)
                return fail("unexpected end of input");
            if (c <= '*') {
                value += (int64_t)(c - 33) * scale;
                scale *= 10;
                have++;
            } else {
                if (have + 2 > digits)
                    return fail("too many digits in digit encoding");
                int pair = c - 43;
                value += (int64_t)(pair % 10) * scale + (int64_t)(pair / 10) * scale * 10;
                scale *= 100;
                have += 2;
            }
        }
        *out = NewInteger(negative ? -value : value);
        return true;
    }

    bool text(std::string *out)
    {
        int64_t n;
        if (!count(&n, 1 << 24))
            return false;
        while ((int64_t)out->size() < n) {
            int c = next();
            if (c == 0)
                return fail("unexpected end of input");
            if (c == '~') {
                *out += ' ';
            } else if (c == '|') {
                int64_t b;
                if (!short_int(&b) || b < 0 || b > 255)
                    return fail("invalid byte in text");
                *out += (char)b;
            } else {
                *out += (char)c;
            }
        }
        return true;
    }

    bool hfloat(ALGEB *out)
    {
        uint64_t bits = 0;
        for (int i = 0; i < 16; i++) {
            int c = next();
            int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (v < 0)
                return fail("expecting exactly 16 hexadecimal digits");
            bits = bits << 4 | (uint64_t)v;
        }
        double d;
        std::memcpy(&d, &bits, sizeof d);
        *out = NewHFloat(d);
        return true;
    }

    /* A node of type with n objects as its elements. */
    bool node(DAGType type, int64_t n, ALGEB *out)
    {
        std::vector<ALGEB> elems((size_t)n);
        for (int64_t i = 0; i < n; i++)
            if (!object(&elems[(size_t)i]))
                return false;
        ALGEB x = news(HDR(type) | (ALGEB)(n + 1));
        for (int64_t i = 0; i < n; i++)
            DAGWords(x)[i + 1] = elems[(size_t)i];
        *out = x;
        return true;
    }

    bool object(ALGEB *out)
    {
        if (++depth > kMaxDepth)
            return fail("expression nested too deeply");
        bool ok = object_body(out);
        depth--;
        return ok;
    }

    bool object_body(ALGEB *out)
    {
        int tag = next();
        if (tag == 0)
            return fail("unexpected end of input");
        if (tag == 'G') {
            *out = 0;
            return true;
        }
        if (tag == 'F') {
            int64_t ordinal;
            if (!short_int(&ordinal))
                return false;
            if (ordinal < 1 || ordinal > (int64_t)objects.size() || objects[(size_t)ordinal - 1] == 0)
                return fail("back reference to an unknown object");
            *out = objects[(size_t)ordinal - 1];
            return true;
        }
        size_t slot = objects.size();
        objects.push_back(0);
        ALGEB x = 0;
        int64_t len;
        bool ok;
        switch (tag) {
        case '!':
        case '"':
            ok = integer(tag == '!', &x);
            break;
        case ']':
            ok = hfloat(&x);
            break;
        case '#':
            ok = node(RATIONAL, 2, &x);
            break;
        case '$':
            ok = node(FLOAT, 2, &x);
            break;
        case ')':
            ok = node(POWER, 2, &x);
            break;
        case '/':
            ok = node(EQUATION, 2, &x);
            break;
        case '>':
            ok = node(ASSIGN, 2, &x);
            break;
        case '.':
            ok = node(UNEVAL, 1, &x);
            break;
        case '-':
            ok = node(FUNCTION, 2, &x);
            break;
        case 'D':
            x = news(HDR(STOP) | 1);
            ok = true;
            break;
        case '*':
        case ',':
        case '6':
        case 'C':
            ok = count(&len, 1 << 20) && len >= 1 &&
                 node(tag == '*' ? PROD : tag == ',' ? SUM : tag == '6' ? EXPSEQ : STATSEQ, len - 1, &x);
            break;
        case '7': {
            ALGEB seq = 0;
            ok = count(&len, 1 << 20) && len >= 1 && node(EXPSEQ, len - 1, &seq);
            if (ok)
                x = new2(HDR(LIST), seq);
            break;
        }
        case '%':
        case 'I': {
            std::string name;
            ALGEB ignored;
            ok = text(&name) && object(&ignored) && (tag == '%' || object(&ignored));
            if (ok)
                x = naminstall(name.c_str());
            break;
        }
        case 'Q': {
            std::string s;
            ALGEB ignored;
            ok = text(&s) && object(&ignored);
            if (ok)
                x = strinstall(s.c_str());
            break;
        }
        default:
            return fail(std::string("the stand-in does not read the .m tag ") + (char)tag);
        }
        if (!ok)
            return false;
        objects[slot] = x;
        *out = x;
        return true;
    }
};

void put_char(void *user, int ch)
{
    static_cast<std::string *>(user)->push_back((char)ch);
}

void ignore_error(void *, const char *) {}

}

ALGEB StandinReadDotM(const char *text, std::string *error)
{
    Reader r{text, {}, {}, 0};
    ALGEB x = 0;
    if (!r.object(&x)) {
        *error = r.error;
        return 0;
    }
    if (x == 0) {
        *error = "a missing word is not a statement";
        return 0;
    }
    return x;
}

bool StandinWriteDotM(ALGEB expr, std::string *out)
{
    out->clear();
    return PrintDotM(expr, put_char, ignore_error, 0, 0, 0, 0, 1, out) != DOTM_FAILED;
}

/*
** The .m reader.
**
** One call reads one object through ReadObject, which recurses into the
** objects a node is made of. Three rules keep hostile text harmless:
**
**  - Allocation follows the input. Every length or count is a claim on
**    input still to come (each element, text byte or number needs at least
**    one character). Read from a DotMText, whose rest is known, the claims
**    not yet met are summed in `owed`, and a claim beyond what the rest can
**    hold is the end of the input, at once and before anything is
**    allocated. Read through another getc, nothing tells how much input is
**    left: a node or buffer whose size the input claims starts small and
**    doubles as its parts arrive (`Claimed`, `Block`), so memory stays
**    proportional to the text actually read either way.
**  - Nesting is bounded by DOTM_MAX_NESTING, as in the writer.
**  - Nodes are checked where later code would trust them: a FUNCTION's
**    arguments, a PROC's evaluation order, an RTABLE's dimensions against its
**    length and its element count against its bounds.
**
** Errors go through an error procedure that tells the caller, records the
** message and throws parse_error; ParseDotM catches it and answers
** ERROR(message). The shared unique NAMEs and STRINGs are never changed: a
** name or string read with a value or attributes becomes a private copy.
*/
#include "core/dotm_reader.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "core/dagutil.h"
#include "core/dotm_format.h"
#include "core/errors.h"
#include "core/exceptions.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/rtable.h"
#include "core/uniquetab.h"

namespace {

/* Limits the format itself sets. */
constexpr int64_t TEXT_LENGTH_MAX = 34359738335LL;
constexpr int64_t SEQUENCE_LENGTH_MAX = 4294967295LL;
constexpr int SHORT_NIBBLES = TVX_WORD_BITS / 4;   /* nibbles of a short integer */

/* Room the format leaves in an RTABLE for the bounds of 4 dimensions. */
constexpr int64_t RTABLE_BOUND_WORDS = 8;

/* Buckets a HASHTAB may keep whatever its pair count: the writer's own
   tables and the engine's common ones have at most this many. */
constexpr uint64_t HASHTAB_FREE_BUCKETS = 512;

/* Words a node whose length the input claims starts with when the input
   is read through getc (see Claimed). */
constexpr ALGEB FIRST_WORDS = 16;

/* The word of an ordinal whose object is still being read (a FLOAT takes
   its number before its parts): no expression word has these low bits. */
constexpr ALGEB PENDING_WORD = 2;

struct Reader {
    /* the source: a DotMText read directly, or getc */
    DotMText *text;
    const unsigned char *p, *end;
    const unsigned char *origin;   /* where p stood when `position` was set */
    DotMGetCharProc getc;
    void *user;

    DotMEndProc eoi;
    DotMInputErrorProc onError;
    DotMInputErrorProc warning;
    void *errorUser;

    /* characters read (through getc), or read before `origin` (from a
       DotMText, where p tells the rest: see where()) */
    int64_t position;
    int64_t counter;
    int64_t counterStart;
    int64_t level;
    int depth;
    int64_t owed;

    bool keepDitto, stringAttrsOff, moduleFlags, breakNames;
    void *globalize;

    ALGEB table;               /* the caller's ordinal table, or 0 */
    std::vector<ALGEB> own;    /* else: word of ordinal counterStart + 1 + i */

    /* Through getc only (see Claimed): the numbered objects still being
       read that may yet move, innermost last; whether one that was
       referenced has moved; every character read. */
    struct Moving {
        int64_t ordinal;
        bool referenced;
    };
    std::vector<Moving> moving;
    bool moved;
    std::string record;

    std::string scratch;       /* the text being read */
    std::string message;
    bool hasMessage;
};

/* ------------------------------------------------------------- failing */

/* Characters read so far: the position that messages give. */
inline int64_t where(const Reader *r)
{
    return r->p ? r->position + (r->p - r->origin) : r->position;
}

void set_position(Reader *r, int64_t position)
{
    r->position = position;
    r->origin = r->p;
}

ALGEB raise_parse_error(const char *message, void *data)
{
    Reader *r = static_cast<Reader *>(data);
    r->message = message;
    r->hasMessage = true;
    r->onError(r->errorUser, where(r), message);
    throw orvandel::tavix::parse_error();
}

[[noreturn]] void fail(const char *message)
{
    userror(message);
    throw orvandel::tavix::parse_error();   /* an error procedure that returned */
}

[[noreturn]] void fail_tag(int64_t code, int ch)
{
    char text[80];
    int shown = ch >= 32 && ch <= 126 ? ch : ' ';
    snprintf(text, sizeof text, "unexpected DAG type: %lld,%d,(%c)", (long long)code, ch, shown);
    fail(text);
}

[[noreturn]] void end_of_input(Reader *r)
{
    r->eoi(r->user, where(r));
    throw orvandel::tavix::parse_error();
}

/* ---------------------------------------------------------- characters */

/*
** The next character that carries meaning (33..126). A NUL or the end of
** the input ends the object; the character that was not there still counts
** for the position, as it does when getc reports the end.
**
** A DotMText is read through a cursor the caller keeps in a register: the
** loops that store text bytes would otherwise make the compiler reload
** r->p after every byte they store.
*/
inline int text_char(Reader *r, const unsigned char *&p, const unsigned char *end)
{
    for (;;) {
        if (p == end) {
            r->p = p;
            r->position++;
            end_of_input(r);
        }
        int c = *p++;
        if ((unsigned)(c - 33) <= 126 - 33)
            return c;
        if (c == 0) {
            r->p = p;
            end_of_input(r);
        }
    }
}

inline int next_char(Reader *r)
{
    if (r->p) {
        const unsigned char *p = r->p;
        int c = text_char(r, p, r->end);
        r->p = p;
        return c;
    }
    for (;;) {
        r->position++;
        int c = r->getc(r->user);
        if (c <= 0)
            end_of_input(r);
        r->record.push_back((char)c);
        if (c >= 33 && c <= 126)
            return c;
    }
}

/*
** A DotMText ends inside the object being read: a claim needs more than
** its rest can hold. The end is reported where reading on would meet it,
** at the first NUL or just past the last character, and the rest counts
** as read.
*/
[[noreturn]] void text_cut(Reader *r)
{
    const void *nul = memchr(r->p, 0, (size_t)(r->end - r->p));
    if (nul) {
        r->p = static_cast<const unsigned char *>(nul) + 1;
    } else {
        r->p = r->end;
        r->position++;
    }
    end_of_input(r);
}

/* Claims n (>= 0) characters of a DotMText's rest for parts to come.
   Through getc nothing is checked (`owed` is kept but never read): there,
   what a claim sizes grows as the parts arrive. */
inline void claim(Reader *r, int64_t n)
{
    if (r->p && n > (r->end - r->p) - r->owed)
        text_cut(r);
    r->owed += n;
}

inline void release(Reader *r, int64_t n) { r->owed -= n; }

/* ------------------------------------------------------------- numbers */

/* A short integer; nibbles is the most it may have (the 64-bit integer
   encoding of rtables always allows 16). */
int64_t read_short_as(Reader *r, int nibbles, const char *tooLarge, const char *invalid)
{
    int c = next_char(r);
    bool negative = c == '~';
    if (negative)
        c = next_char(r);
    uint64_t v;
    if (c <= 'Z') {
        v = (uint64_t)(c - 33);
    } else if (c > 'z') {
        fail(invalid);
    } else {
        v = 0;
        int shift = 0;
        int count = 0;
        while (c <= 'j') {
            if (++count >= nibbles)
                fail(tooLarge);
            v |= (uint64_t)(c - 91) << shift;
            shift += 4;
            c = next_char(r);
            if (c <= 'Z' || c > 'z')
                fail(invalid);
        }
        v |= (uint64_t)(c - 107) << shift;
    }
    return negative ? (int64_t)(0 - v) : (int64_t)v;
}

int64_t read_short(Reader *r)
{
    const char *tooLarge = "short integer too large for this system";
    int64_t v = read_short_as(r, SHORT_NIBBLES, tooLarge, "invalid character in short integer encoding");
#if TVX_WORD_BITS == 32
    /* eight nibbles reach 2^32 - 1: a value beyond the build's word is
       refused rather than wrapped */
    if (v != (int32_t)v)
        fail(tooLarge);
#endif
    return v;
}

int64_t read_int64(Reader *r)
{
    return read_short_as(r, 16, "64-bit integer encoding too large",
                         "invalid character in 64-bit integer encoding");
}

/* The value of each upper-case hexadecimal digit; 16 for other characters. */
constexpr struct HexDigits {
    uint8_t value[128];
    constexpr HexDigits() : value()
    {
        for (int c = 0; c < 128; c++)
            value[c] = c >= '0' && c <= '9' ? (uint8_t)(c - '0')
                       : c >= 'A' && c <= 'F' ? (uint8_t)(c - 'A' + 10)
                                              : 16;
    }
} kHex;

/* Hexadecimal digits of an IEEE value, most significant first. */
uint64_t read_hex(Reader *r, int digits, const char *message)
{
    uint64_t v = 0;
    for (int i = 0; i < digits; i++) {
        unsigned d = kHex.value[next_char(r)];
        if (d > 15)
            fail(message);
        v = v << 4 | d;
    }
    return v;
}

/* The bits of a double and of a single float, kept as integers: see
   HardwareFloatBits. */
uint64_t read_double_bits(Reader *r)
{
    return read_hex(r, 16, "expecting exactly 16 hexadecimal digits");
}

uint32_t read_float32_bits(Reader *r)
{
    return (uint32_t)read_hex(r, 8, "expecting exactly 8 hexadecimal digits");
}

/* An integer of n decimal digits, least significant first, from limbs. */
ALGEB integer_from_limbs(std::vector<uint32_t> &limbs, bool negative)
{
    while (!limbs.empty() && limbs.back() == 0)
        limbs.pop_back();
    if (limbs.empty())
        return negative ? NEGATIVE_ZERO_WORD : ImmInt(0);
    ALGEB x = newl2((ALGEB)limbs.size() + 1, HDR(negative ? INTNEG : INTPOS));
    for (size_t i = 0; i < limbs.size(); i++)
        DAGWords(x)[i + 1] = limbs[i];
    return NormalizeInteger(x);
}

/* n decimal digits, least significant first; each character carries one
   digit or two, and put(value, count) takes them as a number of that many
   digits. */
template <typename Put>
void read_digits(Reader *r, int64_t n, Put put)
{
    int64_t start = where(r) + 1;
    for (int64_t left = n; left > 0;) {
        int c = next_char(r);
        if (c <= '*') {
            put((unsigned)(c - 33), 1);
            left--;
        } else {
            if (left < 2) {
                set_position(r, start);
                fail("too many digits in digit encoding");
            }
            put((unsigned)(c - 43), 2);
            left -= 2;
        }
    }
}

ALGEB read_integer(Reader *r, bool negative)
{
    int64_t n = read_short(r);
    if (n <= 0)
        return negative ? NEGATIVE_ZERO_WORD : ImmInt(0);
    /* every character holds one or two digits */
    int64_t chars = n / 2 + (n & 1);
    claim(r, chars);
    if (n <= 18) {
        uint64_t small = 0, scale = 1;
        read_digits(r, n, [&](unsigned v, int count) {
            small += v * scale;
            scale *= count == 1 ? 10 : 100;
        });
        release(r, chars);
        if (small == 0)
            return negative ? NEGATIVE_ZERO_WORD : ImmInt(0);
        return NewInteger(negative ? -(int64_t)small : (int64_t)small);
    }
    std::vector<uint32_t> limbs;
    uint32_t limb = 0, limbScale = 1;
    auto put = [&](unsigned digit) {
        limb += digit * limbScale;
        limbScale *= 10;
        if (limbScale == LIMB_BASE) {
            limbs.push_back(limb);
            limb = 0;
            limbScale = 1;
        }
    };
    read_digits(r, n, [&](unsigned v, int count) {
        put(v % 10);
        if (count == 2)
            put(v / 10);
    });
    release(r, chars);
    if (limbScale > 1)
        limbs.push_back(limb);
    return integer_from_limbs(limbs, negative);
}

/* -------------------------------------------------------------- texts */

/* The byte of a '|' escape: never the NUL that would cut the text short. */
char escaped_byte(Reader *r)
{
    int64_t b = read_short(r);
    if (b < 1 || b > 255)
        fail("invalid character in text encoding");
    return (char)b;
}

/* n characters of text into r->scratch. */
void read_text(Reader *r, int64_t n, const char *lengthMessage)
{
    if (n < 0 || n > TEXT_LENGTH_MAX)
        fail(lengthMessage);
    claim(r, n);
    std::string &s = r->scratch;
    if (r->p) {
        /* each character gives at most one byte */
        s.resize((size_t)n);
        char *out = s.data();
        const unsigned char *p = r->p, *end = r->end;
        for (int64_t i = 0; i < n; i++) {
            int c = text_char(r, p, end);
            if (c == '~') {
                *out++ = ' ';
            } else if (c == '|') {
                r->p = p;
                *out++ = escaped_byte(r);
                p = r->p;
            } else if (c != '{' && c != '}') {
                *out++ = (char)c;
            }
        }
        r->p = p;
        s.resize((size_t)(out - s.data()));
    } else {
        s.clear();
        for (int64_t i = 0; i < n; i++) {
            int c = next_char(r);
            if (c == '~')
                s.push_back(' ');
            else if (c == '|')
                s.push_back(escaped_byte(r));
            else if (c != '{' && c != '}')
                s.push_back((char)c);
        }
    }
    release(r, n);
}

/* ------------------------------------------------------------ ordinals */

/* The next ordinal; its word is set when the object is made (a NAME or a
   FLOAT takes its number before its parts). */
int64_t take_ordinal(Reader *r)
{
    if (!r->table)
        r->own.push_back(PENDING_WORD);
    return ++r->counter;
}

void set_ordinal(Reader *r, int64_t ordinal, ALGEB word)
{
    if (r->table) {
        ALGEB *slot = search((ALGEB)ordinal, r->table);
        if (slot != HASH_NOT_FOUND)
            slot[1] = word;
        else
            hashinsert((ALGEB)ordinal, word, r->table);
        return;
    }
    r->own[(size_t)(ordinal - r->counterStart - 1)] = word;
}

/* Numbers the word as the next object. */
ALGEB enter(Reader *r, ALGEB word)
{
    set_ordinal(r, take_ordinal(r), word);
    return word;
}

/* An object that may still move is referenced from inside itself. */
void note_reference(Reader *r, int64_t ordinal)
{
    auto m = std::lower_bound(r->moving.begin(), r->moving.end(), ordinal,
                              [](const Reader::Moving &a, int64_t o) { return a.ordinal < o; });
    if (m != r->moving.end() && m->ordinal == ordinal)
        m->referenced = true;
}

/* Through getc, an object that may move: it is the innermost from now on. */
void start_moving(Reader *r, int64_t ordinal)
{
    if (!r->p && ordinal)
        r->moving.push_back({ordinal, false});
}

/* The object moves: references to it taken so far name the old place. */
void moves(Reader *r, int64_t ordinal)
{
    if (r->p || !ordinal)
        return;
    if (r->moving.back().referenced)
        r->moved = true;
}

void stop_moving(Reader *r, int64_t ordinal)
{
    if (!r->p && ordinal)
        r->moving.pop_back();
}

ALGEB back_reference(Reader *r)
{
    int64_t ordinal = read_short(r);
    ALGEB word = PENDING_WORD;
    if (r->table) {
        ALGEB *slot = ordinal > 0 ? search((ALGEB)ordinal, r->table) : HASH_NOT_FOUND;
        if (slot != HASH_NOT_FOUND)
            word = slot[1];
    } else if (ordinal > r->counterStart && ordinal <= r->counter &&
               (uint64_t)(ordinal - r->counterStart - 1) < r->own.size()) {
        word = r->own[(size_t)(ordinal - r->counterStart - 1)];
    }
    if (word != PENDING_WORD) {
        if (!r->p && !r->moving.empty())
            note_reference(r, ordinal);
        return word;
    }
    char text[64];
    snprintf(text, sizeof text, "invalid back reference (%lld)", (long long)ordinal);
    fail(text);
}

/* -------------------------------------------------------------- helpers */

bool is_name(ALGEB x, const char *text)
{
    return IsNodeOfType(x, NAME) && strcmp(NodeText(x), text) == 0;
}

bool no_attributes(ALGEB a) { return a == 0 || IsNULLSeq(a); }

/* A NAME whose text is "_m" and a digit: a module the kernel names. */
bool is_module_name(ALGEB x)
{
    if (!IsNodeOfType(x, NAME))
        return false;
    const char *t = NodeText(x);
    return t[0] == '_' && t[1] == 'm' && t[2] >= '0' && t[2] <= '9';
}

/* The machine value of an integer object standing for a raw word. */
SWORD raw_integer(ALGEB x)
{
    if (IsImmInt(x))
        return ImmValue(x);
    if (!IsInteger(x))
        fail("integer expected");
    if (FitIntoWord(x)) {
        int64_t v = IntegerValue(x);
        if ((int64_t)(SWORD)v == v)
            return (SWORD)v;
    }
    fail("integer too large for this system");
}

ALGEB read_object(Reader *r);

/* A child of a node whose children all start at the node's level. */
inline ALGEB read_child(Reader *r, int64_t S)
{
    r->level = S - 1;
    return read_object(r);
}

/* Fills words first..len-1 of x with children; each meets one claimed
   character when its count came from the input. */
void read_children(Reader *r, ALGEB x, ALGEB first, ALGEB len, int64_t S, bool claimed)
{
    for (ALGEB i = first; i < len; i++) {
        if (claimed)
            release(r, 1);
        ALGEB e = read_child(r, S);
        DAGWords(x)[i] = e;
    }
}

/* A node of type t and a length of at most a few words, numbered, with its
   children read. */
ALGEB read_node(Reader *r, DAGType t, ALGEB len, int64_t S, bool claimed)
{
    ALGEB x = enter(r, newl2(len, HDR(t)));
    read_children(r, x, 1, len, S, claimed);
    return x;
}

/*
** A node whose length the input claims, filled in word by word. Read from a
** DotMText, whose rest the claim was checked against, it is made at its
** full length at once. Read through getc it starts with FIRST_WORDS words
** and is made again, twice as long, whenever a word arrives that it has no
** room for; the nodes left behind add up to less than the last one, and its
** ordinal follows it to each new node. A reference to it from inside itself
** (data with a cycle through a table or a module) would keep naming a node
** left behind: when that happens ParseDotM reads the text once more, from
** the characters it recorded, as a text whose length it knows.
*/
struct Claimed {
    ALGEB x;
    ALGEB have;        /* its length so far */
    ALGEB size;        /* its length once complete */
    int64_t ordinal;   /* 0 for a node without one */
};

Claimed claimed_node(Reader *r, DAGType t, ALGEB size, int64_t ordinal)
{
    ALGEB have = r->p || size < FIRST_WORDS ? size : FIRST_WORDS;
    Claimed c{newl2(have, HDR(t)), have, size, ordinal};
    if (ordinal) {
        set_ordinal(r, ordinal, c.x);
        if (size > FIRST_WORDS)
            start_moving(r, ordinal);
    }
    return c;
}

/* A claimed node of type t and length len, numbered before its words. */
Claimed numbered_claimed_node(Reader *r, DAGType t, int64_t len)
{
    int64_t ordinal = take_ordinal(r);
    return claimed_node(r, t, (ALGEB)len, ordinal);
}

/* The node with all its words: it moves no more. */
ALGEB complete(Reader *r, const Claimed &c)
{
    if (c.size > FIRST_WORDS)
        stop_moving(r, c.ordinal);
    return c.x;
}

[[gnu::noinline]] void grow(Reader *r, Claimed &c, ALGEB i)
{
    ALGEB want = 2 * c.have > i ? 2 * c.have : i + 1;
    if (want > c.size)
        want = c.size;
    ALGEB y = newl2(want, HDR(DAGTypeOf(c.x)));
    memcpy(DAGWords(y) + 1, DAGWords(c.x) + 1, (size_t)(c.have - 1) * sizeof(ALGEB));
    c.x = y;
    c.have = want;
    if (c.ordinal) {
        set_ordinal(r, c.ordinal, y);
        moves(r, c.ordinal);
    }
}

/* Word i (below the claimed length) of the node, made room for. */
inline ALGEB *claimed_word(Reader *r, Claimed &c, ALGEB i)
{
    if (i >= c.have)
        grow(r, c, i);
    return DAGWords(c.x) + i;
}

/* Words first..len-1 of a claimed node: one object each, each having
   claimed one character; children of the generic nodes start at the
   node's level S, the others where the last one left it. */
void read_claimed_words(Reader *r, Claimed &c, ALGEB first, ALGEB len, bool children, int64_t S)
{
    for (ALGEB i = first; i < len; i++) {
        release(r, 1);
        ALGEB e = children ? read_child(r, S) : read_object(r);
        *claimed_word(r, c, i) = e;
    }
}

/* An element sequence carried inline (no tag, no ordinal of its own). */
ALGEB read_inline_sequence(Reader *r, int64_t count1, int64_t S)
{
    if (count1 == 1)
        return GetNULL();
    Claimed s = claimed_node(r, EXPSEQ, (ALGEB)count1, 0);
    read_claimed_words(r, s, 1, (ALGEB)count1, true, S);
    return s.x;
}

/* ---------------------------------------------------------------- names */

/* ", "" and """ are the history names %, %% and %%%. */
const char *ditto(const std::string &s)
{
    if (s == "\"")
        return "%";
    if (s == "\"\"")
        return "%%";
    if (s == "\"\"\"")
        return "%%%";
    return nullptr;
}

ALGEB read_name(Reader *r, bool withAttributes, int64_t S)
{
    read_text(r, read_short(r), "invalid NAME dag length");
    if (!r->keepDitto && !r->breakNames) {
        if (const char *d = ditto(r->scratch))
            r->scratch = d;
    }
    if (r->breakNames && S < 1 && (r->scratch == "break" || r->scratch == "next")) {
        ALGEB stmt = enter(r, new1(HDR(r->scratch == "break" ? BREAK : NEXT)));
        read_object(r);
        if (withAttributes)
            read_object(r);
        return stmt;
    }
    bool local = S > 0 && !r->globalize;
    ALGEB name = local ? newLocalName(r->scratch.c_str(), 0, GetNULL())
                       : InstallCounted(r->scratch.data(), r->scratch.size(), true);
    int64_t ordinal = take_ordinal(r);
    set_ordinal(r, ordinal, name);
    ALGEB result = name;
    ALGEB value = read_object(r);
    if (value) {
        result = local ? name : CopyNode(name);
        DAGWords(result)[1] = value;
        set_ordinal(r, ordinal, result);
    }
    if (withAttributes) {
        ALGEB attributes = read_object(r);
        if (!no_attributes(attributes)) {
            if (result == name && !local) {
                result = CopyNode(name);
                set_ordinal(r, ordinal, result);
            }
            DAGWords(result)[2] = attributes;
        }
    }
    return result;
}

ALGEB read_string(Reader *r)
{
    read_text(r, read_short(r), "invalid STRING dag length");
    ALGEB s = InstallCounted(r->scratch.data(), r->scratch.size(), false);
    int64_t ordinal = take_ordinal(r);
    set_ordinal(r, ordinal, s);
    ALGEB attributes = read_object(r);
    if (r->stringAttrsOff || attributes == DAGElem(s, 2) ||
        (no_attributes(attributes) && no_attributes(DAGElem(s, 2))))
        return s;
    /* every equal string shares the unique node: attributes go on a copy */
    ALGEB copy = CopyNode(s);
    DAGWords(copy)[2] = no_attributes(attributes) ? GetNULL() : attributes;
    set_ordinal(r, ordinal, copy);
    return copy;
}

/* 'c': a name given by its text and a reference that is not needed here. */
ALGEB read_named_reference(Reader *r)
{
    int64_t n = read_short(r);
    if (n < 0 || n > TEXT_LENGTH_MAX)
        fail("invalid object name length");
    read_text(r, n, "invalid object name length");
    std::string name = r->scratch;
    int64_t m = read_short(r);
    if (m < 3 || m > 20)
        fail("invalid object reference length");
    read_text(r, m, "invalid object reference length");
    return enter(r, naminstall(name.c_str()));
}

/* ------------------------------------------------------ numbers as nodes */

ALGEB read_float(Reader *r, bool withAttributes, int64_t S)
{
    int64_t ordinal = take_ordinal(r);
    set_ordinal(r, ordinal, PENDING_WORD);   /* in a caller's table too */
    ALGEB m = read_child(r, S);
    ALGEB e = read_child(r, S);
    /* newFLOAT makes sure that the exponent plus the mantissa's digits
       fits a word; two immediates always do, and need not be counted */
    ALGEB f = IsImmInt(m) && IsImmInt(e) ? new4(HDR(FLOAT), m, e, GetNULL()) : newFLOAT(m, e);
    if (withAttributes) {
        ALGEB g = newl2(5, HDR(FLOAT));
        memcpy(DAGWords(g) + 1, DAGWords(f) + 1, 3 * sizeof(ALGEB));
        f = g;
        DAGWords(f)[4] = read_child(r, S);
    }
    set_ordinal(r, ordinal, f);
    return f;
}

/* An integer object held as a raw machine word (an exponent). */
ALGEB read_raw_integer(Reader *r) { return (ALGEB)raw_integer(read_object(r)); }

ALGEB read_series(Reader *r)
{
    int64_t len = read_short(r);
    if (len < 2 || (len & 1) || len > SEQUENCE_LENGTH_MAX)
        fail("invalid SERIES dag length");
    claim(r, len - 1);
    Claimed c = numbered_claimed_node(r, SERIES, len);
    read_claimed_words(r, c, 1, 2, false, 0);
    for (ALGEB i = 2; i < (ALGEB)len; i += 2) {
        release(r, 2);
        ALGEB coefficient = read_object(r);
        *claimed_word(r, c, i) = coefficient;
        ALGEB exponent = read_raw_integer(r);
        *claimed_word(r, c, i + 1) = exponent;
    }
    return complete(r, c);
}

ALGEB read_zppoly(Reader *r)
{
    int64_t len = read_short(r);
    if (len < 3 || len > SEQUENCE_LENGTH_MAX)
        fail("invalid ZPPOLY dag length");
    claim(r, len - 1);
    Claimed c = numbered_claimed_node(r, ZPPOLY, len);
    read_claimed_words(r, c, 1, 3, false, 0);
    DotMZppolyWords form = DotMZppolyForm(DAGElem(c.x, 1), DAGElem(c.x, 2));
    if (form == DOTM_ZP_TOO_LARGE)
        fail("ZPPOLY modulus too large for this system");
    for (ALGEB i = 3; i < (ALGEB)len; i++) {
        release(r, 1);
        ALGEB w = form == DOTM_ZP_SHORT ? (ALGEB)(SWORD)read_short(r) : read_object(r);
        *claimed_word(r, c, i) = w;
    }
    return complete(r, c);
}

ALGEB read_sdpoly(Reader *r)
{
    int64_t len = read_short(r);
    if (len < 5 || len > SEQUENCE_LENGTH_MAX)
        fail("invalid SDPOLY dag length");
    claim(r, len - 1);
    Claimed c = numbered_claimed_node(r, SDPOLY, len);
    read_claimed_words(r, c, 1, 4, false, 0);
    ALGEB vars = DAGElem(c.x, 1);
    int64_t k = IsNodeOfType(vars, EXPSEQ) ? (int64_t)DAGLength(vars) : 2;
    if ((IsNodeOfType(vars, EXPSEQ) && k < 2) || (len - 4) % k != 0)
        fail("invalid SDPOLY indeterminates");
    for (ALGEB i = 4; i < (ALGEB)len; i += (ALGEB)k) {
        release(r, k);
        ALGEB coefficient = read_object(r);
        *claimed_word(r, c, i) = coefficient;
        for (ALGEB j = 1; j < (ALGEB)k; j++) {
            ALGEB exponent = read_raw_integer(r);
            *claimed_word(r, c, i + j) = exponent;
        }
    }
    return complete(r, c);
}

ALGEB read_hashtab(Reader *r)
{
    int64_t len = read_short(r);
    int64_t pairs = read_short(r);
    if (len < 1 || len > SEQUENCE_LENGTH_MAX || pairs < 0 || pairs > SEQUENCE_LENGTH_MAX)
        fail("invalid dag length");
    claim(r, 2 * pairs);
    /* The written bucket count is kept, so that the table is written back
       as it came. Empty buckets cost no input, though: a table gets no more
       of them than the larger of HASHTAB_FREE_BUCKETS and twice its pairs. */
    uint64_t buckets = (uint64_t)len - 1;
    if (buckets == 0 || (buckets & (buckets - 1)) != 0)
        buckets = RTABLE_HASH_BUCKETS;
    uint64_t most = HASHTAB_FREE_BUCKETS;
    while (most <= (uint64_t)pairs)
        most *= 2;
    if (buckets > most)
        buckets = most;
    /* Through getc the pairs that pay for the buckets are still to come:
       the table starts small and takes its full count once they are in. */
    uint64_t first = r->p || buckets <= HASHTAB_FREE_BUCKETS ? buckets : HASHTAB_FREE_BUCKETS;
    int64_t ordinal = take_ordinal(r);
    ALGEB t = newhashtab((ALGEB)first);
    set_ordinal(r, ordinal, t);
    if (first != buckets)
        start_moving(r, ordinal);
    for (int64_t i = 0; i < pairs; i++) {
        release(r, 2);
        ALGEB key = read_object(r);
        ALGEB value = read_object(r);
        if (key == 0)
            fail("invalid hash table key");
        hashinsert(key, value, t);
    }
    if (first == buckets)
        return t;
    /* keys that share a bucket of the full table shared one of the small
       table too, in the order they came: they keep it */
    ALGEB full = newhashtab((ALGEB)buckets);
    HashIterator it;
    for (int more = hashfirst(t, &it); more; more = hashnext(&it) != nullptr) {
        ALGEB *pair = hashcurrent(&it);
        hashinsert(pair[0], pair[1], full);
    }
    set_ordinal(r, ordinal, full);
    moves(r, ordinal);
    stop_moving(r, ordinal);
    return full;
}

/* ------------------------------------------------------------- rtables */

/*
** Where an rtable's data goes as it arrives. From a DotMText, whose rest the
** element count was checked against, straight into the block, made at full
** size; through getc into a buffer that grows with the data and is copied
** into the block once all of it is there.
*/
struct Block {
    unsigned char *p = nullptr;
    std::vector<unsigned char> grown;

    unsigned char *next(size_t n)
    {
        if (p) {
            unsigned char *at = p;
            p += n;
            return at;
        }
        size_t at = grown.size();
        grown.resize(at + n);
        return grown.data() + at;
    }
};

/* n elements of type T, as the format sends them. */
template <typename T, typename ReadOne>
void store(Block &out, SWORD n, ReadOne read_one)
{
    for (SWORD i = 0; i < n; i++) {
        T v = (T)read_one();
        memcpy(out.next(sizeof v), &v, sizeof v);
    }
}

void read_rtable_elements(Reader *r, ALGEB x, unsigned dims, unsigned type, unsigned storage,
                          const char *message)
{
    SWORD count = (SWORD)DAGElem(x, 6);
    bool sparse = storage == RT_SPARSE;
    /* characters each entry needs at the least */
    static const int64_t least[RT_DATATYPE_COUNT] = {1, 2, 1, 1, 1, 1, 16, 32, 8};
    /* the format has no elements for other codes */
    if (type >= RT_DATATYPE_COUNT || count < 0)
        fail(message);
    if (sparse) {
        /* the entries in use sit in the second-to-last word */
        SWORD used = (SWORD)DAGElem(x, DAGLength(x) - 2);
        if (used < 0 || used > count)
            fail(message);
    } else if (storage == RT_RECTANGULAR) {
        uint64_t product = 1;
        for (unsigned k = 0; k < dims; k++) {
            SWORD lo = (SWORD)DAGElem(x, 7 + 2 * k), hi = (SWORD)DAGElem(x, 8 + 2 * k);
            uint64_t extent = hi < lo ? 0 : (uint64_t)hi - (uint64_t)lo + 1;
            if (extent && product > UINT64_MAX / extent)
                fail(message);
            product *= extent;
        }
        if ((uint64_t)count != product)
            fail(message);
    }
    /* The other sparse storage keeps index words in its block as storage 0
       does, but the format sends only the values, which go after them. */
    size_t unsent = storage == RT_SPARSE_OTHER && count > 0 ? (size_t)count * dims * sizeof(ALGEB) : 0;
    Block out;
    if (r->p) {
        int64_t each = least[type] + (sparse ? (int64_t)dims : 0);
        if (count > ((r->end - r->p) - r->owed) / each)
            text_cut(r);
        claim(r, count * each);
        out.p = reinterpret_cast<unsigned char *>(RTableAllocData(x));
        if (count > 0 && !out.p)
            fail("not enough memory to allocate rtable");
        if (out.p) {
            memset(out.p, 0, unsent);
            out.p += unsent;
        }
    } else if (count == 0) {
        RTableAllocData(x);
    } else {
        /* a block beyond the build's memory fails before any of it is read,
           and the products below cannot overflow */
        RTableDataSize(x);
    }
    if (count == 0)
        return;
    if (sparse) {
        store<ALGEB>(out, count * (SWORD)dims, [r] { return (SWORD)read_short(r); });
        release(r, count * dims);
    }
    switch (type) {
    case RT_ANYTHING:
    case RT_COMPLEX_SFLOAT:
        for (SWORD i = 0; i < count * (SWORD)(type + 1); i++) {
            if (i % (type + 1) == 0)
                release(r, (int64_t)type + 1);
            ALGEB e = read_object(r);
            memcpy(out.next(sizeof e), &e, sizeof e);
        }
        break;
    case RT_INTEGER1:
        store<int8_t>(out, count, [r] { return read_short(r); });
        break;
    case RT_INTEGER2:
        store<int16_t>(out, count, [r] { return read_short(r); });
        break;
    case RT_INTEGER4:
        store<int32_t>(out, count, [r] { return read_short(r); });
        break;
    case RT_INTEGER8:
        store<int64_t>(out, count, [r] { return read_int64(r); });
        break;
    case RT_FLOAT8:
    case RT_COMPLEX8:
        store<uint64_t>(out, count * (SWORD)(type - 5), [r] { return read_double_bits(r); });
        break;
    case RT_FLOAT4:
        store<uint32_t>(out, count, [r] { return read_float32_bits(r); });
        break;
    }
    if (type != RT_ANYTHING && type != RT_COMPLEX_SFLOAT)
        release(r, count * least[type]);
    if (!r->p) {
        unsigned char *block = reinterpret_cast<unsigned char *>(RTableAllocData(x));
        if (!block)
            fail("not enough memory to allocate rtable");
        memset(block, 0, unsent);
        memcpy(block + unsent, out.grown.data(), out.grown.size());
    }
}

/* Flag fields in the order the format lists them, with their widths. */
struct FlagField {
    int shift;
    unsigned mask;
};
constexpr FlagField kFlagFields[7] = {
    {RT_DATATYPE_SHIFT, RT_DATATYPE_MASK}, {RT_SHAPE_SHIFT, RT_SHAPE_MASK},
    {RT_STORAGE_SHIFT, RT_STORAGE_MASK},   {RT_C_ORDER_BIT, 1},
    {RT_READONLY_BIT, 1},                  {RT_NO_WALK_BIT, 1},
    {0, RT_DIMS_MASK},
};

ALGEB read_rtable(Reader *r)
{
    int64_t written = read_short(r);
    if (written < 1 || written > 133)
        fail("invalid RTABLE dag length");
    ALGEB x = enter(r, newl2((ALGEB)written + RTABLE_BOUND_WORDS, HDR(RTABLE)));
    ALGEB *w = DAGWords(x);
    w[2] = read_object(r);
    w[3] = read_object(r);
    if (!IsNodeOfType(w[3], EXPSEQ))
        w[3] = new2(HDR(EXPSEQ), w[3]);
    w[4] = read_object(r);
    int64_t marker = read_short(r);
    ALGEB flags = 0;
    if (marker >= 448 && marker <= 575) {
        for (const FlagField &f : kFlagFields) {
            int64_t v = read_short(r);
            if (v < 0 || (uint64_t)v > f.mask)
                fail("invalid RTABLE dag length");
            flags |= (ALGEB)v << f.shift;
        }
    } else {
        /* an older packed flag word */
        flags = (((ALGEB)marker >> 1) & ~(ALGEB)RT_DIMS_MASK) | ((ALGEB)marker & RT_DIMS_MASK);
    }
    flags &= ~((ALGEB)1 << RT_NO_WALK_BIT);
    unsigned dims = flags & RT_DIMS_MASK;
    /* the dimensions' bounds must fit the length written */
    if (written < 7 + 2 * (int64_t)dims)
        fail("invalid RTABLE dag length");
    int64_t room = 2 * (int64_t)dims > RTABLE_BOUND_WORDS ? 2 * (int64_t)dims : RTABLE_BOUND_WORDS;
    ALGEB len = (ALGEB)(written + room - 2 * (int64_t)dims);
    SetDAGLength(x, len);
    w[5] = flags;
    claim(r, written - 6);
    for (ALGEB i = 6; i < 7 + 2 * (ALGEB)dims; i++)
        w[i] = (ALGEB)(SWORD)read_short(r);
    for (ALGEB i = 7 + (ALGEB)room; i < len; i++)
        w[i] = (ALGEB)(SWORD)read_short(r);
    release(r, written - 6);
    unsigned type = (flags >> RT_DATATYPE_SHIFT) & RT_DATATYPE_MASK;
    unsigned storage = (flags >> RT_STORAGE_SHIFT) & RT_STORAGE_MASK;
    if (type == RT_ANYTHING && storage == RT_SPARSE && !is_name(w[2], "sfloat")) {
        ALGEB data = read_object(r);
        if (data != 0 && !IsNodeOfType(data, HASHTAB))
            fail("invalid RTABLE dag length");
        w[1] = data;
        w[6] = 0;
        return x;
    }
    read_rtable_elements(r, x, dims, type, storage, "invalid RTABLE dag length");
    return x;
}

/* 'W': a rectangular rtable of doubles. */
ALGEB read_hfarray(Reader *r)
{
    int64_t n = read_short(r);
    if (n < 3 || !(n & 1) || (n - 3) / 2 > RT_DIMS_MASK)
        fail("invalid HFARRAY dag length");
    unsigned dims = (unsigned)((n - 3) / 2);
    int64_t room = 2 * (int64_t)dims > RTABLE_BOUND_WORDS ? 2 * (int64_t)dims : RTABLE_BOUND_WORDS;
    ALGEB len = (ALGEB)(7 + room + 2);
    ALGEB x = enter(r, newl2(len, HDR(RTABLE)));
    ALGEB *w = DAGWords(x);
    w[2] = naminstall("anything");
    w[3] = GetNULL();
    w[4] = GetNULL();
    w[5] = (ALGEB)RT_FLOAT8 << RT_DATATYPE_SHIFT | (ALGEB)RT_RECTANGULAR << RT_STORAGE_SHIFT | dims;
    claim(r, n - 2);
    for (ALGEB i = 6; i < 7 + 2 * (ALGEB)dims; i++)
        w[i] = (ALGEB)(SWORD)read_short(r);
    release(r, n - 2);
    read_rtable_elements(r, x, dims, RT_FLOAT8, RT_RECTANGULAR, "invalid HFARRAY dag length");
    return x;
}

/* ---------------------------------------------------------- procedures */

/* Word 9 as an evaluation order: an EXPSEQ of entries becomes a BINARY. */
ALGEB evaluation_order(ALGEB order, ALGEB params)
{
    if (!IsNodeOfType(params, EXPSEQ))
        fail("invalid PROC evaluation order permutation");
    ALGEB plen = DAGLength(params);
    if (IsNodeOfType(order, BINARY) || IsNodeOfType(order, EXPSEQ)) {
        ALGEB len = DAGLength(order);
        if (len < 2 || len > plen + 1)
            fail("invalid PROC evaluation order permutation length");
        ALGEB b = newBinary(len, 0);
        for (ALGEB i = 1; i < len; i++) {
            ALGEB e = DAGElem(order, i);
            SWORD v = IsNodeOfType(order, BINARY) ? (SWORD)e : raw_integer(e);
            if (v < 0 || (ALGEB)v >= plen)
                fail("invalid PROC evaluation order permutation entry");
            DAGWords(b)[i] = (ALGEB)v;
        }
        return b;
    }
    fail("invalid PROC evaluation order permutation");
}

ALGEB single_order(ALGEB params)
{
    if (!IsNodeOfType(params, EXPSEQ))
        fail("invalid PROC evaluation order permutation");
    ALGEB b = newBinary(2, 0);
    DAGWords(b)[1] = DAGLength(params) - 1;
    return b;
}

bool builtin_number(ALGEB w)
{
    if (!IsImmInt(w))
        return false;
    SWORD n = ImmValue(w);
    return (n >= 203 && n <= 472) || (n >= 550 && n <= 653);
}

/* An option `builtin` with the builtin's number in word 5 is followed by
   the builtin's name: the option becomes builtin = name. */
void builtin_option(Reader *r, ALGEB proc)
{
    ALGEB options = DAGElem(proc, 3);
    if (!IsNodeOfType(options, EXPSEQ))
        return;
    for (ALGEB i = 1; i < DAGLength(options); i++) {
        ALGEB o = DAGElem(options, i);
        if (!is_name(o, "builtin") || !builtin_number(DAGElem(proc, 5)))
            continue;
        ALGEB name = read_object(r);
        if (!IsNodeOfType(name, NAME))
            fail("name for built-in PROC expected");
        /* the sequence may be shared through a back reference */
        ALGEB copy = CopyNode(options);
        DAGWords(copy)[i] = new3(HDR(EQUATION), o, name);
        DAGWords(proc)[3] = copy;
        DAGWords(proc)[5] = GetNULL();
        return;
    }
}

ALGEB read_proc(Reader *r, DotMKind kind, int64_t S)
{
    /* forms with a stated length: the shorter of the two it may have, and
       the words it leaves out of the node */
    static const struct {
        DotMKind kind;
        int64_t shortest, omitted;
    } forms[] = {{DMK_PROC_FULL, 11, 0}, {DMK_PROC_ORDER, 10, 1}, {DMK_PROC_COMPACT, 9, 2},
                 {DMK_PROC_PERM, 10, 1}};
    int64_t len = 11;   /* of the node */
    int64_t stated = 0;
    for (const auto &f : forms) {
        if (f.kind != kind)
            continue;
        stated = read_short(r);
        if (stated != f.shortest && stated != f.shortest + 1)
            fail("invalid PROC dag length");
        len = stated + f.omitted;
    }
    ALGEB x = enter(r, newl2((ALGEB)len, HDR(PROC)));
    ALGEB *w = DAGWords(x);
    ALGEB words = kind == DMK_PROC_OLDEST ? 7 : 8;
    for (ALGEB i = 1; i <= words; i++)
        w[i] = read_child(r, S);
    if (kind == DMK_PROC_OLDEST)
        w[8] = GetNULL();
    w[10] = GetNULL();
    bool ordered = kind == DMK_PROC_FULL || kind == DMK_PROC_ORDER || kind == DMK_PROC_PERM;
    ALGEB order = ordered ? read_child(r, S) : 0;
    if (kind == DMK_PROC_FULL)
        w[10] = read_child(r, S);
    if (kind == DMK_PROC_PERM && stated == 11)
        w[11] = read_child(r, S);
    else if (len == 12 && kind != DMK_PROC_PERM)
        w[11] = read_child(r, S);
    w[9] = ordered ? evaluation_order(order, w[1]) : single_order(w[1]);
    builtin_option(r, x);
    return x;
}

/* ------------------------------------------------------------- modules */

bool module_marks(const Reader *r) { return r->globalize && r->moduleFlags; }
bool any_module_mark(const Reader *r) { return r->globalize || r->moduleFlags; }

ALGEB read_moddef(Reader *r, bool other, int64_t S)
{
    int64_t len = 10;
    if (other) {
        len = read_short(r);
        if (len != 13)
            fail("unsupported MODDEF dag length");
    }
    claim(r, len - 1);
    ALGEB x = read_node(r, MODDEF, (ALGEB)len, S, true);
    if (module_marks(r))
        SetHeaderBit(x, HB_ENV);
    if (any_module_mark(r) && is_module_name(DAGElem(x, 9)))
        DAGWords(x)[9] = GetNULL();
    if (module_marks(r))
        SetHeaderBit(x, HB_MODULE_MARK);
    return x;
}

ALGEB read_module(Reader *r)
{
    int64_t ordinal = take_ordinal(r);
    ALGEB x = newl2(4, HDR(MODULE));
    set_ordinal(r, ordinal, x);
    ALGEB *w = DAGWords(x);
    r->level = 2;
    w[1] = read_object(r);
    r->level = 0;
    w[2] = read_object(r);
    r->level = 2;
    w[3] = read_object(r);
    if (!IsNodeOfType(w[2], MODDEF)) {
        if (!any_module_mark(r) && is_module_name(w[2])) {
            set_ordinal(r, ordinal, 0);
            return 0;
        }
        fail("invalid MODDEF in MODULE");
    }
    if (any_module_mark(r))
        SetHeaderBit(w[2], HB_ENV);
    if (module_marks(r))
        SetHeaderBit(x, HB_MODULE_MARK);
    return x;
}

/* The NAME of an export: the name itself, or the name of name::type. */
ALGEB export_name(ALGEB e)
{
    if (IsNodeOfType(e, DCOLON))
        e = DAGElem(e, 1);
    if (!IsNodeOfType(e, NAME))
        fail("invalid dag length");
    return e;
}

/* The export as the definition holds it, its name made unique. */
ALGEB unique_export(ALGEB e)
{
    ALGEB name = naminstall(NodeText(export_name(e)));
    if (IsNodeOfType(e, DCOLON))
        return new3(HDR(DCOLON), name, DAGElem(e, 2));
    return name;
}

ALGEB instance(ALGEB e, ALGEB value, ALGEB attributes)
{
    return newLocalName(NodeText(export_name(e)), value,
                        no_attributes(attributes) ? GetNULL() : attributes);
}

/* A record's definition: word 3 its options, word 4 its exports. */
ALGEB record_definition(ALGEB options, ALGEB exports)
{
    ALGEB d = newl2(10, HDR(MODDEF));
    for (int i = 1; i < 10; i++)
        DAGWords(d)[i] = GetNULL();
    DAGWords(d)[3] = options;
    DAGWords(d)[4] = exports;
    return d;
}

/* 'u' (triples of export, value, attributes), 'x' and '{' (pairs). */
ALGEB read_record(Reader *r, DotMKind kind)
{
    int64_t n = read_short(r);
    int per = kind == DMK_RECORD ? 3 : 2;
    if (n < 1 || n > SEQUENCE_LENGTH_MAX)
        fail("invalid dag length");
    claim(r, (n - 1) * per);
    int64_t ordinal = take_ordinal(r);
    ALGEB module = newl2(4, HDR(MODULE));
    set_ordinal(r, ordinal, module);
    Claimed exports = claimed_node(r, EXPSEQ, (ALGEB)n, 0);
    Claimed locals = claimed_node(r, EXPSEQ, (ALGEB)n, 0);
    ALGEB kept = 1;
    bool uneval = false;
    for (int64_t i = 1; i < n; i++) {
        release(r, per);
        ALGEB e = read_object(r);
        ALGEB value = read_object(r);
        ALGEB attributes = per == 3 ? read_object(r) : GetNULL();
        if (i == 1 && kind == DMK_RECORD && is_name(export_name(e), " $") && value == ImmInt(0)) {
            uneval = true;
            continue;
        }
        ALGEB name = unique_export(e);
        *claimed_word(r, exports, kept) = name;
        ALGEB local = instance(e, value, attributes);
        *claimed_word(r, locals, kept) = local;
        kept++;
    }
    SetDAGLength(exports.x, kept);
    SetDAGLength(locals.x, kept);
    if (kept == 1) {
        exports.x = GetNULL();
        locals.x = GetNULL();
    }
    ALGEB record = naminstall("record");
    ALGEB options;
    if (kind == DMK_PACKED_RECORD)
        options = new3(HDR(EXPSEQ), record, naminstall("packed"));
    else if (kind == DMK_SQUEEZED_RECORD)
        options = new3(HDR(EXPSEQ), record, naminstall("squeezed"));
    else if (uneval)
        options = new3(HDR(EXPSEQ), record, naminstall("uneval"));
    else
        options = new2(HDR(EXPSEQ), record);
    DAGWords(module)[1] = locals.x;
    DAGWords(module)[2] = record_definition(options, exports.x);
    DAGWords(module)[3] = GetNULL();
    if (uneval)
        SetHeaderBit(module, HB_RECORD);
    if (kind == DMK_PACKED_RECORD)
        SetHeaderBit(module, HB_UNIQUE);
    if (kind == DMK_SQUEEZED_RECORD)
        SetHeaderBit(module, HB_TABLE_EVAL);
    return module;
}

/* The instances of one name sequence of an object module: a count, then a
   value and attributes per name. Returns the instances and stores the
   names made unique in *names. */
ALGEB read_instances(Reader *r, ALGEB sequence, ALGEB *names)
{
    if (!IsNodeOfType(sequence, EXPSEQ))
        fail("invalid dag length");
    int64_t n = read_short(r);
    if (n != (int64_t)DAGLength(sequence))
        fail("invalid dag length");
    claim(r, 2 * (n - 1));
    ALGEB locals = n == 1 ? GetNULL() : newl2((ALGEB)n, HDR(EXPSEQ));
    ALGEB unique = n == 1 ? GetNULL() : newl2((ALGEB)n, HDR(EXPSEQ));
    for (int64_t i = 1; i < n; i++) {
        release(r, 2);
        ALGEB value = read_object(r);
        ALGEB attributes = read_object(r);
        ALGEB e = DAGElem(sequence, (ALGEB)i);
        DAGWords(locals)[i] = instance(e, value, attributes);
        DAGWords(unique)[i] = unique_export(e);
    }
    *names = unique;
    return locals;
}

ALGEB read_object_module(Reader *r)
{
    int64_t ordinal = take_ordinal(r);
    ALGEB module = newl2(4, HDR(MODULE));
    set_ordinal(r, ordinal, module);
    ALGEB first = read_object(r);
    ALGEB second = read_object(r);
    ALGEB exports, others;
    DAGWords(module)[1] = read_instances(r, first, &exports);
    DAGWords(module)[3] = read_instances(r, second, &others);
    ALGEB d = read_object(r);
    if (!IsNodeOfType(d, MODDEF) || DAGLength(d) < 5)
        fail("invalid MODDEF in MODULE");
    DAGWords(d)[4] = exports;
    DAGWords(d)[2] = others;
    SetHeaderBit(d, HB_ENV);
    DAGWords(module)[2] = d;
    if (module_marks(r))
        SetHeaderBit(module, HB_MODULE_MARK);
    return module;
}

/* -------------------------------------------------------------- objects */

/* Children of each fixed-arity node type (without attributes). */
int fixed_arity(DAGType t)
{
    switch (t) {
    case UNEVAL: case NOT: case READ: case SAVE: case ERROR: case RETURN:
        return 1;
    case RATIONAL: case MEMBER: case TABLEREF: case DCOLON: case CATENATE: case POWER:
    case EQUATION: case INEQUAT: case LESSEQ: case LESSTHAN: case AND: case OR: case XOR:
    case IMPLIES: case RANGE: case ASSIGN:
        return 2;
    case STOP: case BREAK: case NEXT:
        return 0;
    default:
        return -1;
    }
}

bool unit_head(ALGEB head)
{
    if (is_name(head, "Unit"))
        return true;
    return IsNodeOfType(head, MEMBER) && DAGLength(head) >= 3 && is_name(DAGElem(head, 1), "Units") &&
           is_name(DAGElem(head, 2), "Unit");
}

ALGEB read_function(Reader *r, bool withAttributes, int64_t S)
{
    ALGEB len = withAttributes ? 4 : 3;
    ALGEB x = enter(r, newl2(len, HDR(FUNCTION)));
    DAGWords(x)[1] = read_child(r, S);
    DAGWords(x)[2] = read_child(r, S);
    if (!IsNodeOfType(DAGElem(x, 2), EXPSEQ))
        fail("invalid arguments to function, expseq expected");
    if (withAttributes) {
        DAGWords(x)[3] = read_child(r, S);
        if (unit_head(DAGElem(x, 1)))
            DAGWords(x)[3] = GetNULL();
    }
    return x;
}

ALGEB read_sequence(Reader *r, DAGType t, int64_t S)
{
    int64_t len = read_short(r);
    if (t == FOR && (len < 5 || len > 8))
        fail("invalid FOR dag length");
    if (t == DEBUG && (len < 1 || len > 6))
        fail("invalid DEBUG dag length");
    if (len < 1 || len > SEQUENCE_LENGTH_MAX)
        fail("invalid dag length");
    claim(r, len - 1);
    if (t == EXPSEQ && len == 1)
        return enter(r, GetNULL());
    /* a FOR of odd length gets `false` as its last word */
    ALGEB size = (ALGEB)len + (t == FOR && (len & 1));
    Claimed c = numbered_claimed_node(r, t, (int64_t)size);
    read_claimed_words(r, c, 1, (ALGEB)len, true, S);
    if (size != (ALGEB)len)
        *claimed_word(r, c, (ALGEB)len) = naminstall("false");
    return complete(r, c);
}

ALGEB read_list(Reader *r, DAGType t, bool withAttributes, bool bindings, int64_t S)
{
    const char *message = bindings ? "invalid binding list length" : "invalid LIST or SET dag length";
    int64_t count1 = read_short(r);
    if (count1 < 1 || count1 > SEQUENCE_LENGTH_MAX)
        fail(message);
    claim(r, count1 - 1);
    ALGEB x = enter(r, newl2(withAttributes ? 3 : 2, HDR(t)));
    DAGWords(x)[1] = read_inline_sequence(r, count1, S);
    if (withAttributes)
        DAGWords(x)[2] = read_child(r, S);
    if (bindings)
        SetHeaderBit(x, HB_UNIQUE);
    return x;
}

ALGEB read_table(Reader *r, int64_t S)
{
    ALGEB x = enter(r, newl2(4, HDR(TABLE)));
    read_children(r, x, 1, 4, S, false);
    if (is_name(DAGElem(x, 2), "eval")) {
        DAGWords(x)[2] = naminstall("false");
        SetHeaderBit(x, HB_TABLE_EVAL);
    }
    return x;
}

/* LOCAL, PARAM and LEXICAL hold their index as a machine word. */
ALGEB context_node(Reader *r, DAGType t, SWORD index)
{
    return enter(r, new2(HDR(t), (ALGEB)index));
}

/* The index of a LOCAL, PARAM or plain LEXICAL, sent as index + 2: the
   writer adds in the word's own arithmetic, so an index near one end of
   the word arrives near the other, and taking the 2 off wraps it back. */
SWORD index_less_two(int64_t v)
{
    return (SWORD)((ALGEB)v - 2);
}

SWORD unfold(int64_t v)
{
    return (v & 1) ? (SWORD)(-(v / 2)) : (SWORD)(v / 2);
}

[[gnu::always_inline]] inline ALGEB read_tagged(Reader *r, int tag, int64_t S);

bool is_empty_word(int tag)
{
    const DotMTagInfo *info = DotMTagLookup(tag);
    return info && info->kind == DMK_NULLWORD;
}

ALGEB read_object(Reader *r)
{
    int tag = next_char(r);
    /* The writer puts an empty word (a name's missing value) without a
       level, at its deepest level too: the text it wrote reads back. */
    if (r->depth >= DOTM_MAX_NESTING && !is_empty_word(tag))
        fail("expression nesting too deep");
    int64_t S = r->level;
    r->level = S - 1;
    r->depth++;
    ALGEB x = read_tagged(r, tag, S);
    r->depth--;
    return x;
}

/* The tag table's row of each character, looked up once per process: one
   is needed for every object read. */
const DotMTagInfo *tag_row(int tag)
{
    static const struct Rows {
        const DotMTagInfo *row[128];
        Rows()
        {
            for (int c = 0; c < 128; c++)
                row[c] = DotMTagLookup(c);
        }
    } rows;
    return rows.row[tag & 127];
}

inline ALGEB read_tagged(Reader *r, int tag, int64_t S)
{
    const DotMTagInfo *info = tag_row(tag);
    if (!info)
        fail_tag(tag == 'k' ? 133 : 0, tag);
    DAGType t = (DAGType)info->type;
    switch (info->kind) {
    case DMK_NODE:
    case DMK_NODE_ATTR: {
        bool attrs = info->kind == DMK_NODE_ATTR;
        switch (t) {
        case INTNEG:
        case INTPOS:
            return enter(r, read_integer(r, t == INTNEG));
        case FLOAT:
            return read_float(r, attrs, S);
        case HFLOAT:
            return enter(r, NewHFloatBits(read_double_bits(r)));
        case STRING:
            return read_string(r);
        case NAME:
            return read_name(r, attrs, S);
        case FUNCTION:
            return read_function(r, attrs, S);
        case LIST:
        case SET:
            return read_list(r, t, attrs, false, S);
        case PROD: case SUM: case EXPSEQ: case FOR: case IF: case STATSEQ: case TRY: case USE:
        case DEBUG:
            return read_sequence(r, t, S);
        case COMPLEX: {
            int64_t len = read_short(r);
            if (len != 2 && len != 3)
                fail("invalid COMPLEX dag length");
            return read_node(r, COMPLEX, (ALGEB)len, S, false);
        }
        case SERIES:
            return read_series(r);
        case ZPPOLY:
            return read_zppoly(r);
        case SDPOLY:
            return read_sdpoly(r);
        case POLY:
            fail("notimpl: POLY");
        case LOCAL:
            return context_node(r, LOCAL, index_less_two(read_short(r)));
        case PARAM:
            return context_node(r, PARAM, index_less_two(read_short(r)));
        case LEXICAL:
            return context_node(r, LEXICAL, unfold(read_short(r)));
        case TABLE:
            return read_table(r, S);
        case RTABLE:
            return read_rtable(r);
        case MODDEF:
            return read_moddef(r, false, S);
        case MODULE:
            return read_module(r);
        case HASHTAB:
            return read_hashtab(r);
        default: {
            int arity = fixed_arity(t);
            if (arity < 0)
                fail_tag(t, tag);
            return read_node(r, t, (ALGEB)(arity + 1 + (attrs ? 1 : 0)), S, false);
        }
        }
    }
    case DMK_PARAM_SHORT:
        return context_node(r, PARAM, info->index);
    case DMK_PROC_FULL:
    case DMK_PROC_COMPACT:
    case DMK_PROC_ORDER:
    case DMK_PROC_OLDEST:
    case DMK_PROC_PAIRED:
    case DMK_PROC_PERM:
        return read_proc(r, info->kind, S);
    case DMK_MODDEF_LONG:
        return read_moddef(r, true, S);
    case DMK_OPERAND_PREFIX: {
        int c = next_char(r);
        if (c != '[' && c != '\\')
            fail_tag(149, c);
        return read_node(r, c == '[' ? BREAK : NEXT, 2, S, false);
    }
    case DMK_BACKREF:
        return back_reference(r);
    case DMK_NULLWORD:
        return 0;
    case DMK_RESERVED:
        fail("invalid SERIALIZED_OBJECT_TAG_CASE");
    case DMK_NAMED_REF:
        return read_named_reference(r);
    case DMK_LEXICAL_PLAIN:
        return context_node(r, LEXICAL, index_less_two(read_short(r)));
    case DMK_LOCAL_FOLDED:
        return context_node(r, LOCAL, unfold(read_short(r)));
    case DMK_PARAM_FOLDED:
        return context_node(r, PARAM, unfold(read_short(r)));
    case DMK_HFARRAY:
        return read_hfarray(r);
    case DMK_BINDINGS:
        return read_list(r, LIST, false, true, S);
    case DMK_RECORD:
    case DMK_PACKED_RECORD:
    case DMK_SQUEEZED_RECORD:
        return read_record(r, info->kind);
    case DMK_OBJECT_MODULE:
        return read_object_module(r);
    case DMK_UNUSED:
        break;
    }
    fail_tag(0, tag);
}

/* -------------------------------------------------------------- set-up */

int stdin_getc(void *) { return getchar(); }

void report_end(void *, int64_t position)
{
    fprintf(stderr, "Input Error at %lld: %s\n", (long long)position, "unexpected end of input");
}

void report_error(void *, int64_t position, const char *message)
{
    fprintf(stderr, "Input Error at %lld: %s\n", (long long)position, message);
}

void report_warning(void *, int64_t position, const char *message)
{
    printf("Warning(%lld): %s\n", (long long)position, message);
}

void setup(Reader *r, DotMGetCharProc getc, DotMEndProc eoi, DotMInputErrorProc onError,
           DotMInputErrorProc warning, int32_t options, void *globalize, ALGEB ordinals, void *user,
           void *errorUser)
{
    r->getc = getc ? getc : stdin_getc;
    r->user = user;
    r->text = nullptr;
    r->p = r->end = nullptr;
    if (getc == DotMTextGetChar && user) {
        r->text = static_cast<DotMText *>(user);
        size_t next = r->text->next < r->text->length ? r->text->next : r->text->length;
        r->p = reinterpret_cast<const unsigned char *>(r->text->text) + next;
        r->end = reinterpret_cast<const unsigned char *>(r->text->text) + r->text->length;
    }
    r->eoi = eoi ? eoi : report_end;
    r->onError = onError ? onError : report_error;
    r->warning = warning ? warning : report_warning;
    r->errorUser = errorUser ? errorUser : user;
    r->origin = r->p;
    r->position = 0;
    r->counter = r->counterStart = 0;
    r->level = 0;
    r->depth = 0;
    r->owed = 0;
    r->keepDitto = options & DOTM_KEEP_DITTO;
    r->stringAttrsOff = options & DOTM_NO_STRING_ATTRS;
    r->moduleFlags = options & DOTM_MODULE_FLAGS;
    r->breakNames = options & DOTM_BREAK_NAMES;
    r->globalize = globalize;
    r->table = IsNodeOfType(ordinals, HASHTAB) ? ordinals : 0;
    r->hasMessage = false;
    r->moved = false;
}

/* Hands back how far a DotMText was read. */
void finish(Reader *r)
{
    if (r->text)
        r->text->next = (size_t)(r->p - reinterpret_cast<const unsigned char *>(r->text->text));
}

} // namespace

int DotMTextGetChar(void *text)
{
    DotMText *t = static_cast<DotMText *>(text);
    if (!t || t->next >= t->length)
        return -1;
    return (unsigned char)t->text[t->next++];
}

namespace {

/* Input too large for the reader's own records (a long text, the record
   of what a growing node's reader took) fails the read as any error does:
   what the records hold is let go first, then the failure is reported once
   and is the result. */
ALGEB out_of_memory(Reader *r)
{
    std::string().swap(r->scratch);
    std::string().swap(r->record);
    decltype(r->moving)().swap(r->moving);
    const char *message = "out of memory";
    r->hasMessage = true;
    r->onError(r->errorUser, where(r), message);
    return new2(HDR(ERROR), strinstall(message));
}

/* One object, read from the counter and position the call starts from. */
ALGEB read_top(Reader *r, int64_t *counterSlot, int64_t *positionSlot)
{
    if (counterSlot)
        r->counter = r->counterStart = (int32_t)*counterSlot;
    if (positionSlot)
        set_position(r, *positionSlot);
    ALGEB result;
    try {
        ErrorProcGuard guard(raise_parse_error, r);
        result = read_object(r);
    } catch (const orvandel::tavix::parse_error &) {
        result = r->hasMessage ? new2(HDR(ERROR), strinstall(r->message.c_str())) : 0;
    } catch (const std::bad_alloc &) {
        result = out_of_memory(r);
    }
    return result;
}

} // namespace

ALGEB ParseDotM(DotMGetCharProc getc, DotMEndProc eoi, DotMInputErrorProc onError,
                DotMInputErrorProc warning, int32_t options, void *globalize, ALGEB ordinals,
                int64_t *counterSlot, int64_t *positionSlot, void *user, void *errorUser)
{
    Reader r;
    setup(&r, getc, eoi, onError, warning, options, globalize, ordinals, user, errorUser);
    ALGEB result = read_top(&r, counterSlot, positionSlot);
    finish(&r);
    Reader *last = &r;
    Reader again;
    DotMText recorded{r.record.data(), r.record.size(), 0};
    if (r.moved && result && !r.hasMessage) {
        /* read through getc, a node that moved as it grew was referenced
           from inside itself: the characters, all of them read now, are
           read once more as a text, whose nodes are made at full length */
        setup(&again, DotMTextGetChar, eoi, onError, warning, options, globalize, ordinals, &recorded,
              errorUser ? errorUser : user);
        again.user = user;   /* for eoi: the text itself needs no getc */
        result = read_top(&again, counterSlot, positionSlot);
        last = &again;
    }
    if (counterSlot)
        *counterSlot = last->counter;
    if (positionSlot)
        *positionSlot = where(last);
    return result;
}

namespace {

/* The type ParseTypeDotM gives for a tag that it need not read past. */
int64_t tag_type(const DotMTagInfo *info)
{
    if (!info)
        return 0;
    switch (info->kind) {
    case DMK_NODE:
    case DMK_NODE_ATTR:
        return info->type;
    case DMK_PROC_FULL:
    case DMK_PROC_COMPACT:
    case DMK_PROC_OLDEST:
    case DMK_PROC_PAIRED:
        return PROC;
    case DMK_PARAM_SHORT:
    case DMK_PARAM_FOLDED:
        return PARAM;
    case DMK_LEXICAL_PLAIN:
        return LEXICAL;
    case DMK_LOCAL_FOLDED:
        return LOCAL;
    case DMK_BINDINGS:
        return LIST;
    case DMK_RECORD:
        return MODULE;
    case DMK_NAMED_REF:
        return NAME;
    default:
        return 0;
    }
}

int64_t peek_type(Reader *r)
{
    if (r->depth >= DOTM_MAX_NESTING)
        fail("expression nesting too deep");
    int tag = next_char(r);
    const DotMTagInfo *info = DotMTagLookup(tag);
    if (info && info->kind == DMK_NODE && info->type == ASSIGN) {
        read_object(r);
        r->depth++;
        int64_t t = peek_type(r);
        r->depth--;
        return t;
    }
    if (info && info->type == NAME && (info->kind == DMK_NODE || info->kind == DMK_NODE_ATTR)) {
        read_text(r, read_short(r), "invalid NAME dag length");
        r->depth++;
        int64_t t = peek_type(r);
        r->depth--;
        return t ? t : (int64_t)NAME;
    }
    return tag_type(info);
}

} // namespace

int64_t ParseTypeDotM(DotMGetCharProc getc, DotMEndProc eoi, DotMInputErrorProc onError,
                      DotMInputErrorProc warning, int32_t options, void *globalize, ALGEB ordinals,
                      void *user)
{
    Reader r;
    setup(&r, getc, eoi, onError, warning, options, globalize, ordinals, user, nullptr);
    r.errorUser = nullptr;
    int64_t type;
    try {
        ErrorProcGuard guard(raise_parse_error, &r);
        type = peek_type(&r);
    } catch (const orvandel::tavix::parse_error &) {
        type = 0;
    } catch (const std::bad_alloc &) {
        type = 0;
    }
    finish(&r);
    return type;
}

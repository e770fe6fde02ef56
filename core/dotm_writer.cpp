/*
** The .m writer.
**
** WriteDotMObject walks the expression in pre-order. Every object it begins
** takes the next ordinal; an expression word is entered in the ordinal table
** under it, so that a later occurrence below the top level is written as 'F'
** and that ordinal. Objects that stand for no word of the caller's expression
** (a raw machine integer sent as an integer object, the sequences and
** equations that the rewrites make up) take an ordinal but are never entered:
** a raw 5 has the same bits as the immediate integer 1, and a made-up object
** has no word a later reference could name.
**
** Every failure ends the call: the message goes to the caller's onError
** through the error procedure pushed here, print_error unwinds to PrintDotM,
** and the result says the text is incomplete.
*/
#include "core/dotm_writer.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/dotm_format.h"
#include "core/errors.h"
#include "core/exceptions.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/outputsink.h"
#include "core/thread_kept.h"
#include "core/constants.h"

namespace {

/* Characters wait here and go to the sink in runs, which lets the sink make
   its column checks once per run; a failure hands on what waits before it
   reports, so the caller sees the same characters in the same order. */
enum { OUT_ROOM = 512 };

/* A FLOAT whose parts are being written. The reader numbers a float before
   its parts but has the float only after them, so a reference to it from
   inside them (data with a cycle through the float) could not be read. */
struct OpenFloat {
    int64_t ordinal;
    const OpenFloat *outer;
};

struct Writer {
    bool noValues;
    bool attrNames;     /* option bit 3 or 9 */
    bool compact;
    int32_t depth;
    int32_t valueDepth;
    int64_t counter;
    int64_t preserve;
    const OpenFloat *openFloats;   /* innermost first, or null */
    ALGEB ordinals;     /* a caller's table */
    struct OrdinalMap *own;   /* or the call's own numbering */
    OutputSink *sink;
    int used;           /* characters waiting in out */
    char out[OUT_ROOM];
};

/* ---- characters ---- */

[[gnu::noinline]] void flush_out(Writer *w)
{
    int n = w->used;
    w->used = 0;
    SinkPutChars(w->sink, w->out, (size_t)n);
}

/* Where up to n characters may be written (n is at most OUT_ROOM). */
inline char *room(Writer *w, int n)
{
    if (OUT_ROOM - w->used < n)
        flush_out(w);
    return w->out + w->used;
}

inline void put(Writer *w, char c)
{
    *room(w, 1) = c;
    w->used++;
}

[[gnu::noinline]] void put_short(Writer *w, int64_t v)
{
    w->used += DotMEncodeShort(v, room(w, DOTM_SHORT_MAX));
}

[[gnu::noinline]] void put_text(Writer *w, const char *text, size_t n)
{
    put_short(w, (int64_t)n);
    for (size_t i = 0; i < n; i++)
        w->used += DotMEncodeTextByte((unsigned char)text[i], room(w, 1 + DOTM_SHORT_MAX));
}

/* The bits of an IEEE value: 16 digits for a double, 8 for a single. */
[[gnu::noinline]] void put_hex(Writer *w, uint64_t bits, int digits)
{
    DotMEncodeHex(bits, digits, room(w, 16));
    w->used += digits;
}

/* The digit count and the digits of a magnitude below 2^64. */
[[gnu::noinline]] void put_magnitude(Writer *w, uint64_t m)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = (char)(m % 10);
        m /= 10;
    } while (m);
    char *out = room(w, DOTM_SHORT_MAX + 20);
    int k = DotMEncodeShort(n, out);
    DotMDigits d;
    DotMDigitsStart(&d);
    for (int i = 0; i < n; i++)
        if (char c = DotMDigitsPut(&d, digits[i]))
            out[k++] = c;
    if (char c = DotMDigitsEnd(&d))
        out[k++] = c;
    w->used += k;
}

/* ---- failure ---- */

ALGEB raise_print_error(const char *message, void *data)
{
    Writer *w = static_cast<Writer *>(data);
    flush_out(w);
    w->sink->onError(w->sink->user, message);
    throw orvandel::tavix::print_error();
}

/* Reports through the error procedure in force, which is PrintDotM's own. */
[[noreturn]] void fail(const char *message)
{
    userror(message);
    throw orvandel::tavix::print_error();
}

[[noreturn, gnu::noinline]] void fail_type(SWORD type)
{
    char message[64];
    snprintf(message, sizeof message, "unexpected DAG type: %" TVX_PRIdW, (tvx_printw)type);
    fail(message);
}

void need_length(ALGEB x, ALGEB len)
{
    if (DAGLength(x) != len)
        fail("invalid dag length");
}

/* ---- names by text ---- */

/* The format's rewrites look for names by their text, so that private
   copies and names of another name table are recognised as well. */
size_t text_length(ALGEB x)
{
    return strnlen(NodeText(x), (DAGLength(x) - 3) * sizeof(ALGEB));
}

bool has_text(ALGEB x, DAGType type, const char *text)
{
    size_t n = strlen(text);
    return IsNodeOfType(x, type) && DAGLength(x) >= 4 && text_length(x) == n &&
           memcmp(NodeText(x), text, n) == 0;
}

bool is_name(ALGEB x, const char *text) { return has_text(x, NAME, text); }

/* ---- ordinals ---- */

/* The numbering of a call that brought no table: open addressing in memory
   of the writer's own. Each word is looked up once, whether it is found or
   entered, and writing takes nothing from the caller's expression area.

   The table outlives the call: the thread's next call takes it over (up to
   MAP_KEPT_SLOTS slots, 32 MB in the 64-bit build), because clearing or
   first touching memory the size of a large text's table costs as much as
   writing the text. So that nothing need be cleared, a slot holds the
   ordinal above a base: stamps at or below the table's base are left from
   earlier calls and count as empty, and each call raises the base past
   every stamp it made. A key and its stamp share a cache line. */
enum { MAP_FIRST_BITS = 8, MAP_KEPT_SLOTS = 1 << 21 };

struct MapSlot {
    ALGEB key;
    uint64_t stamp;   /* base + ordinal; empty at or below the base */
};

struct MapTable {
    MapSlot *slots = nullptr;
    unsigned bits = 0;
    uint64_t base = 0;
};

/* The thread's table, kept for its next text (null when none is kept). */
struct KeptTable {
    MapTable table;
    ~KeptTable() { free(table.slots); }
};
MapTable *kept_table(bool make)
{
    KeptTable *kept = ThreadKept<KeptTable>(make);
    return kept != nullptr ? &kept->table : nullptr;
}

struct OrdinalMap {
    MapTable t;
    size_t mask = 0;
    size_t count = 0;
    uint64_t top = 0;   /* the highest stamp made by this call */
    OrdinalMap()
    {
        /* taken, not shared: a callback may write another text meanwhile */
        if (MapTable *kept = kept_table(false)) {
            t = *kept;
            *kept = MapTable{};
        }
        top = t.base;
    }
    ~OrdinalMap()
    {
        t.base = top;
        MapTable *kept = t.slots && ((size_t)1 << t.bits) <= MAP_KEPT_SLOTS ? kept_table(true) : nullptr;
        if (kept && (!kept->slots || kept->bits < t.bits)) {
            free(kept->slots);
            *kept = t;
        } else {
            free(t.slots);
        }
    }
};

/* Node addresses near each other get slots near each other, so that a
   walk over nodes made in order stays in few cache lines (the high bits
   are folded in so that distant regions do not pile up). Immediate words
   carry numbers whose low bits repeat in patterns, so they are mixed. */
inline size_t slot_of(ALGEB key, unsigned bits, size_t mask)
{
    uint64_t k = (uint64_t)key;
    if (k & 1)
        return (size_t)((k * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    k >>= 3;
    return (size_t)((k ^ (k >> bits)) & mask);
}

/* Empty slots, cleared here rather than by calloc: fresh pages touched in
   order fault far faster than pages first touched at random by a rehash,
   and the clearing leaves much of the table in the cache. */
MapSlot *new_slots(unsigned bits)
{
    size_t n = (size_t)1 << bits;
    MapSlot *slots = static_cast<MapSlot *>(malloc(n * sizeof(MapSlot)));
    if (slots)
        memset(slots, 0, n * sizeof(MapSlot));
    return slots;
}

/* A kept table is used at the size it grew to; a new one starts small. */
bool map_start(OrdinalMap &m)
{
    if (!m.t.slots) {
        m.t.bits = MAP_FIRST_BITS;
        m.t.slots = new_slots(m.t.bits);
        if (!m.t.slots)
            return false;
    }
    m.mask = ((size_t)1 << m.t.bits) - 1;
    return true;
}

bool map_grow(OrdinalMap &m)
{
    unsigned bits = m.t.bits + 1;
    size_t mask = ((size_t)1 << bits) - 1;
    MapSlot *to = new_slots(bits);
    if (!to)
        return false;
    const MapSlot *from = m.t.slots;
    for (size_t i = 0; i <= m.mask; i++) {
        /* the slot of an entry a little ahead is asked for meanwhile */
        if (i + 8 <= m.mask)
            __builtin_prefetch(to + slot_of(from[i + 8].key, bits, mask), 1);
        if (from[i].stamp <= m.t.base)
            continue;
        size_t j = slot_of(from[i].key, bits, mask);
        while (to[j].stamp)
            j = (j + 1) & mask;
        to[j] = from[i];
    }
    free(m.t.slots);
    m.t.slots = to;
    m.t.bits = bits;
    m.mask = mask;
    return true;
}

/* The ordinal of a word written before, or -1; a word not found is entered
   with the next ordinal, which begin() is about to take. */
int64_t find_or_enter(Writer *w, ALGEB x, bool look)
{
    if (!w->own) {
        if (look) {
            ALGEB *pair = search(x, w->ordinals);
            if (pair != HASH_NOT_FOUND)
                return ImmValue(pair[1]);
        }
        hashinsert(x, ImmInt((SWORD)(w->counter + 1)), w->ordinals);
        return -1;
    }
    OrdinalMap &m = *w->own;
    MapSlot *slots = m.t.slots;
    uint64_t base = m.t.base;
    size_t i = slot_of(x, m.t.bits, m.mask);
    for (; slots[i].stamp > base; i = (i + 1) & m.mask)
        if (slots[i].key == x)
            return (int64_t)(slots[i].stamp - base);
    if (w->counter >= UINT32_MAX)
        fail("too many objects for one .m text");
    m.top = base + (uint64_t)(w->counter + 1);
    slots[i] = MapSlot{x, m.top};
    if (++m.count * 2 > m.mask && !map_grow(m))
        fail("out of memory");
    return -1;
}

/* Begins an object: one level deeper, the next ordinal. */
inline void begin(Writer *w)
{
    if (w->depth >= DOTM_MAX_NESTING)
        fail("expression nesting too deep");
    w->depth++;
    w->counter++;
}

inline void end(Writer *w) { w->depth--; }

/* ---- objects ---- */

void write_object(Writer *w, ALGEB x);

/* A raw machine integer as an integer object (counted, never entered). */
void write_raw_integer(Writer *w, SWORD v)
{
    begin(w);
    put(w, v < 0 ? '!' : '"');
    put_magnitude(w, v < 0 ? 0 - (uint64_t)v : (uint64_t)v);
    end(w);
}

/* ---- look-ahead ----

   A long sequence (a sum of many terms) enters most of its words for the
   first time, and each first entry misses the cache: the table is far
   larger than the cache and its slots are spread on purpose. While one
   element is written, the slots of the words of an element a few places
   ahead, and of the words below those, are asked for, so that the misses
   overlap the writing instead of following each other. Only hints: nothing
   here decides what is written. */
enum { LOOKAHEAD = 3, LOOKAHEAD_WORDS = 16 };

/* Node types whose elements are all expression words the writer walks. */
constexpr bool words_only(int type)
{
    switch (type) {
    case FLOAT: case RATIONAL: case MEMBER: case DCOLON: case CATENATE: case POWER:
    case INEQUAT: case LESSEQ: case LESSTHAN: case AND: case OR: case XOR: case IMPLIES:
    case RANGE: case ASSIGN: case UNEVAL: case NOT: case READ: case SAVE: case ERROR:
    case RETURN: case TABLEREF: case EQUATION: case PROD: case SUM: case EXPSEQ: case FOR:
    case IF: case STATSEQ: case TRY: case USE: case DEBUG: case COMPLEX: case FUNCTION:
    case LIST: case SET:
        return true;
    default:
        return false;
    }
}
struct WordsOnlyTable {
    bool of[64];   /* every value of a header's type field */
};
constexpr WordsOnlyTable make_words_only()
{
    WordsOnlyTable t{};
    for (int i = 0; i < 64; i++)
        t.of[i] = words_only(i);
    return t;
}
constexpr WordsOnlyTable kWordsOnly = make_words_only();

/* A function that only prefetches looks free of effects to the optimiser,
   which then drops its calls: both are forced inline into the writing loop. */
[[gnu::always_inline]] inline void prefetch_slot(const OrdinalMap &m, ALGEB x)
{
    __builtin_prefetch(m.t.slots + slot_of(x, m.t.bits, m.mask), 1);
}

/* The elements of a node whose elements are words, at most n of them. */
inline ALGEB words_below(ALGEB x, ALGEB n)
{
    if (!IsNode(x) || !kWordsOnly.of[DAGTypeOf(x)])
        return 0;
    ALGEB count = DAGLength(x) ? DAGLength(x) - 1 : 0;
    return count < n ? count : n;
}

/* The slots of x, of its elements and of theirs (a few words in all). */
[[gnu::always_inline]] inline void prefetch_object(const OrdinalMap &m, ALGEB x)
{
    if (!x)
        return;
    prefetch_slot(m, x);
    ALGEB budget = LOOKAHEAD_WORDS;
    ALGEB n = words_below(x, budget);
    budget -= n;
    for (ALGEB i = 1; i <= n; i++) {
        ALGEB e = DAGElem(x, i);
        if (!e)
            continue;
        prefetch_slot(m, e);
        ALGEB k = words_below(e, budget);
        budget -= k;
        for (ALGEB j = 1; j <= k; j++)
            if (ALGEB g = DAGElem(e, j))
                prefetch_slot(m, g);
    }
}

/* The nodes below x, whose elements prefetch_object reads later. */
[[gnu::always_inline]] inline void prefetch_nodes(ALGEB x)
{
    ALGEB n = words_below(x, LOOKAHEAD_WORDS);
    for (ALGEB i = 1; i <= n; i++)
        if (IsNode(DAGElem(x, i)))
            __builtin_prefetch(DAGWords(DAGElem(x, i)));
}

void write_words(Writer *w, ALGEB x, ALGEB from, ALGEB to)
{
    for (ALGEB i = from; i < to; i++) {
        if (w->own && to - i > 2 * LOOKAHEAD)
            prefetch_nodes(DAGElem(x, i + 2 * LOOKAHEAD));
        if (w->own && to - i > LOOKAHEAD)
            prefetch_object(*w->own, DAGElem(x, i + LOOKAHEAD));
        write_object(w, DAGElem(x, i));
    }
}

void write_sequence(Writer *w, char tag, ALGEB x)
{
    put(w, tag);
    put_short(w, (int64_t)DAGLength(x));
    write_words(w, x, 1, DAGLength(x));
}

void write_fixed(Writer *w, char tag, ALGEB x, ALGEB operands)
{
    need_length(x, operands + 1);
    put(w, tag);
    write_words(w, x, 1, operands + 1);
}

/* A NAME that stands in for a word the format rewrites: written as the
   NAME of that text with no value and no attributes. */
void write_made_name(Writer *w, const char *text)
{
    begin(w);
    bool attrForm = w->depth <= w->valueDepth || w->attrNames;
    put(w, attrForm ? 'I' : '%');
    put_text(w, text, strlen(text));
    put(w, 'G');
    if (attrForm)
        write_object(w, GetNULL());
    end(w);
}

[[gnu::noinline]] void write_integer_node(Writer *w, char tag, ALGEB x)
{
    /* Limbs of 10^9, lowest first: every limb below the top gives nine
       digits, the top one as many as it has. */
    ALGEB len = DAGLength(x);
    if (len < 2) {
        put(w, tag);
        put_magnitude(w, 0);
        return;
    }
    ALGEB top = DAGElem(x, len - 1);
    int topDigits = 0;
    for (ALGEB t = top; t; t /= 10)
        topDigits++;
    int64_t count = 9 * (int64_t)(len - 2) + topDigits;
    put(w, tag);
    if (count == 0) {
        put_magnitude(w, 0);
        return;
    }
    put_short(w, count);
    DotMDigits d;
    DotMDigitsStart(&d);
    for (ALGEB i = 1; i < len; i++) {
        ALGEB limb = DAGElem(x, i);
        int n = i < len - 1 ? 9 : topDigits;
        for (int k = 0; k < n; k++, limb /= 10)
            if (char c = DotMDigitsPut(&d, (int)(limb % 10)))
                put(w, c);
    }
    if (char c = DotMDigitsEnd(&d))
        put(w, c);
}

[[gnu::noinline]] void write_hfloat_node(Writer *w, ALGEB x)
{
    if (DAGLength(x) < 1 + HFLOAT_DATA_WORDS)
        fail("invalid dag length");
    put(w, ']');
    put_hex(w, HardwareFloatBits(x), 16);
}

void write_name(Writer *w, ALGEB x)
{
    if (DAGLength(x) < 4)
        fail("invalid dag length");
    bool attrForm = w->depth <= w->valueDepth || w->attrNames;
    put(w, attrForm ? 'I' : '%');
    put_text(w, NodeText(x), text_length(x));
    ALGEB value = DAGElem(x, 1);
    if (w->depth > w->valueDepth || value == 0 || w->noValues)
        put(w, 'G');
    else
        write_object(w, value);
    if (attrForm)
        write_object(w, DAGElem(x, 2));
}

void write_string(Writer *w, ALGEB x)
{
    if (DAGLength(x) < 4)
        fail("invalid dag length");
    put(w, 'Q');
    put_text(w, NodeText(x), text_length(x));
    write_object(w, DAGElem(x, 2));
}

/* The attributes a FUNCTION is sent with: Unit(...) keeps only its
   UnitStruct description, and an RTABLE(...) call loses a "source" tag. */
ALGEB function_attributes(Writer *w, ALGEB x)
{
    ALGEB head = DAGElem(x, 1), attrs = DAGElem(x, 3);
    if (!w->compact && w->preserve != 0)
        return attrs;
    if (is_name(head, "Unit")) {
        if (IsNodeOfType(attrs, EXPSEQ) && DAGLength(attrs) == 3) {
            ALGEB a = DAGElem(attrs, 1), b = DAGElem(attrs, 2);
            if (IsNodeOfType(a, FUNCTION) && DAGLength(a) >= 3 &&
                is_name(DAGElem(a, 1), "UnitStruct") && is_name(b, "inert"))
                return a;
        }
    } else if (is_name(head, "RTABLE") && IsNodeOfType(attrs, EQUATION) &&
               DAGLength(attrs) >= 3) {
        if (has_text(DAGElem(attrs, 1), STRING, "source"))
            return GetNULL();
    }
    return attrs;
}

void write_function(Writer *w, ALGEB x)
{
    ALGEB len = DAGLength(x);
    if (len == 3) {
        put(w, '-');
        write_words(w, x, 1, 3);
        return;
    }
    need_length(x, 4);
    put(w, 'K');
    write_words(w, x, 1, 3);
    write_object(w, function_attributes(w, x));
}

void write_list(Writer *w, char plain, char attr, ALGEB x)
{
    ALGEB len = DAGLength(x);
    if (len != 2 && len != 3)
        fail("invalid dag length");
    ALGEB elements = DAGElem(x, 1);
    if (!IsNodeOfType(elements, EXPSEQ))
        fail_type(elements ? (SWORD)WordType(elements) : 0);
    put(w, len == 2 ? plain : attr);
    put_short(w, (int64_t)DAGLength(elements));
    write_words(w, elements, 1, DAGLength(elements));
    if (len == 3)
        write_object(w, DAGElem(x, 2));
}

SWORD index_word(ALGEB x)
{
    need_length(x, 2);
    return (SWORD)DAGElem(x, 1);
}

/* A LOCAL's or PARAM's index + 2 in the word's own arithmetic: an index
   at the top of the word wraps to the bottom rather than past what the
   32-bit build's reader takes, and the reader wraps it back. */
SWORD index_plus_two(SWORD i)
{
    return (SWORD)((ALGEB)i + 2);
}

void write_table(Writer *w, ALGEB x)
{
    need_length(x, 4);
    put(w, '=');
    write_object(w, DAGElem(x, 1));
    ALGEB evaluation = DAGElem(x, 2);
    if (TestHeaderBit(x, HB_TABLE_EVAL) && is_name(evaluation, "false"))
        write_made_name(w, "eval");
    else
        write_object(w, evaluation);
    write_object(w, DAGElem(x, 3));
}

void write_series(Writer *w, ALGEB x)
{
    ALGEB len = DAGLength(x);
    if (len < 2 || len % 2 != 0)
        fail("invalid SERIES dag length");
    put(w, '+');
    put_short(w, (int64_t)len);
    write_object(w, DAGElem(x, 1));
    for (ALGEB i = 2; i < len; i += 2) {
        write_object(w, DAGElem(x, i));
        write_raw_integer(w, (SWORD)DAGElem(x, i + 1));
    }
}

void write_zppoly(Writer *w, ALGEB x)
{
    ALGEB len = DAGLength(x);
    if (len < 3)
        fail("invalid ZPPOLY dag length");
    put(w, 'd');
    put_short(w, (int64_t)len);
    write_words(w, x, 1, 3);
    /* Small moduli keep their coefficients as machine numbers. */
    DotMZppolyWords form = DotMZppolyForm(DAGElem(x, 1), DAGElem(x, 2));
    if (form == DOTM_ZP_TOO_LARGE)
        fail("ZPPOLY modulus too large for this system");
    bool raw = form == DOTM_ZP_SHORT;
    for (ALGEB i = 3; i < len; i++) {
        if (raw)
            put_short(w, (SWORD)DAGElem(x, i));
        else
            write_object(w, DAGElem(x, i));
    }
}

void write_sdpoly(Writer *w, ALGEB x)
{
    ALGEB len = DAGLength(x);
    if (len < 4)
        fail("invalid SDPOLY dag length");
    ALGEB vars = DAGElem(x, 1);
    ALGEB k = IsNodeOfType(vars, EXPSEQ) ? DAGLength(vars) : 2;
    if (k == 0 || (len - 4) % k != 0)
        fail("invalid SDPOLY indeterminates");
    put(w, 'i');
    put_short(w, (int64_t)len);
    write_words(w, x, 1, 4);
    for (ALGEB i = 4; i < len; i += k) {
        write_object(w, DAGElem(x, i));
        for (ALGEB e = 1; e < k; e++)
            write_raw_integer(w, (SWORD)DAGElem(x, i + e));
    }
}

void write_hashtab(Writer *w, ALGEB x)
{
    put(w, 'E');
    put_short(w, (int64_t)DAGLength(x));
    put_short(w, (int64_t)hashcount(x));
    HashIterator it;
    for (int more = hashfirst(x, &it); more; more = hashnext(&it) != nullptr) {
        ALGEB *pair = hashcurrent(&it);
        write_object(w, pair[0]);
        write_object(w, pair[1]);
    }
}

void write_rtable(Writer *w, ALGEB x);
void write_proc(Writer *w, ALGEB x);

void write_body(Writer *w, ALGEB x)
{
    if (IsImmInt(x)) {
        /* The negative-zero word keeps its sign: it is written as INTNEG 0. */
        SWORD v = ImmValue(x);
        put(w, (SWORD)x < 0 ? '!' : '"');
        put_magnitude(w, v < 0 ? 0 - (uint64_t)v : (uint64_t)v);
        return;
    }
    if (!IsNode(x)) {
#if TVX_WORD_BITS == 64
        if (IsHFloatWord(x)) {
            put(w, ']');
            put_hex(w, HardwareFloatBits(x), 16);
            return;
        }
#endif
        fail_type(IsHFloatWord(x) ? HFLOAT : 0);
    }
    DAGType type = DAGTypeOf(x);
    switch (type) {
    case INTNEG:
    case INTPOS:
        write_integer_node(w, type == INTNEG ? '!' : '"', x);
        return;
    case HFLOAT:
        write_hfloat_node(w, x);
        return;
    case FLOAT: {
        const OpenFloat open{w->counter, w->openFloats};
        w->openFloats = &open;
        if (DAGLength(x) == 4) {
            put(w, '$');
            write_words(w, x, 1, 3);
        } else {
            need_length(x, 5);
            put(w, 'H');
            write_words(w, x, 1, 3);
            write_object(w, DAGElem(x, 4));
        }
        w->openFloats = open.outer;
        return;
    }
    case RATIONAL: case MEMBER: case DCOLON: case CATENATE: case POWER:
    case INEQUAT: case LESSEQ: case LESSTHAN: case AND: case OR: case XOR:
    case IMPLIES: case RANGE: case ASSIGN:
        write_fixed(w, DotMTagOf(type, false), x, 2);
        return;
    case UNEVAL: case NOT: case READ: case SAVE: case ERROR: case RETURN:
        write_fixed(w, DotMTagOf(type, false), x, 1);
        return;
    case STOP:
        write_fixed(w, 'D', x, 0);
        return;
    case TABLEREF:
    case EQUATION:
        if (DAGLength(x) == 3)
            write_fixed(w, DotMTagOf(type, false), x, 2);
        else
            write_fixed(w, DotMTagOf(type, true), x, 3);
        return;
    case BREAK:
    case NEXT:
        if (DAGLength(x) == 2) {
            put(w, '}');
            put(w, DotMTagOf(type, false));
            write_object(w, DAGElem(x, 1));
        } else {
            write_fixed(w, DotMTagOf(type, false), x, 0);
        }
        return;
    case PROD: case SUM: case EXPSEQ: case FOR: case IF: case STATSEQ:
    case TRY: case USE: case DEBUG: case COMPLEX:
        write_sequence(w, DotMTagOf(type, false), x);
        return;
    case STRING:
        write_string(w, x);
        return;
    case NAME:
        write_name(w, x);
        return;
    case FUNCTION:
        write_function(w, x);
        return;
    case LIST:
        write_list(w, '7', 'L', x);
        return;
    case SET:
        write_list(w, '<', 'M', x);
        return;
    case LOCAL:
        put(w, '8');
        put_short(w, index_plus_two(index_word(x)));
        return;
    case PARAM: {
        SWORD i = index_word(x);
        if (char c = DotMParamTag(i)) {
            put(w, c);
        } else {
            put(w, '9');
            put_short(w, index_plus_two(i));
        }
        return;
    }
    case LEXICAL:
        put(w, 'T');
        put_short(w, DotMFoldIndex(index_word(x)));
        return;
    case SERIES:
        write_series(w, x);
        return;
    case ZPPOLY:
        write_zppoly(w, x);
        return;
    case SDPOLY:
        write_sdpoly(w, x);
        return;
    case HASHTAB:
        write_hashtab(w, x);
        return;
    case TABLE:
        write_table(w, x);
        return;
    case RTABLE:
        write_rtable(w, x);
        return;
    case PROC:
        write_proc(w, x);
        return;
    case MODDEF:
        if (DAGLength(x) == 10) {
            put(w, 'b');
            write_words(w, x, 1, 10);
        } else {
            write_sequence(w, 'v', x);
        }
        return;
    case MODULE:
        write_fixed(w, '`', x, 3);
        return;
    default:
        /* POLY and CONTROL have no tag either: writing nothing for them
           would shift every later object of the text. */
        fail_type(type);
    }
}

void write_object(Writer *w, ALGEB x)
{
    if (x == 0) {
        put(w, 'G');
        return;
    }
    /* The top-level object is written in full even when a caller's table
       already numbers it. */
    int64_t ordinal = find_or_enter(w, x, w->depth > 0);
    if (ordinal >= 0 && w->depth > 0) {
        for (const OpenFloat *f = w->openFloats; f; f = f->outer)
            if (f->ordinal == ordinal)
                fail("invalid FLOAT: it holds itself");
        put(w, 'F');
        put_short(w, ordinal);
        return;
    }
    begin(w);
    write_body(w, x);
    end(w);
}

/* ---- rtables ---- */

enum { RTABLE_BOUND_WORDS = 8 };   /* room for the bounds of 4 dimensions */

[[gnu::noinline]] void write_rtable_data(Writer *w, ALGEB x, ALGEB flags)
{
    unsigned dims = flags & 63, etype = (flags >> 27) & 31, storage = (flags >> 21) & 15;
    ALGEB data = DAGElem(x, 1);
    if (etype == 0 && storage == 0 && !is_name(DAGElem(x, 2), "sfloat")) {
        write_object(w, data);   /* the hash table of a sparse rtable */
        return;
    }
    /* a count whose entries could not even be addressed is no count */
    SWORD count = (SWORD)DAGElem(x, 6);
    if (count < 0 || count > (SWORD)(PTRDIFF_MAX / 8 / (dims + 2)))
        fail("invalid RTABLE dag length");
    if (count == 0 || etype > 8)
        return;
    if (!data)
        fail("invalid RTABLE dag length");
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
    if (storage == 0) {
        /* sparse: the index words of every entry come first */
        for (SWORD i = 0; i < count * (SWORD)dims; i++, p += sizeof(SWORD)) {
            SWORD index;
            memcpy(&index, p, sizeof index);
            put_short(w, index);
        }
    } else if (storage == 12) {
        /* the other sparse storage: its block has the index words too, but
           the format carries only the values that follow them */
        p += (size_t)count * dims * sizeof(SWORD);
    }
    switch (etype) {
    case 0:
    case 1: {
        int32_t saved = w->valueDepth;
        if (is_name(DAGElem(x, 4), "_savesubnames"))
            w->valueDepth = w->depth + 1;
        const ALGEB *e = reinterpret_cast<const ALGEB *>(p);
        for (SWORD i = 0; i < count * (SWORD)(etype + 1); i++)
            write_object(w, e[i]);
        w->valueDepth = saved;
        return;
    }
    case 2:
        for (SWORD i = 0; i < count; i++)
            put_short(w, (int8_t)p[i]);
        return;
    case 3:
    case 4:
    case 5: {
        size_t size = etype == 3 ? 2 : etype == 4 ? 4 : 8;
        for (SWORD i = 0; i < count; i++, p += size) {
            int16_t v16;
            int32_t v32;
            int64_t v64;
            if (size == 2) {
                memcpy(&v16, p, 2);
                v64 = v16;
            } else if (size == 4) {
                memcpy(&v32, p, 4);
                v64 = v32;
            } else {
                memcpy(&v64, p, 8);
            }
            put_short(w, v64);
        }
        return;
    }
    case 6:
    case 7:
        for (SWORD i = 0; i < count * (SWORD)(etype - 5); i++, p += 8) {
            uint64_t bits;
            memcpy(&bits, p, 8);
            put_hex(w, bits, 16);
        }
        return;
    case 8:
        for (SWORD i = 0; i < count; i++, p += 4) {
            uint32_t bits;
            memcpy(&bits, p, 4);
            put_hex(w, bits, 8);
        }
        return;
    }
}

void write_rtable(Writer *w, ALGEB x)
{
    ALGEB len = DAGLength(x);
    if (len < 7)
        fail("invalid RTABLE dag length");
    ALGEB flags = DAGElem(x, 5);
    ALGEB dims = flags & 63;
    ALGEB bounds = 2 * dims > (ALGEB)RTABLE_BOUND_WORDS ? 2 * dims : (ALGEB)RTABLE_BOUND_WORDS;
    if (7 + bounds > len)
        fail("invalid RTABLE dag length");
    ALGEB unused = bounds - 2 * dims;
    put(w, 'X');
    put_short(w, (int64_t)(len - unused));
    write_object(w, DAGElem(x, 2));
    write_object(w, DAGElem(x, 3));
    write_object(w, GetAttributes(x));
    put_short(w, 448);
    const unsigned fields[] = {
        (unsigned)(flags >> 27) & 31, (unsigned)(flags >> 25) & 3, (unsigned)(flags >> 21) & 15,
        (unsigned)(flags >> 20) & 1,  (unsigned)(flags >> 19) & 1, (unsigned)(flags >> 18) & 1,
        (unsigned)dims,
    };
    for (unsigned f : fields)
        put_short(w, f);
    for (ALGEB i = 6; i < 7 + 2 * dims; i++)
        put_short(w, (SWORD)DAGElem(x, i));
    for (ALGEB i = 7 + bounds; i < len; i++)
        put_short(w, (SWORD)DAGElem(x, i));
    write_rtable_data(w, x, flags);
}

/* ---- procedures ---- */


/* Builtin numbers that stand for a predefined name. */
bool builtin_number(SWORD n)
{
    return (n >= 203 && n <= 472) || (n >= 550 && n <= 653);
}

/* The option of word 3 that names the builtin, and the number it stands
   for: the NAME builtin with the number in word 5, or builtin = number. */
struct BuiltinOption {
    ALGEB index;      /* position in word 3, 0 when none */
    ALGEB nameWord;   /* the NAME builtin as it occurs */
    SWORD number;
    bool fromWord5;
};

BuiltinOption find_builtin(ALGEB proc)
{
    BuiltinOption b{0, 0, 0, false};
    ALGEB options = DAGElem(proc, 3), body = DAGElem(proc, 5);
    if (!IsNodeOfType(options, EXPSEQ))
        return b;
    for (ALGEB i = 1; i < DAGLength(options); i++) {
        ALGEB o = DAGElem(options, i);
        if (is_name(o, "builtin") && IsImmInt(body) && builtin_number(ImmValue(body))) {
            b = {i, o, ImmValue(body), true};
            return b;
        }
        if (IsNodeOfType(o, EQUATION) && DAGLength(o) >= 3 && is_name(DAGElem(o, 1), "builtin")) {
            ALGEB r = DAGElem(o, 2);
            if (IsImmInt(r) && (SWORD)r >= 0) {
                b = {i, DAGElem(o, 1), ImmValue(r), false};
                return b;
            }
        }
    }
    return b;
}

ALGEB find_call_external(ALGEB options)
{
    if (!IsNodeOfType(options, EXPSEQ))
        return 0;
    for (ALGEB i = 1; i < DAGLength(options); i++)
        if (is_name(DAGElem(options, i), "call_external"))
            return DAGElem(options, i);
    return 0;
}

/* Word 3 with the builtin option turned into builtin = its name. The
   sequence and the equation are made up: counted, never entered. */
void write_builtin_options(Writer *w, ALGEB options, const BuiltinOption &b)
{
    begin(w);
    put(w, '6');
    put_short(w, (int64_t)DAGLength(options));
    for (ALGEB i = 1; i < DAGLength(options); i++) {
        if (i != b.index) {
            write_object(w, DAGElem(options, i));
            continue;
        }
        begin(w);
        put(w, '/');
        write_object(w, b.nameWord);
        write_object(w, PredefinedName(b.number));
        end(w);
    }
    end(w);
}

/* The evaluation order as an EXPSEQ of integers: the single number, or
   one entry per word of the parameter sequence, never more than the order
   holds. */
void write_order(Writer *w, ALGEB order, ALGEB params)
{
    ALGEB have = DAGLength(order) - 1;
    ALGEB n = have == 1 ? 1 : DAGLength(params);
    if (n > have)
        n = have;
    begin(w);
    put(w, '6');
    put_short(w, (int64_t)n + 1);
    for (ALGEB i = 1; i <= n; i++)
        write_raw_integer(w, (SWORD)DAGElem(order, i));
    end(w);
}

/* Word 10 holds a source position worth sending: a sequence whose first
   element is a LIST whose first element is a STRING. */
bool has_location(ALGEB where)
{
    if (!IsNodeOfType(where, EXPSEQ) || DAGLength(where) < 2)
        return false;
    ALGEB list = DAGElem(where, 1);
    if (!IsNodeOfType(list, LIST) || DAGLength(list) < 2)
        return false;
    ALGEB elements = DAGElem(list, 1);
    return IsNodeOfType(elements, EXPSEQ) && DAGLength(elements) >= 2 &&
           IsNodeOfType(DAGElem(elements, 1), STRING);
}

/* 't' carries an explicit evaluation order; 'f' implies order = count. */
bool needs_order(ALGEB order, ALGEB params)
{
    if (DAGLength(order) > 2)
        return true;
    SWORD single = (SWORD)DAGElem(order, 1);
    if (single >= 1 && (ALGEB)single < DAGLength(params) && is_name(DAGElem(params, single), " $"))
        return true;
    for (ALGEB i = 1; i < DAGLength(params); i++) {
        ALGEB p = DAGElem(params, i);
        if (IsNodeOfType(p, SET) || IsNodeOfType(p, ASSIGN))
            return true;
    }
    return false;
}

void write_proc(Writer *w, ALGEB x)
{
    ALGEB len = DAGLength(x);
    if (len != 11 && len != 12)
        fail("invalid PROC dag length");
    ALGEB params = DAGElem(x, 1), order = DAGElem(x, 9);
    if (!IsNodeOfType(params, EXPSEQ))
        fail_type(params ? (SWORD)WordType(params) : 0);
    if (!IsNodeOfType(order, BINARY) || DAGLength(order) < 2)
        fail("invalid PROC evaluation order permutation");
    char form = 'w';
    if (w->compact || !has_location(DAGElem(x, 10)))
        form = needs_order(order, params) ? 't' : 'f';
    put(w, form);
    put_short(w, (int64_t)(form == 'w' ? len : form == 't' ? len - 1 : len - 2));

    BuiltinOption b = find_builtin(x);
    for (ALGEB i = 1; i <= 8; i++) {
        if (i == 3 && b.index) {
            write_builtin_options(w, DAGElem(x, 3), b);
        } else if (i == 5 && b.index && b.fromWord5) {
            write_object(w, GetNULL());
        } else if (i == 5 && !b.index && w->preserve != 0 && find_call_external(DAGElem(x, 3))) {
            begin(w);
            put(w, '-');
            write_object(w, find_call_external(DAGElem(x, 3)));
            write_object(w, GetNULL());
            end(w);
        } else {
            write_object(w, DAGElem(x, i));
        }
    }
    if (form != 'f')
        write_order(w, order, params);
    if (form == 'w')
        write_object(w, DAGElem(x, 10));
    if (len == 12)
        write_object(w, DAGElem(x, 11));
}

void noop_continuation(void *, int32_t) {}

} // namespace

int64_t PrintDotM(ALGEB expr, DotMPutCharProc putc, DotMErrorProc onError, int32_t width,
                  int32_t options, int64_t preserve, ALGEB ordinals, int64_t firstOrdinal,
                  void *user)
{
    /* The sink reaches the caller's callbacks directly: it reports nothing
       but a failed allocation, and the writer raises its errors itself. */
    struct SinkOwner {
        OutputSink *sink;
        ~SinkOwner() { FreeBlock(sink); }
    } owner{NewOutputSink(putc, onError, noop_continuation, width, 0, 0, user)};
    OutputSink *sink = owner.sink;
    if (!sink)
        return DOTM_FAILED;
    Writer w;
    w.noValues = options & DOTM_NO_VALUES;
    w.attrNames = options & (DOTM_ATTR_NAMES | DOTM_ATTR_NAMES2);
    w.compact = options & DOTM_COMPACT;
    w.depth = 0;
    w.valueDepth = 1;
    w.counter = ordinals ? firstOrdinal : 0;
    w.preserve = preserve;
    w.openFloats = nullptr;
    w.ordinals = ordinals;
    OrdinalMap own;
    w.own = ordinals ? nullptr : &own;
    w.sink = sink;
    w.used = 0;
    bool failed = false;
    try {
        ErrorProcGuard guard(raise_print_error, &w);
        if (w.own && !map_start(own))
            fail("out of memory");
        write_object(&w, expr);
        flush_out(&w);
    } catch (const orvandel::tavix::print_error &) {
        failed = true;
        flush_out(&w);   /* empty unless the failure bypassed the error procedure */
    }
    return failed ? (int64_t)DOTM_FAILED : w.counter;
}

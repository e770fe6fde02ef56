/*
** Compress and Decompress.
**
** The end digit counts the bits of the last group. Decompress reads exactly
** that many, so that decompressing what Compress wrote gives back the input
** byte for byte (reading one bit more would decode a spurious byte whenever
** the extra zero bit lands on a prediction).
*/
#include "core/compress.h"

#include <string.h>

// CONTEXT_SIZE must stay a power of two, since predictor_see uses it as a mask.
enum { CONTEXT_SIZE = 4096, GROUP_BITS = 6, GROUP_BASE = 58 };

// For each context, table holds the byte that last followed it. Compress and Decompress must start
// from the same state and update it in the same order, or their guesses part and the rest decodes
// wrongly.
struct Predictor {
    unsigned char table[CONTEXT_SIZE];
    unsigned context;
};

static void predictor_init(Predictor *p)
{
    memset(p->table, 0, sizeof p->table);
    p->context = 0;
}

static void predictor_see(Predictor *p, unsigned byte)
{
    // The new byte is added over the shifted context, so its high nibble mixes with the old low
    // one: from 0, byte 0x41 gives 0x041, then 0x42 gives 0x410 + 0x42 = 0x452.
    p->context = (p->context * 16 + byte) & (CONTEXT_SIZE - 1);
}

/* ---------------------------------------------------------------- writing */

struct BitWriter {
    CompressPut put;
    void *data;
    unsigned group;
    int count;
    int last;
};

static void put_bit(BitWriter *w, unsigned bit)
{
    w->group |= bit << w->count;
    // A full group goes out at once, so between calls count is 0 to 5, which is what the end digit
    // relies on.
    if (++w->count == GROUP_BITS) {
        w->last = w->put(w->data, GROUP_BASE + (int)w->group);
        w->group = 0;
        w->count = 0;
    }
}

// A lone byte 0x41 misses the zeroed table and costs nine bits: 1, then 1,0,0,0,0,0,1,0. The first
// six make 3, written as '='; the other three make 2, so the end is '4' and '<'.
int Compress(CompressGet get, CompressPut put, void *data)
{
    Predictor p;
    predictor_init(&p);
    BitWriter w = {put, data, 0, 0, 0};
    for (int c; (c = get(data)) != -1;) {
        unsigned x = (unsigned)c & 0xff;
        if (p.table[p.context] == x) {
            put_bit(&w, 0);
        } else {
            p.table[p.context] = (unsigned char)x;
            put_bit(&w, 1);
            for (int i = 0; i < 8; i++)
                put_bit(&w, (x >> i) & 1);
        }
        predictor_see(&p, x);
    }
    // Written even when no bits are left over: empty input gives "1:".
    put(data, '1' + w.count);
    return put(data, GROUP_BASE + (int)w.group);
}

/* ---------------------------------------------------------------- reading */

static const char *const UNEXPECTED_EOF = "unexpected EOF";
static const char *const MID_BYTE = "ran out of bits in the middle of a byte";
static const char *const BAD_CHARACTER = "invalid character in compressed text";

struct BitReader {
    CompressGet get;
    void *data;
    unsigned group;
    int left;       /* bits of group not yet taken */
    bool last;      /* group is the final, partial one */
};

enum { BIT_END = -1, BIT_ERROR = -2 };

static bool is_group(int c)
{
    return c >= GROUP_BASE && c < GROUP_BASE + 64;
}

/* The next bit, BIT_END after the last one, or BIT_ERROR with *error set. */
static int get_bit(BitReader *r, const char **error)
{
    if (r->left == 0) {
        // Once the final group is used up, nothing more is read from the callback.
        if (r->last)
            return BIT_END;
        int c = r->get(r->data);
        // The end digits lie below GROUP_BASE, so they cannot be mistaken for a group.
        if (c >= '0' && c <= '0' + GROUP_BITS + 1) {
            r->last = true;
            if (c == '0')
                return BIT_END;
            int bits = c - '1';
            c = r->get(r->data);
            if (c == -1) {
                *error = UNEXPECTED_EOF;
                return BIT_ERROR;
            }
            if (!is_group(c)) {
                *error = BAD_CHARACTER;
                return BIT_ERROR;
            }
            r->group = (unsigned)(c - GROUP_BASE);
            r->left = bits;
            // The last character is read and checked even when it carries no bits.
            if (bits == 0)
                return BIT_END;
        } else if (c == -1) {
            *error = UNEXPECTED_EOF;
            // Input that stops without an end digit counts as cut short, even on a byte boundary.
            return BIT_ERROR;
        } else if (!is_group(c)) {
            *error = BAD_CHARACTER;
            return BIT_ERROR;
        } else {
            r->group = (unsigned)(c - GROUP_BASE);
            r->left = GROUP_BITS;
        }
    }
    int bit = (int)(r->group & 1);
    r->group >>= 1;
    r->left--;
    return bit;
}

const char *Decompress(CompressGet get, CompressPut put, void *data)
{
    Predictor p;
    predictor_init(&p);
    BitReader r = {get, data, 0, 0, false};
    const char *error = nullptr;
    for (;;) {
        int flag = get_bit(&r, &error);
        // Running out of bits is success only here, where a new byte would begin; inside the eight
        // bits below it is an error.
        if (flag == BIT_END)
            return nullptr;
        if (flag == BIT_ERROR)
            return error;
        unsigned x;
        if (flag == 0) {
            x = p.table[p.context];
        } else {
            x = 0;
            for (int i = 0; i < 8; i++) {
                int bit = get_bit(&r, &error);
                if (bit == BIT_ERROR)
                    return error;
                if (bit == BIT_END)
                    return MID_BYTE;
                x |= (unsigned)bit << i;
            }
            // Mirrors the table update in Compress; a right guess needs none.
            p.table[p.context] = (unsigned char)x;
        }
        put(data, (int)x);
        predictor_see(&p, x);
    }
}

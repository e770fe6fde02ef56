/*
** Node-level copies and appends.
*/
#include "core/dagutil.h"

#include <string.h>

#include "core/errors.h"
#include "core/memarea.h"

/* Header type value and length of any word; an immediate has no elements. */
static ALGEB type_of(ALGEB x)
{
    return HDR(IsNode(x) ? DAGTypeOf(x) : WordType(x));
}

static ALGEB length_of(ALGEB x)
{
    return IsNode(x) ? DAGLength(x) : 1;
}

/* A node of type t and length n with no element words written. A length the
   header cannot hold is memory the system cannot give: the error procedure
   hears of it first (frontcore's unwind), else the process ends as it does
   when memory runs out. */
static ALGEB new_node(ALGEB t, ALGEB n)
{
    if (n > TVX_LENGTH_MASK) {
        userror("object too large");
        MemoryExhausted();
    }
    return newl2(n, t);
}

static ALGEB added_length(ALGEB len, ALGEB n)
{
    return n > TVX_LENGTH_MASK - len ? TVX_LENGTH_MASK + 1 : len + n;
}

static void move_protection(ALGEB from, ALGEB to)
{
    if (IsNode(from) && TestHeaderBit(from, HB_PROTECTED)) {
        ClearHeaderBit(from, HB_PROTECTED);
        SetHeaderBit(to, HB_PROTECTED);
    }
}

static void copy_words(ALGEB to, ALGEB toPos, ALGEB from, ALGEB fromPos, ALGEB n)
{
    if (n)
        memcpy(DAGWords(to) + toPos, DAGWords(from) + fromPos, (size_t)n * sizeof(ALGEB));
}

static void zero_words(ALGEB x, ALGEB pos, ALGEB n)
{
    if (n)
        memset(DAGWords(x) + pos, 0, (size_t)n * sizeof(ALGEB));
}

ALGEB GrowDAG(ALGEB x, ALGEB n)
{
    if (n == 0)
        return x;
    ALGEB len = length_of(x);
    ALGEB r = new_node(type_of(x), added_length(len, n));
    copy_words(r, 1, x, 1, len - 1);
    zero_words(r, len, n);
    move_protection(x, r);
    return r;
}

ALGEB CopyNode(ALGEB x)
{
    if (!IsNode(x))
        return x;
    ALGEB len = DAGLength(x);
    ALGEB r = new_node(type_of(x), len);
    copy_words(r, 1, x, 1, len - 1);
    return r;
}

ALGEB RemoveDAGSlots(ALGEB x, ALGEB position, ALGEB count)
{
    ALGEB len = length_of(x);
    if (position < 1)
        position = 1;
    if (position > len)
        position = len;
    if (count > len - position)
        count = len - position;
    ALGEB r = new_node(type_of(x), len - count);
    copy_words(r, 1, x, 1, position - 1);
    copy_words(r, position, x, position + count, len - position - count);
    return r;
}

ALGEB CopyDAGSlots(ALGEB x, ALGEB position, ALGEB count)
{
    ALGEB len = length_of(x);
    ALGEB r = new_node(type_of(x), added_length(1, count));
    zero_words(r, 1, count);
    /* the part of position .. position + count - 1 that lies in 1 .. len - 1 */
    ALGEB first = position < 1 ? 1 : position;
    ALGEB end = count > len - 1 || position > len - count ? len : position + count;
    if (first < end)
        copy_words(r, first - position + 1, x, first, end - first);
    return r;
}

ALGEB InsertDAGSlots(ALGEB x, ALGEB position, ALGEB count)
{
    ALGEB len = length_of(x);
    if (position > len - 1)
        position = len - 1;
    ALGEB r = new_node(type_of(x), added_length(len, count));
    copy_words(r, 1, x, 1, position);
    zero_words(r, position + 1, count);
    copy_words(r, position + 1 + count, x, position + 1, len - 1 - position);
    return r;
}

/* ---------------------------------------------------------- append slack */

static ALGEB garbage_header(ALGEB length)
{
    return HDR(GARBAGE) | length;
}

/* Words of the filler that follows x, or 0 when x has no usable one. */
static ALGEB slack_after(ALGEB x)
{
    if (!TestHeaderBit(x, HB_SLACK))
        return 0;
    const ALGEB *w = DAGWords(x);
    ALGEB len = DAGLength(x);
    ALGEB h = w[len];
    ALGEB g = h & TVX_LENGTH_MASK;
    if (h != garbage_header(g) || g < 3 || w[len + 1] != APPEND_SLACK_GUARD ||
        w[len + g - 1] != APPEND_SLACK_GUARD)
        return 0;
    return g;
}

ALGEB Append2(ALGEB x, ALGEB e)
{
    ALGEB len = length_of(x);
    ALGEB g = len >= APPEND_SLACK_MIN ? slack_after(x) : 0;
    if (len >= APPEND_SLACK_MIN && g == 0) {
        ALGEB spare = len <= TVX_LENGTH_MASK - len ? len : TVX_LENGTH_MASK - len;
        if (spare >= 3) {
            ALGEB r = GrowDAG(x, spare);
            ALGEB *w = DAGWords(r);
            w[len] = garbage_header(spare);
            w[len + 1] = APPEND_SLACK_GUARD;
            w[len + spare - 1] = APPEND_SLACK_GUARD;
            SetDAGLength(r, len);
            SetHeaderBit(r, HB_SLACK);
            x = r;
            g = spare;
        }
    }
    if (g == 0) {
        ALGEB r = GrowDAG(x, 1);
        DAGWords(r)[len] = e;
        return r;
    }
    ALGEB *w = DAGWords(x);
    w[len] = e;
    SetDAGLength(x, len + 1);
    w[len + 1] = garbage_header(g - 1);
    w[len + 2] = APPEND_SLACK_GUARD;
    return x;
}

ALGEB Append3(ALGEB x, ALGEB e1, ALGEB e2)
{
    ALGEB len = length_of(x);
    ALGEB r = GrowDAG(x, 2);
    DAGWords(r)[len] = e1;
    DAGWords(r)[len + 1] = e2;
    return r;
}

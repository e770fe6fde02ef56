/*
** Long strings.
*/
#include "core/longstring.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/errors.h"
#include "core/uniquetab.h"

// Builds growable strings from two heap allocations: a header record whose address stays fixed,
// and a block that may move as the text grows. Each call gets from the bare text pointer back to
// its header. The appending calls enlarge the block through grown and resize, while the other
// edits work in place. A string ends in DisposeString, directly or through the two installing
// calls.
static char *text_of(LongStringHeader *h)
{
    return h->block + sizeof(LongStringHeader *);
}

/* Moves the text into a block of the new capacity and returns the text. */
static char *resize(LongStringHeader *h, size_t capacity)
{
    if (capacity > SIZE_MAX - sizeof(LongStringHeader *))
        notimpl("out of memory");
    char *block = static_cast<char *>(realloc(h->block, capacity + sizeof(LongStringHeader *)));
    if (!block)
        notimpl("out of memory");
    h->block = block;
    h->capacity = capacity;
    return text_of(h);
}

// Multiplies before halving, hence the bound of a third. Rounding down would leave a capacity of 1
// unchanged, but strings start at 256.
static size_t grown(size_t capacity)
{
    if (capacity > SIZE_MAX / 3)
        notimpl("out of memory");
    return capacity * 3 / 2;
}

char *NewLongString(void)
{
    LongStringHeader *h = static_cast<LongStringHeader *>(malloc(sizeof *h));
    if (!h)
        notimpl("out of memory");
    h->block = nullptr;
    h->length = 0;
    char *text = resize(h, LONGSTRING_INITIAL_CAPACITY);
    // Written once: realloc carries this word along, and the header it points to stays put.
    memcpy(h->block, &h, sizeof h);
    text[0] = '\0';
    return text;
}

char *AppendToString(char *s, int c)
{
    LongStringHeader *h = LongStringHeaderOf(s);
    // Leaves room for the character and its NUL: at length 255 of 256 the block grows to 384.
    if (h->length + 1 >= h->capacity)
        s = resize(h, grown(h->capacity));
    s[h->length++] = (char)c;
    s[h->length] = '\0';
    return s;
}

char *AppendStringToString(char *s, const char *text)
{
    LongStringHeader *h = LongStringHeaderOf(s);
    size_t n = strlen(text);
    if (n > SIZE_MAX / 2 - h->length)
        notimpl("out of memory");
    size_t capacity = h->capacity;
    // Finds the final capacity first, so the block moves at most once: 200 characters plus 300
    // take 256 through 384 to 576.
    while (h->length + n >= capacity)
        capacity = grown(capacity);
    if (capacity != h->capacity) {
        /* The text may be this string or a part of it, which the move
           frees: it is found again at the same offset in the new block. */
        uintptr_t from = reinterpret_cast<uintptr_t>(text), begin = reinterpret_cast<uintptr_t>(s);
        bool own = from >= begin && from - begin < h->capacity;
        s = resize(h, capacity);
        if (own)
            text = s + (from - begin);
    }
    memmove(s + h->length, text, n);
    h->length += n;
    s[h->length] = '\0';
    return s;
}

void SetCharInString(char *s, size_t position, int c)
{
    LongStringHeader *h = LongStringHeaderOf(s);
    if (position >= h->capacity)
        return;
    if (c == '\0') {
        if (position < h->length) {
            s[position] = '\0';
            h->length = position;
        }
        return;
    }
    // Extending never grows the block: at length 255 of 256 the character is dropped.
    if (position < h->length) {
        s[position] = (char)c;
    } else if (position == h->length && position + 1 < h->capacity) {
        s[position] = (char)c;
        s[++h->length] = '\0';
    }
}

void ClearLongString(char *s)
{
    LongStringHeaderOf(s)->length = 0;
    s[0] = '\0';
}

size_t LongStringLength(const char *s)
{
    return LongStringHeaderOf(s)->length;
}

void DisposeString(char *s)
{
    if (!s)
        return;
    // Read before the block is freed, since the back pointer lies inside it.
    LongStringHeader *h = LongStringHeaderOf(s);
    free(h->block);
    free(h);
}

ALGEB StringToName(char *s)
{
    ALGEB x = naminstall(s);
    DisposeString(s);
    return x;
}

ALGEB StringToMString(char *s)
{
    ALGEB x = strinstall(s);
    DisposeString(s);
    return x;
}

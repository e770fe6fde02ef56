/*
** UTF-8 arithmetic on byte texts: which bytes continue a character, how many
** characters a text has, how many bytes its first characters take, and where
** a text cut to a number of bytes may end.
**
** Every front end counts a character where its first byte is and never
** splits one: half a character shows as garbage, and a hook or browser that
** decodes strictly refuses the whole text. Texts arrive from users, files and
** the kernel unchecked, so each function here is total on any bytes: it reads
** no further than the length it is given and looks back at most three bytes,
** the most a character continues. A byte that continues no character (a lone
** continuation byte) is kept as it is: it is no part of a character a cut
** could split, and dropping it would drop the text around it too.
**
** Inline, header only, C++: the layout, help, connection and console code all
** measure texts with these, and none of them needs to link anything for it.
*/
#ifndef TAVIX_CORE_UTF8_H
#define TAVIX_CORE_UTF8_H

#include <stddef.h>

/* Whether byte c continues a UTF-8 character (10xxxxxx): it takes no column
   and no character count of its own. */
inline bool utf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

/* The bytes a character starting with lead declares it has: 1 for ASCII and
   for a byte that starts none (a continuation byte, or F8 to FF, which no
   UTF-8 text holds). */
inline size_t utf8LeadLength(unsigned char lead)
{
    return lead >= 0xF8 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

/* The bytes of the character that starts at text[i], i < length: its first
   byte and the continuation bytes after it, no more than that byte declares
   and none at or past length. A stray continuation byte after them is a
   character of its own. */
inline size_t utf8CharacterBytes(const char *text, size_t length, size_t i)
{
    const size_t whole = utf8LeadLength((unsigned char)text[i]);
    size_t n = 1;
    while (n < whole && i + n < length && utf8Continuation((unsigned char)text[i + n])) n++;
    return n;
}

/* The characters of the bytes bytes of text: one per byte that continues
   none. */
inline size_t utf8Characters(const char *text, size_t bytes)
{
    size_t n = 0;
    for (size_t i = 0; i < bytes; i++) n += !utf8Continuation((unsigned char)text[i]);
    return n;
}

/* The bytes of the first `characters` characters of text, with the bytes
   that continue the last of them: where character characters + 1 starts, or
   bytes when text has no more. */
inline size_t utf8PrefixBytes(const char *text, size_t bytes, size_t characters)
{
    size_t i = 0;
    for (size_t seen = 0; i < bytes; i++) {
        if (!utf8Continuation((unsigned char)text[i]) && seen++ == characters) break;
    }
    return i;
}

/* The same for a text that ends at its NUL, read no further than the first
   byte past the prefix: a caller with a long text pays for the prefix alone. */
inline size_t utf8PrefixBytesZ(const char *text, size_t characters)
{
    size_t i = 0;
    for (size_t seen = 0; text[i] != '\0'; i++) {
        if (!utf8Continuation((unsigned char)text[i]) && seen++ == characters) break;
    }
    return i;
}

/* The length of the longest start of text (length bytes) of at most max
   bytes that ends between two characters: length when it fits; else max,
   less the bytes of the one character that byte max falls inside. That
   character's lead byte is among the three before max; it is cut off only
   when the length it declares runs past max, so stray continuation bytes
   before max stay, and only text[max - 3 .. max] is read. */
inline size_t utf8Cut(const char *text, size_t length, size_t max)
{
    if (length <= max) return length;
    size_t k = max;
    while (k > 0 && max - k < 3 && utf8Continuation((unsigned char)text[k])) k--;
    return k < max && k + utf8LeadLength((unsigned char)text[k]) > max ? k : max;
}

#endif

/*
 * Maps a token kind to its message text or enum name. Named kinds index a table expanded from the
 * header's list; single characters are found by their position in TAVIX_TOKEN_CHARS.
 */
#include "core/tokens.h"

#include <string.h>

namespace {

struct KindEntry {
    const char *name;
    const char *text;
};

const KindEntry namedKinds[] = {
#define TAVIX_TOKEN_ENTRY(name, text) {#name, text},
    TAVIX_TOKEN_KINDS(TAVIX_TOKEN_ENTRY)
#undef TAVIX_TOKEN_ENTRY
};

/* The texts of TAVIX_TOKEN_CHARS, in its order. */
const char *const charTexts[] = {"!", "$", "'", "(", ")", "*", "+", ",", "-", "/", ":", ";", "<", "=", ">", "@", "[", "]", "^", "{", "|", "}", "~"};
static_assert(sizeof charTexts / sizeof charTexts[0] == sizeof TAVIX_TOKEN_CHARS - 1);

const char *charText(int kind)
{
    // Kind 0 must stop here: strchr would match the terminating NUL and index past charTexts.
    if (kind <= 0 || kind > 127)
        return nullptr;
    const char *at = strchr(TAVIX_TOKEN_CHARS, kind);
    return at ? charTexts[at - TAVIX_TOKEN_CHARS] : nullptr;
}

} // namespace

const char *TokenKindText(int kind)
{
    if (kind == TK_EOF)
        return "end of input";
    // TK_NAME, 258, takes entry 0; 257 falls through and yields null.
    if (kind >= TK_FIRST_NAMED && kind < TK_LAST_PLUS_ONE)
        return namedKinds[kind - TK_FIRST_NAMED].text;
    return charText(kind);
}

const char *TokenKindName(int kind)
{
    if (kind >= TK_FIRST_NAMED && kind < TK_LAST_PLUS_ONE)
        return namedKinds[kind - TK_FIRST_NAMED].name;
    return nullptr;
}

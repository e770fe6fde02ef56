/*
** The name map: a chained hash table of 229 buckets, filled from text
** lines. Entries keep insertion order within their bucket, so a later line
** for the same name finds and updates the entry an earlier one made.
*/
#include "layout/namemap.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Turns text lines into entries of the shared table g_map and answers how a name shows, as a style
// plus a text. AddLine splits a line, decodes its text and then creates or updates one entry,
// setting its function side, its variable side or both. A lookup tries the fixed plot names, then
// the whole name, then its stem without decorations. Both table searches pass the
// first-and-last-byte filter before hashing and walking a chain, so an entry linked without
// NoteEnds would not be found. Loading happens once until the map is freed, and lines may be added
// before or after it.
struct NameMapEntry {
    char *name;
    unsigned hash;
    char *functionText; /* null: the name itself */
    int functionStyle;  /* -1: not set */
    char *variableText;
    int variableStyle;
    NameMapEntry *next;
};

struct NameMap {
    NameMapEntry *buckets[NAMEMAP_BUCKETS];
    /* By a name's first byte, a bit for its last byte (both taken modulo
       128): most names a layout asks about (a1_1, x2) have no entry, and
       two bytes turn them away before any hashing. */
    uint64_t ends[128][2];
    bool loaded;
};

// Static storage starts out zeroed: empty chains, a filter that turns every name away, and not
// loaded. A lookup before any line is added can therefore answer only the fixed names.
NameMap g_map;

// Sets the filter bit for a name about to be linked; n must be at least 1. For "pi" the first byte
// 112 picks the row and the last byte 105 gives word 1, bit 41. Names share bits ("phi" and "psi"
// do), so a single bit cannot be cleared for one entry; only freeing the whole map resets them.
void NoteEnds(const char *name, size_t n)
{
    const unsigned last = static_cast<unsigned char>(name[n - 1]) & 127;
    g_map.ends[static_cast<unsigned char>(name[0]) & 127][last >> 6] |= uint64_t(1) << (last & 63);
}

/* False when no entry can be named name[0..n). */
bool MayHold(const char *name, size_t n)
{
    // An empty name has no last byte, so this must come before the read of name[n - 1].
    if (n == 0) return false;
    const unsigned last = static_cast<unsigned char>(name[n - 1]) & 127;
    // A set bit is only a maybe: once "pi" is in the map, "pxi" passes too and FindEntry has to
    // decide.
    return (g_map.ends[static_cast<unsigned char>(name[0]) & 127][last >> 6] >> (last & 63)) & 1;
}

/* The built-in lines, in loading order. Zeta shows the lower-case letter and
   Psi and arctan appear twice: the table is kept as it has always been. */
const char *const kDefaultLines[] = {
    "alpha SYM a", "beta SYM b", "chi SYM c", "delta SYM d", "epsilon SYM e",
    "phi SYM f", "gamma SYM g", "eta SYM h", "iota SYM i", "kappa SYM k",
    "lambda SYM l", "mu SYM m", "nu SYM n", "omicron SYM o", "pi SYM p",
    "Pi SYM p", "theta SYM q", "rho SYM r", "sigma SYM s", "tau SYM t",
    "upsilon SYM u", "omega SYM w", "xi SYM x", "psi SYM y", "zeta SYM z",
    "Alpha SYM A", "Beta SYM B", "CHI SYM C", "Delta SYM D", "Epsilon SYM E",
    "Phi SYM F", "Gamma SYM G", "Eta SYM H", "Iota SYM I", "Kappa SYM K",
    "Lambda SYM L", "Mu SYM M", "Nu SYM N", "Omicron SYM O", "PI SYM P",
    "Theta SYM Q", "Rho SYM R", "Sigma SYM S", "Tau SYM T", "Upsilon SYM U",
    "Omega SYM W", "Xi SYM X", "Psi SYM Y", "Zeta SYM z", "ZETA SYM Z",
    "aleph SYM \\300", "infinity SYM \\245",
    "abs NORM", "Ai NORM", "bernoulli NORM", "BesselI NORM", "BesselJ NORM",
    "BesselK NORM", "BesselY NORM", "Bi NORM", "binomial NORM", "Ci NORM",
    "Chi NORM", "D NORM", "dilog NORM", "Ei NORM", "erf NORM", "erfc NORM",
    "euler NORM", "exp NORM", "factorial NORM", "FresnelC NORM", "Fresnelf NORM",
    "Fresnelg NORM", "FresnelS NORM", "GAMMA SYM G", "harmonic NORM", "Im SYM \\301",
    "LegendreF NORM", "LegendreE NORM", "LegendrePi NORM", "LegendreKc NORM",
    "LegendreEc NORM", "LegendrePic NORM", "LegendreKc1 NORM", "LegendrePic1 NORM",
    "ln NORM", "lnGAMMA NORM", "log NORM", "log10 NORM", "MeijerG NORM", "O NORM",
    "Psi SYM Y", "Re SYM \\302", "RootOf NORM", "signum NORM", "Shi NORM", "Si NORM",
    "sqrt NORM", "W NORM", "sin NORM", "cos NORM", "tan NORM", "sec NORM",
    "csc NORM", "cot NORM", "sinh NORM", "cosh NORM", "tanh NORM", "sech NORM",
    "csch NORM", "coth NORM", "arcsin NORM", "arccos NORM", "arctan NORM",
    "arcsec NORM", "arccsc NORM", "arccot NORM", "arctan NORM", "arcsinh NORM",
    "arccosh NORM", "arctanh NORM", "arcsech NORM", "arccsch NORM", "arccoth NORM",
    "UNKNOWN BOLD ?",
};
static_assert(sizeof kDefaultLines / sizeof kDefaultLines[0] == 126, "126 built-in lines");

/* The plot placeholders are answered on every device, before the table. */
struct FixedName {
    const char *name;
    const char *text;
};
constexpr FixedName kFixedNames[] = {
    {"INTERFACE_PLOT3D", "PLOT3D"},
    {"INTERFACE_PLOT", "PLOT"},
};
// Checked at compile time: a fixed name with another first byte would never be asked about by a
// caller that uses NAMEMAP_CHARACTER_FIRST to skip lookups on the character device.
constexpr bool fixedNamesStartAlike()
{
    for (const FixedName &fixed : kFixedNames)
        if (fixed.name[0] != NAMEMAP_CHARACTER_FIRST) return false;
    return true;
}
static_assert(fixedNamesStartAlike(), "the layout asks the map about these names alone on the character device");

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Copies n bytes and adds the terminator, since names are cut out of the middle of a line. The
// caller owns the result; null means there was no memory.
char *CopyText(const char *text, size_t n)
{
    char *copy = static_cast<char *>(malloc(n + 1));
    if (copy) {
        memcpy(copy, text, n);
        copy[n] = '\0';
    }
    return copy;
}

// Compares the stored full hash first, so strlen and memcmp run only for likely matches and not
// for every neighbour in the bucket. The hash must come from HashBytes over the same n bytes.
NameMapEntry *FindEntry(const char *name, size_t n, unsigned hash)
{
    for (NameMapEntry *e = g_map.buckets[hash % NAMEMAP_BUCKETS]; e; e = e->next)
        if (e->hash == hash && strlen(e->name) == n && memcmp(e->name, name, n) == 0)
            return e;
    return nullptr;
}

// Shifts left by one and xors in each byte: "pi" gives 112, then 224 ^ 105 = 137, which is bucket
// 137. Bytes from 128 up are sign-extended and so flip the high bits as well; the cast to signed
// char keeps the result the same whether plain char is signed or not.
unsigned HashBytes(const char *name, size_t n)
{
    unsigned h = 0;
    for (size_t i = 0; i < n; i++)
        h = (h << 1) ^ static_cast<unsigned>(static_cast<int>(static_cast<signed char>(name[i])));
    return h;
}

/* The style word's value by its start, or -1. The word folds by ASCII:
   tolower follows the embedding program's locale, and in Turkish it does
   not take I to i. */
int StyleOfWord(const char *word, size_t n)
{
    // The prefixes are lower case, so only the word needs folding. A word shorter than the prefix
    // fails, while a longer one passes: "SYMBOL" matches "sym".
    auto starts = [&](const char *prefix) {
        size_t i = 0;
        for (; prefix[i]; i++) {
            if (i >= n) return false;
            const char c = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
            if (c != prefix[i]) return false;
        }
        return true;
    };
    if (starts("sym")) return XPP_STYLE_SYMBOL;
    if (starts("var") || starts("ital")) return XPP_STYLE_ITALIC;
    if (starts("num") || starts("norm")) return XPP_STYLE_UPRIGHT;
    if (starts("bold")) return XPP_STYLE_BOLD;
    return -1;
}

/* Decodes the escapes of text[0..n) into out (at least n + 1 bytes). A
   NUL or a value beyond one byte would not survive as a C text and is
   refused rather than stored cut or wrapped. */
bool DecodeText(const char *text, size_t n, char *out)
{
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        if (text[i] != '\\') {
            out[k++] = text[i];
            continue;
        }
        // A lone backslash at the very end has nothing to escape and is dropped.
        if (++i == n) break;
        if (text[i] >= '0' && text[i] <= '7') {
            int value = 0;
            // Takes at most three octal digits: \300 is 3 * 64 = 192, and in \1012 the final 2 is
            // an ordinary character after the value 65.
            for (int d = 0; d < 3 && i < n && text[i] >= '0' && text[i] <= '7'; d++, i++)
                value = value * 8 + (text[i] - '0');
            // The digit loop stops one past the last digit; stepping back lets the outer loop's
            // i++ land on the next unread character.
            i--;
            if (value == 0 || value > 255) return false;
            out[k++] = static_cast<char>(value);
        } else if (text[i] == '\\') {
            out[k++] = '\\';
        }
        /* any other escaped character is dropped */
    }
    out[k] = '\0';
    return true;
}

// Bits, so that a line without a suffix can set both sides at once.
enum { SIDE_FUNCTION = 1, SIDE_VARIABLE = 2 };

// Parses one line and applies it to the map: 0 when accepted, 1 when refused. Pointers into line
// are used only during the call, because name and text are copied.
int AddLine(const char *line)
{
    const char *p = line;
    while (IsBlank(*p)) p++;
    if (*p == '\0' || *p == '#') return 0;

    const char *name = p;
    while (*p && !IsBlank(*p)) p++;
    // The line ended right after the name, so there is no style word.
    if (*p == '\0') return 1;
    size_t nameLen = static_cast<size_t>(p - name);

    int sides = SIDE_FUNCTION | SIDE_VARIABLE;
    const char *comma = nullptr;
    // The last comma counts, so "f,g,fn" names "f,g". Starting at 1 keeps the name from becoming
    // empty: in ",fn" the comma belongs to the name.
    for (size_t i = 1; i < nameLen; i++)
        if (name[i] == ',') comma = name + i;
    if (comma) {
        const char *suffix = comma + 1;
        size_t n = static_cast<size_t>(name + nameLen - suffix);
        auto is = [&](const char *word) { return strlen(word) == n && memcmp(suffix, word, n) == 0; };
        if (is("fn") || is("function"))
            sides = SIDE_FUNCTION;
        else if (is("var") || is("variable"))
            sides = SIDE_VARIABLE;
        else
            return 1;
        nameLen = static_cast<size_t>(comma - name);
    }

    while (IsBlank(*p)) p++;
    const char *word = p;
    while (*p && !IsBlank(*p)) p++;
    int style = StyleOfWord(word, static_cast<size_t>(p - word));
    if (p == word || style < 0) return 1;

    while (IsBlank(*p)) p++;
    // Only trailing blanks are cut; blanks inside the text stay, so "f NORM a b" shows as "a b".
    size_t textLen = strlen(p);
    while (textLen > 0 && IsBlank(p[textLen - 1])) textLen--;

    /* Everything that can fail happens before the map changes. */
    char *decoded = static_cast<char *>(malloc(textLen + 1));
    if (!decoded) return 1;
    // Decoding never lengthens the text, so textLen + 1 bytes are enough.
    if (!DecodeText(p, textLen, decoded)) {
        free(decoded);
        return 1;
    }
    // A line without text, such as "sin NORM", leaves the side's text null, which EntrySide
    // answers with the entry's own name.
    bool empty = decoded[0] == '\0';
    char *functionText = nullptr, *variableText = nullptr;
    bool failed = false;
    // Each side gets its own copy, because each is freed and replaced separately.
    if (!empty && (sides & SIDE_FUNCTION)) failed |= !(functionText = CopyText(decoded, strlen(decoded)));
    if (!empty && (sides & SIDE_VARIABLE)) failed |= !(variableText = CopyText(decoded, strlen(decoded)));
    free(decoded);

    unsigned hash = HashBytes(name, nameLen);
    NameMapEntry *entry = failed ? nullptr : FindEntry(name, nameLen, hash);
    if (!failed && !entry) {
        // Zeroed memory gives null texts and a null next, which the append below and the frees
        // later rely on.
        entry = static_cast<NameMapEntry *>(calloc(1, sizeof *entry));
        if (entry && !(entry->name = CopyText(name, nameLen))) {
            free(entry);
            entry = nullptr;
        }
        if (!entry) {
            failed = true;
        } else {
            entry->hash = hash;
            // 0 is a real style (upright), so an unset side needs -1. After "f,fn NORM" the
            // variable side still holds it.
            entry->functionStyle = entry->variableStyle = -1;
            NoteEnds(name, nameLen);
            NameMapEntry **tail = &g_map.buckets[hash % NAMEMAP_BUCKETS];
            while (*tail) tail = &(*tail)->next;
            *tail = entry;
        }
    }
    // Nothing has been linked or replaced at this point, so dropping the two copies leaves the map
    // as it was.
    if (failed) {
        free(functionText);
        free(variableText);
        return 1;
    }
    if (sides & SIDE_FUNCTION) {
        // Replaces only this side; the other keeps its text and style. A text pointer that an
        // earlier lookup returned from this field is no longer valid after the free.
        free(entry->functionText);
        entry->functionText = functionText;
        entry->functionStyle = style;
    }
    if (sides & SIDE_VARIABLE) {
        free(entry->variableText);
        entry->variableText = variableText;
        entry->variableStyle = style;
    }
    return 0;
}

/* The side of entry for use: 0 or -1 as the lookup answers. */
int EntrySide(const NameMapEntry *entry, int use, const char **text, int *style)
{
    // Sets *text and *style even when the result is -1. With only "f,fn NORM g" loaded, the
    // variable use gives the text "f", style -1 and result -1.
    const char *side = use == XPP_NAME_FUNCTION ? entry->functionText : entry->variableText;
    int s = use == XPP_NAME_FUNCTION ? entry->functionStyle : entry->variableStyle;
    *text = side ? side : entry->name;
    *style = s;
    return s < 0 ? -1 : 0;
}

} // namespace

extern "C" unsigned NameMapHash(const char *name)
{
    return HashBytes(name, strlen(name));
}

extern "C" int XPPNameMapAddLine(const char *line)
{
    return line ? AddLine(line) : 1;
}

// Runs through all the lines even after a refusal and still marks the map loaded, so a failed load
// is reported once and not retried until the map is freed. Built-in lines overwrite the entries of
// lines added earlier for the same names.
extern "C" int XPPLoadDefaultNameMap(void)
{
    if (g_map.loaded) return 0;
    int refused = 0;
    for (const char *line : kDefaultLines)
        refused |= XPPNameMapAddLine(line) != 0;
    static const char *const kPlaceholderFormats[][2] = {{"%s BOLD ?", "%??"}, {"%s NORM ?", "%?"}};
    for (const auto &placeholder : kPlaceholderFormats) {
        char line[32];
        snprintf(line, sizeof line, placeholder[0], placeholder[1]);
        refused |= XPPNameMapAddLine(line) != 0;
    }
    g_map.loaded = true;
    return refused;
}

// Texts that lookups returned out of the map, entry names included, are invalid after this.
extern "C" void XPPFreeNameMap(void)
{
    for (NameMapEntry *&bucket : g_map.buckets) {
        // bucket is a reference to the array slot, so advancing it leaves the slot null when the
        // chain is used up.
        while (bucket) {
            NameMapEntry *e = bucket;
            bucket = e->next;
            free(e->name);
            free(e->functionText);
            free(e->variableText);
            free(e);
        }
    }
    // The filter is cleared together with the chains it describes, or names of freed entries would
    // go on passing it.
    memset(g_map.ends, 0, sizeof g_map.ends);
    g_map.loaded = false;
}

extern "C" int XPPNameMapLookup(FmtInfo *ctx, const char *name, int use, const char **text,
                                int *style)
{
    int deviceKind = ctx && ctx->device ? ctx->device->kind : XPP_DEVICE_OTHER;
    MemArea *fmt = ctx ? &ctx->fmtArea : nullptr;
    if (!name || !text || !style || (use != XPP_NAME_FUNCTION && use != XPP_NAME_VARIABLE))
        return -1;
    // Comes before the device check below, since these names are answered on the character device
    // as well.
    for (const FixedName &fixed : kFixedNames) {
        /* the first byte turns away nearly every name before a call */
        if (name[0] == fixed.name[0] && strcmp(name, fixed.name) == 0) {
            *text = fixed.text;
            *style = XPP_STYLE_UPRIGHT;
            return 0;
        }
    }
    if (deviceKind == XPP_DEVICE_CHAR) return -1;
    size_t n = strlen(name);
    if (n > NAMEMAP_LONGEST_NAME) return -1;

    // The whole name goes first, so "log10" finds its own entry and is not taken for "log" with
    // digits.
    if (MayHold(name, n))
        if (const NameMapEntry *entry = FindEntry(name, n, HashBytes(name, n)))
            return EntrySide(entry, use, text, style);

    /* The stem of a decorated name: [_]stem[digits][~]. */
    size_t end = n;
    // Peels from the right: "_alpha12~" loses the tilde, then the digits 12, then the underscore
    // in front, leaving "alpha". The digit loop stops at end 1, so the first character is never
    // taken as a trailing digit.
    bool tilde = end > 0 && name[end - 1] == '~';
    if (tilde) end--;
    size_t digitsEnd = end;
    while (end > 1 && name[end - 1] >= '0' && name[end - 1] <= '9') end--;
    size_t start = 0;
    bool underscore = end > 0 && name[0] == '_';
    if (underscore) start = 1;
    // Nothing was peeled off, so the stem is the whole name, which was not found above.
    if (!tilde && !underscore && end == digitsEnd) return -1;
    // Names made of decorations alone, such as "~" or "_5", leave an empty stem.
    if (end <= start || !MayHold(name + start, end - start)) return -1;

    const NameMapEntry *entry = FindEntry(name + start, end - start, HashBytes(name + start, end - start));
    if (!entry) return -1;
    const char *stemText;
    // The stem's text goes to a local, so *text is untouched if the lookup gives up below, though
    // *style may already be set.
    int result = EntrySide(entry, use, &stemText, style);
    if (!fmt) return -1;

    size_t digits = digitsEnd - end;
    size_t length = (underscore ? 1 : 0) + strlen(stemText) + digits + (tilde ? 1 : 0);
    char *rebuilt = static_cast<char *>(allocBytes(fmt, length));
    if (!rebuilt) return -1;
    char *q = rebuilt;
    if (underscore) *q++ = '_';
    size_t stemLen = strlen(stemText);
    memcpy(q, stemText, stemLen);
    q += stemLen;
    memcpy(q, name + end, digits);
    q += digits;
    if (tilde) *q++ = '~';
    *q = '\0';
    *text = rebuilt;
    return result;
}

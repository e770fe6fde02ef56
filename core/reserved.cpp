#include "core/reserved.h"

#include <string.h>

#include "core/tokens.h"

const ReservedWord ReservedWordTable[RESERVED_WORD_COUNT] = {
    {"%assuming", TK_PCASSUMING}, {"and", TK_AND},         {"assuming", TK_ASSUMING},
    {"break", TK_BREAK},          {"by", TK_BY},           {"catch", TK_CATCH},
    {"description", TK_DESCRIPTION}, {"do", TK_DO},        {"done", TK_DONE},
    {"elif", TK_ELIF},            {"else", TK_ELSE},       {"end", TK_END},
    {"error", TK_ERROR},          {"export", TK_EXPORT},   {"fi", TK_FI},
    {"finally", TK_FINALLY},      {"for", TK_FOR},         {"from", TK_FROM},
    {"global", TK_GLOBAL},        {"if", TK_IF},           {"implies", TK_IMPLIES},
    {"in", TK_IN},                {"intersect", TK_INTERSECT}, {"local", TK_LOCAL},
    {"minus", TK_MINUS},          {"mod", TK_MOD},         {"module", TK_MODULE},
    {"next", TK_NEXT},            {"not", TK_NOT},         {"od", TK_OD},
    {"option", TK_OPTION},        {"options", TK_OPTION},  {"or", TK_OR},
    {"proc", TK_PROC},            {"quit", TK_DONE},       {"read", TK_READ},
    {"return", TK_RETURN},        {"save", TK_SAVE},       {"stop", TK_DONE},
    {"subset", TK_SUBSET},        {"then", TK_THEN},       {"to", TK_TO},
    {"try", TK_TRY},              {"union", TK_UNION},     {"until", TK_UNTIL},
    {"use", TK_USE},              {"uses", TK_USES},       {"while", TK_WHILE},
    {"xor", TK_XOR},
};

int LookUpReservedWord(const char *text)
{
    if (text == nullptr || text[0] == '\0' || text[1] == '\0')
        return 0;
    int lo = 0, hi = RESERVED_WORD_COUNT - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = strcmp(text, ReservedWordTable[mid].text);
        if (c == 0)
            return ReservedWordTable[mid].kind;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return 0;
}

const char *ReservedWordOfToken(int kind)
{
    for (const ReservedWord &w : ReservedWordTable)
        if (w.kind == kind)
            return w.text;
    return nullptr;
}

/* Sorted, so that the names sharing a first byte stand together. */
static constexpr const char *specialNames[] = {
    "Catalan", "Digits", "FAIL", "NULL", "Normalizer", "NumericEventHandlers", "Order", "Pi",
    "Rounding", "Testzero", "UseHardwareFloats", "_ans", "_noptions", "_nparams", "_npassed",
    "_nrest", "_nresults", "_options", "_params", "_passed", "_rest", "_self",
    "_thismoduledefinition", "args", "false", "gamma", "index/newtable", "infinity", "mod",
    "nargs", "printlevel", "procname", "thismodule", "thisproc", "true", "undefined",
};

namespace {

/* The names' run of each first byte: the table is sorted, so the names that
   share a first byte stand together, and a name is compared with those only
   (most names a layout shows begin with no special name's byte at all). */
struct FirstByteRuns {
    unsigned char begin[256], end[256];
};

constexpr FirstByteRuns firstByteRuns()
{
    FirstByteRuns r{};
    const unsigned char count = sizeof specialNames / sizeof specialNames[0];
    for (unsigned char i = count; i-- > 0;) {
        const unsigned char c = (unsigned char)specialNames[i][0];
        if (r.end[c] == 0)
            r.end[c] = (unsigned char)(i + 1);
        r.begin[c] = i;
    }
    return r;
}

constexpr FirstByteRuns kRuns = firstByteRuns();
static_assert(sizeof specialNames / sizeof specialNames[0] < 256, "runs are counted in bytes");

} // namespace

int IsSpecialName(const char *text)
{
    if (text == nullptr)
        return 0;
    const unsigned char c = (unsigned char)text[0];
    /* the first byte first: a layout asks this of every name it shows */
    if (c == '_' && strncmp(text, "_Env", 4) == 0)
        return 1;
    /* the second byte next (text[0] is a special name's, so not the end) */
    for (unsigned i = kRuns.begin[c]; i < kRuns.end[c]; i++)
        if (text[1] == specialNames[i][1] && strcmp(text, specialNames[i]) == 0)
            return 1;
    return 0;
}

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

/* Sorted by strcmp, for the binary search. */
static const char *const specialNames[] = {
    "Catalan", "Digits", "FAIL", "NULL", "Normalizer", "NumericEventHandlers", "Order", "Pi",
    "Rounding", "Testzero", "UseHardwareFloats", "_ans", "_noptions", "_nparams", "_npassed",
    "_nrest", "_nresults", "_options", "_params", "_passed", "_rest", "_self",
    "_thismoduledefinition", "args", "false", "gamma", "index/newtable", "infinity", "mod",
    "nargs", "printlevel", "procname", "thismodule", "thisproc", "true", "undefined",
};

int IsSpecialName(const char *text)
{
    if (text == nullptr)
        return 0;
    if (strncmp(text, "_Env", 4) == 0)
        return 1;
    size_t lo = 0, hi = sizeof specialNames / sizeof specialNames[0];
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = strcmp(text, specialNames[mid]);
        if (c == 0)
            return 1;
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return 0;
}

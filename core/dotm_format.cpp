/*
** The .m tag table and encoders.
**
** The table is constant data: the lookups below are built from it at compile
** time, so threads that read .m text at once share it without a first-use
** race.
*/
#include "core/dotm_format.h"

#include <string.h>

#include "core/numbers.h"
#include "core/zppoly.h"

#define N(c, t) {c, DMK_NODE, t, 0, true}
#define A(c, t) {c, DMK_NODE_ATTR, t, 0, true}
#define P(c, i) {c, DMK_PARAM_SHORT, PARAM, i, true}
#define W(c, k, t) {c, k, t, 0, true}
#define R(c, k, t) {c, k, t, 0, false}

constexpr DotMTagInfo g_dotmTags[] = {
    N('!', INTNEG),    N('"', INTPOS),   N('#', RATIONAL), N('$', FLOAT),
    N('%', NAME),      N('&', TABLEREF), N('\'', DCOLON),  N('(', CATENATE),
    N(')', POWER),     N('*', PROD),     N('+', SERIES),   N(',', SUM),
    N('-', FUNCTION),  N('.', UNEVAL),   N('/', EQUATION), N('0', INEQUAT),
    N('1', LESSEQ),    N('2', LESSTHAN), N('3', AND),      N('4', NOT),
    N('5', OR),        N('6', EXPSEQ),   N('7', LIST),     N('8', LOCAL),
    N('9', PARAM),     R(':', DMK_PROC_OLDEST, PROC),      N(';', RANGE),
    N('<', SET),       N('=', TABLE),    N('>', ASSIGN),   N('?', FOR),
    N('@', IF),        N('A', READ),     N('B', SAVE),     N('C', STATSEQ),
    N('D', STOP),      N('E', HASHTAB),  W('F', DMK_BACKREF, 0),
    W('G', DMK_NULLWORD, 0),             A('H', FLOAT),    A('I', NAME),
    A('J', TABLEREF),  A('K', FUNCTION), A('L', LIST),     A('M', SET),
    A('N', EQUATION),  N('O', RETURN),   N('P', DEBUG),    N('Q', STRING),
    R('R', DMK_PROC_PAIRED, PROC),       R('S', DMK_LEXICAL_PLAIN, LEXICAL),
    N('T', LEXICAL),   R('U', DMK_LOCAL_FOLDED, LOCAL),
    R('V', DMK_PARAM_FOLDED, PARAM),     R('W', DMK_HFARRAY, RTABLE),
    N('X', RTABLE),    N('Y', ERROR),    N('Z', TRY),      N('[', BREAK),
    N('\\', NEXT),     N(']', HFLOAT),   N('^', COMPLEX),  N('_', MEMBER),
    N('`', MODULE),    N('a', USE),      N('b', MODDEF),
    R('c', DMK_NAMED_REF, NAME),         N('d', ZPPOLY),
    W('f', DMK_PROC_COMPACT, PROC),      N('g', XOR),      N('h', IMPLIES),
    N('i', SDPOLY),    R('j', DMK_PROC_PERM, PROC),        P('l', -3),
    R('m', DMK_BINDINGS, LIST),          P('n', -4),       P('o', -5),
    P('p', -6),        P('q', -7),       P('r', -8),       P('s', -9),
    W('t', DMK_PROC_ORDER, PROC),        R('u', DMK_RECORD, MODULE),
    W('v', DMK_MODDEF_LONG, MODDEF),     W('w', DMK_PROC_FULL, PROC),
    R('x', DMK_PACKED_RECORD, MODULE),   R('y', DMK_OBJECT_MODULE, MODULE),
    {'z', DMK_NODE, POLY, 0, false},     R('{', DMK_SQUEEZED_RECORD, MODULE),
    R('|', DMK_RESERVED, 0),             W('}', DMK_OPERAND_PREFIX, 0),
};

#undef N
#undef A
#undef P
#undef W
#undef R

constexpr int kTagCount = (int)(sizeof g_dotmTags / sizeof g_dotmTags[0]);
const int g_dotmTagCount = kTagCount;

/* character -> row index + 1 (0: no meaning) */
struct CharIndex {
    uint8_t row[128];
};
constexpr CharIndex make_char_index()
{
    CharIndex ix{};
    for (int i = 0; i < kTagCount; i++)
        ix.row[(unsigned char)g_dotmTags[i].tag] = (uint8_t)(i + 1);
    return ix;
}
constexpr CharIndex kCharIndex = make_char_index();

/* DAGType -> tag, plain and attribute variant, for what the writer emits
   as a DMK_NODE or DMK_NODE_ATTR */
struct TypeTags {
    char plain[DAG_TYPE_COUNT + 1];
    char attr[DAG_TYPE_COUNT + 1];
};
constexpr TypeTags make_type_tags()
{
    TypeTags t{};
    for (int i = 0; i < kTagCount; i++) {
        if (!g_dotmTags[i].written)
            continue;
        if (g_dotmTags[i].kind == DMK_NODE)
            t.plain[g_dotmTags[i].type] = g_dotmTags[i].tag;
        else if (g_dotmTags[i].kind == DMK_NODE_ATTR)
            t.attr[g_dotmTags[i].type] = g_dotmTags[i].tag;
    }
    /* PROC and the long MODDEF have forms of their own; the writer picks
       among them, starting from these. */
    t.plain[PROC] = 'w';
    return t;
}
constexpr TypeTags kTypeTags = make_type_tags();

/* Each character has at most one row: a duplicate would leave the index
   pointing at the later row and the earlier unreachable. */
constexpr bool rows_unique()
{
    for (int i = 0; i < kTagCount; i++)
        if (kCharIndex.row[(unsigned char)g_dotmTags[i].tag] != i + 1 || g_dotmTags[i].tag < 33 ||
            g_dotmTags[i].tag > 126)
            return false;
    return true;
}
static_assert(rows_unique(), "a tag character with two meanings");
static_assert(kTagCount == 91, "every tag character of the format has a row");

const DotMTagInfo *DotMTagLookup(int ch)
{
    if (ch < 0 || ch >= 128 || kCharIndex.row[ch] == 0)
        return nullptr;
    return &g_dotmTags[kCharIndex.row[ch] - 1];
}

char DotMTagOf(DAGType type, bool attributes)
{
    if ((int)type < 1 || (int)type > DAG_TYPE_COUNT)
        return 0;
    return attributes ? kTypeTags.attr[type] : kTypeTags.plain[type];
}

char DotMParamTag(SWORD index)
{
    static constexpr char tags[] = {'l', 'n', 'o', 'p', 'q', 'r', 's'};
    return index <= -3 && index >= -9 ? tags[-3 - index] : 0;
}

DotMZppolyWords DotMZppolyForm(ALGEB var, ALGEB modulus)
{
    if (ZppolyMachineCoefficients(var, modulus))
        return DOTM_ZP_SHORT;
    if (IsNodeOfType(var, EXPSEQ) || !IsInteger(modulus))
        return DOTM_ZP_OBJECTS;
#if TVX_WORD_BITS == 64
    return DOTM_ZP_OBJECTS;
#else
    /* Every immediate of the build is below the bound; a node modulus the
       64-bit build would hold as an immediate cannot be read here. */
    if (!FitIntoWord(modulus))
        return DOTM_ZP_OBJECTS;
    int64_t v = IntegerValue(modulus);
    return v >= -(((int64_t)1 << 61) - 1) && v <= 3037000453LL ? DOTM_ZP_TOO_LARGE : DOTM_ZP_OBJECTS;
#endif
}

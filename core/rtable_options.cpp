/*
** Rtable options rebuilt as expressions, for the line printer: what the
** flags word and the storage words say, written the way a user would ask for
** it (datatype = float[8], storage = band[1, 2], order = C_order, ...).
*/
#include <string.h>

#include "core/dagutil.h"
#include "core/errors.h"
#include "core/numbers.h"
#include "core/rtable.h"
#include "core/uniquetab.h"

static ALGEB name(const char *text)
{
    return naminstall(text);
}

static ALGEB seq1(ALGEB a) { return new2(HDR(EXPSEQ), a); }
static ALGEB seq2(ALGEB a, ALGEB b) { return new3(HDR(EXPSEQ), a, b); }
// The indices must already be an EXPSEQ, so even a single index goes through seq1 first:
// indexed("float", seq1(ImmInt(8))) builds float[8].
static ALGEB indexed(const char *base, ALGEB indices) { return new3(HDR(TABLEREF), name(base), indices); }
static ALGEB equation(const char *lhs, ALGEB rhs) { return new3(HDR(EQUATION), name(lhs), rhs); }
static ALGEB list(ALGEB seq) { return new2(HDR(LIST), seq); }

/* Band widths are machine integers stored in the node's words. */
static ALGEB integer(ALGEB w)
{
    // The cast to SWORD comes before the widening so that a negative width keeps its sign where
    // words are narrower than 64 bits.
    return NewInteger((int64_t)(SWORD)w);
}

// Code 0 stands for expression elements, so the element type itself becomes the option; the other
// valid codes ignore type. With named set the result is wrapped as datatype = option. An invalid
// code gives 0 if userror returns, and RTableOptions then leaves the option out.
ALGEB RTableDataTypeOption(ALGEB code, ALGEB type, int named)
{
    ALGEB option;
    switch (code) {
    case RT_ANYTHING:
        option = type;
        break;
    case RT_COMPLEX_SFLOAT:
        option = new3(HDR(FUNCTION), name("complex"), seq1(name("sfloat")));
        break;
    case RT_INTEGER1: case RT_INTEGER2: case RT_INTEGER4: case RT_INTEGER8:
        // The index is the element size in bytes: RT_INTEGER2 is code 3, whose size is 2, giving
        // integer[2].
        option = indexed("integer", seq1(ImmInt((SWORD)RTableElementSize((unsigned)code))));
        break;
    case RT_FLOAT8:
        option = indexed("float", seq1(ImmInt(8)));
        break;
    case RT_COMPLEX8:
        // The 8 is the size of one part; RTableElementSize would give 16 here, the size of the
        // pair.
        option = indexed("complex", seq1(ImmInt(8)));
        break;
    case RT_FLOAT4:
        option = indexed("float", seq1(ImmInt(4)));
        break;
    default:
        userror("invalid data-type code for an rtable");
        return 0;
    }
    return named ? equation("datatype", option) : option;
}

ALGEB RTableStorageOption(ALGEB code, ALGEB w1, ALGEB w2, int named)
{
    // Indexed directly by storage code, so the rows must stay in the order of the RT_ storage
    // enum.
    static const struct { const char *base, *first, *second; } forms[RT_STORAGE_COUNT] = {
        {"sparse", nullptr, nullptr},
        {"empty", nullptr, nullptr},
        {"diagonal", nullptr, nullptr},
        {"band", nullptr, nullptr},
        {"rectangular", nullptr, nullptr},
        {"triangular", "upper", nullptr},
        {"triangular", "upper", "strict"},
        {"Hessenberg", "upper", nullptr},
        {"triangular", "lower", nullptr},
        {"triangular", "lower", "strict"},
        {"Hessenberg", "lower", nullptr},
        {"scalar", nullptr, nullptr},
        {"sparse", nullptr, nullptr},
    };
    // The storage field is four bits wide and can hold 13 to 15, which have no row in forms; this
    // has to be ruled out before the table is read.
    if (code >= RT_STORAGE_COUNT) {
        userror("invalid storage code for an rtable");
        return 0;
    }
    ALGEB option;
    if (code == RT_SPARSE || code == RT_SPARSE_OTHER) {
        /* the sparse kind is the last word */
        if (w2 == 0)
            option = name("sparse");
        else if (w2 == 1 || w2 == 2)
            option = indexed("sparse", seq1(name(w2 == 1 ? "upper" : "lower")));
        else
            return 0;
    } else if (code == RT_BAND) {
        // For band storage both parameters are widths: w1 = 1 and w2 = 2 give band[1, 2].
        option = indexed("band", seq2(integer(w1), integer(w2)));
    } else if (forms[code].second) {
        // Tested before the one-index case because these rows have a first index too: code 6 gives
        // triangular[upper, strict], code 5 only triangular[upper].
        option = indexed(forms[code].base, seq2(name(forms[code].first), name(forms[code].second)));
    } else if (forms[code].first) {
        option = indexed(forms[code].base, seq1(name(forms[code].first)));
    } else {
        option = name(forms[code].base);
    }
    return named ? equation("storage", option) : option;
}

static ALGEB the_rtable(ALGEB x)
{
    // Takes the rtable bare or as the sole element of a sequence; the length counts the header
    // word, so 2 means one element.
    if (IsNodeOfType(x, EXPSEQ) && DAGLength(x) == 2)
        x = DAGElem(x, 1);
    return IsNodeOfType(x, RTABLE) ? x : 0;
}

ALGEB RTableShape(ALGEB x)
{
    ALGEB rt = the_rtable(x);
    if (!rt) {
        userror("rtable expected");
        return GetNULL();
    }
    ALGEB indexing = DAGLength(rt) > 3 ? DAGElem(rt, 3) : 0;
    if (!IsNodeOfType(indexing, EXPSEQ))
        return GetNULL();
    // A trailing RTABLE in the indexing functions is not a shape, so it is dropped from the count.
    ALGEB n = DAGLength(indexing) - 1;
    if (n > 0 && IsNodeOfType(DAGElem(indexing, n), RTABLE))
        n--;
    // The loop below overwrites elements, so it works on a copy and leaves the rtable's own
    // indexing functions unchanged.
    ALGEB r = CopyDAGSlots(indexing, 1, n);
    for (ALGEB i = 1; i <= n; i++) {
        ALGEB e = DAGElem(r, i);
        // An indexing function held as a nonempty sequence is reduced to its first element; an
        // empty one stays as it is.
        if (IsNodeOfType(e, EXPSEQ) && DAGLength(e) > 1)
            DAGWords(r)[i] = DAGElem(e, 1);
    }
    return r;
}

ALGEB RTableOptions(ALGEB rtable)
{
    // Nine words is the length with no dimensions: seven up to the count, then the two storage
    // parameters. Shorter nodes would make the reads from the end land on other fields.
    if (!IsNodeOfType(rtable, RTABLE) || DAGLength(rtable) < 9)
        return GetNULL();
    const ALGEB *w = DAGWords(rtable);
    ALGEB len = DAGLength(rtable);
    ALGEB flags = w[5];
    ALGEB opts = GetNULL();
    ALGEB type = (flags >> RT_DATATYPE_SHIFT) & RT_DATATYPE_MASK;
    // Plain `anything` is left out as the default, but code 0 with another element type is still
    // shown.
    if (type != RT_ANYTHING || !RTableNameIs(w[2], "anything")) {
        if (ALGEB o = RTableDataTypeOption(type, w[2], 1))
            opts = Append2(opts, o);
    }
    ALGEB storage = (flags >> RT_STORAGE_SHIFT) & RT_STORAGE_MASK;
    if (storage != RT_RECTANGULAR) {
        if (ALGEB o = RTableStorageOption(storage, w[len - 2], w[len - 1], 1))
            opts = Append2(opts, o);
    }
    if ((flags >> RT_C_ORDER_BIT) & 1)
        opts = Append2(opts, equation("order", name("C_order")));
    if ((flags >> RT_READONLY_BIT) & 1)
        opts = Append2(opts, name("readonly"));
    /* _fill entries are how the fill value is kept, not attributes */
    ALGEB attributes = GetAttributes(rtable);
    if (attributes != 0 && !IsNULLSeq(attributes))
        opts = Append2(opts, equation("attributes",
                                      list(IsNodeOfType(attributes, EXPSEQ) ? attributes : seq1(attributes))));
    ALGEB indexing = w[3];
    // Length 3 means two indexing functions, so at least one remains after RTableShape drops a
    // trailing RTABLE.
    if (((flags >> RT_SHAPE_SHIFT) & RT_SHAPE_MASK) != 0 && IsNodeOfType(indexing, EXPSEQ) &&
        DAGLength(indexing) >= 3)
        opts = Append2(opts, equation("shape", list(RTableShape(rtable))));
    return opts;
}

/*
** A program in C that embeds the engine and prints what each value and
** rtable call gave back, one line per case, so that the outputs of the
** builds of different word size and platform can be set side by side:
** machine integers at and beyond 32 and 64 bits both ways, float bits,
** complex parts, texts, names, rtables of every data type index with bounds
** that do not start at 1, and data blocks whose size cannot be sent. The
** first argument is kernhost's path. The exit status is 0 when the
** connection lived through every call.
*/
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "connection/client_api.h"

/* Sends each number through the word call and the 64-bit call and reads both back in both ways.
   Nothing is judged here: the printed lines are meant for comparison between builds. */
static void integers(TavixKernel *k)
{
    /* The values sit on both sides of 2^29, 2^31 and 2^32 and at the ends of 64 bits. A number cut
       to 32 bits would give itself away: 2^32 would come back as 0 and 2^32 + 5 as 5. */
    static const int64_t cases[] = {0,
                                    1,
                                    -1,
                                    (INT64_C(1) << 29) - 1,
                                    INT64_C(1) << 29,
                                    INT32_MAX,
                                    (int64_t)INT32_MAX + 1,
                                    INT32_MIN,
                                    (int64_t)INT32_MIN - 1,
                                    INT64_C(1) << 32,
                                    (INT64_C(1) << 32) + 5,
                                    INT64_MAX,
                                    INT64_MIN};
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        ALGEB w = TavixClientToTavixInteger(k, cases[i]);
        ALGEB w64 = TavixClientToTavixInteger64(k, cases[i]);
        /* Every value is cast to long long, so the same format fits whatever the width of a word. */
        printf("integer %lld: word back %lld, m_int %lld; int64 back %lld, m_int %lld; int32 %d\n",
               (long long)cases[i], (long long)TavixClientTavixToInteger64(k, w),
               (long long)TavixClientTavixToM_INT(k, w), (long long)TavixClientTavixToInteger64(k, w64),
               (long long)TavixClientTavixToM_INT(k, w64),
               (int)TavixClientIsProperty(k, w64, TAVIX_PROPERTY_INTEGER32));
    }
}

/* Copies the representation, which tells 0.0 from -0.0 and shows the payload of a NaN, neither of
   which a decimal print or a comparison would do reliably. */
static uint64_t bits(double d)
{
    uint64_t b;
    memcpy(&b, &d, 8);
    return b;
}

static void floats(TavixKernel *k)
{
    /* A signalling NaN: the exponent bits are all set, the quiet bit is clear and the payload is
       1. */
    static const uint64_t signalling = UINT64_C(0x7ff0000000000001);
    double cases[8];
    size_t i;
    cases[0] = 0.0;
    cases[1] = -0.0;
    cases[2] = 1e308;
    /* Rounds to the smallest positive double, whose bits are just 1. */
    cases[3] = 4.9e-324;
    cases[4] = HUGE_VAL;
    cases[5] = -2.5;
    cases[6] = 0.1;
    /* Copied as bytes, because a floating-point load or conversion may turn a signalling NaN into
       a quiet one. */
    memcpy(&cases[7], &signalling, 8);
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        ALGEB f = TavixClientToTavixFloat(k, cases[i]);
        /* The imaginary part is the negated value, so swapped or doubled parts show in the sign
           bit: for 0.0 the second number is expected as 8000000000000000. */
        ALGEB z = TavixClientToTavixComplexFloat(k, f, TavixClientToTavixFloat(k, -cases[i]));
        TavixComplexFloat64 parts = TavixClientTavixToComplexFloat64(k, z);
        printf("float %016llx: back %016llx; complex %016llx %016llx\n", (unsigned long long)bits(cases[i]),
               (unsigned long long)bits(TavixClientTavixToFloat64(k, f)), (unsigned long long)bits(parts.re),
               (unsigned long long)bits(parts.im));
    }
}

static void texts(TavixKernel *k)
{
    /* Covers the empty text, UTF-8 letters of two and three bytes, control characters, and a byte,
       0xff, that never occurs in UTF-8. */
    static const char *const cases[] = {"", "caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "a\tb\nc", "\x7f\xff\x01"};
    size_t i;
    /* Room for 69999 characters and the terminator, a length that does not fit in 16 bits. */
    char *big = (char *)malloc(70000);
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        char *back = TavixClientTavixToString(k, TavixClientToTavixString(k, cases[i]));
        /* The empty text is replaced by "x" for the name part, so no name without letters is asked
           for. */
        const char *spelling = cases[i][0] ? cases[i] : "x";
        /* The last argument alternates between 0 and 1 over the cases, which exercises both
           values. */
        ALGEB name = TavixClientToTavixName(k, spelling, (int)(i % 2));
        char *shown = TavixClientTavixToString(
            k, TavixClientSafeSprintf(k, "%a", name, 0, 0, 0, 0, 0, 0, 0, 0, 0));
        printf("text %u: %s; name %d, %s\n", (unsigned)i,
               back != NULL && strcmp(back, cases[i]) == 0 ? "same" : "differs",
               (int)TavixClientIsProperty(k, name, TAVIX_PROPERTY_NAME),
               shown != NULL && strcmp(shown, spelling) == 0 ? "same" : "differs");
        free(back);
        free(shown);
    }
    if (big != NULL) {
        char *back;
        memset(big, 'q', 69999);
        big[69999] = 0;
        back = TavixClientTavixToString(k, TavixClientToTavixString(k, big));
        printf("text of 69999 bytes: %s\n", back != NULL && strcmp(back, big) == 0 ? "same" : "differs");
        free(back);
        free(big);
    }
}

/* The settings data type that goes with a data type index. */
static int32_t code_of(SWORD index)
{
    /* For 2 to 8 the code and the index are the same number; the other indexes used here, 1 and 9
       to 12, give 0. */
    return index >= 2 && index <= 8 ? (int32_t)index : 0;
}

/* Sends one block and prints whether data, bounds and settings came back unchanged. For no
   dimensions bounds may be null, since it is then never read. */
static void rtable_case(TavixKernel *k, SWORD index, int storage, int dims, const SWORD *bounds)
{
    RTableSettings settings, read;
    SWORD back[RTABLE_MAX_BOUND_WORDS];
    unsigned char *data, *got;
    size_t count = 1, bytes, i;
    int d;
    ALGEB rt;
    /* Both bounds are included, so 0..2 by 5..6 gives 3 * 2 = 6 elements. Without dimensions the
       count stays 1, a single element. */
    for (d = 0; d < dims; d++)
        count *= (size_t)(bounds[2 * d + 1] - bounds[2 * d] + 1);
    bytes = count * RTableTypeIndexBytes(index);
    data = (unsigned char *)malloc(bytes);
    /* 37 is odd, so the low byte takes all 256 values before it repeats; a shifted or shortened
       block cannot look the same. */
    for (i = 0; i < bytes; i++)
        data[i] = (unsigned char)(i * 37); /* NUL bytes among them */
    TavixClientRTableGetDefaults(k, &settings);
    settings.dataType = code_of(index);
    settings.storage = storage;
    settings.numDimensions = dims;
    settings.field24 = -2;
    /* Sets the second highest bit of a word, 2^62 or 2^30 by build. Together with the negative
       field24 it shows whether the settings travel at full width and with their sign. */
    settings.field96 = (intptr_t)1 << (sizeof(intptr_t) * 8 - 2);
    rt = TavixClientRTableCreateFromDataBlock(k, &settings, bounds, data, index);
    got = (unsigned char *)TavixClientRTableData(k, rt);
    /* Filled with a pattern, so that an answer never written cannot pass for a correct one. */
    memset(back, 0x5a, sizeof back);
    memset(&read, 0x5a, sizeof read);
    printf("rtable index %d storage %d bounds", (int)index, storage);
    for (d = 0; d < 2 * dims; d++)
        printf(" %lld", (long long)bounds[d]);
    /* The settings are compared as a whole record, so the two unusual fields must return as well.
       The test for no dimensions keeps memcmp away from null bounds. */
    printf(": %u bytes, data %s, bounds %s, upper %lld, settings %s\n", (unsigned)bytes,
           got != NULL && memcmp(got, data, bytes) == 0 ? "same" : "differs",
           TavixClientRTableBounds(k, rt, back) == back && (dims == 0 || memcmp(back, bounds, 2 * dims * sizeof(SWORD)) == 0)
               ? "same"
               : "differ",
           (long long)TavixClientRTableUpperBound(k, rt, dims),
           TavixClientRTableGetSettings(k, &read, rt) == 1 && memcmp(&read, &settings, sizeof read) == 0
               ? "same"
               : "differ");
    free(got);
    free(data);
}

static void rtables(TavixKernel *k)
{
    /* The tables hold 4, then 3 * 2, then 2 * 1 * 3 elements, with lower bounds below, at and
       above zero. */
    static const SWORD one[2] = {-2, 1};
    static const SWORD two[4] = {0, 2, 5, 6};
    static const SWORD three[6] = {-1, 0, 1, 1, 3, 5};
    SWORD most[RTABLE_MAX_BOUND_WORDS];
    SWORD index;
    int storage;
    /* First every type index with one storage, then every storage with one type, rather than all
       the combinations. */
    for (index = 1; index <= 12; index++)
        rtable_case(k, index, 4, 2, two);
    for (storage = 0; storage <= 12; storage++)
        rtable_case(k, 6, storage, 1, one);
    rtable_case(k, 7, 4, 3, three);
    rtable_case(k, 5, 4, 0, NULL);
    /* Gives each dimension equal bounds, 0..0, then -2..-2, then -4..-4, so a table with the
       largest number of dimensions still holds just one element. storage serves only as a counter
       here. */
    for (storage = 0; storage < RTABLE_MAX_BOUND_WORDS; storage++)
        most[storage] = storage % 2 == 0 ? -storage : 1 - storage;
    rtable_case(k, 3, 4, RTABLE_MAX_DIMENSIONS, most);
}

/* Rtables of each data type made from a list, and a complex one taken
** apart into its parts and zipped back together. */
static void from_values(TavixKernel *k)
{
    ALGEB items[4], list, rt, re, im, zipped;
    RTableSettings settings;
    /* -1..2 has four places, one for each item of the list. */
    static const SWORD bounds[2] = {-1, 2};
    static const double z[4] = {1.5, -2.0, 0.25, 8.0};
    static const SWORD two[2] = {0, 1};
    int32_t code;
    unsigned char *data, *back;
    items[0] = TavixClientToTavixInteger(k, 1);
    items[1] = TavixClientToTavixInteger(k, -2);
    /* Too large for 32 bits, so the printed bytes show what each narrower type makes of it. */
    items[2] = TavixClientToTavixInteger64(k, (int64_t)1 << 40);
    items[3] = TavixClientToTavixFloat(k, 3.5);
    list = TavixClientCreateList(k, 4, items);
    TavixClientRTableGetDefaults(k, &settings);
    settings.numDimensions = 1;
    for (code = 2; code <= 8; code++) {
        size_t i, n;
        settings.dataType = code;
        rt = TavixClientRTableCreateFromALGEB(k, &settings, list, bounds);
        data = (unsigned char *)TavixClientRTableData(k, rt);
        /* The code can stand in for the type index because the two agree from 2 to 8. */
        n = 4 * RTableTypeIndexBytes(code);
        printf("from a list, data type %d:", (int)code);
        /* Prints the bytes in memory order with a space before each element; when no data came
           back, only the label remains. */
        for (i = 0; data != NULL && i < n; i++)
            printf("%s%02x", i % RTableTypeIndexBytes(code) == 0 ? " " : "", data[i]);
        printf("\n");
        free(data);
    }
    settings.dataType = 7;
    /* Type 7 takes its doubles in pairs, so z holds 1.5 - 2i and 0.25 + 8i, the two elements of
       bounds 0..1. */
    rt = TavixClientRTableCreateFromDataBlock(k, &settings, two, z, 7);
    re = TavixClientRTableCopyRealPart(k, &settings, rt);
    im = TavixClientRTableCopyImPart(k, &settings, rt);
    zipped = TavixClientRTableZipReIm(k, &settings, re, im);
    data = (unsigned char *)TavixClientRTableData(k, zipped);
    back = (unsigned char *)TavixClientRTableData(k, TavixClientRTableCopy(k, &settings, rt));
    printf("complex parts zipped back: %s; copy: %s\n",
           data != NULL && memcmp(data, z, sizeof z) == 0 ? "same" : "differs",
           back != NULL && memcmp(back, z, sizeof z) == 0 ? "same" : "differs");
    free(data);
    free(back);
}

/* Data blocks whose size cannot be sent: refused before anything goes out,
** and the connection is still in step after each. */
static void refused(TavixKernel *k)
{
    /* The sizes lie beyond 2^30 bytes, some barely: 2^26 + 1 complex numbers of 16 bytes are 2^30
       + 16. Others would wrap if multiplied carelessly, such as 2^16 by 2^16, which is 0 in 32
       bits, or the whole word range, whose length is 0 in a word. */
    static const struct {
        const char *why;
        SWORD index;
        int dims;
        SWORD bounds[4];
    } cases[] = {
        {"2^30 + 1 bytes", 2, 1, {1, ((SWORD)1 << 30) + 1}},
        {"bytes 1 .. the largest word", 2, 1, {1, INTPTR_MAX}},
        {"2^31 elements from -2^30", 2, 1, {-((SWORD)1 << 30), ((SWORD)1 << 30) - 1}},
        {"2^16 x 2^16 floats", 6, 2, {1, (SWORD)1 << 16, 1, (SWORD)1 << 16}},
        {"2^28 floats", 6, 1, {1, (SWORD)1 << 28}},
        {"2^26 + 1 complex", 7, 1, {1, ((SWORD)1 << 26) + 1}},
        {"the whole word range", 4, 1, {INTPTR_MIN, INTPTR_MAX}},
    };
    /* The only byte behind all these sizes, so the refusal has to come before the block is read. */
    static const char byte = 1;
    size_t i;
    RTableSettings settings;
    TavixClientRTableGetDefaults(k, &settings);
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        ALGEB rt;
        settings.numDimensions = cases[i].dims;
        settings.dataType = code_of(cases[i].index);
        rt = TavixClientRTableCreateFromDataBlock(k, &settings, cases[i].bounds, &byte, cases[i].index);
        /* The round trip of 3 would fail if part of a refused request had gone out and the next
           reply were read against it. */
        printf("refused %s: %s, %s\n", cases[i].why, rt == 0 ? "0" : "an rtable",
               TavixClientTavixToInteger64(k, TavixClientToTavixInteger(k, 3)) == 3 ? "in step" : "out of step");
    }
}

static void elements(TavixKernel *k)
{
    ALGEB items[3], list, *elems;
    int32_t n = 0;
    items[0] = TavixClientToTavixInteger(k, -7);
    items[1] = TavixClientToTavixInteger64(k, (int64_t)1 << 40);
    items[2] = TavixClientToTavixFloat(k, 0.5);
    list = TavixClientCreateList(k, 3, items);
    elems = TavixClientGetElems(k, list, &n);
    /* When no array came back, zeros are printed in place of the elements, so the line keeps its
       shape for comparison. */
    printf("list: %d elements, %lld %lld %g, args %lld\n", (int)n,
           elems != NULL ? (long long)TavixClientTavixToInteger64(k, elems[0]) : 0LL,
           elems != NULL ? (long long)TavixClientTavixToInteger64(k, elems[1]) : 0LL,
           elems != NULL ? TavixClientTavixToFloat64(k, elems[2]) : 0.0, (long long)TavixClientNumArgs(k, list));
    free(elems);
}

int main(int argc, char **argv)
{
    char error[256] = "";
    char *kernelArgs[2];
    TavixKernel *k;
    int alive;

    if (argc < 2) {
        fprintf(stderr, "usage: embedder_words KERNHOST\n");
        return 2;
    }
    initializeLumoVariables(NULL, NULL);
    kernelArgs[0] = argv[0];
    kernelArgs[1] = NULL;
    k = TavixClientInitialize(NULL, 0, 0, 0, "word-size embedder", error, 1, kernelArgs, argv[1], NULL, 1);
    if (k == NULL) {
        printf("TavixClientInitialize: %s\n", error);
        return 1;
    }
    /* This line is expected to differ between builds and tells which one the output came from. */
    printf("word of %d bits, settings of %d bytes\n", (int)(8 * sizeof(ALGEB)), (int)sizeof(RTableSettings));
    integers(k);
    floats(k);
    texts(k);
    elements(k);
    rtables(k);
    from_values(k);
    refused(k);
    /* Read before the disconnect, because the exit status reports whether the connection lived.
       Lines that say "differs" do not change that status. */
    alive = IsKernelAlive(k);
    printf("alive after every call: %d\n", alive);
    TavixClientDisconnect(k, NULL);
    FreeTavixKernel(k);
    return alive ? 0 : 1;
}

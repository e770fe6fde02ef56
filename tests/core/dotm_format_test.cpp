// The .m tag table and the number and text encodings.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <type_traits>

#include "core/dotm_format.h"

namespace {

// Pins the character encodings and the tag table of the .m format to fixed texts. Small helpers
// turn encoder output into strings by explicit length, so no terminator is needed. The tag tests
// work in both directions, from a type or parameter index to its character and from a character to
// its table row, so that the two cannot drift apart.
std::string shortText(int64_t v)
{
    char buf[DOTM_SHORT_MAX];
    return std::string(buf, DotMEncodeShort(v, buf));
}

TEST(DotMEncoding, ShortIntegers)
{
    // Up to 57 a value is one character, '!' plus the value. From 58 on it is written in
    // hexadecimal digits, lowest first, with the last digit taken from a second range that ends
    // the number: 58 is 3A, so 'e' for A and then 'n' for the final 3. A leading '~' marks a
    // negative value.
    const struct {
        int64_t value;
        const char *text;
    } cases[] = {
        {0, "!"},           {5, "&"},   {57, "Z"},   {58, "en"},    {255, "jz"},
        {256, "[[l"},       {-3, "~$"}, {-58, "~en"}, {4294967296, "[[[[[[[[l"},
        {INT64_MAX, "jjjjjjjjjjjjjjjr"}, {INT64_MIN, "~[[[[[[[[[[[[[[[s"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shortText(c.value), c.text) << c.value;
}

std::string digitText(const char *decimal)
{
    DotMDigits d;
    DotMDigitsStart(&d);
    std::string out;
    // Digits go in from the last to the first. Put returns 0 while it holds a digit back to pair
    // it with the next, and End delivers one still held.
    for (const char *p = decimal + strlen(decimal); p-- > decimal;)
        if (char c = DotMDigitsPut(&d, *p - '0'))
            out += c;
    if (char c = DotMDigitsEnd(&d))
        out += c;
    return out;
}

TEST(DotMEncoding, DigitStringsPairDigitsUpToSeventyNine)
{
    // A pair up to 79 becomes one character, '!' plus 10 plus the pair; a larger one sends its
    // lower digit alone and keeps the other. For 1234567890, the pairs 90 and 89 are too large,
    // giving '!' and '*', then 78, 56, 34 and 12 give "ycM7".
    const struct {
        const char *decimal, *text;
    } cases[] = {
        {"0", "!"}, {"7", "("}, {"12", "7"}, {"98", ")*"}, {"100", "+\""},
        {"79", "z"}, {"80", "!)"}, {"1234567890", "!*ycM7"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(digitText(c.decimal), c.text) << c.decimal;
}

TEST(DotMEncoding, TextBytes)
{
    // A blank is written as '~', so a real '~' needs the escape, as do '|', the braces and bytes
    // outside the printable range: '|' followed by the byte as a short integer.
    const struct {
        unsigned char byte;
        const char *text;
    } cases[] = {
        {' ', "~"}, {'!', "!"}, {'z', "z"}, {'A', "A"}, {'|', "|gr"}, {'{', "|fr"},
        {'}', "|hr"}, {'~', "|ir"}, {0, "|!"}, {'\n', "|+"}, {127, "|jr"}, {200, "|cw"},
    };
    for (const auto &c : cases) {
        char buf[1 + DOTM_SHORT_MAX];
        EXPECT_EQ(std::string(buf, DotMEncodeTextByte(c.byte, buf)), c.text) << int(c.byte);
    }
}

TEST(DotMEncoding, HexadecimalFields)
{
    /* the bits of a double or a float, as the format writes them */
    auto hex = [](auto value) {
        // An integer of the same size as the value, so that memcpy takes the bits unconverted and
        // the sign of -0.0 survives.
        std::conditional_t<sizeof value == 8, uint64_t, uint32_t> bits;
        memcpy(&bits, &value, sizeof bits);
        char out[16];
        DotMEncodeHex(bits, 2 * (int)sizeof bits, out);
        return std::string(out, 2 * sizeof bits);
    };
    EXPECT_EQ(hex(1.0), "3FF0000000000000");
    EXPECT_EQ(hex(-0.0), "8000000000000000");
    EXPECT_EQ(hex(-2.5e-300), "81BAC9A7B3B7302F");
    EXPECT_EQ(hex(1.0f), "3F800000");
    EXPECT_EQ(hex(-0.1f), "BDCCCCCD");
}

TEST(DotMEncoding, LexicalIndexFolding)
{
    // Non-negative n folds to 2n and negative n to 1 - 2n, so -1 gives 3 and the two kinds never
    // meet.
    EXPECT_EQ(DotMFoldIndex(0), 0);
    EXPECT_EQ(DotMFoldIndex(3), 6);
    EXPECT_EQ(DotMFoldIndex(-1), 3);
    EXPECT_EQ(DotMFoldIndex(-2), 5);
}

TEST(DotMTags, EveryCharacterHasAtMostOneMeaning)
{
    std::set<char> seen;
    for (int i = 0; i < g_dotmTagCount; i++) {
        const DotMTagInfo &row = g_dotmTags[i];
        EXPECT_TRUE(seen.insert(row.tag).second) << row.tag;
        // Compares addresses: the lookup must return the table's own row, which also fails if
        // another row claims the character.
        EXPECT_EQ(DotMTagLookup(row.tag), &row) << row.tag;
    }
    for (int ch = 0; ch < 256; ch++) {
        bool tag = ch >= 33 && ch <= 126 && ch != 'e' && ch != 'k' && ch != '~';
        EXPECT_EQ(DotMTagLookup(ch) != nullptr, tag) << ch;
    }
    // A negative argument must be refused, not used as an index.
    EXPECT_EQ(DotMTagLookup(-1), nullptr);
}

TEST(DotMTags, WriterTagsMapBackToTheirType)
{
    for (int t = 1; t <= DAG_TYPE_COUNT; t++) {
        for (bool attr : {false, true}) {
            // 0 means that the type has no tag of this kind, so there is nothing to map back.
            char c = DotMTagOf((DAGType)t, attr);
            if (!c)
                continue;
            const DotMTagInfo *row = DotMTagLookup(c);
            ASSERT_NE(row, nullptr) << t;
            EXPECT_EQ(row->type, t) << c;
            EXPECT_TRUE(row->written) << c;
        }
    }
    // The loop above accepts a type without a tag; these rows fix which types have one, with 0
    // where none is expected.
    const struct {
        DAGType type;
        char plain, attr;
    } cases[] = {
        {INTNEG, '!', 0},   {FLOAT, '$', 'H'}, {NAME, '%', 'I'},    {FUNCTION, '-', 'K'},
        {LIST, '7', 'L'},   {SET, '<', 'M'},   {EQUATION, '/', 'N'}, {TABLEREF, '&', 'J'},
        {XOR, 'g', 0},      {IMPLIES, 'h', 0}, {HASHTAB, 'E', 0},   {PROC, 'w', 0},
        {MODDEF, 'b', 0},   {NEXT, '\\', 0},   {POLY, 0, 0},        {BINARY, 0, 0},
        {HASH, 0, 0},       {GARBAGE, 0, 0},   {FOREIGN, 0, 0},     {CONTROL, 0, 0},
        {DEBUG, 'P', 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DotMTagOf(c.type, false), c.plain) << c.type;
        EXPECT_EQ(DotMTagOf(c.type, true), c.attr) << c.type;
    }
    EXPECT_EQ(DotMTagOf((DAGType)0, false), 0);
    EXPECT_EQ(DotMTagOf((DAGType)63, false), 0);
}

TEST(DotMTags, ParameterCharacters)
{
    // The characters run on from 'l' for -3 to 's' for -9 but leave out 'm', which introduces a
    // binding list.
    const char expected[] = {'l', 'n', 'o', 'p', 'q', 'r', 's'};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(DotMParamTag(-3 - i), expected[i]);
        EXPECT_EQ(DotMTagLookup(expected[i])->index, -3 - i);
    }
    // The nearest indices outside -9 to -3, and a positive one, have no character of their own.
    EXPECT_EQ(DotMParamTag(-2), 0);
    EXPECT_EQ(DotMParamTag(-10), 0);
    EXPECT_EQ(DotMParamTag(1), 0);
    EXPECT_EQ(DotMTagLookup('m')->kind, DMK_BINDINGS);
}

} // namespace

// Long strings.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "core/longstring.h"

namespace {

size_t capacity(const char *s) { return LongStringHeaderOf(s)->capacity; }

TEST(LongStrings, HeaderLayout)
{
    char *s = NewLongString();
    LongStringHeader *h = LongStringHeaderOf(s);
    EXPECT_EQ(h->capacity, 256u);
    EXPECT_EQ(h->length, 0u);
    EXPECT_EQ(h->block + sizeof(void *), s) << "the block is the back pointer, then the text";
    EXPECT_STREQ(s, "");
    DisposeString(s);
}

TEST(LongStrings, AppendCharactersGrowsByHalf)
{
    char *s = NewLongString();
    std::string want;
    for (int i = 0; i < 300; i++) {
        s = AppendToString(s, 'a' + i % 26);
        want += (char)('a' + i % 26);
    }
    EXPECT_EQ(capacity(s), 384u);
    EXPECT_EQ(LongStringLength(s), 300u);
    EXPECT_EQ(s, want);
    DisposeString(s);
}

TEST(LongStrings, AppendTextGrowsUntilTheTextFits)
{
    struct Case { size_t first, second, capacity; } cases[] = {
        {0, 255, 256},      // 255 and the NUL fill 256 exactly
        {0, 256, 384},
        {100, 283, 384},
        {100, 284, 576},
        {0, 10000, 14761},  // 256 * 1.5^k, rounded down at each step
    };
    for (const Case &c : cases) {
        char *s = NewLongString();
        std::string a(c.first, 'x'), b(c.second, 'y');
        s = AppendStringToString(s, a.c_str());
        s = AppendStringToString(s, b.c_str());
        EXPECT_EQ(capacity(s), c.capacity) << c.first << "+" << c.second;
        EXPECT_EQ(s, a + b);
        EXPECT_EQ(LongStringLength(s), c.first + c.second);
        DisposeString(s);
    }
}

// The text appended may be the long string itself or a part of it: growing
// the block must not leave the text behind in the freed one.
TEST(LongStrings, AppendTextTakenFromTheStringItself)
{
    struct Case { size_t length, from; } cases[] = {
        {5, 0},      // fits without growing
        {200, 0},    // the whole text, and the block must grow
        {255, 0},
        {300, 120},  // a tail of it, growing again
    };
    for (const Case &c : cases) {
        std::string text;
        for (size_t i = 0; i < c.length; i++)
            text += (char)('a' + i % 26);
        char *s = AppendStringToString(NewLongString(), text.c_str());
        s = AppendStringToString(s, s + c.from);
        std::string want = text + text.substr(c.from);
        EXPECT_EQ(s, want) << c.length << " from " << c.from;
        EXPECT_EQ(LongStringLength(s), want.size());
        DisposeString(s);
    }
}

TEST(LongStrings, SetCharStaysInsideTheText)
{
    struct Case { size_t pos; int c; const char *want; } cases[] = {
        {2, 0, "he"},
        {0, 0, ""},
        {1, 'a', "hallo"},
        {5, '!', "hello!"},   // right at the end: extends the text
        {5, 0, "hello"},
        {7, 'x', "hello"},    // past the end would leave a gap: ignored
        {255, 'x', "hello"},
        {256, 'x', "hello"},  // outside the capacity: ignored
        {1u << 30, 0, "hello"},
    };
    for (const Case &c : cases) {
        char *s = AppendStringToString(NewLongString(), "hello");
        SetCharInString(s, c.pos, c.c);
        EXPECT_STREQ(s, c.want) << c.pos;
        EXPECT_EQ(LongStringLength(s), strlen(c.want)) << c.pos;
        DisposeString(s);
    }
}

TEST(LongStrings, ClearKeepsTheBlock)
{
    char *s = NewLongString();
    for (int i = 0; i < 1000; i++)
        s = AppendToString(s, 'z');
    size_t cap = capacity(s);
    ClearLongString(s);
    EXPECT_STREQ(s, "");
    EXPECT_EQ(LongStringLength(s), 0u);
    EXPECT_EQ(capacity(s), cap);
    s = AppendStringToString(s, "again");
    EXPECT_STREQ(s, "again");
    DisposeString(s);
    DisposeString(nullptr);
}

} // namespace

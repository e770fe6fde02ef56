// UTF-8 arithmetic shared by every front-end library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8.h"

namespace {

// e-acute (2 bytes), euro sign (3), G clef (4).
const std::string E2 = "\xC3\xA9", E3 = "\xE2\x82\xAC", E4 = "\xF0\x9D\x84\x9E";

TEST(Utf8, ContinuationBytesAreTenAnythingOnly)
{
    // All 256 byte values are tried; exactly those from 80 to BF, whose top two bits are 10,
    // continue a character.
    for (int c = 0; c < 256; c++)
        EXPECT_EQ(utf8Continuation((unsigned char)c), c >= 0x80 && c <= 0xBF) << c;
    // Where char is signed this value is negative, and a comparison made without converting it to
    // unsigned would miss the range.
    EXPECT_TRUE(utf8Continuation('\x80')) << "a plain char converts without sign trouble";
    EXPECT_FALSE(utf8Continuation('\xC3'));
}

TEST(Utf8, CharactersAndPrefixBytes)
{
    // A character is counted at the byte that starts it, and a prefix runs up to the start of the
    // next one. The mixed text has 1 + 2 + 3 + 4 + 1 = 11 bytes, so asking for three characters
    // gives 1 + 2 + 3 = 6.
    struct Case {
        std::string text;
        size_t characters;  // of the whole text
        size_t first;       // characters asked for
        size_t prefix;      // bytes of them
        const char *why;
    } cases[] = {
        {"", 0, 0, 0, "empty"},
        {"", 0, 3, 0, "nothing to take"},
        {"abc", 3, 2, 2, "ASCII: a byte a character"},
        {"a" + E2 + E3 + E4 + "b", 5, 0, 0, "none asked"},
        {"a" + E2 + E3 + E4 + "b", 5, 2, 3, "a letter of two bytes goes whole"},
        {"a" + E2 + E3 + E4 + "b", 5, 3, 6, "three bytes"},
        {"a" + E2 + E3 + E4 + "b", 5, 4, 10, "four bytes"},
        {"a" + E2 + E3 + E4 + "b", 5, 9, 11, "more asked than there are"},
        {E2, 1, 1, 2, "the last character whole"},
        // Not UTF-8: each byte that continues none counts once, and the
        // stray bytes after a character stay with it.
        {"\x80\x80\x80", 0, 0, 3, "lone continuation bytes count none"},
        {"a\x80\x80" "b", 2, 1, 3, "stray bytes follow the character before them"},
        {"\xE2\x82" "A", 2, 1, 2, "a truncated character counts once"},
        {"\xFF\xFE", 2, 1, 1, "bytes that start nothing count one each"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(utf8Characters(c.text.data(), c.text.size()), c.characters) << c.why;
        EXPECT_EQ(utf8PrefixBytes(c.text.data(), c.text.size(), c.first), c.prefix) << c.why;
        // This form takes no length and stops at the NUL, so it can share the table only as long
        // as no text in it contains one.
        EXPECT_EQ(utf8PrefixBytesZ(c.text.c_str(), c.first), c.prefix) << c.why;
    }
}

TEST(Utf8, LengthsBoundTheCountingReads)
{
    const std::string text = "a" + E2 + "b";
    // Two bytes take in the letter a and the first byte of the accented letter, which is enough to
    // count it.
    EXPECT_EQ(utf8Characters(text.data(), 2), 2u) << "the first byte of a character counts it";
    EXPECT_EQ(utf8PrefixBytes(text.data(), 2, 5), 2u) << "no byte past the length is read";
    // The NUL is added as a string of its own so that the b really follows it in memory; the count
    // must stop at 3 although five characters were asked for.
    EXPECT_EQ(utf8PrefixBytesZ(("a" + E2 + std::string(1, '\0') + "b").data(), 5), 3u) << "the NUL ends it";
}

TEST(Utf8, CutEndsBetweenCharacters)
{
    // max is a limit in bytes and cut the length to keep. In "a" + E3 + "b" the euro sign fills
    // bytes 1 to 3, so a limit of 3 would split it and the cut goes back to 1, while a limit of 4
    // keeps it whole. Stepping back needs a lead byte whose declared length reaches past the
    // limit: E2 declares three bytes, so a fourth does not pull the cut back.
    struct Case {
        std::string text;
        size_t max;
        size_t cut;
        const char *why;
    } cases[] = {
        {"abc", 3, 3, "fits"},
        {"abc", 9, 3, "fits with room"},
        {"abc", 0, 0, "no room"},
        {"ab" + E2, 2, 2, "the cut falls before a character"},
        {"ab" + E2, 3, 2, "inside two bytes"},
        {"a" + E3 + "b", 2, 1, "inside three bytes, after the first"},
        {"a" + E3 + "b", 3, 1, "inside three bytes, after the second"},
        {"a" + E3 + "b", 4, 4, "after three bytes"},
        {"a" + E4 + "b", 2, 1, "inside four bytes, after the first"},
        {"a" + E4 + "b", 4, 1, "inside four bytes, after the third"},
        {"a" + E4 + "b", 5, 5, "after four bytes"},
        {E4 + "b", 3, 0, "the first character does not fit"},
        // Not UTF-8: bytes that continue no character stay; the cut moves
        // back over the bytes of one character alone, at most three.
        {std::string(8, '\x80'), 5, 5, "a run of lone continuation bytes is cut where asked"},
        {E2 + "\x80\x80\x80", 3, 3, "the letter before stray bytes stays whole"},
        {"a\x80\x80\x80\x80\x80", 4, 4, "no further back than three bytes"},
        {"\xE2\x82" "AB", 2, 2, "a truncated character before ASCII stays"},
        {"\xE2\x82\x82\x82", 3, 3, "a continuation byte past the declared length"},
        {"a\xF0\x80\x80", 3, 1, "a lead byte of four declares four"},
        {"a\xF8\x80\x80", 3, 3, "a byte past F7 starts no character"},
    };
    for (const Case &c : cases) {
        // The text alone, in a block of its own size: a read past the
        // length shows under the sanitizers.
        std::vector<char> block(c.text.begin(), c.text.end());
        EXPECT_EQ(utf8Cut(block.data(), block.size(), c.max), c.cut) << c.why;
    }
}

TEST(Utf8, CharacterBytesStopAtTheDeclaredLengthAndTheEnd)
{
    // i is the index where the character starts, and bytes is how far to move on. The result is at
    // least 1 even for a stray byte, so a loop that adds it always advances.
    struct Case {
        std::string text;
        size_t i;
        size_t bytes;
        const char *why;
    } cases[] = {
        {"ab", 0, 1, "ASCII"},
        {"a" + E2 + "b", 1, 2, "two bytes"},
        {E3, 0, 3, "three bytes"},
        {E4 + "b", 0, 4, "four bytes"},
        {E2 + "\x80\x80", 0, 2, "stray bytes after a character are not its own"},
        {"\x80\x80", 0, 1, "a lone continuation byte stands alone"},
        {"\xE2\x82" "A", 0, 2, "a truncated character ends before the next"},
        {"\xF8\x80\x80", 0, 1, "a byte past F7 stands alone"},
        {"a" + E3, 1, 3, "the last character, to the end"},
    };
    for (const Case &c : cases) {
        std::vector<char> block(c.text.begin(), c.text.end());
        EXPECT_EQ(utf8CharacterBytes(block.data(), block.size(), c.i), c.bytes) << c.why;
        if (c.bytes > 1) {
            // With the length ending right after the lead byte, the rest of the character is out
            // of reach and the lead byte stands alone.
            EXPECT_EQ(utf8CharacterBytes(block.data(), c.i + 1, c.i), 1u) << c.why << ": the length bounds it";
        }
    }
}

// Every cut of valid text, against a decoder's character boundaries.
TEST(Utf8, CutOfValidTextIsTheLastBoundaryAtOrBeforeMax)
{
    // The characters start at bytes 0, 1, 5, 7, 8, 11, 14, 16 and 20, and the text ends at 21.
    const std::string text = "x" + E4 + E2 + "y" + E3 + E3 + E2 + E4 + "z";
    std::vector<size_t> bounds;
    // The end of the text is a boundary as well, hence the <=. No lead byte exists there, so a
    // step of 1 is used to leave the loop.
    for (size_t i = 0; i <= text.size(); i += i < text.size() ? utf8LeadLength((unsigned char)text[i]) : 1)
        bounds.push_back(i);
    // One past the end is tried too, where the whole text must be kept.
    for (size_t max = 0; max <= text.size() + 1; max++) {
        size_t want = 0;
        for (size_t b : bounds)
            if (b <= max) want = b;
        // The boundaries rise, so the last one that passes is the largest: a limit of 6 falls
        // inside the character at 5 and gives 5.
        EXPECT_EQ(utf8Cut(text.data(), text.size(), max), want) << max;
    }
}

} // namespace

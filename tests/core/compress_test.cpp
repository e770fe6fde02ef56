// The printable byte-stream compressor.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/compress.h"

namespace {

struct Pipe {
    std::string in;
    size_t at = 0;
    std::string out;
};

int get(void *d)
{
    Pipe *p = static_cast<Pipe *>(d);
    return p->at < p->in.size() ? (unsigned char)p->in[p->at++] : -1;
}

int put(void *d, int c)
{
    Pipe *p = static_cast<Pipe *>(d);
    p->out += (char)c;
    return c;
}

std::string compress(const std::string &bytes)
{
    Pipe p{bytes, 0, {}};
    Compress(get, put, &p);
    return p.out;
}

// The error text (empty on success) and the bytes put.
std::pair<std::string, std::string> decompress(const std::string &text)
{
    Pipe p{text, 0, {}};
    const char *err = Decompress(get, put, &p);
    return {err ? err : "", p.out};
}

TEST(Compression, KnownStreams)
{
    struct Case { std::string bytes, text; } cases[] = {
        {"", "1:"},
        {"a", "=4="},   // literal: flag 1 then 0x61 lowest bit first, 9 bits
        {std::string(1, '\0'), "2:"},  // predicted from the empty table: one bit
    };
    for (const Case &c : cases) {
        EXPECT_EQ(compress(c.bytes), c.text);
        EXPECT_EQ(decompress(c.text), std::make_pair(std::string(), c.bytes));
    }
    Pipe p{"a", 0, {}};
    EXPECT_EQ(Compress(get, put, &p), '=') << "the result of the last put";
}

TEST(Compression, PredictedBytesCostOneBitEach)
{
    std::string run(1200, 'q');
    std::string more(1800, 'q');
    EXPECT_EQ(compress(more).size() - compress(run).size(), 100u) << "600 bytes, 600 bits";
}

TEST(Compression, RoundTripIsTheIdentityOnRandomBuffers)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 400; round++) {
        size_t n = rng() % (round < 100 ? 16 : 3000);
        std::string bytes(n, '\0');
        bool text = round % 2;
        for (char &b : bytes)
            b = text ? "ab \n=+xyz"[rng() % 9] : (char)(rng() & 0xff);
        std::string packed = compress(bytes);
        for (size_t i = 0; i < packed.size(); i++) {
            char c = packed[i];
            if (i == packed.size() - 2)
                ASSERT_TRUE(c >= '1' && c <= '6') << "end digit";
            else
                ASSERT_TRUE(c >= ':' && c <= 'y') << "group character at " << i;
        }
        auto [err, out] = decompress(packed);
        ASSERT_EQ(err, "");
        ASSERT_EQ(out, bytes) << "round " << round;
    }
}

TEST(Compression, DecompressReportsBadStreams)
{
    const std::string eof = "unexpected EOF", mid = "ran out of bits in the middle of a byte",
                      bad = "invalid character in compressed text";
    struct Case { std::string text, error, bytes; } cases[] = {
        {"", eof, ""},
        {"=", eof, ""},              // no end digit
        {"4", eof, ""},              // end digit without its group
        {"=1:", mid, ""},            // a literal cut after five bits
        {"=4=:", "", "a"},           // what follows the last group is not read
        {"0", "", ""},               // "0" ends at once
        {"0=", "", ""},
        {"=4 ", bad, ""},
        {"= 4=", bad, ""},
        {"8:", bad, ""},
        {"z1:", bad, ""},
        {std::string("=\xff"), bad, ""},
        {"7:", "", std::string(6, '\0')},  // a full last group: six predicted bytes
    };
    for (const Case &c : cases) {
        auto [err, out] = decompress(c.text);
        EXPECT_EQ(err, c.error) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
    // Bytes decoded before an error stay decoded.
    std::string packed = compress("abc");
    auto [err, out] = decompress(packed.substr(0, packed.size() - 2));
    EXPECT_EQ(err, eof);
    EXPECT_EQ(out, "ab");
}

} // namespace

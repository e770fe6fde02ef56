// Hash tables of expression words and the string hash.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <xxhash.h>

#include "core/errors.h"
#include "core/hashtab.h"
#include "tests/core/expression_area_fixture.h"
#include "tests/core/error_thrown.h"

namespace {

// The hash of a text as the xxHash library computes it with our seed.
ALGEB reference_hash(const std::string &s)
{
#if TVX_WORD_BITS == 64
    return (ALGEB)XXH3_64bits_withSeed(s.data(), s.size(), 0xa85954a1b9d09567ull);
#else
    return (ALGEB)XXH32(s.data(), s.size(), 0xb895aff3u);
#endif
}

TEST(HashString, EqualsTheXxHashLibraryWithTheSeed)
{
    // Lengths around the algorithm's internal boundaries, UTF-8 and a long text.
    std::vector<std::string> corpus = {"", "a", "x", "modulename", "_Env", "\xc3\xa9t\xc3\xa9",
                                       "\xe2\x88\x82" "f/\xe2\x88\x82" "x", std::string(200000, 'q')};
    for (size_t n : {3, 4, 8, 9, 16, 17, 128, 129, 240, 241, 1024, 4097}) {
        std::string s;
        for (size_t i = 0; i < n; i++)
            s += (char)('A' + (i * 7) % 58);
        corpus.push_back(s);
    }
    for (const std::string &s : corpus) {
        ALGEB want = reference_hash(s);
        ASSERT_NE(want, 0u);
        EXPECT_EQ(hashstring(s.c_str()), want) << s.size() << " bytes";
        EXPECT_EQ(hashnstring(s.data(), s.size()), want) << s.size() << " bytes";
    }
    // hashnstring covers bytes after a NUL; hashstring stops at it.
    const char withNul[] = {'a', '\0', 'b'};
    EXPECT_EQ(hashnstring(withNul, 3), reference_hash(std::string(withNul, 3)));
    EXPECT_EQ(hashstring(withNul), reference_hash("a"));
    // A zero hash would end a chain, so it becomes 1; others pass unchanged.
    EXPECT_EQ(NonZeroHash(0), 1u);
    EXPECT_EQ(NonZeroHash(12345), 12345u);
}

class HashTables : public ExpressionArea {};

// A one-bucket table puts every key into the same chain.
ALGEB one_chain_table() { return newhashtab(1); }
ALGEB chain_of(ALGEB table) { return DAGElem(table, 1); }

std::vector<ALGEB> chain_keys(ALGEB chain)
{
    std::vector<ALGEB> keys;
    for (ALGEB i = 1; i + 1 < DAGLength(chain) && DAGElem(chain, i); i += 2)
        keys.push_back(DAGElem(chain, i));
    return keys;
}

TEST_F(HashTables, ChainsGrowAndKeepTheirPairsInOrder)
{
    ALGEB t = one_chain_table();
    EXPECT_EQ(DAGLength(t), 2u);
    std::vector<ALGEB> lengths, want_keys;
    for (ALGEB k = 1; k <= 21; k++) {
        ALGEB *pair = hashinsert(ImmInt(k), ImmInt(100 + k), t);
        EXPECT_EQ(pair[0], ImmInt(k));
        EXPECT_EQ(pair[1], ImmInt(100 + k));
        want_keys.push_back(ImmInt(k));
        if (lengths.empty() || lengths.back() != DAGLength(chain_of(t)))
            lengths.push_back(DAGLength(chain_of(t)));
        // the last pair slot of a chain is never used
        ALGEB c = chain_of(t);
        EXPECT_EQ(DAGElem(c, DAGLength(c) - 2), 0u);
    }
    EXPECT_EQ(lengths, (std::vector<ALGEB>{7, 17, 29, 43, 61}));
    EXPECT_EQ(chain_keys(chain_of(t)), want_keys);
    EXPECT_EQ(hashcount(t), 21u);
    for (ALGEB k = 1; k <= 21; k++) {
        ALGEB *pair = search(ImmInt(k), t);
        ASSERT_NE(pair, HASH_NOT_FOUND);
        EXPECT_EQ(pair[1], ImmInt(100 + k));
    }
    EXPECT_EQ(search(ImmInt(22), t), HASH_NOT_FOUND);
    EXPECT_EQ(reinterpret_cast<ALGEB>(search(ImmInt(22), t)), 2u);
}

TEST_F(HashTables, GrownChainsKeepUniqueAndProtectionBits)
{
    ALGEB t = one_chain_table();
    SetHeaderBit(t, HB_UNIQUE);
    hashinsert(ImmInt(1), 0, t);
    EXPECT_TRUE(TestHeaderBit(chain_of(t), HB_UNIQUE)) << "a unique table's chains are unique too";
    ProtectFromGC(chain_of(t));
    hashinsert(ImmInt(2), 0, t);
    hashinsert(ImmInt(3), 0, t);
    EXPECT_EQ(DAGLength(chain_of(t)), 17u);
    EXPECT_TRUE(TestHeaderBit(chain_of(t), HB_UNIQUE));
    EXPECT_TRUE(TestHeaderBit(chain_of(t), HB_PROTECTED));

    ALGEB plain = one_chain_table();
    hashinsert(ImmInt(1), 0, plain);
    EXPECT_FALSE(TestHeaderBit(chain_of(plain), HB_UNIQUE));
}

TEST_F(HashTables, DeleteRemovesEveryPairOfTheKey)
{
    struct Case {
        std::vector<int> keys;
        int del;
        std::vector<int> left;   // in chain order after the moves
    } cases[] = {
        {{5, 9, 5, 7, 5}, 5, {7, 9}},
        {{5, 5}, 5, {}},
        {{1, 2, 3}, 3, {1, 2}},
        {{1, 2, 3}, 1, {3, 2}},
        {{1, 2, 3}, 4, {1, 2, 3}},
        {{8, 1, 8, 2, 8, 8, 3}, 8, {3, 1, 2}},
    };
    for (const Case &c : cases) {
        ALGEB t = one_chain_table();
        for (int k : c.keys)
            hashinsert(ImmInt(k), ImmInt(-k), t);
        hashdelete(ImmInt(c.del), t);
        std::vector<ALGEB> want;
        for (int k : c.left)
            want.push_back(ImmInt(k));
        EXPECT_EQ(chain_keys(chain_of(t)), want) << "delete " << c.del;
        EXPECT_EQ(search(ImmInt(c.del), t), HASH_NOT_FOUND);
        for (int k : c.left)
            EXPECT_EQ(search(ImmInt(k), t)[1], ImmInt(-k)) << "values move with their keys";
    }
}

TEST_F(HashTables, IterationVisitsEveryPairOnce)
{
    ALGEB t = newhashtab(8);
    EXPECT_EQ(DAGLength(t), 9u);
    HashIterator it;
    EXPECT_EQ(hashfirst(t, &it), 0) << "empty table";
    EXPECT_EQ(it.table, 0u);

    std::map<ALGEB, int> want;
    for (int k = 1; k <= 200; k++) {
        hashinsert(ImmInt(k * 37), ImmInt(k), t);
        want[ImmInt(k * 37)] = k;
    }
    for (int k = 1; k <= 200; k += 3) {
        hashdelete(ImmInt(k * 37), t);
        want.erase(ImmInt(k * 37));
    }
    std::map<ALGEB, int> seen;
    ASSERT_EQ(hashfirst(t, &it), 1);
    for (ALGEB *p = hashcurrent(&it); p; p = hashnext(&it)) {
        EXPECT_EQ(seen.count(p[0]), 0u) << "visited twice";
        seen[p[0]] = (int)ImmValue(p[1]);
    }
    EXPECT_EQ(seen, want);
    EXPECT_EQ(hashcount(t), want.size());
    EXPECT_EQ(it.bucket, -1);
    EXPECT_EQ(it.pair, -1);
    EXPECT_EQ(it.table, 0u);
    EXPECT_EQ(hashnext(&it), nullptr);
}

TEST_F(HashTables, ClearingInPlaceOrDroppingChains)
{
    ALGEB t = newhashtab(4);
    for (int k = 1; k <= 10; k++)
        hashinsert(ImmInt(k), ImmInt(k), t);
    std::vector<ALGEB> chains(DAGWords(t) + 1, DAGWords(t) + 5);

    clearhash(t, 0);
    HashIterator it;
    EXPECT_EQ(hashfirst(t, &it), 0) << "chains cleared in place are skipped";
    EXPECT_EQ(hashcount(t), 0u);
    EXPECT_EQ(std::vector<ALGEB>(DAGWords(t) + 1, DAGWords(t) + 5), chains) << "chains kept";
    hashinsert(ImmInt(3), ImmInt(30), t);
    EXPECT_EQ(search(ImmInt(3), t)[1], ImmInt(30));

    clearhash(t, 1);
    for (ALGEB i = 1; i <= 4; i++)
        EXPECT_EQ(DAGElem(t, i), 0u);
    EXPECT_EQ(search(ImmInt(3), t), HASH_NOT_FOUND);
    hashdispose(t);

    // A table that was never made answers as an empty one.
    EXPECT_EQ(search(ImmInt(1), 0), HASH_NOT_FOUND);
    EXPECT_EQ(hashcount(0), 0u);
    EXPECT_EQ(hashfirst(0, &it), 0);
    clearhash(0, 1);
}

TEST_F(HashTables, BucketCountIsAPowerOfTwo)
{
    struct Case { ALGEB asked, made; } cases[] = {{256, 256}, {512, 512}, {0, 1}, {1, 1}, {300, 512}};
    for (const Case &c : cases)
        EXPECT_EQ(DAGLength(newhashtab(c.asked)) - 1, c.made) << c.asked;
}

// A bucket count whose power of two the header cannot hold is refused as
// any node too long is. Rounding it up overflowed: the length spilled into
// the type bits and a one-word node came back for the buckets to be written
// past, or, from 2^63 up, the doubling never ended.
TEST_F(HashTables, ABucketCountTooLargeForANodeIsRefused)
{
    ErrorProcGuard guard(throwErrorMessage, nullptr);
    const ALGEB half = (TVX_LENGTH_MASK >> 1) + 1;   // the largest power of two it holds
    for (ALGEB asked : {half + 1, TVX_LENGTH_MASK, TVX_LENGTH_MASK + 1, ~(ALGEB)0 >> 1, ~(ALGEB)0}) {
        try {
            ALGEB t = newhashtab(asked);
            ADD_FAILURE() << asked << " buckets made a node of type " << DAGTypeOf(t) << ", length "
                          << DAGLength(t);
        } catch (const ErrorThrown &e) {
            EXPECT_EQ(e.message, "object too large") << asked;
        }
    }
}

}  // namespace

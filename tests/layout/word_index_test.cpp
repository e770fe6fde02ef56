// The flat word maps of the label graph and the denormaliser: every key
// found with its value, no absent key found, through the growth from a
// small map (the whole key hashed) to a large one (the order of memory kept
// within runs), for keys laid out as nodes are and as they could be at the
// worst: a word apart, a power of two words apart, regions that fall on the
// same places.
#include <stdint.h>

#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "core/memarea.h"
#include "layout/word_index.h"

namespace {

// Keys are addresses never read: any word not 0 will do.
const ALGEB BASE = (ALGEB)1 << (sizeof(ALGEB) * 8 - 4);
constexpr ALGEB W = sizeof(ALGEB);

struct Layout {
    const char *name;
    std::vector<ALGEB> keys;   // inserted
    std::vector<ALGEB> absent; // never inserted
};

// count keys from start, step words apart; the absent ones between them
// (a word on) when step allows, else past the end.
void spaced(Layout &l, ALGEB start, ALGEB step, ALGEB count)
{
    for (ALGEB i = 0; i < count; i++) {
        l.keys.push_back(start + i * step * W);
        l.absent.push_back(step > 1 ? start + i * step * W + W : start + (count + i) * W);
    }
}

std::vector<Layout> layouts()
{
    std::vector<Layout> all;
    Layout dense{"a word apart", {}, {}};
    spaced(dense, BASE, 1, 60000);
    all.push_back(dense);
    Layout nodes{"five words apart", {}, {}};
    spaced(nodes, BASE, 5, 60000);
    all.push_back(nodes);
    Layout power{"1024 words apart", {}, {}};
    spaced(power, BASE, 1024, 40000);
    all.push_back(power);
    // Two regions whose runs fall on the same places of the map, and a
    // third run of the same shape whose keys are all absent.
    Layout regions{"two regions", {}, {}};
    spaced(regions, BASE, 3, 30000);
    Layout second{"", {}, {}};
    spaced(second, BASE + ((ALGEB)1 << 22) * W, 3, 30000);
    regions.keys.insert(regions.keys.end(), second.keys.begin(), second.keys.end());
    regions.absent.insert(regions.absent.end(), second.absent.begin(), second.absent.end());
    for (ALGEB i = 0; i < 2000; i++) regions.absent.push_back(BASE + ((ALGEB)2 << 22) * W + i * 3 * W);
    all.push_back(regions);
    return all;
}

void noMemory() { FAIL() << "no memory for a map"; }

TEST(WordIndex, EveryKeyFoundWithItsValueAndNoOther)
{
    for (const Layout &l : layouts()) {
        SCOPED_TRACE(l.name);
        WordMap map(noMemory);
        size_t wrong = 0;
        for (size_t i = 0; i < l.keys.size(); i++) {
            map.prefetch(l.keys[i]);
            map.put(l.keys[i], (ALGEB)i + 1);
            // found at every size, not only once the map has grown last
            ALGEB v = 0;
            if (!map.find(l.keys[i / 2], &v) || v != (ALGEB)(i / 2) + 1) wrong++;
        }
        ASSERT_EQ(map.size(), l.keys.size());
        for (size_t i = 0; i < l.keys.size(); i++) {
            ALGEB v = 0;
            if (!map.find(l.keys[i], &v) || v != (ALGEB)i + 1) wrong++;
        }
        EXPECT_EQ(wrong, 0u);
        size_t found = 0;
        for (ALGEB k : l.absent) found += map.find(k, nullptr);
        EXPECT_EQ(found, 0u);
    }
}

// insert and claim, as the label graph and the denormaliser use them, with
// keys met again after the map has grown past the small sizes.
TEST(WordIndex, InsertKeepsTheFirstValueAcrossGrowth)
{
    WordMap map(noMemory);
    Layout l{"", {}, {}};
    spaced(l, BASE, 4, 50000);
    for (size_t i = 0; i < l.keys.size(); i++) {
        ALGEB held = 0;
        ASSERT_TRUE(map.insert(l.keys[i], (ALGEB)i + 7, &held));
    }
    size_t wrong = 0;
    for (size_t i = 0; i < l.keys.size(); i++) {
        ALGEB held = 0;
        if (map.insert(l.keys[i], 1, &held) || held != (ALGEB)i + 7) wrong++;
        bool added = true;
        ALGEB *v = map.claim(l.keys[i], &added);
        if (added || *v != (ALGEB)i + 7) wrong++;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(map.size(), l.keys.size());
}

// A factor with many exponents and an exponent with many factors: the
// power table's keys.
TEST(WordIndex, PairKeysTellTheirSecondWordApart)
{
    WordPairMap map(noMemory);
    const ALGEB factors = 300, exponents = 200;
    for (ALGEB f = 0; f < factors; f++)
        for (ALGEB e = 0; e < exponents; e++) {
            map.prefetch(BASE + f * 6 * W, 2 * e + 1);
            map.put(BASE + f * 6 * W, 2 * e + 1, f * exponents + e + 1);
        }
    ASSERT_EQ(map.size(), (size_t)(factors * exponents));
    size_t wrong = 0;
    for (ALGEB f = 0; f < factors; f++)
        for (ALGEB e = 0; e < exponents; e++) {
            ALGEB v = 0;
            if (!map.find(BASE + f * 6 * W, 2 * e + 1, &v) || v != f * exponents + e + 1) wrong++;
            if (map.find(BASE + f * 6 * W, 2 * (e + exponents) + 1, nullptr)) wrong++;
            if (map.find(BASE + f * 6 * W + W, 2 * e + 1, nullptr)) wrong++;
        }
    EXPECT_EQ(wrong, 0u);
}

// A map told how many keys are coming, with keys already in it: they are
// all found where the larger array puts them (past the size from which a
// map keeps the order of memory), and the keys that come do not make it
// grow again, so a value's place stays its key's.
template <class Map, class Put, class Find> void expectKeys(Put put, Find find)
{
    const ALGEB total = 40000;
    for (ALGEB held : {(ALGEB)0, (ALGEB)1, (ALGEB)300, (ALGEB)5000}) {
        SCOPED_TRACE("keys held " + std::to_string(held));
        Map map(noMemory);
        for (ALGEB i = 0; i < held; i++) put(map, i, i + 1);
        map.expect(total + 1);
        map.expect(10);   // fewer than it holds room for: nothing changes
        size_t wrong = 0;
        for (ALGEB i = 0; i < held; i++) wrong += find(map, i) != i + 1;
        // a place taken now stays its key's while the rest come
        put(map, total, 1);
        ALGEB *first = nullptr;
        if constexpr (std::is_same_v<Map, WordMap>) {
            bool added = true;
            first = map.claim(BASE + 5 * W * total, &added);
            EXPECT_FALSE(added);
        }
        for (ALGEB i = held; i < total; i++) put(map, i, i + 1);
        if (first) *first = 99;
        for (ALGEB i = 0; i < total; i++) wrong += find(map, i) != i + 1;
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(find(map, total + 3), 0u);
        if (first) {
            EXPECT_EQ(find(map, total), 99u) << "the map grew after all";
        }
    }
}

TEST(WordIndex, ExpectedKeysMoveInAndSpareTheGrowth)
{
    // keys five words apart, as nodes are; pair keys a factor with exponents
    expectKeys<WordMap>([](WordMap &m, ALGEB i, ALGEB v) { m.put(BASE + 5 * W * i, v); },
                        [](const WordMap &m, ALGEB i) {
                            ALGEB v = 0;
                            return m.find(BASE + 5 * W * i, &v) ? v : 0;
                        });
    expectKeys<WordPairMap>([](WordPairMap &m, ALGEB i, ALGEB v) { m.put(BASE + 5 * W * (i / 8), 2 * (i % 8) + 1, v); },
                            [](const WordPairMap &m, ALGEB i) {
                                ALGEB v = 0;
                                return m.find(BASE + 5 * W * (i / 8), 2 * (i % 8) + 1, &v) ? v : 0;
                            });
}

// Told of more keys than memory could hold: nothing happens (the map is
// not failed), and it goes on as before.
TEST(WordIndex, AnExpectationPastAllMemoryIsIgnored)
{
    WordMap map(noMemory);
    map.put(BASE, 5);
    map.expect(SIZE_MAX / 8);
    map.expect(SIZE_MAX);
    ALGEB v = 0;
    EXPECT_TRUE(map.find(BASE, &v));
    EXPECT_EQ(v, 5u);
    map.put(BASE + W, 6);
    EXPECT_EQ(map.size(), 2u);
}

TEST(WordIndex, PrefetchOfAnEmptyOrClearedMapIsHarmless)
{
    WordMap map(noMemory);
    map.prefetch(BASE);
    EXPECT_FALSE(map.find(BASE, nullptr));
    map.put(BASE, 3);
    map.clear();
    map.prefetch(BASE);
    EXPECT_FALSE(map.find(BASE, nullptr));
    EXPECT_EQ(map.size(), 0u);
}

} // namespace

// Keyed tables and the text-keyed tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/keytable.h"

namespace {

// Checks keyed hash tables from creation through insertion, lookup and deletion to disposal. The
// first test forces every key into one chain with a hash that ignores its arguments; the next uses
// signed ids under a modulo hash. The last two cover text keys, which match by content rather than
// address, and the range and spread of their hash. A table belongs to the test that created it,
// which disposes of it at its end.
SWORD everything_collides(ALGEB, SWORD) { return 0; }

TEST(KeyTables, ChainOperationsWhenEveryKeyCollides)
{
    KeyTable *t = KeyTableCreate(everything_collides, PointerEqual, 16, "collide");
    EXPECT_EQ(t->area->name, std::string("collide"));
    for (ALGEB k = 1; k <= 5; k++)
        EXPECT_EQ(KeyTableInsert(t, k, k * 10), k);
    ALGEB v = 0;
    for (ALGEB k = 1; k <= 5; k++) {
        ASSERT_EQ(KeyTableLookup(t, k, &v), 1);
        EXPECT_EQ(v, k * 10);
    }
    EXPECT_EQ(KeyTableLookup(t, 6, &v), 0);
    EXPECT_EQ(KeyTableLookup(t, 3, nullptr), 1) << "the value out-pointer may be null";

    // Delete the head, a middle node and the tail of the chain (inserted
    // at the head, so 5 is first and 1 is last).
    for (ALGEB gone : {5, 3, 1}) {
        EXPECT_EQ(KeyTableDelete(t, gone), 1);
        EXPECT_EQ(KeyTableLookup(t, gone, &v), 0);
    }
    EXPECT_EQ(KeyTableDelete(t, 3), 0) << "already gone";
    for (ALGEB k : {2, 4}) {
        ASSERT_EQ(KeyTableLookup(t, k, &v), 1) << k;
        EXPECT_EQ(v, k * 10);
    }

    // Deleted nodes are reused before the area grows.
    ALGEB total = t->area->total;
    KeyTableInsert(t, 7, 70);
    KeyTableInsert(t, 8, 80);
    KeyTableInsert(t, 9, 90);
    EXPECT_EQ(t->area->total, total);
    KeyTableInsert(t, 10, 100);
    EXPECT_GT(t->area->total, total);
    for (ALGEB k : {2, 4, 7, 8, 9, 10})
        EXPECT_EQ(KeyTableLookup(t, k, &v), 1) << k;
    KeyTableDispose(t);
}

TEST(KeyTables, IntegerKeysWithPositiveModulo)
{
    // In C++ -1 % 8 is -1, which could not index a bucket; the function has to fold it up to 7,
    // and -9 likewise.
    struct Case { SWORD a, b, want; } cases[] = {{7, 8, 7}, {8, 8, 0}, {-1, 8, 7}, {-9, 8, 7}, {0, 111, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(PositiveModulo((ALGEB)c.a, c.b), c.want) << c.a << " mod " << c.b;

    KeyTable *t = KeyTableCreate(PositiveModulo, PointerEqual, 111, "id hash");
    // The step of 7 gives 143 ids, more than the 111 residues, so some must share one. -499 falls
    // between two ids and is absent.
    for (SWORD id = -500; id <= 500; id += 7)
        KeyTableInsert(t, (ALGEB)id, (ALGEB)(id * 2));
    ALGEB v;
    for (SWORD id = -500; id <= 500; id += 7) {
        ASSERT_EQ(KeyTableLookup(t, (ALGEB)id, &v), 1) << id;
        EXPECT_EQ((SWORD)v, id * 2);
    }
    EXPECT_EQ(KeyTableLookup(t, (ALGEB)(SWORD)-499, &v), 0);
    KeyTableDispose(t);
}

TEST(KeyTables, TextKeysReplaceValuesAndKeepTheFirstKey)
{
    StrKeyTable *t = StrKeyTableCreate("texts", nullptr);
    EXPECT_EQ(t->buckets, STR_KEY_TABLE_BUCKETS);
    char first[] = "PRINT", second[] = "PRINT";
    int a = 1, b = 2;
    // EXPECT_EQ on char pointers compares addresses, so it can tell the two equal texts apart.
    EXPECT_EQ(StrKeyTableInsert(t, first, &a), first);
    EXPECT_EQ(StrKeyTableInsert(t, second, &b), first) << "an equal key keeps the key first stored";
    void *v = nullptr;
    ASSERT_EQ(StrKeyTableLookup(t, "PRINT", &v), 1);
    EXPECT_EQ(v, &b) << "and takes the new value";
    EXPECT_EQ(StrKeyTableLookup(t, "print", &v), 0);

    std::vector<std::string> words;
    for (int i = 0; i < 2000; i++)
        words.push_back("w" + std::to_string(i * 31));
    // Runs after words is complete: a later push_back could move the strings and leave stale
    // addresses in the table.
    for (size_t i = 0; i < words.size(); i++)
        StrKeyTableInsert(t, words[i].c_str(), &words[i]);
    for (size_t i = 0; i < words.size(); i++) {
        std::string probe = words[i];   // equal text, another address
        ASSERT_EQ(StrKeyTableLookup(t, probe.c_str(), &v), 1);
        EXPECT_EQ(v, &words[i]);
    }
    StrKeyTableDispose(t);
}

TEST(KeyTables, StrKeyHashStaysInRange)
{
    EXPECT_EQ(StrKeyHash((ALGEB) "", 256), 0);
    EXPECT_EQ(StrKeyEqual((ALGEB) "abc", (ALGEB) "abc"), 1);
    EXPECT_EQ(StrKeyEqual((ALGEB) "abc", (ALGEB) "abd"), 0);
    // Every bucket of a 256-bucket table is reachable; smaller tables wrap.
    std::vector<int> hits(256);
    // The second byte is 256 - c, so neither byte is zero and the text keeps both: c = 1 gives 1
    // and 255. Bytes above 127 are negative where char is signed, yet the hash must stay in range.
    for (int c = 1; c < 256; c++) {
        char s[3] = {(char)c, (char)(255 - c + 1), 0};
        hits[(size_t)StrKeyHash((ALGEB)s, 256)]++;
        SWORD h = StrKeyHash((ALGEB)s, 7);
        EXPECT_TRUE(h >= 0 && h < 7);
    }
    int used = 0;
    for (int h : hits)
        used += h > 0;
    EXPECT_GT(used, 128) << "two-byte texts spread over the buckets";
}

}  // namespace

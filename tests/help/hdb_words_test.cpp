/*
** Word search: the worked example, the two normalisations, the best score of
** a topic over databases, the counts handed back, and index records that are
** short, empty or damaged.
*/
#include <gtest/gtest.h>

#include "hdb_query_support.h"
#include "help/fields.h"

namespace {

using Lines = std::vector<std::string>;

NewTopic with_words(const std::string &name, std::vector<std::pair<std::string, int>> words)
{
    NewTopic t{name};
    t.words = std::move(words);
    return t;
}

/* A word-index record written as it stands: a total and (id, count) postings,
   then extra bytes. */
void put_word(const std::string &file, const std::string &word, uint32_t total,
              std::vector<std::pair<uint32_t, uint32_t>> postings, const std::string &tail = "")
{
    std::string rec(3, '\0');
    put_u24(reinterpret_cast<unsigned char *>(rec.data()), total);
    for (auto [id, c] : postings) {
        unsigned char p[4];
        put_u16(p, id);
        put_u16(p + 2, c);
        rec.append(reinterpret_cast<char *>(p), 4);
    }
    rec += tail;
    with_store(file, [&](mbtree *h) {
        if (mbtree_lookup(h, HDB_WORD_INDEX, (int32_t)word.size(), word.data(), HelpRecordExists, nullptr))
            mbtree_delete(h, HDB_WORD_INDEX, (int32_t)word.size(), word.data());
        mbtree_insert(h, HDB_WORD_INDEX, (int32_t)word.size(), word.data(), (int32_t)rec.size(), rec.data());
    });
}

struct Search {
    Lines found;
    std::vector<int32_t> counts;
};

Search search(const std::vector<std::string> &files, const std::vector<std::string> &words)
{
    g_messages.clear();
    TestSession s(files);
    QueryWords q(words);
    Search r{lines(tvxhelp_words(s.get(), s.area(), q.head())), q.counts()};
    EXPECT_EQ(g_messages, Lines{});
    return r;
}

/* alpha: 10 in all, 5 in t7 and 5 in t9; beta: 4 in all, 2 in t7 and 2 in t11. */
std::vector<Placed> worked_example()
{
    return {{7, with_words("t7", {{"alpha", 5}, {"beta", 2}})},
            {9, with_words("t9", {{"alpha", 5}})},
            {11, with_words("t11", {{"beta", 2}})}};
}

TEST(Words, TheWorkedExample)
{
    TestDb db("db.hdb", worked_example());
    /* t7 = (1000 + 500) + (1000 + 500), t9 = t11 = 1500; over N = max(2000, 3000) */
    Search r = search({db.str()}, {"alpha", "beta"});
    EXPECT_EQ(r.found, (Lines{"t7 =100", "t11 =50", "t9 =50"}));
    EXPECT_EQ(r.counts, (std::vector<int32_t>{10, 4}));
}

TEST(Words, NormalisationByTheNumberOfWords)
{
    TestDb db("db.hdb", worked_example());
    const struct {
        std::vector<std::string> words;
        Lines found;
        std::vector<int32_t> counts;
    } rows[] = {
        /* one word: each topic's share of the shares (500 and 500) */
        {{"alpha"}, {"t9 =50", "t7 =50"}, {10}},
        /* a word found nowhere still counts: 1500 over 2 x 1000 */
        {{"alpha", "nowhere"}, {"t9 =75", "t7 =75"}, {10, 0}},
        {{"nowhere"}, {}, {0}},
        {{}, {}, {}},
        /* three words: 1500 over 3000 */
        {{"beta", "nowhere", "alpha"}, {"t7 =100", "t9 =50", "t11 =50"}, {4, 0, 10}},
    };
    for (const auto &row : rows) {
        Search r = search({db.str()}, row.words);
        EXPECT_EQ(r.found, row.found) << row.words.size();
        EXPECT_EQ(r.counts, row.counts) << row.words.size();
    }
}

/* t: 1 of 5 in the first (1200), 7 of 10 in the second (1700); its best
   counts. Shares after the 1000s: t 700, u1 800, u2 300, of 1800. */
TEST(Words, ATopicInTwoDatabasesKeepsItsBestScore)
{
    TestDb one("one.hdb", {{3, with_words("t", {{"w", 1}})}, {4, with_words("u1", {{"w", 4}})}});
    TestDb two("two.hdb", {{8, with_words("t", {{"w", 7}})}, {9, with_words("u2", {{"w", 3}})}});
    Search r = search({one.str(), two.str()}, {"w"});
    EXPECT_EQ(r.found, (Lines{"u1 =44", "t =38", "u2 =16"}));
    EXPECT_EQ(r.counts, std::vector<int32_t>{10});   /* the last database's total */
    EXPECT_EQ(search({two.str(), one.str()}, {"w"}).counts, std::vector<int32_t>{5});
}

TEST(Words, ShortEmptyAndDamagedIndexRecords)
{
    TestDb db("db.hdb", {{5, with_words("five", {{"x", 1}})}, {6, with_words("six", {{"x", 1}})}});
    const struct {
        const char *name;
        uint32_t total;
        std::vector<std::pair<uint32_t, uint32_t>> postings;
        std::string tail;
        Lines found;
        int32_t count;
    } rows[] = {
        {"a total and no postings", 7, {}, "", {}, 7},
        {"a posting cut short after the total", 9, {}, std::string("\x05\x00", 2), {}, 9},
        {"a whole posting and a cut one", 9, {{5, 3}}, std::string("\x06\x00\x01", 3), {"five =100"}, 9},
        {"a total of 0 counts each posting as 1000", 0, {{5, 3}, {6, 9}}, "", {"six =50", "five =50"}, 0},
        {"shares that are all 0 share the hundred", 3000, {{5, 1}, {6, 2}}, "", {"six =50", "five =50"}, 3000},
        {"a posting of a topic that is gone", 4, {{5, 1}, {77, 3}}, "", {"five =100"}, 4},
        {"counts beyond the total stay within range", 1, {{5, 65535}, {6, 65535}}, "",
         {"six =50", "five =50"}, 1},
    };
    for (const auto &row : rows) {
        put_word(db.str(), "w", row.total, row.postings, row.tail);
        Search r = search({db.str()}, {"w"});
        EXPECT_EQ(r.found, row.found) << row.name;
        EXPECT_EQ(r.counts, std::vector<int32_t>{row.count}) << row.name;
    }
}

/* Many words that each give a topic a large share: the sum saturates. */
TEST(Words, LargeScoresDoNotOverflow)
{
    TestDb db("db.hdb", {{5, with_words("five", {{"x", 1}})}});
    std::vector<std::string> words;
    for (int i = 0; i < 40; i++) {
        words.push_back("w" + std::to_string(i));
        put_word(db.str(), words.back(), 1, {{5, 65535}});
    }
    Search r = search({db.str()}, words);
    EXPECT_EQ(r.found, Lines{"five =100"});
}

}  // namespace

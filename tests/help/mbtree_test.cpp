/*
** The block store against a model, its edge cases, damaged files, failing
** input/output and two writers on one file.
*/
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fake_fileio.h"
#include "hdb_build.h"
#include "hdb_check.h"
#include "help/fields.h"
#include "help/hdb.h"
#include "host/fileio.h"
#include "host/spawn.h"

namespace {

using Bytes = std::string;   /* keys and data as byte strings */

std::vector<std::string> g_reasons;
void record_reason(const char *reason) { g_reasons.push_back(reason); }

std::string last_reason() { return g_reasons.empty() ? "" : g_reasons.back(); }

/* A file in the test's temporary folder, removed at the end. */
class TempFile {
public:
    explicit TempFile(const std::string &name)
    {
        // The process's id: these cases run in two test programs at once (the
        // store's own and the help suite's shards), whose test seeds are both 0.
        path_ = (std::filesystem::temp_directory_path() /
                 ("tvx13_" + std::to_string(host_own_process_id()) + "_" + name))
                    .string();
        std::filesystem::remove(path_);
    }
    ~TempFile() { std::filesystem::remove(path_); }
    const std::string &path() const { return path_; }
    int open() const { return host_file_ops()->open(path_.c_str(), HOST_FILE_RDWR | HOST_FILE_CREATE); }

private:
    std::string path_;
};

struct Store {
    int fd = -1;
    mbtree *h = nullptr;
    Store(const TempFile &f, int trees, const MBTreeCompare *cmp, bool create = true)
    {
        fd = f.open();
        h = create ? mbtree_create(fd, trees, cmp, record_reason) : mbtree_open(fd, 0, cmp, record_reason);
    }
    ~Store()
    {
        mbtree_close(h);
        if (fd >= 0)
            host_file_ops()->close(fd);
    }
    int insert(int t, const Bytes &k, const Bytes &d)
    {
        return mbtree_insert(h, t, (int32_t)k.size(), k.data(), (int32_t)d.size(), d.data());
    }
    int update(int t, const Bytes &k, const Bytes &d)
    {
        return mbtree_update(h, t, (int32_t)k.size(), k.data(), (int32_t)d.size(), d.data());
    }
    int remove(int t, const Bytes &k) { return mbtree_delete(h, t, (int32_t)k.size(), k.data()); }
};

using Record = std::pair<Bytes, Bytes>;

int32_t collect(void *p, int32_t kl, const unsigned char *k, int32_t dl, const unsigned char *d)
{
    auto *v = static_cast<std::pair<std::vector<Record>, int> *>(p);
    v->first.emplace_back(Bytes(reinterpret_cast<const char *>(k), (size_t)kl),
                          Bytes(reinterpret_cast<const char *>(d), (size_t)dl));
    return --v->second > 0;
}

std::vector<Record> scan(mbtree *h, int t, int limit = 1 << 30)
{
    std::pair<std::vector<Record>, int> v{{}, limit};
    mbtree_scan(h, t, collect, &v);
    return v.first;
}

std::vector<Record> scan_from(mbtree *h, int t, const Bytes &k, int limit)
{
    std::pair<std::vector<Record>, int> v{{}, limit};
    mbtree_scan_from(h, t, (int32_t)k.size(), k.data(), collect, &v);
    return v.first;
}

std::vector<Record> scan_back(mbtree *h, int t, const Bytes &k, int limit)
{
    std::pair<std::vector<Record>, int> v{{}, limit};
    mbtree_scan_back(h, t, (int32_t)k.size(), k.data(), collect, &v);
    return v.first;
}

/* The first record with the key, or none. */
std::optional<Record> lookup(mbtree *h, int t, const Bytes &k)
{
    std::pair<std::vector<Record>, int> v{{}, 1};
    mbtree_lookup(h, t, (int32_t)k.size(), k.data(), collect, &v);
    if (v.first.empty())
        return std::nullopt;
    return v.first[0];
}

/* Where two record lists part, in a few words (records can be kilobytes). */
std::string differ(const std::vector<Record> &got, const std::vector<Record> &want)
{
    for (size_t i = 0; i < got.size() && i < want.size(); i++)
        if (got[i] != want[i])
            return "record " + std::to_string(i) + " differs: key of " + std::to_string(got[i].first.size()) +
                   " bytes, data of " + std::to_string(got[i].second.size()) + " (want " +
                   std::to_string(want[i].first.size()) + ", " + std::to_string(want[i].second.size()) + ")";
    if (got.size() != want.size())
        return std::to_string(got.size()) + " records, want " + std::to_string(want.size());
    return "";
}

const MBTreeCompare kBytes2[2] = {hdb_compare_bytes, hdb_compare_bytes};
const MBTreeCompare kIds2[2] = {hdb_compare_ids, hdb_compare_ids};

Bytes id_key(unsigned id) { return Bytes{(char)(id & 0xFF), (char)(id >> 8)}; }



}  // namespace

/* ------------------------------------------------------------ the model */

struct ModelLess {
    MBTreeCompare cmp;
    bool operator()(const Bytes &a, const Bytes &b) const
    {
        return cmp((int32_t)a.size(), reinterpret_cast<const unsigned char *>(a.data()), (int32_t)b.size(),
                   reinterpret_cast<const unsigned char *>(b.data())) < 0;
    }
};
using Model = std::multimap<Bytes, Bytes, ModelLess>;

class ModelTest : public ::testing::TestWithParam<bool> {};   /* true: id keys */

/* Random changes and reads against std::multimap, keys and data sized around
   the two long-record thresholds; the file is checked every few hundred
   operations and once more after reopening. */
TEST_P(ModelTest, RandomOperationsMatchMultimap)
{
    const bool ids = GetParam();
    const MBTreeCompare *cmp = ids ? kIds2 : kBytes2;
    TempFile file(ids ? "model_ids.hdb" : "model_bytes.hdb");
    std::mt19937 rng(ids ? 1301 : 1302);
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };

    auto make_key = [&]() {
        if (ids) {
            /* few ids (with some above 0x8000) and tails that compare equal */
            unsigned id = (unsigned)pick(60);
            if (pick(4) == 0)
                id |= 0x8000;
            Bytes k = id_key(id);
            k.append((size_t)pick(3), 'x');
            return k;
        }
        int len = pick(10) == 0 ? 300 + pick(193) : 1 + pick(6);
        Bytes k;
        for (int i = 0; i < len; i++)
            k.push_back(pick(30) == 0 ? '\0' : (char)('a' + pick(4)));
        return k;
    };
    auto make_data = [&](size_t kl) {
        size_t len;
        switch (pick(6)) {
        case 0: len = 512 - 12 - kl + (size_t)pick(5) - 2; break;     /* long threshold */
        case 1: len = 1024 - 8 - kl + (size_t)pick(5) - 2; break;     /* one block or a chain */
        case 2: len = 1000 + (size_t)pick(4000); break;
        default: len = (size_t)pick(60); break;
        }
        Bytes d(len, '\0');
        for (auto &c : d)
            c = (char)pick(256);
        return d;
    };

    Model model[2] = {Model(ModelLess{cmp[0]}), Model(ModelLess{cmp[1]})};
    {
        Store s(file, 2, cmp);
        ASSERT_NE(s.h, nullptr);
        const int kOps = 4000;
        for (int op = 1; op <= kOps; op++) {
            int t = pick(4) == 0 ? 0 : 1;
            Model &m = model[t];
            Bytes k = make_key();
            int what = pick(100);
            g_reasons.clear();
            if (what < 45) {
                Bytes d = make_data(k.size());
                ASSERT_EQ(s.insert(t, k, d), 1) << last_reason() << " operation " << op;
                m.emplace(k, d);
            } else if (what < 60) {
                Bytes d = make_data(k.size());
                auto it = m.lower_bound(k);
                bool present = it != m.end() && !m.key_comp()(k, it->first);
                ASSERT_EQ(s.update(t, k, d), present ? 1 : 0) << last_reason() << " operation " << op;
                if (present) {
                    auto next = m.erase(it);
                    m.emplace_hint(next, k, d);
                } else {
                    EXPECT_EQ(last_reason(), m.empty() ? "update not found" : "not found");
                }
            } else if (what < 80) {
                auto it = m.lower_bound(k);
                bool present = it != m.end() && !m.key_comp()(k, it->first);
                ASSERT_EQ(s.remove(t, k), present ? 1 : 0) << last_reason() << " operation " << op;
                if (present)
                    m.erase(it);
                else
                    EXPECT_EQ(last_reason(), "not found");
            } else if (what < 90) {
                auto it = m.lower_bound(k);
                auto got = lookup(s.h, t, k);
                if (it != m.end() && !m.key_comp()(k, it->first))
                    ASSERT_TRUE(got && got->first == it->first && got->second == it->second) << "operation " << op;
                else
                    ASSERT_FALSE(got) << "operation " << op;
            } else if (what < 95) {
                std::vector<Record> want;
                for (auto it = m.lower_bound(k); it != m.end() && want.size() < 20; ++it)
                    want.push_back(*it);
                ASSERT_EQ(differ(scan_from(s.h, t, k, 20), want), "") << "operation " << op;
            } else {
                std::vector<Record> want;
                for (auto it = m.upper_bound(k); it != m.begin() && want.size() < 20;)
                    want.push_back(*--it);
                ASSERT_EQ(differ(scan_back(s.h, t, k, 20), want), "") << "operation " << op << last_reason();
            }
            ASSERT_TRUE(g_reasons.empty() || what >= 45) << last_reason();
            if (op % 400 == 0 || op == kOps) {
                HdbCheck c = hdb_check_file(file.path(), cmp, false);
                ASSERT_EQ(c.error, "") << "after operation " << op;
                ASSERT_EQ(c.records, (int64_t)(model[0].size() + model[1].size()));
                for (int tt = 0; tt < 2; tt++)
                    ASSERT_EQ(differ(scan(s.h, tt), std::vector<Record>(model[tt].begin(), model[tt].end())), "") << "operation " << op;
            }
        }
    }
    Store again(file, 2, cmp, false);
    ASSERT_NE(again.h, nullptr);
    for (int t = 0; t < 2; t++)
        EXPECT_EQ(differ(scan(again.h, t), std::vector<Record>(model[t].begin(), model[t].end())), "");
    EXPECT_EQ(hdb_check_file(file.path(), cmp, false).error, "");
}

INSTANTIATE_TEST_SUITE_P(Comparators, ModelTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Ids" : "Bytes"; });

/* ------------------------------------------------------------ edge cases */

namespace {

std::vector<unsigned char> file_bytes(const TempFile &f) { return read_whole_file(f.path()); }

/* Block n of the file as bytes. */
std::vector<unsigned char> block_of(const TempFile &f, uint32_t n)
{
    auto all = file_bytes(f);
    return std::vector<unsigned char>(all.begin() + n * 1024, all.begin() + (n + 1) * 1024);
}

}  // namespace

TEST(StoreFormat, CreateWritesOneHeaderBlock)
{
    TempFile f("create.hdb");
    Store s(f, HDB_NUM_TREES, hdb_compare_table);
    ASSERT_NE(s.h, nullptr);
    auto b = file_bytes(f);
    ASSERT_EQ(b.size(), 1024u);
    EXPECT_EQ(get_u16(&b[0]), 1024u);
    EXPECT_EQ(get_u16(&b[2]), 0u);
    EXPECT_EQ(get_u32(&b[4]), 1u);
    EXPECT_EQ(get_u32(&b[8]), 0u);
    EXPECT_EQ(get_u32(&b[12]), 15u);
    for (size_t i = 16; i < b.size(); i++)
        ASSERT_EQ(b[i], 0) << "byte " << i;
}

/* Record sizes around the two thresholds: half a block makes a record long
   (alone in its leaf, so a second record needs a new root), a whole block
   is the most a long record holds without a chain. */
TEST(StoreFormat, LongRecordThresholds)
{
    struct Case {
        size_t key, data;
        int32_t blocks_after_one;   /* header included */
        int32_t height_after_two;
    } cases[] = {
        {10, 512 - 12 - 10 - 1, 2, 0},   /* 511: normal, both share the leaf */
        {10, 512 - 12 - 10, 2, 1},       /* 512: long */
        {10, 1024 - 8 - 10, 2, 1},       /* whole block, no link */
        {10, 1024 - 8 - 10 + 1, 3, 1},   /* one byte more: a continuation block */
        {100, 5000, 7, 1},
    };
    for (const Case &c : cases) {
        TempFile f("threshold.hdb");
        Store s(f, 1, kBytes2);
        Bytes key(c.key, 'k'), data(c.data, 'd');
        for (size_t i = 0; i < data.size(); i++)
            data[i] = (char)(i * 7);
        ASSERT_EQ(s.insert(0, key, data), 1);
        EXPECT_EQ(s.h->block_count, c.blocks_after_one) << c.data;
        ASSERT_EQ(s.insert(0, "a", "x"), 1);
        EXPECT_EQ(s.h->heights[0], c.height_after_two) << c.data;
        auto got = scan(s.h, 0);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1], Record(key, data));
        EXPECT_EQ(hdb_check_file(f.path(), kBytes2, false).error, "");
    }
}

TEST(StoreFormat, EqualKeysKeepInsertionOrder)
{
    TempFile f("equal.hdb");
    Store s(f, 1, kBytes2);
    ASSERT_EQ(s.insert(0, "k", "first"), 1);
    ASSERT_EQ(s.insert(0, "k", "second"), 1);
    EXPECT_EQ(scan(s.h, 0), (std::vector<Record>{{"k", "first"}, {"k", "second"}}));
    EXPECT_EQ(lookup(s.h, 0, "k")->second, "first");
    ASSERT_EQ(s.remove(0, "k"), 1);
    EXPECT_EQ(scan(s.h, 0), (std::vector<Record>{{"k", "second"}}));
}

/* Equal keys that a split spreads over two leaves: a new one still goes
   after all of them and a lookup still finds the first. */
TEST(StoreFormat, EqualKeysAcrossLeaves)
{
    TempFile f("equal_split.hdb");
    Store s(f, 1, kBytes2);
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(s.insert(0, "same", "v" + std::to_string(100 + i) + Bytes(40, '.')), 1);
    ASSERT_GE(s.h->heights[0], 1);
    ASSERT_EQ(s.insert(0, "same", "last"), 1);
    auto all = scan(s.h, 0);
    ASSERT_EQ(all.size(), 41u);
    EXPECT_EQ(all.back().second, "last");
    EXPECT_EQ(lookup(s.h, 0, "same")->second.substr(0, 4), "v100");
    EXPECT_EQ(scan_back(s.h, 0, "same", 1)[0].second, "last");
    EXPECT_EQ(hdb_check_file(f.path(), kBytes2, false).error, "");
}

TEST(StoreFormat, LeafSplitSeparatorAndFreedBlockReuse)
{
    TempFile f("split.hdb");
    Store s(f, 2, kBytes2);
    std::vector<Bytes> keys;
    int32_t root_before = 0;
    for (int i = 0; s.h->heights[0] == 0; i++) {
        root_before = s.h->roots[0];
        keys.push_back("key" + std::to_string(100 + i));
        ASSERT_EQ(s.insert(0, keys.back(), Bytes(60, 'd')), 1);
    }
    /* the root: [left][separator][right][0], the separator being left's last key */
    auto root = block_of(f, (uint32_t)s.h->roots[0]);
    uint32_t left = get_u32(&root[0]), sep_len = get_u32(&root[4]);
    Bytes sep(reinterpret_cast<const char *>(&root[8]), sep_len);
    auto leaf = block_of(f, left);
    Bytes last;
    for (size_t off = 0; get_u32(&leaf[off]) != 0;) {
        uint32_t kl = get_u32(&leaf[off]);
        last.assign(reinterpret_cast<const char *>(&leaf[off + 4]), kl);
        off += 8 + kl + get_u32(&leaf[off + 4 + kl]);
    }
    EXPECT_EQ(sep, last);
    for (const Bytes &k : keys)
        EXPECT_TRUE(lookup(s.h, 0, k).has_value()) << k;
    /* the old leaf went to the free list and is the next block handed out */
    EXPECT_EQ(s.h->free_list_head, root_before);
    ASSERT_EQ(s.insert(1, "other", "tree"), 1);
    EXPECT_EQ(s.h->roots[1], root_before);
    EXPECT_EQ(s.h->free_list_head, 0);
    EXPECT_EQ(hdb_check_file(f.path(), kBytes2, false).error, "");
}

TEST(StoreFormat, IdsFrom0x8000SortFirst)
{
    TempFile f("ids.hdb");
    Store s(f, 1, kIds2);
    for (unsigned id : {1u, 0x8000u, 2u, 0xFFFFu, 0x7FFFu})
        ASSERT_EQ(s.insert(0, id_key(id), "x"), 1);
    std::vector<Bytes> order;
    for (auto &r : scan(s.h, 0))
        order.push_back(r.first);
    EXPECT_EQ(order, (std::vector<Bytes>{id_key(0x8000), id_key(0xFFFF), id_key(1), id_key(2), id_key(0x7FFF)}));
}

TEST(StoreFormat, EmptiedLeavesArePassedOver)
{
    TempFile f("emptied.hdb");
    Store s(f, 1, kBytes2);
    for (int i = 0; i < 60; i++)
        ASSERT_EQ(s.insert(0, "k" + std::to_string(1000 + i), Bytes(50, 'd')), 1);
    for (int i = 10; i < 50; i++)
        ASSERT_EQ(s.remove(0, "k" + std::to_string(1000 + i)), 1);
    auto all = scan(s.h, 0);
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(all[9].first, "k1009");
    EXPECT_EQ(all[10].first, "k1050");
    EXPECT_EQ(scan_from(s.h, 0, "k1020", 1)[0].first, "k1050");
    EXPECT_EQ(scan_back(s.h, 0, "k1040", 1)[0].first, "k1009");
    EXPECT_EQ(hdb_check_file(f.path(), kBytes2, false).error, "");
}

/* Refusals of the store: each leaves the file as it was. */
TEST(StoreFormat, RefusedChanges)
{
    TempFile f("refused.hdb");
    Store s(f, 1, kBytes2);
    ASSERT_EQ(s.insert(0, "a", "1"), 1);
    ASSERT_EQ(s.insert(0, "long", Bytes(3000, 'L')), 1);
    ASSERT_EQ(s.insert(0, "z", "2"), 1);
    int32_t max = mbtree_max_key(s.h);
    EXPECT_EQ(max, 492);
    struct Case {
        const char *what;
        std::function<int()> run;
        const char *reason;
    } cases[] = {
        {"empty key", [&] { return s.insert(0, "", "x"); }, "empty key"},
        {"empty key update", [&] { return s.update(0, "", "x"); }, "empty key"},
        {"key too long", [&] { return s.insert(0, Bytes((size_t)max + 1, 'k'), "x"); },
         "key too long (at most 492 bytes)"},
        /* an absent key next to a long record must not replace that record */
        {"update absent beside long", [&] { return s.update(0, "lonf", Bytes(900, 'n')); }, "not found"},
        {"update absent", [&] { return s.update(0, "b", "x"); }, "not found"},
        {"delete absent", [&] { return s.remove(0, "b"); }, "not found"},
        {"no such tree", [&] { return s.insert(3, "b", "x"); }, "no such tree"},
    };
    for (const Case &c : cases) {
        g_reasons.clear();
        EXPECT_EQ(c.run(), 0) << c.what;
        EXPECT_EQ(last_reason(), c.reason) << c.what;
    }
    EXPECT_EQ(scan(s.h, 0), (std::vector<Record>{{"a", "1"}, {"long", Bytes(3000, 'L')}, {"z", "2"}}));
    ASSERT_EQ(s.insert(0, Bytes((size_t)max, 'k'), Bytes(2000, 'v')), 1);
    EXPECT_EQ(hdb_check_file(f.path(), kBytes2, false).error, "");
}

TEST(StoreFormat, UpdateOfEmptyTree)
{
    TempFile f("update_empty.hdb");
    Store s(f, 1, kBytes2);
    g_reasons.clear();
    EXPECT_EQ(s.update(0, "a", "b"), 0);
    EXPECT_EQ(last_reason(), "update not found");
}

TEST(StoreFormat, OpenRefusals)
{
    TempFile f("open.hdb");
    {
        Store s(f, HDB_NUM_TREES, hdb_compare_table);
    }
    int fd = f.open();
    g_reasons.clear();
    EXPECT_EQ(mbtree_open(fd, 14, hdb_compare_table, record_reason), nullptr);
    EXPECT_EQ(last_reason(), "size mismatch in mbtree_open - corrupt data file");
    mbtree *h = mbtree_open(fd, 15, hdb_compare_table, record_reason);
    ASSERT_NE(h, nullptr);
    mbtree_close(h);
    host_file_ops()->close(fd);

    TempFile empty("empty.hdb");
    fd = empty.open();
    g_reasons.clear();
    EXPECT_EQ(mbtree_open(fd, 0, hdb_compare_table, record_reason), nullptr);
    EXPECT_TRUE(g_reasons.empty());
    host_file_ops()->close(fd);
}

/* --------------------------------------------------------- damaged files */

/* Each damage, put into a sound file, is reported through the error function
   by the first operation that meets it, and nothing crashes. */
TEST(DamagedFile, ReportedNotFollowed)
{
    TempFile f("damaged.hdb");
    std::vector<unsigned char> sound;
    uint32_t long_leaf = 0, internal = 0;
    {
        Store s(f, 2, kBytes2);
        for (int i = 0; i < 40; i++)
            ASSERT_EQ(s.insert(0, "key" + std::to_string(100 + i), Bytes(40, 'd')), 1);
        ASSERT_EQ(s.insert(1, "chain", Bytes(3000, 'c')), 1);
        long_leaf = (uint32_t)s.h->roots[1];
        internal = (uint32_t)s.h->roots[0];
        ASSERT_EQ(s.h->heights[0], 1);
    }
    sound = file_bytes(f);
    uint32_t leaf0 = get_u32(&sound[internal * 1024]);
    struct Case {
        const char *what;
        size_t at;
        uint32_t value;
        int width;
        const char *reason;
        bool at_open;
    } cases[] = {
        {"block size 0", 0, 0, 2, "invalid hdb; block size out of range", true},
        {"200 trees", 12, 200, 4, "invalid hdb; header data defines num_trees as greater than the buffer size", true},
        {"height 33", 20, 33, 4, "invalid hdb; tree root out of range", true},
        {"root beyond the file", 16, 5000, 4, "invalid hdb; tree root out of range", true},
        {"free list beyond the file", 8, 5000, 4, "invalid hdb; free list head out of range", true},
        {"child beyond the file", internal * 1024, 4000, 4, "invalid hdb; block number out of range", false},
        {"key longer than a block holds", leaf0 * 1024, 1009, 4, "invalid hdb; key length out of range in leaf", false},
        {"separator past the node", internal * 1024 + 4, 1020, 4,
         "invalid hdb; key length out of range in internal node", false},
        {"chain loops", long_leaf * 1024 + 1020, long_leaf, 4, "invalid hdb; long record chain loops", false},
        {"chain ends in block 0", long_leaf * 1024 + 1020, 0, 4, "invalid hdb; block number out of range", false},
        {"data length of 4 GB", long_leaf * 1024 + 4 + 5, 0xFFFFFFF0u, 4,
         "invalid hdb; record too long", false},
        /* read as a leaf, the node's first child number becomes a key length */
        {"child is its own parent", internal * 1024, internal, 4, "invalid hdb; long record longer than the file",
         false},
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> bad = sound;
        if (c.width == 2)
            put_u16(&bad[c.at], c.value);
        else
            put_u32(&bad[c.at], c.value);
        MemoryFiles mem;
        int fd = mem.open(bad);
        g_reasons.clear();
        mbtree *h = mbtree_open(fd, 0, kBytes2, record_reason);
        if (c.at_open) {
            EXPECT_EQ(h, nullptr) << c.what;
            EXPECT_EQ(last_reason(), c.reason) << c.what;
            continue;
        }
        ASSERT_NE(h, nullptr) << c.what;
        scan(h, 0);
        scan(h, 1);
        EXPECT_EQ(last_reason(), c.reason) << c.what;
        /* changes meet the damage too and stop there */
        g_reasons.clear();
        mbtree_insert(h, 1, 5, "chain", 10, "0123456789");
        mbtree_update(h, 1, 5, "chain", 10, "0123456789");
        mbtree_insert(h, 0, 6, "key100", 10, "0123456789");
        mbtree_close(h);
    }
}

/* ------------------------------------------------------- failing writes */

namespace {

/* A fixed run of changes that splits leaves and nodes, writes and frees
   long records and chains; returns at the first failed operation. */
struct Workload {
    Model model[1] = {Model(ModelLess{hdb_compare_bytes})};
    int done = 0;
    bool run(mbtree *h, int ops)
    {
        std::mt19937 rng(7);
        for (int i = 0; i < ops; i++) {
            Bytes k = std::string(1 + rng() % 200, (char)('a' + rng() % 8)) + std::to_string(rng() % 50);
            size_t dl = rng() % 4 == 0 ? 400 + rng() % 2500 : rng() % 80;
            Bytes d(dl, (char)('A' + i % 26));
            auto it = model[0].lower_bound(k);
            bool present = it != model[0].end() && !model[0].key_comp()(k, it->first);
            int r;
            switch (rng() % 3) {
            case 0:
                r = mbtree_insert(h, 0, (int32_t)k.size(), k.data(), (int32_t)d.size(), d.data());
                if (r)
                    model[0].emplace(k, d);
                break;
            case 1:
                r = mbtree_update(h, 0, (int32_t)k.size(), k.data(), (int32_t)d.size(), d.data());
                if (r) {
                    auto next = model[0].erase(it);
                    model[0].emplace_hint(next, k, d);
                }
                r = r || !present;
                break;
            default:
                r = mbtree_delete(h, 0, (int32_t)k.size(), k.data());
                if (r)
                    model[0].erase(it);
                r = r || !present;
                break;
            }
            if (!r)
                return false;
            done++;
        }
        return true;
    }
    std::vector<Record> records() const { return std::vector<Record>(model[0].begin(), model[0].end()); }
};

}  // namespace

/* The n-th read, write or seek fails part-way through a change: the file
   stays sound (blocks may leak), holds the records from before or after the
   failed change, and later changes never reuse a block in use. */
TEST(FaultInjection, FailedChangeLeavesFileSound)
{
    const int kOps = 150;
    int64_t totals[FAULT_KINDS];
    {
        TempFile f("fault_count.hdb");
        FaultInjection none(FAULT_READ, -1);
        Store s(f, 1, kBytes2);
        Workload w;
        ASSERT_TRUE(w.run(s.h, kOps));
        for (int k = 0; k < FAULT_KINDS; k++)
            totals[k] = FaultInjection::calls((FaultKind)k);
    }
    for (int kind = 0; kind < FAULT_KINDS; kind++) {
        int64_t step = totals[kind] / 40 + 1;
        for (int64_t n = 1 + kind; n <= totals[kind]; n += step) {
            TempFile f("fault.hdb");
            Workload w;
            std::vector<Record> before;
            {
                Store s(f, 1, kBytes2);
                FaultInjection fault((FaultKind)kind, n);
                g_reasons.clear();
                if (w.run(s.h, kOps))
                    continue;   /* the failing call was a read of a lookup */
                before = w.records();
                ASSERT_TRUE(FaultInjection::fired());
                ASSERT_FALSE(g_reasons.empty());
            }
            SCOPED_TRACE("kind " + std::to_string(kind) + " call " + std::to_string(n) + " after " +
                         std::to_string(w.done) + " operations: " + last_reason());
            HdbCheck c = hdb_check_file(f.path(), kBytes2, true);
            ASSERT_EQ(c.error, "");
            Store s(f, 1, kBytes2, false);
            ASSERT_NE(s.h, nullptr);
            /* the failed operation is the model's next one: either it took
               effect whole or not at all */
            std::vector<Record> got = scan(s.h, 0);
            Workload replay;
            {
                TempFile g("replay.hdb");
                Store r(g, 1, kBytes2);
                replay.run(r.h, w.done + 1);
            }
            ASSERT_TRUE(got == before || got == replay.records()) << differ(got, before);
            /* go on changing the reopened file */
            for (int i = 0; i < 30; i++)
                ASSERT_EQ(s.insert(0, "more" + std::to_string(i), Bytes((size_t)(i * 97 % 1500), 'm')), 1);
            HdbCheck again = hdb_check_file(f.path(), kBytes2, true);
            ASSERT_EQ(again.error, "");
            ASSERT_EQ(again.records, (int64_t)got.size() + 30);
        }
    }
}

/* ---------------------------------------------------------- two writers */

/* Two handles on separately opened descriptors change one file at once, as
   two processes would: the lock keeps every record. */
TEST(Concurrency, TwoWritersKeepEveryRecord)
{
    TempFile f("writers.hdb");
    {
        Store s(f, 1, kBytes2);
    }
    std::atomic<int> failures{0};
    auto writer = [&](char tag) {
        int fd = f.open();
        mbtree *h = mbtree_open(fd, 1, kBytes2, [](const char *) {});
        if (!h) {
            failures++;
            return;
        }
        for (int i = 0; i < 150; i++) {
            Bytes k = std::string(1, tag) + std::to_string(i);
            Bytes d((size_t)(i % 5 == 0 ? 700 : 20), tag);
            if (mbtree_insert(h, 0, (int32_t)k.size(), k.data(), (int32_t)d.size(), d.data()) != 1)
                failures++;
        }
        mbtree_close(h);
        host_file_ops()->close(fd);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    HdbCheck c = hdb_check_file(f.path(), kBytes2, false);
    EXPECT_EQ(c.error, "");
    EXPECT_EQ(c.records, 300);
}

/* Handles opened and closed over and over on several threads, some of them
   writing in between: each handle stays its own, however the openings and
   closings interleave. (A read that must not meet another writer's change
   half done holds the lock, as help-database calls do.) */
TEST(Concurrency, HandlesOpenedAndClosedOnManyThreadsStayTheirOwn)
{
    const int kThreads = 4, kRounds = 1500, kWriteEvery = 50;
    TempFile f("churn.hdb");
    {
        Store s(f, 1, kBytes2);
    }
    std::atomic<int> failures{0}, ready{0};
    auto worker = [&](char tag) {
        int fd = f.open();
        for (ready++; ready.load() < kThreads;)
            std::this_thread::yield();
        for (int round = 0; round < kRounds; round++) {
            mbtree *h = mbtree_open(fd, 1, kBytes2, [](const char *) {});
            if (!h) {
                failures++;
                continue;
            }
            if (round % kWriteEvery == 0) {
                Bytes k = std::string(1, tag) + std::to_string(round);
                Bytes d((size_t)(round % 100 == 0 ? 600 : 12), tag);
                if (mbtree_insert(h, 0, (int32_t)k.size(), k.data(), (int32_t)d.size(), d.data()) != 1)
                    failures++;
                if (mbtree_lock(h) != 1)
                    failures++;
                auto got = lookup(h, 0, k);
                mbtree_unlock(h);
                if (!got || got->second != d)
                    failures++;
            }
            if (h->fd != fd || h->num_trees != 1)
                failures++;
            mbtree_close(h);
        }
        host_file_ops()->close(fd);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back(worker, (char)('a' + t));
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    HdbCheck c = hdb_check_file(f.path(), kBytes2, false);
    EXPECT_EQ(c.error, "");
    EXPECT_EQ(c.records, kThreads * (kRounds / kWriteEvery));
}

/* A reader sees another handle's change once it refreshes its header. */
TEST(Concurrency, RefreshSeesOtherHandlesChanges)
{
    TempFile f("refresh.hdb");
    Store writer(f, 1, kBytes2);
    Store reader(f, 1, kBytes2, false);
    ASSERT_EQ(writer.insert(0, "a", "1"), 1);
    EXPECT_TRUE(scan(reader.h, 0).empty());
    ASSERT_EQ(mbtree_refresh(reader.h), 1);
    EXPECT_EQ(scan(reader.h, 0), (std::vector<Record>{{"a", "1"}}));
    /* a stale reader that meets a block appended since looks at the count again */
    for (int i = 0; i < 30; i++)
        ASSERT_EQ(writer.insert(0, "b" + std::to_string(i), Bytes(100, 'x')), 1);
    g_reasons.clear();
    ASSERT_EQ(reader.insert(0, "c", "2"), 1);
    EXPECT_EQ(scan(writer.h, 0).size(), 32u);
    ASSERT_EQ(mbtree_set_attributes(writer.h, 1), 1);
    ASSERT_EQ(mbtree_refresh(reader.h), 1);
    EXPECT_EQ(mbtree_attributes(reader.h), 0);   /* refresh leaves the attributes */
    EXPECT_EQ(hdb_check_file(f.path(), kBytes2, false).error, "");
}

/* ------------------------------------------------- other writers' files */

namespace {

/* Records with keys of every length class the format holds, in key order:
   short ones, the longest this store writes (492), longer ones in normal
   records (up to 499 with little data) and in long records, up to a block
   less 16 bytes, some with chains. */
HdbRecords long_key_records()
{
    struct Shape {
        size_t key, data;
    } shapes[] = {{1, 5},   {40, 60},   {492, 3},  {493, 2},   {495, 4},   {499, 0},    {500, 0},
                  {600, 9}, {700, 400}, {900, 20}, {1000, 16}, {1007, 1},  {1008, 0},   {1008, 3000}};
    Model sorted(ModelLess{hdb_compare_bytes});
    int n = 0;
    for (const Shape &s : shapes)
        for (char first : {'b', 'd', 'f'}) {
            Bytes key(s.key, (char)('k' + n % 7));
            key[0] = first;
            Bytes data(s.data, '\0');
            for (size_t i = 0; i < data.size(); i++)
                data[i] = (char)(n + i * 13);
            sorted.emplace(key, data);
            n++;
        }
    return HdbRecords(sorted.begin(), sorted.end());
}

}  // namespace

/* A file of another writer whose keys are longer than this store writes:
   every record is seen by scans, lookups and scans from a key, and changes
   keep it sound even where a node full of long keys splits. */
TEST(OtherWritersFile, KeysUpToABlockLess16AreRead)
{
    HdbRecords records = long_key_records();
    std::vector<unsigned char> built = hdb_build_bytes({records});
    ASSERT_EQ(hdb_check_bytes(built, kBytes2, false).error, "") << "the test's own writer follows the format";
    ASSERT_GE(get_u32(&built[20]), 2u) << "several levels of long separators";

    MemoryFiles mem;
    int fd = mem.open(built);
    g_reasons.clear();
    mbtree *h = mbtree_open(fd, 1, kBytes2, record_reason);
    ASSERT_NE(h, nullptr) << last_reason();
    Model model(records.begin(), records.end(), ModelLess{hdb_compare_bytes});
    EXPECT_EQ(differ(scan(h, 0), records), "") << last_reason();
    for (size_t i = 0; i < records.size(); i++) {
        const Bytes &key = records[i].first;
        auto got = lookup(h, 0, key);
        EXPECT_TRUE(got && *got == records[i]) << "key of " << key.size() << " bytes";
        std::vector<Record> ahead(records.begin() + (ptrdiff_t)i,
                                  records.begin() + (ptrdiff_t)std::min(records.size(), i + 3));
        EXPECT_EQ(differ(scan_from(h, 0, key, 3), ahead), "") << "from a key of " << key.size() << " bytes";
        std::vector<Record> behind;
        for (size_t j = i + 1; j > 0 && behind.size() < 3; j--)
            behind.push_back(records[j - 1]);
        EXPECT_EQ(differ(scan_back(h, 0, key, 3), behind), "") << "back from a key of " << key.size() << " bytes";
    }
    EXPECT_TRUE(g_reasons.empty()) << last_reason();

    /* deleting a long key's record and filling the tree with short keys,
       which splits leaves and the nodes above them */
    for (size_t i = 0; i < records.size(); i += 4) {
        ASSERT_EQ(mbtree_delete(h, 0, (int32_t)records[i].first.size(), records[i].first.data()), 1) << last_reason();
        model.erase(model.find(records[i].first));
    }
    for (int i = 0; i < 300; i++) {
        Bytes key = std::string(1, (char)('a' + i % 7)) + std::to_string(i * 7919 % 1000);
        Bytes data((size_t)(i % 3 == 0 ? 600 : 30), (char)i);
        ASSERT_EQ(mbtree_insert(h, 0, (int32_t)key.size(), key.data(), (int32_t)data.size(), data.data()), 1)
            << last_reason() << " insert " << i;
        model.emplace(key, data);
    }
    EXPECT_EQ(differ(scan(h, 0), std::vector<Record>(model.begin(), model.end())), "");
    EXPECT_EQ(hdb_check_bytes(mem.bytes(fd), kBytes2, false).error, "");

    /* what this store writes stays within its own limit */
    const Bytes &kept = records[1].first;
    ASSERT_GT(kept.size(), 492u);
    g_reasons.clear();
    EXPECT_EQ(mbtree_update(h, 0, (int32_t)kept.size(), kept.data(), 1, "x"), 0);
    EXPECT_EQ(last_reason(), "key too long (at most 492 bytes)");
    EXPECT_EQ(lookup(h, 0, kept)->second, model.find(kept)->second);
    mbtree_close(h);
}

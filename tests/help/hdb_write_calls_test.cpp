/*
** The writing calls as their callers meet them: the fatal default, a
** callback that throws, failing writes in the middle of an insert, the exact
** bytes of a small database, and two processes inserting at once.
*/
#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstdlib>
#include <set>

#include "core/errors.h"
#include "core/exceptions.h"
#include "corpus/hdb_dump.h"
#include "fake_fileio.h"
#include "hdb_check.h"
#include "hdb_write_support.h"
#include "help/fields.h"
#include "host/filesys.h"
#include "host/platform.h"
#include "host/testing_child.h"

namespace {

TEST(WriteFrame, NullCallbackIsFatal)
{
    TempPath db("fatal.hdb");
    auto minus_one = [](int status) {
        return testing::ExitedWithCode(255)(status) || testing::ExitedWithCode(-1)(status);
    };
    EXPECT_EXIT(insert_topic(db.str(), {"sin"}, nullptr), minus_one,
                "Fatal error: during insert of sin - could not open help database");
}

TEST(WriteFrame, CreateOfAnUnreachableFile)
{
    TempPath db("x.hdb");
    g_messages.clear();
    std::string bad = db.str() + ".missing/inner.hdb";
    tvxhelp_create(bad.c_str(), 1, nullptr, record_message);
    EXPECT_EQ(g_messages, std::vector<std::string>{"during create " + bad + " - could not open file"});
}

ALGEB throw_help_error(const char *, void *)
{
    throw orvandel::tavix::help_error();
}

/* Text-mode help passes userror; its procedure throws, and the database must
   be closed and unlocked before that, so the next call goes through. */
TEST(WriteFrame, ThrowingCallbackLeavesTheDatabaseUsable)
{
    FixedIdStart ids(7);
    TempPath db("throw.hdb");
    g_messages.clear();
    tvxhelp_create(db.c_str(), 1, nullptr, record_message);
    {
        ErrorProcGuard guard(throw_help_error, nullptr);
        EXPECT_THROW(tvxhelp_delete(db.c_str(), "absent", tvxhelp_userror), orvandel::tavix::help_error);
        EXPECT_THROW(insert_topic(db.str(), {""}, tvxhelp_userror), orvandel::tavix::help_error);
    }
    insert_topic(db.str(), {"t"});
    tvxhelp_delete(db.c_str(), "t", record_message);
    EXPECT_EQ(g_messages, std::vector<std::string>{});
}

/* A close that fails is told once: as the reason of a call that went well,
   and not at all after an earlier reason, which stays the one reported. */
TEST(WriteFrame, FailingClose)
{
    static HostFileOps ops;
    ops = *host_file_system_ops();
    ops.close = [](int fd) {
        host_file_system_ops()->close(fd);
        return -1;
    };
    TempPath db("close.hdb");
    tvxhelp_create(db.c_str(), 1, nullptr, record_message);
    g_messages.clear();
    const HostFileOps *previous = host_file_set_ops(&ops);
    tvxhelp_addtowizard(db.c_str(), "w", "v", record_message);
    tvxhelp_delete(db.c_str(), "absent", record_message);
    host_file_set_ops(previous);
    EXPECT_EQ(g_messages, (std::vector<std::string>{"during addtowizard of w - could not close help database",
                                                    "during delete of absent - topic not found"}));
    HdbDump dump = hdb_dump_file(db.str());
    EXPECT_EQ(dump.trees[HDB_WIZARD], std::vector<std::string>{R"("w" = "v")"});
}

/* A 14-tree file is no help database this code can change. */
TEST(WriteFrame, OtherTreeCountsAreAWrongVersion)
{
    TempPath db("trees.hdb");
    int fd = host_file_ops()->open(db.c_str(), HOST_FILE_RDWR | HOST_FILE_CREATE);
    ASSERT_GE(fd, 0);
    mbtree_close(mbtree_create(fd, 14, hdb_compare_table, nullptr));
    host_file_ops()->close(fd);
    g_messages.clear();
    insert_topic(db.str(), {"t"});
    tvxhelp_addtowizard(db.c_str(), "w", "v", record_message);
    EXPECT_EQ(g_messages, (std::vector<std::string>{
                              "during insert of t - incorrect .hdb file version - cannot update old versions",
                              "during addtowizard of w - incorrect .hdb file version"}));
}

/* Every write of an insert in turn fails: the message arrives, the file stays
   sound, the topic is not listed, and the same insert then goes through. */
TEST(WriteFaults, EachWriteOfAnInsert)
{
    FixedIdStart ids(0x200);
    TempPath db("faults.hdb");
    NewTopic t{"plot,options", "c", {{"plott", 2}, {"option", 1}}, {"opts", "p/o"}, "plot", "Options of plots", 1};
    int fired = 0;
    for (int64_t n = 1;; n++) {
        g_messages.clear();
        tvxhelp_create(db.c_str(), 1, nullptr, record_message);
        insert_topic(db.str(), {"other", "x", {{"plott", 1}}});
        bool failed;
        {
            FaultInjection fault(FAULT_WRITE, n);
            insert_topic(db.str(), t);
            failed = FaultInjection::fired();
        }
        if (!failed) {
            EXPECT_EQ(g_messages, std::vector<std::string>{});
            break;
        }
        fired++;
        SCOPED_TRACE("write " + std::to_string(n));
        EXPECT_EQ(g_messages, std::vector<std::string>{"during insert of plot,options - write failed"});
        HdbCheck check = hdb_check_file(db.str(), hdb_compare_table, true);
        EXPECT_EQ(check.error, "");
        HdbDump dump = hdb_dump_file(db.str());
        ASSERT_EQ(dump.error, "");
        EXPECT_EQ(dump.trees[HDB_TOPIC_INDEX], std::vector<std::string>{R"("other" -> #other active 0)"});
        g_messages.clear();
        insert_topic(db.str(), t);
        EXPECT_EQ(g_messages, std::vector<std::string>{});
        dump = hdb_dump_file(db.str());
        EXPECT_EQ(dump.trees[HDB_TOPIC_INDEX].size(), 2u);
    }
    EXPECT_GT(fired, 10);
}

/* Ids fixed, so the file is the same byte for byte on every build: content
   bytes that a text-mode file would translate, and ids on both sides of
   0x8000, which sort by their signed value. */
TEST(WriteBytes, SmallDatabase)
{
    TempPath db("bytes.hdb");
    g_messages.clear();
    tvxhelp_create(db.c_str(), 1, "\xC2\xA9 2026", record_message);
    {
        FixedIdStart ids(0x7FFF);
        insert_topic(db.str(), {"lines", std::string("a\nb\r\nc\x1A" "d\0e", 10), {{"line", 3}}, {"nl"}, "", "ends"});
    }
    {
        FixedIdStart ids(0x0001);
        insert_topic(db.str(), {"sum,add", "s", {{"line", 1}, {"sum", 2}}, {}, "lines", "", 1});
    }
    tvxhelp_addtobrowser(db.c_str(), 9, "Math/Sums", "sum,add", "adding", record_message, 0x0102);
    tvxhelp_addtowizard(db.c_str(), "w", "v", record_message);
    ASSERT_EQ(g_messages, std::vector<std::string>{});

    struct Expect {
        int tree;
        std::string key, data;
    };
    const Expect rows[] = {
        {HDB_ATTRIBUTES, "version", std::string("2\0", 2)},
        {HDB_TOPIC_INDEX, "lines", std::string("\x00\x80\x00\x00", 4)},
        {HDB_TOPIC_INDEX, "sum,add", std::string("\x02\x00\x01\x00", 4)},
        {HDB_TOPIC_RECORDS, std::string("\x00\x80", 2), std::string("lines\0ends\0", 11)},
        {HDB_CONTENT, std::string("\x00\x80", 2), std::string("a\nb\r\nc\x1A" "d\0e", 10)},
        {HDB_PARENTS, std::string("\x02\x00", 2), std::string("lines\0", 6)},
        {HDB_WORD_INDEX, "line", std::string("\x04\x00\x00\x02\x00\x01\x00\x00\x80\x03\x00", 11)},
        {HDB_NAME_INDEX, "nl", std::string("\x00\x80" "ends\0", 7)},
        {HDB_REVERSED_NAMES, "add,sum", std::string("\x02\x00\x01", 3)},
        {HDB_TOPIC_WORDS, std::string("\x02\x00", 2), std::string("line\0sum\0", 9)},
        {HDB_BROWSER, std::string("\x01Math", 5), std::string("\x00\x01\x00\x00\x02\x01", 6)},
        {HDB_BROWSER, std::string("\x02Math/Sums", 10), std::string("\x01sum,add\0adding\0\x02\x01", 18)},
        {HDB_TOPIC_ALIASES, std::string("\x00\x80", 2), std::string("nl\0", 3)},
        {HDB_BROWSER_LOCATIONS, "sum,add", "Math/Sums"},
        {HDB_WIZARD, "w", "v"},
    };
    with_store(db.str(), [&](mbtree *h) {
        for (const Expect &e : rows) {
            unsigned char *copy = nullptr;
            int32_t n = mbtree_lookup(h, e.tree, (int32_t)e.key.size(), e.key.data(), HelpCopyRecord, &copy);
            ASSERT_NE(copy, nullptr) << "tree " << e.tree << " " << hdb_quote(e.key);
            EXPECT_EQ(hdb_quote(std::string(reinterpret_cast<char *>(copy), (size_t)n)), hdb_quote(e.data))
                << "tree " << e.tree << " " << hdb_quote(e.key);
            free(copy);
        }
    });
    std::vector<unsigned char> bytes = read_whole_file(db.str());
    EXPECT_EQ(bytes.size(), 14u * 1024);
    EXPECT_EQ(XXH64(bytes.data(), bytes.size(), 0), 0x17240a3f3209855eull) << std::hex << XXH64(bytes.data(), bytes.size(), 0);
}

/* Two processes, each inserting 300 topics, both drawing ids from one start
   (the worst case of two seeds): the call's lock makes each insert one
   change, so no id is taken twice. */
TEST(WriteProcesses, TwoInsertersShareOneDatabase)
{
#ifdef TAVIX_TEST_LAUNCHER
    GTEST_SKIP() << "children of an emulated test cannot be started directly";
#endif
    TempPath db("shared.hdb");
    TempPath out1("out1"), out2("out2"), err1("err1"), err2("err2");
    g_messages.clear();
    tvxhelp_create(db.c_str(), 1, nullptr, record_message);
    std::string child = self_folder() + (HOST_IS_WINDOWS ? "\\" : "/") + "help_insert_child" HOST_PROGRAM_SUFFIX;
    HostTestChild a, b;
    ASSERT_TRUE(hosttest_child_start({child, db.str(), "first", "300", "40000"}, out1.str(), err1.str(), {}, &a));
    ASSERT_TRUE(hosttest_child_start({child, db.str(), "second", "300", "40000"}, out2.str(), err2.str(), {}, &b));
    EXPECT_EQ(hosttest_child_wait(&a, 300000), 0) << read_whole_file(err1.str()).size();
    EXPECT_EQ(hosttest_child_wait(&b, 300000), 0) << read_whole_file(err2.str()).size();
    HdbDump dump = hdb_dump_file(db.str());
    ASSERT_EQ(dump.error, "");
    EXPECT_EQ(dump.trees[HDB_TOPIC_INDEX].size(), 600u);
    EXPECT_EQ(dump.trees[HDB_TOPIC_RECORDS].size(), 600u);
    std::set<uint32_t> ids;
    with_store(db.str(), [&](mbtree *h) {
        mbtree_scan(h, HDB_TOPIC_INDEX,
                    [](void *d, int32_t, const unsigned char *, int32_t, const unsigned char *data) -> int32_t {
                        static_cast<std::set<uint32_t> *>(d)->insert(get_u16(data));
                        return 1;
                    },
                    &ids);
    });
    EXPECT_EQ(ids.size(), 600u);
    /* every topic found under its own id, so no insert overwrote another's */
    for (const std::string &line : dump.trees[HDB_TOPIC_INDEX])
        EXPECT_EQ(line.substr(1, line.find('"', 1) - 1), line.substr(line.find('#') + 1, line.find(" active") - line.find('#') - 1));
    EXPECT_EQ(hdb_check_file(db.str(), hdb_compare_table, false).error, "");
}

}  // namespace

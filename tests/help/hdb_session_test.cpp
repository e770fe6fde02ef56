/*
** The help session and topic lookup: the lookup steps as one table over up
** to three databases with chosen ids, content and copyright from the first
** database that holds a topic, attributes by path, opening and ending
** sessions over many, missing, damaged and changing files.
*/
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_fileio.h"
#include "hdb_check.h"
#include "hdb_query_support.h"
#include "help/fields.h"
#include "host/platform.h"
#include "host/testing_child.h"

namespace {

using Lines = std::vector<std::string>;

void reset_messages() { g_messages.clear(); }

/* ---------------------------------------------------------------- lookup */

struct LookupRow {
    const char *name;
    std::vector<std::vector<Placed>> dbs;
    const char *topic;
    Lines found;
};

const LookupRow kLookups[] = {
    {"an exact name in the third database wins over an alias in the first",
     {{{0, named("trig", {"sin"})}}, {{0, named("cos")}}, {{0, named("sin", {}, "the sine")}}},
     "sin",
     {"sin (the sine)"}},
    {"aliases in two databases follow each other",
     {{{0, named("sine", {"S"}, "one")}}, {{0, named("other")}}, {{0, named("sinus", {"S"}, "three")}}},
     "S",
     {"sine (one)", "sinus (three)"}},
    {"an alias wins over the trailing parts of an earlier database",
     {{{0, named("LinearAlgebra,Det")}}, {{0, named("determinant", {"Det"})}}},
     "Det",
     {"determinant"}},
    {"the ids an alias lists come highest first",
     {{{5, named("five", {"common"})}, {9, named("nine", {"common"})}, {12, named("twelve", {"common"})}}},
     "common",
     {"twelve", "nine", "five"}},
    {"a plural finds its singular", {{{0, named("Sum")}}}, "Sums", {"Sum"}},
    {"a plural that exists is found as it is", {{{0, named("Sum")}, {0, named("Sums")}}}, "Sums", {"Sums"}},
    {"class keeps its s", {{{0, named("clas")}}}, "class", {}},
    {"bus is too short to lose its s", {{{0, named("bu")}}}, "bus", {}},
    {"trailing parts find the names that end in the topic",
     {{{0, named("LinearAlgebra,Det")},
       {0, named("Student,LinearAlgebra,Det")},
       {0, named("Determinant,X")},
       {0, named("Det,X")}}},
     "Det",
     {"Student,LinearAlgebra,Det =1", "LinearAlgebra,Det =1"}},
    {"a topic found by its trailing parts comes once, from the first database",
     {{{0, named("LinearAlgebra,Det", {}, "first")}},
      {{0, named("LinearAlgebra,Det", {}, "second")}, {0, named("Matrix,Det", {}, "m")}}},
     "Det",
     {"LinearAlgebra,Det (first) =1", "Matrix,Det (m) =1"}},
    {"in the first database a name and its alias both count",
     {{{0, named("LinearAlgebra,Det", {"LA/Det"})}}},
     "Det",
     {"LinearAlgebra,Det =1", "LinearAlgebra,Det"}},
    {"a later round that finds nothing tries the singular",
     {{{0, named("graph", {"plots"})}}, {{0, named("plot")}}},
     "plots",
     {"graph", "plot"}},
    {"nothing anywhere", {{{0, named("a")}}, {{0, named("b")}}}, "zebra", {}},
};

class Lookup : public testing::TestWithParam<LookupRow> {};

TEST_P(Lookup, Finds)
{
    const LookupRow &row = GetParam();
    reset_messages();
    std::vector<std::unique_ptr<TestDb>> dbs;
    std::vector<std::string> files;
    for (size_t i = 0; i < row.dbs.size(); i++) {
        dbs.push_back(std::make_unique<TestDb>("db" + std::to_string(i + 1) + ".hdb", row.dbs[i]));
        files.push_back(dbs.back()->str());
    }
    TestSession s(files);
    ASSERT_NE(s.get(), nullptr);
    EXPECT_EQ(lines(tvxhelp_topic(s.get(), s.area(), row.topic)), row.found);
    EXPECT_EQ(g_messages, Lines{});
}

INSTANTIATE_TEST_SUITE_P(Rows, Lookup, testing::ValuesIn(kLookups),
                         [](const testing::TestParamInfo<LookupRow> &info) {
                             std::string n = info.param.name;
                             for (char &c : n)
                                 if (!isalnum((unsigned char)c))
                                     c = '_';
                             return n;
                         });

TEST(TopicOnly, TheExactNameOfTheFirstDatabaseAlone)
{
    TestDb one("one.hdb", {{0, named("x", {"sin"})}, {0, named("Sum")}});
    TestDb two("two.hdb", {{0, named("sin", {}, "two")}});
    TestDb three("three.hdb", {{0, named("sin", {}, "three")}});
    TestSession s({one.str(), two.str(), three.str()});
    EXPECT_EQ(lines(tvxhelp_topiconly(s.get(), s.area(), "sin")), Lines{"sin (two)"});
    EXPECT_EQ(lines(tvxhelp_topiconly(s.get(), s.area(), "Sums")), Lines{});   /* no plural step */
}

/* The topic-index record holds an id and the active flag: an active topic
   must not bring along the topic whose id is 1. */
TEST(TopicOnly, AnActiveTopicIsOneId)
{
    NewTopic active = named("active");
    active.active = 1;
    TestDb db("db.hdb", {{1, named("one")}, {7, active}});
    TestSession s({db.str()});
    EXPECT_EQ(lines(tvxhelp_topic(s.get(), s.area(), "active")), Lines{"active"});
    EXPECT_EQ(lines(tvxhelp_topiconly(s.get(), s.area(), "active")), Lines{"active"});
}

/* ------------------------------------------------------ content, copyright */

struct Delivered {
    int calls = 0;
    int32_t topic_length = 0, active = -1;
    std::string topic, content;
};

int32_t deliver(void *data, int32_t topic_length, const char *topic, int32_t length, const char *content,
                int32_t active)
{
    Delivered *d = static_cast<Delivered *>(data);
    d->calls++;
    d->topic_length = topic_length;
    d->topic = topic;
    d->content.assign(content, (size_t)length);
    d->active = active;
    return 0;
}

Delivered content_of(HelpSession *s, const char *topic)
{
    Delivered d;
    tvxhelp_content(s, topic, deliver, &d);
    return d;
}

TEST(Content, FromTheFirstDatabaseThatHoldsTheTopic)
{
    NewTopic t = named("t");
    t.content = std::string("one\0bytes", 9);
    t.active = 1;
    NewTopic other = named("t");
    other.content = "two";
    TestDb one("one.hdb", {{40, t}});
    TestDb two("two.hdb", {{0, other}});
    reset_messages();
    TestSession s({one.str(), two.str()});
    Delivered d = content_of(s.get(), "t");
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.topic, "t");
    EXPECT_EQ(d.topic_length, 2);
    EXPECT_EQ(d.content, std::string("one\0bytes", 9));
    EXPECT_EQ(d.active, 1);
    EXPECT_EQ(content_of(s.get(), "nowhere").calls, 0);

    /* its content record lost, the first database still decides */
    with_store(one.str(), [](mbtree *h) { mbtree_delete(h, HDB_CONTENT, 2, help_id_key(40).data()); });
    EXPECT_EQ(content_of(s.get(), "t").calls, 0);
    EXPECT_EQ(g_messages, Lines{});
}

TEST(Content, OlderVersionsHaveNoActiveFlag)
{
    const struct {
        const char *version;   /* null: no attribute */
        int32_t active;
    } rows[] = {{"2", 1}, {nullptr, 0}, {"x", 0}, {"3", 1}};
    for (const auto &row : rows) {
        NewTopic t = named("t");
        t.active = 1;
        TestDb db("db.hdb", {{0, t}});
        set_version(db.str(), row.version);
        TestSession s({db.str()});
        EXPECT_EQ(content_of(s.get(), "t").active, row.active) << (row.version ? row.version : "none");
    }
}

TEST(Copyright, OfTheDatabaseThatHoldsTheTopic)
{
    TestDb one("one.hdb", {{0, named("a")}}, "first copyright");
    TestDb two("two.hdb", {{0, named("a")}, {0, named("b")}}, "second copyright");
    TestDb bare("bare.hdb", {{0, named("c")}});
    reset_messages();
    TestSession s({one.str(), two.str(), bare.str()});
    const struct {
        const char *topic;
        int32_t size;
        const char *text;   /* null: no result */
    } rows[] = {
        {"a", 100, "first copyright"}, {"b", 100, "second copyright"}, {"b", 4, "sec"},
        {"b", 1, ""},                  {"b", 0, nullptr},                {"b", -5, nullptr},
        {"c", 100, nullptr},           {"nowhere", 100, nullptr},
    };
    for (const auto &row : rows) {
        char buffer[128];
        memset(buffer, '#', sizeof buffer);
        char *at = buffer + 8;   /* room before it, to see nothing is written there */
        char *got = tvxhelp_copyright(s.get(), row.topic, at, row.size);
        if (!row.text) {
            EXPECT_EQ(got, nullptr) << row.topic << " " << row.size;
        } else {
            EXPECT_EQ(got, at);
            EXPECT_STREQ(at, row.text);
        }
        EXPECT_EQ(std::string(buffer, 8), "########");
    }
    EXPECT_EQ(g_messages, Lines{});
}

/* A buffer too small for a text is filled up to the last whole letter: a
   front end that shows it meets no half of a letter. */
TEST(Copyright, ABufferCutEndsBetweenLetters)
{
    /* © is two bytes, é two, € three */
    TestDb db("db.hdb", {{0, named("t")}}, "\xC2\xA9 Caf\xC3\xA9 \xE2\x82\xAC");
    tvxhelp_addtobrowser(db.c_str(), 9, "Math\xC3\xA9matiques/x", "t", nullptr, record_message, 1);
    reset_messages();
    TestSession s({db.str()});
    std::string path = db.str();
    const struct {
        const char *call;
        int32_t size;
        const char *text;
    } rows[] = {
        {"copyright", 2, ""},
        {"copyright", 3, "\xC2\xA9"},
        {"copyright", 8, "\xC2\xA9 Caf"},
        {"copyright", 9, "\xC2\xA9 Caf\xC3\xA9"},
        {"copyright", 11, "\xC2\xA9 Caf\xC3\xA9 "},
        {"copyright", 12, "\xC2\xA9 Caf\xC3\xA9 "},
        {"copyright", 13, "\xC2\xA9 Caf\xC3\xA9 \xE2\x82\xAC"},
        {"getattribute", 2, ""},
        {"getattribute", 12, "\xC2\xA9 Caf\xC3\xA9 "},
        {"browserlocation", 6, "Math"},
        {"browserlocation", 7, "Math\xC3\xA9"},
    };
    for (const auto &row : rows) {
        char buffer[32];
        memset(buffer, '#', sizeof buffer);
        std::string call = row.call;
        char *got = call == "copyright"    ? tvxhelp_copyright(s.get(), "t", buffer, row.size)
                    : call == "getattribute" ? tvxhelp_getattribute(path.c_str(), "copyright", buffer, row.size,
                                                                    record_message)
                                             : tvxhelp_browserlocation(s.get(), 9, "t", buffer, row.size);
        ASSERT_EQ(got, buffer) << row.call << " " << row.size;
        EXPECT_STREQ(buffer, row.text) << row.call << " " << row.size;
    }
    EXPECT_EQ(g_messages, Lines{});
}

/* ------------------------------------------------------------- attributes */

TEST(Attributes, SetReplaceDeleteAndTheReadOnlyBit)
{
    TestDb db("db.hdb", {{0, named("t")}}, "a copyright of some length");
    std::string path = db.str();
    char buffer[64];
    auto get = [&](const char *name, int32_t size = 64) -> std::string {
        memset(buffer, '#', sizeof buffer);
        char *r = tvxhelp_getattribute(path.c_str(), name, buffer + 4, size, record_message);
        EXPECT_EQ(std::string(buffer, 4), "####");
        return r ? "[" + std::string(r) + "]" : "null";
    };
    auto set = [&](const char *name, const char *value) {
        return std::to_string(tvxhelp_setattribute(path.c_str(), name, value, record_message));
    };
    auto insert = [&] {
        insert_topic(path, named("new"));
        return std::string("inserted");
    };
    std::string missing = path + ".missing";
    const struct {
        std::function<std::string()> step;
        const char *result;
        const char *message;   /* null: none */
    } rows[] = {
        {[&] { return get("colour"); }, "null", nullptr},
        {[&] { return set("colour", "blue"); }, "0", nullptr},
        {[&] { return get("colour"); }, "[blue]", nullptr},
        {[&] { return set("colour", "red"); }, "0", nullptr},
        {[&] { return get("colour"); }, "[red]", nullptr},
        {[&] { return set("colour", nullptr); }, "0", nullptr},
        {[&] { return get("colour"); }, "null", nullptr},
        {[&] { return set("colour", nullptr); }, "-1", "deleting non-existant attribute"},
        {[&] { return get("copyright", 4); }, "[a c]", nullptr},
        {[&] { return get("copyright", 0); }, "null", nullptr},
        {[&] { return get("readonly"); }, "null", nullptr},
        {[&] { return set("readonly", ""); }, "0", nullptr},
        {[&] { return get("readonly"); }, "[]", nullptr},
        {[&] { return get("readonly", 0); }, "null", nullptr},
        {insert, "inserted", "attempt to insert into read only help file"},
        {[&] { return set("version", "2"); }, "0", nullptr},   /* attributes change on a read-only file */
        {[&] { return set("readonly", nullptr); }, "0", nullptr},
        {[&] { return get("readonly"); }, "null", nullptr},
        {insert, "inserted", nullptr},
        {[&] { return set("", "x"); }, "-1", "empty key"},
        {[&] { return std::to_string(tvxhelp_setattribute(missing.c_str(), "a", "b", record_message)); }, "-1",
         "could not open help database"},
        {[&] {
             char *r = tvxhelp_getattribute(missing.c_str(), "a", buffer, 64, record_message);
             return r ? std::string(r) : "null";
         },
         "null", "could not open help database"},
    };
    int n = 0;
    for (const auto &row : rows) {
        reset_messages();
        EXPECT_EQ(row.step(), row.result) << "step " << n;
        if (!row.message) {
            EXPECT_EQ(g_messages, Lines{}) << "step " << n;
        } else {
            ASSERT_EQ(g_messages.size(), 1u) << "step " << n;
            EXPECT_NE(g_messages[0].find(std::string(" - ") + row.message), std::string::npos) << g_messages[0];
        }
        n++;
    }
    reset_messages();
    set("colour", nullptr);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "during setting attributes of " + path + " - deleting non-existant attribute");
}

/* ---------------------------------------------------------------- session */

std::string write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(Session, OpensAtMostFiveHundredDatabases)
{
    std::vector<std::unique_ptr<TestDb>> dbs;
    std::vector<std::string> files;
    for (int i = 0; i < 501; i++) {
        dbs.push_back(std::make_unique<TestDb>("many" + std::to_string(i) + ".hdb",
                                               std::vector<Placed>{{0, named("t" + std::to_string(i))}}));
        files.push_back(dbs.back()->str());
    }
    reset_messages();
    OpenFiles open;
    {
        TestSession s(files);
        ASSERT_NE(s.get(), nullptr);
        EXPECT_EQ(s.get()->count, 500);
        EXPECT_EQ(OpenFiles::open_now(), 500);
        EXPECT_EQ(lines(tvxhelp_topic(s.get(), s.area(), "t499")), Lines{"t499"});
        EXPECT_EQ(lines(tvxhelp_topic(s.get(), s.area(), "t500")), Lines{});
    }
    EXPECT_EQ(OpenFiles::open_now(), 0);
    EXPECT_EQ(g_messages, Lines{});
}

TEST(Session, FailuresToStart)
{
    TestDb good("good.hdb", {{0, named("g")}});
    TempPath damaged("damaged.hdb"), empty("empty.hdb"), truncated("truncated.hdb");
    std::vector<unsigned char> bytes = read_whole_file(good.str());
    put_u32(bytes.data() + 12, 200);   /* more trees than the header block holds */
    write_file(damaged.str(), std::string(bytes.begin(), bytes.end()));
    write_file(empty.str(), "");
    write_file(truncated.str(), std::string(bytes.begin(), bytes.begin() + 600));
    const struct {
        const char *name;
        std::vector<std::string> files;
        bool null_list;
        const char *message;   /* null: the session starts */
    } rows[] = {
        {"no list", {}, true, "during help initialization - No help database found"},
        {"only unreadable names", {good.str() + ".x", good.str() + ".y"}, false,
         "during help initialization - could not open any help files"},
        {"a damaged third database", {good.str(), good.str(), damaged.str(), good.str()}, false,
         "during help initialization - invalid hdb; header data defines num_trees as greater than the buffer size"},
        {"empty and truncated files are skipped", {empty.str(), truncated.str(), good.str()}, false, nullptr},
        {"nothing but empty and truncated files", {empty.str(), truncated.str()}, false,
         "during help initialization - could not open any help files"},
    };
    for (const auto &row : rows) {
        reset_messages();
        OpenFiles open;
        std::vector<const char *> names;
        for (const std::string &f : row.files)
            names.push_back(f.c_str());
        names.push_back(nullptr);
        HelpSession *s = tvxhelp_start(row.null_list ? nullptr : names.data(), record_message);
        if (row.message) {
            EXPECT_EQ(s, nullptr) << row.name;
            EXPECT_EQ(g_messages, Lines{row.message}) << row.name;
        } else {
            ASSERT_NE(s, nullptr) << row.name;
            EXPECT_EQ(s->count, 1) << row.name;
            EXPECT_EQ(g_messages, Lines{}) << row.name;
            tvxhelp_end(s);
        }
        EXPECT_EQ(OpenFiles::open_now(), 0) << row.name;
    }
}

TEST(Session, RecordsVersionAndWritableFlag)
{
    TestDb plain("plain.hdb", {{0, named("a")}});
    TestDb old("old.hdb", {{0, named("b")}});
    TestDb locked("locked.hdb", {{0, named("c")}});
    set_version(old.str(), nullptr);
    tvxhelp_setattribute(locked.c_str(), "readonly", "", record_message);
    TestSession s({plain.str(), old.str(), locked.str()});
    ASSERT_NE(s.get(), nullptr);
    ASSERT_EQ(s.get()->count, 3);
    EXPECT_EQ(s.get()->entries[0].version, 2);
    EXPECT_EQ(s.get()->entries[1].version, 1);
    EXPECT_EQ(s.get()->entries[0].writable, 1);
    EXPECT_EQ(s.get()->entries[2].writable, 0);
}

/* Stores of other tree counts than fifteen: trees the file lacks read as
   empty, trees beyond the fifteen are carried along. */
TEST(Session, FilesWithFewerOrMoreTrees)
{
    for (int32_t trees : {14, 20}) {
        TempPath path("trees.hdb");
        std::vector<MBTreeCompare> compare(trees, hdb_compare_bytes);
        for (int i = 0; i < 15 && i < trees; i++)
            compare[i] = hdb_compare_table[i];
        int fd = host_file_ops()->open(path.c_str(), HOST_FILE_RDWR | HOST_FILE_CREATE);
        mbtree *h = mbtree_create(fd, trees, compare.data(), nullptr);
        unsigned char index[4] = {3, 0, 0, 0};
        mbtree_insert(h, HDB_ATTRIBUTES, 7, "version", 2, "2");
        mbtree_insert(h, HDB_TOPIC_INDEX, 4, "name", 4, index);
        mbtree_insert(h, HDB_TOPIC_RECORDS, 2, help_id_key(3).data(), 6, "name\0\0");
        mbtree_close(h);
        host_file_ops()->close(fd);
        reset_messages();
        TestSession s({path.str()});
        ASSERT_NE(s.get(), nullptr) << trees;
        EXPECT_EQ(lines(tvxhelp_topic(s.get(), s.area(), "name")), Lines{"name"}) << trees;
        char buffer[16];
        EXPECT_EQ(tvxhelp_browserlocation(s.get(), 13, "name", buffer, 16), nullptr) << trees;
        EXPECT_EQ(g_messages, Lines{}) << trees;
    }
}

/* ------------------------------------------------- databases that change */

TEST(Session, AQuerySeesChangesMadeSinceTheLast)
{
    TestDb db("db.hdb", {{0, named("before")}});
    TestSession s({db.str()});
    ASSERT_EQ(lines(tvxhelp_topic(s.get(), s.area(), "before")), Lines{"before"});
    for (int i = 0; i < 200; i++)
        insert_topic(db.str(), named("after" + std::to_string(i)));
    tvxhelp_delete(db.c_str(), "before", record_message);
    reset_messages();
    EXPECT_EQ(lines(tvxhelp_topic(s.get(), s.area(), "before")), Lines{});
    EXPECT_EQ(lines(tvxhelp_topic(s.get(), s.area(), "after0")), Lines{"after0"});
    EXPECT_EQ(lines(tvxhelp_topic(s.get(), s.area(), "after199")), Lines{"after199"});

    /* a header rewritten in another shape fails the query, not the process */
    {
        std::fstream f(db.str(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(12);
        f.write("\x0e\0\0\0", 4);
    }
    EXPECT_EQ(tvxhelp_topic(s.get(), s.area(), "after0"), nullptr);
    EXPECT_EQ(g_messages, Lines{"during search for help on after0 - invalid hdb; number of trees changed"});
}

/* Where the files are not mapped, queries read block by block: each read or
   seek of a query that fails ends the query with the store's reason, and
   the next query (nothing failing) answers in full. */
TEST(Session, EveryFailingReadOfAQueryIsReported)
{
    TestDb db("db.hdb", {{0, named("LinearAlgebra,Det", {"Student/Det"}, "one")},
                         {0, named("Matrix,Det", {}, "two")},
                         {0, named("Det,X")}});
    TestSession s({db.str()});
    const Lines det = {"LinearAlgebra,Det (one)", "Matrix,Det (two) =1", "LinearAlgebra,Det (one) =1"};
    ASSERT_EQ(lines(tvxhelp_topic(s.get(), s.area(), "Det")), det);
    for (FaultKind kind : {FAULT_READ, FAULT_SEEK}) {
        int failed = 0;
        for (int64_t n = 1;; n++) {
            reset_messages();
            HelpTopicRecord *r;
            {
                FaultInjection fault(kind, n);
                r = tvxhelp_topic(s.get(), s.area(), "Det");
                if (!FaultInjection::fired())
                    break;
            }
            failed++;
            EXPECT_EQ(r, nullptr);
            ASSERT_EQ(g_messages.size(), 1u);
            EXPECT_EQ(g_messages[0], std::string("during search for help on Det - ") +
                                         (kind == FAULT_READ ? "read failed" : "lseek failed"));
            EXPECT_EQ(lines(tvxhelp_topic(s.get(), s.area(), "Det")), det) << n;
        }
        EXPECT_GT(failed, 3);
    }
}

/* A file cut short under an open session (by a program that is not a help
   writer): the next query fails with a reason instead of reading past the
   end. Windows refuses to cut a file that is mapped; then queries go on. */
TEST(Session, AFileCutShortUnderAnOpenSession)
{
    std::vector<Placed> topics;
    for (int i = 0; i < 300; i++)
        topics.push_back({0, named("t" + std::to_string(i), {}, std::string(200, 'd'))});
    TestDb db("db.hdb", topics);
    TestSession s({db.str()});
    ASSERT_EQ(lines(tvxhelp_topiconly(s.get(), s.area(), "t299")).size(), 1u);
    bool cut = true;
    try {
        std::filesystem::resize_file(db.str(), 3 * 1024);
    } catch (const std::filesystem::filesystem_error &) {
        cut = false;
    }
    reset_messages();
    HelpTopicRecord *r = tvxhelp_topiconly(s.get(), s.area(), "t299");
    if (cut) {
        EXPECT_EQ(r, nullptr);
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_EQ(g_messages[0].rfind("during search for help on t299 - ", 0), 0u) << g_messages[0];
    } else {
        EXPECT_EQ(lines(r), Lines{"t299 (" + std::string(200, 'd') + ")"});
        EXPECT_EQ(g_messages, Lines{});
    }
}

/* Two sessions queried on two threads at once, both failing over and over:
   one over a database whose header changed shape under it (a reason of the
   store), one asked to put its records in no area. Each thread's error
   function receives its own query's message, whole, every time. */
// A plain pointer to each thread's own list: a thread-local vector, destroyed
// as each thread ends, crashed this test program now and then in the
// Windows build (under Wine), where thread-local storage is emulated.
thread_local Lines *t_messages;

TEST(Session, SessionsOnTwoThreadsReportTheirOwnFailures)
{
    TestDb damaged("damaged.hdb", {{0, named("t")}});
    TestDb plain("plain.hdb", {{0, named("a-longer-topic-name")}});
    struct Side {
        const TestDb &db;
        const char *topic;
        bool area;
        std::string message;
        int wrong = 0;
    } sides[] = {
        {damaged, "t", true, "during search for help on t - invalid hdb; number of trees changed"},
        {plain, "a-longer-topic-name", false, "during search for help on a-longer-topic-name - out of memory"},
    };
    std::vector<HelpSession *> sessions;
    for (const Side &side : sides) {
        const char *files[] = {side.db.c_str(), nullptr};
        sessions.push_back(tvxhelp_start(files, [](const char *m) {
            if (t_messages != nullptr)
                t_messages->push_back(m);
        }));
        ASSERT_NE(sessions.back(), nullptr);
    }
    {
        std::fstream f(damaged.str(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(12);
        f.write("\x0e\0\0\0", 4);
    }
    MemArea *area = area_create(0, "test results");
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 2; i++)
        threads.emplace_back([&, i] {
            Side &side = sides[i];
            Lines messages;
            t_messages = &messages;
            for (int n = 0; n < 5000; n++) {
                messages.clear();
                EXPECT_EQ(tvxhelp_topic(sessions[i], side.area ? area : nullptr, side.topic), nullptr);
                side.wrong += messages != Lines{side.message};
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (const Side &side : sides)
        EXPECT_EQ(side.wrong, 0) << side.message;
    for (HelpSession *s : sessions)
        tvxhelp_end(s);
    area_dispose(area);
}

TEST(Session, AWriterProcessChangesADatabaseInBetween)
{
#ifdef TAVIX_TEST_LAUNCHER
    GTEST_SKIP() << "children of an emulated test cannot be started directly";
#endif
    TestDb db("db.hdb", {{0, named("mine")}});
    TempPath out("out"), err("err");
    TestSession s({db.str()});
    ASSERT_EQ(lines(tvxhelp_topic(s.get(), s.area(), "mine")), Lines{"mine"});
    std::string child = self_folder() + (HOST_IS_WINDOWS ? "\\" : "/") + "help_insert_child" HOST_PROGRAM_SUFFIX;
    HostTestChild writer;
    ASSERT_TRUE(hosttest_child_start({child, db.str(), "theirs", "300"}, out.str(), err.str(), {}, &writer));
    ASSERT_EQ(hosttest_child_wait(&writer, 300000), 0);
    reset_messages();
    EXPECT_EQ(lines(tvxhelp_topic(s.get(), s.area(), "theirs,f0")), Lines{"theirs,f0"});
    EXPECT_EQ(lines(tvxhelp_topic(s.get(), s.area(), "theirs,f299")), Lines{"theirs,f299"});
    EXPECT_EQ(lines(tvxhelp_topic(s.get(), s.area(), "mine")), Lines{"mine"});
    EXPECT_EQ(lines(tvxhelp_topiconlylist(s.get(), s.area(), "theirs", HELP_LIST_PREFIX, 0)).size(), 300u);
    EXPECT_EQ(g_messages, Lines{});
}

/* A writer holds the file's lock for a whole call, and its trees are half
   changed in between: here a replace has taken the old content away and not
   yet written the new. A query in that moment waits for the call to end and
   sees the topic whole; read at once it would find the topic without content
   (or, where freed blocks were taken again, another tree's records). The
   writer is a second handle of the file: the lock belongs to the open file,
   so it excludes the session's as another process's would. */
TEST(Session, AQueryWaitsForAWriterHalfWayThrough)
{
    TestDb db("db.hdb", {{0x300, {"t", "old"}}, {0, named("u")}});
    TestSession s({db.str()});
    ASSERT_EQ(content_of(s.get(), "t").content, "old");
    // The messages are one list for the whole program: a test run before this
    // one (a failing read of a file cut short) may have left its own there.
    reset_messages();
    int fd = host_file_ops()->open(db.c_str(), HOST_FILE_RDWR);
    ASSERT_GE(fd, 0);
    mbtree *h = mbtree_open(fd, 0, hdb_compare_table, nullptr);
    ASSERT_NE(h, nullptr);
    std::string key = help_id_key(0x300);
    ASSERT_EQ(mbtree_lock(h), 1);
    ASSERT_EQ(mbtree_delete(h, HDB_CONTENT, 2, key.data()), 1);

    std::atomic<bool> done{false};
    Delivered seen;
    std::thread reader([&] {
        seen = content_of(s.get(), "t");
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    bool waited = !done;
    EXPECT_EQ(mbtree_insert(h, HDB_CONTENT, 2, key.data(), 3, "new"), 1);
    mbtree_unlock(h);
    reader.join();
    mbtree_close(h);
    host_file_ops()->close(fd);

    EXPECT_TRUE(waited);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.content, "new");
    EXPECT_EQ(g_messages, Lines{});
}

/* Starting a session reads each header and the version, a call by path
   (an insert, an attribute) the header before anything else, and a writing
   call rewrites the header whenever it takes a block. A reader or a second
   writer that comes while the header is half written (here: a block count of
   0 until the writer is done) waits for the writer and goes on with the
   database, instead of refusing it. */
TEST(Session, ReadersWaitForAWriterRewritingTheHeader)
{
    struct Case {
        const char *what;
        std::string (*read)(const std::string &file);
        std::string want;
    };
    const Case cases[] = {
        {"a session started",
         [](const std::string &file) {
             TestSession s({file});
             Lines found = lines(tvxhelp_topic(s.get(), s.area(), "t"));
             return found.empty() ? std::string("<none>") : found[0];
         },
         "t"},
        {"an attribute read by path",
         [](const std::string &file) {
             char buffer[16];
             char *r = tvxhelp_getattribute(file.c_str(), "version", buffer, (int32_t)sizeof buffer, record_message);
             return std::string(r ? r : "<none>");
         },
         "2"},
        {"a topic inserted",
         [](const std::string &file) {
             insert_topic(file, named("u"));
             TestSession s({file});
             return lines(tvxhelp_topiconlylist(s.get(), s.area(), "", 0, 0)).size() == 2 ? std::string("both")
                                                                                        : std::string("not both");
         },
         "both"},
        {"an attribute set by path",
         [](const std::string &file) {
             return std::to_string(tvxhelp_setattribute(file.c_str(), "a", "b", record_message));
         },
         "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reset_messages();
        TestDb db("db.hdb", {{0, named("t")}});
        int fd = host_file_ops()->open(db.c_str(), HOST_FILE_RDWR);
        ASSERT_GE(fd, 0);
        mbtree *h = mbtree_open(fd, 0, hdb_compare_table, nullptr);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(mbtree_lock(h), 1);
        unsigned char count[4];
        ASSERT_EQ(host_file_ops()->seek(fd, 4, HOST_SEEK_SET), 4);
        ASSERT_EQ(host_file_ops()->read(fd, count, 4), 4);
        const unsigned char zero[4] = {0, 0, 0, 0};
        ASSERT_EQ(host_file_ops()->seek(fd, 4, HOST_SEEK_SET), 4);
        ASSERT_EQ(host_file_ops()->write(fd, zero, 4), 4);

        std::atomic<bool> done{false};
        std::string got;
        std::thread reader([&] {
            got = c.read(db.str());
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        bool waited = !done;
        EXPECT_EQ(host_file_ops()->seek(fd, 4, HOST_SEEK_SET), 4);
        EXPECT_EQ(host_file_ops()->write(fd, count, 4), 4);
        mbtree_unlock(h);
        reader.join();
        mbtree_close(h);
        host_file_ops()->close(fd);

        EXPECT_TRUE(waited);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(g_messages, Lines{});
    }
}

}  // namespace

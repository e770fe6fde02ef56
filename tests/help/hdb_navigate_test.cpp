/*
** Navigation over a session: neighbouring names, parents, browser folders
** and locations, wizard entries, and the name lists in each mode, including
** the XML listing as it reaches standard output.
*/
#include <gtest/gtest.h>

#include <cstring>

#include "hdb_query_support.h"

namespace {

using Lines = std::vector<std::string>;

// The two databases are walked as one sorted list in which B, though stored in both, counts once:
// the next of B is C, not the other B.
TEST(Navigate, NextAndPrevious)
{
    TestDb one("one.hdb", {{0, named("B")}});
    TestDb two("two.hdb", {{0, named("B")}, {0, named("C")}});
    // Cleared after the databases are made, so that the check at the end covers just the session
    // and its queries.
    g_messages.clear();
    TestSession s({one.str(), two.str()});
    // Names such as Bz and Z are not stored; the neighbour is then the nearest stored name on that
    // side. An empty topic sorts before all names, so its next is the first one. No neighbour
    // gives an empty list.
    const struct {
        bool next;
        const char *topic;
        Lines found;
    } rows[] = {
        {true, "A", {"B"}},     {true, "B", {"C"}},      {true, "Bz", {"C"}},     {true, "C", {}},
        {true, "", {"B"}},      {false, "C", {"B"}},     {false, "Z", {"C"}},     {false, "B", {}},
        {false, "A", {}},       {false, "Ba", {"B"}},
    };
    for (const auto &row : rows) {
        HelpTopicRecord *r = row.next ? tvxhelp_next(s.get(), s.area(), row.topic)
                                      : tvxhelp_previous(s.get(), s.area(), row.topic);
        EXPECT_EQ(lines(r), row.found) << (row.next ? "next of " : "previous of ") << row.topic;
    }
    EXPECT_EQ(g_messages, Lines{});
}

// A stored parent wins; without one the name is cut at its last comma, and a name with no comma
// gets index. The cut needs no stored topic, as nowhere,x shows.
TEST(Navigate, Parent)
{
    TestDb one("one.hdb", {{0, named("A,B,C")}, {0, named("sin")}, {0, named("plot,colour", {}, "", "plot,options")}});
    TestDb two("two.hdb", {{0, named("A,B,C", {}, "", "X")}, {0, named("only,second", {}, "", "P")}});
    TestSession s({one.str(), two.str()});
    const struct {
        const char *topic;
        const char *parent;
    } rows[] = {
        {"A,B,C", "A,B"},   /* the first database decides, though it stores no parent */
        {"sin", "index"},
        {"plot,colour", "plot,options"},
        {"only,second", "P"},
        {"nowhere,x", "nowhere"},
        {"", "index"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(lines(tvxhelp_parent(s.get(), s.area(), row.topic)), Lines{row.parent}) << row.topic;
}

// Three databases with browser and wizard entries, opened in the order one, two, old. The entries
// overlap on purpose: top/beta is a topic in the first and a folder in the second, and det has a
// wizard value in both.
class Browser : public testing::Test {
protected:
    void SetUp() override
    {
        g_messages.clear();
        // A null topic makes the entry a folder. The backslash in a\/b keeps the slash as part of
        // the name instead of starting another level.
        const struct {
            const TestDb &db;
            int tree;
            const char *path, *topic, *description;
            int order;
        } entries[] = {
            {one_, 9, "top", nullptr, nullptr, 1},
            {one_, 9, "top/Zeta", "z", nullptr, 5},
            {one_, 9, "top/beta", "b", "bee", 20},
            {one_, 9, "top/Alpha", nullptr, nullptr, 20},
            {one_, 9, "top/Alpha/deep", "d", nullptr, 1},
            {one_, 9, "Other", "o", nullptr, 0},
            {one_, 9, "Graphics", nullptr, nullptr, 3},
            {one_, 9, "Graphics/a\\/b ratio", "r", nullptr, 1},
            {one_, 13, "Tasks/Do", "t", "the task", 1},
            {two_, 9, "top/beta", nullptr, nullptr, 99},
            {two_, 9, "top/gamma", "g", nullptr, 20},
            {old_, 9, "top/old", "old", nullptr, 50},
        };
        for (const auto &e : entries)
            tvxhelp_addtobrowser(e.db.c_str(), e.tree, e.path, e.topic, e.description, record_message,
                                 (int16_t)e.order);
        tvxhelp_addtowizard(one_.c_str(), "det", "Det(A)", record_message);
        tvxhelp_addtowizard(two_.c_str(), "det", "other", record_message);
        tvxhelp_addtowizard(old_.c_str(), "w", "old", record_message);
        // Without its version record old.hdb counts as version 1. This comes after the entries are
        // added, so the file does hold top/old and a value for w, and the tests can show that
        // queries pass over them.
        set_version(old_.str(), nullptr);
        ASSERT_EQ(g_messages, Lines{});
        // Opened last, when the files have their final contents.
        session_ = std::make_unique<TestSession>(std::vector<std::string>{one_.str(), two_.str(), old_.str()});
    }

    HelpSession *s() { return session_->get(); }
    MemArea *area() { return session_->area(); }

    TestDb one_{"one.hdb", {}};
    TestDb two_{"two.hdb", {}};
    TestDb old_{"old.hdb", {}};
    // Declared after the databases so that it is destroyed first, while they still exist.
    std::unique_ptr<TestSession> session_;
};

// Higher sort orders come first and equal ones go by name: Alpha, beta and gamma share 20, and
// Zeta with 5 follows. For a name in several databases the first one decides, so beta stays a
// topic with order 20 and the second's folder with 99 is dropped.
TEST_F(Browser, FoldersMergedByNameAndSorted)
{
    // A prefix with or without its closing slash must give this same list. The entry top/old is
    // absent, as it comes from the version 1 database.
    const Lines top = {"Alpha/ #20", "beta: b (bee) #20", "gamma: g #20", "Zeta: z #5"};
    const struct {
        int tree;
        const char *prefix;
        Lines entries;
    } rows[] = {
        {9, "top", top},
        {9, "top/", top},
        {9, "", {"Graphics/ #3", "top/ #1", "Other: o #0"}},
        {9, "Graphics", {"a\\/b ratio: r #1"}},
        {9, "top/Alpha", {"deep: d #1"}},
        {9, "top/Alpha/deep", {}},
        {9, "nowhere", {}},
        {13, "Tasks", {"Do: t (the task) #1"}},
        {13, "top", {}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(lines(tvxhelp_browser(s(), row.tree, area(), row.prefix)), row.entries) << row.prefix;
    EXPECT_EQ(g_messages, Lines{});
    // An unknown tree gives null and a message, unlike an unknown prefix, which is just an empty
    // list. The messages were found empty right before, so the one expected next belongs to this
    // call.
    EXPECT_EQ(tvxhelp_browser(s(), 5, area(), "top"), nullptr);
    EXPECT_EQ(g_messages, Lines{"during browser - prefix = top - no such tree"});
}

// A path too long for the buffer loses whole levels from its end: top/beta needs 9 bytes, so a
// size of 4 gives top with its null, and a size of 1 gives null. Tree 14 finds the same location
// as tree 13.
TEST_F(Browser, Locations)
{
    const struct {
        int tree;
        const char *topic;
        int32_t size;
        const char *path;   /* null: none */
    } rows[] = {
        {9, "b", 64, "top/beta"},  {9, "b", 4, "top"},     {9, "b", 1, nullptr},    {9, "b", 0, nullptr},
        {13, "t", 64, "Tasks/Do"}, {14, "t", 64, "Tasks/Do"}, {9, "t", 64, nullptr}, {9, "old", 64, nullptr},
        {9, "nowhere", 64, nullptr},
    };
    for (const auto &row : rows) {
        // The result starts 8 bytes in, leaving 64 for it. The marks in front must survive each
        // call, whether a path is found or not.
        char buffer[72];
        memset(buffer, '#', sizeof buffer);
        char *got = tvxhelp_browserlocation(s(), row.tree, row.topic, buffer + 8, row.size);
        if (row.path) {
            EXPECT_EQ(got, buffer + 8);
            EXPECT_STREQ(buffer + 8, row.path);
        } else {
            EXPECT_EQ(got, nullptr) << row.topic << " " << row.size;
        }
        EXPECT_EQ(std::string(buffer, 8), "########");
    }
}

TEST_F(Browser, WizardValuesByteByByte)
{
    std::string got;
    int calls = 0;
    // Collects everything it is handed, so a terminating null passed along would make the string
    // differ from the expected one.
    auto collect = [](void *data, int c) { static_cast<std::string *>(data)->push_back((char)c); };
    EXPECT_EQ(tvxhelp_wizard(s(), "det", collect, &got), 0);
    EXPECT_EQ(got, "Det(A)");   /* the first database's, alone */
    // Counts calls only. Having no value is not an error: the result is still 0 and the callback
    // is not run.
    auto count = [](void *data, int) { ++*static_cast<int *>(data); };
    EXPECT_EQ(tvxhelp_wizard(s(), "nowhere", count, &calls), 0);
    EXPECT_EQ(tvxhelp_wizard(s(), "w", count, &calls), 0);   /* a version 1 database has none */
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(g_messages, Lines{});
}

// The alias abd belongs to two topics of the first database, and abc is a topic in both databases
// with different descriptions.
class Lists : public testing::Test {
protected:
    TestDb one_{"one.hdb",
                {{0, named("ab", {}, "AB")}, {0, named("abc", {"abd"}, "ABC")}, {0, named("abe", {"abd"}, "ABE")},
                 {0, named("b")}}};
    TestDb two_{"two.hdb", {{0, named("abc", {}, "two")}, {0, named("abz")}, {0, named("aa")}}};
};

// A forward list starts at the first name not before the text, so abb, which is not stored, starts
// at abc. A backward list starts at the text and goes down. With the prefix flag the list also
// stops where names no longer begin with the text, so abca finds nothing in either direction.
TEST_F(Lists, ModesAndCounts)
{
    g_messages.clear();
    TestSession s({one_.str(), two_.str()});
    // Each name appears once: abc has the first database's description, while the shared alias abd
    // gets a text of its own in place of one.
    const Lines all = {"aa", "ab (AB)", "abc (ABC)", "abd (Multiple matches)", "abe (ABE)", "abz", "b"};
    const struct {
        bool names_only;
        const char *text;
        int32_t mode, count;
        Lines found;
    } rows[] = {
        {false, "ab", HELP_LIST_PREFIX, 100, {"ab (AB)", "abc (ABC)", "abd (Multiple matches)", "abe (ABE)", "abz"}},
        {false, "ab", HELP_LIST_PREFIX, 3, {"ab (AB)", "abc (ABC)", "abd (Multiple matches)"}},
        {false, "abc", HELP_LIST_PREFIX | HELP_LIST_BACKWARD, 100, {"abc (ABC)"}},
        {false, "abca", HELP_LIST_PREFIX | HELP_LIST_BACKWARD, 100, {}},
        {false, "abd", HELP_LIST_BACKWARD, 3, {"abd (Multiple matches)", "abc (ABC)", "ab (AB)"}},
        {false, "abb", 0, 2, {"abc (ABC)", "abd (Multiple matches)"}},
        {false, "", 0, 0, all},
        {false, nullptr, 0, -1, all},
        {false, "zz", HELP_LIST_PREFIX, 100, {}},
        {true, "ab", HELP_LIST_PREFIX, 100, {"ab", "abc", "abe", "abz"}},
        {true, "", HELP_LIST_BACKWARD, 10, {}},
    };
    // A count of 0 or less sets no limit, and a null text acts like an empty one. The names-only
    // list leaves out the alias abd. Going backward from the empty text finds nothing, as no name
    // sorts before it.
    for (const auto &row : rows) {
        HelpTopicRecord *r = row.names_only ? tvxhelp_topiconlylist(s.get(), s.area(), row.text, row.mode, row.count)
                                            : tvxhelp_topiclist(s.get(), s.area(), row.text, row.mode, row.count);
        EXPECT_EQ(lines(r), row.found) << (row.text ? row.text : "(null)") << " mode " << row.mode << " count "
                                       << row.count;
    }
    EXPECT_EQ(g_messages, Lines{});
}

// The XML variant prints only when the text is empty and the list runs forward, yet it returns the
// same records as the plain one.
TEST(ListsXml, WholeDatabasesGoToStandardOutput)
{
    // The last name is written as two literals because b, a and d are hex digits and would be read
    // as part of the \x01 escape.
    TestDb db("db.hdb", {{5, named("x<y")}, {6, named("b&c")}, {7, named("plain")}, {8, named("ctl\x01" "bad\xFF")}});
    g_messages.clear();
    TestSession s({db.str()});
    testing::internal::CaptureStdout();
    HelpTopicRecord *two = tvxhelp_topiclistxml(s.get(), s.area(), "", 0, 2);
    std::string printed = testing::internal::GetCapturedStdout();
    // The markup character is escaped, while the control byte and the byte that is not valid UTF-8
    // each become U+FFFD, the bytes EF BF BD. The ids are those given to TestDb, and the count of
    // 2 limits the printing too.
    EXPECT_EQ(printed, "<topic id=\"6\">b&amp;c</topic>\n<topic id=\"8\">ctl\xEF\xBF\xBD" "bad\xEF\xBF\xBD</topic>\n");
    EXPECT_EQ(lines(two), lines(tvxhelp_topiclist(s.get(), s.area(), "", 0, 2)));

    testing::internal::CaptureStdout();
    // With an empty text the prefix flag excludes no name, so this still counts as a whole
    // listing.
    tvxhelp_topiclistxml(s.get(), s.area(), "", HELP_LIST_PREFIX, 0);
    printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("<topic id=\"5\">x&lt;y</topic>\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("<topic id=\"7\">plain</topic>\n"), std::string::npos) << printed;

    /* only a listing of whole databases is printed */
    testing::internal::CaptureStdout();
    // Starting at p leaves out b&c and the ctl name, so the records come back but nothing is
    // printed.
    EXPECT_EQ(lines(tvxhelp_topiclistxml(s.get(), s.area(), "p", 0, 5)), (Lines{"plain", "x<y"}));
    tvxhelp_topiclistxml(s.get(), s.area(), "z", HELP_LIST_BACKWARD, 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(g_messages, Lines{});
}

}  // namespace

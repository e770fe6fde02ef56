// The install-root locator against fixture trees: which candidate wins for a
// given environment, registry, hint and program location, and what the
// cached root and bin directory then read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "connection/install_root.h"
#include "host/filesys.h"
#include "host/platform.h"
#include "host/testing.h"
#include "probe_run.h"

namespace {

// Both clear_registry and the table rows write under this one key, so the cleanup reaches the
// values a row leaves behind.
const char *const kKey = "software\\Quenby Tavix\\Tavix 2026";
// A folder name of 140 characters makes any path to it longer than that. The table uses it twice:
// stored as EXEPATH64 it is expected to be passed over, stored as PATH_5 it is expected to be read
// whole.
const std::string kLong(140, 'L');

/* "BIN" in a fixture path stands for the host's bin folder, "/" for its
** separator. */
std::string native(std::string rel)
{
    // Each pass searches from the start again, so the loop ends only while HOST_BIN_FOLDER does
    // not itself contain "BIN". Separators are converted afterwards, which also covers any "/" the
    // replacement brings in.
    for (size_t at; (at = rel.find("BIN")) != std::string::npos;)
        rel.replace(at, 3, HOST_BIN_FOLDER);
    for (char &c : rel)
        if (c == '/')
            c = HOST_DIR_SEPARATOR;
    return rel;
}

// Yields an empty string when the path has no canonical form, so callers never handle a null. The
// C string is copied before it is freed.
std::string canonical(const std::string &path)
{
    char *c = host_canonical_path(path.c_str());
    std::string s = c ? c : "";
    std::free(c);
    return s;
}

// Builds the expected bin directory independently of the locator: for root "R" that is R, then
// "internal" if asked for, then the host's bin folder.
std::string bin_dir(const std::string &root, bool internal)
{
    return join_path(internal ? join_path(root, "internal") : root, HOST_BIN_FOLDER);
}

// A null value removes the entry. The list has to cover each name a row may set, PATH_0 to PATH_10
// included, or one row's value would decide the result of the next.
void clear_registry()
{
    std::vector<std::string> names = {"EXEPATH", "EXEPATH64", "PATH"};
    for (int i = 0; i <= 10; i++)
        names.push_back("PATH_" + std::to_string(i));
    for (const std::string &n : names)
        hosttest_set_registry(kKey, n.c_str(), nullptr);
}

class Locator : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = hosttest_temp_dir();
        ASSERT_FALSE(base.empty());
        // Roots derived from a hint or a program's location come back in canonical form, so they
        // are compared against this rather than against base.
        canonicalBase = canonical(base);
        // Parents stand before their children because each call makes one folder. The name literal
        // is split before "d" because a hex escape takes in all hex digits that follow it, and "d"
        // is one.
        for (const char *rel : {"g\xC3\xB6\xC3\xB6" "d-\xE6\xA0\xB9", "other", "nolib", "int", "int/internal",
                                "nested", "nested/BIN"})
            make_dir(rel);
        make_dir(kLong.c_str());
        // These roots get a bin folder with the engine library in it; an empty file is enough.
        // "int" itself gets none, only "int/internal", so it is valid solely with the internal
        // level, while "other" is valid solely without it.
        for (const std::string &root : {std::string("g\xC3\xB6\xC3\xB6" "d-\xE6\xA0\xB9"), std::string("other"),
                                        kLong, std::string("int/internal")}) {
            make_dir((root + "/BIN").c_str());
            make_file((root + "/BIN/" + HOST_ENGINE_LIBRARY).c_str());
        }
        // A bin folder without the library: the shape is right, but the locator must still refuse
        // it.
        make_dir("nolib/BIN");
        make_file("plainfile");
        // A link that points to itself can't be resolved, which gives a path whose examination
        // fails. Where links can't be made, the rows that need one are skipped.
        hasLinks = hosttest_symlink(at("loop"), at("loop"));
        // The machine running the tests may have these variables set, and they would outrank the
        // fixtures.
        unset_all();
    }
    void TearDown() override
    {
        unset_all();
        hosttest_remove_tree(base);
        // The cached root may lie in the tree just removed, so it must not survive into another
        // test.
        FreeCachedInstallRoot();
        FreeCachedBinDir();
    }

    /* Fixture names hold non-ASCII text: Windows makes them by UTF-16. */
    static std::u16string utf16(const std::string &utf8)
    {
        return utf16_of(utf8);
    }
    std::string at(const std::string &rel) const { return join_path(base, native(rel)); }
    void make_dir(const char *rel) { ASSERT_TRUE(hosttest_make_dir(at(rel).c_str(), utf16(at(rel)).c_str())) << rel; }
    void make_file(const char *rel)
    {
        ASSERT_TRUE(hosttest_make_file(at(rel).c_str(), utf16(at(rel)).c_str(), "")) << rel;
    }
    static void unset_all()
    {
        hosttest_set_env("TAVIX", nullptr);
        hosttest_set_env("TAVIX_ROOT", nullptr);
        clear_registry();
    }

    std::string base, canonicalBase;
    bool hasLinks = false;
};

const char *const GOOD = "g\xC3\xB6\xC3\xB6" "d-\xE6\xA0\xB9";

TEST_F(Locator, SearchOrderOverFixtureTrees)
{
    struct Row {
        const char *label;
        const char *tavix, *tavixRoot, *hint; // fixture paths, or null
        std::vector<std::pair<const char *, std::string>> registry;
        const char *root;   // the fixture root expected, or null for the default
        bool internal;      // expect the "internal" level in the bin directory
        // Environment and registry values are expected back as written apart from separators;
        // roots found from the hint are expected in canonical form.
        bool asGiven;       // the root is the environment's text; else canonical
        bool needsLinks, needsRegistry;
    };
    const std::string longBin = kLong + "/BIN";
    const Row rows[] = {
        {"TAVIX valid wins over everything", GOOD, "int", "other/BIN/kernhost", {}, GOOD, false, true, false, false},
        {"TAVIX without the library is skipped", "nolib", "int", nullptr, {}, "int", true, true, false, false},
        {"TAVIX naming a file is skipped", "plainfile", nullptr, "other/BIN", {}, "other", false, false, false, false},
        {"TAVIX that cannot be examined is skipped", "loop", nullptr, "other/BIN", {}, "other", false, false, true,
         false},
        {"TAVIX_ROOT needs its internal level", nullptr, GOOD, "other/BIN/x", {}, "other", false, false, false, false},
        {"TAVIX_ROOT with the internal level", nullptr, "int", nullptr, {}, "int", true, true, false, false},
        {"hint: a program inside the bin folder", nullptr, nullptr, "other/BIN/kernhost" HOST_PROGRAM_SUFFIX, {},
         "other", false, false, false, false},
        {"hint: the bin folder itself", nullptr, nullptr, "other/BIN", {}, "other", false, false, false, false},
        {"hint in a folder without the library", nullptr, nullptr, "nolib/BIN/kernhost", {}, nullptr, false, false,
         false, false},
        {"hint below a link loop", nullptr, nullptr, "loop/BIN/kernhost", {}, nullptr, false, false, true, false},
        {"nothing found: the default", nullptr, nullptr, nullptr, {}, nullptr, false, false, false, false},
        {"registry EXEPATH64", nullptr, nullptr, nullptr, {{"EXEPATH64", GOOD}}, GOOD, false, true, false, true},
        {"registry before the hint", nullptr, nullptr, "other/BIN", {{"PATH", GOOD}}, GOOD, false, true, false,
         true},
        {"registry EXEPATH64 too long to read, then PATH_3", nullptr, nullptr, nullptr,
         {{"EXEPATH64", kLong}, {"PATH_3", "other"}}, "other", false, true, false, true},
        {"registry PATH_10 before PATH_0", nullptr, nullptr, nullptr,
         {{"PATH_0", "other"}, {"PATH_10", GOOD}}, GOOD, false, true, false, true},
        {"a long PATH_n fits its larger buffer", nullptr, nullptr, nullptr, {{"PATH_5", kLong}}, kLong.c_str(),
         false, true, false, true},
        {"registry values without the library", nullptr, nullptr, "other/BIN", {{"EXEPATH64", "nolib"}}, "other",
         false, false, false, true},
    };
    // Removing a value doubles as the probe for a usable registry: success means the registry rows
    // can run.
    const bool hasRegistry = hosttest_set_registry(kKey, "PATH", nullptr);
    EXPECT_EQ(hasRegistry, HOST_IS_WINDOWS != 0) << "Windows rows must reach the registry";
    for (const Row &r : rows) {
        SCOPED_TRACE(r.label);
        if ((r.needsLinks && !hasLinks) || (r.needsRegistry && !hasRegistry))
            continue;
        // Each row starts from nothing, so what an earlier row set can't win here.
        unset_all();
        // Values use "/" on every host: the locator hands out its own separator.
        auto given = [&](const char *rel) {
            std::string p = base + "/" + rel;
            for (size_t at; (at = p.find("BIN")) != std::string::npos;)
                p.replace(at, 3, HOST_BIN_FOLDER);
            return p;
        };
        if (r.tavix)
            hosttest_set_env("TAVIX", given(r.tavix).c_str());
        if (r.tavixRoot)
            hosttest_set_env("TAVIX_ROOT", given(r.tavixRoot).c_str());
        for (const auto &[name, rel] : r.registry)
            ASSERT_TRUE(hosttest_set_registry(kKey, name, given(rel.c_str()).c_str()));

        // The temporary string made by given lives until the end of this full expression, so the
        // pointer stays valid for the whole call.
        LocateInstallRoot(r.hint ? given(r.hint).c_str() : nullptr);
        // For "TAVIX_ROOT with the internal level" this gives base joined with "int", and the bin
        // directory then expected is int, internal, bin folder. The root never includes the
        // internal level itself.
        std::string root = !r.root ? HOST_DEFAULT_INSTALL_ROOT
                           : r.asGiven ? join_path(base, native(r.root))
                                       : join_path(canonicalBase, native(r.root));
        EXPECT_EQ(GetInstallRoot(), root);
        EXPECT_EQ(GetBinDir(), bin_dir(root, r.internal));
    }
}

// Files stamped past what 32 bits of seconds count (an installation
// unpacked from an archive made by a clock set ahead, or any made after
// January 2038) are files like any other, in the 32-bit build as well.
TEST_F(Locator, AnInstallationWhoseFilesAreDatedPast2038IsFound)
{
    struct Row {
        const char *label;
        long long seconds;
    };
    const Row rows[] = {
        {"the last second 32 bits count", 2147483647LL},
        {"one second later", 2147483648LL},
        {"in the year 2100", 4102444800LL},
    };
    // The library is the file whose presence makes a root valid, so its date is the one that
    // matters.
    const std::string library = at(std::string(GOOD) + "/BIN/" + HOST_ENGINE_LIBRARY);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.label);
        // Skipping ends the whole test, not just this row. The rows are in ascending order, so the
        // times left untried are later still.
        if (!hosttest_set_file_time(library, r.seconds))
            GTEST_SKIP() << "this system keeps no such time";
        hosttest_set_env("TAVIX", at(GOOD).c_str());
        LocateInstallRoot(nullptr);
        EXPECT_EQ(GetInstallRoot(), at(GOOD));
        EXPECT_EQ(GetBinDir(), bin_dir(at(GOOD), false));
    }
}

TEST_F(Locator, ResultsAreCachedUntilTheNextSearch)
{
    // With both caches empty, the GetBinDir call below has to run the search itself, as no
    // LocateInstallRoot comes before it.
    FreeCachedInstallRoot();
    FreeCachedBinDir();
    hosttest_set_env("TAVIX", at(GOOD).c_str());
    EXPECT_EQ(GetBinDir(), bin_dir(at(GOOD), false));
    hosttest_set_env("TAVIX", at("other").c_str());
    // The variable already names "other", but the root cached by the first search still answers.
    EXPECT_EQ(GetInstallRoot(), at(GOOD));
    // An explicit search replaces the root and the bin directory together; a stale bin directory
    // would show in the last check.
    LocateInstallRoot(nullptr);
    EXPECT_EQ(GetInstallRoot(), at("other"));
    EXPECT_EQ(GetBinDir(), bin_dir(at("other"), false));
}

TEST_F(Locator, PathHelpers)
{
    // The second argument adds the internal level. The result belongs to the caller, who releases
    // it with free.
    char *bin = MakeBinDirPath("R/x", 1);
    EXPECT_STREQ(bin, native("R/x/internal/BIN").c_str());
    std::free(bin);
    bin = MakeBinDirPath("R", 0);
    EXPECT_STREQ(bin, native("R/BIN").c_str());
    std::free(bin);

    struct Case {
        const char *path; // fixture path; "" is the empty path
        bool internal;
        const char *root; // expected fixture root; null: no candidate
        bool found;
    };
    // A root can be returned with found at 0: "nolib/BIN" has the right shape but no library. The
    // internal flag decides how much is stripped: "int/internal/BIN" gives "int" with it and
    // "int/internal" without it.
    const Case cases[] = {
        {"", false, nullptr, false},
        {"other/BIN", false, "other", true},
        {"other/BIN/missing-program", false, "other", true},
        {"other/BIN/" HOST_ENGINE_LIBRARY, false, "other", true},
        {"nolib/BIN", false, "nolib", false},
        {"int/internal/BIN", true, "int", true},
        {"int/internal/BIN", false, "int/internal", true},
        {"nowhere/at/all", false, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Starting at -1, a value the function never wrote differs from both 0 and 1, so the check
        // below also proves that it is set on failure.
        int found = -1;
        // The empty path is passed as it is, because at would turn it into a path under base.
        char *root = RootFromBinPath(*c.path ? at(c.path).c_str() : "", c.internal, &found);
        if (c.root == nullptr) {
            EXPECT_EQ(root, nullptr);
        } else {
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(std::string(root), join_path(canonicalBase, native(c.root)));
        }
        EXPECT_EQ(found, c.found ? 1 : 0);
        // For the cases without a candidate this frees null, which does nothing.
        std::free(root);
    }
    EXPECT_TRUE(IsValidInstallRoot(at(GOOD).c_str(), 0));
    EXPECT_FALSE(IsValidInstallRoot(at(GOOD).c_str(), 1));
    EXPECT_TRUE(IsValidInstallRoot(at("int").c_str(), 1));
    EXPECT_FALSE(IsValidInstallRoot(at("plainfile").c_str(), 0));
    EXPECT_FALSE(IsValidInstallRoot(nullptr, 0));

    // U+00E9 lies outside ASCII and takes two bytes in UTF-8, C3 A9, so a plain narrowing of each
    // character would fail here.
    char *u = WidePathToUTF8(L"C:\\Tavix \u00E9");
    EXPECT_STREQ(u, "C:\\Tavix \xC3\xA9");
    std::free(u);
}

TEST_F(Locator, ProgramInsideTheBinFolderOrBelowFindsItsRoot)
{
    make_dir("nested/BIN/sub");
    // SetUp leaves "nested" without the library, so it becomes a valid root only in this test.
    make_file("nested/BIN/" HOST_ENGINE_LIBRARY);
    for (const char *where : {"nested/BIN", "nested/BIN/sub"}) {
        SCOPED_TRACE(where);
        const std::string program = join_path(at(where), "host_probe" HOST_PROGRAM_SUFFIX);
        // The probe is copied into the tree because the search under test starts from where the
        // running program lies, which the test process can't change for itself.
        ASSERT_TRUE(hosttest_copy_file(probe_program(), program));
        const std::string out = at("located.txt");
        ASSERT_EQ(run_probe(program, {"locate", out}, nullptr), 0);
        std::string root = join_path(canonicalBase, "nested");
        // The same root is expected from both places, so from "nested/BIN/sub" the search has to
        // climb past the program's own folder.
        EXPECT_EQ(read_lines(out), (std::vector<std::string>{root, bin_dir(root, false)}));
    }
}

} // namespace

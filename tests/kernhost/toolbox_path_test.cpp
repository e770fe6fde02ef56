// The toolbox search path against fixture trees: which toolbox bin folders
// reach the list and in what order, when PATH is extended at all, and the
// path probe the search uses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/platform.h"
#include "host/stat_env.h"
#include "host/testing.h"
#include "host/utf8.h"
#include "fixture.h"
#include "kernhost/toolbox_path.h"

namespace {

const std::string kSep = HOST_PATH_LIST_SEPARATOR;

std::string join(const std::string &a, const std::string &b)
{
    return a + HOST_DIR_SEPARATOR + b;
}

std::string env(const char *name)
{
    char *v = getenvUTF8(name);
    std::string s = v ? v : "(unset)";
    std::free(v);
    return s;
}

class ToolboxPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = hosttest_temp_dir();
        ASSERT_FALSE(base.empty());
        root = join(base, "root");
        profile = join(base, "profile");
        savedPath = env("PATH");
        savedProfile = env(HOST_USER_PROFILE_VARIABLE);
        hosttest_set_env(HOST_USER_PROFILE_VARIABLE, profile.c_str());
    }
    void TearDown() override
    {
        hosttest_set_env("PATH", savedPath == "(unset)" ? nullptr : savedPath.c_str());
        hosttest_set_env(HOST_USER_PROFILE_VARIABLE, savedProfile == "(unset)" ? nullptr : savedProfile.c_str());
        hosttest_remove_tree(base);
    }

    /* Makes every folder of a relative path ("/" separated) under base. */
    std::string dir(const std::string &rel)
    {
        std::string path = base;
        size_t start = 0;
        for (;;) {
            size_t slash = rel.find('/', start);
            path = join(path, rel.substr(start, slash - start));
            fixture_dir(path);
            if (slash == std::string::npos)
                return path;
            start = slash + 1;
        }
    }
    /* A toolbox under a base folder (relative to base), with its bin folder
    ** and markers as asked. */
    std::string toolbox(const std::string &baseRel, const std::string &name, bool bin = true,
                        bool override = false, bool disabled = false)
    {
        std::string t = dir(baseRel + "/" + name);
        if (disabled)
            fixture_file(join(t, "disable_toolbox.txt"), "");
        if (!bin)
            return "";
        std::string b = dir(baseRel + "/" + name + "/" + HOST_BIN_FOLDER);
        if (override)
            fixture_file(join(b, "override_tavix.txt"), "");
        return b;
    }
    std::string list()
    {
        char *l = BuildToolboxPath(root.c_str(), HOST_BIN_FOLDER, kSep.c_str());
        std::string s = l ? l : "(null)";
        std::free(l);
        return s;
    }

    std::string base, root, profile, savedPath, savedProfile;
};

TEST_F(ToolboxPath, BaseFoldersInTheirOrderAndOnlyThoseThatHaveAnOwner)
{
    char **dirs = ToolboxBaseDirs(root.c_str());
    std::vector<std::string> got;
    for (char **d = dirs; *d; d++)
        got.push_back(*d);
    FreeToolboxBaseDirs(dirs);
    std::string userBase = join(join(profile, "tavix"), "toolbox");
    std::string rootBase = join(root, "toolbox");
    EXPECT_EQ(got, (std::vector<std::string>{join(userBase, "2026"), userBase, join(rootBase, "2026"), rootBase}));

    hosttest_set_env(HOST_USER_PROFILE_VARIABLE, nullptr);
    dirs = ToolboxBaseDirs(nullptr);
    EXPECT_EQ(dirs[0], nullptr);
    FreeToolboxBaseDirs(dirs);
}

TEST_F(ToolboxPath, MarkersDecideWhetherAndWhereAToolboxGoes)
{
    std::string plain = toolbox("root/toolbox", "plain");
    toolbox("root/toolbox", "nobin", false);
    toolbox("root/toolbox", "off", true, false, true);
    fixture_file(join(dir("root/toolbox"), "a-file"), "");
    std::string user = toolbox("profile/tavix/toolbox/2026", "user");
    // The user's toolboxes are scanned first, so they come first unless a
    // later one asks to go in front.
    EXPECT_EQ(list(), user + kSep + plain);

    std::string front = toolbox("root/toolbox/2026", "front", true, true);
    EXPECT_EQ(list(), front + kSep + user + kSep + plain);
}

TEST_F(ToolboxPath, ALaterOverrideGoesInFrontOfAnEarlierOneWithoutEmptyElements)
{
    std::string a = toolbox("profile/tavix/toolbox", "A", true, true);
    std::string b = toolbox("root/toolbox/2026", "B", true, true);
    // The first prepend to an empty list leaves no trailing separator: an
    // empty element of PATH would name the working folder on POSIX.
    EXPECT_EQ(list(), b + kSep + a);
}

TEST_F(ToolboxPath, AFolderWithTheSeparatorInItsPathIsLeftOut)
{
    std::string plain = toolbox("root/toolbox", "plain");
    toolbox("root/toolbox", "two" + kSep + "parts");
    toolbox("root/toolbox/2026", "front" + kSep, true, true);
    // The separator higher up leaves out every toolbox below it.
    hosttest_set_env(HOST_USER_PROFILE_VARIABLE, join(base, "pro" + kSep + "file").c_str());
    toolbox("pro" + kSep + "file/tavix/toolbox", "user");
    EXPECT_EQ(list(), plain);
}

TEST_F(ToolboxPath, VentraneMayGoInFrontOnlyFromTheYearFolder)
{
    toolbox("root/toolbox", "Ventrane", true, true);
    EXPECT_EQ(list(), "");
    std::string year = toolbox("root/toolbox/2026", "Ventrane", true, true);
    EXPECT_EQ(list(), year);
    hosttest_remove_tree(join(root, "toolbox"));
    std::string appended = toolbox("root/toolbox", "Ventrane");
    EXPECT_EQ(list(), appended);
}

TEST_F(ToolboxPath, ArgumentsDecideWhetherPathIsExtended)
{
    std::string bin = toolbox("root/toolbox", "tb");
    struct Case {
        std::vector<std::string> args;
        bool extended;
        std::vector<std::string> left; /* arguments after the call */
    };
    const std::vector<Case> cases = {
        {{"kernhost"}, true, {"kernhost"}},
        {{"kernhost", "-q"}, true, {"kernhost", "-q"}},
        {{"kernhost", "-b", "lib"}, false, {"kernhost", "-b", "lib"}},
        {{"kernhost", "-blib"}, false, {"kernhost", "-blib"}},
        {{"kernhost", "-b", "lib", "-B"}, true, {"kernhost", "-b", "lib", "-B"}},
        {{"kernhost", "-B"}, true, {"kernhost", "-B"}},
        // Only -b itself names a library folder, not any option with a b.
        {{"kernhost", "--strip-debug-info"}, true, {"kernhost", "--strip-debug-info"}},
        {{"kernhost", "-x", "--env-setup"}, false, {"kernhost", "-x"}},
        // --env-setup goes wherever it stands; the last argument stays.
        {{"kernhost", "--env-setup", "-x", "last"}, false, {"kernhost", "-x", "last"}},
    };
    for (const Case &c : cases) {
        hosttest_set_env("PATH", "start");
        std::vector<char *> argv;
        for (const std::string &a : c.args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        int argc = (int)c.args.size();
        SetupToolboxPath(root.c_str(), nullptr, &argc, argv.data());
        std::vector<std::string> left(argv.begin(), argv.begin() + argc);
        std::string what = c.args.back();
        EXPECT_EQ(left, c.left) << what;
        EXPECT_EQ(argv[argc], nullptr) << what;
        EXPECT_EQ(env("PATH"), c.extended ? "start" + kSep + bin : "start") << what;
    }
}

TEST_F(ToolboxPath, AnEmptyOrMissingPathGetsNoEmptyElement)
{
    std::string bin = toolbox("root/toolbox", "tb");
    char arg0[] = "kernhost";
    char *argv[] = {arg0, nullptr};
    for (const char *start : {"", (const char *)nullptr}) {
        hosttest_set_env("PATH", start);
        int argc = 1;
        SetupToolboxPath(root.c_str(), nullptr, &argc, argv);
        EXPECT_EQ(env("PATH"), bin);
    }
}

TEST_F(ToolboxPath, PathProbe)
{
    std::string d = dir("probe");
    std::string f = join(d, "file.txt");
    fixture_file(f, "12345");
    PathProbe p;
    ASSERT_TRUE(StatPath(f.c_str(), &p, 1));
    EXPECT_TRUE(p.exists);
    EXPECT_FALSE(p.isDirectory);
    EXPECT_EQ(p.size, 5);
    EXPECT_EQ(p.accessTime, 0);
    EXPECT_GT(p.modifyTime, 0);
    for (const std::string &path : {d, d + HOST_DIR_SEPARATOR, d + "/"}) {
        ASSERT_TRUE(StatPath(path.c_str(), &p, 1)) << path;
        EXPECT_TRUE(p.isDirectory) << path;
    }
    EXPECT_FALSE(StatPath(join(d, "missing").c_str(), &p, 1));
    EXPECT_FALSE(p.exists);

    // A path longer than the probe takes is refused, never probed cut short.
    std::string longPath = f + std::string(PATH_PROBE_MAX, 'x');
    EXPECT_FALSE(StatPath(longPath.c_str(), &p, 1));
}

TEST_F(ToolboxPath, TheProbesLimitCountsCharactersNotBytes)
{
    // Letters beyond ASCII take two bytes each in UTF-8 but one character
    // in the path the system sees: a folder whose path is well within the
    // limit in characters and beyond it in bytes is still found, and so is
    // a toolbox under it.
    std::string letters;
    for (int i = 0; i < 60; i++)
        letters += "\xC3\xA4";
    std::string rel = "root/toolbox/" + letters + "/" + letters;
    std::string bin = toolbox(rel.substr(0, rel.rfind('/')), letters);
    std::string deep = bin.substr(0, bin.rfind(HOST_DIR_SEPARATOR));
    ASSERT_GT(deep.size(), (size_t)PATH_PROBE_MAX);
    PathProbe p;
    ASSERT_TRUE(hosttest_exists(deep.c_str(), utf16_of(deep).c_str()));
    EXPECT_TRUE(StatPath(deep.c_str(), &p, 1)) << deep.size() << " bytes";
    EXPECT_TRUE(p.isDirectory);

    std::string base = join(join(root, "toolbox"), letters);
    char *list = nullptr;
    size_t capacity = 0;
    list = ScanToolboxDir(base.c_str(), HOST_BIN_FOLDER, static_cast<char *>(std::calloc(1, 1)),
                          &capacity, kSep.c_str());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::string(list), bin);
    std::free(list);
}

TEST_F(ToolboxPath, ADriveRootKeepsItsSeparator)
{
    if (!HOST_IS_WINDOWS)
        GTEST_SKIP() << "drive roots exist on Windows only";
    PathProbe p;
    EXPECT_TRUE(StatPath("C:\\", &p, 1));
    EXPECT_TRUE(p.isDirectory);
}

TEST_F(ToolboxPath, EnvironmentAndStatusWrappers)
{
    EXPECT_EQ(putenvUTF8("TAVIX_KH_TEST=v\xC3\xA4lue"), 0);
    EXPECT_EQ(env("TAVIX_KH_TEST"), "v\xC3\xA4lue");
    EXPECT_EQ(putenvUTF8("TAVIX_KH_TEST="), 0);
    EXPECT_EQ(env("TAVIX_KH_TEST"), "(unset)");
    EXPECT_EQ(putenvUTF8("=x"), -1);
    EXPECT_EQ(putenvUTF8("no-assignment"), -1);

    std::string named = join(dir("n\xC3\xA4me"), "f");
    fixture_file(named, "abc");
    HostStat st;
    ASSERT_EQ(statUTF8(named.c_str(), &st), 0);
    EXPECT_EQ(st.size, 3);
    EXPECT_EQ(statUTF8("\xFF\xFE", &st), -1);
}

}

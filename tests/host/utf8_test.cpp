// The UTF-8 file, directory and environment wrappers, natively and under
// Wine: each name is made by its UTF-16 form on Windows (its byte form on
// POSIX) without the wrappers, then reached through them by its UTF-8 form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "host/fileio.h"
#include "host/platform.h"
#include "host/testing.h"
#include "host/utf8.h"
#include "probe_run.h"

namespace {

// Checks that a name given in UTF-8 reaches the same file, folder or environment value as the
// system's own form of it. A table pairs the two spellings of each name, and the fixture turns
// both into full paths under one temporary root. An object is made on one side and looked for on
// the other, so a wrapper that garbled names the same way in both directions would still be
// caught. Directory listings pass through a helper that gathers them into a set and frees what the
// lister allocated. The last tests cover bytes that are not UTF-8, conversion from wide text, and
// what a child process finds in its environment.
struct Name {
    const char *label;
    const char *utf8;
    const char16_t *utf16;
};

// The rows use UTF-8 sequences of two, three and four bytes, and plain ASCII. The character
// outside the BMP is a surrogate pair in UTF-16, so it has two units there against four bytes
// here.
const Name kNames[] = {
    {"accented", "caf\xC3\xA9-\xC3\xBC", u"caf\u00E9-\u00FC"},
    {"cjk", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", u"\u65E5\u672C\u8A9E"},
    {"outside the BMP", "emoji-\xF0\x9F\x98\x80", u"emoji-\U0001F600"},
    {"plain", "plain name.txt", u"plain name.txt"},
};

class Utf8Files : public TempDirTest {
protected:
    std::string path(const char *name) const { return join_path(root, name); }
    // Root is widened byte by byte, which is right for ASCII alone: a byte of 0x80 or more would
    // become a wrong unit, and the two spellings would name different places.
    std::u16string path16(const char16_t *name) const
    {
        std::u16string r(root.begin(), root.end()); // the temporary folder is ASCII
        return r + (char16_t)HOST_DIR_SEPARATOR + name;
    }
};

// Takes over the array and each string in it. A null result gives an empty set, which cannot be
// mistaken for an empty folder, since that still lists "." and "..". A set hides order and
// duplicates, so a caller that cares about repeated entries has to compare the count too.
std::set<std::string> listing(const std::string &dir, int *count)
{
    char **names = ListDirectory(dir.c_str(), count);
    std::set<std::string> out;
    if (names == nullptr)
        return out;
    for (int i = 0; i < *count; i++) {
        out.insert(names[i]);
        std::free(names[i]);
    }
    std::free(names);
    return out;
}

// Takes each name through two lives: made by the system and used by the wrappers, then the
// reverse. Both end with the file removed, so the next name starts in an empty folder.
TEST_F(Utf8Files, NonAsciiFilesAreCreatedOpenedListedAndRemoved)
{
    for (const Name &n : kNames) {
        SCOPED_TRACE(n.label);
        std::string p = path(n.utf8);
        std::u16string p16 = path16(n.utf16);

        // Made by the system's own form, read through the wrappers.
        ASSERT_TRUE(hosttest_make_file(p.c_str(), p16.c_str(), "content"));
        FILE *f = fopenUTF8(p.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // Zero-filled and read to at most 15 bytes, so the text is terminated whatever arrives.
        char buf[16] = {};
        EXPECT_EQ(std::fread(buf, 1, sizeof buf - 1, f), 7u);
        std::fclose(f);
        EXPECT_STREQ(buf, "content");

        int fd = sopenUTF8(p.c_str(), O_RDONLY, 0);
        EXPECT_GE(fd, 0);
        // The line before has already recorded a failed open; the short circuit keeps an invalid
        // descriptor from being closed.
        EXPECT_TRUE(fd < 0 || hosttest_close_descriptor(fd));

        int count = 0;
        EXPECT_TRUE(listing(root, &count).count(n.utf8));
        EXPECT_EQ(unlinkUTF8(p.c_str()), 0);
        EXPECT_FALSE(hosttest_exists(p.c_str(), p16.c_str()));

        // Made through the wrappers, seen by the system's own form.
        f = fopenUTF8(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        EXPECT_TRUE(hosttest_exists(p.c_str(), p16.c_str()));
        // Without O_CREAT this succeeds only if the file is there, so both wrappers must have
        // turned the name into the same one.
        fd = sopenUTF8(p.c_str(), O_WRONLY | O_TRUNC, 0);
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(fd < 0 || hosttest_close_descriptor(fd));
        EXPECT_EQ(unlinkUTF8(p.c_str()), 0);
        // The second removal must fail, which shows that the first took the file away and did not
        // merely report success.
        EXPECT_EQ(unlinkUTF8(p.c_str()), -1);
        EXPECT_EQ(fopenUTF8(p.c_str(), "rb"), nullptr);
    }
}

// Each mode means what fopen makes of it: where it reads and writes, and
// whether it keeps, empties or makes the file. The Windows build opens its
// files without inheritance through the descriptor call, which reads the
// mode itself.
TEST_F(Utf8Files, EveryModeOpensAsFopenWould)
{
    struct Case {
        const char *mode;
        bool fileThere;
        const char *read;  // from the start, after writing "x"; null: not readable
        const char *after; // the file once closed; null: no stream
    };
    // On "old\n", r+ writes over the first byte and gives "xld\n", w empties the file and leaves
    // "x", and a writes at the end and gives "old\nx". Without a file, w and a make one while r
    // and r+ fail.
    const Case cases[] = {
        {"r", true, "old\n", "old\n"},        {"rb", true, "old\n", "old\n"},
        {"rt", true, "old\n", "old\n"},       {"r+", true, "xld\n", "xld\n"},
        {"rb+", true, "xld\n", "xld\n"},      {"r+b", true, "xld\n", "xld\n"},
        {"w", true, nullptr, "x"},            {"wb", true, nullptr, "x"},
        {"w+", true, "x", "x"},               {"a", true, nullptr, "old\nx"},
        {"ab", true, nullptr, "old\nx"},      {"at", true, nullptr, "old\nx"},
        {"a+", true, "old\nx", "old\nx"},     {"w", false, nullptr, "x"},
        {"a", false, nullptr, "x"},           {"r", false, nullptr, nullptr},
        {"r+", false, nullptr, nullptr},
    };
    const std::string p = path("mode.txt");
    // Reads in binary, so the bytes on disk are compared without line end translation. A missing
    // file gives "(none)", which no row expects, and so is told from an empty one.
    auto contents = [&]() {
        std::string text;
        FILE *f = fopenUTF8(p.c_str(), "rb");
        if (f == nullptr)
            return std::string("(none)");
        for (int c; (c = std::fgetc(f)) != EOF;)
            text += (char)c;
        std::fclose(f);
        return text;
    };
    for (const Case &c : cases) {
        const std::string why = std::string(c.mode) + (c.fileThere ? " on a file" : " without one");
        // The result is ignored because there may be nothing to remove, as in the first round.
        unlinkUTF8(p.c_str());
        if (c.fileThere) {
            FILE *made = fopenUTF8(p.c_str(), "wb");
            ASSERT_NE(made, nullptr) << why;
            std::fputs("old\n", made);
            std::fclose(made);
        }
        FILE *f = fopenUTF8(p.c_str(), c.mode);
        if (c.after == nullptr) {
            EXPECT_EQ(f, nullptr) << why;
            // The failure has to be that of a missing file; a mode refused for another reason
            // would not do.
            EXPECT_EQ(errno, ENOENT) << why;
            if (f != nullptr)
                std::fclose(f);
            continue;
        }
        ASSERT_NE(f, nullptr) << why;
        // Modes beginning with w or a can write by their first letter, and those beginning with r
        // only with a plus.
        if (c.mode[0] != 'r' || std::strchr(c.mode, '+')) {
            EXPECT_NE(std::fputc('x', f), EOF) << why;
        }
        if (c.read != nullptr) {
            // C requires a positioning call between writing and reading on one stream. Going to
            // the start also lets a+ show "old\nx" from its first byte.
            ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0) << why;
            std::string seen;
            for (int ch; (ch = std::fgetc(f)) != EOF;)
                seen += (char)ch;
            EXPECT_EQ(seen, c.read) << why;
        }
        // Buffered output may fail as late as the close, so its result counts, and the contents
        // are read only after it.
        EXPECT_EQ(std::fclose(f), 0) << why;
        EXPECT_EQ(contents(), c.after) << why;
    }
    EXPECT_EQ(fopenUTF8(p.c_str(), "q"), nullptr) << "a mode that names no access";
}

// The descriptor calls behind the help databases take the same UTF-8 names:
// a database in a folder named in the user's language opens, and one made
// there is found again under the name it was given.
TEST_F(Utf8Files, DescriptorCallsOpenAndCreateNonAsciiNames)
{
    const HostFileOps *io = host_file_system_ops();
    for (const Name &n : kNames) {
        SCOPED_TRACE(n.label);
        std::string p = path(n.utf8);
        std::u16string p16 = path16(n.utf16);

        ASSERT_TRUE(hosttest_make_file(p.c_str(), p16.c_str(), "content"));
        int fd = io->open(p.c_str(), HOST_FILE_READ);
        ASSERT_GE(fd, 0);
        char buf[16] = {};
        EXPECT_EQ(io->read(fd, buf, sizeof buf - 1), 7);
        EXPECT_STREQ(buf, "content");
        EXPECT_EQ(io->close(fd), 0);
        ASSERT_EQ(unlinkUTF8(p.c_str()), 0);

        // The file made by the system has just been removed, so this open must create one.
        fd = io->open(p.c_str(), HOST_FILE_RDWR | HOST_FILE_CREATE);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(io->write(fd, "made", 4), 4);
        EXPECT_EQ(io->close(fd), 0);
        EXPECT_TRUE(hosttest_exists(p.c_str(), p16.c_str()));
        int count = 0;
        // Comparing the whole listing also catches a second file left under a garbled spelling.
        EXPECT_EQ(listing(root, &count), (std::set<std::string>{".", "..", n.utf8}));
        EXPECT_EQ(unlinkUTF8(p.c_str()), 0);
    }
}

TEST_F(Utf8Files, NonAsciiDirectoriesAreEnteredListedAndReported)
{
    // The working directory belongs to the whole process, so it is kept here and restored in each
    // round; later tests would otherwise start inside this test's folder.
    char before[4096];
    ASSERT_NE(getcwdUTF8(before, sizeof before), nullptr);
    for (const Name &n : kNames) {
        SCOPED_TRACE(n.label);
        std::string p = path(n.utf8);
        ASSERT_TRUE(hosttest_make_dir(p.c_str(), path16(n.utf16).c_str()));
        ASSERT_EQ(chdirUTF8(p.c_str()), 0);
        char cwd[4096];
        ASSERT_NE(getcwdUTF8(cwd, sizeof cwd), nullptr);
        std::string here = cwd;
        // Only the end is compared, because the system may report the temporary folder in another
        // spelling, for example with its links resolved.
        EXPECT_EQ(here.substr(here.size() - std::strlen(n.utf8)), n.utf8);

        // The buffer bounds what is returned: one byte short fails cleanly.
        errno = 0;
        // A path of n bytes needs n + 1 with its terminator: a size of n is refused with ERANGE,
        // and one byte more is enough.
        EXPECT_EQ(getcwdUTF8(cwd, here.size()), nullptr);
        EXPECT_EQ(errno, ERANGE);
        EXPECT_NE(getcwdUTF8(cwd, here.size() + 1), nullptr);

        int count = 0;
        EXPECT_EQ(listing(p, &count), (std::set<std::string>{".", ".."}));
        // The count shows an entry listed twice, which the set would swallow.
        EXPECT_EQ(count, 2);
        ASSERT_EQ(chdirUTF8(before), 0);
    }
    EXPECT_EQ(chdirUTF8(path("missing").c_str()), -1);
}

TEST_F(Utf8Files, ListDirectoryGrowsPastItsFirstArraysAndReportsMissingDirectories)
{
    std::set<std::string> want = {".", ".."};
    for (int i = 0; i < 120; i++) {
        std::string name = "entry-" + std::to_string(i) + "-\xC3\xA9";
        std::u16string name16(u"entry-");
        // The digits are ASCII, so each widens to the same character, and both spellings of the
        // name stay in step.
        for (char c : std::to_string(i))
            name16 += (char16_t)c;
        name16 += u"-\u00E9";
        ASSERT_TRUE(hosttest_make_file(path(name.c_str()).c_str(), path16(name16.c_str()).c_str(), ""));
        want.insert(name);
    }
    int count = 0;
    EXPECT_EQ(listing(root, &count), want);
    // 120 files and the two dot entries.
    EXPECT_EQ(count, 122);

    // A value no listing here would give shows that a failure leaves the count untouched.
    count = 12345;
    errno = 0;
    EXPECT_EQ(ListDirectory(path("missing").c_str(), &count), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(count, 12345);
    EXPECT_EQ(ListDirectory(nullptr, &count), nullptr);
}

TEST_F(Utf8Files, ListDirectoryTakesPathsLongerThanAFixedBuffer)
{
    std::string p = root;
    std::u16string p16(root.begin(), root.end());
    const std::string part(60, 'd');
    // Each round adds a separator and 60 letters, 61 bytes: a root of 20 bytes ends at 325 after
    // five rounds, well beyond the 260 characters of the classic Windows limit.
    while (p.size() < 320) {
        p = join_path(p, part);
        p16 += (char16_t)HOST_DIR_SEPARATOR;
        p16 += std::u16string(part.begin(), part.end());
        if (!hosttest_make_dir(p.c_str(), p16.c_str()))
            GTEST_SKIP() << "this host cannot make a path of " << p.size() << " bytes";
    }
    int count = 0;
    EXPECT_EQ(listing(p, &count), (std::set<std::string>{".", ".."}));
}

TEST_F(Utf8Files, TextThatIsNotUtf8NamesNoFileOnWindowsAndItsOwnBytesOnPosix)
{
    // FF and FE occur in no UTF-8 text. Windows would have to convert them to UTF-16, while POSIX
    // takes a name as plain bytes.
    const std::string bad = path("bad\xFF\xFEname");
    FILE *f = fopenUTF8(bad.c_str(), "wb");
    if (HOST_IS_WINDOWS) {
        // Converting with replacement characters would have made "bad??name".
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(sopenUTF8(bad.c_str(), O_WRONLY | O_CREAT, 0666), -1);
        EXPECT_EQ(unlinkUTF8(bad.c_str()), -1);
        EXPECT_EQ(chdirUTF8(bad.c_str()), -1);
        EXPECT_EQ(getenvUTF8("PATH\xFF"), nullptr);
        EXPECT_EQ(FindFirstFileUTF8(bad.c_str(), nullptr), HOST_INVALID_FIND_HANDLE);
        int count = 0;
        // None of the refused calls may have left a file under a substituted name.
        EXPECT_EQ(listing(root, &count), (std::set<std::string>{".", ".."}));
    } else {
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        int count = 0;
        EXPECT_EQ(listing(root, &count), (std::set<std::string>{".", "..", "bad\xFF\xFEname"}));
        EXPECT_EQ(unlinkUTF8(bad.c_str()), 0);
    }
}

TEST(Utf8Text, WideToUtf8EncodesEveryPlaneAndRefusesLoneSurrogates)
{
    struct Case {
        std::wstring wide;
        const char *utf8; // null: refused
    };
    // With 16-bit units the character is the pair D83D DE00: 0x3D * 0x400 + 0x200 + 0x10000 =
    // 0x1F600, the single unit used where wchar_t is wider.
    std::wstring emoji = sizeof(wchar_t) == 2 ? std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}
                                              : std::wstring(1, wchar_t(0x1F600));
    const Case cases[] = {
        {L"", ""},
        {L"ascii", "ascii"},
        {std::wstring{wchar_t(0xE9), wchar_t(0x65E5)}, "\xC3\xA9\xE6\x97\xA5"},
        {emoji, "\xF0\x9F\x98\x80"},
        {std::wstring{L'a', wchar_t(0xD800), L'b'}, nullptr},
        {std::wstring{wchar_t(0xDC00)}, nullptr},
    };
    for (const Case &c : cases) {
        char *got = WideToUTF8(c.wide.c_str());
        if (c.utf8 == nullptr) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.utf8);
        }
        // Freeing null does nothing, so the refused rows may pass through here too.
        std::free(got);
    }
    EXPECT_EQ(WideToUTF8(nullptr), nullptr);
}

TEST(Utf8Environment, UnsetEmptyAndNonAsciiValuesAsAChildSeesThem)
{
    const char *value = "wert-\xC3\xA9-\xE6\x97\xA5-\xF0\x9F\x98\x80";
    hosttest_set_env("TAVIX_TEST_SET", value);
    hosttest_set_env("TAVIX_TEST_EMPTY", "");
    // Null removes the variable, so one set in the surrounding environment cannot disturb the
    // test.
    hosttest_set_env("TAVIX_TEST_UNSET", nullptr);

    // In this process: set and unset (an empty value cannot be given to the
    // Windows C library of this process; the child below sees it).
    char *got = getenvUTF8("TAVIX_TEST_SET");
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, value);
    std::free(got);
    EXPECT_EQ(getenvUTF8("TAVIX_TEST_UNSET"), nullptr);

    std::string dir = hosttest_temp_dir();
    std::string out = join_path(dir, "env.txt");
    // The probe writes a line for each variable named: an equals sign with the value, or the word
    // unset. The sign tells an empty value from a missing one.
    ASSERT_EQ(run_probe(probe_program(), {"env", out, "TAVIX_TEST_SET", "TAVIX_TEST_EMPTY", "TAVIX_TEST_UNSET"},
                        nullptr),
              0);
    EXPECT_EQ(read_lines(out), (std::vector<std::string>{std::string("=") + value, "=", "unset"}));
    // There is no fixture here, so the folder and the variables are cleared by hand, and later
    // children do not inherit them.
    hosttest_remove_tree(dir);
    hosttest_set_env("TAVIX_TEST_SET", nullptr);
    hosttest_set_env("TAVIX_TEST_EMPTY", nullptr);
}

} // namespace

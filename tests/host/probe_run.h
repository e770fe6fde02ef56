// Starting the host_probe child from a test and reading back what it wrote.
#ifndef TAVIX_TESTS_HOST_PROBE_RUN_H
#define TAVIX_TESTS_HOST_PROBE_RUN_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/filesys.h"
#include "host/platform.h"
#include "host/spawn.h"
#include "host/testing.h"
#include "host/utf8.h"

inline std::string join_path(const std::string &a, const std::string &b)
{
    return a + HOST_DIR_SEPARATOR + b;
}

/* The probe is built beside the test programs. */
inline std::string probe_program()
{
    char *exe = host_executable_path();
    std::string dir = exe ? exe : "";
    std::free(exe);
    size_t cut = dir.find_last_of(HOST_IS_WINDOWS ? "\\/" : "/");
    return join_path(dir.substr(0, cut == std::string::npos ? 0 : cut), "host_probe" HOST_PROGRAM_SUFFIX);
}

inline std::vector<std::string> read_lines(const std::string &path)
{
    std::vector<std::string> lines;
    FILE *f = fopenUTF8(path.c_str(), "rb");
    if (f == nullptr)
        return lines;
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += (char)c;
        }
    }
    std::fclose(f);
    return lines;
}

/* Runs program MODE OUT ARGS... in directory (null: ours), with the
** descriptors of keep passed on; the exit status, or -1 when it did not
** start. The 32-bit build's programs run under an emulator, so the child is
** started through it too. */
inline int run_probe(const std::string &program, const std::vector<std::string> &args, const char *directory,
                     const int *keep = nullptr)
{
    std::vector<const char *> argv;
#ifdef TAVIX_TEST_LAUNCHER
    argv.push_back(TAVIX_TEST_LAUNCHER);
#endif
    argv.push_back(program.c_str());
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    HostProcessInfo info = {};
    if (!CreateProcessUTF8(nullptr, argv.data(), nullptr, nullptr, 1, 0, nullptr, directory, nullptr, keep, &info))
        return -1;
    return hosttest_wait(&info);
}

/* The UTF-16 form of a UTF-8 fixture name, which the Windows fixture helpers
** name files by. */
inline std::u16string utf16_of(const std::string &s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n && i + k < s.size(); k++)
            cp = cp << 6 | ((unsigned char)s[i + k] & 0x3F);
        i += (size_t)n;
        if (cp >= 0x10000) {
            out += (char16_t)(0xD800 + ((cp - 0x10000) >> 10));
            out += (char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += (char16_t)cp;
        }
    }
    return out;
}

/* A test that works in a fresh temporary folder, removed afterwards. */
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = hosttest_temp_dir();
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override { hosttest_remove_tree(root); }
    std::string root;
};

#endif

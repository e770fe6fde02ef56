// Temporary files: a file is left in the folder only under a name its
// caller was given, even when memory runs out while the name is stored.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "host/tempfile.h"
#include "host/testing.h"
#include "host/utf8.h"
#include "tests/failing_heap.h"

namespace {

namespace fs = std::filesystem;

TEST(TempFile, NoFileIsLeftUnnamedWhenMemoryRunsOut)
{
    const std::string dir = hosttest_temp_dir();
    ASSERT_FALSE(dir.empty());
    // The folder each host takes its temporary files from.
    const char *const variables[] = {"TMPDIR", "TMP", "TEMP"};
    char *saved[3];
    for (int i = 0; i < 3; i++) {
        saved[i] = getenvUTF8(variables[i]);
        hosttest_set_env(variables[i], dir.c_str());
    }
    bool ranOut = true;
    long grant = 0;
    for (; ranOut && grant < 1000; grant++) {
        const std::string at = std::to_string(grant) + " requests served";
        std::string path;
        bool made = false;
        {
            FailingHeap heap(grant);
            try {
                made = host_create_temp_file("tvxt", path);
            } catch (const std::bad_alloc &) {
            }
            ranOut = heap.ran_out();
        }
        size_t files = 0;
        for (const fs::directory_entry &e : fs::directory_iterator(fs::u8path(dir))) {
            files++;
            EXPECT_TRUE(made && fs::equivalent(e.path(), fs::u8path(path))) << at << ": " << e.path().string();
            fs::remove(e.path());
        }
        EXPECT_EQ(files, made ? 1u : 0u) << at;
    }
    EXPECT_FALSE(ranOut);
    for (int i = 0; i < 3; i++) {
        hosttest_set_env(variables[i], saved[i]);
        free(saved[i]);
    }
    hosttest_remove_tree(dir);
}

} // namespace

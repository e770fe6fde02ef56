// Running the test driver term_driver (built beside the tests) and reading
// what it wrote.
#ifndef TAVIX_TESTS_TAVIXTERM_DRIVER_RUN_H
#define TAVIX_TESTS_TAVIXTERM_DRIVER_RUN_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/filesys.h"
#include "host/platform.h"
#include "host/testing.h"
#include "host/testing_child.h"
#include "host/utf8.h"
#include "test_files.h"

inline std::string DriverProgram()
{
    char *exe = host_executable_path();
    std::string dir = exe ? exe : "";
    std::free(exe);
    size_t cut = dir.find_last_of(HOST_IS_WINDOWS ? "\\/" : "/");
    return dir.substr(0, cut == std::string::npos ? 0 : cut + 1) + "term_driver" HOST_PROGRAM_SUFFIX;
}

inline void WriteFile(const std::string &path, const std::string &text)
{
    FILE *f = fopenUTF8(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Runs the driver with empty standard input; its standard output, or a
// failure when it does not end with status 0 within 30 seconds.
inline std::string RunDriver(const std::string &dir, std::vector<std::string> args)
{
    args.insert(args.begin(), DriverProgram());
    const std::string out = dir + "/driver.out", err = dir + "/driver.err";
    HostTestChild child;
    EXPECT_TRUE(hosttest_child_start(args, out, err, {}, &child)) << args[0];
    int status = hosttest_child_wait(&child, 30000);
    EXPECT_EQ(status, 0) << ReadFile(err);
    return WithoutCR(ReadFile(out));
}

#endif

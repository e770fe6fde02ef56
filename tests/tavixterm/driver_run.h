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

inline std::string DriverProgram()
{
    char *exe = host_executable_path();
    std::string dir = exe ? exe : "";
    std::free(exe);
    size_t cut = dir.find_last_of(HOST_IS_WINDOWS ? "\\/" : "/");
    return dir.substr(0, cut == std::string::npos ? 0 : cut + 1) + "term_driver" HOST_PROGRAM_SUFFIX;
}

inline std::string ReadFile(const std::string &path)
{
    std::string text;
    FILE *f = fopenUTF8(path.c_str(), "rb");
    if (f == nullptr)
        return text;
    for (int c; (c = std::fgetc(f)) != EOF;)
        text += (char)c;
    std::fclose(f);
    return text;
}

inline void WriteFile(const std::string &path, const std::string &text)
{
    FILE *f = fopenUTF8(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Text without the carriage returns that Windows text mode adds.
inline std::string WithoutCR(std::string text)
{
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    return out;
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

// kernhost and the stand-in engine copied from beside the test program into
// the bin folder of a temporary installation, as tavixterm finds them.
#ifndef TAVIX_TESTS_TAVIXTERM_KERNHOST_INSTALL_H
#define TAVIX_TESTS_TAVIXTERM_KERNHOST_INSTALL_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/platform.h"
#include "host/testing.h"
#include "host/testing_child.h"
#include "probe_run.h"

/* Fills *kernhost with the installed program's path; fails the test when a
   file cannot be put in place. */
inline void InstallKernhost(const std::string &root, std::string *kernhost)
{
    char *exe = host_executable_path();
    std::string self = exe ? exe : "";
    std::free(exe);
    std::string built = self.substr(0, self.find_last_of(HOST_IS_WINDOWS ? "\\/" : "/"));
    std::string bin = join_path(root, HOST_BIN_FOLDER);
    std::u16string bin16(bin.begin(), bin.end()); /* the temporary folder's path is ASCII */
    ASSERT_TRUE(hosttest_make_dir(bin.c_str(), bin16.c_str()));
    std::vector<std::string> files = {"kernhost" HOST_PROGRAM_SUFFIX, HOST_ENGINE_LIBRARY};
    if (HOST_IS_WINDOWS)
        files.push_back("fpsupport.dll");
    for (const std::string &f : files)
        ASSERT_TRUE(hosttest_copy_file(join_path(built, f), join_path(bin, f))) << f;
    *kernhost = join_path(bin, "kernhost" HOST_PROGRAM_SUFFIX);
}

#endif

// Folders and files of a fixture tree made by their UTF-8 names on both
// hosts.
#ifndef TAVIX_TESTS_KERNHOST_FIXTURE_H
#define TAVIX_TESTS_KERNHOST_FIXTURE_H

#include <string>

#include "host/testing.h"
#include "probe_run.h"

inline bool fixture_dir(const std::string &path)
{
    return hosttest_make_dir(path.c_str(), utf16_of(path).c_str());
}

inline bool fixture_file(const std::string &path, const std::string &content = "")
{
    return hosttest_make_file(path.c_str(), utf16_of(path).c_str(), content);
}

#endif

// Folders and files of a fixture tree made by their UTF-8 names on both
// hosts (Windows is given the UTF-16 form the fixture helpers want).
#ifndef TAVIX_TESTS_KERNHOST_FIXTURE_H
#define TAVIX_TESTS_KERNHOST_FIXTURE_H

#include <string>

#include "host/testing.h"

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

inline bool fixture_dir(const std::string &path)
{
    return hosttest_make_dir(path.c_str(), utf16_of(path).c_str());
}

inline bool fixture_file(const std::string &path, const std::string &content = "")
{
    return hosttest_make_file(path.c_str(), utf16_of(path).c_str(), content);
}

#endif

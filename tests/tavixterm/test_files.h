// Reading the files that tests and the test driver leave behind.
#ifndef TAVIX_TESTS_TAVIXTERM_TEST_FILES_H
#define TAVIX_TESTS_TAVIXTERM_TEST_FILES_H

#include <cstdio>
#include <string>

#include "host/utf8.h"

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

// Text without the carriage returns that Windows text mode adds.
inline std::string WithoutCR(const std::string &text)
{
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    return out;
}

#endif

// Standard output's characters through the echo log, plain or HTML (the
// first byte picks the file: .txt, .html or .HTML), then a line feed. The
// text is kept: the log, its tags taken out and its entities read, is the
// output with each complete colour sequence (ESC [ up to ten numbers
// separated by ';', then 'm') taken out, every other escape shown as
// "<ESC>" and the sequence read so far as the escape reader reproduces it
// (each number as read, up to its limit, with the ';' after it). The last
// line feed ends any sequence still open.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/ifvars.h"
#include "host/tempfile.h"
#include "host/utf8.h"
#include "tavixterm/echolog.h"
#include "tavixterm/escapes.h"

namespace {

std::string g_base;

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// What the log's text must be for the characters s, mark standing for an
// escape character that is shown.
std::string expected(const std::string &s, const char *mark)
{
    std::string out;
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        if (s[i] != TTY_ESC) {
            out += s[i++];
            continue;
        }
        if (i + 1 >= n) break;                  // held at the end
        if (s[i + 1] != '[') {
            out += mark;                        // the next character as it comes
            i++;
            continue;
        }
        size_t j = i + 2;
        std::string read;
        for (int count = 0;;) {
            int number = 0;
            bool digits = false;
            for (; j < n && isDigit((uint8_t)s[j]); j++) {
                const int d = s[j] - '0';
                number = number > (TTY_SGR_NUMBER_LIMIT - d) / 10 ? TTY_SGR_NUMBER_LIMIT : number * 10 + d;
                digits = true;
            }
            if (j >= n) return out;             // still open at the end
            if ((s[j] == ';' || s[j] == 'm') && count < TTY_SGR_PARAMETERS) {
                count++;
                if (s[j++] == 'm') break;       // a colour: no text
                read += std::to_string(number) + ";";
                continue;
            }
            out += mark + std::string("[") + read + (digits ? std::to_string(number) : "");
            break;                              // the character that ended it as it comes
        }
        i = j;
    }
    return out;
}

std::string readFile(const std::string &name)
{
    std::string text;
    FILE *f = fopenUTF8(name.c_str(), "rb");
    if (f == nullptr) abort();
    for (int c; (c = fgetc(f)) != EOF;) text += (char)c;
    fclose(f);
    return text;
}

// The HTML log's text: its own tags out, its entities read.
std::string htmlText(const std::string &log)
{
    std::string out;
    for (size_t i = 0; i < log.size(); i++) {
        if (log[i] == '<') {
            size_t close = log.find('>', i);
            if (close == std::string::npos) abort();
            i = close;
            continue;
        }
        if (log[i] == '&') {
            static const char *const kEntities[][2] = {{"&quot;", "\""}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}};
            bool known = false;
            for (const auto &e : kEntities)
                if (log.compare(i, strlen(e[0]), e[0]) == 0) {
                    out += e[1];
                    i += strlen(e[0]) - 1;
                    known = true;
                    break;
                }
            if (!known) abort();
            continue;
        }
        out += log[i];
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!host_create_temp_file("fuzzecho", g_base)) abort();
    unlinkUTF8(g_base.c_str());
    initializeLumoVariables(nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096) return 0;
    static const char *const kExtensions[] = {".txt", ".html", ".HTML"};
    const std::string name = g_base + kExtensions[data[0] % 3];
    snprintf(defaultLumoVariables.echoFile, sizeof defaultLumoVariables.echoFile, "%s", name.c_str());
    if (InitializeEchoFile(&defaultLumoVariables) != 1) abort();
    const size_t preamble = readFile(name).size();
    for (size_t i = 1; i < size; i++) echoLogPutChar(data[i]);
    echoLogPutChar('\n');

    const std::string log = readFile(name).substr(preamble);
    const bool html = defaultLumoVariables.echoFileHTML != 0;
    const std::string text = html ? htmlText(log) : log;
    const std::string want =
        expected(std::string(reinterpret_cast<const char *>(data + 1), size - 1) + "\n", html ? "<ESC>" : "&lt;ESC&gt;");
    if (text != want) {
        fprintf(stderr, "log text:\n%s\nexpected:\n%s\n", text.c_str(), want.c_str());
        abort();
    }
    unlinkUTF8(name.c_str());
    return 0;
}

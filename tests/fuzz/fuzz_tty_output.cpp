// Bytes through ttyPutChar on the console channel with ansi on and an HTML
// echo log: the attributes asked of the console hold only console bits, and
// the log holds no escape character and no '<' but the tags it writes
// itself, whatever the bytes.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/ifvars.h"
#include "host/tempfile.h"
#include "host/utf8.h"
#include "tavixterm/output.h"

namespace {

const uint16_t kConsoleBits = 0x00FF | HOST_REVERSE_VIDEO | HOST_UNDERSCORE;
uint16_t g_attribute = 0x07;

int sink_read(void *, uint16_t *a)
{
    *a = g_attribute;
    return 1;
}

int sink_write(void *, uint16_t a)
{
    if (a & ~kConsoleBits)
        abort();
    g_attribute = a;
    return 1;
}

const HostAttributeSink g_sink = {nullptr, sink_read, sink_write};
std::string g_log;

bool tag_at(const std::string &text, size_t i)
{
    for (const char *tag : {"<b>", "<i>", "<u>", "<span style=\"", "</span>", "</b>", "</i>", "</u>", "<pre "})
        if (text.compare(i, strlen(tag), tag) == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The console text itself is of no interest here.
    if (freopen("/dev/null", "w", stdout) == nullptr)
        abort();
    if (!host_create_temp_file("fuzzlog", g_log))
        abort();
    unlinkUTF8(g_log.c_str());
    g_log += ".html";
    initializeLumoVariables(nullptr, nullptr);
    w_unit = stdout;
    defaultLumoVariables.ansiColour = 1;
    ttySetAttributeSink(&g_sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    snprintf(defaultLumoVariables.echoFile, sizeof defaultLumoVariables.echoFile, "%s", g_log.c_str());
    if (InitializeEchoFile(&defaultLumoVariables) != 1 || defaultLumoVariables.echoFileHTML != 1)
        abort();
    for (size_t i = 0; i < size; i++)
        ttyPutChar(TTY_CONSOLE, data[i]);
    ttyPutChar(TTY_CONSOLE, '\n');

    std::string text;
    FILE *f = fopenUTF8(g_log.c_str(), "rb");
    if (f == nullptr)
        abort();
    for (int c; (c = fgetc(f)) != EOF;)
        text += (char)c;
    fclose(f);
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == 27)
            abort();
        if (text[i] == '<' && !tag_at(text, i))
            abort();
    }
    return 0;
}

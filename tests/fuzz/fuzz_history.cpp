// A history file's contents through historyLoad, then lines as the editor
// hands them over: ordinary lines into the ring, "!!" lines into the ring
// and through historyMetaCommand, and the save at the program's end. The
// ring stays consistent (counts within bounds, every entry in use a text
// that fits its buffer and holds no line end or control byte but a tab),
// and a playback answer never names more entries than there are.
//
// Input: byte 0 the ring's size (1..32), byte 1 flags (1 time stamp,
// 2 numberlines, 4 ansi), bytes 2-3 the file's length (little-endian, cut to
// what is there), the file, then the lines, split at line feeds. Inputs
// that name another folder ("/" or "\") are passed over: file names stay
// in the fuzzer's own folder, which is emptied after every input.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/ifvars.h"
#include "host/testing.h"
#include "host/utf8.h"
#include "tavixterm/history.h"
#include "tavixterm/output.h"

namespace {

std::string g_dir;

void check_ring()
{
    const HistoryRing &r = historyRing;
    if (r.count < 0 || r.count > r.capacity || r.runCount < 0 || r.runCount > r.count)
        abort();
    if (r.capacity > 0 && (r.head < 0 || r.head >= r.capacity))
        abort();
    for (int n = 1; n <= r.count; n++) {
        const char *text = historyGet(n);
        if (text == nullptr)
            abort();
        for (const char *p = text; *p; p++)
            if ((unsigned char)*p < 32 && *p != '\t')
                abort();
    }
    for (int i = 0; i < r.capacity; i++) {
        const HistoryEntry &e = r.entries[i];
        if (e.text != nullptr && strlen(e.text) + 2 > (size_t)e.capacity)
            abort();
    }
}

void empty_folder()
{
    int count = 0;
    char **names = ListDirectory(g_dir.c_str(), &count);
    for (int i = 0; names != nullptr && i < count; i++) {
        if (strcmp(names[i], ".") != 0 && strcmp(names[i], "..") != 0)
            unlinkUTF8((g_dir + "/" + names[i]).c_str());
        free(names[i]);
    }
    free(names);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The console text itself is of no interest here.
    if (freopen("/dev/null", "w", stdout) == nullptr)
        abort();
    // Files in memory: every input writes, renames and removes some.
    const char *tmp = getenv("TMPDIR");
    std::string saved = tmp != nullptr ? tmp : "";
    hosttest_set_env("TMPDIR", "/dev/shm");
    g_dir = hosttest_temp_dir();
    hosttest_set_env("TMPDIR", tmp != nullptr ? saved.c_str() : nullptr);
    if (g_dir.empty())
        g_dir = hosttest_temp_dir();
    if (g_dir.empty() || chdirUTF8(g_dir.c_str()) != 0)
        abort();
    atexit([] { hosttest_remove_tree(g_dir); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || memchr(data, '/', size) != nullptr || memchr(data, '\\', size) != nullptr)
        return 0;
    initializeLumoVariables(nullptr, nullptr);
    defaultLumoVariables.historySize = 1 + data[0] % 32;
    defaultLumoVariables.historyTimeStamp = data[1] & 1;
    defaultLumoVariables.numberLines = (data[1] & 2) != 0;
    defaultLumoVariables.ansiColour = (data[1] & 4) != 0;
    snprintf(defaultLumoVariables.historyFile, sizeof defaultLumoVariables.historyFile, "%s/history", g_dir.c_str());
    size_t fileLength = (size_t)(data[2] | data[3] << 8);
    data += 4;
    size -= 4;
    if (fileLength > size)
        fileLength = size;
    FILE *f = fopenUTF8(defaultLumoVariables.historyFile, "wb");
    if (f == nullptr)
        abort();
    fwrite(data, 1, fileLength, f);
    fclose(f);

    historyResize();
    check_ring();
    char colours[64];
    std::string rest((const char *)data + fileLength, size - fileLength);
    for (size_t start = 0; start < rest.size();) {
        size_t end = rest.find('\n', start);
        if (end == std::string::npos)
            end = rest.size();
        std::string line = rest.substr(start, end - start);
        start = end + 1;
        // The editor's lines hold no control character but the tab.
        std::string typed;
        for (char c : line)
            if ((unsigned char)c >= 32 || c == '\t')
                typed += c;
        line = typed;
        historyAdd(line.c_str(), 0);
        if (historyIsMeta(line.c_str())) {
            int answer = historyMetaCommand(line.c_str(), colours, sizeof colours);
            if (answer > historyRing.count || -answer > historyRing.count)
                abort();
        }
        check_ring();
    }
    historySave(nullptr);
    check_ring();

    defaultLumoVariables.historySize = 0;
    historyResize();
    historyRing.loaded = 0;
    empty_folder();
    return 0;
}

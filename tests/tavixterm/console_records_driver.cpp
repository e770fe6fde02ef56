// The Windows build's console keys from the records a console hands out:
// started by console_records_test in a console of its own (a pseudo console),
// the driver writes key records into its console input and reads them back
// as tavixterm does, or takes the console into raw mode and out again.
//
//   console_records_driver OUT keys RECORDS   the key codes ttyReadKeyEvent
//                                             gives, while records wait
//   console_records_driver OUT poll RECORDS   the keys one kernel poll queues
//   console_records_driver OUT modes          the console's input mode and
//                                             code page in raw mode and after
//                                             the restore of the fatal exits
//
// RECORDS: words D:VK:CH (a key going down) or U:VK:CH (going up),
// the virtual key and the UTF-16 code unit in hexadecimal. Results go to OUT,
// one line, numbers apart by blanks.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <windows.h>

#include "host/console.h"
#include "tavixterm/keys.h"

namespace {

HANDLE open_console(const wchar_t *name)
{
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

bool parse_records(const char *text, std::vector<INPUT_RECORD> *records)
{
    std::string all = text;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find(' ', at);
        std::string word = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? all.size() : end + 1;
        if (word.empty())
            continue;
        char state = 0;
        unsigned vk = 0, ch = 0;
        if (sscanf(word.c_str(), "%c:%x:%x", &state, &vk, &ch) != 3 || (state != 'D' && state != 'U'))
            return false;
        INPUT_RECORD r = {};
        r.EventType = KEY_EVENT;
        r.Event.KeyEvent.bKeyDown = state == 'D';
        r.Event.KeyEvent.wRepeatCount = 1;
        r.Event.KeyEvent.wVirtualKeyCode = (WORD)vk;
        r.Event.KeyEvent.uChar.UnicodeChar = (WCHAR)ch;
        if (vk == VK_MENU)
            r.Event.KeyEvent.dwControlKeyState = LEFT_ALT_PRESSED;
        records->push_back(r);
    }
    return true;
}

std::string keys_read(bool poll)
{
    std::string out;
    if (poll) {
        ttyPollKeys();
        while (ttyKeyQueue.count > 0)
            out += std::to_string(ttyNextKey()) + " ";
        return out;
    }
    unsigned pending = 0;
    while (host_console_pending_events(&pending) && pending > 0) {
        int key = ttyReadKeyEvent();
        if (key != 0)
            out += std::to_string(key) + " ";
    }
    return out;
}

std::string modes(HANDLE in)
{
    const DWORD own = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;
    SetConsoleMode(in, own);
    SetConsoleOutputCP(850);
    DWORD before = 0;
    GetConsoleMode(in, &before);
    host_console_utf8_output();
    host_console_raw_mode(1);
    DWORD raw = 0;
    GetConsoleMode(in, &raw);
    UINT page = GetConsoleOutputCP();
    host_console_restore();
    DWORD after = 0;
    GetConsoleMode(in, &after);
    char text[200];
    snprintf(text, sizeof text, "raw line %d echo %d vt %d page %u; after mode kept %d page %u",
             (raw & ENABLE_LINE_INPUT) != 0, (raw & ENABLE_ECHO_INPUT) != 0, (raw & ENABLE_VIRTUAL_TERMINAL_INPUT) != 0,
             page, after == before, GetConsoleOutputCP());
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: console_records_driver OUT keys|poll RECORDS | OUT modes\n");
        return 2;
    }
    // Whatever standard handles the driver inherited, the layer must meet
    // the console.
    HANDLE in = open_console(L"CONIN$"), out = open_console(L"CONOUT$");
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "no console\n");
        return 3;
    }
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    std::string mode = argv[2], result;
    if (mode == "modes") {
        result = modes(in);
    } else if ((mode == "keys" || mode == "poll") && argc > 3) {
        std::vector<INPUT_RECORD> records;
        DWORD written = 0;
        if (!parse_records(argv[3], &records) ||
            (!records.empty() && (!WriteConsoleInputW(in, records.data(), (DWORD)records.size(), &written) ||
                                  written != records.size()))) {
            fprintf(stderr, "records not written: %s\n", argv[3]);
            return 3;
        }
        result = keys_read(mode == "poll");
    } else {
        fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    FILE *f = fopen(argv[1], "wb");
    if (f == nullptr)
        return 4;
    fprintf(f, "%s\n", result.c_str());
    fclose(f);
    return 0;
}

/*
** The Windows console: text attributes through the screen buffer of
** standard output, key records from the console input of standard input.
*/
#include "host/console.h"

#include <io.h>
#include <stdlib.h>
#include <windows.h>

namespace {

HANDLE output_handle()
{
    static HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    return h;
}

HANDLE input_handle()
{
    static HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    return h;
}

int sink_read(void *, uint16_t *attribute)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output_handle(), &info))
        return 0;
    *attribute = info.wAttributes;
    return 1;
}

int sink_write(void *, uint16_t attribute)
{
    // The text written before the change must be drawn in the old colours.
    fflush(stdout);
    return SetConsoleTextAttribute(output_handle(), attribute) != 0;
}

const HostAttributeSink g_sink = {nullptr, sink_read, sink_write};

} // namespace

extern "C" const HostAttributeSink *host_console_output(void)
{
    output_handle();
    return &g_sink;
}

// The console's code page before ours (0 while it has its own), put back by
// every exit but one: a process killed outright leaves the console in UTF-8,
// which the shell that started it reads and writes as well as its own page.
static UINT g_outputPage;

static void restore_output_page(void)
{
    if (g_outputPage != 0)
        SetConsoleOutputCP(g_outputPage);
}

extern "C" void host_console_utf8_output(void)
{
    DWORD mode;
    if (g_outputPage != 0 || !GetConsoleMode(output_handle(), &mode))
        return;
    UINT page = GetConsoleOutputCP();
    if (page == 0 || page == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8))
        return;
    g_outputPage = page;
    atexit(restore_output_page);
}

extern "C" int host_console_present(void)
{
    return GetConsoleWindow() != nullptr;
}

// _isatty answers for every character device: the NUL device and a serial
// port too, which have no console mode, no keys and no colours to read.
extern "C" int host_console_is_terminal(FILE *stream)
{
    if (stream == nullptr || _isatty(_fileno(stream)) == 0)
        return 0;
    DWORD mode;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

// Key records carry UTF-16; everything above the layer works in UTF-8, as a
// POSIX terminal delivers it. The narrow record would hold the character in
// the console's code page (or "?" for one the code page lacks), which then
// reaches the kernel, the history file and commands as text that is not
// UTF-8. So a character beyond ASCII comes out as its UTF-8 bytes, one
// record each, the way the POSIX side hands out the bytes of a terminal.
struct KeyBytes {
    unsigned char bytes[4] = {};
    int next = 0;
    int count = 0;
    wchar_t high = 0; // the first half of a pair, until its second arrives
};
static KeyBytes g_bytes;

extern "C" int host_console_read_event(HostKeyEvent *event)
{
    *event = HostKeyEvent{};
    if (g_bytes.next < g_bytes.count) {
        event->keyEvent = 1;
        event->keyDown = 1;
        event->character = g_bytes.bytes[g_bytes.next++];
        return 1;
    }
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputW(input_handle(), &record, 1, &read) || read != 1)
        return 0;
    if (record.EventType != KEY_EVENT)
        return 1;
    const KEY_EVENT_RECORD &key = record.Event.KeyEvent;
    event->keyEvent = 1;
    event->keyDown = key.bKeyDown != 0;
    event->virtualKey = key.wVirtualKeyCode;
    const wchar_t c = key.uChar.UnicodeChar;
    // A character typed as its code on the numeric keypad with Alt held (and
    // text pasted that the keyboard has no key for, which the console types
    // that way) comes with the release of Alt, the only record that holds it.
    if (!event->keyDown && key.wVirtualKeyCode == VK_MENU && c != 0) {
        event->keyDown = 1;
        event->virtualKey = 0;
    }
    if (c < 0x80) {
        event->character = (int)c;
        return 1;
    }
    // Only a key going down types; its release stays a record without a
    // character, so that no byte of it is read twice.
    event->virtualKey = 0;
    if (!event->keyDown)
        return 1;
    if (c >= 0xD800 && c <= 0xDBFF) {
        g_bytes.high = c;
        return 1;
    }
    wchar_t units[2] = {c, 0};
    int count = 1;
    if (c >= 0xDC00 && c <= 0xDFFF) {
        if (g_bytes.high == 0)
            return 1;
        units[0] = g_bytes.high;
        units[1] = c;
        count = 2;
    }
    g_bytes.high = 0;
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units, count, reinterpret_cast<char *>(g_bytes.bytes),
                                (int)sizeof g_bytes.bytes, nullptr, nullptr);
    if (n <= 0)
        return 1;
    g_bytes.count = n;
    g_bytes.next = 1;
    event->character = g_bytes.bytes[0];
    return 1;
}

extern "C" int host_console_pending_events(unsigned *count)
{
    DWORD n = 0;
    if (!GetNumberOfConsoleInputEvents(input_handle(), &n))
        return 0;
    *count = n + (unsigned)(g_bytes.count - g_bytes.next);
    return 1;
}

// Key records need no mode on a console of its own, but a console that
// stands on a terminal (Wine's) reads keys only once line input and echo are
// off; the console's own mode comes back as on POSIX. Virtual-terminal input,
// which a program before us may have left on, would hand the navigation keys
// over as the characters of their escape sequences instead of as keys.
struct InputMode {
    bool saved = false;
    volatile LONG raw = 0;
    DWORD own = 0;
};
static InputMode g_mode;

static void restore_input_mode(void)
{
    if (g_mode.raw) {
        SetConsoleMode(input_handle(), g_mode.own);
        g_mode.raw = 0;
    }
}

extern "C" int host_console_raw_mode(int on)
{
    if (!on) {
        restore_input_mode();
        return 1;
    }
    if (g_mode.raw)
        return 1;
    if (!g_mode.saved) {
        if (!GetConsoleMode(input_handle(), &g_mode.own))
            return 0;
        g_mode.saved = true;
        atexit(host_console_restore);
    }
    const DWORD off = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;
    if (!SetConsoleMode(input_handle(), g_mode.own & ~off))
        return 0;
    g_mode.raw = 1;
    return 1;
}

extern "C" int host_console_in_raw_mode(void)
{
    return g_mode.raw != 0;
}

// The exits that skip the exit handlers (a signal, a console event, the
// terminate handler) leave the console to the shell that started us: its
// input mode and its code page both come back.
extern "C" void host_console_restore(void)
{
    restore_input_mode();
    restore_output_page();
}

/*
 * Gives the tests their Windows surroundings: temporary folders, files named by exact UTF-16,
 * environment and registry values, pipes, and measures of handles and heap. Names that arrive as
 * UTF-8 go through utf8_to_wide; a UTF-16 form goes straight to the system. Pipe ends and file
 * numbers are system handles carried as ints, not C library descriptors, and
 * hosttest_descriptor_open expects that kind. Several calls do nothing here but return false.
 */
#include "host/testing.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <io.h>
#include <malloc.h>
#include <windows.h>

#include <shellapi.h>
#include <sys/utime.h>

#include "host/tempfile.h"
#include "host/win32/wide.h"

// wchar_t is 16 bits on Windows, so the units pass unchanged, even an unpaired surrogate that
// utf8_to_wide could not produce.
static const wchar_t *w(const char16_t *text)
{
    return reinterpret_cast<const wchar_t *>(text);
}

// Text with no UTF-8 form comes back as an empty string, so a caller cannot tell it from empty
// text.
static std::string narrow(const wchar_t *text)
{
    char *t = wide_to_utf8(text);
    std::string s = t ? t : "";
    std::free(t);
    return s;
}

std::string hosttest_temp_dir()
{
    wchar_t tmp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    if (n == 0 || n > MAX_PATH)
        return std::string();
    // The folder's name joins process id and tick count: process 42 at tick 5000 tries
    // tavix-test-42-5000, then tavix-test-42-5001 if the tick stands still. Any failure moves on
    // to the next number, and after 1000 tries the result is empty.
    for (unsigned i = 0; i < 1000; i++) {
        std::wstring dir = std::wstring(tmp) + L"tavix-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                           std::to_wstring(GetTickCount() + i);
        if (CreateDirectoryW(dir.c_str(), nullptr))
            return narrow(dir.c_str());
    }
    return std::string();
}

bool hosttest_make_dir(const char *, const char16_t *utf16)
{
    return CreateDirectoryW(w(utf16), nullptr) != 0;
}

bool hosttest_make_file(const char *, const char16_t *utf16, const std::string &content)
{
    HANDLE h = CreateFileW(w(utf16), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, content.data(), (DWORD)content.size(), &written, nullptr);
    CloseHandle(h);
    return ok && written == content.size();
}

bool hosttest_exists(const char *utf8, const char16_t *utf16)
{
    if (utf16 == nullptr) {
        WideText name(utf8_to_wide(utf8));
        return name && GetFileAttributesW(name.get()) != INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesW(w(utf16)) != INVALID_FILE_ATTRIBUTES;
}

void hosttest_set_env(const char *name, const char *value)
{
    WideText n(utf8_to_wide(name));
    WideText v(utf8_to_wide(value ? value : ""));
    // The C library keeps its own copy of the environment, read by _wgetenv;
    // the system's copy is what children inherit. An empty value cannot be
    // given to the C library (it would remove the variable), so only the
    // system's copy holds it: a child sees it set and empty.
    std::wstring entry = std::wstring(n.get()) + L"=" + (value ? v.get() : L"");
    _wputenv(entry.c_str());
    // Must follow _wputenv, which changes the system's copy too and would take an empty variable
    // out again. A null value removes the name from both.
    SetEnvironmentVariableW(n.get(), value ? v.get() : nullptr);
}

bool hosttest_set_registry(const char *key, const char *value, const char *data)
{
    WideText k(utf8_to_wide(key)), v(utf8_to_wide(value));
    HKEY h;
    // Opens the key or creates it, so even a deletion can leave a new, empty key.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, k.get(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    LONG rc;
    if (data) {
        WideText d(utf8_to_wide(data));
        // The size is in bytes and counts the NUL: "abc" gives (3 + 1) * 2 = 8.
        rc = RegSetValueExW(h, v.get(), 0, REG_SZ, reinterpret_cast<const BYTE *>(d.get()),
                            (DWORD)((wcslen(d.get()) + 1) * sizeof(wchar_t)));
    } else {
        rc = RegDeleteValueW(h, v.get());
        if (rc == ERROR_FILE_NOT_FOUND)
            rc = ERROR_SUCCESS;
    }
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

std::vector<std::string> hosttest_arguments(int, char **)
{
    int n = 0;
    // The system's wide command line is split again, so characters outside the code page of main's
    // argv survive.
    wchar_t **args = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++)
        out.push_back(narrow(args[i]));
    LocalFree(args);
    return out;
}

int hosttest_wait(HostProcessInfo *info)
{
    HANDLE process = reinterpret_cast<HANDLE>(info->process);
    DWORD code = (DWORD)-1;
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code))
        code = (DWORD)-1;
    // Both handles are closed here, so info may be waited on only once.
    CloseHandle(process);
    CloseHandle(reinterpret_cast<HANDLE>(info->thread));
    return (int)code;
}

/* Windows handles keep their meaning in 32 bits, so they travel as ints. */
static HANDLE handle_of(int end)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(end));
}

bool hosttest_pipe(int ends[2])
{
    // Both ends are inheritable, so a child can use them by number; a reader sees the end only
    // when every copy of the write end is closed.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE r, w;
    if (!CreatePipe(&r, &w, &sa, 0))
        return false;
    ends[0] = static_cast<int>(reinterpret_cast<intptr_t>(r));
    ends[1] = static_cast<int>(reinterpret_cast<intptr_t>(w));
    return true;
}

bool hosttest_close_pipe_end(int end)
{
    return CloseHandle(handle_of(end)) != 0;
}

/* A handle of that number that is a pipe: the child's own handles (its
   output file, console) are of other kinds, so a number it happens to
   reuse does not count. */
// A directory is no file of the caller's: a child's own current directory
// handle may take the number a file had in its parent.
bool hosttest_descriptor_open(int end)
{
    DWORD flags;
    HANDLE h = handle_of(end);
    if (!GetHandleInformation(h, &flags))
        return false;
    DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info;
    return type == FILE_TYPE_PIPE || (type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                                      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY));
}

int hosttest_file_number(FILE *f)
{
    // The system's handle under the stream, which is what hosttest_descriptor_open takes;
    // hosttest_close_descriptor takes a C library descriptor instead.
    return static_cast<int>(_get_osfhandle(_fileno(f)));
}

bool hosttest_close_descriptor(int fd)
{
    return _close(fd) == 0;
}

long long hosttest_heap_in_use()
{
    _HEAPINFO entry;
    entry._pentry = nullptr;
    long long used = 0;
    int status;
    while ((status = _heapwalk(&entry)) == _HEAPOK)
        if (entry._useflag == _USEDENTRY)
            used += (long long)entry._size;
    // A walk that stops for another reason, such as a damaged heap, gives -1 and no partial sum.
    return status == _HEAPEND ? used : -1;
}

bool hosttest_children_reaped_by_system(bool)
{
    return false;
}

bool hosttest_interruptions_start(int, int)
{
    return false;
}

void hosttest_interruptions_stop() {}

bool hosttest_set_file_time(const std::string &path, long long seconds)
{
    WideText wide(utf8_to_wide(path.c_str()));
    struct __utimbuf64 times = {(__time64_t)seconds, (__time64_t)seconds};
    return wide && _wutime64(wide.get(), &times) == 0;
}

bool hosttest_terminal_input_begin()
{
    return false;
}

bool hosttest_terminal_type(const std::string &)
{
    return false;
}

void hosttest_terminal_input_end() {}

bool hosttest_close_standard_streams(int)
{
    return false;
}

void hosttest_reopen_standard_streams() {}

std::string hosttest_interrupt_disposition()
{
    // signal tells the present handler only when it sets another, so Ctrl+C is ignored until the
    // old one is put back.
    void (*now)(int) = signal(SIGINT, SIG_IGN);
    if (now == SIG_ERR)
        return "unknown";
    signal(SIGINT, now);
    char text[64];
    // The default handler, 0, prints as "handler 0"; SIG_IGN, 1, as "handler 0x1".
    std::snprintf(text, sizeof text, "handler %#llx", (unsigned long long)reinterpret_cast<uintptr_t>(now));
    return text;
}

bool hosttest_interrupt_handler_with_info(bool)
{
    return false;
}

bool hosttest_refuse_mode_changes()
{
    return false;
}

int hosttest_set_umask(int mask)
{
    return _umask(mask);
}

bool hosttest_limit_file_size(long long)
{
    return false;
}

bool hosttest_as_ordinary_user(const std::function<void()> &f)
{
    f();
    return true;
}

FILE *hosttest_tmpfile()
{
    std::string path;
    // This makes an empty file to claim the name; the open below then reuses it.
    if (!host_create_temp_file("tvt", path))
        return nullptr;
    WideText wide(utf8_to_wide(path.c_str()));
    if (!wide)
        return nullptr;
    // "D": removed when closed, as tmpfile's files are.
    return _wfopen(wide.get(), L"w+bD");
}

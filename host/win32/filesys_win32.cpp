#include "host/filesys.h"

#include <cstring>
#include <string>
#include <windows.h>

#include "host/win32/wide.h"

namespace {

/* Opens the path itself (a directory too), following links, for reading its
** attributes only. */
HANDLE open_for_query(const wchar_t *path)
{
    return CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

/* The codes that mean "there is nothing at this path". */
bool is_missing(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NET_NAME:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" enum HostPathKind host_path_kind(const char *path)
{
    WideText w(utf8_to_wide(path));
    if (!w)
        return HOST_PATH_MISSING;
    HANDLE h = open_for_query(w.get());
    if (h == INVALID_HANDLE_VALUE)
        return is_missing(GetLastError()) ? HOST_PATH_MISSING : HOST_PATH_ERROR;
    BY_HANDLE_FILE_INFORMATION info;
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok)
        return HOST_PATH_ERROR;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? HOST_PATH_DIRECTORY : HOST_PATH_FILE;
}

extern "C" char *host_canonical_path(const char *path)
{
    WideText w(utf8_to_wide(path));
    if (!w)
        return nullptr;
    HANDLE h = open_for_query(w.get());
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    std::wstring full(n, L'\0');
    DWORD got = n ? GetFinalPathNameByHandleW(h, full.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS) : 0;
    CloseHandle(h);
    if (got == 0 || got >= n)
        return nullptr;
    full.resize(got);
    // The system answers in its long-path form; callers want the plain one.
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0)
        full = L"\\\\" + full.substr(8);
    else if (full.rfind(L"\\\\?\\", 0) == 0)
        full = full.substr(4);
    return wide_to_utf8(full.c_str());
}

extern "C" char *host_executable_path(void)
{
    std::wstring buf(520, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), (DWORD)buf.size());
        if (n == 0)
            return nullptr;
        if (n < buf.size()) {
            buf.resize(n);
            return wide_to_utf8(buf.c_str());
        }
        if (buf.size() >= 32768)
            return nullptr;
        buf.resize(buf.size() * 2);
    }
}

extern "C" char *host_registry_string(const char *key, const char *value, unsigned maxBytes)
{
    WideText k(utf8_to_wide(key)), v(utf8_to_wide(value));
    if (!k || !v || maxBytes < sizeof(wchar_t))
        return nullptr;
    HKEY h;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, k.get(), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS)
        return nullptr;
    // The system does not promise a terminating NUL: the buffer has room for
    // one beyond what may be read, and it is written after what was read.
    std::wstring buf(maxBytes / sizeof(wchar_t) + 1, L'\0');
    DWORD type = 0, size = maxBytes;
    LONG rc = RegQueryValueExW(h, v.get(), nullptr, &type, reinterpret_cast<BYTE *>(buf.data()), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return nullptr;
    buf[size / sizeof(wchar_t)] = L'\0';
    return wide_to_utf8(buf.c_str());
}

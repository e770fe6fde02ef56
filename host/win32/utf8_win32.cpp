#include "host/utf8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <string>
#include <sys/stat.h>
#include <windows.h>

#include "host/name_list.h"
#include "host/win32/wide.h"

namespace {

/* Text that is not UTF-8 names no file: fail as the C library would for a
** name it cannot use. */
void set_invalid_name()
{
    errno = EILSEQ;
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
}

/* Runs call with the wide form of name, or fails as -1 when there is none. */
template <class Call> int with_wide_name(const char *name, Call call)
{
    WideText w(utf8_to_wide(name));
    if (!w) {
        set_invalid_name();
        return -1;
    }
    return call(w.get());
}

} // namespace

extern "C" char *WideToUTF8(const wchar_t *wide)
{
    return wide_to_utf8(wide);
}

extern "C" void *FindFirstFileUTF8(const char *pattern, void *findData)
{
    WideText w(utf8_to_wide(pattern));
    if (!w)
        return INVALID_HANDLE_VALUE;
    return FindFirstFileW(w.get(), static_cast<WIN32_FIND_DATAW *>(findData));
}

extern "C" int sopenUTF8(const char *name, int flags, int permission)
{
    return with_wide_name(name, [&](const wchar_t *w) { return _wsopen(w, flags, _SH_DENYNO, permission); });
}

extern "C" FILE *fopenUTF8(const char *name, const char *mode)
{
    WideText w(utf8_to_wide(name));
    if (!w) {
        set_invalid_name();
        return nullptr;
    }
    return wide_fopen_own(w.get(), mode);
}

extern "C" int unlinkUTF8(const char *name)
{
    return with_wide_name(name, _wunlink);
}

extern "C" char *getenvUTF8(const char *name)
{
    WideText w(utf8_to_wide(name));
    if (!w)
        return nullptr;
    const wchar_t *value = _wgetenv(w.get());
    return value ? wide_to_utf8(value) : nullptr;
}

extern "C" char *getcwdUTF8(char *buffer, size_t size)
{
    if (buffer == nullptr || size == 0) {
        errno = ERANGE;
        return nullptr;
    }
    // The C library sizes the wide text itself, so no directory is too long
    // to read; only the caller's buffer limits what is returned.
    WideText w(_wgetcwd(nullptr, 0));
    if (!w)
        return nullptr;
    char *text = wide_to_utf8(w.get());
    if (text == nullptr) {
        errno = EILSEQ;
        return nullptr;
    }
    size_t n = std::strlen(text) + 1;
    if (n > size) {
        std::free(text);
        errno = ERANGE;
        return nullptr;
    }
    std::memcpy(buffer, text, n);
    std::free(text);
    return buffer;
}

extern "C" int chdirUTF8(const char *directory)
{
    return with_wide_name(directory, _wchdir);
}

extern "C" char **ListDirectory(const char *directory, int *count)
{
    if (directory == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    // The pattern is as long as the directory needs: no fixed buffer.
    std::string pattern = std::string(directory) + "\\*.*";
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileUTF8(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        errno = ENOENT;
        return nullptr;
    }
    NameList list = {};
    do {
        // A name with an unpaired surrogate has no UTF-8 form; leaving it out
        // keeps the rest of the listing usable.
        char *name = wide_to_utf8(data.cFileName);
        if (name == nullptr && GetLastError() == ERROR_NO_UNICODE_TRANSLATION)
            continue;
        if (!name_list_add(&list, name)) {
            FindClose(find);
            errno = ENOMEM;
            return nullptr;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    if (list.count == 0) {
        errno = ENOENT;
        return nullptr;
    }
    *count = list.count;
    return list.names;
}

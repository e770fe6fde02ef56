/*
 * Offers the host layer's UTF-8 file and environment calls on a system whose own calls take byte
 * strings, so most pass their arguments straight on. The rest convert wide text, add close-on-exec
 * to opened files, or return heap copies that the caller has to free.
 */
#include "host/utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "host/name_list.h"

// Works in two passes: the first checks each character and adds up the size, the second writes
// into a block of that size. The byte ranges in both have to agree, or the block would overflow.
// U+20AC alone needs 4 bytes: E2 82 AC and the final zero.
extern "C" char *WideToUTF8(const wchar_t *wide)
{
    if (wide == nullptr)
        return nullptr;
    size_t bytes = 1;
    for (const wchar_t *w = wide; *w; w++) {
        uint32_t c = (uint32_t)*w;
        // Surrogates and values above 0x10FFFF have no UTF-8 form, so the whole text is refused.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return nullptr;
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    char *out = static_cast<char *>(std::malloc(bytes));
    if (out == nullptr)
        return nullptr;
    unsigned char *p = reinterpret_cast<unsigned char *>(out);
    for (const wchar_t *w = wide; *w; w++) {
        uint32_t c = (uint32_t)*w;
        if (c < 0x80) {
            *p++ = (unsigned char)c;
        } else if (c < 0x800) {
            *p++ = (unsigned char)(0xC0 | (c >> 6));
            *p++ = (unsigned char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = (unsigned char)(0xE0 | (c >> 12));
            *p++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            *p++ = (unsigned char)(0x80 | (c & 0x3F));
        } else {
            *p++ = (unsigned char)(0xF0 | (c >> 18));
            *p++ = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
            *p++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            *p++ = (unsigned char)(0x80 | (c & 0x3F));
        }
    }
    *p = 0;
    return out;
}

extern "C" void *FindFirstFileUTF8(const char *, void *)
{
    errno = ENOSYS;
    return HOST_INVALID_FIND_HANDLE;
}

extern "C" int sopenUTF8(const char *name, int flags, int permission)
{
    return open(name, flags, (mode_t)permission);
}

/* A file opened by name is this process's own: a command it runs (system,
** "!") must not hold it open, as a descriptor left in a child outlives the
** process's close and a child left running keeps it. "e" goes right after
** the access letter, where glibc reads it whatever follows. */
extern "C" FILE *fopenUTF8(const char *name, const char *mode)
{
    if (mode == nullptr || *mode == 0)
        return std::fopen(name, mode);
    // "rb" becomes "reb" and "w+" becomes "we+".
    std::string own(mode, 1);
    own += 'e';
    own += mode + 1;
    return std::fopen(name, own.c_str());
}

extern "C" int unlinkUTF8(const char *name)
{
    return unlink(name);
}

extern "C" char *getenvUTF8(const char *name)
{
    const char *value = std::getenv(name);
    // A copy, because a later setenv or unsetenv may change or free the text getenv points to.
    return value ? strdup(value) : nullptr;
}

extern "C" char *getcwdUTF8(char *buffer, size_t size)
{
    // glibc's getcwd would allocate a buffer for a null one; this call does not hand out memory.
    if (buffer == nullptr || size == 0) {
        errno = ERANGE;
        return nullptr;
    }
    return getcwd(buffer, size);
}

extern "C" int chdirUTF8(const char *directory)
{
    return chdir(directory);
}

extern "C" char **ListDirectory(const char *directory, int *count)
{
    DIR *dir = directory ? opendir(directory) : nullptr;
    if (dir == nullptr) {
        // Whatever kept the directory from opening, the caller sees ENOENT.
        errno = ENOENT;
        return nullptr;
    }
    NameList list = {};
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        struct dirent *entry = readdir(dir);
        if (entry == nullptr)
            break;
        // The next readdir may reuse the entry, so its name is copied. "." and ".." are listed
        // like other names.
        if (!name_list_add(&list, strdup(entry->d_name))) {
            closedir(dir);
            return nullptr;
        }
    }
    // Saved before closedir, which may change errno.
    int failed = errno;
    closedir(dir);
    if (failed != 0) {
        name_list_free(&list);
        errno = failed;
        return nullptr;
    }
    *count = list.count;
    return list.names;
}

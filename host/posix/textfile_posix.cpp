#include "host/textfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "host/utf8.h"

namespace {

// The folder part of a path ("." for a bare name, "/" for the root's).
std::string folder_of(const std::string &path)
{
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos)
        return ".";
    return cut == 0 ? "/" : path.substr(0, cut);
}

// A link or a file that another user put in a folder everyone may write
// (/tmp): the rule the system keeps where it guards links and files there
// (protected_symlinks, protected_regular), the owner being neither this
// user nor the folder's. A stranger's link would lead the text into a file
// of the stranger's choosing; a stranger's file would give the new file
// beside it the stranger's mode, open to the stranger until the rename
// (which the folder refuses but to the superuser).
bool foreign_in_shared_folder(const std::string &path, const struct stat &entry)
{
    if (entry.st_uid == geteuid())
        return false;
    struct stat folder;
    if (stat(folder_of(path).c_str(), &folder) != 0)
        return false;
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH) && folder.st_uid != entry.st_uid;
}

// The path the file of a symbolic link has; the path itself otherwise (a
// link that points nowhere is replaced like a file). False, with errno set,
// for a link that must not be followed.
bool resolve_link(const char *path, std::string &resolved)
{
    resolved = path;
    struct stat info;
    if (lstat(path, &info) != 0 || !S_ISLNK(info.st_mode))
        return true;
    if (foreign_in_shared_folder(path, info)) {
        errno = EACCES;
        return false;
    }
    char *real = realpath(path, nullptr);
    if (real == nullptr)
        return true;
    resolved = real;
    std::free(real);
    return true;
}

// Whether the thread's locale writes UTF-8 ("UTF-8" on glibc, "utf8" or
// "UTF8" elsewhere).
bool locale_is_utf8()
{
    const char *codeset = nl_langinfo(CODESET);
    std::string folded;
    for (const char *p = codeset != nullptr ? codeset : ""; *p != '\0'; p++)
        if (*p != '-' && *p != '_')
            folded += (*p >= 'A' && *p <= 'Z') ? (char)(*p - 'A' + 'a') : *p;
    return folded == "utf8";
}

// The two strerror_r of the C libraries.
[[maybe_unused]] const char *error_text(int result, const char *buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char *error_text(const char *result, const char *) { return result; }

// Opened without waiting for the other end a pipe may never get, then
// blocking as an ordinary stream does. A file it creates is its owner's
// only: the files opened so hold what was typed.
FILE *open_without_waiting(const char *path, int access, const char *mode)
{
    int fd;
    do
        fd = open(path, access | O_NONBLOCK | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1)
        (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *f = fdopen(fd, mode);
    if (f == nullptr) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}

// Whether a file may be written, as an open for writing would find it: the
// permissions, an access list, a read-only mount. Nothing is changed.
bool writable(const std::string &target)
{
    int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

} // namespace

// Close-on-exec, as every file of ours (fopenUTF8 sees to that otherwise):
// a command run meanwhile must not hold the history open. A pipe named for
// reading is opened without waiting for a writer it may never get (a save
// writes into a pipe that has the history's name, so a load meets one):
// with none, it reads as empty.
FILE *host_text_open(const char *path, const char *mode)
{
    if (std::strcmp(mode, "r") == 0)
        return open_without_waiting(path, O_RDONLY, "r");
    return fopenUTF8(path, mode);
}

FILE *host_text_create_beside(const char *path, std::string &temp, std::string &target)
{
    temp.clear();
    if (!resolve_link(path, target))
        return nullptr;
    struct stat existing;
    bool exists = stat(target.c_str(), &existing) == 0;
    // A device or a pipe is written where it is.
    if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode))
        return open_without_waiting(target.c_str(), O_WRONLY, "w");
    if (exists && S_ISREG(existing.st_mode) && !writable(target))
        return nullptr;
    if (exists && S_ISREG(existing.st_mode) && foreign_in_shared_folder(target, existing)) {
        errno = EACCES;
        return nullptr;
    }
    static unsigned counter;
    for (int attempt = 0; attempt < 100; attempt++) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        temp = host_text_temp_name(target, (unsigned long long)getpid(), counter++,
                                   (unsigned long long)(now.tv_nsec % 100000));
        // Made its owner's only, then given the old file's mode: a handle
        // opened on it meanwhile is kept, and reads the text once written,
        // so it is never more open than an owner-only history file.
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            // A folder that takes no new file from this user, while the
            // file itself may be written: it is written where it is.
            if ((errno == EACCES || errno == EPERM) && exists && S_ISREG(existing.st_mode)) {
                temp.clear();
                return open_without_waiting(target.c_str(), O_WRONLY | O_TRUNC, "w");
            }
            return nullptr;
        }
        if (exists)
            (void)fchmod(fd, existing.st_mode & 07777);
        FILE *f = fdopen(fd, "w");
        if (f == nullptr) {
            int error = errno;
            close(fd);
            unlink(temp.c_str());
            errno = error;
        }
        return f;
    }
    errno = EEXIST;
    return nullptr;
}

// A pipe without a reader is refused at once (ENXIO) rather than waited on
// for a reader it may never get, which would stop the session at its next
// line; then it blocks as an ordinary stream does.
FILE *host_log_open(const char *path, const char *mode)
{
    return open_without_waiting(path, O_WRONLY | O_CREAT | (mode[0] == 'a' ? O_APPEND : O_TRUNC), mode);
}

int host_rename_replacing(const char *from, const char *to)
{
    return std::rename(from, to) == 0 ? 0 : -1;
}

std::string host_error_text(int error)
{
    // The C library words its text in the codeset of the locale the program
    // set; every text of ours is UTF-8, so in a locale of another codeset
    // (ISO 8859-9, EUC-JP) the C locale's text is taken instead.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    locale_t before = (locale_t)0;
    if (!locale_is_utf8() && c_locale != (locale_t)0)
        before = uselocale(c_locale);
    char buffer[256] = "";
    const char *text = error_text(strerror_r(error, buffer, sizeof buffer), buffer);
    std::string result = text != nullptr ? text : "Unknown error " + std::to_string(error);
    if (before != (locale_t)0)
        uselocale(before);
    return result;
}

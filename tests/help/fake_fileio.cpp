/*
 * Replaces the table of host file operations for as long as an object lives, and puts back the
 * table it found when the object goes. One table passes calls on to the real files and can make a
 * chosen seek, read or write fail, one counts files that are open, and one keeps whole files in
 * memory. The counts, files and settings are globals shared by all objects, not members. Objects
 * that overlap must end in the reverse order of their making, or a table already replaced comes
 * back.
 */
#include "fake_fileio.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace {

int64_t g_calls[FAULT_KINDS];
FaultKind g_kind;
int64_t g_fail_at;
bool g_fired;

bool should_fail(FaultKind kind)
{
    // The count goes up before the comparison and for each kind, whether or not it is the one to
    // fail. With g_fail_at 3 the third call of the kind fails and the fourth goes through again; 0
    // never matches, so nothing fails.
    if (++g_calls[kind] == g_fail_at && kind == g_kind) {
        g_fired = true;
        return true;
    }
    return false;
}

int64_t faulty_seek(int fd, int64_t offset, int origin)
{
    // A call made to fail does not reach the real file, whose position stays as it was.
    return should_fail(FAULT_SEEK) ? -1 : host_file_system_ops()->seek(fd, offset, origin);
}

int32_t faulty_read(int fd, void *buffer, int32_t n)
{
    return should_fail(FAULT_READ) ? -1 : host_file_system_ops()->read(fd, buffer, n);
}

int32_t faulty_write(int fd, const void *buffer, int32_t n)
{
    return should_fail(FAULT_WRITE) ? -1 : host_file_system_ops()->write(fd, buffer, n);
}

int faulty_open(const char *path, int mode) { return host_file_system_ops()->open(path, mode); }
int faulty_close(int fd) { return host_file_system_ops()->close(fd); }
int faulty_lock(int fd, int request) { return host_file_system_ops()->lock(fd, request); }

/* No positioned read and no views: callers seek and read, and each can be made to fail. */
const HostFileOps g_faulty = {faulty_open, faulty_close, faulty_seek, faulty_read, faulty_write, faulty_lock,
                              nullptr,     nullptr,      nullptr};

// data points into the object itself by default, so a copy would still point at the original's
// bytes. Entries are therefore made in place in g_files, where a map never moves them.
struct MemFile {
    std::vector<unsigned char> own;
    std::vector<unsigned char> *data = &own;   /* own, or a named file's */
    int64_t pos = 0;
    std::vector<unsigned char> &bytes() { return *data; }
};
std::map<int, MemFile> g_files;
// The bytes belong to the name and outlive the descriptors opened on it. Descriptors and
// g_viewable keep pointers to these vectors, which hold because map entries stay where they are.
std::map<std::string, std::vector<unsigned char>> g_named;
std::set<const std::vector<unsigned char> *> g_viewable;
// Numbers only go up and are not given out again, so a closed descriptor does not come to mean
// another file.
int g_next_fd = 1000;

int mem_open(const char *path, int mode)
{
    auto it = g_named.find(path);
    if (it == g_named.end()) {
        // Creating leaves an existing file's bytes alone. Each open has its own position, but all
        // opens of a name share the bytes.
        if (!(mode & HOST_FILE_CREATE))
            return -1;
        it = g_named.emplace(path, std::vector<unsigned char>()).first;
    }
    int fd = g_next_fd++;
    g_files[fd].data = &it->second;
    return fd;
}
int mem_close(int fd) { return g_files.erase(fd) ? 0 : -1; }

int64_t mem_seek(int fd, int64_t offset, int origin)
{
    auto it = g_files.find(fd);
    if (it == g_files.end())
        return -1;
    // An origin other than the end counts from the start. In a file of 10 bytes, -4 from the end
    // gives 6; a negative result is refused and the old position kept, while one past the end is
    // allowed.
    int64_t pos = origin == HOST_SEEK_END ? (int64_t)it->second.bytes().size() + offset : offset;
    if (pos < 0)
        return -1;
    return it->second.pos = pos;
}

int32_t mem_read(int fd, void *buffer, int32_t n)
{
    auto it = g_files.find(fd);
    if (it == g_files.end() || n < 0)
        return -1;
    MemFile &f = it->second;
    if (f.pos >= (int64_t)f.bytes().size())
        return 0;
    // A read across the end is cut short: 4 bytes asked for at position 8 of 10 give 2.
    int64_t take = std::min<int64_t>(n, (int64_t)f.bytes().size() - f.pos);
    std::memcpy(buffer, f.bytes().data() + f.pos, (size_t)take);
    f.pos += take;
    return (int32_t)take;
}

int32_t mem_write(int fd, const void *buffer, int32_t n)
{
    auto it = g_files.find(fd);
    if (it == g_files.end() || n < 0)
        return -1;
    MemFile &f = it->second;
    // A write past the end grows the file and fills the gap with zeros: 3 bytes at position 12 of
    // a 10-byte file make it 15 long, with bytes 10 and 11 zero.
    if (f.pos + n > (int64_t)f.bytes().size())
        f.bytes().resize((size_t)(f.pos + n));
    std::memcpy(f.bytes().data() + f.pos, buffer, (size_t)n);
    f.pos += n;
    return n;
}

int mem_lock(int fd, int) { return g_files.count(fd) ? 0 : -1; }

int32_t mem_read_at(int fd, void *buffer, int32_t n, int64_t offset)
{
    auto it = g_files.find(fd);
    if (it == g_files.end() || offset < 0)
        return -1;
    // This moves the descriptor's position, so a following mem_read goes on after the bytes read
    // here.
    it->second.pos = offset;
    return mem_read(fd, buffer, n);
}

const void *mem_map(int fd, int64_t size, void **token)
{
    *token = nullptr;
    auto it = g_files.find(fd);
    if (it == g_files.end() || !g_viewable.count(it->second.data) || size <= 0 ||
        size > (int64_t)it->second.bytes().size())
        return nullptr;
    // The view is a copy of exactly size bytes, so later writes to the file do not show in it, and
    // mem_unmap has to free it.
    void *view = std::malloc((size_t)size);
    if (view)
        std::memcpy(view, it->second.bytes().data(), (size_t)size);
    return view;
}

void mem_unmap(const void *view, int64_t, void *) { std::free(const_cast<void *>(view)); }

const HostFileOps g_memory = {mem_open, mem_close, mem_seek, mem_read, mem_write, mem_lock, mem_read_at, mem_map, mem_unmap};

int64_t g_open_now;

int counted_open(const char *path, int mode)
{
    int fd = host_file_system_ops()->open(path, mode);
    // Only an open that succeeds is counted, whereas counted_close counts down whatever the close
    // returns.
    g_open_now += fd >= 0;
    return fd;
}

int counted_close(int fd)
{
    g_open_now--;
    return host_file_system_ops()->close(fd);
}

int32_t counted_read_at(int fd, void *buffer, int32_t n, int64_t offset)
{
    return host_file_system_ops()->read_at(fd, buffer, n, offset);
}

const void *counted_map(int fd, int64_t size, void **token)
{
    return host_file_system_ops()->map(fd, size, token);
}

void counted_unmap(const void *view, int64_t size, void *token)
{
    host_file_system_ops()->unmap(view, size, token);
}

// Seeks, reads and writes go through the faulty functions here too, so they honour g_fail_at.
const HostFileOps g_counted = {counted_open, counted_close,   faulty_seek, faulty_read,  faulty_write,
                               faulty_lock,  counted_read_at, counted_map, counted_unmap};

}  // namespace

OpenFiles::OpenFiles()
{
    g_open_now = 0;
    // A number left by an earlier FaultInjection would otherwise make a call fail under this table
    // as well.
    g_fail_at = 0;
    previous_ = host_file_set_ops(&g_counted);
}

OpenFiles::~OpenFiles() { host_file_set_ops(previous_); }
int64_t OpenFiles::open_now() { return g_open_now; }

FaultInjection::FaultInjection(FaultKind kind, int64_t fail_at)
{
    // Counts and settings are reset before the table goes in, so that the first call through it is
    // number 1.
    std::memset(g_calls, 0, sizeof g_calls);
    g_kind = kind;
    g_fail_at = fail_at;
    g_fired = false;
    previous_ = host_file_set_ops(&g_faulty);
}

FaultInjection::~FaultInjection() { host_file_set_ops(previous_); }
int64_t FaultInjection::calls(FaultKind kind) { return g_calls[kind]; }
bool FaultInjection::fired() { return g_fired; }

MemoryFiles::MemoryFiles() { previous_ = host_file_set_ops(&g_memory); }

MemoryFiles::~MemoryFiles()
{
    // All three go together, since descriptors and view permissions point into g_named. References
    // handed out by bytes() and named() end here.
    g_files.clear();
    g_named.clear();
    g_viewable.clear();
    host_file_set_ops(previous_);
}

int MemoryFiles::open(const std::vector<unsigned char> &bytes)
{
    int fd = g_next_fd++;
    // The bytes are copied into the descriptor's own entry and vanish when it is closed; having no
    // name, such a file gets no views.
    g_files[fd].own = bytes;
    return fd;
}

std::vector<unsigned char> &MemoryFiles::bytes(int fd) { return g_files[fd].bytes(); }

// Adding a name again replaces the bytes in the same vector, so open descriptors see the new
// content and a view permission stays.
void MemoryFiles::add(const std::string &name, const std::vector<unsigned char> &bytes) { g_named[name] = bytes; }

std::vector<unsigned char> &MemoryFiles::named(const std::string &name) { return g_named[name]; }

void MemoryFiles::allow_views(const std::string &name) { g_viewable.insert(&g_named[name]); }

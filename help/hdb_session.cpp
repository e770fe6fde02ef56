/*
** A help session: the databases a front end reads as one, opened read-only in
** the order given, and what every query of the session shares (the frame,
** store reads that tolerate a file with fewer trees, result records, the
** id-list decoder and the resolving of ids into topic records).
**
** A session never trusts a header it read earlier: each query re-reads the
** header of every database first, since another process may have changed
** the trees between two queries and the old roots may lead into blocks that
** were freed and reused since.
*/
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "core/utf8.h"
#include "help/fields.h"
#include "help/hdb_query_internal.h"
#include "host/fileio.h"

namespace {

const char kStart[] = "help initialization";
const char kEnd[] = "help shutdown";

ALGEB words_for(size_t bytes)
{
    return (ALGEB)((bytes + sizeof(ALGEB) - 1) / sizeof(ALGEB));
}

/* Reads up to n bytes from the start of the file; the count read. */
int32_t read_head(int fd, unsigned char *buf, int32_t n)
{
    const HostFileOps *io = host_file_ops();
    if (io->seek(fd, 0, HOST_SEEK_SET) != 0)
        return -1;
    int32_t got = 0;
    while (got < n) {
        int32_t r = io->read(fd, buf + got, n - got);
        if (r <= 0 || r > n - got)
            break;
        got += r;
    }
    return got;
}

/* Closes every store and file of the session; false when a file's close failed. */
bool close_all(HelpSession *s)
{
    bool closed = true;
    for (int32_t k = 0; k < s->count; k++) {
        HelpSessionEntry &e = s->entries[k];
        mbtree_close(e.store);
        e.store = nullptr;
        if (e.file >= 0 && host_file_ops()->close(e.file) != 0)
            closed = false;
        e.file = -1;
    }
    s->count = 0;
    mbtree_cache_dispose(s->cache);
    s->cache = nullptr;
    return closed;
}

}  // namespace

/* ------------------------------------------------------------------ store */

mbtree *help_open_store(int fd, MBTreeError error)
{
    unsigned char head[16];
    int32_t got = read_head(fd, head, (int32_t)sizeof head);
    if (got < 0) {
        error("lseek failed");
        return nullptr;
    }
    if (got < 4)
        return nullptr;
    uint32_t bs = get_u16(head);
    int64_t size = host_file_ops()->seek(fd, 0, HOST_SEEK_END);
    if (size < 0) {
        error("lseek failed");
        return nullptr;
    }
    if (size < (int64_t)bs)
        return nullptr;   /* shorter than its own header */
    /* The file decides how many trees it has; those beyond the fifteen of a
       help database compare as bytes. A count the block cannot hold is left
       to the store to refuse, before anything is sized by it. */
    uint32_t trees = got >= 16 ? get_u32(head + 12) : 0;
    size_t n = 16 + 8 * (uint64_t)trees <= bs ? trees : 0;
    std::vector<MBTreeCompare> compare(std::max<size_t>(n, HDB_NUM_TREES), hdb_compare_bytes);
    for (size_t i = 0; i < HDB_NUM_TREES; i++)
        compare[i] = hdb_compare_table[i];
    return mbtree_open(fd, 0, compare.data(), error);
}

int32_t help_read_version(mbtree *h)
{
    std::string text;
    if (!help_visit(h, HDB_ATTRIBUTES, "version", [&](std::string_view d) { text.assign(d); }))
        return 1;
    const char *p = text.c_str();
    char *end;
    long long v = strtoll(p, &end, 10);
    if (end == p)
        return 0;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

int32_t help_lookup(mbtree *h, int32_t tree, std::string_view key, MBTreeVisit visit, void *data)
{
    if (tree >= h->num_trees || key.size() > (size_t)INT32_MAX)
        return 0;
    return mbtree_lookup(h, tree, (int32_t)key.size(), key.data(), visit, data);
}

void help_scan(mbtree *h, int32_t tree, MBTreeVisit visit, void *data)
{
    if (tree < h->num_trees)
        mbtree_scan(h, tree, visit, data);
}

void help_scan_from(mbtree *h, int32_t tree, std::string_view key, MBTreeVisit visit, void *data)
{
    if (tree < h->num_trees && key.size() <= (size_t)INT32_MAX)
        mbtree_scan_from(h, tree, (int32_t)key.size(), key.data(), visit, data);
}

void help_scan_back(mbtree *h, int32_t tree, std::string_view key, MBTreeVisit visit, void *data)
{
    if (tree < h->num_trees && key.size() <= (size_t)INT32_MAX)
        mbtree_scan_back(h, tree, (int32_t)key.size(), key.data(), visit, data);
}

std::string_view help_text_at(std::string_view data, size_t pos)
{
    if (pos >= data.size())
        return {};
    std::string_view rest = data.substr(pos);
    return rest.substr(0, rest.find('\0'));
}

char *help_copy_out(std::string_view text, char *buffer, int32_t size)
{
    if (!buffer || size < 1)
        return nullptr;
    /* a front end shows the buffer as it is: no half of a letter at its end */
    help_put_text(buffer, text.substr(0, utf8Cut(text.data(), text.size(), (size_t)size - 1)));
    return buffer;
}

char *help_put_text(char *to, std::string_view text)
{
    if (!text.empty())   /* an empty view may have no data at all */
        memcpy(to, text.data(), text.size());
    to[text.size()] = 0;
    return to + text.size() + 1;
}

int help_compare_names(std::string_view a, std::string_view b)
{
    return hdb_compare_bytes((int32_t)a.size(), reinterpret_cast<const unsigned char *>(a.data()),
                             (int32_t)b.size(), reinterpret_cast<const unsigned char *>(b.data()));
}

/* ---------------------------------------------------------------- records */

HelpTopicRecord *help_new_record(MemArea *area, std::string_view text, int32_t value,
                                 const std::string_view *description)
{
    size_t bytes = offsetof(HelpTopicRecord, topic) + text.size() + 1 + (description ? description->size() + 1 : 0);
    HelpTopicRecord *r = area ? reinterpret_cast<HelpTopicRecord *>(WordAlloc(area, words_for(bytes))) : nullptr;
    if (!r)
        throw std::bad_alloc();
    r->value = value;
    r->next = nullptr;
    char *d = help_put_text(r->topic, text);
    r->description = nullptr;
    if (description) {
        help_put_text(d, *description);
        r->description = d;
    }
    return r;
}

std::vector<HelpIdNode> help_decode_ids(std::string_view data, int width)
{
    std::vector<HelpIdNode> ids;
    size_t entry = 2 + (size_t)width;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data());
    for (size_t off = 0; off + entry <= data.size(); off += entry) {
        int32_t value = 0;
        for (int i = 0; i < width; i++)
            value = (int32_t)((uint32_t)value << 8 | p[off + 2 + i]);
        ids.push_back({get_u16(p + off), value});
    }
    return ids;
}

extern "C" int32_t HelpCopyTopicRecord(void *data, int32_t, const unsigned char *, int32_t data_len,
                                       const unsigned char *bytes)
{
    HelpRecordCopy *copy = static_cast<HelpRecordCopy *>(data);
    std::string_view d(reinterpret_cast<const char *>(bytes), (size_t)data_len);
    HelpTopicRecord *r = help_new_record(copy->area, d, 0);
    size_t nul = d.find('\0');
    if (nul != std::string_view::npos)
        r->description = r->topic + nul + 1;
    copy->record = r;
    return 1;
}

HelpRecordList help_resolve_ids(mbtree *h, MemArea *area, const std::vector<HelpIdNode> &ids)
{
    HelpRecordList list;
    for (const HelpIdNode &node : ids) {
        HelpRecordCopy copy{area, nullptr};
        help_lookup(h, HDB_TOPIC_RECORDS, help_id_key(node.id), HelpCopyTopicRecord, &copy);
        if (copy.record) {
            copy.record->value = node.value;
            list.append(copy.record);
        }
    }
    return list;
}

bool help_topic_id(mbtree *h, std::string_view topic, uint32_t *id, uint32_t *active)
{
    return help_visit(h, HDB_TOPIC_INDEX, topic, [&](std::string_view d) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(d.data());
        *id = d.size() >= 2 ? get_u16(p) : 0;
        if (active)
            *active = d.size() >= 4 ? get_u16(p + 2) : 0;
    });
}

/* ---------------------------------------------------------------- session */

HelpFileReadLock::HelpFileReadLock(int fd) : fd_(fd), held_(host_file_ops()->lock(fd, HOST_LOCK_SHARED) == 0) {}

HelpFileReadLock::~HelpFileReadLock()
{
    if (held_)
        host_file_ops()->lock(fd_, HOST_LOCK_RELEASE);
}

HelpReadLock::HelpReadLock(HelpSession *session) : session_(session)
{
    for (int32_t k = 0; k < session_->count; k++)
        locked_[(size_t)k] = host_file_ops()->lock(session_->entries[k].file, HOST_LOCK_SHARED) == 0;
}

HelpReadLock::~HelpReadLock()
{
    for (int32_t k = 0; k < session_->count; k++)
        if (locked_[(size_t)k])
            host_file_ops()->lock(session_->entries[k].file, HOST_LOCK_RELEASE);
}

HelpQueryCache::HelpQueryCache(HelpSession *session) : session_(session)
{
    if (!session_->cache)
        session_->cache = mbtree_cache_create();
    for (int32_t k = 0; k < session_->count; k++)
        mbtree_use_cache(session_->entries[k].store, session_->cache);
}

HelpQueryCache::~HelpQueryCache()
{
    for (int32_t k = 0; k < session_->count; k++)
        mbtree_use_cache(session_->entries[k].store, nullptr);
    if (session_->cache)
        mbtree_cache_clear(session_->cache);
}

void help_refresh_session(HelpSession *session)
{
    for (int32_t k = 0; k < session->count; k++) {
        /* the view first: it is given up before anything is read from it
           when the file has become shorter */
        mbtree_map(session->entries[k].store);
        mbtree_refresh(session->entries[k].store);
    }
}

extern "C" HelpSession *tvxhelp_start(const char *const *files, HelpFailureCallback error)
{
    MemArea *area = nullptr;
    HelpSession *s = nullptr;
    const char *reason;
    try {
        if (!files)
            help_fail("No help database found");
        area = area_create(0, "Tavix-help");
        s = reinterpret_cast<HelpSession *>(WordAlloc(area, words_for(sizeof(HelpSession))));
        if (!s)
            throw std::bad_alloc();
        s->area = area;
        s->error = error;
        s->count = 0;
        s->cache = nullptr;
        for (const char *const *f = files; *f && s->count < HELP_SESSION_MAX; f++) {
            int fd = host_file_ops()->open(*f, HOST_FILE_READ);
            if (fd < 0)
                continue;
            /* counted at once, so that a failure below closes it too */
            HelpSessionEntry &e = s->entries[s->count++];
            e.file = fd;
            {
                /* a writing call rewrites the header as it takes blocks: read
                   it and the version once the writer is done */
                HelpFileReadLock lock(fd);
                e.store = help_open_store(fd, hdb_fail_jump);
                if (e.store) {
                    e.writable = (mbtree_attributes(e.store) & 1) == 0;
                    e.version = help_read_version(e.store);
                }
            }
            if (!e.store) {
                s->count--;
                host_file_ops()->close(fd);
                continue;
            }
        }
        if (s->count == 0)
            help_fail("could not open any help files");
        return s;
    } catch (const HelpWriteFail &f) {
        reason = f.reason;
    } catch (const std::bad_alloc &) {
        reason = "out of memory";
    }
    /* what a failed start opened belongs to no session: it is closed */
    if (s)
        close_all(s);
    area_dispose(area);
    help_report(kStart, "", reason, error);
    return nullptr;
}

extern "C" void tvxhelp_end(HelpSession *session)
{
    if (!session)
        return;
    /* every file is closed even after one fails to close; the session is
       then unusable and keeps its area, as the failure is reported */
    if (!close_all(session)) {
        help_report(kEnd, "", "close failed", session->error);
        return;
    }
    area_dispose(session->area);
}

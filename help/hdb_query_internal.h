/*
** What the queries of a help session share: the frame around one query, the
** guarded store calls, the result records and lists, the id-list decoder and
** the resolving of ids into topic records.
**
** The frame is the writing calls' recovery point seen from the read side: a
** failure anywhere below it (a reason of the query, or the store's through
** hdb_fail_jump) leaves as a HelpWriteFail exception, so everything the query
** holds is released before the session's error function runs.
*/
#ifndef TAVIX_HELP_HDB_QUERY_INTERNAL_H
#define TAVIX_HELP_HDB_QUERY_INTERNAL_H

#include <stdint.h>

#include <bitset>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include "help/hdb_query.h"
#include "help/hdb_write_internal.h"

/* ------------------------------------------------------------------ frame */

/* Re-reads the header of every database of the session, mapping its file
   for reading where the host can. */
void help_refresh_session(HelpSession *session);

/* Holds a database under the shared file lock while it is read. A writing
   call holds the exclusive lock from its first change to its last, and frees
   and takes again blocks as it goes: a query that walked the trees meanwhile
   could find a topic without its content, or follow a link into a block that
   now holds another tree's records. A file whose lock cannot be taken is
   read without it. */
class HelpFileReadLock {
public:
    explicit HelpFileReadLock(int fd);
    ~HelpFileReadLock();
    HelpFileReadLock(const HelpFileReadLock &) = delete;
    HelpFileReadLock &operator=(const HelpFileReadLock &) = delete;

private:
    int fd_;
    bool held_;
};

/* The same over every database of a session, for the length of a query. */
class HelpReadLock {
public:
    explicit HelpReadLock(HelpSession *session);
    ~HelpReadLock();
    HelpReadLock(const HelpReadLock &) = delete;
    HelpReadLock &operator=(const HelpReadLock &) = delete;

private:
    HelpSession *session_;
    std::bitset<HELP_SESSION_MAX> locked_;
};

/* The session's databases share one block cache for the length of a query. */
class HelpQueryCache {
public:
    explicit HelpQueryCache(HelpSession *session);
    ~HelpQueryCache();
    HelpQueryCache(const HelpQueryCache &) = delete;
    HelpQueryCache &operator=(const HelpQueryCache &) = delete;

private:
    HelpSession *session_;
};

/* Runs work() as one query of the session, under the read lock: headers
   re-read first, any failure reported as "during <operation><subject> -
   <reason>" and answered with failed. Work that hands data to a caller's
   callback (which may wait, on a pager for instance) collects it here and
   calls back after, so that no writer waits for the callback. */
template <class R, class F>
R help_query(HelpSession *session, const char *operation, const char *subject, R failed, F &&work)
{
    if (!session)
        return failed;
    const char *reason;
    try {
        HelpReadLock lock(session);
        help_refresh_session(session);
        HelpQueryCache cache(session);
        return work();
    } catch (const HelpWriteFail &f) {
        reason = f.reason;
    } catch (const std::bad_alloc &) {
        reason = "out of memory";
    }
    help_report(operation, subject, reason, session->error);
    return failed;
}

/* Opens the store over a descriptor, with the file's own number of trees. Null, without a report, for a file too short to hold its
   header (empty or truncated); a damaged header is reported through error. */
mbtree *help_open_store(int fd, MBTreeError error);

/* The database's "version" attribute read as "%d": 1 when absent, 0 when it
   does not begin with a number. */
int32_t help_read_version(mbtree *h);

/* ------------------------------------------------------------ store reads */

/* Store reads that see a tree the file lacks as empty. */
int32_t help_lookup(mbtree *h, int32_t tree, std::string_view key, MBTreeVisit visit, void *data);
void help_scan(mbtree *h, int32_t tree, MBTreeVisit visit, void *data);
void help_scan_from(mbtree *h, int32_t tree, std::string_view key, MBTreeVisit visit, void *data);
void help_scan_back(mbtree *h, int32_t tree, std::string_view key, MBTreeVisit visit, void *data);

/* Calls fn(key, data) for the first record with the key; false without one. */
template <class F>
bool help_visit(mbtree *h, int32_t tree, std::string_view key, F &&fn)
{
    using Fn = std::remove_reference_t<F>;
    return help_lookup(h, tree, key,
                       [](void *d, int32_t, const unsigned char *, int32_t n, const unsigned char *bytes) -> int32_t {
                           (*static_cast<Fn *>(d))(std::string_view(reinterpret_cast<const char *>(bytes), (size_t)n));
                           return 1;
                       },
                       &fn) != 0;
}

/* Where a walk over a tree's records starts and which way it goes. */
enum HelpWalk {
    HELP_WALK_ALL,    /* every record in key order */
    HELP_WALK_FROM,   /* from the first key not less than the start, forward */
    HELP_WALK_BACK    /* from the last key not greater than the start, backward */
};

/* Calls fn(key, data) for the records of a walk while it returns true. */
template <class F>
void help_walk(mbtree *h, int32_t tree, HelpWalk how, std::string_view from, F &&fn)
{
    using Fn = std::remove_reference_t<F>;
    MBTreeVisit visit = [](void *d, int32_t kl, const unsigned char *k, int32_t n,
                           const unsigned char *bytes) -> int32_t {
        return (*static_cast<Fn *>(d))(std::string_view(reinterpret_cast<const char *>(k), (size_t)kl),
                                       std::string_view(reinterpret_cast<const char *>(bytes), (size_t)n))
                   ? 1
                   : 0;
    };
    if (how == HELP_WALK_ALL)
        help_scan(h, tree, visit, &fn);
    else if (how == HELP_WALK_BACK)
        help_scan_back(h, tree, from, visit, &fn);
    else
        help_scan_from(h, tree, from, visit, &fn);
}

/* The text of a NUL-terminated field starting at pos: up to its NUL or the
   end of the data. */
std::string_view help_text_at(std::string_view data, size_t pos);

/* Writes text and a NUL at to; returns the byte after the NUL. */
char *help_put_text(char *to, std::string_view text);

/* Copies text into a caller's buffer of size bytes, cut to size - 1 or
   fewer (never inside a UTF-8 letter) and terminated; null for a size below
   1. */
char *help_copy_out(std::string_view text, char *buffer, int32_t size);

/* ---------------------------------------------------------------- records */

/* A record in the caller's area whose text is the bytes given (NUL added);
   with a second text, description points to its copy inside the record. */
HelpTopicRecord *help_new_record(MemArea *area, std::string_view text, int32_t value,
                                 const std::string_view *description = nullptr);

/* Records linked in order, appended at the tail; copies share the records. */
struct HelpRecordList {
    HelpTopicRecord *head = nullptr;
    HelpTopicRecord *last = nullptr;
    void append(HelpTopicRecord *r)
    {
        r->next = nullptr;
        (last ? last->next : head) = r;
        last = r;
    }
    void append(const HelpRecordList &list)
    {
        if (!list.head)
            return;
        (last ? last->next : head) = list.head;
        last = list.last;
    }
};

/* One id of an id list, with the value its record will carry. */
struct HelpIdNode {
    uint32_t id;
    int32_t value;
};

/* Entries of 2 + width bytes (u16 id, then a big-endian value of width
   bytes), whole entries only: a damaged tail is never read. */
std::vector<HelpIdNode> help_decode_ids(std::string_view data, int width);

/* A store visit function: copies one topic record (tree 2) into a new
   HelpTopicRecord of the area that data, a HelpRecordCopy, names. */
struct HelpRecordCopy {
    MemArea *area;
    HelpTopicRecord *record;
};
extern "C" int32_t HelpCopyTopicRecord(void *data, int32_t key_len, const unsigned char *key, int32_t data_len,
                                       const unsigned char *bytes);

/* The topic records of the ids in one database, in list order, each valued
   from its node; ids without a record are dropped. */
HelpRecordList help_resolve_ids(mbtree *h, MemArea *area, const std::vector<HelpIdNode> &ids);

/* Whether the database holds the topic as an exact name; its id (0 for a
   record too short to hold one) and active flag. */
bool help_topic_id(mbtree *h, std::string_view topic, uint32_t *id, uint32_t *active = nullptr);

/* Byte order of names, as the trees compare them. */
int help_compare_names(std::string_view a, std::string_view b);

#endif

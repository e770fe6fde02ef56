/*
** The frame of every writing call: open the database, hold the store's lock
** for the whole call, check version and read-only bit, run the work, close;
** any failure closes what is open and hands one message to the caller's
** failure callback. Also the record helpers the calls are written with, and
** tvxhelp_create.
**
** The lock is what keeps two processes that insert at once from drawing the
** same topic id: the id search and the records that claim the id are one
** change under it.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "core/errors.h"
#include "core/utf8.h"
#include "help/fields.h"
#include "help/hdb_write_internal.h"
#include "host/fileio.h"
#include "host/spawn.h"

/* One recovery state per thread: a thread's calls run one at a time, but a
   front end may query a session of its own on each of several threads, and
   each error function must receive its own call's message. */
static thread_local char g_reason[256];
static thread_local char g_message[2048];

[[noreturn]] void help_fail(const char *reason)
{
    throw HelpWriteFail{reason};
}

extern "C" void hdb_fail_jump(const char *reason)
{
    snprintf(g_reason, sizeof g_reason, "%s", reason ? reason : "");
    throw HelpWriteFail{g_reason};
}

/* Text the store reports when the file's tree count is not the one asked for. */
static const char kTreeCountMismatch[] = "size mismatch in mbtree_open - corrupt data file";

/* ---------------------------------------------------------------- records */

extern "C" int32_t HelpRecordExists(void *, int32_t, const unsigned char *, int32_t, const unsigned char *)
{
    return 1;
}

extern "C" int32_t HelpCopyRecord(void *data, int32_t, const unsigned char *, int32_t data_len,
                                  const unsigned char *bytes)
{
    unsigned char *copy = static_cast<unsigned char *>(malloc((size_t)data_len + 1));
    if (!copy)
        throw std::bad_alloc();   /* the store reports "out of memory" */
    memcpy(copy, bytes, (size_t)data_len);
    copy[data_len] = 0;
    *static_cast<unsigned char **>(data) = copy;
    return data_len;
}

std::string help_id_key(uint32_t id)
{
    unsigned char k[2];
    put_u16(k, id);
    return std::string(reinterpret_cast<char *>(k), 2);
}

void help_check_key(mbtree *h, std::string_view key)
{
    if (key.empty())
        help_fail("empty key");
    int32_t max = mbtree_max_key(h);
    if (key.size() > (size_t)max) {
        /* the store's own wording, so both refusals read alike */
        snprintf(g_reason, sizeof g_reason, "key too long (at most %d bytes)", (int)max);
        help_fail(g_reason);
    }
}

bool help_get(mbtree *h, int32_t tree, std::string_view key, std::string *data)
{
    unsigned char *copy = nullptr;
    int32_t n = mbtree_lookup(h, tree, (int32_t)key.size(), key.data(), HelpCopyRecord, &copy);
    if (!copy)
        return false;
    struct Free {
        unsigned char *p;
        ~Free() { free(p); }
    } owner{copy};
    data->assign(reinterpret_cast<char *>(copy), (size_t)n);
    return true;
}

bool help_has(mbtree *h, int32_t tree, std::string_view key)
{
    return mbtree_lookup(h, tree, (int32_t)key.size(), key.data(), HelpRecordExists, nullptr) != 0;
}

void help_put(mbtree *h, int32_t tree, std::string_view key, std::string_view data)
{
    mbtree_insert(h, tree, (int32_t)key.size(), key.data(), (int32_t)data.size(), data.data());
}

void help_replace(mbtree *h, int32_t tree, std::string_view key, std::string_view data)
{
    mbtree_update(h, tree, (int32_t)key.size(), key.data(), (int32_t)data.size(), data.data());
}

void help_remove(mbtree *h, int32_t tree, std::string_view key)
{
    mbtree_delete(h, tree, (int32_t)key.size(), key.data());
}

/* --------------------------------------------------------------- topic ids */

static uint32_t seeded_id_start(void)
{
    srand(host_own_process_id());
    return (uint32_t)rand() & 0xFFFF;
}

static HelpIdStart g_id_start = seeded_id_start;

HelpIdStart help_set_id_start(HelpIdStart start)
{
    HelpIdStart old = g_id_start;
    g_id_start = start ? start : seeded_id_start;
    return old;
}

uint32_t help_id_start(void)
{
    return g_id_start();
}

/* ------------------------------------------------------------------ frame */

void help_hold_for_reading(HelpDb &db)
{
    db.read_locked = host_file_ops()->lock(db.fd, HOST_LOCK_SHARED) == 0;
}

void help_hold_for_change(HelpDb &db)
{
    /* the shared lock goes first: a handle cannot take a lock it holds */
    if (db.read_locked)
        host_file_ops()->lock(db.fd, HOST_LOCK_RELEASE);
    db.read_locked = false;
    mbtree_lock(db.h);
    db.locked = true;
}

void tvxhelp_open_for_update(HelpDb &db, const char *file)
{
    db.fd = file ? host_file_ops()->open(file, HOST_FILE_RDWR) : -1;
    if (db.fd < 0)
        help_fail("could not open help database");
    help_hold_for_reading(db);
    try {
        db.h = mbtree_open(db.fd, HDB_NUM_TREES, hdb_compare_table, hdb_fail_jump);
    } catch (const HelpWriteFail &f) {
        if (strcmp(f.reason, kTreeCountMismatch) != 0)
            throw;
        db.version = 0;   /* not the fifteen trees: no version this code can update */
        return;
    }
    if (!db.h)
        help_fail("could not open help database");
    help_hold_for_change(db);
    std::string v;
    if (!help_get(db.h, HDB_ATTRIBUTES, "version", &v))
        db.version = 1;
    else if (sscanf(v.c_str(), "%d", &db.version) != 1)
        db.version = 0;
}

static void open_for_create(HelpDb &db, const char *file)
{
    db.fd = file ? host_file_ops()->open(file, HOST_FILE_RDWR | HOST_FILE_CREATE) : -1;
    if (db.fd < 0)
        help_fail("could not open file");
    db.h = mbtree_create(db.fd, HDB_NUM_TREES, hdb_compare_table, hdb_fail_jump);
    mbtree_lock(db.h);
    db.locked = true;
    db.version = 2;
}

/* Closes the handle, then the file; each is forgotten before it is closed,
   so nothing is closed twice whatever fails. */
static void close_db(HelpDb &db, bool report)
{
    if (mbtree *h = db.h) {
        db.h = nullptr;
        if (db.locked)
            mbtree_unlock(h);
        db.locked = false;
        mbtree_close(h);
    }
    if (db.fd >= 0) {
        int fd = db.fd;
        db.fd = -1;
        if (db.read_locked)
            host_file_ops()->lock(fd, HOST_LOCK_RELEASE);
        db.read_locked = false;
        if (host_file_ops()->close(fd) != 0 && report)
            help_fail("could not close help database");
    }
}

bool help_call_run(const HelpCallKind &kind, const char *file, const char *subject, HelpFailureCallback fail,
                   void (*work)(void *data, HelpDb &db), void *data)
{
    HelpDb db;
    const char *reason;
    try {
        if (kind.open) {
            kind.open(db, file);
        } else if (kind.create) {
            open_for_create(db, file);
        } else {
            tvxhelp_open_for_update(db, file);
            if (db.version != 2)
                help_fail(kind.version_reason);
            if (mbtree_attributes(db.h) & 1)
                help_fail(kind.read_only_reason);
        }
        work(data, db);
        close_db(db, true);
        return true;
    } catch (const HelpWriteFail &f) {
        reason = f.reason;
    } catch (const std::bad_alloc &) {
        reason = "out of memory";
    }
    /* the first reason is the one worth telling; a close failing after it
       adds nothing the caller can act on */
    close_db(db, false);
    help_report(kind.operation, subject, reason, fail);
    return false;
}

void help_report(const char *operation, const char *subject, const char *reason, HelpFailureCallback fail)
{
    std::string_view s = subject ? subject : "";
    int shown = (int)utf8Cut(s.data(), s.size(), 1024);
    snprintf(g_message, sizeof g_message, "during %s%.*s - %s", operation, shown, s.data(), reason);
    (fail ? fail : FatalError)(g_message);
}

extern "C" void tvxhelp_userror(const char *message)
{
    userror(message);
}

/* ----------------------------------------------------------------- create */

static const HelpCallKind kCreate = {"create ", true, nullptr, nullptr};

extern "C" void tvxhelp_create(const char *file, int replaceable, const char *copyright, HelpFailureCallback fail)
{
    help_call(kCreate, file, file, fail, [&](HelpDb &db) {
        help_put(db.h, HDB_ATTRIBUTES, "version", std::string_view("2", 2));
        if (!replaceable)
            help_put(db.h, HDB_ATTRIBUTES, "noreplace", std::string_view("", 1));
        if (copyright)
            help_put(db.h, HDB_ATTRIBUTES, "copyright", std::string_view(copyright, strlen(copyright) + 1));
    });
}

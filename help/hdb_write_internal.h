/*
** What the writing calls of help databases share: the frame that opens,
** checks, locks and closes a database around one call and turns every
** failure into one message, the record helpers, and the name-index writers
** that topic lookup relies on as well.
**
** A failure anywhere (a refused argument, a store failure reported through
** hdb_fail_jump) leaves as a HelpWriteFail exception, so the store's and the
** call's buffers are freed on the way out and the failure callback runs only
** after the database is closed.
*/
#ifndef TAVIX_HELP_HDB_WRITE_INTERNAL_H
#define TAVIX_HELP_HDB_WRITE_INTERNAL_H

#include <stdint.h>

#include <string>
#include <string_view>

#include "help/hdb.h"
#include "help/hdb_write.h"

/* The reason a call is abandoned. */
struct HelpWriteFail {
    const char *reason;
};

[[noreturn]] void help_fail(const char *reason);

/* One database opened by a call: the file, the store handle over it (holding
   the file lock, or the file the shared lock of a call that only reads) and
   the version it declares. */
struct HelpDb {
    int fd = -1;
    mbtree *h = nullptr;
    bool locked = false;
    bool read_locked = false;
    int32_t version = 0;
};

/* How one call reports itself and what it refuses. */
struct HelpCallKind {
    const char *operation;          /* "insert of " and the like */
    bool create;                    /* opens with create instead of for update */
    const char *version_reason;     /* for a version other than 2 */
    const char *read_only_reason;   /* for a database marked read-only */
    /* Opens instead of the above, with no version or read-only check. */
    void (*open)(HelpDb &db, const char *file) = nullptr;
};

/* Formats "during <operation><subject> - <reason>" and hands it to fail (or
   FatalError); the one way every help call reports a failure. */
void help_report(const char *operation, const char *subject, const char *reason, HelpFailureCallback fail);

bool help_call_run(const HelpCallKind &kind, const char *file, const char *subject, HelpFailureCallback fail,
                   void (*work)(void *data, HelpDb &db), void *data);

/* Runs work(db) inside the frame of one call; false when the call failed
   (and its failure was reported). */
template <class F>
bool help_call(const HelpCallKind &kind, const char *file, const char *subject, HelpFailureCallback fail,
               F &&work)
{
    return help_call_run(kind, file, subject, fail,
                         [](void *data, HelpDb &db) { (*static_cast<F *>(data))(db); }, &work);
}

/* A call reads the header of the file it opened under the shared lock, so
   that it waits for a writing call under way, which rewrites the header as
   it takes blocks; a file that cannot be locked is read as it is. A call that
   changes the file then trades it for the store's lock, which re-reads the
   header. */
void help_hold_for_reading(HelpDb &db);
void help_hold_for_change(HelpDb &db);

/* Opens a database for a change and reads its version (1 when absent, 0 when
   unreadable or when the file has not the fifteen trees of a help database). */
void tvxhelp_open_for_update(HelpDb &db, const char *file);

/* The source of the first id an insert tries after. */
typedef uint32_t (*HelpIdStart)(void);
/* Puts a source in use (null: the process-id seeded one) and returns the
   previous one. */
HelpIdStart help_set_id_start(HelpIdStart start);
uint32_t help_id_start(void);

/* ---------------------------------------------------------------- records */

std::string help_id_key(uint32_t id);

/* Refuses a key the store cannot hold, before anything is written. */
void help_check_key(mbtree *h, std::string_view key);

/* The data of the first record with the key; false when there is none. */
bool help_get(mbtree *h, int32_t tree, std::string_view key, std::string *data);
bool help_has(mbtree *h, int32_t tree, std::string_view key);
void help_put(mbtree *h, int32_t tree, std::string_view key, std::string_view data);
void help_replace(mbtree *h, int32_t tree, std::string_view key, std::string_view data);
void help_remove(mbtree *h, int32_t tree, std::string_view key);

/* The end of a name-index entry starting at pos: past its description's NUL. */
size_t help_name_entry_end(std::string_view rec, size_t pos);

/* Saturating counts of the word index. */
enum { HELP_COUNT_MAX = 0xFFFF, HELP_TOTAL_MAX = 0xFFFFFF };

std::string help_reverse_parts(std::string_view name);

/* Name-index writers over an open handle. */
void hdb_add_name(mbtree *h, std::string_view name, uint32_t id, const char *description);
void hdb_add_reversed_name(mbtree *h, std::string_view name, uint32_t id, uint32_t flag);
void hdb_remove_name(mbtree *h, std::string_view name, uint32_t id);
void hdb_remove_reversed_name(mbtree *h, std::string_view reversed, uint32_t id);
void hdb_remove_topic(mbtree *h, uint32_t id, std::string_view name);

extern "C" {
/* The store's error function for handles the writing calls open. */
void hdb_fail_jump(const char *reason);
/* A visit function that makes mbtree_lookup an existence test. */
int32_t HelpRecordExists(void *data, int32_t key_len, const unsigned char *key, int32_t data_len,
                         const unsigned char *bytes);
/* A visit function that hands back a malloc'd copy of the data (one NUL
   beyond it) through data, which points to an unsigned char pointer; returns
   the data length. The caller frees the copy. */
int32_t HelpCopyRecord(void *data, int32_t key_len, const unsigned char *key, int32_t data_len,
                       const unsigned char *bytes);
/* Writes the comma-separated parts of name in reverse order into out (room
   for the name and its NUL); returns out. */
char *topic_reverse_parts(const char *name, char *out);
}

#endif

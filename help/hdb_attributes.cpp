/*
** A database's attributes read and changed by path, without a session: the
** texts of the attribute tree, and "readonly", which stands for bit 0 of the
** header's attribute word.
**
** Both calls run in the frame of the writing calls (one recovery point, one
** close, one message) but open the file themselves: neither checks the
** version, and changing attributes is also how a database marked read-only
** is opened up again.
*/
#include <string.h>

#include "help/hdb_query_internal.h"
#include "host/fileio.h"

namespace {

const char kReadOnly[] = "readonly";

void open_store(HelpDb &db, const char *file, int mode)
{
    db.fd = file ? host_file_ops()->open(file, mode) : -1;
    if (db.fd < 0)
        help_fail("could not open help database");
    help_hold_for_reading(db);
    db.h = help_open_store(db.fd, hdb_fail_jump);
    if (!db.h)
        help_fail("could not open help database");
}

/* Holds the file lock: a change is a look-up and a write that another
   writer must not come between. */
void open_for_change(HelpDb &db, const char *file)
{
    open_store(db, file, HOST_FILE_RDWR);
    help_hold_for_change(db);
}

void open_for_reading(HelpDb &db, const char *file)
{
    open_store(db, file, HOST_FILE_READ);
}

const HelpCallKind kSet = {"setting attributes of ", false, nullptr, nullptr, open_for_change};
const HelpCallKind kGet = {"getting attributes of ", false, nullptr, nullptr, open_for_reading};

}  // namespace

extern "C" int32_t tvxhelp_setattribute(const char *path, const char *name, const char *value,
                                        HelpFailureCallback error)
{
    bool done = help_call(kSet, path, path, error, [&](HelpDb &db) {
        std::string_view n = name ? name : "";
        if (n == kReadOnly) {
            int32_t bits = mbtree_attributes(db.h);
            mbtree_set_attributes(db.h, value ? bits | 1 : bits & ~1);
        } else if (value) {
            std::string_view text(value, strlen(value) + 1);
            if (help_has(db.h, HDB_ATTRIBUTES, n))
                help_replace(db.h, HDB_ATTRIBUTES, n, text);
            else
                help_put(db.h, HDB_ATTRIBUTES, n, text);
        } else {
            if (!help_has(db.h, HDB_ATTRIBUTES, n))
                help_fail("deleting non-existant attribute");
            help_remove(db.h, HDB_ATTRIBUTES, n);
        }
    });
    return done ? 0 : -1;
}

extern "C" char *tvxhelp_getattribute(const char *path, const char *name, char *buffer, int32_t size,
                                      HelpFailureCallback error)
{
    /* no room even for the terminator: nothing to write, nothing to open */
    if (!buffer || size < 1)
        return nullptr;
    char *result = nullptr;
    bool done = help_call(kGet, path, path, error, [&](HelpDb &db) {
        std::string_view n = name ? name : "";
        std::string text;
        if (n == kReadOnly)
            result = (mbtree_attributes(db.h) & 1) ? help_copy_out("", buffer, size) : nullptr;
        else if (help_get(db.h, HDB_ATTRIBUTES, n, &text))
            result = help_copy_out(text, buffer, size);
    });
    return done ? result : nullptr;
}

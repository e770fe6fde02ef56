/*
** Adding, replacing and removing help topics: the topic's own records (name,
** content, parent), the word index, the name index with its reversed comma
** names, and the per-topic word and alias lists that let a later replace or
** delete find every index entry again.
**
** Nothing is written before every key the insert will store has been found
** storable: the database keeps no journal, so a refusal half-way would leave
** records that word search finds but no topic owns.
*/
#include <string.h>

#include <algorithm>
#include <vector>

#include "core/utf8.h"
#include "help/fields.h"
#include "help/hdb_write_internal.h"

namespace {

std::string u16_bytes(uint32_t v)
{
    unsigned char b[2];
    put_u16(b, v);
    return std::string(reinterpret_cast<char *>(b), 2);
}

/* The texts of a list of NUL-terminated texts; a missing last NUL ends it too. */
std::vector<std::string> split_texts(const std::string &list)
{
    // Empty texts inside the list are kept, so "a", NUL, NUL, "b" gives the three texts "a", ""
    // and "b"; the removers called with them pass over the empty one.
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find('\0', pos);
        if (end == std::string::npos)
            end = list.size();
        out.push_back(list.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}


/* The word index record's entries, with a damaged tail dropped. */
size_t word_entries(const std::string &rec)
{
    // The record starts with a 3-byte total, followed by 4 bytes for each topic: 2 for the id and
    // 2 for its count. With 13 bytes, (13 - 3) / 4 gives 2 entries and the last 2 bytes are not
    // counted.
    return rec.size() < 3 ? 0 : (rec.size() - 3) / 4;
}

// Entries stand in ascending id order, and one id gets at most one entry per word. An id already
// present makes the call return without a write, so when a word list names a word twice the first
// count stays.
void add_word(mbtree *h, const std::string &word, uint32_t id, int32_t count)
{
    uint32_t c = (uint32_t)std::clamp<int32_t>(count, 1, HELP_COUNT_MAX);
    unsigned char entry[4];
    put_u16(entry, id);
    put_u16(entry + 2, c);
    std::string rec;
    if (!help_get(h, HDB_WORD_INDEX, word, &rec)) {
        unsigned char total[3];
        put_u24(total, c);
        help_put(h, HDB_WORD_INDEX, word,
                 std::string(reinterpret_cast<char *>(total), 3) + std::string(reinterpret_cast<char *>(entry), 4));
        return;
    }
    size_t n = word_entries(rec);
    rec.resize(3 + 4 * n, '\0');
    // The place is searched from the end. With ids 3 and 9 stored and 5 coming in, at goes from 2
    // to 1 past the 9 and stops at the 3, so the new entry lands at byte 3 + 4 * 1 = 7, between
    // them.
    size_t at = n;
    while (at > 0) {
        uint32_t other = get_u16(reinterpret_cast<const unsigned char *>(&rec[3 + 4 * (at - 1)]));
        if (other == id)
            return;
        if (other < id)
            break;
        at--;
    }
    uint32_t total = get_u24(reinterpret_cast<const unsigned char *>(rec.data()));
    put_u24(reinterpret_cast<unsigned char *>(&rec[0]), std::min<uint32_t>(total + c, HELP_TOTAL_MAX));
    rec.insert(3 + 4 * at, reinterpret_cast<char *>(entry), 4);
    help_replace(h, HDB_WORD_INDEX, word, rec);
}

void remove_word(mbtree *h, const std::string &word, uint32_t id)
{
    std::string rec;
    if (word.empty() || !help_get(h, HDB_WORD_INDEX, word, &rec))
        return;
    size_t n = word_entries(rec);
    rec.resize(3 + 4 * n, '\0');
    for (size_t i = 0; i < n; i++) {
        if (get_u16(reinterpret_cast<const unsigned char *>(&rec[3 + 4 * i])) != id)
            continue;
        if (n == 1) {
            help_remove(h, HDB_WORD_INDEX, word);
            return;
        }
        rec.erase(3 + 4 * i, 4);
        // The total is summed afresh instead of reduced by the removed count: once it has been
        // held at HELP_TOTAL_MAX it no longer tells the real sum, and a subtraction could come out
        // too low. After the erase n - 1 entries remain, hence j + 1 < n, and the count of entry j
        // sits at byte 5 + 4 * j, past the total and the id.
        uint32_t total = 0;
        for (size_t j = 0; j + 1 < n; j++)
            total = std::min<uint32_t>(total + get_u16(reinterpret_cast<const unsigned char *>(&rec[5 + 4 * j])),
                                       HELP_TOTAL_MAX);
        put_u24(reinterpret_cast<unsigned char *>(&rec[0]), total);
        help_replace(h, HDB_WORD_INDEX, word, rec);
        return;
    }
}

/* The replaced topic's id is never drawn again, even when a damaged file
   lost its content record: removing the old id must not remove the new. */
uint32_t new_topic_id(mbtree *h, uint32_t old_id)
{
    uint32_t s = help_id_start() & 0xFFFF;
    uint32_t c = s;
    /* every id but 0 and s; from s = 0 that is all 65535 of them */
    for (uint32_t tries = s == 0 ? 0xFFFF : 0xFFFE; tries > 0; tries--) {
        // Ids run upward from the one after s and wrap from 0xFFFF to 1, so 0 is never given out;
        // index_id can therefore return 0 for a damaged record without naming a topic numbered
        // here. From s = 0xFFFE the order is 0xFFFF, 1, 2 and on to 0xFFFD.
        c = c == 0xFFFF ? 1 : c + 1;
        if (c != old_id && !help_has(h, HDB_CONTENT, help_id_key(c)))
            return c;
    }
    // No return follows, so this relies on help_fail not coming back. The checks in the insert and
    // delete calls rely on it too.
    help_fail("help database full");
}

struct Alias {
    std::string text;
    uint32_t flag;
};

const HelpCallKind kInsert = {"insert of ", false, "incorrect .hdb file version - cannot update old versions",
                              "attempt to insert into read only help file"};
const HelpCallKind kDelete = {"delete of ", false, "incorrect .hdb file version",
                              "cannot delete from read only help file"};

/* The id of a tree-1 record, or 0 for a damaged one. */
uint32_t index_id(const std::string &rec)
{
    return rec.size() >= 2 ? get_u16(reinterpret_cast<const unsigned char *>(rec.data())) : 0;
}

}  // namespace

/* -------------------------------------------------------------- name index */

size_t help_name_entry_end(std::string_view rec, size_t pos)
{
    // An entry is a 2-byte id and a NUL-terminated description. The search starts behind the id
    // because an id byte can itself be zero: the entry of id 5 would otherwise seem to end inside
    // its own number.
    size_t nul = rec.find('\0', pos + 2);
    return nul == std::string_view::npos ? rec.size() : nul + 1;
}

extern "C" char *topic_reverse_parts(const char *name, char *out)
{
    std::string r = help_reverse_parts(name);
    memcpy(out, r.c_str(), r.size() + 1);
    return out;
}

// "a,b,c" becomes "c,b,a", and a second call turns it back. Empty parts are kept with their
// commas, so "a," becomes ",a"; a name without a comma comes out unchanged, and the length stays
// the same.
std::string help_reverse_parts(std::string_view name)
{
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t comma = name.find(',', start);
        parts.push_back(name.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    std::string out;
    out.reserve(name.size());
    for (size_t i = parts.size(); i-- > 0;) {
        out.append(parts[i]);
        if (i > 0)
            out.push_back(',');
    }
    return out;
}

// Several topics can share one name, as one may have it as its own name and another as an alias,
// so the record is a run of entries sorted by id. An id that is already listed keeps its old
// description.
void hdb_add_name(mbtree *h, std::string_view name, uint32_t id, const char *description)
{
    std::string_view d = description ? description : "";
    std::string entry = u16_bytes(id);
    entry.append(d.substr(0, utf8Cut(d.data(), d.size(), 80)));
    entry.push_back('\0');
    std::string rec;
    if (!help_get(h, HDB_NAME_INDEX, name, &rec)) {
        help_put(h, HDB_NAME_INDEX, name, entry);
        return;
    }
    // Entries vary in length, so the place is found by walking from the front. With ids 4 and 8
    // stored, a 6 stops at the 8 and goes in before it; a 9 runs to the end and is appended.
    size_t pos = 0;
    while (pos + 2 <= rec.size()) {
        uint32_t other = get_u16(reinterpret_cast<const unsigned char *>(&rec[pos]));
        if (other == id)
            return;
        if (other > id)
            break;
        pos = help_name_entry_end(rec, pos);
    }
    rec.insert(std::min(pos, rec.size()), entry);
    help_replace(h, HDB_NAME_INDEX, name, rec);
}

// This takes the name in its normal order and reverses it itself, whereas hdb_remove_reversed_name
// expects the key already reversed. Entries are 3 bytes, a 2-byte id and the low 8 bits of flag,
// sorted by id.
void hdb_add_reversed_name(mbtree *h, std::string_view name, uint32_t id, uint32_t flag)
{
    std::string key = help_reverse_parts(name);
    std::string entry = u16_bytes(id);
    entry.push_back((char)(unsigned char)flag);
    std::string rec;
    if (!help_get(h, HDB_REVERSED_NAMES, key, &rec)) {
        help_put(h, HDB_REVERSED_NAMES, key, entry);
        return;
    }
    size_t at = rec.size() / 3;
    rec.resize(3 * at);
    while (at > 0) {
        uint32_t other = get_u16(reinterpret_cast<const unsigned char *>(&rec[3 * (at - 1)]));
        if (other == id)
            return;
        if (other < id)
            break;
        at--;
    }
    rec.insert(3 * at, entry);
    help_replace(h, HDB_REVERSED_NAMES, key, rec);
}

void hdb_remove_name(mbtree *h, std::string_view name, uint32_t id)
{
    std::string rec;
    if (name.empty() || !help_get(h, HDB_NAME_INDEX, name, &rec))
        return;
    for (size_t pos = 0; pos + 2 <= rec.size(); pos = help_name_entry_end(rec, pos)) {
        if (get_u16(reinterpret_cast<const unsigned char *>(&rec[pos])) != id)
            continue;
        // The entry goes together with its NUL. Other topics under the same name keep theirs; only
        // when none is left does the key go too.
        rec.erase(pos, help_name_entry_end(rec, pos) - pos);
        if (rec.empty())
            help_remove(h, HDB_NAME_INDEX, name);
        else
            help_replace(h, HDB_NAME_INDEX, name, rec);
        return;
    }
}

void hdb_remove_reversed_name(mbtree *h, std::string_view reversed, uint32_t id)
{
    std::string rec;
    if (reversed.empty() || !help_get(h, HDB_REVERSED_NAMES, reversed, &rec))
        return;
    rec.resize(rec.size() / 3 * 3);
    for (size_t pos = 0; pos < rec.size(); pos += 3) {
        if (get_u16(reinterpret_cast<const unsigned char *>(&rec[pos])) != id)
            continue;
        rec.erase(pos, 3);
        if (rec.empty())
            help_remove(h, HDB_REVERSED_NAMES, reversed);
        else
            help_replace(h, HDB_REVERSED_NAMES, reversed, rec);
        return;
    }
}

/* Removes what exists of the id's records; a damaged database that lacks
   some of them can still lose the topic. */
void hdb_remove_topic(mbtree *h, uint32_t id, std::string_view name)
{
    // HDB_TOPIC_INDEX is left to the callers, since a replace has already pointed it at the new id
    // by now, while a delete still has to remove it.
    std::string key = help_id_key(id);
    for (int32_t tree : {HDB_TOPIC_RECORDS, HDB_CONTENT, HDB_PARENTS})
        if (help_has(h, tree, key))
            help_remove(h, tree, key);
    std::string list;
    // The word list tells which word keys hold this id, so it is removed only after they have been
    // worked through; the alias list below is treated the same way.
    if (help_get(h, HDB_TOPIC_WORDS, key, &list)) {
        for (const std::string &word : split_texts(list))
            remove_word(h, word, id);
        help_remove(h, HDB_TOPIC_WORDS, key);
    }
    if (name.find(',') != std::string_view::npos)
        hdb_remove_reversed_name(h, help_reverse_parts(name), id);
    hdb_remove_name(h, name, id);
    if (help_get(h, HDB_TOPIC_ALIASES, key, &list)) {
        for (const std::string &alias : split_texts(list)) {
            hdb_remove_name(h, alias, id);
            if (alias.find(',') != std::string::npos)
                hdb_remove_reversed_name(h, help_reverse_parts(alias), id);
        }
        help_remove(h, HDB_TOPIC_ALIASES, key);
    }
}

/* ----------------------------------------------------------------- calls */

extern "C" void tvxhelp_insert(const char *file, const char *topic, int content_length, const char *content,
                               const char *parent, const HelpAlias *aliases, const void *,
                               const WordListEntry *words, const char *description, int16_t active,
                               HelpFailureCallback fail)
{
    help_call(kInsert, file, topic, fail, [&](HelpDb &db) {
        mbtree *h = db.h;
        std::string name = topic ? topic : "";
        std::vector<Alias> alias_list;
        for (const HelpAlias *a = aliases; a; a = a->next) {
            std::string text = a->text ? a->text : "";
            // Slashes in aliases become commas, so "plot/color" is indexed as "plot,color" and,
            // having a comma, also gets the reversed entry "color,plot". The topic's own name is
            // not altered.
            std::replace(text.begin(), text.end(), '/', ',');
            alias_list.push_back({text, (uint32_t)a->flag});
        }
        /* every key first: a refusal half-way would leave orphans */
        help_check_key(h, name);
        for (const Alias &a : alias_list)
            if (!a.text.empty())
                help_check_key(h, a.text);
        for (const WordListEntry *w = words; w; w = w->next)
            if (w->word && *w->word)
                help_check_key(h, w->word);
        if (content_length < 0 || (content_length > 0 && !content))
            help_fail("invalid data length");

        bool production = help_has(h, HDB_ATTRIBUTES, "noreplace");
        std::string old;
        bool existed = help_get(h, HDB_TOPIC_INDEX, name, &old);
        if (existed && production)
            help_fail("cannot update topic in production help file");
        uint32_t id = new_topic_id(h, existed ? index_id(old) : 0);
        std::string key = help_id_key(id);

        help_put(h, HDB_CONTENT, key, std::string_view(content ? content : "", (size_t)content_length));
        std::string rec = name;
        rec.push_back('\0');
        // A description that would make the record longer than 1023 bytes, both NULs included, is
        // left out whole, not cut. For a 22-byte name, 999 bytes still fit (22 + 999 + 1 = 1022)
        // and 1000 do not. The name index takes its own shortened copy either way.
        if (description && name.size() + strlen(description) + 1 <= 1022)
            rec.append(description);
        rec.push_back('\0');
        help_put(h, HDB_TOPIC_RECORDS, key, rec);
        if (parent)
            help_put(h, HDB_PARENTS, key, std::string_view(parent, strlen(parent) + 1));
        for (const WordListEntry *w = words; w; w = w->next)
            if (w->word && *w->word)
                add_word(h, w->word, id, w->count);
        hdb_add_name(h, name, id, description);
        for (const Alias &a : alias_list)
            if (!a.text.empty())
                hdb_add_name(h, a.text, id, description);
        if (name.find(',') != std::string::npos)
            hdb_add_reversed_name(h, name, id, 1);
        for (const Alias &a : alias_list)
            if (a.text.find(',') != std::string::npos)
                hdb_add_reversed_name(h, a.text, id, a.flag);
        // These lists serve the removal of a topic, and a file with the noreplace attribute
        // refuses both replacing and deleting, so it goes without them.
        if (!production) {
            std::string list;
            for (const WordListEntry *w = words; w; w = w->next)
                list.append(w->word ? w->word : "").push_back('\0');
            if (!list.empty())
                help_put(h, HDB_TOPIC_WORDS, key, list);
            list.clear();
            for (const Alias &a : alias_list)
                list.append(a.text).push_back('\0');
            if (!list.empty())
                help_put(h, HDB_TOPIC_ALIASES, key, list);
        }
        std::string index = u16_bytes(id) + u16_bytes((uint16_t)active);
        if (existed) {
            // The index is pointed at the new id before the old records go. The new entries
            // already stand beside the old ones under the words and names they share; removal
            // matches on the old id and so leaves them alone.
            help_replace(h, HDB_TOPIC_INDEX, name, index);
            hdb_remove_topic(h, index_id(old), name);
        } else {
            help_put(h, HDB_TOPIC_INDEX, name, index);
        }
    });
}

extern "C" void tvxhelp_delete(const char *file, const char *topic, HelpFailureCallback fail)
{
    help_call(kDelete, file, topic, fail, [&](HelpDb &db) {
        std::string name = topic ? topic : "";
        if (help_has(db.h, HDB_ATTRIBUTES, "noreplace"))
            help_fail("cannot delete from production help file");
        std::string old;
        if (!help_get(db.h, HDB_TOPIC_INDEX, name, &old))
            help_fail("topic not found");
        // The index entry goes last. Until then the name still leads to the id, and
        // hdb_remove_topic passes over records that are already gone.
        hdb_remove_topic(db.h, index_id(old), name);
        help_remove(db.h, HDB_TOPIC_INDEX, name);
    });
}

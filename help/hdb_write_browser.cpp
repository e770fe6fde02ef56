/*
** The browser hierarchies and the wizard entries of a help database.
**
** A browser path a/b/c is stored as three keys, each the component count
** (one byte) followed by the path up to that depth: folders for a and a/b,
** which count their children, and the entry itself. Readers list a folder by
** scanning the keys one level deeper, so the counts decide when a folder
** disappears: each call checks everything it will meet before it changes a
** key, and counts only paths that are new, so a refusal or a re-add never
** leaves a count that no longer matches the children.
*/
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "help/fields.h"
#include "help/hdb_write_internal.h"

namespace {

const HelpCallKind kAdd = {"addtobrowser of ", false, "incorrect .hdb file version",
                           "attempt to insert into read only help file"};
const HelpCallKind kRemove = {"deletefrombrowser of ", false, "incorrect .hdb file version",
                              "attempt to insert into read only help file"};
const HelpCallKind kWizard = {"addtowizard of ", false, "incorrect .hdb file version",
                              "attempt to insert into read only help file"};

const char kPrefixIsTopic[] = "browser entry prefix contains a help topic";

/* The keys of a browser path: one per folder above the entry, shortest
   first, and the entry's own. */
struct BrowserKeys {
    std::vector<std::string> prefixes;
    std::string whole;
};

BrowserKeys browser_keys(mbtree *h, std::string_view path)
{
    std::vector<size_t> separators;
    for (size_t i = 0; i < path.size(); i++) {
        if (path[i] == '\\')
            i++;   /* the next character belongs to the component */
        else if (path[i] == '/')
            separators.push_back(i);
    }
    if (separators.size() + 1 > 255)
        help_fail("browser path has too many components");
    BrowserKeys keys;
    for (size_t k = 0; k < separators.size(); k++)
        keys.prefixes.push_back(std::string(1, (char)(k + 1)).append(path.substr(0, separators[k])));
    keys.whole = std::string(1, (char)(separators.size() + 1)).append(path);
    help_check_key(h, keys.whole);
    return keys;
}

int32_t reverse_tree(int tree)
{
    return tree == HDB_BROWSER ? HDB_BROWSER_LOCATIONS : HDB_BROWSER2_LOCATIONS;
}

void check_tree(int tree)
{
    if (tree != HDB_BROWSER && tree != HDB_BROWSER2)
        help_fail("no such tree");
}

bool is_topic_entry(const std::string &entry)
{
    return !entry.empty() && entry[0] != 0;
}

uint32_t folder_count(const std::string &entry)
{
    return entry.size() >= 3 ? get_u16(reinterpret_cast<const unsigned char *>(&entry[1])) : 0;
}

std::string folder_entry(uint32_t count, uint32_t sort_order)
{
    unsigned char e[6] = {0};
    put_u16(e + 1, count);
    put_u16(e + 4, sort_order);
    return std::string(reinterpret_cast<char *>(e), 6);
}

/* A folder entry with its child count moved by one (kept within 0..65535),
   its sort order kept. */
std::string counted(const std::string &folder, int step)
{
    uint32_t sort = folder.size() >= 6 ? get_u16(reinterpret_cast<const unsigned char *>(&folder[4])) : 0;
    int64_t count = std::clamp<int64_t>((int64_t)folder_count(folder) + step, 0, 0xFFFF);
    return folder_entry((uint32_t)count, sort);
}

/* The topic a topic entry names: the text after its first byte. */
std::string entry_topic(const std::string &entry)
{
    size_t end = entry.find('\0', 1);
    return entry.substr(1, (end == std::string::npos ? entry.size() : end) - 1);
}

/* The records of one reverse-tree key, in the order the store keeps them. */
std::vector<std::string> locations(mbtree *h, int32_t tree, const std::string &topic)
{
    struct Scan {
        const std::string *key;
        std::vector<std::string> found;
    } scan{&topic, {}};
    mbtree_scan_from(h, tree, (int32_t)topic.size(), topic.data(),
                     [](void *d, int32_t kl, const unsigned char *k, int32_t dl, const unsigned char *data) -> int32_t {
                         Scan *s = static_cast<Scan *>(d);
                         if ((size_t)kl != s->key->size() || memcmp(k, s->key->data(), (size_t)kl) != 0)
                             return 0;
                         s->found.emplace_back(reinterpret_cast<const char *>(data), (size_t)dl);
                         return 1;
                     },
                     &scan);
    return scan.found;
}

/* Removes the one location record of the topic that names this path; a topic
   added under several paths keeps the others, in their order. */
void remove_location(mbtree *h, int32_t tree, const std::string &topic, std::string_view path)
{
    std::vector<std::string> found = locations(h, tree, topic);
    auto match = std::find(found.begin(), found.end(), path);
    if (match == found.end())
        help_fail("not found");
    if (match == found.begin()) {
        help_remove(h, tree, topic);   /* the store removes the first of equal keys */
        return;
    }
    for (size_t i = 0; i < found.size(); i++)
        help_remove(h, tree, topic);
    for (auto it = found.begin(); it != found.end(); ++it)
        if (it != match)
            help_put(h, tree, topic, *it);
}

/* The entries above a path as they stand (present or not), refusing a path
   that would pass through a topic entry. */
struct Folder {
    bool present;
    std::string entry;
};

std::vector<Folder> prefix_folders(mbtree *h, int32_t tree, const BrowserKeys &keys)
{
    std::vector<Folder> folders;
    for (const std::string &k : keys.prefixes) {
        Folder f;
        f.present = help_get(h, tree, k, &f.entry);
        if (f.present && is_topic_entry(f.entry))
            help_fail(kPrefixIsTopic);
        folders.push_back(std::move(f));
    }
    return folders;
}

bool has_location(mbtree *h, int32_t tree, const std::string &topic, std::string_view path)
{
    std::vector<std::string> found = locations(h, tree, topic);
    return std::find(found.begin(), found.end(), path) != found.end();
}

}  // namespace

extern "C" void tvxhelp_addtobrowser(const char *file, int tree, const char *path, const char *topic,
                                     const char *description, HelpFailureCallback fail, int16_t sort_order)
{
    help_call(kAdd, file, path, fail, [&](HelpDb &db) {
        mbtree *h = db.h;
        uint32_t sort = (uint16_t)sort_order;
        check_tree(tree);
        std::string_view p = path ? path : "";
        BrowserKeys keys = browser_keys(h, p);
        if (topic)
            help_check_key(h, topic);

        /* look first: nothing changes unless the whole add can be done */
        std::string old;
        bool existed = help_get(h, tree, keys.whole, &old);
        std::vector<Folder> folders = prefix_folders(h, tree, keys);
        bool old_topic = existed && is_topic_entry(old);
        if (existed && !old_topic && topic && folder_count(old) > 0)
            help_fail(kPrefixIsTopic);   /* its children would sit under a topic */

        if (!existed) {
            for (size_t i = 0; i < keys.prefixes.size(); i++) {
                if (!folders[i].present)
                    help_put(h, tree, keys.prefixes[i], folder_entry(1, sort));
                else
                    help_replace(h, tree, keys.prefixes[i], counted(folders[i].entry, +1));
            }
        }
        std::string entry;
        if (!topic) {
            entry = folder_entry(existed && !old_topic ? folder_count(old) : 0, sort);
        } else {
            std::string_view t = topic, d = description ? description : "";
            t = t.substr(0, utf8Cut(t.data(), t.size(), 1019));
            d = d.substr(0, utf8Cut(d.data(), d.size(), 1019 - t.size()));
            entry.push_back('\1');
            entry.append(t).push_back('\0');
            entry.append(d).push_back('\0');
            unsigned char s[2];
            put_u16(s, sort);
            entry.append(reinterpret_cast<char *>(s), 2);
        }
        if (existed)
            help_replace(h, tree, keys.whole, entry);
        else
            help_put(h, tree, keys.whole, entry);
        if (old_topic) {
            std::string was = entry_topic(old);
            if (!was.empty() && has_location(h, reverse_tree(tree), was, p))
                remove_location(h, reverse_tree(tree), was, p);
        }
        if (topic)
            help_put(h, reverse_tree(tree), topic, p);
    });
}

extern "C" void tvxhelp_deletefrombrowser(const char *file, int tree, const char *path, HelpFailureCallback fail)
{
    help_call(kRemove, file, path, fail, [&](HelpDb &db) {
        mbtree *h = db.h;
        check_tree(tree);
        std::string_view p = path ? path : "";
        BrowserKeys keys = browser_keys(h, p);

        std::string entry;
        if (!help_get(h, tree, keys.whole, &entry))
            help_fail("not found");
        std::vector<Folder> folders = prefix_folders(h, tree, keys);
        std::string topic = is_topic_entry(entry) ? entry_topic(entry) : "";
        if (!topic.empty() && !has_location(h, reverse_tree(tree), topic, p))
            help_fail("not found");

        for (size_t i = 0; i < keys.prefixes.size(); i++) {
            if (!folders[i].present)
                continue;
            if (folder_count(folders[i].entry) <= 1)
                help_remove(h, tree, keys.prefixes[i]);
            else
                help_replace(h, tree, keys.prefixes[i], counted(folders[i].entry, -1));
        }
        if (!topic.empty())
            remove_location(h, reverse_tree(tree), topic, p);
        help_remove(h, tree, keys.whole);
    });
}

extern "C" void tvxhelp_addtowizard(const char *file, const char *name, const char *value, HelpFailureCallback fail)
{
    help_call(kWizard, file, name, fail, [&](HelpDb &db) {
        std::string_view key = name ? name : "";
        help_check_key(db.h, key);
        if (help_has(db.h, HDB_WIZARD, key))
            help_remove(db.h, HDB_WIZARD, key);
        if (value)
            help_put(db.h, HDB_WIZARD, key, value);
    });
}

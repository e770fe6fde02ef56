/*
** Moving around a session's topics: the names before and after a name, a
** topic's parent, the entries of a folder of the two browser hierarchies,
** where a topic sits in one, and wizard entries.
**
** Each call asks every database in session order and combines the answers:
** the nearest name of all, the first database that knows, or (for a folder)
** the union of the databases' entries by name, the earlier database's entry
** standing for a name both have. Browser keys are those the writing calls
** make: a depth byte, then the path; a backslash takes the next character
** into its component.
*/
#include <string.h>

#include <algorithm>
#include <string>

#include "help/fields.h"
#include "help/hdb_query_internal.h"

namespace {

std::string_view text_of(const char *text)
{
    return text ? text : "";
}

/* The nearest name after (or before) the topic over all databases; on equal
   names the earlier database's. */
HelpTopicRecord *neighbour(HelpSession *s, MemArea *area, std::string_view topic, bool forward)
{
    std::string best;
    bool have = false;
    for (int32_t k = 0; k < s->count; k++) {
        std::string found;
        bool any = false;
        help_walk(s->entries[k].store, HDB_TOPIC_INDEX, forward ? HELP_WALK_FROM : HELP_WALK_BACK, topic,
                  [&](std::string_view key, std::string_view) {
                      if (help_compare_names(key, topic) == 0)
                          return true;
                      found.assign(key);
                      any = true;
                      return false;
                  });
        if (any && (!have || (forward ? help_compare_names(found, best) < 0 : help_compare_names(found, best) > 0))) {
            best = std::move(found);
            have = true;
        }
    }
    return have ? help_new_record(area, best, 0) : nullptr;
}

/* The browser key prefix of a folder's direct children: their depth, then
   the folder's path and a separator. */
bool children_key(std::string_view prefix, std::string *key)
{
    if (prefix.empty()) {
        *key = std::string(1, '\1');
        return true;
    }
    size_t separators = 0;
    bool final = false;
    for (size_t i = 0; i < prefix.size(); i++) {
        final = false;
        if (prefix[i] == '\\') {
            i++;   /* the next character belongs to the component */
        } else if (prefix[i] == '/') {
            separators++;
            final = true;
        }
    }
    size_t depth = 2 + separators - (final ? 1 : 0);
    if (depth > 255)
        return false;   /* deeper than any path a browser entry can have */
    key->assign(1, (char)depth);
    key->append(prefix);
    if (!final)
        key->push_back('/');
    return true;
}

HelpBrowserEntry *new_entry(MemArea *area, int32_t kind, std::string_view name, std::string_view topic,
                            std::string_view description, int32_t sort_order)
{
    size_t bytes = offsetof(HelpBrowserEntry, name) + name.size() + 1;
    if (kind == HELP_BROWSER_TOPIC)
        bytes += topic.size() + 1 + description.size() + 1;
    HelpBrowserEntry *e =
        area ? reinterpret_cast<HelpBrowserEntry *>(WordAlloc(area, (ALGEB)((bytes + sizeof(ALGEB) - 1) / sizeof(ALGEB))))
             : nullptr;
    if (!e)
        throw std::bad_alloc();
    e->kind = kind;
    e->next = nullptr;
    e->sort_order = sort_order;
    char *p = e->name;
    auto put = [&](std::string_view t) {
        char *start = p;
        p = help_put_text(p, t);
        return start;
    };
    put(name);
    e->topic = nullptr;
    e->description = "";
    if (kind == HELP_BROWSER_TOPIC) {
        e->topic = put(topic);
        e->description = put(description);
    }
    return e;
}

/* A folder's entries in one database, in key order. */
std::vector<HelpBrowserEntry *> folder_entries(mbtree *h, int32_t tree, MemArea *area, const std::string &key)
{
    std::vector<HelpBrowserEntry *> out;
    help_walk(h, tree, HELP_WALK_FROM, key, [&](std::string_view k, std::string_view d) {
        if (k.substr(0, key.size()) != key)
            return false;
        std::string_view name = k.substr(key.size());
        const unsigned char *p = reinterpret_cast<const unsigned char *>(d.data());
        if (!d.empty() && d[0] != 0) {
            std::string_view topic = help_text_at(d, 1);
            size_t at = 1 + topic.size() + 1;
            std::string_view description = help_text_at(d, at);
            at += description.size() + 1;
            int32_t sort = at + 2 <= d.size() ? (int32_t)get_u16(p + at) : 0;
            out.push_back(new_entry(area, HELP_BROWSER_TOPIC, name, topic, description, sort));
        } else {
            int32_t sort = d.size() >= 6 ? (int32_t)get_u16(p + 4) : 0;
            out.push_back(new_entry(area, HELP_BROWSER_FOLDER, name, {}, {}, sort));
        }
        return true;
    });
    return out;
}

/* ASCII letters folded to lower case, then byte values. */
int compare_folded(const char *a, const char *b)
{
    for (;; a++, b++) {
        int x = (unsigned char)*a, y = (unsigned char)*b;
        x = x >= 'A' && x <= 'Z' ? x + 32 : x;
        y = y >= 'A' && y <= 'Z' ? y + 32 : y;
        if (x != y || x == 0)
            return x - y;
    }
}

bool browser_order(const HelpBrowserEntry *a, const HelpBrowserEntry *b)
{
    if (a->sort_order != b->sort_order)
        return a->sort_order > b->sort_order;
    int c = compare_folded(a->name, b->name);
    return c != 0 ? c < 0 : strcmp(a->name, b->name) < 0;
}

HelpBrowserEntry *browser(HelpSession *s, int32_t tree, MemArea *area, std::string_view prefix)
{
    if (tree != HDB_BROWSER && tree != HDB_BROWSER2)
        help_fail("no such tree");
    std::string key;
    if (!children_key(prefix, &key))
        return nullptr;
    std::vector<HelpBrowserEntry *> merged;
    for (int32_t k = 0; k < s->count; k++) {
        if (s->entries[k].version < 2)
            continue;   /* older databases have no browser entries */
        std::vector<HelpBrowserEntry *> mine = folder_entries(s->entries[k].store, tree, area, key);
        std::vector<HelpBrowserEntry *> both;
        both.reserve(merged.size() + mine.size());
        size_t i = 0, j = 0;
        while (i < merged.size() || j < mine.size()) {
            int c = i == merged.size() ? 1 : j == mine.size() ? -1 : help_compare_names(merged[i]->name, mine[j]->name);
            if (c <= 0)
                both.push_back(merged[i++]);
            else
                both.push_back(mine[j++]);
            if (c == 0)
                j++;   /* the entry already listed stands for the name */
        }
        merged.swap(both);
    }
    std::stable_sort(merged.begin(), merged.end(), browser_order);
    for (size_t i = 0; i < merged.size(); i++)
        merged[i]->next = i + 1 < merged.size() ? merged[i + 1] : nullptr;
    return merged.empty() ? nullptr : merged[0];
}

}  // namespace

extern "C" HelpTopicRecord *tvxhelp_next(HelpSession *session, MemArea *area, const char *topic)
{
    return help_query(session, "locate next topic of ", topic, (HelpTopicRecord *)nullptr,
                      [&] { return neighbour(session, area, text_of(topic), true); });
}

extern "C" HelpTopicRecord *tvxhelp_previous(HelpSession *session, MemArea *area, const char *topic)
{
    return help_query(session, "locate previous topic of ", topic, (HelpTopicRecord *)nullptr,
                      [&] { return neighbour(session, area, text_of(topic), false); });
}

extern "C" HelpTopicRecord *tvxhelp_parent(HelpSession *session, MemArea *area, const char *topic)
{
    return help_query(session, "locate parent topic of ", topic, (HelpTopicRecord *)nullptr, [&] {
        std::string_view t = text_of(topic);
        for (int32_t k = 0; k < session->count; k++) {
            mbtree *h = session->entries[k].store;
            uint32_t id;
            if (!help_topic_id(h, t, &id))
                continue;
            std::string parent;
            if (help_visit(h, HDB_PARENTS, help_id_key(id), [&](std::string_view d) { parent = help_text_at(d, 0); }))
                return help_new_record(area, parent, 0);
            break;
        }
        size_t comma = t.rfind(',');
        return help_new_record(area, comma == std::string_view::npos ? std::string_view("index") : t.substr(0, comma), 0);
    });
}

extern "C" HelpBrowserEntry *tvxhelp_browser(HelpSession *session, int32_t tree, MemArea *area, const char *prefix)
{
    return help_query(session, "browser - prefix = ", prefix, (HelpBrowserEntry *)nullptr,
                      [&] { return browser(session, tree, area, text_of(prefix)); });
}

extern "C" char *tvxhelp_browserlocation(HelpSession *session, int32_t tree, const char *topic, char *buffer,
                                         int32_t size)
{
    if (!buffer || size < 2)
        return nullptr;
    return help_query(session, "browserlocation - topic = ", topic, (char *)nullptr, [&]() -> char * {
        int32_t locations = tree == HDB_BROWSER ? HDB_BROWSER_LOCATIONS : HDB_BROWSER2_LOCATIONS;
        for (int32_t k = 0; k < session->count; k++) {
            std::string path;
            if (session->entries[k].version >= 2 &&
                help_visit(session->entries[k].store, locations, text_of(topic),
                           [&](std::string_view d) { path.assign(d); }))
                return help_copy_out(path, buffer, size);
        }
        return nullptr;
    });
}

extern "C" int32_t tvxhelp_wizard(HelpSession *session, const char *name, HelpCharCallback callback, void *data)
{
    std::string value;
    help_query(session, "wizard - topic = ", name, 0, [&] {
        for (int32_t k = 0; k < session->count; k++)
            if (session->entries[k].version >= 2 &&
                help_visit(session->entries[k].store, HDB_WIZARD, text_of(name),
                           [&](std::string_view d) { value.assign(d); }))
                break;
        return 0;
    });
    /* after the query: the databases are no longer held while the value is taken */
    for (unsigned char c : value)
        if (callback)
            callback(data, (signed char)c);
    return 0;
}

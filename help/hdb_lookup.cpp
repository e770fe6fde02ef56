/*
** Topics by name over a session, and what belongs to one topic: its content
** and the copyright of the database that holds it.
**
** Lookup runs in rounds over the databases. A round tries, from its start
** database on, the exact name (which ends the lookup: a topic named exactly
** wins over every alias anywhere), then the names and aliases of the first
** database that has the name (the next round starts after it, so aliases of
** several databases add up), then the trailing comma-separated parts of
** names in every database, each topic once. A round that found nothing at
** all tries the singular of a plural, whole.
*/
#include <string.h>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "help/fields.h"
#include "help/hdb_query_internal.h"

namespace {

const char kSearch[] = "search for help on ";

struct Lookup {
    HelpSession *s;
    MemArea *area;
};

/* The exact step from database *start on; true when a database holds the
   name, which ends the lookup. */
bool exact_step(const Lookup &q, std::string_view topic, int32_t *start, HelpRecordList *out)
{
    for (int32_t k = *start; k < q.s->count; k++) {
        mbtree *h = q.s->entries[k].store;
        std::vector<HelpIdNode> ids;
        /* the record holds one id and the active flag: one entry, never two */
        if (!help_visit(h, HDB_TOPIC_INDEX, topic, [&](std::string_view d) { ids = help_decode_ids(d.substr(0, 2), 0); }))
            continue;
        out->append(help_resolve_ids(h, q.area, ids));
        *start = q.s->count + 1;
        return true;
    }
    return false;
}

/* The name-index step: every id the first database that has the name lists
   for it, the highest first. */
bool alias_step(const Lookup &q, std::string_view topic, int32_t *start, HelpRecordList *out)
{
    for (int32_t k = *start; k < q.s->count; k++) {
        mbtree *h = q.s->entries[k].store;
        std::vector<HelpIdNode> ids;
        bool held = help_visit(h, HDB_NAME_INDEX, topic, [&](std::string_view d) {
            for (size_t pos = 0; pos + 2 <= d.size(); pos = help_name_entry_end(d, pos))
                ids.push_back({get_u16(reinterpret_cast<const unsigned char *>(d.data() + pos)), 0});
        });
        if (!held)
            continue;
        std::reverse(ids.begin(), ids.end());
        out->append(help_resolve_ids(h, q.area, ids));
        *start = k;
        return true;
    }
    return false;
}

/* Names whose trailing parts are the topic: their reversed forms begin with
   the topic's reversed parts and a comma. */
void trailing_step(const Lookup &q, std::string_view topic, int32_t *start, HelpRecordList *out)
{
    std::string key = help_reverse_parts(topic) + ",";
    std::unordered_set<std::string_view> seen;   /* texts inside records of the area */
    bool first = true;
    for (int32_t k = *start; k < q.s->count; k++) {
        mbtree *h = q.s->entries[k].store;
        std::vector<std::vector<HelpIdNode>> keys;
        help_walk(h, HDB_REVERSED_NAMES, HELP_WALK_FROM, key, [&](std::string_view name, std::string_view d) {
            if (name.substr(0, key.size()) != key)
                return false;
            keys.push_back(help_decode_ids(d, 1));
            return true;
        });
        /* later keys first, each keeping its own order */
        std::vector<HelpIdNode> ids;
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            ids.insert(ids.end(), it->begin(), it->end());
        HelpRecordList found = help_resolve_ids(h, q.area, ids);
        if (!found.head)
            continue;
        for (HelpTopicRecord *r = found.head, *next; r; r = next) {
            next = r->next;
            if (seen.insert(r->topic).second || first)
                out->append(r);
        }
        first = false;
    }
    *start = q.s->count;
}

HelpRecordList lookup(const Lookup &q, std::string_view topic);

/* One round from *start on. */
HelpRecordList search(const Lookup &q, std::string_view topic, int32_t *start)
{
    HelpRecordList out;
    if (!exact_step(q, topic, start, &out) && !alias_step(q, topic, start, &out))
        trailing_step(q, topic, start, &out);
    size_t n = topic.size();
    if (!out.head && n >= 4 && n < 1024 && topic[n - 1] == 's' && topic[n - 2] != 's')
        return lookup(q, topic.substr(0, n - 1));
    return out;
}

HelpRecordList lookup(const Lookup &q, std::string_view topic)
{
    HelpRecordList result;
    for (int32_t start = 0; start < q.s->count; start++)
        result.append(search(q, topic, &start));
    return result;
}

std::string_view text_of(const char *text)
{
    return text ? text : "";
}

/* The first database that holds the topic as an exact name, or -1. */
int32_t holder(HelpSession *s, std::string_view topic, uint32_t *id, uint32_t *active)
{
    for (int32_t k = 0; k < s->count; k++)
        if (help_topic_id(s->entries[k].store, topic, id, active))
            return k;
    return -1;
}

}  // namespace

extern "C" HelpTopicRecord *tvxhelp_topic(HelpSession *session, MemArea *area, const char *topic)
{
    return help_query(session, kSearch, topic, (HelpTopicRecord *)nullptr,
                      [&] { return lookup(Lookup{session, area}, text_of(topic)).head; });
}

extern "C" HelpTopicRecord *tvxhelp_topiconly(HelpSession *session, MemArea *area, const char *topic)
{
    return help_query(session, kSearch, topic, (HelpTopicRecord *)nullptr, [&] {
        HelpRecordList out;
        int32_t start = 0;
        exact_step(Lookup{session, area}, text_of(topic), &start, &out);
        return out.head;
    });
}

extern "C" void tvxhelp_content(HelpSession *session, const char *topic, HelpContentCallback callback, void *data)
{
    std::string_view t = text_of(topic);
    std::string content;
    uint32_t active = 0;
    bool found = help_query(session, "load help on ", topic, false, [&] {
        uint32_t id;
        int32_t k = holder(session, t, &id, &active);
        if (k < 0)
            return false;
        if (session->entries[k].version <= 1)
            active = 0;   /* older databases keep no active flag */
        return help_visit(session->entries[k].store, HDB_CONTENT, help_id_key(id),
                          [&](std::string_view d) { content.assign(d); });
    });
    /* after the query: the databases are no longer held while the content is shown */
    if (found && callback)
        callback(data, (int32_t)t.size() + 1, t.data(), (int32_t)content.size(), content.data(), (int32_t)active);
}

extern "C" char *tvxhelp_copyright(HelpSession *session, const char *topic, char *buffer, int32_t size)
{
    if (!buffer || size < 1)
        return nullptr;
    return help_query(session, "get copyright for ", topic, (char *)nullptr, [&]() -> char * {
        uint32_t id;
        int32_t k = holder(session, text_of(topic), &id, nullptr);
        std::string text;
        if (k < 0 || !help_visit(session->entries[k].store, HDB_ATTRIBUTES, "copyright",
                                 [&](std::string_view d) { text.assign(d); }))
            return nullptr;
        return help_copy_out(text, buffer, size);
    });
}

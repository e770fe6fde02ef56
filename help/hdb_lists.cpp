/*
** Lists of names from a starting text: forward or backward from it, or only
** the names that begin with it, at most a given number, merged over the
** databases of a session in byte order with each name once. Text-mode help
** lists its near misses this way.
**
** In prefix mode a walk stops at the first name that no longer begins with
** the text, but passes over names below the text on its way, except at the
** names of the math dictionary and the definitions, where it stops: those
** sit in the name index beside the topic names.
**
** The XML listing of whole databases goes to standard output. Names are
** written as character data that any XML reader takes: the three markup
** characters as entities, and bytes that XML cannot carry (control bytes,
** bytes that are not UTF-8) as the replacement character.
*/
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/utf8.h"
#include "help/fields.h"
#include "help/hdb_query_internal.h"

namespace {

const char kBrowsing[] = "browsing on ";
const char kMultiple[] = "Multiple matches";

bool begins_with(std::string_view key, std::string_view text)
{
    return key.substr(0, text.size()) == text;
}

/* Whether the text sorts after the key over the text's length, the key
   read as a C text. */
bool text_after(std::string_view text, std::string_view key)
{
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char t = (unsigned char)text[i], k = i < key.size() ? (unsigned char)key[i] : 0;
        if (t != k)
            return t > k;
        if (t == 0)
            return false;
    }
    return false;
}

/* The length of the UTF-8 character at s (at most n bytes), or 0 when the
   bytes there are not one that XML may hold. */
size_t xml_char(const unsigned char *s, size_t n)
{
    unsigned char c = s[0];
    if (c < 0x80)
        return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || len > n)
        return 0;
    for (size_t i = 1; i < len; i++)
        if (!utf8Continuation(s[i]))
            return 0;
    uint32_t cp = c & (0x7F >> len);
    for (size_t i = 1; i < len; i++)
        cp = cp << 6 | (s[i] & 0x3F);
    bool shortest = cp >= (len == 3 ? 0x800u : len == 4 ? 0x10000u : 0x80u);
    bool allowed = !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF && cp <= 0x10FFFF;
    return shortest && allowed ? len : 0;
}

void print_xml(std::string_view key, std::string_view data)
{
    uint32_t id = data.size() >= 2 ? get_u16(reinterpret_cast<const unsigned char *>(data.data())) : 0;
    std::string out = "<topic id=\"" + std::to_string(id) + "\">";
    const unsigned char *p = reinterpret_cast<const unsigned char *>(key.data());
    for (size_t i = 0; i < key.size();) {
        size_t len = xml_char(p + i, key.size() - i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            i++;
            continue;
        }
        char c = key[i];
        if (c == '&')
            out += "&amp;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '<')
            out += "&lt;";
        else
            out.append(key.substr(i, len));
        i += len;
    }
    out += "</topic>\n";
    fwrite(out.data(), 1, out.size(), stdout);
}

struct ListRequest {
    MemArea *area;
    int32_t tree;
    std::string_view text;
    int32_t mode;
    int64_t count;
    bool xml;
};

/* The names one database lists. */
HelpRecordList collect(mbtree *h, const ListRequest &q)
{
    HelpRecordList out;
    int64_t remaining = q.count;
    bool backward = q.mode & HELP_LIST_BACKWARD, prefix = q.mode & HELP_LIST_PREFIX;
    HelpWalk how = backward ? HELP_WALK_BACK : q.text.empty() ? HELP_WALK_ALL : HELP_WALK_FROM;
    help_walk(h, q.tree, how, q.text, [&](std::string_view key, std::string_view d) {
        if (q.xml && how == HELP_WALK_ALL)
            print_xml(key, d);
        if (prefix && !begins_with(key, q.text)) {
            if (begins_with(key, "mathdictionary"))
                return false;
            return text_after(q.text, key) && !begins_with(key, "definition");
        }
        HelpTopicRecord *r;
        if (q.tree == HDB_NAME_INDEX) {
            std::string_view description = help_text_at(d, 2);
            r = help_new_record(q.area, key, 0, &description);
            if (help_name_entry_end(d, 0) < d.size())
                r->description = kMultiple;
        } else {
            r = help_new_record(q.area, key, 0);
        }
        out.append(r);
        return --remaining != 0;
    });
    return out;
}

/* The result and a database's list in one byte order (reversed backward),
   the result's record standing for a name both hold, at most count long. */
HelpRecordList merge(HelpRecordList a, HelpRecordList b, bool backward, int64_t count)
{
    HelpRecordList out;
    HelpTopicRecord *x = a.head, *y = b.head;
    for (int64_t n = 0; (x || y) && (count < 1 || n < count); n++) {
        int c = !x ? 1 : !y ? -1 : help_compare_names(x->topic, y->topic) * (backward ? -1 : 1);
        HelpTopicRecord *take = c <= 0 ? x : y;
        if (c <= 0)
            x = x->next;
        if (c >= 0)
            y = y->next;
        out.append(take);
    }
    return out;
}

HelpTopicRecord *list(HelpSession *s, MemArea *area, const char *text, int32_t mode, int32_t count, int32_t tree,
                      bool xml)
{
    return help_query(s, kBrowsing, text, (HelpTopicRecord *)nullptr, [&]() -> HelpTopicRecord * {
        ListRequest q{area, tree, text ? text : "", mode, count, xml};
        HelpRecordList result;
        bool backward = mode & HELP_LIST_BACKWARD;
        for (int32_t k = 0; k < s->count; k++) {
            HelpRecordList mine = collect(s->entries[k].store, q);
            if (!mine.head)
                continue;
            result = result.head ? merge(result, mine, backward, count) : mine;
        }
        if (xml)
            fflush(stdout);
        return result.head;
    });
}

}  // namespace

extern "C" HelpTopicRecord *tvxhelp_topiclist(HelpSession *session, MemArea *area, const char *text, int32_t mode,
                                              int32_t count)
{
    return list(session, area, text, mode, count, HDB_NAME_INDEX, false);
}

extern "C" HelpTopicRecord *tvxhelp_topiclistxml(HelpSession *session, MemArea *area, const char *text,
                                                 int32_t mode, int32_t count)
{
    return list(session, area, text, mode, count, HDB_NAME_INDEX, true);
}

extern "C" HelpTopicRecord *tvxhelp_topiconlylist(HelpSession *session, MemArea *area, const char *text,
                                                  int32_t mode, int32_t count)
{
    return list(session, area, text, mode, count, HDB_TOPIC_INDEX, false);
}

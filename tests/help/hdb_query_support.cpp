/*
 * Helpers that set up databases and sessions for the query tests and turn results into plain
 * values. A TestDb fills a file, a TestSession opens one or more of them in the order given, and
 * lines() flattens the linked lists that queries return into strings that can be compared whole.
 */
#include "hdb_query_support.h"

#include <gtest/gtest.h>

#include <cstring>


NewTopic named(const std::string &name, std::vector<std::string> aliases, const std::string &description,
               const std::string &parent)
{
    NewTopic t{name};
    t.aliases = std::move(aliases);
    t.description = description;
    t.parent = parent;
    return t;
}

// A null version removes the record. The key is stored without its null, hence the 7, but the
// value with it, hence the + 1.
void set_version(const std::string &file, const char *version)
{
    with_store(file, [&](mbtree *h) {
        if (version)
            mbtree_update(h, HDB_ATTRIBUTES, 7, "version", (int32_t)strlen(version) + 1, version);
        else
            mbtree_delete(h, HDB_ATTRIBUTES, 7, "version");
    });
}

TestDb::TestDb(const std::string &name, const std::vector<Placed> &topics, const char *copyright) : path_(name)
{
    tvxhelp_create(path_.c_str(), 1, copyright, record_message);
    for (const Placed &p : topics) {
        // Ids are handed out from the one after the start, so a wanted id of 6 starts at 5. An id
        // of 0 leaves the choice open.
        FixedIdStart start(p.id ? p.id - 1 : 0x1000);
        insert_topic(path_.str(), p.topic);
    }
}

TestSession::TestSession(const std::vector<std::string> &files)
{
    std::vector<const char *> names;
    for (const std::string &f : files)
        names.push_back(f.c_str());
    // The list of names ends with a null pointer.
    names.push_back(nullptr);
    session_ = tvxhelp_start(names.data(), record_message);
    area_ = area_create(0, "test results");
}

TestSession::~TestSession()
{
    tvxhelp_end(session_);
    area_dispose(area_);
}

// A null list gives no lines, and a value of 0 is left out, so a plain topic is just its name.
std::vector<std::string> lines(const HelpTopicRecord *records)
{
    std::vector<std::string> out;
    for (const HelpTopicRecord *r = records; r; r = r->next) {
        std::string line = r->topic;
        if (r->description && *r->description)
            line += std::string(" (") + r->description + ")";
        if (r->value)
            line += " =" + std::to_string(r->value);
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> lines(const HelpBrowserEntry *entries)
{
    std::vector<std::string> out;
    for (const HelpBrowserEntry *e = entries; e; e = e->next) {
        std::string line = e->name;
        // A topic reads as "beta: b (bee) #20", a folder as "top/ #1".
        if (e->kind == HELP_BROWSER_TOPIC)
            line += std::string(": ") + e->topic + (*e->description ? std::string(" (") + e->description + ")" : "");
        else
            line += "/";
        out.push_back(line + " #" + std::to_string(e->sort_order));
    }
    return out;
}

QueryWords::QueryWords(const std::vector<std::string> &words) : texts_(words), entries_(words.size())
{
    // The entries point at each other and into texts_, so both vectors have their full size before
    // this loop and must not grow later. The count starts at -1 to tell an entry nobody has set
    // from one with a count of 0.
    for (size_t i = 0; i < words.size(); i++)
        entries_[i] = {-1, i + 1 < words.size() ? &entries_[i + 1] : nullptr, texts_[i].data()};
}

std::vector<int32_t> QueryWords::counts() const
{
    std::vector<int32_t> out;
    for (const WordListEntry &e : entries_)
        out.push_back(e.count);
    return out;
}

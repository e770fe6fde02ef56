/*
** What the tests of the reading calls share: databases built through the
** writing calls with the ids chosen per topic, a session over them that ends
** with the test, and results turned into plain lines to compare.
*/
#ifndef TAVIX_TESTS_HELP_HDB_QUERY_SUPPORT_H
#define TAVIX_TESTS_HELP_HDB_QUERY_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include "hdb_write_support.h"
#include "help/hdb_query.h"

/* A topic of the name with aliases, description and parent (empty: none). */
NewTopic named(const std::string &name, std::vector<std::string> aliases = {}, const std::string &description = "",
               const std::string &parent = "");

/* Sets the database's "version" attribute to the text, or removes it (null). */
void set_version(const std::string &file, const char *version);

/* A topic inserted with the id given (0: whatever the fixed start gives). */
struct Placed {
    uint32_t id;
    NewTopic topic;
};

/* A database in the temporary folder made of the topics, in order. */
class TestDb {
public:
    TestDb(const std::string &name, const std::vector<Placed> &topics, const char *copyright = nullptr);
    const char *c_str() const { return path_.c_str(); }
    const std::string &str() const { return path_.str(); }

private:
    TempPath path_;
};

/* A session over the files and an area for its results, both gone at the
   end of the test. Messages go to g_messages. */
class TestSession {
public:
    explicit TestSession(const std::vector<std::string> &files);
    ~TestSession();
    HelpSession *get() const { return session_; }
    MemArea *area() const { return area_; }

private:
    HelpSession *session_;
    MemArea *area_;
};

/* Each record as "text", then " (description)" when it has one and
   " =value" when the value is not 0. */
std::vector<std::string> lines(const HelpTopicRecord *records);
/* Each entry as "name: topic (description) #order" or "name/ #order". */
std::vector<std::string> lines(const HelpBrowserEntry *entries);

/* A word list over storage of its own, whose counts the search may change. */
class QueryWords {
public:
    explicit QueryWords(const std::vector<std::string> &words);
    WordListEntry *head() { return entries_.empty() ? nullptr : entries_.data(); }
    std::vector<int32_t> counts() const;

private:
    std::vector<std::string> texts_;
    std::vector<WordListEntry> entries_;
};

#endif

/*
** What the tests of the writing calls share: temporary databases, a fixed
** first id, failure messages collected, and word and alias lists built from
** plain values.
*/
#ifndef TAVIX_TESTS_HELP_HDB_WRITE_SUPPORT_H
#define TAVIX_TESTS_HELP_HDB_WRITE_SUPPORT_H

#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "help/hdb.h"
#include "help/hdb_write.h"
#include "help/hdb_write_internal.h"
#include "host/fileio.h"

/* Messages the calls under test delivered. */
extern std::vector<std::string> g_messages;
void record_message(const char *message);

/* The id every insert starts after while a FixedIdStart lives. */
class FixedIdStart {
public:
    explicit FixedIdStart(uint32_t start);
    ~FixedIdStart();
    static uint32_t value;

private:
    HelpIdStart previous_;
};

/* A path in the temporary folder, removed at both ends of its life. */
class TempPath {
public:
    explicit TempPath(const std::string &name);
    ~TempPath();
    const char *c_str() const { return path_.c_str(); }
    const std::string &str() const { return path_; }

private:
    std::string path_;
};

/* Linked word and alias lists over storage of their own. */
class WordList {
public:
    WordList(std::initializer_list<std::pair<std::string, int>> words = {});
    WordList(const std::vector<std::pair<std::string, int>> &words);
    const WordListEntry *head() const { return entries_.empty() ? nullptr : &entries_.front(); }

private:
    std::list<std::string> texts_;
    std::list<WordListEntry> entries_;
};

class AliasList {
public:
    AliasList(std::initializer_list<std::string> aliases = {});
    AliasList(const std::vector<std::string> &aliases);
    const HelpAlias *head() const { return entries_.empty() ? nullptr : &entries_.front(); }

private:
    std::list<std::string> texts_;
    std::list<HelpAlias> entries_;
};

/* One topic to insert; null-able texts are empty strings meaning null. */
struct NewTopic {
    std::string name;
    std::string content = "body";
    std::vector<std::pair<std::string, int>> words = {};
    std::vector<std::string> aliases = {};
    std::string parent = "";        /* empty: none */
    std::string description = "";   /* empty: none */
    int active = 0;
};

void insert_topic(const std::string &file, const NewTopic &t, HelpFailureCallback fail = record_message);

/* Runs fn over the store of an existing database, for changes no call makes. */
void with_store(const std::string &file, const std::function<void(mbtree *)> &fn);

/* The folder this test program runs from. */
std::string self_folder();

#endif

/*
** A readable dump of every tree of a help database, written from the record
** layouts alone, with topic ids shown as the names their topics carry (tree
** 2), so that dumps of databases whose ids were drawn at random still compare
** equal when their contents do. Keys keyed by id keep the store's order.
*/
#ifndef TAVIX_TESTS_HELP_HDB_DUMP_H
#define TAVIX_TESTS_HELP_HDB_DUMP_H

#include <string>
#include <vector>

/* The lines of each of the fifteen trees; error set when the file cannot be read. */
struct HdbDump {
    std::string error;
    std::vector<std::string> trees[15];
    std::string text() const;   /* all trees with their headings */
};

HdbDump hdb_dump_file(const std::string &path);

/* A byte string in double quotes, bytes outside printable ASCII as \xHH. */
std::string hdb_quote(const std::string &bytes);

#endif

/*
** The bulk help database and the pieces help_corpus builds its databases
** from: topics inserted through the writing calls with their words scanned,
** worksheets as a help stream's TEXT makes them, and ids drawn from a fixed
** sequence of starts. Benchmarks build their database with it too.
*/
#ifndef TAVIX_TESTS_HELP_CORPUS_CORPUS_H
#define TAVIX_TESTS_HELP_CORPUS_CORPUS_H

#include <cstdint>
#include <string>
#include <vector>

/* Messages of the writing calls' failures, in order. */
extern std::vector<std::string> g_corpus_messages;
void corpus_note(const char *message);

/* The next start of the fixed sequence of id starts. */
uint32_t corpus_next_start();

/* A one-paragraph worksheet of plain text, as a help stream's TEXT makes it. */
std::string corpus_worksheet(const std::string &text);

struct CorpusTopic {
    std::string name, content, plain, description, parent;
    bool has_description = false, has_parent = false;
    std::vector<std::string> aliases;
    int active = 0;
};

/* Inserts the topic, its words scanned from its plain text. */
void corpus_insert(const std::string &file, const CorpusTopic &t);

std::string corpus_read_text(const std::string &path);

/* A database is built under a name of its own beside the file and then put
   in the file's place whole, so that a reader of the file (a test, a
   session, a second build) meets the old database or the new one, never one
   half built. The name to build under, nothing left under it yet: */
std::string corpus_start_building(const std::string &file);
/* Renames the built database over the file; false, with a message, when it
   cannot. */
bool corpus_put_in_place(const std::string &building, const std::string &file);

/* n package,function topics whose bodies are drawn, by a fixed seed, from
   the licence texts in the folder; 0 when every call went through and the
   file checks sound. */
int corpus_bulk(int n, const std::string &file, const std::string &licences);

#endif

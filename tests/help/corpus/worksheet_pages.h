// Worksheet pages made by program rather than kept as files: hostile ones
// (deep nesting, long tags and digit runs, unterminated strings and objects,
// 0xFF bytes) and a page of a megabyte. help_corpus writes them out; the
// renderer's tests and fuzz seeds build them from here.
#ifndef TAVIX_TESTS_HELP_CORPUS_WORKSHEET_PAGES_H
#define TAVIX_TESTS_HELP_CORPUS_WORKSHEET_PAGES_H

#include <string>
#include <vector>

struct WorksheetPage {
    std::string name;
    std::string text;
};

// Small hostile pages, each with a golden rendering.
std::vector<WorksheetPage> hostileWorksheetPages();

// A help page of about a megabyte: many paragraphs of every kind, a long
// word of 200,000 characters and a string of 300,000 without a blank.
WorksheetPage megabyteWorksheetPage();

// The hand-written fixture pages beside the manifest, by file name.
extern const char *const kWorksheetFixtures[];
extern const size_t kWorksheetFixtureCount;

#endif

/*
** Prints the XML listing of a help database whose names hold what XML must
** escape or cannot carry, inside a root element, for an XML reader to check:
**   help_topiclist_xml FOLDER   (the database is made in FOLDER)
*/
#include <cstdio>
#include <string>

#include "help/hdb_query.h"

static void report(const char *message)
{
    std::fprintf(stderr, "%s\n", message);
}

/* The names, and the topic id each is inserted with. */
static const char *const kNames[] = {
    "x<y", "b&c", "a>b", "ctl\x01" "char", "latin\xE9", "utf8 \xC3\xA9", "quote\"'", "]]>", "plain",
};

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: help_topiclist_xml FOLDER\n");
        return 2;
    }
    std::string db = std::string(argv[1]) + "/topiclist_xml.hdb";
    std::remove(db.c_str());
    tvxhelp_create(db.c_str(), 1, nullptr, report);
    for (const char *name : kNames)
        tvxhelp_insert(db.c_str(), name, 4, "body", nullptr, nullptr, nullptr, nullptr, nullptr, 0, report);
    const char *files[] = {db.c_str(), nullptr};
    HelpSession *s = tvxhelp_start(files, report);
    MemArea *area = area_create(0, "topiclist_xml");
    std::fputs("<topics>\n", stdout);
    std::fflush(stdout);
    HelpTopicRecord *r = tvxhelp_topiclistxml(s, area, "", 0, 0);
    std::fputs("</topics>\n", stdout);
    int listed = 0;
    for (; r; r = r->next)
        listed++;
    area_dispose(area);
    tvxhelp_end(s);
    return listed == (int)(sizeof kNames / sizeof kNames[0]) ? 0 : 1;
}

/*
** A second writer for the two-process test: inserts N topics named
** PREFIX,fK into a help database. With START every insert draws its id from
** that start (two children with one start race for the same ids), otherwise
** as a front end would. Exits 0 when every insert went through.
*/
#include <cstdio>
#include <cstdlib>
#include <string>

#include "help/hdb_write_internal.h"

static int g_failures;
static uint32_t g_start;

static void report(const char *message)
{
    std::fprintf(stderr, "%s\n", message);
    g_failures++;
}

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: help_insert_child FILE PREFIX N [START]\n");
        return 2;
    }
    if (argc == 5) {
        g_start = (uint32_t)std::atoi(argv[4]);
        help_set_id_start([] { return g_start; });
    }
    int n = std::atoi(argv[3]);
    for (int k = 0; k < n; k++) {
        std::string name = std::string(argv[2]) + ",f" + std::to_string(k);
        std::string content = "topic " + name;
        char word[] = "shared";
        WordListEntry words = {1, nullptr, word};
        tvxhelp_insert(argv[1], name.c_str(), (int)content.size(), content.c_str(), nullptr, nullptr, nullptr,
                       &words, nullptr, 0, report);
    }
    return g_failures == 0 ? 0 : 1;
}

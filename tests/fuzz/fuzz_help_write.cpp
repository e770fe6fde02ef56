/*
** Runs the writing calls over a mutated help database held in memory: every
** kind of change, with names taken from the input so that they meet the
** stored records. Whatever the file holds, a call may only fail through its
** callback; a crash, a hang, an escaping exception or the fatal default
** (reached only with a null callback) is a finding.
*/
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "help/hdb_write.h"
#include "help/hdb_write_internal.h"
#include "tests/fuzz/fuzz_names.h"
#include "tests/help/fake_fileio.h"

namespace {

int g_messages;
void note(const char *message)
{
    if (std::strncmp(message, "during ", 7) != 0)
        __builtin_trap();   /* every failure comes framed */
    g_messages++;
}

uint32_t g_start;
uint32_t start() { return g_start; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemoryFiles files;
    files.add("db.hdb", std::vector<unsigned char>(data, data + size));
    help_set_id_start(start);
    g_start = size > 2 ? (uint32_t)(data[0] | data[1] << 8) : 0;

    std::string name = fuzz_name_from_tail(data, size, "topic");
    std::string alias = name + "/alias";
    char w1[] = "plot", w2[] = "curve";
    std::string w3 = name;
    WordListEntry words[3] = {{2, &words[1], w1}, {70000, &words[2], w2}, {1, nullptr, w3.data()}};
    HelpAlias aliases[2] = {{0, &aliases[1], alias.data()}, {0, nullptr, w1}};
    const char *db = "db.hdb";
    std::string path = "a/" + name + "/c";

    tvxhelp_insert(db, name.c_str(), 5, "body\n", "parent", aliases, nullptr, words, "description", 1, note);
    tvxhelp_insert(db, name.c_str(), 3, "new", nullptr, nullptr, nullptr, words, nullptr, 0, note);
    tvxhelp_insert(db, "plot,options", 1, "x", name.c_str(), aliases, nullptr, nullptr, name.c_str(), 0, note);
    tvxhelp_addtobrowser(db, 9, path.c_str(), name.c_str(), "entry", note, 3);
    tvxhelp_addtobrowser(db, 9, path.c_str(), name.c_str(), nullptr, note, 4);
    tvxhelp_addtobrowser(db, 13, "a", nullptr, nullptr, note, 1);
    tvxhelp_addtobrowser(db, 9, name.c_str(), "plot,options", nullptr, note, 2);
    tvxhelp_deletefrombrowser(db, 9, path.c_str(), note);
    tvxhelp_deletefrombrowser(db, 13, name.c_str(), note);
    tvxhelp_addtowizard(db, name.c_str(), "value", note);
    tvxhelp_addtowizard(db, name.c_str(), nullptr, note);
    tvxhelp_delete(db, name.c_str(), note);
    tvxhelp_delete(db, "plot,options", note);
    help_set_id_start(nullptr);
    return 0;
}

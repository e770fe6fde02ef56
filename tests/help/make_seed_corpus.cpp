/*
** Writes small help databases made by the store into a folder, as seeds of
** the fuzz target: an empty one, one with a record in every tree, and one
** with long records, chains and a tree three levels high.
*/
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "help/hdb.h"
#include "host/fileio.h"

static void put(mbtree *h, int tree, const std::string &key, const std::string &data)
{
    mbtree_insert(h, tree, (int32_t)key.size(), key.data(), (int32_t)data.size(), data.data());
}

static mbtree *make(const std::string &dir, const char *name, int *fd)
{
    std::string path = dir + "/" + name;
    std::remove(path.c_str());
    *fd = host_file_ops()->open(path.c_str(), HOST_FILE_RDWR | HOST_FILE_CREATE);
    if (*fd < 0) {
        // The store would only say that it could not lock the file.
        std::fprintf(stderr, "make_seed_corpus: cannot create %s\n", path.c_str());
        std::exit(1);
    }
    return mbtree_create(*fd, HDB_NUM_TREES, hdb_compare_table, nullptr);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seed_corpus FOLDER\n");
        return 2;
    }
    std::string dir = argv[1];
    int fd;
    mbtree *h = make(dir, "empty.hdb", &fd);
    mbtree_close(h);
    host_file_ops()->close(fd);

    h = make(dir, "every_tree.hdb", &fd);
    for (int t = 0; t < HDB_NUM_TREES; t++) {
        std::string id("\x01\x00", 2);
        put(h, t, t == 2 || t == 3 || t == 4 || t == 8 || t == 10 ? id : "plot,options", "value");
    }
    put(h, HDB_ATTRIBUTES, "version", std::string("2", 2));
    put(h, HDB_CONTENT, std::string("\x02\x80", 2), std::string(2500, 'c'));
    mbtree_close(h);
    host_file_ops()->close(fd);

    h = make(dir, "deep.hdb", &fd);
    for (int i = 0; i < 40; i++) {
        std::string key = std::string(300, 'k') + std::to_string(1000 + i * 7 % 40);
        put(h, HDB_WORD_INDEX, key, std::string((size_t)(i % 3 ? 20 : 700), 'd'));
    }
    put(h, HDB_WORD_INDEX, "kk", std::string(1100, 'e'));
    std::string gone = std::string(300, 'k') + "1007";
    mbtree_delete(h, HDB_WORD_INDEX, (int32_t)gone.size(), gone.data());
    mbtree_close(h);
    host_file_ops()->close(fd);
    return 0;
}

/*
** An independent reader of the block-store format that checks a whole file:
** every block reached once (from the roots, the long-record chains and the
** free list), leaves at one depth, keys in order, separators bounding their
** subtrees, lengths within blocks, chains as long as their data.
*/
#ifndef TAVIX_TESTS_HDB_CHECK_H
#define TAVIX_TESTS_HDB_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "help/mbtree.h"

struct HdbCheck {
    std::string error;          /* empty when the file is sound */
    int64_t leaked = 0;         /* blocks reached from nowhere */
    int64_t records = 0;
};

/* Blocks nobody reaches are an error unless allow_leaks (a failed change may
   leave them behind). */
HdbCheck hdb_check_bytes(const std::vector<unsigned char> &file, const MBTreeCompare *compare,
                         bool allow_leaks);
HdbCheck hdb_check_file(const std::string &path, const MBTreeCompare *compare, bool allow_leaks);

std::vector<unsigned char> read_whole_file(const std::string &path);

#endif

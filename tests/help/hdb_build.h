/*
** A writer of the block-store format of its own, as another program that
** follows the format might lay a file out: each tree's records packed into
** leaves in order (a long record alone in its leaf, its data continued
** through a chain), then levels of internal nodes that take as many
** entries as a block holds, each separator the last key of its child. It
** shares nothing with the store, so that files the store never writes
** (keys up to a block less 16 bytes) can be put before it.
*/
#ifndef TAVIX_TESTS_HDB_BUILD_H
#define TAVIX_TESTS_HDB_BUILD_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/* One tree's records as (key, data), already in the tree's key order. */
using HdbRecords = std::vector<std::pair<std::string, std::string>>;

/* The whole file: a header naming one tree per element, then the blocks. */
std::vector<unsigned char> hdb_build_bytes(const std::vector<HdbRecords> &trees, uint32_t block_size = 1024);

#endif

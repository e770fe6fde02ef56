/*
 * Builds a block-store file in memory from the bottom up. Blocks are only ever appended to one
 * zero-filled byte vector; a tree with records writes its leaves first, then levels of internal
 * nodes until a single node is left, its root. The pairs of block number and last key returned by
 * one level are the input of the next. Block 0 is set aside for the header at the start and filled
 * in at the end, when the roots and the block count are known.
 */
#include "hdb_build.h"

#include <cstring>

namespace {

void put32(std::vector<unsigned char> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = (unsigned char)(v >> (8 * i));
}

struct Builder {
    uint32_t bs;
    std::vector<unsigned char> file;

    uint32_t new_block()
    {
        // Growing the vector can move it, so block numbers and offsets are kept across this call,
        // not pointers. The zeros count too: a leaf of short records ends in a zero key length
        // that nobody writes.
        file.resize(file.size() + bs, 0);
        return (uint32_t)(file.size() / bs - 1);
    }
    size_t at(uint32_t block) const { return (size_t)block * bs; }

    // With blocks of 1024, a key and data of 500 bytes together are long, 499 are not.
    bool is_long(const std::string &k, const std::string &d) const { return k.size() + d.size() + 12 >= bs / 2; }

    /* [key_len][key][data_len], then as much data as fits, the rest chained. */
    uint32_t long_leaf(const std::string &k, const std::string &d)
    {
        uint32_t leaf = new_block();
        put32(file, at(leaf), (uint32_t)k.size());
        std::memcpy(&file[at(leaf) + 4], k.data(), k.size());
        put32(file, at(leaf) + 4 + k.size(), (uint32_t)d.size());
        size_t off = 8 + k.size();
        if (k.size() + d.size() + 8 <= bs) {
            std::memcpy(&file[at(leaf) + off], d.data(), d.size());
            return leaf;
        }
        // Twelve bytes go to the two lengths and the link at the block's end. With blocks of 1024,
        // a 4-byte key and 3000 bytes of data, 1008 stay here, 1020 go to the next block and 972
        // to the last.
        size_t take = bs - k.size() - 12, done = take;
        std::memcpy(&file[at(leaf) + off], d.data(), take);
        uint32_t block = leaf;
        for (;;) {
            uint32_t next = new_block();
            put32(file, at(block) + bs - 4, next);
            block = next;
            size_t left = d.size() - done;
            if (left <= bs) {
                std::memcpy(&file[at(block)], d.data() + done, left);
                return leaf;
            }
            std::memcpy(&file[at(block)], d.data() + done, bs - 4);
            done += bs - 4;
        }
    }

    /* Leaves for the records, with each leaf's last key. */
    std::vector<std::pair<uint32_t, std::string>> leaves(const HdbRecords &recs)
    {
        std::vector<std::pair<uint32_t, std::string>> out;
        uint32_t open = 0;
        size_t off = 0;
        for (const auto &[k, d] : recs) {
            if (is_long(k, d)) {
                out.emplace_back(long_leaf(k, d), k);
                // The next short record must start a new leaf, or it would land before this one. 0
                // can mean none, since block 0 is the header.
                open = 0;
                continue;
            }
            // The last 4 keeps room for the zero length that ends the leaf.
            if (open == 0 || off + 8 + k.size() + d.size() + 4 > bs) {
                open = new_block();
                off = 0;
                out.emplace_back(open, k);
            }
            size_t p = at(open) + off;
            put32(file, p, (uint32_t)k.size());
            std::memcpy(&file[p + 4], k.data(), k.size());
            put32(file, p + 4 + k.size(), (uint32_t)d.size());
            std::memcpy(&file[p + 8 + k.size()], d.data(), d.size());
            off += 8 + k.size() + d.size();
            out.back().second = k;
        }
        return out;
    }

    /* One level of internal nodes over the children; each node takes
       children while its keyed entries and the last one fit a block. */
    std::vector<std::pair<uint32_t, std::string>> level(const std::vector<std::pair<uint32_t, std::string>> &kids)
    {
        std::vector<std::pair<uint32_t, std::string>> out;
        size_t i = 0;
        while (i < kids.size()) {
            size_t j = i + 1, size = 8;   /* the first child, as the last entry */
            // One more child gives the child before it a keyed entry. A key of bs - 16 bytes makes
            // 8 + 8 + bs - 16 = bs, so two children still fit; with longer keys a level might not
            // get shorter and the building would not end.
            while (j < kids.size() && size + 8 + kids[j - 1].second.size() <= bs) {
                size += 8 + kids[j - 1].second.size();
                j++;
            }
            uint32_t node = new_block();
            size_t p = at(node);
            for (size_t c = i; c < j; c++) {
                bool last = c + 1 == j;
                const std::string &key = kids[c].second;
                put32(file, p, kids[c].first);
                put32(file, p + 4, last ? 0 : (uint32_t)key.size());
                if (!last)
                    std::memcpy(&file[p + 8], key.data(), key.size());
                p += 8 + (last ? 0 : key.size());
            }
            out.emplace_back(node, kids[j - 1].second);
            i = j;
        }
        return out;
    }
};

} // namespace

std::vector<unsigned char> hdb_build_bytes(const std::vector<HdbRecords> &trees, uint32_t block_size)
{
    Builder b{block_size, std::vector<unsigned char>(block_size, 0)};
    std::vector<std::pair<uint32_t, uint32_t>> roots;
    for (const HdbRecords &recs : trees) {
        if (recs.empty()) {
            roots.emplace_back(0, 0);
            continue;
        }
        auto nodes = b.leaves(recs);
        uint32_t height = 0;
        for (; nodes.size() > 1; height++)
            nodes = b.level(nodes);
        roots.emplace_back(nodes[0].first, height);
    }
    // The size has two bytes here, so it must stay below 65536. The free list's head at offset 8
    // is left 0, an empty list.
    b.file[0] = (unsigned char)block_size;
    b.file[1] = (unsigned char)(block_size >> 8);
    put32(b.file, 4, (uint32_t)(b.file.size() / block_size));
    put32(b.file, 12, (uint32_t)trees.size());
    for (size_t t = 0; t < roots.size(); t++) {
        put32(b.file, 16 + 8 * t, roots[t].first);
        put32(b.file, 20 + 8 * t, roots[t].second);
    }
    return b.file;
}

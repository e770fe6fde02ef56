/*
 * Walks a block-store image from its header and reports the first broken rule. The header's ranges
 * are checked first, since all later reads rely on them; then each tree is descended from its root
 * with the key bounds its separators set, long records are followed through their chains, and the
 * free list is walked last. Every block reached is marked in one owner table shared by these
 * walks, and what stays unmarked is counted as leaked.
 */
#include "hdb_check.h"

#include <cstdio>
#include <cstring>

namespace {

// The top byte is widened before the shift, as a byte of 128 or more would not fit a signed int.
uint32_t u32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Points into the file's bytes, so it lives no longer than they do.
struct Key {
    const unsigned char *p = nullptr;
    int32_t n = -1;   /* -1: no bound */
};

struct Checker {
    const std::vector<unsigned char> &f;
    const MBTreeCompare *cmp;
    uint32_t bs = 0, count = 0;
    // Per block: 0 not reached, 1 leaf, 2 internal node, 3 chain, 4 free list.
    std::vector<int> owner;
    HdbCheck r;
    int tree = 0;

    Checker(const std::vector<unsigned char> &file, const MBTreeCompare *compare) : f(file), cmp(compare) {}

    // Keeps the first error only, and returns false so that a check can fail and leave in one
    // statement.
    bool bad(const std::string &what, uint32_t block)
    {
        if (r.error.empty())
            r.error = what + " (block " + std::to_string(block) + ", tree " + std::to_string(tree) + ")";
        return false;
    }
    const unsigned char *block(uint32_t b) { return &f[(size_t)b * bs]; }
    // Must come before a block is read: it keeps the number within the file, and by refusing a
    // second visit it ends walks over links that form a loop.
    bool claim(uint32_t b, int who)
    {
        if (b == 0 || b >= count)
            return bad("block number out of range", b);
        if (owner[b])
            return bad("block reached twice", b);
        owner[b] = who;
        return true;
    }
    // The caller's array needs a comparison for each tree in the file, at the tree's index.
    int c(Key a, Key b) { return cmp[tree](a.n, a.p, b.n, b.p); }
    // Both bounds are inclusive: a key equal to either separator passes.
    bool within(Key k, Key lo, Key hi, uint32_t b)
    {
        if (lo.n >= 0 && c(k, lo) < 0)
            return bad("key below its subtree's lower separator", b);
        if (hi.n >= 0 && c(k, hi) > 0)
            return bad("key above its separator", b);
        return true;
    }

    bool leaf(uint32_t b, Key lo, Key hi)
    {
        const unsigned char *p = block(b);
        uint32_t off = 0;
        Key prev;
        for (int i = 0;; i++) {
            if (off + 4 > bs)
                return bad("leaf without terminator", b);
            uint32_t kl = u32(p + off);
            if (kl == 0)
                return true;
            // Added in 64 bits, as a huge stored length would wrap in 32 and pass.
            if ((uint64_t)off + 8 + kl > bs)
                return bad("key overruns leaf", b);
            uint32_t dl = u32(p + off + 4 + kl);
            Key k{p + off + 4, (int32_t)kl};
            if (prev.n >= 0 && c(prev, k) > 0)
                return bad("leaf keys out of order", b);
            if (!within(k, lo, hi, b))
                return false;
            r.records++;
            // A long record ends the leaf without a terminator, because its data may run up to the
            // block's end.
            if ((uint64_t)kl + dl + 12 >= bs / 2) {
                if (i != 0)
                    return bad("long record not alone", b);
                return chain(b, kl, dl);
            }
            if ((uint64_t)off + 8 + kl + dl + 4 > bs)
                return bad("record overruns leaf", b);
            prev = k;
            off += 8 + kl + dl;
        }
    }

    bool chain(uint32_t b, uint64_t kl, uint64_t dl)
    {
        if (kl + dl + 8 <= bs)
            return true;
        // With blocks of 1024, a 4-byte key and 3000 bytes of data, 1992 are left after the leaf;
        // the first chain block takes 1020 and the second the last 972.
        uint64_t left = dl - (bs - kl - 12);
        uint32_t next = u32(block(b) + bs - 4);
        while (left > 0) {
            if (!claim(next, 3))
                return false;
            uint64_t take = left <= bs ? left : bs - 4;
            left -= take;
            // The final block is all data, so no link is read from it.
            if (left)
                next = u32(block(next) + bs - 4);
        }
        return true;
    }

    // The level counts down from the height in the header, and a block is read as a leaf only at
    // 0. That is how leaves at another depth come to light.
    bool node(uint32_t b, int level, Key lo, Key hi)
    {
        if (!claim(b, level ? 2 : 1))
            return false;
        if (level == 0)
            return leaf(b, lo, hi);
        const unsigned char *p = block(b);
        uint32_t off = 0;
        Key prev = lo;
        for (;;) {
            if (off + 8 > bs)
                return bad("node without last entry", b);
            uint32_t child = u32(p + off), kl = u32(p + off + 4);
            if ((uint64_t)off + 8 + kl > bs)
                return bad("separator overruns node", b);
            // A zero length marks the last entry, whose child is bounded above by the node's own
            // upper bound.
            if (kl == 0)
                return node(child, level - 1, prev, hi);
            Key k{p + off + 8, (int32_t)kl};
            if (!within(k, lo, hi, b))
                return false;
            if (prev.n >= 0 && c(prev, k) > 0)
                return bad("separators out of order", b);
            if (!node(child, level - 1, prev, k))
                return false;
            prev = k;
            off += 8 + kl;
        }
    }

    void run(bool allow_leaks)
    {
        if (f.size() < 16)
            return (void)bad("file shorter than a header", 0);
        bs = f[0] | f[1] << 8;
        count = u32(&f[4]);
        uint32_t free_head = u32(&f[8]), trees = u32(&f[12]);
        // The table of roots has to fit in block 0 along with the 16 bytes before it.
        if (bs < 128 || 16 + 8ull * trees > bs)
            return (void)bad("header out of range", 0);
        if (f.size() < (uint64_t)count * bs)
            return (void)bad("file shorter than its block count", 0);
        owner.assign(count, 0);
        for (tree = 0; tree < (int)trees; tree++) {
            uint32_t root = u32(&f[16 + 8 * tree]), height = u32(&f[20 + 8 * tree]);
            if (height > 32)
                return (void)bad("height out of range", 0);
            if (root == 0) {
                if (height != 0)
                    return (void)bad("empty tree with a height", 0);
                continue;
            }
            if (!node(root, (int)height, Key{}, Key{}))
                return;
        }
        // The link, a free block's first word, is read only after the block is claimed.
        for (uint32_t b = free_head; b != 0; b = u32(block(b)))
            if (!claim(b, 4))
                return;
        // Counted even when leaks are allowed, so that a caller can look at the number. After an
        // earlier error it stays 0.
        for (uint32_t b = 1; b < count; b++)
            if (!owner[b])
                r.leaked++;
        if (r.leaked && !allow_leaks)
            bad(std::to_string(r.leaked) + " blocks reached from nowhere", 0);
    }
};

}  // namespace

HdbCheck hdb_check_bytes(const std::vector<unsigned char> &file, const MBTreeCompare *compare, bool allow_leaks)
{
    Checker c(file, compare);
    c.run(allow_leaks);
    return c.r;
}

// A file that can't be opened gives no bytes, which hdb_check_bytes reports as shorter than a
// header.
std::vector<unsigned char> read_whole_file(const std::string &path)
{
    std::vector<unsigned char> bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        unsigned char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

HdbCheck hdb_check_file(const std::string &path, const MBTreeCompare *compare, bool allow_leaks)
{
    return hdb_check_bytes(read_whole_file(path), compare, allow_leaks);
}

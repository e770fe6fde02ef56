/*
** The block store of help databases.
**
** File layout (all integers little-endian): block 0 is the header
** [u16 block_size][u16 attributes][u32 block_count][u32 free_list_head]
** [u32 num_trees] and then [u32 root][u32 height] per tree. A leaf holds
** records [u32 key_len][key][u32 data_len][data] in key order, ended by a
** key_len of 0. A record too big for half a block is "long" and sits alone
** in its leaf, its data continuing through a chain of blocks linked by their
** last four bytes. An internal node holds entries [u32 child][u32 key_len]
** [key] ended by [u32 child][u32 0]; a child holds the keys up to its key.
**
** Everything read from the file is checked before it is used, so a damaged
** file abandons the operation with a reason instead of misleading it.
**
** A change reaches the disk in an order that leaves the file whole if it
** stops anywhere: new blocks are written before anything points at them,
** one block write (or the header) links them in, and blocks are freed only
** after nothing on disk points at them. The header is written whenever a
** block is taken or a root changes, so the block count and the free list on
** disk never hand out a block that is in use. A stop can leak blocks, never
** lose records.
*/
#include "help/mbtree.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "core/errors.h"
#include "help/fields.h"
#include "help/mbtree_cache.h"
#include "host/fileio.h"

typedef std::vector<unsigned char> Bytes;

/* Files address bytes with signed 32-bit offsets. */
static const int64_t MAX_FILE_BYTES = (int64_t)1 << 31;

/* The reason an operation is abandoned; caught at the operation's edge. */
struct MBTreeFail {
    const char *reason;
};

[[noreturn]] static void fail(const char *reason)
{
    throw MBTreeFail{reason};
}

/* Reasons with a number in them are formatted here, one buffer per thread:
   handles may be used on several threads at once. */
static thread_local char g_reason[128];

[[noreturn]] static void fail_key_too_long(int32_t max)
{
    snprintf(g_reason, sizeof g_reason, "key too long (at most %d bytes)", (int)max);
    fail(g_reason);
}

/* ------------------------------------------------------------ file access */

static void io_seek(mbtree *h, int64_t pos)
{
    if (pos < 0 || pos >= MAX_FILE_BYTES || host_file_ops()->seek(h->fd, pos, HOST_SEEK_SET) != pos)
        fail("lseek failed");
}

static void io_read(mbtree *h, unsigned char *p, int32_t n)
{
    while (n > 0) {
        int32_t r = host_file_ops()->read(h->fd, p, n);
        if (r <= 0 || r > n)
            fail("read failed");
        p += r;
        n -= r;
    }
}

static void io_write(mbtree *h, const unsigned char *p, int32_t n)
{
    while (n > 0) {
        int32_t r = host_file_ops()->write(h->fd, p, n);
        if (r <= 0 || r > n)
            fail("write failed");
        p += r;
        n -= r;
    }
}

/* One call where the host has a positioned read, a seek and reads where not. */
static void io_read_at(mbtree *h, int64_t pos, unsigned char *p, int32_t n)
{
    const HostFileOps *io = host_file_ops();
    if (!io->read_at) {
        io_seek(h, pos);
        io_read(h, p, n);
        return;
    }
    if (pos < 0 || pos >= MAX_FILE_BYTES)
        fail("lseek failed");
    while (n > 0) {
        int32_t r = io->read_at(h->fd, p, n, pos);
        if (r <= 0 || r > n)
            fail("read failed");
        p += r;
        n -= r;
        pos += r;
    }
}

static int64_t block_pos(const mbtree *h, int32_t block)
{
    return (int64_t)block * h->block_size;
}

static void read_header_block(mbtree *h, unsigned char *buf)
{
    if (h->view && h->lock_depth == 0 && h->view_size >= h->block_size)
        memcpy(buf, h->view, (size_t)h->block_size);
    else
        io_read_at(h, 0, buf, h->block_size);
}

/* The header fields that change with the trees, checked against the
   handle's block size; they replace the handle's only when all are sound. */
static void take_header(mbtree *h, const unsigned char *buf, bool with_attributes)
{
    int32_t bs = h->block_size;
    if ((int32_t)get_u16(buf) != bs)
        fail("invalid hdb; block size changed");
    if ((int64_t)get_u32(buf + 12) != h->num_trees)
        fail("invalid hdb; number of trees changed");
    uint32_t count = get_u32(buf + 4);
    uint32_t free_head = get_u32(buf + 8);
    if (count < 1 || (int64_t)count * bs > MAX_FILE_BYTES)
        fail("invalid hdb; block count out of range");
    if (free_head >= count)
        fail("invalid hdb; free list head out of range");
    for (int32_t i = 0; i < h->num_trees; i++) {
        uint32_t root = get_u32(buf + 16 + 8 * i), height = get_u32(buf + 20 + 8 * i);
        if (root >= count || height > MBTREE_MAX_HEIGHT || (root == 0 && height != 0))
            fail("invalid hdb; tree root out of range");
    }
    h->block_count = (int32_t)count;
    h->free_list_head = (int32_t)free_head;
    for (int32_t i = 0; i < h->num_trees; i++) {
        h->roots[i] = (int32_t)get_u32(buf + 16 + 8 * i);
        h->heights[i] = (int32_t)get_u32(buf + 20 + 8 * i);
    }
    if (with_attributes)
        h->attributes = (int32_t)get_u16(buf + 2);
    h->dirty = 0;
}

static void reload_header(mbtree *h, bool with_attributes)
{
    Bytes buf((size_t)h->block_size);
    read_header_block(h, buf.data());
    take_header(h, buf.data(), with_attributes);
    h->stale = 0;
}

static void mbtree_write_header(mbtree *h)
{
    Bytes buf((size_t)h->block_size, 0);
    put_u16(&buf[0], (uint32_t)h->block_size);
    put_u16(&buf[2], (uint32_t)h->attributes);
    put_u32(&buf[4], (uint32_t)h->block_count);
    put_u32(&buf[8], (uint32_t)h->free_list_head);
    put_u32(&buf[12], (uint32_t)h->num_trees);
    for (int32_t i = 0; i < h->num_trees; i++) {
        put_u32(&buf[16 + 8 * i], (uint32_t)h->roots[i]);
        put_u32(&buf[20 + 8 * i], (uint32_t)h->heights[i]);
    }
    io_seek(h, 0);
    io_write(h, buf.data(), h->block_size);
    h->dirty = 0;
}

/* A block number read from the file must name a tree block. A reader whose
   header is older than another process's change may meet blocks appended
   since, so the block count on disk gets a second look before giving up. */
static void check_block(mbtree *h, uint32_t block)
{
    if (block != 0 && block < (uint32_t)h->block_count)
        return;
    if (block != 0 && h->lock_depth == 0) {
        unsigned char head[8];
        io_seek(h, 0);
        io_read(h, head, 8);
        uint32_t count = get_u32(head + 4);
        if (block < count && (int64_t)count * h->block_size <= MAX_FILE_BYTES) {
            h->block_count = (int32_t)count;
            return;
        }
    }
    fail("invalid hdb; block number out of range");
}

static void read_block(mbtree *h, uint32_t block, unsigned char *buf)
{
    check_block(h, block);
    int64_t pos = block_pos(h, (int32_t)block);
    if (h->view && h->lock_depth == 0 && pos + h->block_size <= h->view_size) {
        memcpy(buf, h->view + pos, (size_t)h->block_size);
        return;
    }
    bool cached = h->cache && h->lock_depth == 0;
    if (cached && mbtree_cache_find(h->cache, h, block, buf))
        return;
    io_read_at(h, pos, buf, h->block_size);
    if (cached)
        mbtree_cache_keep(h->cache, h, block, buf);
}

static void mbtree_write_block(mbtree *h, int32_t block, const unsigned char *buf)
{
    io_seek(h, block_pos(h, block));
    io_write(h, buf, h->block_size);
}

/* ------------------------------------------------------------- operations */

/* Where the current descent stands, level 0 being the leaf. */
struct PathLevel {
    int32_t block;
    int32_t offset;   /* internal levels: the entry whose child was followed */
};

/* One internal-node entry; key_len 0 marks the last. */
struct Entry {
    int32_t off;
    uint32_t child;
    int32_t key_len;
};

struct Node {
    int32_t block = 0;   /* 0: nothing loaded */
    Bytes buf;
    std::vector<Entry> entries;
};

/* One leaf record; a long record's data lies (partly) in its chain. */
struct Rec {
    int32_t off;
    int32_t key_len;
    uint32_t data_len;
};

struct Leaf {
    int32_t block = 0;
    Bytes buf;
    bool is_long = false;
    std::vector<Rec> recs;
    int32_t end = 0;      /* normal leaf: offset of the terminating zero */
};

/* A record to be written, wherever its bytes are. */
struct RecView {
    const unsigned char *key;
    uint32_t key_len;
    const unsigned char *data;
    uint32_t data_len;
};

/* The blocks one operation has met, to notice a damaged file that leads to
   one twice: a short list, which most operations never outgrow, and a
   bitmap over the file once it does. */
class BlockSet {
public:
    /* False when the block was met before. */
    bool insert(uint32_t block, int32_t block_count)
    {
        if (many_.empty()) {
            for (uint32_t b : few_)
                if (b == block)
                    return false;
            few_.push_back(block);
            if (few_.size() <= 32)
                return true;
            many_.assign(std::max<size_t>((size_t)block_count, (size_t)block + 1), false);
            for (uint32_t b : few_)
                many_[b] = true;
            return true;
        }
        if (block >= many_.size())
            many_.resize((size_t)block + 1, false);
        if (many_[block])
            return false;
        many_[block] = true;
        return true;
    }
    void clear()
    {
        few_.clear();
        many_.clear();
    }

private:
    std::vector<uint32_t> few_;
    std::vector<bool> many_;
};

struct Op {
    mbtree *h;
    int32_t tree;
    int32_t bs;
    PathLevel path[MBTREE_MAX_HEIGHT + 2];
    Node nodes[MBTREE_MAX_HEIGHT + 2];
    std::vector<int32_t> taken;       /* blocks allocated by this operation */
    BlockSet leaves_seen;

    Op(mbtree *handle, int32_t t) : h(handle), tree(t), bs(handle->block_size)
    {
        memset(path, 0, sizeof path);
    }
    int32_t height() const { return h->heights[tree]; }
    int compare(const unsigned char *k1, int32_t l1, const unsigned char *k2, int32_t l2) const
    {
        return h->compare[tree](l1, k1, l2, k2);
    }
};

static int32_t max_key(int32_t bs)
{
    /* The longest key this store writes: a node split keeps an entry with a
       key of this length within a block on both sides. */
    return bs / 2 - 20;
}

static int32_t max_stored_key(int32_t bs)
{
    /* The longest key the format holds, which another writer may use: an
       internal node then has room for its entry and the last one, and a
       long record for the key and a little data in its first block. */
    return bs - 16;
}

static bool is_long_size(int32_t bs, uint64_t key_len, uint64_t data_len)
{
    return key_len + data_len + 12 >= (uint64_t)(bs / 2);
}

static uint64_t rec_size(const RecView &r)
{
    return 8 + (uint64_t)r.key_len + r.data_len;
}

/* Reads and checks an internal node. */
static void parse_node(Op &op, Node &n)
{
    int32_t bs = op.bs, mk = max_stored_key(bs);
    n.entries.clear();
    int32_t off = 0;
    for (;;) {
        if ((int64_t)off + 8 > bs)
            fail("invalid hdb; internal node overruns its block");
        Entry e{off, get_u32(&n.buf[off]), 0};
        uint32_t kl = get_u32(&n.buf[off + 4]);
        if (kl > (uint32_t)mk || (int64_t)off + 8 + kl > bs)
            fail("invalid hdb; key length out of range in internal node");
        e.key_len = (int32_t)kl;
        n.entries.push_back(e);
        if (kl == 0)
            return;
        off += 8 + (int32_t)kl;
    }
}

static void parse_leaf(Op &op, Leaf &lf)
{
    int32_t bs = op.bs, mk = max_stored_key(bs);
    const unsigned char *b = lf.buf.data();
    lf.recs.clear();
    lf.is_long = false;
    int32_t off = 0;
    for (;;) {
        if ((int64_t)off + 4 > bs)
            fail("invalid hdb; leaf overruns its block");
        uint32_t kl = get_u32(b + off);
        if (kl == 0) {
            lf.end = off;
            return;
        }
        if (kl > (uint32_t)mk || (int64_t)off + 8 + kl > bs)
            fail("invalid hdb; key length out of range in leaf");
        uint32_t dl = get_u32(b + off + 4 + kl);
        if (is_long_size(bs, kl, dl)) {
            if (off != 0)
                fail("invalid hdb; long record inside a leaf");
            lf.is_long = true;
            lf.recs.push_back(Rec{0, (int32_t)kl, dl});
            lf.end = bs;
            return;
        }
        /* a normal record leaves room for the terminator */
        if ((int64_t)off + 8 + kl + dl + 4 > bs)
            fail("invalid hdb; record overruns its leaf");
        lf.recs.push_back(Rec{off, (int32_t)kl, dl});
        off += 8 + (int32_t)(kl + dl);
    }
}

static const unsigned char *rec_key(const Leaf &lf, const Rec &r)
{
    return lf.buf.data() + r.off + 4;
}

static const unsigned char *rec_data(const Leaf &lf, const Rec &r)
{
    return lf.buf.data() + r.off + 8 + r.key_len;
}

static RecView rec_view(const Leaf &lf, const Rec &r)
{
    return RecView{rec_key(lf, r), (uint32_t)r.key_len, rec_data(lf, r), r.data_len};
}

static void load_leaf(Op &op, int32_t block, Leaf &lf)
{
    lf.buf.resize((size_t)op.bs);
    read_block(op.h, (uint32_t)block, lf.buf.data());
    /* an operation meets each leaf once; a damaged tree that leads to one
       twice would make a scan go round for ever */
    if (!op.leaves_seen.insert((uint32_t)block, op.h->block_count))
        fail("invalid hdb; a tree reaches a leaf twice");
    lf.block = block;
    parse_leaf(op, lf);
}

static Node &load_node(Op &op, int level)
{
    Node &n = op.nodes[level];
    if (n.block != op.path[level].block || n.block == 0) {
        n.block = 0;
        n.buf.resize((size_t)op.bs);
        read_block(op.h, (uint32_t)op.path[level].block, n.buf.data());
        parse_node(op, n);
        n.block = op.path[level].block;
    }
    return n;
}

static size_t entry_index(const Node &n, int32_t off)
{
    for (size_t i = 0; i < n.entries.size(); i++)
        if (n.entries[i].off == off)
            return i;
    fail("invalid hdb; path lost its entry");
}

/* Follows the tree from its root to a leaf: for a key, through the first
   entry whose key is not less than it; without one, through first entries. */
static void mbtree_descend(Op &op, const unsigned char *key, int32_t key_len)
{
    int32_t block = op.h->roots[op.tree];
    for (int level = op.height(); level >= 1; level--) {
        op.path[level].block = block;
        Node &n = load_node(op, level);
        size_t i = 0;
        if (key)
            while (n.entries[i].key_len != 0 &&
                   op.compare(key, key_len, &n.buf[n.entries[i].off + 8], n.entries[i].key_len) > 0)
                i++;
        op.path[level].offset = n.entries[i].off;
        block = (int32_t)n.entries[i].child;
    }
    op.path[0].block = block;
}

/* Moves the path at an internal level to the next entry (forward) or the
   one before it, into the neighbouring node when needed, and names its
   child one level down. */
static bool move_along(Op &op, int level, bool forward)
{
    if (level > op.height())
        return false;
    Node *n = &load_node(op, level);
    size_t i = entry_index(*n, op.path[level].offset);
    if (forward ? i + 1 < n->entries.size() : i > 0) {
        i = forward ? i + 1 : i - 1;
    } else {
        if (!move_along(op, level + 1, forward))
            return false;
        n = &load_node(op, level);
        i = forward ? 0 : n->entries.size() - 1;
    }
    op.path[level].offset = n->entries[i].off;
    op.path[level - 1].block = (int32_t)n->entries[i].child;
    return true;
}

static bool mbtree_next_leaf(Op &op, Leaf &lf)
{
    if (!move_along(op, 1, true))
        return false;
    load_leaf(op, op.path[0].block, lf);
    return true;
}

static bool mbtree_previous_leaf(Op &op, Leaf &lf)
{
    if (!move_along(op, 1, false))
        return false;
    load_leaf(op, op.path[0].block, lf);
    return true;
}

/* Index of the first record of the leaf whose key is greater than the key
   (after: true) or not less than it (after: false). */
static size_t leaf_bound(Op &op, const Leaf &lf, const unsigned char *key, int32_t key_len, bool after)
{
    size_t i = 0;
    for (; i < lf.recs.size(); i++) {
        int c = op.compare(rec_key(lf, lf.recs[i]), lf.recs[i].key_len, key, key_len);
        if (after ? c > 0 : c >= 0)
            break;
    }
    return i;
}

/* Leaves the path at the leaf holding the first record not less than the
   key, returning its index; when every record is less, continues into the
   following leaves (a stale separator or equal keys split over two leaves
   can hide it there), ending past the last record of the last leaf. */
static size_t seek_first(Op &op, Leaf &lf, const unsigned char *key, int32_t key_len)
{
    mbtree_descend(op, key, key_len);
    load_leaf(op, op.path[0].block, lf);
    size_t i = leaf_bound(op, lf, key, key_len, false);
    /* a failed move changes neither the path nor the leaf */
    while (i == lf.recs.size() && mbtree_next_leaf(op, lf))
        i = leaf_bound(op, lf, key, key_len, false);
    return i;
}

/* Leaves the path at the leaf where a record with the key goes after every
   equal record, returning that index: the records before it are not greater
   than the key. Equal keys may go on in the next non-empty leaf. */
static size_t seek_after(Op &op, Leaf &lf, const unsigned char *key, int32_t key_len)
{
    mbtree_descend(op, key, key_len);
    load_leaf(op, op.path[0].block, lf);
    size_t i = leaf_bound(op, lf, key, key_len, true);
    while (i == lf.recs.size()) {
        PathLevel saved[MBTREE_MAX_HEIGHT + 2];
        memcpy(saved, op.path, sizeof saved);
        Leaf next;
        bool found = false;
        while (mbtree_next_leaf(op, next)) {
            if (!next.recs.empty()) {
                found = op.compare(rec_key(next, next.recs[0]), next.recs[0].key_len, key, key_len) <= 0;
                break;
            }
        }
        if (!found) {
            memcpy(op.path, saved, sizeof saved);
            return i;
        }
        lf = std::move(next);
        i = leaf_bound(op, lf, key, key_len, true);
    }
    return i;
}

/* ------------------------------------------------------- long records */

/* Assembles a long record's key and data (data only when wanted) and lists
   the chain's blocks. The chain is as long as the data needs, each block
   named once and within the file. */
static void mbtree_read_long_record(Op &op, const Leaf &lf, Bytes *out, std::vector<int32_t> *chain)
{
    int32_t bs = op.bs;
    const Rec &r = lf.recs[0];
    uint64_t kl = (uint64_t)r.key_len, dl = r.data_len;
    if (out) {
        out->clear();
        uint64_t want = kl + dl;
        out->reserve((size_t)(want < (1u << 20) ? want : (1u << 20)));
        out->insert(out->end(), rec_key(lf, r), rec_key(lf, r) + kl);
    }
    if (kl + dl + 8 <= (uint64_t)bs) {
        if (out)
            out->insert(out->end(), rec_data(lf, r), rec_data(lf, r) + dl);
        return;
    }
    uint64_t first = (uint64_t)bs - kl - 12;
    if (out)
        out->insert(out->end(), rec_data(lf, r), rec_data(lf, r) + first);
    uint64_t left = dl - first;
    uint32_t next = get_u32(&lf.buf[(size_t)bs - 4]);
    /* continuation blocks needed, checked against the file before walking */
    uint64_t need = left <= (uint64_t)bs ? 1 : (left - bs + (bs - 4) - 1) / (bs - 4) + 1;
    if (need >= (uint64_t)op.h->block_count)
        fail("invalid hdb; long record longer than the file");
    BlockSet seen;
    seen.insert((uint32_t)lf.block, op.h->block_count);
    Bytes buf((size_t)bs);
    while (left > 0) {
        check_block(op.h, next);
        if (!seen.insert(next, op.h->block_count))
            fail("invalid hdb; long record chain loops");
        read_block(op.h, next, buf.data());
        if (chain)
            chain->push_back((int32_t)next);
        uint64_t take = left <= (uint64_t)bs ? left : (uint64_t)bs - 4;
        if (out)
            out->insert(out->end(), buf.begin(), buf.begin() + (ptrdiff_t)take);
        left -= take;
        if (left > 0)
            next = get_u32(&buf[(size_t)bs - 4]);
    }
}

/* ------------------------------------------------------ block allocation */

static void set_root(Op &op, int32_t block, int32_t height)
{
    op.h->roots[op.tree] = block;
    op.h->heights[op.tree] = height;
    op.h->dirty = 1;
    mbtree_write_header(op.h);
}

static int32_t mbtree_alloc_block(Op &op)
{
    mbtree *h = op.h;
    int32_t block;
    if (h->free_list_head != 0) {
        block = h->free_list_head;
        /* a damaged free list must not hand out a block this change uses */
        for (int level = 0; level <= op.height(); level++)
            if (op.path[level].block == block)
                fail("invalid hdb; free list names a block in use");
        for (int32_t t : op.taken)
            if (t == block)
                fail("invalid hdb; free list loops");
        unsigned char link[4];
        io_seek(h, block_pos(h, block));
        io_read(h, link, 4);
        uint32_t next = get_u32(link);
        if (next >= (uint32_t)h->block_count)
            fail("invalid hdb; free list link out of range");
        h->free_list_head = (int32_t)next;
    } else {
        block = h->block_count;
        if (block_pos(h, block) + h->block_size > MAX_FILE_BYTES)
            fail("lseek failed");
        Bytes zero((size_t)h->block_size, 0);
        mbtree_write_block(h, block, zero.data());
        h->block_count++;
    }
    h->dirty = 1;
    /* before the block is linked anywhere, so the file never hands it out again */
    mbtree_write_header(h);
    op.taken.push_back(block);
    return block;
}

/* Only for blocks nothing on disk points at any more. */
static void mbtree_free_block(Op &op, int32_t block)
{
    mbtree *h = op.h;
    unsigned char link[4];
    put_u32(link, (uint32_t)h->free_list_head);
    io_seek(h, block_pos(h, block));
    io_write(h, link, 4);
    h->free_list_head = block;
    h->dirty = 1;
    for (Node &n : op.nodes)
        if (n.block == block)
            n.block = 0;
}

static void mbtree_free_long_record(Op &op, const Leaf &lf)
{
    std::vector<int32_t> chain;
    mbtree_read_long_record(op, lf, nullptr, &chain);
    mbtree_free_block(op, lf.block);
    for (int32_t b : chain)
        mbtree_free_block(op, b);
}

/* ------------------------------------------------------- writing leaves */

static void build_leaf(Op &op, unsigned char *buf, const RecView *recs, size_t n)
{
    memset(buf, 0, (size_t)op.bs);
    uint64_t off = 0;
    for (size_t i = 0; i < n; i++) {
        if (off + rec_size(recs[i]) + 4 > (uint64_t)op.bs)
            fail("invalid hdb; records overflow a leaf");
        off += put_u32(buf + off, recs[i].key_len);
        memcpy(buf + off, recs[i].key, recs[i].key_len);
        off += recs[i].key_len;
        off += put_u32(buf + off, recs[i].data_len);
        if (recs[i].data_len)
            memcpy(buf + off, recs[i].data, recs[i].data_len);
        off += recs[i].data_len;
    }
}

static int32_t write_new_leaf(Op &op, const RecView *recs, size_t n)
{
    Bytes buf((size_t)op.bs);
    build_leaf(op, buf.data(), recs, n);
    int32_t block = mbtree_alloc_block(op);
    mbtree_write_block(op.h, block, buf.data());
    return block;
}

static int32_t mbtree_write_long_record(Op &op, const RecView &r)
{
    int32_t bs = op.bs;
    Bytes buf((size_t)bs, 0);
    int32_t block = mbtree_alloc_block(op);
    size_t off = 0;
    off += put_u32(&buf[off], r.key_len);
    memcpy(&buf[off], r.key, r.key_len);
    off += r.key_len;
    off += put_u32(&buf[off], r.data_len);
    if ((uint64_t)r.key_len + r.data_len + 8 <= (uint64_t)bs) {
        if (r.data_len)
            memcpy(&buf[off], r.data, r.data_len);
        mbtree_write_block(op.h, block, buf.data());
        return block;
    }
    uint64_t take = (uint64_t)bs - r.key_len - 12, done = 0;
    memcpy(&buf[off], r.data, (size_t)take);
    done += take;
    int32_t leaf = block;
    for (;;) {
        int32_t next = mbtree_alloc_block(op);
        put_u32(&buf[(size_t)bs - 4], (uint32_t)next);
        mbtree_write_block(op.h, block, buf.data());
        block = next;
        uint64_t left = r.data_len - done;
        memset(buf.data(), 0, (size_t)bs);
        if (left <= (uint64_t)bs) {
            memcpy(buf.data(), r.data + done, (size_t)left);
            mbtree_write_block(op.h, block, buf.data());
            return leaf;
        }
        memcpy(buf.data(), r.data + done, (size_t)bs - 4);
        done += (uint64_t)bs - 4;
    }
}

/* A one-record leaf of either kind. */
static int32_t write_record_block(Op &op, const RecView &r)
{
    if (is_long_size(op.bs, r.key_len, r.data_len))
        return mbtree_write_long_record(op, r);
    return write_new_leaf(op, &r, 1);
}

/* ----------------------------------------------------- linking blocks in */

static void put_entry(Op &op, Bytes &buf, size_t &off, uint32_t child, const unsigned char *key, int32_t kl)
{
    if (off + 8 + (size_t)kl > (size_t)op.bs)
        fail("invalid hdb; entries overflow a node");
    off += put_u32(&buf[off], child);
    off += put_u32(&buf[off], (uint32_t)kl);
    if (kl)
        memcpy(&buf[off], key, (size_t)kl);
    off += (size_t)kl;
}

/* Which of a separator's two children the path below goes on in. */
enum Track { TRACK_LEFT, TRACK_RIGHT };

/* The entry of a splitting node's entries (by key length, the last one's 0)
   whose key goes up: the first whose key would start past the middle, when
   both halves then fit their blocks. Keys longer than this store writes
   (another writer's, up to a block less 16 bytes) can leave a half too big
   that way; then the entry that makes the larger half smallest. The count
   of entries when none will do. */
static size_t split_point(const std::vector<int32_t> &key_lens, int32_t bs)
{
    size_t n = key_lens.size();
    std::vector<int64_t> start(n + 1, 0);   /* each entry's offset, written in a row */
    for (size_t i = 0; i < n; i++)
        start[i + 1] = start[i] + 8 + key_lens[i];
    /* left: the entries before j and [child of j][0]; right: those after j */
    auto larger_half = [&](size_t j) {
        int64_t left = start[j] + 8, right = start[n] - start[j + 1];
        return left > right ? left : right;
    };
    for (size_t j = 0; j + 1 < n; j++)
        if (start[j] + 8 + 12 > bs / 2) {
            if (larger_half(j) <= bs)
                return j;
            break;
        }
    size_t best = n;
    for (size_t j = 0; j + 1 < n; j++)
        if (larger_half(j) <= bs && (best == n || larger_half(j) < larger_half(best)))
            best = j;
    return best;
}

/* Inserts [left][key] before the entry recorded at the level and points that
   entry at right. Afterwards the path names the entry of the tracked child
   (right for the leaf-level callers, so that a second separator at the same
   level lands just after the first); when the node splits, the level above
   tracks whichever half holds that entry, or a later split of that half
   would be linked in at the wrong place. */
static void mbtree_insert_separator(Op &op, int level, int32_t left, const unsigned char *key,
                                    int32_t kl, int32_t right, Track track = TRACK_RIGHT)
{
    int32_t bs = op.bs;
    if (level > op.height()) {
        if (level > MBTREE_MAX_HEIGHT)
            fail("tree too deep");
        Bytes buf((size_t)bs, 0);
        size_t off = 0;
        put_entry(op, buf, off, (uint32_t)left, key, kl);
        size_t second = off;
        put_entry(op, buf, off, (uint32_t)right, nullptr, 0);
        int32_t root = mbtree_alloc_block(op);
        mbtree_write_block(op.h, root, buf.data());
        set_root(op, root, level);
        op.path[level].block = root;
        op.path[level].offset = track == TRACK_LEFT ? 0 : (int32_t)second;
        return;
    }
    Node old = load_node(op, level);   /* a copy: the cache slot is reused below */
    size_t p = entry_index(old, op.path[level].offset);
    int32_t end = old.entries.back().off;

    /* the entries of the changed node in order: the new one at p, the one
       that now points at right at p + 1 */
    struct Out {
        uint32_t child;
        const unsigned char *key;
        int32_t kl;
    };
    std::vector<Out> seq;
    seq.reserve(old.entries.size() + 1);
    for (size_t i = 0; i < old.entries.size(); i++) {
        const Entry &e = old.entries[i];
        if (i == p)
            seq.push_back(Out{(uint32_t)left, key, kl});
        seq.push_back(Out{i == p ? (uint32_t)right : e.child, &old.buf[(size_t)e.off + 8], e.key_len});
    }
    size_t tracked = track == TRACK_LEFT ? p : p + 1;

    if ((int64_t)kl + end + 16 < bs) {
        Bytes buf((size_t)bs, 0);
        size_t off = 0;
        for (size_t i = 0; i < seq.size(); i++) {
            if (i == tracked)
                op.path[level].offset = (int32_t)off;
            put_entry(op, buf, off, seq[i].child, seq[i].key, seq[i].kl);
        }
        mbtree_write_block(op.h, old.block, buf.data());
        op.nodes[level].block = 0;
        return;
    }

    std::vector<int32_t> key_lens;
    key_lens.reserve(seq.size());
    for (const Out &e : seq)
        key_lens.push_back(e.kl);
    size_t promoted = split_point(key_lens, bs);
    if (promoted == seq.size())
        fail("invalid hdb; node cannot be split");
    int32_t lnode = mbtree_alloc_block(op), rnode = 0;
    Bytes buf((size_t)bs, 0);
    size_t off = 0;
    const unsigned char *up_key = nullptr;
    int32_t up_kl = 0;
    for (size_t i = 0; i < seq.size(); i++) {
        const Out &e = seq[i];
        if (i == tracked) {
            op.path[level].block = rnode ? rnode : lnode;
            op.path[level].offset = (int32_t)off;
        }
        if (i == promoted) {
            /* this entry's key goes up; its child ends the left node */
            up_key = e.key;
            up_kl = e.kl;
            put_entry(op, buf, off, e.child, nullptr, 0);
            mbtree_write_block(op.h, lnode, buf.data());
            rnode = mbtree_alloc_block(op);
            std::fill(buf.begin(), buf.end(), 0);
            off = 0;
            continue;
        }
        put_entry(op, buf, off, e.child, e.key, e.kl);
    }
    mbtree_write_block(op.h, rnode, buf.data());
    op.nodes[level].block = 0;
    Track up = op.path[level].block == lnode ? TRACK_LEFT : TRACK_RIGHT;
    mbtree_insert_separator(op, level + 1, lnode, up_key, up_kl, rnode, up);
    mbtree_free_block(op, old.block);
}

/* Puts a block in the place of the leaf the path names. */
static void mbtree_replace_child(Op &op, int32_t block)
{
    if (op.height() == 0) {
        set_root(op, block, 0);
        return;
    }
    Node n = load_node(op, 1);
    size_t i = entry_index(n, op.path[1].offset);
    put_u32(&n.buf[(size_t)n.entries[i].off], (uint32_t)block);
    mbtree_write_block(op.h, n.block, n.buf.data());
    op.nodes[1].block = 0;
    op.path[0].block = block;
}

/* Replaces the leaf the path names by two halves of the records. */
static void split_leaf(Op &op, const std::vector<RecView> &recs, int32_t old_leaf)
{
    uint64_t half = (uint64_t)(op.bs / 2), total = 0;
    size_t k = 0;
    while (k < recs.size()) {
        total += rec_size(recs[k++]);
        if (total > half)
            break;
    }
    int32_t left = write_new_leaf(op, recs.data(), k);
    int32_t right = write_new_leaf(op, recs.data() + k, recs.size() - k);
    mbtree_insert_separator(op, 1, left, recs[k - 1].key, (int32_t)recs[k - 1].key_len, right);
    mbtree_free_block(op, old_leaf);
}

static std::vector<RecView> leaf_views(const Leaf &lf)
{
    std::vector<RecView> v;
    v.reserve(lf.recs.size() + 1);
    for (const Rec &r : lf.recs)
        v.push_back(rec_view(lf, r));
    return v;
}

static uint64_t views_size(const std::vector<RecView> &v)
{
    uint64_t s = 0;
    for (const RecView &r : v)
        s += rec_size(r);
    return s;
}

/* Writes a normal leaf's new records in place, or splits it. */
static void rewrite_leaf(Op &op, const Leaf &lf, const std::vector<RecView> &recs)
{
    if (views_size(recs) + 4 <= (uint64_t)op.bs) {
        Bytes buf((size_t)op.bs);
        build_leaf(op, buf.data(), recs.data(), recs.size());
        mbtree_write_block(op.h, lf.block, buf.data());
        return;
    }
    split_leaf(op, recs, lf.block);
}

/* A long record L takes the place of records [i, j) of a normal leaf; the
   records before go to a new leaf A, those after to a new leaf B. Each step
   links in blocks that hold every record the tree had before it, so an
   interrupted change leaves the old records or the new ones, never fewer. */
static void place_long_in_leaf(Op &op, const Leaf &lf, size_t i, size_t j, int32_t L, const RecView &nr)
{
    std::vector<RecView> all = leaf_views(lf);
    size_t n = all.size();
    if (i == 0 && j == n) {
        mbtree_replace_child(op, L);
    } else if (i == 0) {
        /* keys of [j, n) are greater than the new key; an update's old record
           goes with the leaf it replaces */
        if (j == 0) {
            mbtree_insert_separator(op, 1, L, nr.key, (int32_t)nr.key_len, lf.block);
            return;
        }
        int32_t B = write_new_leaf(op, all.data() + j, n - j);
        mbtree_insert_separator(op, 1, L, nr.key, (int32_t)nr.key_len, B);
    } else {
        int32_t A = write_new_leaf(op, all.data(), i);
        const RecView &last = all[i - 1];
        if (j == n) {
            mbtree_insert_separator(op, 1, A, last.key, (int32_t)last.key_len, L);
        } else {
            int32_t rest = write_new_leaf(op, all.data() + i, n - i);
            int32_t B = j == i ? rest : write_new_leaf(op, all.data() + j, n - j);
            mbtree_insert_separator(op, 1, A, last.key, (int32_t)last.key_len, rest);
            mbtree_insert_separator(op, 1, L, nr.key, (int32_t)nr.key_len, B);
            if (B != rest)
                mbtree_free_block(op, rest);
        }
    }
    mbtree_free_block(op, lf.block);
}

/* -------------------------------------------------------- the edge of it */

static void report(mbtree *h, const char *reason)
{
    (h && h->error ? h->error : FatalError)(reason);
}

static void check_tree(mbtree *h, int32_t tree)
{
    if (tree < 0 || tree >= h->num_trees)
        fail("no such tree");
    if (h->stale)
        reload_header(h, true);
}

/* A key to be stored. An empty one would read as the end of its leaf. */
static void check_new_key(mbtree *h, int32_t key_len, const void *key)
{
    if (key_len <= 0 || !key)
        fail("empty key");
    if (key_len > max_key(h->block_size))
        fail_key_too_long(max_key(h->block_size));
}

/* A key to be looked for; one that cannot be stored is simply absent. */
static void check_search_key(int32_t key_len, const void *key)
{
    if (key_len < 0 || (key_len > 0 && !key))
        fail("invalid key length");
}

/* Whether a record with a key of that length can be in the file at all. */
static bool storable(mbtree *h, int32_t key_len)
{
    return key_len > 0 && key_len <= max_stored_key(h->block_size);
}

/* Takes the file's lock for the outermost change and brings the handle to
   the header on disk, which another process may have changed meanwhile. */
static void acquire(mbtree *h, bool reload)
{
    if (h->lock_depth > 0) {
        h->lock_depth++;
        return;
    }
    if (host_file_ops()->lock(h->fd, HOST_LOCK_EXCLUSIVE) != 0)
        fail("lock failed");
    h->lock_depth = 1;
    if (h->cache)
        mbtree_cache_clear(h->cache);
    if (!reload)
        return;
    try {
        reload_header(h, true);
        /* blocks are written before the count that covers them, so a count
           beyond the end is a damaged header, and appending there would
           write far past the data */
        int64_t size = host_file_ops()->seek(h->fd, 0, HOST_SEEK_END);
        if (size < 0)
            fail("lseek failed");
        if (size < block_pos(h, h->block_count))
            fail("invalid hdb; block count beyond the end of the file");
    } catch (...) {
        h->lock_depth = 0;
        host_file_ops()->lock(h->fd, HOST_LOCK_RELEASE);
        throw;
    }
}

static void release(mbtree *h)
{
    if (h->lock_depth > 0 && --h->lock_depth == 0)
        host_file_ops()->lock(h->fd, HOST_LOCK_RELEASE);
}

/* Holds the lock for one change; it goes before the error function runs. */
class Change {
public:
    explicit Change(mbtree *h, bool reload = true) : h_(h) { acquire(h_, reload); }
    ~Change() { release(h_); }
    /* Writes the header when frees left it behind the handle. */
    void finish()
    {
        if (h_->dirty)
            mbtree_write_header(h_);
    }
    Change(const Change &) = delete;
    Change &operator=(const Change &) = delete;

private:
    mbtree *h_;
};

/* Runs one operation under the store's recovery point: a failure frees the
   operation's buffers, and a change's lock, before the error function runs. */
template <class F>
static int guarded(mbtree *h, F &&body, bool changes)
{
    const char *reason;
    try {
        return body();
    } catch (const MBTreeFail &f) {
        reason = f.reason;
    } catch (const std::bad_alloc &) {
        reason = "out of memory";
    }
    if (changes)
        h->stale = 1;   /* the header in memory may be ahead of the disk */
    report(h, reason);
    return 0;
}

/* ---------------------------------------------------------------- API */

static mbtree *new_handle(int fd, int32_t block_size, int32_t num_trees, const MBTreeCompare *compare,
                          MBTreeError error)
{
    MemArea *area = area_create(0, "mbtree");
    auto words = [](size_t bytes) { return (ALGEB)((bytes + sizeof(ALGEB) - 1) / sizeof(ALGEB)); };
    mbtree *h = reinterpret_cast<mbtree *>(WordAlloc(area, words(sizeof(mbtree))));
    size_t n = (size_t)(num_trees > 0 ? num_trees : 1);
    int32_t *roots = reinterpret_cast<int32_t *>(WordAlloc(area, words(n * sizeof(int32_t))));
    int32_t *heights = reinterpret_cast<int32_t *>(WordAlloc(area, words(n * sizeof(int32_t))));
    MBTreeCompare *cmp = reinterpret_cast<MBTreeCompare *>(WordAlloc(area, words(n * sizeof(MBTreeCompare))));
    if (!h || !roots || !heights || !cmp) {
        area_dispose(area);
        return nullptr;
    }
    h->block_size = block_size;
    h->num_trees = num_trees;
    h->roots = roots;
    h->heights = heights;
    h->compare = cmp;
    for (int32_t i = 0; i < num_trees; i++)
        cmp[i] = compare[i];
    h->fd = fd;
    h->area = area;
    h->error = error;
    return h;
}

mbtree *mbtree_create(int fd, int32_t num_trees, const MBTreeCompare *compare, MBTreeError error)
{
    const char *reason = "out of memory";
    if (num_trees < 0 || 16 + 8 * (int64_t)num_trees > MBTREE_BLOCK_SIZE) {
        reason = "invalid hdb; header data defines num_trees as greater than the buffer size";
    } else if (mbtree *h = new_handle(fd, MBTREE_BLOCK_SIZE, num_trees, compare, error)) {
        try {
            Change change(h, false);
            h->attributes = 0;
            h->block_count = 1;
            h->free_list_head = 0;
            for (int32_t i = 0; i < num_trees; i++)
                h->roots[i] = h->heights[i] = 0;
            mbtree_write_header(h);
            return h;
        } catch (const MBTreeFail &f) {
            reason = f.reason;
        } catch (const std::bad_alloc &) {
        }
        area_dispose(h->area);
    }
    (error ? error : FatalError)(reason);
    return nullptr;
}

mbtree *mbtree_open(int fd, int32_t num_trees, const MBTreeCompare *compare, MBTreeError error)
{
    const HostFileOps *io = host_file_ops();
    unsigned char head[4];
    if (io->seek(fd, 0, HOST_SEEK_SET) != 0) {
        (error ? error : FatalError)("lseek failed");
        return nullptr;
    }
    for (int32_t got = 0; got < 4;) {
        int32_t r = io->read(fd, head + got, 4 - got);
        if (r <= 0 || r > 4 - got)
            return nullptr;   /* empty or truncated: the caller's "could not open" */
        got += r;
    }
    int32_t bs = (int32_t)get_u16(head);
    const char *reason = nullptr;
    mbtree *h = nullptr;
    try {
        if (bs < MBTREE_MIN_BLOCK)
            fail("invalid hdb; block size out of range");
        Bytes buf((size_t)bs);
        mbtree probe{};
        probe.fd = fd;
        probe.block_size = bs;
        read_header_block(&probe, buf.data());
        uint32_t file_trees = get_u32(&buf[12]);
        if (16 + 8 * (uint64_t)file_trees > (uint64_t)bs)
            fail("invalid hdb; header data defines num_trees as greater than the buffer size");
        if (num_trees != 0 && (uint32_t)num_trees != file_trees)
            fail("size mismatch in mbtree_open - corrupt data file");
        h = new_handle(fd, bs, (int32_t)file_trees, compare, error);
        if (!h)
            throw std::bad_alloc();
        take_header(h, buf.data(), true);
        return h;
    } catch (const MBTreeFail &f) {
        reason = f.reason;
    } catch (const std::bad_alloc &) {
        reason = "out of memory";
    }
    if (h)
        area_dispose(h->area);
    (error ? error : FatalError)(reason);
    return nullptr;
}

static void drop_view(mbtree *h)
{
    if (h->view)
        h->view_unmap(h->view, h->view_size, h->view_token);
    h->view = nullptr;
    h->view_size = 0;
    h->view_token = nullptr;
}

void mbtree_close(mbtree *h)
{
    if (h) {
        drop_view(h);
        area_dispose(h->area);
    }
}

int mbtree_map(mbtree *h)
{
    const HostFileOps *io = host_file_ops();
    if (!io->map || !io->unmap || h->lock_depth > 0) {
        drop_view(h);
        return 0;
    }
    int64_t size = io->seek(h->fd, 0, HOST_SEEK_END);
    if (size < h->view_size)
        drop_view(h);
    int64_t want = block_pos(h, h->block_count);
    if (size >= want && want > h->view_size) {
        drop_view(h);
        void *token = nullptr;
        if (const void *view = io->map(h->fd, want, &token)) {
            h->view = static_cast<const unsigned char *>(view);
            h->view_size = want;
            h->view_token = token;
            h->view_unmap = io->unmap;
        }
    }
    return h->view != nullptr;
}

int32_t mbtree_attributes(mbtree *h)
{
    return h->attributes;
}

int32_t mbtree_max_key(const mbtree *h)
{
    return max_key(h->block_size);
}

int mbtree_set_attributes(mbtree *h, int32_t attributes)
{
    return guarded(h, [&] {
        Change change(h);
        h->attributes = attributes & 0xFFFF;
        mbtree_write_header(h);
        return 1;
    }, true);
}

int mbtree_refresh(mbtree *h)
{
    return guarded(h, [&] {
        reload_header(h, false);
        return 1;
    }, false);
}

int mbtree_lock(mbtree *h)
{
    return guarded(h, [&] {
        acquire(h, true);
        return 1;
    }, false);
}

int mbtree_unlock(mbtree *h)
{
    if (h->lock_depth <= 0)
        return 0;
    release(h);
    return 1;
}

/* Runs a change that stores one record, under the lock. */
template <class F>
static int record_change(mbtree *h, int32_t tree, int32_t key_len, const void *key, int32_t data_len,
                         const void *data, F &&body)
{
    return guarded(h, [&] {
        check_tree(h, tree);
        check_new_key(h, key_len, key);
        if (data_len < 0 || (data_len > 0 && !data))
            fail("invalid data length");
        Change change(h);
        Op op(h, tree);
        RecView nr{static_cast<const unsigned char *>(key), (uint32_t)key_len,
                   static_cast<const unsigned char *>(data), (uint32_t)data_len};
        body(op, nr);
        change.finish();
        return 1;
    }, true);
}

/* The first record equal to the key, wherever it lies; "not found" without. */
static size_t seek_equal(Op &op, Leaf &lf, const unsigned char *key, int32_t key_len)
{
    size_t i = seek_first(op, lf, key, key_len);
    if (i == lf.recs.size() || op.compare(rec_key(lf, lf.recs[i]), lf.recs[i].key_len, key, key_len) != 0)
        fail("not found");
    return i;
}

int mbtree_insert(mbtree *h, int32_t tree, int32_t key_len, const void *key, int32_t data_len,
                  const void *data)
{
    return record_change(h, tree, key_len, key, data_len, data, [&](Op &op, const RecView &nr) {
        bool is_long = is_long_size(op.bs, nr.key_len, nr.data_len);
        if (h->roots[tree] == 0) {
            set_root(op, write_record_block(op, nr), 0);
            return;
        }
        Leaf lf;
        size_t i = seek_after(op, lf, nr.key, key_len);
        if (lf.is_long) {
            int32_t N = write_record_block(op, nr);
            const Rec &r = lf.recs[0];
            if (i == 0)
                mbtree_insert_separator(op, 1, N, nr.key, key_len, lf.block);
            else
                mbtree_insert_separator(op, 1, lf.block, rec_key(lf, r), r.key_len, N);
        } else if (!is_long) {
            std::vector<RecView> recs = leaf_views(lf);
            recs.insert(recs.begin() + (ptrdiff_t)i, nr);
            rewrite_leaf(op, lf, recs);
        } else {
            int32_t L = mbtree_write_long_record(op, nr);
            if (lf.recs.empty()) {
                mbtree_replace_child(op, L);
                mbtree_free_block(op, lf.block);
            } else {
                place_long_in_leaf(op, lf, i, i, L, nr);
            }
        }
    });
}

int mbtree_update(mbtree *h, int32_t tree, int32_t key_len, const void *key, int32_t data_len,
                  const void *data)
{
    return record_change(h, tree, key_len, key, data_len, data, [&](Op &op, const RecView &nr) {
        if (h->roots[tree] == 0)
            fail("update not found");
        Leaf lf;
        size_t i = seek_equal(op, lf, nr.key, key_len);
        if (lf.is_long) {
            int32_t N = write_record_block(op, nr);
            mbtree_replace_child(op, N);
            mbtree_free_long_record(op, lf);
        } else if (!is_long_size(op.bs, nr.key_len, nr.data_len)) {
            std::vector<RecView> recs = leaf_views(lf);
            recs[i] = nr;
            rewrite_leaf(op, lf, recs);
        } else {
            int32_t L = mbtree_write_long_record(op, nr);
            place_long_in_leaf(op, lf, i, i + 1, L, nr);
        }
    });
}

int mbtree_delete(mbtree *h, int32_t tree, int32_t key_len, const void *key)
{
    return guarded(h, [&] {
        check_tree(h, tree);
        check_search_key(key_len, key);
        Change change(h);
        Op op(h, tree);
        const unsigned char *k = static_cast<const unsigned char *>(key);
        if (h->roots[tree] == 0 || !storable(h, key_len))
            fail("not found");
        Leaf lf;
        size_t i = seek_equal(op, lf, k, key_len);
        if (lf.is_long) {
            int32_t E = write_new_leaf(op, nullptr, 0);
            mbtree_replace_child(op, E);
            mbtree_free_long_record(op, lf);
        } else {
            std::vector<RecView> recs = leaf_views(lf);
            recs.erase(recs.begin() + (ptrdiff_t)i);
            rewrite_leaf(op, lf, recs);
        }
        change.finish();
        return 1;
    }, true);
}

/* Hands one record to the visit function, assembling a long one first. */
static int32_t visit_record(Op &op, const Leaf &lf, size_t i, MBTreeVisit visit, void *data)
{
    const Rec &r = lf.recs[i];
    if (!lf.is_long)
        return visit(data, r.key_len, rec_key(lf, r), (int32_t)r.data_len, rec_data(lf, r));
    if (r.data_len > (uint32_t)INT32_MAX)
        fail("invalid hdb; record too long");
    Bytes whole;
    mbtree_read_long_record(op, lf, &whole, nullptr);
    return visit(data, r.key_len, whole.data(), (int32_t)r.data_len, whole.data() + r.key_len);
}

/* Runs a read that starts from a key, unless the tree is empty. */
template <class F>
static int32_t keyed_read(mbtree *h, int32_t tree, int32_t key_len, const void *key, int32_t if_empty, F &&body)
{
    return guarded(h, [&]() -> int32_t {
        check_tree(h, tree);
        check_search_key(key_len, key);
        if (h->roots[tree] == 0)
            return if_empty;
        Op op(h, tree);
        Leaf lf;
        return body(op, lf, static_cast<const unsigned char *>(key));
    }, false);
}

int32_t mbtree_lookup(mbtree *h, int32_t tree, int32_t key_len, const void *key, MBTreeVisit visit,
                      void *data)
{
    return keyed_read(h, tree, key_len, key, 0, [&](Op &op, Leaf &lf, const unsigned char *k) -> int32_t {
        if (!storable(h, key_len))
            return 0;
        size_t i = seek_first(op, lf, k, key_len);
        if (i == lf.recs.size() || op.compare(rec_key(lf, lf.recs[i]), lf.recs[i].key_len, k, key_len) != 0)
            return 0;
        return visit_record(op, lf, i, visit, data);
    });
}

/* Visits from record i of the leaf onwards, leaf after leaf. */
static void visit_forward(Op &op, Leaf &lf, size_t i, MBTreeVisit visit, void *data)
{
    for (;;) {
        for (; i < lf.recs.size(); i++)
            if (visit_record(op, lf, i, visit, data) == 0)
                return;
        if (!mbtree_next_leaf(op, lf))
            return;
        i = 0;
    }
}

int mbtree_scan(mbtree *h, int32_t tree, MBTreeVisit visit, void *data)
{
    return guarded(h, [&] {
        check_tree(h, tree);
        if (h->roots[tree] == 0)
            return 1;
        Op op(h, tree);
        mbtree_descend(op, nullptr, 0);
        Leaf lf;
        load_leaf(op, op.path[0].block, lf);
        visit_forward(op, lf, 0, visit, data);
        return 1;
    }, false);
}

int mbtree_scan_from(mbtree *h, int32_t tree, int32_t key_len, const void *key, MBTreeVisit visit,
                     void *data)
{
    return keyed_read(h, tree, key_len, key, 1, [&](Op &op, Leaf &lf, const unsigned char *k) {
        visit_forward(op, lf, seek_first(op, lf, k, key_len), visit, data);
        return 1;
    });
}

int mbtree_scan_back(mbtree *h, int32_t tree, int32_t key_len, const void *key, MBTreeVisit visit,
                     void *data)
{
    return keyed_read(h, tree, key_len, key, 1, [&](Op &op, Leaf &lf, const unsigned char *k) {
        size_t i = seek_after(op, lf, k, key_len);
        /* walking back meets again the leaves that seeking looked ahead into */
        op.leaves_seen.clear();
        op.leaves_seen.insert((uint32_t)lf.block, op.h->block_count);
        for (;;) {
            while (i > 0)
                if (visit_record(op, lf, --i, visit, data) == 0)
                    return 1;
            if (!mbtree_previous_leaf(op, lf))
                return 1;
            i = lf.recs.size();
        }
    });
}

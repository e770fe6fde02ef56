/*
** Opens a mutated help database from memory, reads every tree in every
** direction and then changes it: no input may crash, hang or allocate
** without bound; failures must come back as reasons.
*/
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "help/hdb.h"
#include "tests/help/fake_fileio.h"

namespace {

int g_failures;
void note_failure(const char *) { g_failures++; }

struct Visits {
    int left;
    int64_t bytes;
};

int32_t visit(void *data, int32_t key_len, const unsigned char *key, int32_t data_len, const unsigned char *bytes)
{
    Visits *v = static_cast<Visits *>(data);
    /* touch every byte so the sanitizer sees any read out of bounds */
    for (int32_t i = 0; i < key_len; i++)
        v->bytes += key[i];
    for (int32_t i = 0; i < data_len; i++)
        v->bytes += bytes[i];
    return --v->left > 0;
}

/* Comparisons for any tree count a header can declare. */
MBTreeCompare g_compare[8192];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_compare[0])
        for (size_t i = 0; i < 8192; i++)
            g_compare[i] = i < HDB_NUM_TREES ? hdb_compare_table[i] : (i & 1 ? hdb_compare_ids : hdb_compare_bytes);
    MemoryFiles files;
    int fd = files.open(std::vector<unsigned char>(data, data + size));
    mbtree *h = mbtree_open(fd, 0, g_compare, note_failure);
    if (!h)
        return 0;
    /* keys taken from the input itself, so they meet the stored ones */
    unsigned char key[40] = {'a'};
    int32_t key_len = 1;
    if (size > 64) {
        key_len = 1 + data[size - 1] % 39;
        std::memcpy(key, data + (size - 1 - key_len), (size_t)key_len);
    }
    int32_t trees = h->num_trees < 16 ? h->num_trees : 16;
    for (int32_t t = 0; t < trees; t++) {
        Visits v{2000, 0};
        mbtree_scan(h, t, visit, &v);
        v.left = 200;
        mbtree_scan_from(h, t, key_len, key, visit, &v);
        v.left = 200;
        mbtree_scan_back(h, t, key_len, key, visit, &v);
        v.left = 1;
        mbtree_lookup(h, t, key_len, key, visit, &v);
    }
    std::vector<unsigned char> big(3000, 'x');
    for (int32_t t = 0; t < trees && t < 4; t++) {
        mbtree_insert(h, t, key_len, key, 10, big.data());
        mbtree_insert(h, t, key_len, key, 3000, big.data());
        mbtree_update(h, t, key_len, key, 600, big.data());
        mbtree_delete(h, t, key_len, key);
        Visits v{2000, 0};
        mbtree_scan(h, t, visit, &v);
    }
    mbtree_close(h);
    return 0;
}

/*
** A map from one or two expression words to a word, for the passes that
** visit every node of a large expression once (the label graph, the
** display denormaliser): one flat array of (key, value) records probed in
** a line from a multiplicative hash (of the key's run of memory, in a
** large map: see home). A lookup costs about one cache line, where a
** chained table costs a bucket word, a chain and the record, each a miss
** once the expression outgrows the cache. A first key word of 0
** marks an empty place, so it is never a key. Half full at most; the array
** doubles as it fills.
**
** Memory comes from area_table_alloc: the heap, and for an array of a
** megabyte or more a mapping of its own; when it cannot be had the map calls
** the failure function it was made with, which does not return (the
** layout's exit, or the process's end as for exhausted expression memory).
** The arrays up to 32768 places a map gives back are kept, one of each size
** per thread, for the next map: every result shown makes four maps that
** grow through the same sizes, and the system allocator's calls were a
** tenth of the work for a small result, while an array it had mapped was
** faulted in page by page again on every call. At most about 1.6 MB are
** kept. The larger arrays are mapped for large pages, which fault in a
** five-hundredth as often, and go back to the areas' bounded cache of
** mappings.
*/
#ifndef TAVIX_LAYOUT_WORD_INDEX_H
#define TAVIX_LAYOUT_WORD_INDEX_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/dag.h"
#include "core/memarea.h"
#include "core/thread_kept.h"

/* A place of a map keyed by one word takes two words, not three: the
   largest maps (the label graph's and the denormaliser's node map) hold a
   million keys for a sum of a million terms. */
/* The keys a pass over a long expression will hold at its end, told
   part-way: those held now, and for the rest operands as many as the last
   measured ones added (held then -> now), at most most an operand, with an
   eighth of that stretch to spare; at most limit. The rate of the last
   stretch only, since earlier operands also add the keys later ones share. */
inline uint64_t expectedAtRate(uint64_t now, uint64_t then, uint64_t measured, uint64_t rest, uint64_t most,
                               uint64_t limit)
{
    uint64_t added = now - then;
    if (added > most * measured) added = most * measured;
    const uint64_t keys = now + rest * added / measured + added / 8;
    return keys < limit ? keys : limit;
}

template <bool Pair> struct WordPlace {
    ALGEB a, b, value;
    ALGEB second() const { return b; }
    void setSecond(ALGEB x) { b = x; }
};
template <> struct WordPlace<false> {
    ALGEB a, value;
    ALGEB second() const { return 0; }
    void setSecond(ALGEB) {}
};

/* Pair: keys of two words; else of one, the second word of a key always 0. */
template <bool Pair> class WordMapOf {
public:
    typedef void (*Failure)(void);

    explicit WordMapOf(Failure failure) : failure_(failure) {}
    ~WordMapOf() { release(places_, capacity_); }
    WordMapOf(const WordMapOf &) = delete;
    WordMapOf &operator=(const WordMapOf &) = delete;

    /* The value stored for (a, b) through value, true; false when absent. */
    bool find(ALGEB a, ALGEB b, ALGEB *value) const
    {
        if (!places_) return false;
        for (size_t i = home(a, b);; i = (i + 1) & mask_) {
            const Place &p = places_[i];
            if (p.a == a && p.second() == b) {
                if (value) *value = p.value;
                return true;
            }
            if (p.a == 0) return false;
        }
    }
    bool find(ALGEB key, ALGEB *value) const { return find(key, 0, value); }

    /* Stores value for (a, b), replacing what it held. */
    void put(ALGEB a, ALGEB b, ALGEB value)
    {
        if (2 * (count_ + 1) > capacity_) grow();
        Place *p = place(a, b);
        if (p->a == 0) {
            p->a = a;
            p->setSecond(b);
            count_++;
        }
        p->value = value;
    }
    void put(ALGEB key, ALGEB value) { put(key, 0, value); }

    /* Stores value for key unless the key is present: true when stored,
       else false with the value it holds through held. One probe where a
       find and a put would take two. */
    bool insert(ALGEB key, ALGEB value, ALGEB *held)
    {
        bool added;
        ALGEB *v = claim(key, &added);
        if (added)
            *v = value;
        else
            *held = *v;
        return added;
    }

    /* The value of key, the key added with value 0 when absent (added
       says which). The place stays the key's while size() is unchanged:
       only a key added may move the others. */
    ALGEB *claim(ALGEB key, bool *added)
    {
        Place *p = places_ ? place(key, 0) : nullptr;
        *added = !p || p->a == 0;
        if (!*added) return &p->value;
        if (2 * (count_ + 1) > capacity_) {
            grow();
            p = place(key, 0);
        }
        p->a = key;
        p->value = 0;
        count_++;
        return &p->value;
    }

    /* Asks the cache for the place where a lookup of (a, b) begins: a
       loop over the operands of a large node calls it some operands ahead,
       so that its probes find their line already on its way. Always in
       line: a call of it, which returns nothing and writes nothing, is
       otherwise dropped as one without effect. */
    [[gnu::always_inline]] inline void prefetch(ALGEB a, ALGEB b = 0) const
    {
        if (places_) __builtin_prefetch(places_ + home(a, b));
    }

    size_t size() const { return count_; }

    /* Room for keys keys without growing, for an empty map: a map that is
       known to take a few keys skips the first doublings and their copies. */
    void reserve(size_t keys)
    {
        size_t capacity = FIRST_SIZE;
        while (2 * keys > capacity) capacity *= 2;
        if (count_ != 0 || capacity <= capacity_) return;
        release(places_, capacity_);
        places_ = nullptr;
        capacity_ = 0;
        adopt(capacity);
    }

    /* Room for keys keys without growing, the keys held moved into it: a
       pass that has seen enough of a large expression to tell how many keys
       the rest of it adds makes the array once at its size, where doubling
       made every smaller one too (fresh memory, each page faulted in) and
       placed each key again at each size. Only a hint: nothing happens when
       the memory cannot be had, and the map doubles as before. */
    void expect(size_t keys)
    {
        if (keys > SIZE_MAX / 4) return;
        size_t capacity = FIRST_SIZE;
        while (2 * keys > capacity) capacity *= 2;
        if (capacity <= capacity_) return;
        if (Place *fresh = take(capacity)) moveTo(fresh, capacity);
    }

    /* Empties the map and gives its memory back. */
    void clear()
    {
        release(places_, capacity_);
        places_ = nullptr;
        capacity_ = mask_ = count_ = 0;
    }

private:
    typedef WordPlace<Pair> Place;
    Failure failure_;
    Place *places_ = nullptr;
    size_t capacity_ = 0, mask_ = 0, count_ = 0;
    int shift_ = 64;

    /* A large map of single words keeps the order of memory within a run
       of RUN_WORDS words: the run's keys go to one stretch of places, in
       the order of their addresses, the stretch placed by a hash of the
       run. A pass over a large expression meets its nodes mostly in the
       order they were made, so its probes go through the array as through
       a stream, a line holding the places of a few neighbours, and not a
       miss each; and a map that doubles copies its keys in streams too. A
       place per WORDS_PER_PLACE words: nodes that are keys take as many
       words as a rule, and a run of smaller ones only crowds its own
       stretch. A key of two words (a factor and its exponent) takes a
       place per word of its factor: one factor comes with many exponents,
       each placing the factor's run elsewhere. A small map, in the cache
       anyway, hashes the whole key: nodes a power of two words apart would
       crowd in its few places. */
    static constexpr size_t WORDS_PER_PLACE = Pair ? 1 : 4, RUN_WORDS = 256 * WORDS_PER_PLACE,
                            LOCAL_FROM = 1 << 14;
    size_t home(ALGEB a, ALGEB b) const
    {
        const uint64_t word = (uint64_t)a / sizeof(ALGEB);
        const bool local = capacity_ >= LOCAL_FROM;
        const uint64_t run = local ? word / RUN_WORDS : word;
        const uint64_t h = (run ^ ((uint64_t)b * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull;
        const size_t at = (size_t)(h >> shift_);
        return (local ? at + (size_t)(word % RUN_WORDS / WORDS_PER_PLACE) : at) & mask_;
    }

    Place *place(ALGEB a, ALGEB b) const
    {
        size_t i = home(a, b);
        while (places_[i].a != 0 && (places_[i].a != a || places_[i].second() != b)) i = (i + 1) & mask_;
        return &places_[i];
    }

    /* Kept arrays: 16, 32, ..., 16 << (KEPT_SIZES - 1) places. */
    static constexpr size_t FIRST_SIZE = 16;
    static constexpr int KEPT_SIZES = 12;
    /* The thread's kept arrays (core/thread_kept.h); null when there are
       none, or nothing can be kept. */
    struct Kept {
        Place *arrays[KEPT_SIZES] = {};
        ~Kept()
        {
            for (int k = 0; k < KEPT_SIZES; k++) area_table_free(arrays[k], (FIRST_SIZE << k) * sizeof(Place));
        }
    };
    static Kept *kept(bool make) { return ThreadKept<Kept>(make); }
    static int sizeIndex(size_t capacity)
    {
        for (int k = 0; k < KEPT_SIZES; k++)
            if (capacity == (size_t)FIRST_SIZE << k) return k;
        return -1;
    }
    static Place *take(size_t capacity)
    {
        const int k = sizeIndex(capacity);
        if (Kept *kept = k >= 0 ? WordMapOf::kept(false) : nullptr) {
            if (Place *p = kept->arrays[k]) {
                kept->arrays[k] = nullptr;
                memset(static_cast<void *>(p), 0, capacity * sizeof(Place));
                return p;
            }
        }
        if (capacity > SIZE_MAX / sizeof(Place)) return nullptr;
        return static_cast<Place *>(area_table_alloc(capacity * sizeof(Place), true));
    }
    static void release(Place *p, size_t capacity)
    {
        if (!p) return;
        const int k = sizeIndex(capacity);
        Kept *kept = k >= 0 ? WordMapOf::kept(true) : nullptr;
        if (kept && !kept->arrays[k]) {
            kept->arrays[k] = p;
            return;
        }
        area_table_free(p, capacity * sizeof(Place));
    }

    /* An empty array of capacity places for the map's; the old one is the
       caller's to copy and give back. */
    void adopt(size_t capacity) { install(takeOrFail(capacity), capacity); }

    Place *takeOrFail(size_t capacity)
    {
        Place *fresh = take(capacity);
        if (!fresh) {
            failure_();
            abort();   /* a failure function returns only by mistake */
        }
        return fresh;
    }

    /* fresh, of capacity places, becomes the map's array. */
    void install(Place *fresh, size_t capacity)
    {
        places_ = fresh;
        capacity_ = capacity;
        mask_ = capacity - 1;
        shift_ = 64 - __builtin_ctzll((unsigned long long)capacity);
    }

    /* The keys placed again in fresh, an empty array of capacity places,
       which becomes the map's. */
    void moveTo(Place *fresh, size_t capacity)
    {
        Place *old = places_;
        const size_t oldCapacity = capacity_;
        install(fresh, capacity);
        for (size_t i = 0; i < oldCapacity; i++)
            if (old[i].a != 0) *place(old[i].a, old[i].second()) = old[i];
        release(old, oldCapacity);
    }

    void grow()
    {
        const size_t capacity = capacity_ ? 2 * capacity_ : FIRST_SIZE;
        moveTo(takeOrFail(capacity), capacity);
    }
};

typedef WordMapOf<false> WordMap;
typedef WordMapOf<true> WordPairMap;

#endif

/*
** Word search: the topics that use a list of index words, over every
** database of a session, ranked by a score in percent.
**
** In each database a topic earns, for each query word it holds, 1000 plus its
** share of the word's occurrences in thousandths, so holding more of the
** words always counts for more than holding one word often. A topic found in
** several databases keeps its best score. The scores are then turned into
** percentages: for one word each topic's share of all shares, for more words
** the score against the best possible (1000 per word) or the best found.
**
** The postings of one database go through a table of topic ids sized to
** their number, so that each posting costs one probe however common the
** word; the topic records are read once per topic and database, after all
** words were counted. Sums are taken wide and saturate: a damaged count may
** be large, never undefined.
*/
#include <stdint.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "help/fields.h"
#include "help/hdb_query_internal.h"

namespace {

/* The score of each topic id met in one database, in the order the ids were
   first met. */
class Scores {
public:
    explicit Scores(size_t postings)
    {
        /* at most half full; there are no more than 65,536 ids to hold */
        while (bits_ < 17 && ((size_t)1 << bits_) < 2 * postings)
            bits_++;
        slots_.assign((size_t)1 << bits_, 0);
    }

    void add(uint32_t id, int64_t points)
    {
        size_t mask = slots_.size() - 1;
        size_t i = (uint32_t)(id * 2654435761u) >> (32 - bits_);
        while (slots_[i] != 0 && nodes_[slots_[i] - 1].id != id)
            i = (i + 1) & mask;
        if (slots_[i] == 0) {
            nodes_.push_back({id, 0});
            slots_[i] = (uint32_t)nodes_.size();
        }
        int64_t &s = nodes_[slots_[i] - 1].score;
        s = std::min<int64_t>(s + points, INT32_MAX);
    }

    std::vector<HelpIdNode> nodes() const
    {
        std::vector<HelpIdNode> out;
        out.reserve(nodes_.size());
        for (const Node &n : nodes_)
            out.push_back({n.id, (int32_t)n.score});
        return out;
    }

private:
    struct Node {
        uint32_t id;
        int64_t score;
    };
    int bits_ = 4;
    std::vector<uint32_t> slots_;   /* 0 empty, else the node's index + 1 */
    std::vector<Node> nodes_;
};

/* The word's index record in one database: its total and postings. */
struct Posting {
    WordListEntry *word;
    std::string data;
};

/* Scores one database's topics for the words. */
HelpRecordList score_database(mbtree *h, MemArea *area, WordListEntry *words)
{
    std::vector<Posting> found;
    size_t postings = 0;
    for (WordListEntry *w = words; w; w = w->next) {
        if (!w->word)
            continue;
        Posting p{w, {}};
        if (!help_visit(h, HDB_WORD_INDEX, w->word, [&](std::string_view d) { p.data.assign(d); }) ||
            p.data.size() < 3)
            continue;
        postings += (p.data.size() - 3) / 4;
        found.push_back(std::move(p));
    }
    Scores scores(postings);
    for (const Posting &p : found) {
        const unsigned char *d = reinterpret_cast<const unsigned char *>(p.data.data());
        uint32_t total = get_u24(d);
        p.word->count = (int32_t)total;
        /* whole postings only: a damaged record's tail is never read */
        for (size_t off = 3; off + 4 <= p.data.size(); off += 4) {
            int64_t c = get_u16(d + off + 2);
            /* a posting under a total of 0 (a damaged record) counts the word alone */
            scores.add(get_u16(d + off), total ? 1000 + c * 1000 / total : 1000);
        }
    }
    return help_resolve_ids(h, area, scores.nodes());
}

/* Highest score first; records of equal score keep their order. */
HelpTopicRecord *sort_by_score(HelpTopicRecord *list)
{
    std::vector<HelpTopicRecord *> v;
    try {
        for (HelpTopicRecord *r = list; r; r = r->next)
            v.push_back(r);
    } catch (const std::bad_alloc &) {
        return list;   /* no room to sort: the merge order stands */
    }
    std::stable_sort(v.begin(), v.end(), [](const HelpTopicRecord *a, const HelpTopicRecord *b) {
        return a->value > b->value;
    });
    for (size_t i = 0; i < v.size(); i++)
        v[i]->next = i + 1 < v.size() ? v[i + 1] : nullptr;
    return v.empty() ? nullptr : v[0];
}

void normalise(HelpTopicRecord *list, int64_t words)
{
    if (!list)
        return;
    if (words <= 1) {
        int64_t sum = 0, topics = 0;
        for (HelpTopicRecord *r = list; r; r = r->next) {
            r->value -= 1000;
            sum += r->value;
            topics++;
        }
        /* every share 0 (each topic holds the word less than total / 1000
           times): the topics share the hundred alike */
        for (HelpTopicRecord *r = list; r; r = r->next)
            r->value = sum ? (int32_t)((int64_t)r->value * 100 / sum) : (int32_t)(100 / topics);
        return;
    }
    int64_t best = std::max<int64_t>(words * 1000, list->value);
    for (HelpTopicRecord *r = list; r; r = r->next)
        r->value = (int32_t)((int64_t)r->value * 100 / best);
}

}  // namespace

extern "C" HelpTopicRecord *tvxhelp_words(HelpSession *session, MemArea *area, WordListEntry *words)
{
    return help_query(session, "word search", "", (HelpTopicRecord *)nullptr, [&] {
        int64_t n = 0;
        for (WordListEntry *w = words; w; w = w->next, n++)
            w->count = 0;
        std::unordered_map<std::string_view, HelpTopicRecord *> seen;   /* by topic text */
        HelpTopicRecord *result = nullptr;
        for (int32_t k = 0; k < session->count; k++) {
            HelpRecordList found = score_database(session->entries[k].store, area, words);
            for (HelpTopicRecord *r = found.head, *next; r; r = next) {
                next = r->next;
                auto [at, fresh] = seen.emplace(r->topic, r);
                if (fresh) {
                    r->next = result;
                    result = r;
                } else if (r->value > at->second->value) {
                    at->second->value = r->value;
                }
            }
        }
        result = sort_by_score(result);
        normalise(result, n);
        return result;
    });
}

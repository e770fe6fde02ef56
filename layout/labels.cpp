/*
** Common-subexpression labels: wide sub-expressions that occur often are
** shown once, below the expression, as %1, %2, ..., and by their label
** wherever they occur.
**
** What decides a label is how often a sub-expression is reached from the
** root, every arrival counted, and how wide its one-line text would be.
** Kernel results are DAGs whose sub-expressions are shared: a chain of 40
** nodes each holding the next twice is reached along 2^40 paths, so walking
** every arrival would never end. The walk here meets each node once: it
** builds the graph of the nodes the counting rules walk into (in an explicit
** stack, so a deep expression cannot exhaust the C stack), then pushes the
** arrival counts down in topological order (a child gains its parent's count
** for every edge between them), which gives every node the count the
** per-arrival walk would give it. Widths are computed once per node in
** post-order, children before parents, which also makes inner labels get
** the lower numbers. Counts and widths saturate rather than overflow.
*/
#include <limits.h>
#include <string.h>

#include <new>
#include <vector>

#include "core/memarea.h"
#include "core/numbers.h"
#include "core/thread_kept.h"
#include "layout/layout_internal.h"
#include "layout/word_index.h"

namespace {

constexpr int64_t NO_PARENT = INT64_MAX;

/*
** The graph's arrays: an array of a megabyte or more is a mapping of its
** own, for large pages (area_map_bytes), as the layout's large area blocks
** are. The system allocator maps such an array too, but in small pages,
** and a graph of a million nodes faulted in hundreds of megabytes of its
** arrays and their earlier copies 4 KB at a time.
*/
template <class T> struct GraphAllocator {
    typedef T value_type;
    GraphAllocator() = default;
    template <class U> GraphAllocator(const GraphAllocator<U> &) {}
    T *allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void *p = area_table_alloc(n * sizeof(T), false);
        if (!p) throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t n) { area_table_free(p, n * sizeof(T)); }
    template <class U> bool operator==(const GraphAllocator<U> &) const { return true; }
    template <class U> bool operator!=(const GraphAllocator<U> &) const { return false; }
};
template <class T> using GraphArray = std::vector<T, GraphAllocator<T>>;

int64_t saturatingAdd(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

/* The nodes the counting walks into and counts, and those it walks through
   without counting (table storage: its values belong to the node that
   holds the table), as sets of types: a test of a bit where the walk asks
   for every word of every node. */
constexpr uint64_t typeBit(DAGType t) { return (uint64_t)1 << t; }
constexpr uint64_t COUNTED_TYPES =
    typeBit(MEMBER) | typeBit(TABLEREF) | typeBit(DCOLON) | typeBit(CATENATE) | typeBit(POWER) |
    typeBit(FUNCTION) | typeBit(EQUATION) | typeBit(INEQUAT) | typeBit(LESSEQ) | typeBit(LESSTHAN) |
    typeBit(AND) | typeBit(OR) | typeBit(RANGE) | typeBit(ASSIGN) | typeBit(PROD) | typeBit(SUM) |
    typeBit(EXPSEQ) | typeBit(LIST) | typeBit(SET) | typeBit(SERIES) | typeBit(UNEVAL) | typeBit(NOT) |
    typeBit(TABLE);
constexpr uint64_t PASSED_TYPES = typeBit(HASH) | typeBit(HASHTAB);

static_assert(DEBUG < 64, "a type set is a word of 64 bits");

bool isCountedType(unsigned type) { return (COUNTED_TYPES >> type) & 1; }
bool isPassedType(unsigned type) { return (PASSED_TYPES >> type) & 1; }
bool isCounted(ALGEB x) { return IsNode(x) && isCountedType(DAGTypeOf(x)); }
bool isWalked(ALGEB x) { return IsNode(x) && ((COUNTED_TYPES | PASSED_TYPES) >> DAGTypeOf(x)) & 1; }

/* A call whose width may label its range (WidthChooser::callWidth). */
bool isSummationCall(ALGEB x)
{
    if (!IsNodeOfType(x, FUNCTION) || DAGLength(x) < 3) return false;
    const ALGEB head = DAGElem(x, 1);
    return isNameText(head, "Sum") || isNameText(head, "sum") || isNameText(head, "Product") ||
           isNameText(head, "product");
}

bool isNumericUnit(ALGEB x) { return x == ImmInt(1) || x == ImmInt(-1); }

/*
** Calls f(word, term) for each word of x the counting walks into, in the
** order of the node, a shared word once per time it stands there; term
** marks the terms of a sum. Returns whether x is a product with a negative
** exponent: as a term of a sum such a product has no parent there, so that
** it is never labelled for that position.
*/
template <class Each> bool forEachWalkedWord(ALGEB x, Each &&f)
{
    const ALGEB len = DAGLength(x);
    auto word = [&](ALGEB i, bool term = false) {
        if (i < len && isWalked(DAGElem(x, i))) f(DAGElem(x, i), term);
    };
    switch (DAGTypeOf(x)) {
    case MEMBER: case TABLEREF: case DCOLON: case CATENATE: case POWER: case FUNCTION: case EQUATION:
    case INEQUAT: case LESSEQ: case LESSTHAN: case AND: case OR: case RANGE: case ASSIGN:
        word(1);
        word(2);
        break;
    case SUM:
        for (ALGEB i = 1; i < len; i++) word(i, i % 2 == 1);
        break;
    case PROD: {
        bool negative = false;
        ALGEB i = 1;
        for (; i + 1 < len; i += 2) {
            const ALGEB base = DAGElem(x, i), e = DAGElem(x, i + 1);
            if (isWalked(base)) f(base, false);
            if (IsNegativeWord(e)) negative = true;
            if (isWalked(e)) f(e, false);
        }
        word(i);
        return negative;
    }
    case EXPSEQ: case LIST: case SET: case HASHTAB:
        for (ALGEB i = 1; i < len; i++) word(i);
        break;
    case SERIES:
        for (ALGEB i = 2; i < len; i += 2) word(i);
        break;
    case UNEVAL: case NOT:
        word(1);
        break;
    case TABLE:
        word(3);
        break;
    case HASH:
        /* (key, value) pairs up to the first empty key */
        for (ALGEB i = 1; i + 1 < len && DAGElem(x, i) != 0; i += 2) word(i + 1);
        break;
    default:
        break;
    }
    return false;
}

/* How many operands ahead a loop over a long node asks for the lines its
   lookups will need: far enough to hide a miss behind the work on the
   operands between. */
constexpr int PREFETCH_AHEAD = 8;
/* A graph of fewer edges, with its index, stays in the cache: nothing is
   asked for ahead. */
constexpr size_t PREFETCH_FROM = 1 << 13;

/* The walked graph of one expression. */
class LabelGraph {
public:
    /* 32 bytes at most: a sum of a million products has more than a
       million of them. A node's edges end where the next one's begin, and
       its width, which few graphs ask for, is kept in widths. */
    struct Node {
        ALGEB expr;
        int64_t count = 0;                  /* arrivals from the root */
        int64_t lowestParent = NO_PARENT;   /* the least count of a parent it is reached from */
        int32_t firstEdge = 0;
        bool label = false;
        bool negativeExponent = false;      /* a product with a negative exponent */
        bool widthAsked = false;            /* see pushCounts */
        uint8_t type = 0;                   /* DAGTypeOf(expr), read once: the passes over all
                                               nodes then need no line of the node */
    };
    static_assert(sizeof(Node) <= 32, "a node stays small");
    struct Edge {
        ALGEB word;
        int32_t child;
        bool term;   /* a term of a sum: a product with a negative exponent has no parent there */
    };

    explicit LabelGraph(ALGEB root)
    {
        if (!isWalked(root)) return;
        /* The arrays of the layout before, emptied, when no other graph of
           this thread has them: a displayed result is small as a rule, and
           a large one is often shown again (the same sum at each width). */
        Scratch *kept = scratch();
        if (kept && !kept->inUse) {
            kept->inUse = borrowed_ = true;
            trade(*kept);
        }
        /* A large result is as a rule a long sum, list or product, its
           operands nodes of their own: room for them at once, where
           doubling the arrays and the index copied each of them about
           twice. Most results shown are small: no doubling for them. A
           root of LONG_FROM edges or more makes room for what the rest of
           it leads to once its first operands are seen (sample). */
        const size_t length = DAGLength(root);
        const size_t operands = length > 64 && isWalked(DAGElem(root, 1)) ? length : 0;
        edges.reserve(operands + 128);
        stack_.reserve(32);
        if (operands / 2 < (size_t)LONG_FROM) {
            nodes.reserve(operands / 2 + 64);
            postOrder.reserve(operands / 2 + 64);
            index_.reserve(operands / 2 + 16);
        }
        discover(root);
        pushCounts();
    }

    ~LabelGraph()
    {
        if (!borrowed_) return;
        Scratch &kept = *scratch();
        const size_t bytes = nodes.capacity() * sizeof(Node) + postOrder.capacity() * sizeof(int32_t) +
                             edges.capacity() * sizeof(Edge) + stack_.capacity() * sizeof(Frame) +
                             widths.capacity() * sizeof(int64_t);
        /* Kept up to a bound, so that one huge result does not hold its
           arrays for the rest of the session. */
        if (bytes <= KEPT_BYTES) {
            nodes.clear();
            postOrder.clear();
            edges.clear();
            stack_.clear();
            widths.clear();
            trade(kept);
        }
        kept.inUse = false;
    }
    LabelGraph(const LabelGraph &) = delete;
    LabelGraph &operator=(const LabelGraph &) = delete;

    GraphArray<Node> nodes;
    GraphArray<int32_t> postOrder;        /* children before parents */
    GraphArray<Edge> edges;               /* each node's words, in its order */
    GraphArray<int64_t> widths;           /* each node's one-line width, 2 once a label: made
                                             by measureWidths, and only if widthsAsked */
    bool widthsAsked = false;             /* a node's width is asked for */

    /* The end of node id's edges: the next node's begin there. */
    int32_t edgesEnd(size_t id) const
    {
        return id + 1 < nodes.size() ? nodes[id + 1].firstEdge : (int32_t)edges.size();
    }
    size_t idOf(const Node &n) const { return (size_t)(&n - nodes.data()); }
    void measureWidths() { widths.assign(nodes.size(), -1); }

    const Node *find(ALGEB x) const
    {
        ALGEB id;
        return index_.find(x, &id) ? &nodes[(size_t)id] : nullptr;
    }
    Node *find(ALGEB x) { return const_cast<Node *>(static_cast<const LabelGraph *>(this)->find(x)); }

private:
    struct Frame {
        int32_t node;
        int32_t next;   /* its next edge to follow */
        int32_t stop;   /* where the walk stops next: last, or a check of sample's before it */
        int32_t last;   /* its end of edges */
    };

    /*
    ** A node of LONG_FROM edges or more tells, once its first edges are
    ** followed, how many nodes and edges the rest of it leads to: the rate
    ** at which the edges since the check before added them, checked after
    ** 512, 1024, 2048, ... of its edges. The arrays and the index are made
    ** that large at once, where doubling them faulted in every smaller size
    ** too and copied each node and key again at each size. The first edges
    ** alone may mislead (the first terms of a polynomial, to the first
    ** power, hold no power), hence the later checks; earlier edges also
    ** meet the nodes that later ones share, hence the rate of the last
    ** stretch only. At most MOST_PER_EDGE nodes and edges an edge are
    ** foreseen, so that a few large operands ahead of small ones do not
    ** make arrays the graph never fills. One such node at a time is
    ** followed so (the first met, as a rule the root or near it); its
    ** frame stops at each check.
    */
    static constexpr int32_t LONG_FROM = 4096, FIRST_CHECK = 256, MOST_PER_EDGE = 4;
    struct Sampling {
        int32_t node = -1;   /* the node checked; -1 for none */
        int32_t check = 0;   /* its edges followed at the next check */
        int32_t nodesThen = 0, edgesThen = 0;   /* the graph's at the check before */
    } sampling_;

    static size_t expected(size_t now, size_t then, int32_t measured, int32_t rest)
    {
        return (size_t)expectedAtRate(now, then, (uint64_t)measured, (uint64_t)rest, MOST_PER_EDGE, INT32_MAX);
    }

    /* The frame of a node of first edge first to end at last: stopped at
       the first check if it is long and no other node is checked. */
    Frame frameOf(int32_t id, int32_t first, int32_t last)
    {
        if (last - first < LONG_FROM || sampling_.node >= 0) return Frame{id, first, last, last};
        sampling_ = Sampling{id, FIRST_CHECK, 0, 0};
        return Frame{id, first, first + FIRST_CHECK, last};
    }

    /* At a check of the frame top stopped at. */
    [[gnu::noinline]] void sample(Frame &top)
    {
        const int32_t at = sampling_.check;
        if (at > FIRST_CHECK) {
            const int32_t measured = at / 2, rest = top.last - top.next;
            const size_t moreNodes = expected(nodes.size(), (size_t)sampling_.nodesThen, measured, rest);
            const size_t moreEdges = expected(edges.size(), (size_t)sampling_.edgesThen, measured, rest);
            /* only a hint: without the memory the arrays double as before */
            try {
                if (moreNodes > nodes.capacity()) nodes.reserve(moreNodes + moreNodes / 2);
                if (moreNodes > postOrder.capacity()) postOrder.reserve(moreNodes + moreNodes / 2);
                if (moreEdges > edges.capacity()) edges.reserve(moreEdges + moreEdges / 2);
            } catch (const std::bad_alloc &) {
            }
            index_.expect(moreNodes);
        }
        sampling_.nodesThen = (int32_t)nodes.size();
        sampling_.edgesThen = (int32_t)edges.size();
        const int64_t next = (int64_t)top.next + at;   /* at edges in now: twice at */
        sampling_.check = at <= INT32_MAX / 2 ? 2 * at : INT32_MAX;
        top.stop = next < top.last ? (int32_t)next : top.last;
    }

    struct Scratch {
        GraphArray<Node> nodes;
        GraphArray<int32_t> postOrder;
        GraphArray<Edge> edges;
        GraphArray<Frame> stack;
        GraphArray<int64_t> widths;
        bool inUse = false;
    };
    static constexpr size_t KEPT_BYTES = 16 << 20;
    /* The thread's kept arrays (core/thread_kept.h). Null when nothing can
       be kept: the graph then keeps arrays of its own. */
    static Scratch *scratch() { return ThreadKept<Scratch>(); }
    /* The graph's arrays for the kept ones, and the kept ones for its. */
    void trade(Scratch &kept)
    {
        nodes.swap(kept.nodes);
        postOrder.swap(kept.postOrder);
        edges.swap(kept.edges);
        stack_.swap(kept.stack);
        widths.swap(kept.widths);
    }
    bool borrowed_ = false;
    GraphArray<Frame> stack_;
    WordMap index_{[] { abandonLayout(XPP_OUT_OF_MEMORY); }};

    /* Depth first, on a stack of our own: each node is entered once, with
       the words it leads to recorded as its edges, and finished after them. */
    void discover(ALGEB root)
    {
        GraphArray<Frame> &stack = stack_;
        /* x, already in the index as the next node */
        auto enter = [&](ALGEB x) {
            const int32_t id = (int32_t)nodes.size();
            const int32_t first = (int32_t)edges.size();
            const bool negative =
                forEachWalkedWord(x, [&](ALGEB word, bool term) { edges.push_back(Edge{word, -1, term}); });
            Node n{x};
            n.type = (uint8_t)DAGTypeOf(x);
            n.firstEdge = first;
            n.negativeExponent = negative;
            nodes.push_back(n);
            /* a node that leads nowhere, as most terms of a polynomial,
               is finished at once */
            const int32_t last = (int32_t)edges.size();
            if (last == first)
                postOrder.push_back(id);
            else
                stack.push_back(frameOf(id, first, last));
            return id;
        };
        index_.put(root, 0);
        enter(root);
        while (!stack.empty()) {
            const Frame top = stack.back();
            if (top.next == top.stop) {
                if (top.stop != top.last) {
                    sample(stack.back());
                    continue;
                }
                if (top.node == sampling_.node) sampling_.node = -1;
                postOrder.push_back(top.node);
                stack.pop_back();
                continue;
            }
            stack.back().next++;
            /* A long node's operands are looked up one after another, each
               a miss in a large index: the one some edges ahead is asked
               for now, with its header, which enter reads. */
            if (edges.size() >= PREFETCH_FROM && top.next + PREFETCH_AHEAD < top.last) {
                const ALGEB ahead = edges[(size_t)(top.next + PREFETCH_AHEAD)].word;
                index_.prefetch(ahead);
                __builtin_prefetch(reinterpret_cast<const void *>(ahead));
            }
            const ALGEB word = edges[(size_t)top.next].word;
            ALGEB found;
            const int32_t child =
                index_.insert(word, (ALGEB)nodes.size(), &found) ? enter(word) : (int32_t)found;
            edges[(size_t)top.next].child = child;
        }
    }

    /* Reverse post-order is topological: every parent passes its count on
       before its children pass theirs.
       It also marks the nodes whose width anything asks for. A child's
       count is at least its parent's, so a node met fewer than three times,
       which no rule labels, has only ancestors that no rule labels either:
       its width is asked for only inside the width of a summation call,
       whose rule may label its range. The terms of a long sum met once
       each, most of a large result, are never measured. */
    void pushCounts()
    {
        nodes[(size_t)postOrder.back()].count = 1;
        for (size_t r = postOrder.size(); r-- > 0;) {
            Node &parent = nodes[(size_t)postOrder[r]];
            if (parent.count >= 3 || (parent.type == FUNCTION && isSummationCall(parent.expr)))
                parent.widthAsked = true;
            widthsAsked |= parent.widthAsked;
            /* A table passes on the parent it was reached from. */
            const int64_t asParent = isPassedType(parent.type) ? parent.lowestParent : parent.count;
            const int32_t end = edgesEnd((size_t)postOrder[r]);
            for (int32_t k = parent.firstEdge; k < end; k++) {
                const Edge &e = edges[(size_t)k];
                if (e.child < 0) continue;
                Node &child = nodes[(size_t)e.child];
                child.count = saturatingAdd(child.count, parent.count);
                if (!(e.term && child.negativeExponent) && asParent < child.lowestParent)
                    child.lowestParent = asParent;
                child.widthAsked |= parent.widthAsked;
            }
        }
    }
};

/* ------------------------------------------------------------- widths */

class WidthChooser {
public:
    WidthChooser(FmtInfo *ctx, LabelGraph &graph, LabelTable *table) : ctx_(ctx), graph_(graph), table_(table) {}

    void run()
    {
        const int64_t L = ctx_->labelwidth;
        graph_.measureWidths();
        for (int32_t id : graph_.postOrder) {
            LabelGraph::Node &n = graph_.nodes[(size_t)id];
            if (n.label || !n.widthAsked) continue;   /* a label at once by a parent's rule; never asked */
            next_ = graph_.edges.data() + n.firstEdge;
            end_ = graph_.edges.data() + graph_.edgesEnd((size_t)id);
            const int64_t b = graph_.widths[(size_t)id] = widthOf(n.expr);
            if (!isCountedType(n.type) || n.lowestParent >= n.count) continue;
            if ((b > L && n.count >= 4) || (b > 2 * L && n.count >= 3)) makeLabel(n);
        }
    }

private:
    FmtInfo *ctx_;
    LabelGraph &graph_;
    LabelTable *table_;
    /* The edges of the node whose width is sought not yet used: its
       operands are asked for in the order of its edges as a rule, so the
       next edge names the operand's node without a lookup. */
    mutable const LabelGraph::Edge *next_ = nullptr, *end_ = nullptr;
    struct NameWidth {
        ALGEB name;
        int64_t width;
    };
    static constexpr size_t NAME_WIDTHS = 32;
    mutable NameWidth names_[NAME_WIDTHS] = {};

    void makeLabel(LabelGraph::Node &n)
    {
        /* Without room for it in the table the node stays unlabelled, so
           that no count of -1 points at a label that has no leaves. */
        const int64_t before = table_->count;
        appendLabel(n.expr, table_);
        if (table_->count == before) return;
        n.label = true;
        graph_.widths[graph_.idOf(n)] = 2;
        n.count = -1;
    }

    /* The width of any word: a walked node's as decided, else its own. */
    int64_t w(ALGEB x) const
    {
        /* Only walked nodes are in the graph: a leaf needs no lookup. */
        if (!isWalked(x)) return leafWidth(x);
        const LabelGraph::Node *n;
        if (next_ < end_ && next_->word == x)
            n = &graph_.nodes[(size_t)(next_++)->child];
        else if (!(n = graph_.find(x)))
            return leafWidth(x);
        const int64_t width = graph_.widths[graph_.idOf(*n)];
        return width > 0 ? width : 0;
    }

    static int64_t digits(ALGEB x)
    {
        const SWORD d = IntegerDigitCount(x);
        return d > 0 ? d : 1;
    }

    int64_t leafWidth(ALGEB x) const
    {
        if (IsImmInt(x)) return digits(x);
        if (IsHFloatWord(x) || IsNodeOfType(x, HFLOAT)) {
            char buf[HFLOAT_TEXT_MAX];
            return (int64_t)strlen(HFloatToString(HardwareFloatValue(x), 0, buf));
        }
        if (!IsNode(x)) return 0;
        switch (DAGTypeOf(x)) {
        case INTPOS: case INTNEG:
            return digits(x);
        case RATIONAL: {
            if (DAGLength(x) < 3) return 4;
            const int64_t n = digits(DAGElem(x, 1)), d = digits(DAGElem(x, 2));
            const int64_t larger = n > d ? n : d;
            return larger < 5 ? 4 : larger;
        }
        case FLOAT:
            return DAGLength(x) >= 2 && IsInteger(DAGElem(x, 1)) ? digits(DAGElem(x, 1)) : 0;
        case STRING: case NAME: {
            /* a name stands in many products of a polynomial */
            NameWidth &seen = names_[((x >> 3) ^ (x >> 9)) % NAME_WIDTHS];
            if (seen.name != x) {
                seen.name = x;
                seen.width = DAGLength(x) > 3 ? (int64_t)strlen(NodeText(x)) : 0;
            }
            return seen.width;
        }
        default:
            return 0;
        }
    }

    /* Sum of f over the elements of a sequence word (or of the word). */
    template <class F> int64_t overElements(ALGEB seq, F &&f) const
    {
        if (!IsNodeOfType(seq, EXPSEQ)) return f(seq);
        int64_t total = 0;
        for (ALGEB i = 1; i < DAGLength(seq); i++) total = saturatingAdd(total, f(DAGElem(seq, i)));
        return total;
    }

    int64_t widthOf(ALGEB x)
    {
        const ALGEB len = DAGLength(x);
        auto at = [&](ALGEB i) { return i < len ? w(DAGElem(x, i)) : 0; };
        switch (DAGTypeOf(x)) {
        case MEMBER: case TABLEREF: case DCOLON: case CATENATE: case POWER: case EQUATION: case INEQUAT:
        case LESSEQ: case LESSTHAN: case AND: case OR: case RANGE: case ASSIGN:
            return saturatingAdd(saturatingAdd(at(1), at(2)), 3);
        case PROD: {
            int64_t num = 0, den = 0;
            for (ALGEB i = 1; i + 1 < len; i += 2) {
                const ALGEB e = DAGElem(x, i + 1);
                int64_t f = saturatingAdd(w(DAGElem(x, i)), 1);
                if (!isNumericUnit(e)) f = saturatingAdd(f, w(e));
                int64_t &side = IsNegativeWord(e) ? den : num;
                side = saturatingAdd(side, f);
            }
            return num > den ? num : den;
        }
        case SERIES: {
            int64_t total = 0;
            for (ALGEB i = 2; i < len; i += 2) total = saturatingAdd(total, saturatingAdd(w(DAGElem(x, i)), 5));
            return total;
        }
        case SUM: {
            int64_t total = 0;
            for (ALGEB i = 1; i + 1 < len; i += 2) {
                const ALGEB c = DAGElem(x, i + 1);
                if (!isNumericUnit(c)) total = saturatingAdd(total, saturatingAdd(w(c), 2));
                total = saturatingAdd(total, saturatingAdd(w(DAGElem(x, i)), 2));
            }
            return total;
        }
        case FUNCTION:
            return callWidth(x);
        case UNEVAL: case LIST: case SET:
            return saturatingAdd(at(1), 2);
        case NOT:
            return saturatingAdd(at(1), 4);
        case EXPSEQ:
            return overElements(x, [&](ALGEB e) { return saturatingAdd(w(e), 2); });
        case TABLE:
            return 80;
        default:
            return 0;
        }
    }

    int64_t callWidth(ALGEB call)
    {
        if (DAGLength(call) < 3) return 0;
        const ALGEB head = DAGElem(call, 1), args = DAGElem(call, 2);
        const bool sum = isNameText(head, "Sum") || isNameText(head, "sum");
        if (isSummationCall(call) && IsNodeOfType(args, EXPSEQ) && DAGLength(args) == 3 &&
            IsNodeOfType(DAGElem(args, 2), EQUATION) && DAGLength(DAGElem(args, 2)) >= 3) {
            const ALGEB range = DAGElem(DAGElem(args, 2), 2);
            int64_t e = w(range);
            const int64_t f = w(DAGElem(args, 1));
            if (saturatingAdd(e, f) > (sum ? 14 : 18) && !IsNodeOfType(range, RANGE)) {
                /* A long summation range is shown once, below. */
                LabelGraph::Node *r = graph_.find(range);
                if (r && isCounted(range) && !r->label) {
                    makeLabel(*r);
                    e = 2;
                }
            }
            return saturatingAdd(saturatingAdd(e, f), sum ? 5 : 10);
        }
        if (isNameText(head, "MATRIX") && IsNodeOfType(args, EXPSEQ) && DAGLength(args) == 2)
            if (int64_t widest = matrixWidth(DAGElem(args, 1)); widest >= 0) return widest;
        const int64_t arguments = graph_.find(args) && graph_.find(args)->label
                                      ? 2
                                      : overElements(args, [&](ALGEB a) { return w(a); });
        return saturatingAdd(saturatingAdd(w(head), 3), arguments);
    }

    /* The widest row of a list of lists, a row counting 3 and each element
       its width and 3; -1 when the argument is not a list of lists. */
    int64_t matrixWidth(ALGEB list) const
    {
        if (!IsNodeOfType(list, LIST) || DAGLength(list) < 2 || !IsNodeOfType(DAGElem(list, 1), EXPSEQ)) return -1;
        const ALGEB rows = DAGElem(list, 1);
        int64_t widest = 0;
        for (ALGEB i = 1; i < DAGLength(rows); i++) {
            const ALGEB row = DAGElem(rows, i);
            if (!IsNodeOfType(row, LIST) || DAGLength(row) < 2) return -1;
            const int64_t width = saturatingAdd(
                3, overElements(DAGElem(row, 1), [&](ALGEB e) { return saturatingAdd(w(e), 3); }));
            if (width > widest) widest = width;
        }
        return widest;
    }
};

/* Decides the labels, inner ones first, and the width of every node. */
void chooseLabels(FmtInfo *ctx, LabelGraph &graph, LabelTable *table) { WidthChooser(ctx, graph, table).run(); }

bool recorded(const LabelGraph &graph, const LabelGraph::Node &n, bool all)
{
    return isCountedType(n.type) && (all || n.count != 1 || &n == &graph.nodes[0]);
}

/* Writes the counts into the box table: -1 for a label. For the layout
   only the counts other than 1 are written, and the root's: a node the pass
   reached once has no entry then, and the dispatcher, which knows the root
   and the nodes whose words the pass walked, need not store the box of
   such a node, which nothing asks for again. So the table takes no entry
   for most nodes of a large expression, such as the terms of a sum.
   The table is made as large as these entries need at once; the leaves
   the layout adds later (names, numbers) it grows for, as few as they are
   in most results: made for every node, it was megabytes for a long sum
   whose table holds a few thousand keys, each of its pages cleared for a
   key or two. */
void recordCounts(FmtInfo *ctx, const LabelGraph &graph, bool all)
{
    int64_t entries = 0;
    for (const LabelGraph::Node &n : graph.nodes) entries += recorded(graph, n, all);
    boxTabReserve(ctx, entries);
    for (const LabelGraph::Node &n : graph.nodes)
        if (recorded(graph, n, all)) boxTabCount(ctx, n.expr)->count = n.count;
}

/* The caller's copy of the labelled expressions: a heap array it frees,
   replaced when there are labels; none when it cannot be had. */
void fillLabelRecord(FmtInfo *ctx, const LabelTable *table)
{
    LabelRecord *record = ctx->labelStore;
    if (!record) return;
    const int64_t d = labelCount(ctx, table);
    record->hasLabels = d > 0;
    if (d <= 0) return;
    layoutFree(record->labels);
    record->labels = nullptr;
    record->count = 0;
    const size_t bytes = sizeof(ALGEB) * (size_t)d;
    if (d > INT32_MAX) return;
    auto *copy = static_cast<ALGEB *>(layoutMemory.heapWords((bytes + 7) / 8));
    if (!copy) return;
    memcpy(copy, table->items + 1, bytes);
    record->labels = copy;
    record->count = (int32_t)d;
}

/*
** Most results shown are small trees: no node the walk counts is met twice.
** Every count is 1 then, so no rule labels anything but a long summation
** range, which a call's width may label whatever its count, and the
** layout's entries are the root's alone. The walk of such a tree needs
** neither the graph's arrays nor its index: a few nodes, each compared with
** those met before. Past TREE_NODES nodes, at a node of more than
** TREE_WORDS words (a long sum is not read twice, its terms' headers are
** misses), at a node met again or at a summation call it gives up, having
** recorded nothing, and the graph decides.
*/
constexpr int TREE_NODES = 32;
constexpr ALGEB TREE_WORDS = 2 * TREE_NODES + 1;

bool recordTreeCounts(FmtInfo *ctx, ALGEB root)
{
    ALGEB met[TREE_NODES], ahead[TREE_NODES];
    int count = 0, pending = 0;
    /* a bit for each node met, by its address: the nodes met are compared
       only when a word's bit is taken */
    uint64_t bits = 0;
    auto bit = [](ALGEB x) { return (uint64_t)1 << (((x >> 3) ^ (x >> 9)) & 63); };
    if (isWalked(root)) {
        met[count++] = ahead[pending++] = root;
        bits = bit(root);
    }
    while (pending > 0) {
        const ALGEB x = ahead[--pending];
        if (DAGLength(x) > TREE_WORDS || (DAGTypeOf(x) == FUNCTION && isSummationCall(x))) return false;
        bool tree = true;
        forEachWalkedWord(x, [&](ALGEB word, bool) {
            if (!tree) return;
            const uint64_t b = bit(word);
            if (bits & b)
                for (int k = 0; k < count; k++)
                    if (met[k] == word) tree = false;
            if (count == TREE_NODES) tree = false;
            if (!tree) return;
            bits |= b;
            met[count++] = ahead[pending++] = word;
        });
        if (!tree) return false;
    }
    /* recordCounts' entries for the graph of a tree */
    const bool rootCounted = isCounted(root);
    boxTabReserve(ctx, rootCounted ? 1 : 0);
    if (rootCounted) boxTabCount(ctx, root)->count = 1;
    return true;
}

} // namespace

void countOccurrences(FmtInfo *ctx, ALGEB expr)
{
    LabelGraph graph(expr);
    recordCounts(ctx, graph, true);
}

void collectLabels(FmtInfo *ctx, ALGEB expr, LabelTable *table)
{
    table->count = 1;
    if (!ctx->labelling) return;
    if (recordTreeCounts(ctx, expr)) {
        fillLabelRecord(ctx, table);
        return;
    }
    LabelGraph graph(expr);
    if (graph.widthsAsked) chooseLabels(ctx, graph, table);
    recordCounts(ctx, graph, false);
    for (int64_t k = 1; k < table->count; k++) labelLeaves(ctx, table->items[k], k);
    fillLabelRecord(ctx, table);
}

bool countedByLabels(ALGEB x) { return isCounted(x); }

int64_t labelCount(FmtInfo *, const LabelTable *table) { return table->count > 1 ? table->count - 1 : 0; }

ALGEB labelAt(FmtInfo *, int64_t k, const LabelTable *table)
{
    return k >= 1 && k < table->count && table->items ? table->items[k] : 0;
}

void appendLabel(ALGEB expr, LabelTable *table)
{
    if (table->count >= table->capacity) {
        const int64_t capacity = table->capacity + 8;
        ALGEB *items = static_cast<ALGEB *>(layoutHeapAlloc(sizeof(ALGEB) * (size_t)capacity));
        if (!items) return;
        if (table->items) memcpy(items, table->items, sizeof(ALGEB) * (size_t)table->count);
        layoutFree(table->items);
        table->items = items;
        table->capacity = capacity;
    }
    table->items[table->count++] = expr;
}

void freeLabelTable(LabelTable *table)
{
    layoutFree(table->items);
    table->items = nullptr;
    table->capacity = 0;
    table->count = 1;
}

/*
** Help queries beside SQLite doing the same work over the same rows, in one
** run: 10,000 topic lookups (exact names, aliases, trailing parts, plurals)
** by tvxhelp_topic beside the same cascade of indexed SELECTs, and 1,000
** searches of one to three words by tvxhelp_words beside an FTS5 MATCH
** (porter tokenizer) ranked by bm25, every hit read with its name and
** description. The database is the generator's bulk set of 20,000 topics;
** the SQLite file is filled from that database's own records.
**
**   help_query_bench [--db FILE] [--rounds N] [--reuse] [--only lookups|words]
**
** FILE is used when it exists and built there (about two minutes) when it
** does not; by default it lives in the temporary folder and is kept for the
** next run. The SQLite file beside it is filled anew unless --reuse finds
** one newer than FILE. --only runs one of the two comparisons. Each side runs N times, in turns, and its median counts; the
** ratio is ours over SQLite's, and the target is 1.5 or less.
*/
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "help/fields.h"
#include "help/hdb.h"
#include "help/hdb_query.h"
#include "host/fileio.h"
#include "tests/help/corpus/corpus.h"

namespace {

// kTopics is used only when the database has to be built; a file given with --db may hold another
// number. The other two set how many queries are made and are the divisors for the time per query.
const int kTopics = 20000, kLookups = 10000, kSearches = 1000;
const double kTarget = 1.5;

void fail(const char *what, const char *detail = "")
{
    std::fprintf(stderr, "help_query_bench: %s%s\n", what, detail);
    std::exit(1);
}

// The error callback for both the store and the help session. It ends the process through fail, so
// callers don't test for errors reported this way.
void report(const char *message)
{
    fail("help call failed: ", message);
}

/* ------------------------------------------------------------ the rows */

struct Rows {
    std::vector<std::pair<uint32_t, std::string>> topics;        /* id, record (name NUL description NUL) */
    std::vector<std::pair<std::string, uint32_t>> exact;         /* topic index */
    std::vector<std::pair<std::string, uint32_t>> names;         /* name index: names and aliases */
    // Key, topic id and the flag byte stored with them. A key with several entries gives several
    // rows here, as it does in names.
    std::vector<std::tuple<std::string, uint32_t, int>> reversed;
    std::vector<std::pair<uint32_t, std::string>> bodies;
};

/* The text a bulk topic was made from: plain content as it is, a worksheet's
   one TEXT string unescaped. */
std::string body_text(const std::string &content)
{
    if (content.rfind("{VERSION", 0) != 0)
        return content;
    // The text runs from the first quote after the TEXT marker to the last quote followed by three
    // closing braces. If either is missing, or they don't enclose anything, the content is
    // returned unchanged.
    size_t at = content.find("{TEXT -1 ");
    at = at == std::string::npos ? std::string::npos : content.find('"', at);
    size_t end = content.rfind("\"}}}");
    if (at == std::string::npos || end == std::string::npos || end <= at)
        return content;
    std::string out;
    for (size_t i = at + 1; i < end; i++) {
        if (content[i] == '\\' && i + 1 < end)
            i++;
        out += content[i];
    }
    return out;
}

// Copies five trees of the help database into memory and closes it again. Both the SQLite file and
// the queries are made from these rows, so the two sides work on the same data.
Rows read_rows(const std::string &path)
{
    Rows rows;
    int fd = host_file_ops()->open(path.c_str(), HOST_FILE_READ);
    if (fd < 0)
        fail("cannot open ", path.c_str());
    mbtree *h = mbtree_open(fd, 0, hdb_compare_table, report);
    // mbtree_scan takes a plain function and a void pointer, so the captureless lambda gets the
    // std::function's address through that pointer and calls it with copies of key and data. fn
    // need only live until the scan returns.
    auto scan = [&](int tree, const std::function<void(std::string, std::string)> &fn) {
        mbtree_scan(h, tree,
                    [](void *d, int32_t kl, const unsigned char *k, int32_t dl, const unsigned char *b) -> int32_t {
                        (*static_cast<const std::function<void(std::string, std::string)> *>(d))(
                            std::string(reinterpret_cast<const char *>(k), (size_t)kl),
                            std::string(reinterpret_cast<const char *>(b), (size_t)dl));
                        return 1;
                    },
                    const_cast<void *>(static_cast<const void *>(&fn)));
    };
    // Reads a two-byte id at offset at; the string must hold at least at + 2 bytes. Ids therefore
    // stay below 65,536.
    auto id_of = [](const std::string &s, size_t at = 0) {
        return get_u16(reinterpret_cast<const unsigned char *>(s.data() + at));
    };
    scan(HDB_TOPIC_RECORDS, [&](std::string k, std::string d) { rows.topics.push_back({id_of(k), d}); });
    scan(HDB_TOPIC_INDEX, [&](std::string k, std::string d) { rows.exact.push_back({k, id_of(d)}); });
    scan(HDB_NAME_INDEX, [&](std::string k, std::string d) {
        // A record is a run of entries, each a two-byte id and a text ended by NUL. The search for
        // the NUL starts after the id, because an id byte may itself be zero. With the text "ab"
        // the first entry takes bytes 0 to 4 and the next starts at 5. An entry without a NUL ends
        // the loop.
        for (size_t pos = 0; pos + 2 <= d.size();) {
            rows.names.push_back({k, id_of(d, pos)});
            size_t nul = d.find('\0', pos + 2);
            pos = nul == std::string::npos ? d.size() : nul + 1;
        }
    });
    scan(HDB_REVERSED_NAMES, [&](std::string k, std::string d) {
        // Entries are three bytes each, a two-byte id and the flag; a shorter remainder is
        // ignored. The cast keeps a flag of 128 or more from turning negative.
        for (size_t pos = 0; pos + 3 <= d.size(); pos += 3)
            rows.reversed.push_back({k, id_of(d, pos), (unsigned char)d[pos + 2]});
    });
    scan(HDB_CONTENT, [&](std::string k, std::string d) { rows.bodies.push_back({id_of(k), body_text(d)}); });
    mbtree_close(h);
    host_file_ops()->close(fd);
    return rows;
}

/* --------------------------------------------------------------- SQLite */

void exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK)
        fail("SQLite: ", error ? error : sql);
}

// Compiles one statement and tells SQLite that it will be kept and run many times. The caller must
// finalize it. A mistake in the SQL ends the program here, so the result is never null.
sqlite3_stmt *prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        fail("SQLite: ", sqlite3_errmsg(db));
    return st;
}

// SQLite makes its own copy of the text, so callers may pass strings that change or vanish before
// the statement is stepped. Parameter numbers start at 1.
void bind_text(sqlite3_stmt *st, int i, const std::string &s)
{
    sqlite3_bind_text(st, i, s.data(), (int)s.size(), SQLITE_TRANSIENT);
}

void fill_sqlite(const std::string &path, const Rows &rows)
{
    std::filesystem::remove(path);
    sqlite3 *db;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        fail("cannot make ", path.c_str());
    // The two settings come before BEGIN because SQLite won't change them inside a transaction.
    // The lookup tables are WITHOUT ROWID, so each is a single B-tree in key order. Having the id
    // in the key of names and reversed lets one text belong to several topics, and keeps the ids
    // sorted within it.
    exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
             "CREATE TABLE topics(id INTEGER PRIMARY KEY, name TEXT, description TEXT);"
             "CREATE TABLE topic_index(name TEXT PRIMARY KEY, id INTEGER) WITHOUT ROWID;"
             "CREATE TABLE names(name TEXT, id INTEGER, PRIMARY KEY(name, id)) WITHOUT ROWID;"
             "CREATE TABLE reversed(key TEXT, id INTEGER, own INTEGER, PRIMARY KEY(key, id)) WITHOUT ROWID;"
             "CREATE VIRTUAL TABLE bodies USING fts5(body, tokenize='porter');");
    sqlite3_stmt *st = prepare(db, "INSERT INTO topics VALUES(?, ?, ?)");
    for (const auto &[id, rec] : rows.topics) {
        size_t nul = rec.find('\0');
        std::string name = rec.substr(0, nul), description;
        // The description lies between the first and second NUL: in "ab", NUL, "cde", NUL they are
        // at 2 and 6, so its length is 6 - 2 - 1 = 3. If the second is missing, the length comes
        // out huge and substr stops at the end of the record. Without a first NUL the whole record
        // is the name.
        if (nul != std::string::npos)
            description = rec.substr(nul + 1, rec.find('\0', nul + 1) - nul - 1);
        sqlite3_bind_int(st, 1, (int)id);
        bind_text(st, 2, name);
        bind_text(st, 3, description);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    auto pairs = [&](const char *sql, const std::vector<std::pair<std::string, uint32_t>> &v) {
        sqlite3_stmt *s = prepare(db, sql);
        for (const auto &[k, id] : v) {
            bind_text(s, 1, k);
            sqlite3_bind_int(s, 2, (int)id);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
    };
    pairs("INSERT INTO topic_index VALUES(?, ?)", rows.exact);
    pairs("INSERT INTO names VALUES(?, ?)", rows.names);
    st = prepare(db, "INSERT INTO reversed VALUES(?, ?, ?)");
    for (const auto &[k, id, own] : rows.reversed) {
        bind_text(st, 1, k);
        sqlite3_bind_int(st, 2, (int)id);
        sqlite3_bind_int(st, 3, own);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // The rowid of a body is its topic's id, which is what the search query joins on.
    st = prepare(db, "INSERT INTO bodies(rowid, body) VALUES(?, ?)");
    for (const auto &[id, body] : rows.bodies) {
        sqlite3_bind_int(st, 1, (int)id);
        bind_text(st, 2, body);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    // ANALYZE runs after the rows are in and stores statistics about the indexes, from which the
    // planner chooses its plans when the file is opened later.
    exec(db, "COMMIT; ANALYZE;");
    sqlite3_close(db);
}

/* The lookup cascade of one database in SQL: the exact name, else names
   and aliases (highest id first), else trailing parts (later keys first),
   else the singular of a plural. */
struct SqlLookup {
    sqlite3 *db;
    sqlite3_stmt *exact, *alias, *trailing;

    explicit SqlLookup(sqlite3 *d) : db(d)
    {
        exact = prepare(db, "SELECT t.name, t.description FROM topic_index i JOIN topics t ON t.id = i.id "
                            "WHERE i.name = ?");
        alias = prepare(db, "SELECT t.name, t.description FROM names n JOIN topics t ON t.id = n.id "
                            "WHERE n.name = ? ORDER BY n.id DESC");
        trailing = prepare(db, "SELECT t.name, t.description, r.own FROM reversed r JOIN topics t ON t.id = r.id "
                               "WHERE r.key >= ?1 AND r.key < ?2 ORDER BY r.key DESC, r.id");
    }
    ~SqlLookup()
    {
        sqlite3_finalize(exact);
        sqlite3_finalize(alias);
        sqlite3_finalize(trailing);
    }

    // Runs a bound statement to its end, returns the number of rows and adds the lengths of the
    // first two columns to *sum, so that both texts are really fetched. Those columns must be
    // non-null text. The reset makes the statement ready for new values. The full-text search uses
    // this too.
    static int rows(sqlite3_stmt *st, size_t *sum)
    {
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            *sum += std::strlen(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) +
                    std::strlen(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
            n++;
        }
        sqlite3_reset(st);
        return n;
    }

    // Returns the number of rows from the first step that finds any; each later step runs only
    // when the ones before it found nothing.
    int find(const std::string &topic, size_t *sum)
    {
        bind_text(exact, 1, topic);
        int n = rows(exact, sum);
        if (n == 0) {
            bind_text(alias, 1, topic);
            n = rows(alias, sum);
        }
        if (n == 0) {
            // The range holds just the keys that begin with the topic and a comma. For "curve" it
            // takes in "curve,plots" but neither "curve" nor "curves,plots" nor "curve-fit", which
            // sort outside it.
            std::string from = topic + ",", to = topic + "-";   /* "-" follows "," */
            bind_text(trailing, 1, from);
            bind_text(trailing, 2, to);
            n = rows(trailing, sum);
        }
        size_t k = topic.size();
        // "curves" is tried again as "curve", while "class" is left alone because of its double s.
        // The shortened word can't end in s, so the recursion goes one level deep at most.
        if (n == 0 && k >= 4 && k < 1024 && topic[k - 1] == 's' && topic[k - 2] != 's')
            n = find(topic.substr(0, k - 1), sum);
        return n;
    }
};

/* ------------------------------------------------------------- queries */

const std::set<std::string> &stop_words()
{
    static const std::set<std::string> words = [] {
        std::set<std::string> s;
        // The list ends with a null pointer. It is copied into a set once, for quick tests on each
        // word of the bodies.
        for (const char *const *w = WordStopList; *w; w++)
            s.insert(*w);
        return s;
    }();
    return words;
}

struct Queries {
    std::vector<std::string> lookups;
    std::vector<std::string> searches;   /* one to three words, blank-separated */
};

Queries make_queries(const Rows &rows)
{
    // The seed is fixed, so the same database gives the same queries on every run with the same
    // standard library.
    std::mt19937 rng(49);
    std::set<std::string> exact, named;
    for (const auto &e : rows.exact)
        exact.insert(e.first);
    for (const auto &n : rows.names)
        named.insert(n.first);
    std::vector<std::string> aliases;
    // Whatever is in the name index but not in the topic index counts as an alias. Such a text
    // finds nothing in the first step of the cascade and is answered by the second.
    for (const std::string &n : named)
        if (!exact.count(n))
            aliases.push_back(n);
    // v must not be empty, since its size is the divisor.
    auto pick = [&](const auto &v) -> const auto & { return v[rng() % v.size()]; };
    Queries q;
    while (q.lookups.size() < (size_t)kLookups) {
        const std::string &name = pick(rows.exact).first;
        size_t comma = name.rfind(',');
        std::string trailing = comma == std::string::npos ? "" : name.substr(comma + 1);
        // The number of lookups made so far picks the kind, so each kind gets a quarter, 2,500 of
        // 10,000. A draw that doesn't suit adds nothing; the count stays put and the same kind is
        // tried again with a new name.
        switch (q.lookups.size() % 4) {
        case 0:
            q.lookups.push_back(name);
            break;
        case 1:
            if (!aliases.empty())
                q.lookups.push_back(pick(aliases));
            break;
        case 2:
            // From "plots,curve" this takes "curve", unless that is a name or alias itself, for
            // then the cascade would stop before it reached the trailing parts.
            if (!trailing.empty() && !named.count(trailing))
                q.lookups.push_back(trailing);
            break;
        default:
            // Names ending in s are passed over because the cascade won't strip an s that follows
            // another. The plural must not be a name itself, or it would be found without being
            // cut back.
            if (name.back() != 's' && !named.count(name + "s"))
                q.lookups.push_back(name + "s");
            break;
        }
    }
    /* words as they stand in the bodies, drawn by occurrence */
    std::vector<std::string> tokens;
    for (const auto &b : rows.bodies) {
        std::string w;
        // The blank added at the end flushes a word that runs up to the end of the body. Words are
        // runs of ASCII letters, lowercased, of four letters or more: "Plot the 3D curves" gives
        // plot and curves, barring stop words. Repeats are kept, so a common word is drawn more
        // often.
        for (char c : b.second + " ") {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                w += (char)std::tolower((unsigned char)c);
            } else {
                if (w.size() >= 4 && !stop_words().count(w))
                    tokens.push_back(w);
                w.clear();
            }
        }
    }
    for (int i = 0; i < kSearches; i++) {
        std::string s;
        for (int n = 1 + (int)(rng() % 3); n > 0; n--)
            s += (s.empty() ? "" : " ") + pick(tokens);
        q.searches.push_back(s);
    }
    return q;
}

/* --------------------------------------------------------------- sides */

size_t touch(const HelpTopicRecord *r, int *hits)
{
    size_t sum = 0;
    for (; r; r = r->next, ++*hits)
        sum += std::strlen(r->topic) + (r->description ? std::strlen(r->description) : 0);
    return sum;
}

/* A results area handed out anew once it holds 65,536 words, as text-mode
   help recycles its own. */
struct Results {
    MemArea *area = area_create(0, "bench results");
    // The size is checked only here, between queries. A call may dispose of the area that earlier
    // results live in, so those must be finished with before get is called again.
    MemArea *get()
    {
        if (area->total > 65536) {
            area_dispose(area);
            area = area_create(0, "bench results");
        }
        return area;
    }
    ~Results() { area_dispose(area); }
};

using Clock = std::chrono::steady_clock;

// Sorts its own copy. With an even count it takes the upper of the two middle values, so 1, 2, 3,
// 4 gives 3. The list must not be empty, which the minimum of one round ensures.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Side {
    Side(const char *n, std::function<int()> r) : name(n), run(std::move(r)) {}
    const char *name;
    std::function<int()> run;   /* the batch; returns its hits */
    std::vector<double> ms;
    int hits = 0;
};

// Takes the sides by value, so times and hits gather in copies, while the batches still work on
// the variables they captured by reference.
void compare(const char *what, int count, Side ours, Side theirs, int rounds)
{
    for (int r = 0; r < rounds; r++) {
        // Odd rounds run the other side first, so neither always gains or suffers from its place
        // in the order.
        for (Side *s : r % 2 ? std::vector<Side *>{&theirs, &ours} : std::vector<Side *>{&ours, &theirs}) {
            auto start = Clock::now();
            s->hits = s->run();
            s->ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    // Times are in milliseconds for the whole batch: 50 ms for 10,000 lookups prints as 5.0 us
    // each. Medians of 30 and 20 ms give 1.50, which still meets the target. A miss is only
    // printed and doesn't change the exit status.
    double a = median(ours.ms), b = median(theirs.ms), ratio = a / b;
    std::printf("%-8s %5d  %-14s %9.1f ms (%7.1f us each, %7.1f hits each)\n", what, count, ours.name, a,
                a * 1000 / count, (double)ours.hits / count);
    std::printf("                %-14s %9.1f ms (%7.1f us each, %7.1f hits each)\n", theirs.name, b,
                b * 1000 / count, (double)theirs.hits / count);
    std::printf("                ratio %.2f (target %.1f: %s)\n", ratio, kTarget, ratio <= kTarget ? "met" : "MISSED");
}

/* The cascade of one database answers as the session does: the same number
   of records for every topic. */
void check_lookups(HelpSession *session, SqlLookup &lookup, const std::vector<std::string> &topics)
{
    MemArea *area = area_create(0, "bench check");
    int differ = 0;
    for (const std::string &t : topics) {
        int ours = 0;
        size_t sum = 0;
        touch(tvxhelp_topic(session, area, t.c_str()), &ours);
        // The counter goes up only on a mismatch, as && stops before it otherwise. Every mismatch
        // is counted but only the first five are printed. Just the numbers of records are
        // compared, not their names or order.
        if (ours != lookup.find(t, &sum) && differ++ < 5)
            std::printf("  %s: %d records beside %d rows\n", t.c_str(), ours, lookup.find(t, &sum));
    }
    area_dispose(area);
    if (differ)
        fail("the two sides disagree on lookups");
}

}  // namespace

int main(int argc, char **argv)
{
    std::string folder = (std::filesystem::temp_directory_path() / "tvx_help_query_bench").string();
    std::filesystem::create_directories(folder);
    std::string db = folder + "/bulk20000.hdb";
    int rounds = 5;
    bool reuse = false;
    std::string only;
    // An option that needs a value is accepted only when another argument follows; otherwise it
    // falls through to the usage message. The number of rounds is raised to at least 1, also when
    // the text isn't a number.
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--db") && i + 1 < argc)
            db = argv[++i];
        else if (!std::strcmp(argv[i], "--reuse"))
            reuse = true;
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            fail("usage: help_query_bench [--db FILE] [--rounds N] [--reuse] [--only lookups|words]");
    }
    if (!std::filesystem::exists(db)) {
        std::printf("building %s (%d topics)...\n", db.c_str(), kTopics);
        std::fflush(stdout);
        if (corpus_bulk(kTopics, db, "/usr/share/common-licenses") != 0)
            fail("the generator failed");
    }
    // The rows are read even when the SQLite file is reused, because the queries are drawn from
    // them.
    Rows rows = read_rows(db);
    std::string mirror = folder + "/mirror.sqlite";
    // The file's existence is tested before the times, as last_write_time throws for a missing
    // file. Equal times count as up to date.
    if (!reuse || !std::filesystem::exists(mirror) ||
        std::filesystem::last_write_time(mirror) < std::filesystem::last_write_time(db))
        fill_sqlite(mirror, rows);
    Queries q = make_queries(rows);
    std::printf("%zu topics, %zu names and aliases: %s (%.1f MB) beside %s (%.1f MB), %d rounds\n", rows.exact.size(),
                rows.names.size(), db.c_str(), std::filesystem::file_size(db) / 1e6, mirror.c_str(),
                std::filesystem::file_size(mirror) / 1e6, rounds);

    // The list ends with a null pointer and points into db, which must not change from here on.
    const char *files[] = {db.c_str(), nullptr};
    HelpSession *session = tvxhelp_start(files, report);
    sqlite3 *sql;
    if (sqlite3_open_v2(mirror.c_str(), &sql, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        fail("cannot open ", mirror.c_str());
    SqlLookup lookup(sql);
    // bm25 gives lower values to better matches, so the plain ascending order puts the best first.
    sqlite3_stmt *match = prepare(sql, "SELECT t.name, t.description FROM bodies JOIN topics t ON t.id = bodies.rowid "
                                       "WHERE bodies MATCH ? ORDER BY bm25(bodies)");
    Results results;
    size_t sink = 0;

    // The batches capture by reference, so session, results, queries and sink must outlive each
    // run. All add what they read to sink, which is handed to DoNotOptimize at the end to keep
    // that reading from being optimized away.
    Side our_lookups{"tvxhelp_topic", [&] {
                         int hits = 0;
                         for (const std::string &t : q.lookups)
                             sink += touch(tvxhelp_topic(session, results.get(), t.c_str()), &hits);
                         return hits;
                     }};
    Side sql_lookups{"SQLite SELECTs", [&] {
                         int hits = 0;
                         size_t sum = 0;
                         for (const std::string &t : q.lookups)
                             hits += lookup.find(t, &sum);
                         sink += sum;
                         return hits;
                     }};
    Side our_words{"tvxhelp_words", [&] {
                       int hits = 0;
                       for (const std::string &s : q.searches) {
                           // One area serves both the scanner and the search. A second get in
                           // between could dispose of the words just scanned. Scanning the query
                           // is part of the measured time.
                           MemArea *area = results.get();
                           WordScanner *scan = wordscanner_start(area, 0);
                           wordscanner_string(scan, s.c_str());
                           sink += touch(tvxhelp_words(session, area, wordscanner_end(scan)), &hits);
                       }
                       return hits;
                   }};
    Side sql_words{"FTS5 bm25", [&] {
                       int hits = 0;
                       size_t sum = 0;
                       for (const std::string &s : q.searches) {
                           std::string query;
                           // Splits at blanks and quotes each word, so FTS5 takes it as a string:
                           // "curve plot" becomes "curve" OR "plot", which matches bodies with
                           // either word. Building this text is timed, as the scanning is on the
                           // other side.
                           for (size_t at = 0; at < s.size();) {
                               size_t blank = s.find(' ', at);
                               std::string w = s.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
                               query += (query.empty() ? "\"" : " OR \"") + w + "\"";
                               at = blank == std::string::npos ? s.size() : blank + 1;
                           }
                           bind_text(match, 1, query);
                           hits += SqlLookup::rows(match, &sum);
                       }
                       sink += sum;
                       return hits;
                   }};
    // Runs before anything is timed, whatever --only says, and ends the program if the two sides
    // give different counts.
    check_lookups(session, lookup, q.lookups);
    /* one pass of each first, so both read from a warm page cache */
    if (only != "words") {
        our_lookups.run();
        sql_lookups.run();
        compare("lookups", kLookups, our_lookups, sql_lookups, rounds);
    }
    if (only != "lookups") {
        our_words.run();
        sql_words.run();
        compare("words", kSearches, our_words, sql_words, rounds);
    }

    benchmark::DoNotOptimize(sink);
    sqlite3_finalize(match);
    sqlite3_close(sql);
    tvxhelp_end(session);
    return 0;
}

/*
** The help database store beside SQLite doing the same work: 10^5 topic
** inserts and lookups, and a full scan of 20,000 topics. SQLite keeps the
** topics as the store does, in one B-tree ordered by name (a WITHOUT ROWID
** table whose key is the name), not a rowid table and an index, which would
** take two B-trees a lookup. And the word scanner's speed over 10 MB of prose.
** Each run works in a folder of its own, removed at the end, so that runs
** side by side never share a file.
*/
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "help/hdb.h"
#include "help/wordscanner.h"
#include "host/fileio.h"
#include "host/spawn.h"

namespace {

// One folder per process. The constructor makes it and the destructor removes it with all it
// holds, so whatever opens a file in it must have closed it before the destructor runs.
struct RunFolder {
    std::filesystem::path path;
    RunFolder()
    {
        std::random_device random;
        // create_directory returns false when the name is already taken, so such a folder is not
        // adopted: the loop draws another random number, up to 100 times. path stays empty until a
        // folder has really been made, which is what ends the loop and what the check after it
        // reads.
        for (int attempt = 0; attempt < 100 && path.empty(); attempt++) {
            std::filesystem::path p = std::filesystem::temp_directory_path() /
                                      ("tvx_hdb_bench_" + std::to_string(host_own_process_id()) + "_" +
                                       std::to_string(random()));
            if (std::filesystem::create_directory(p))
                path = p;
        }
        if (path.empty()) {
            std::fprintf(stderr, "no folder for the databases\n");
            std::exit(1);
        }
    }
    ~RunFolder()
    {
        // The overload with an error code keeps remove_all from throwing, since an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// The folder is a function static, so it is made at the first call, shared by all later ones, and
// removed when the process exits normally. Every benchmark passes its own file name and so keeps
// to its own database.
std::string temp_path(const std::string &name)
{
    static RunFolder folder;
    return (folder.path / name).string();
}

/* Topic names as a help database holds them: package,function. */
std::vector<std::string> topic_names(size_t n)
{
    std::vector<std::string> names;
    names.reserve(n);
    // A fixed seed gives the same names on each run with the same standard library, so that
    // timings can be set side by side.
    std::mt19937 rng(42);
    static const char *const packages[] = {"LinearAlgebra", "plots", "Statistics", "StringTools", "numtheory",
                                           "ListTools", "combinat", "DEtools", "VectorCalculus", "Units"};
    // The index at the end keeps the names distinct even when the package and the number repeat:
    // two draws of plots and 123 at 5 and 9 give plots,topic123_5 and plots,topic123_9. The
    // shuffle then breaks the link between a name's place in the list and that index.
    for (size_t i = 0; i < n; i++)
        names.push_back(std::string(packages[rng() % 10]) + "," + "topic" + std::to_string(rng() % 1000000) + "_" +
                        std::to_string(i));
    std::shuffle(names.begin(), names.end(), rng);
    return names;
}

std::string topic_data(size_t i)
{
    // The low 16 bits of i, low byte first, then two fixed bytes. For i = 300 the bytes are 44, 1,
    // 1, 0; above 65535 the value wraps, so 70000 is stored as 4464. Records may therefore repeat,
    // but the names they belong to do not.
    unsigned char d[4] = {(unsigned char)i, (unsigned char)(i >> 8), 1, 0};
    return std::string(reinterpret_cast<char *>(d), 4);
}

void ignore_error(const char *) {}

// Owns the file descriptor and the tree handle over it for one scope. With create set, an old file
// is deleted first, so a fill starts from nothing; without it, the trees already in the file are
// opened.
struct Hdb {
    int fd;
    mbtree *h;
    explicit Hdb(const std::string &path, bool create)
    {
        if (create)
            std::filesystem::remove(path);
        fd = host_file_ops()->open(path.c_str(), HOST_FILE_RDWR | HOST_FILE_CREATE);
        h = create ? mbtree_create(fd, HDB_NUM_TREES, hdb_compare_table, ignore_error)
                   : mbtree_open(fd, 0, hdb_compare_table, ignore_error);
    }
    ~Hdb()
    {
        // The tree is closed while its descriptor is still open; the other order would leave it
        // without a file to work on.
        mbtree_close(h);
        host_file_ops()->close(fd);
    }
};

// Inserts each name with its four data bytes. The database is closed when db goes out of scope, so
// a caller may open the file as soon as this returns, and a timed fill includes the closing.
void hdb_fill(const std::string &path, const std::vector<std::string> &names)
{
    Hdb db(path, true);
    for (size_t i = 0; i < names.size(); i++) {
        std::string d = topic_data(i);
        mbtree_insert(db.h, HDB_TOPIC_INDEX, (int32_t)names[i].size(), names[i].data(), 4, d.data());
    }
}

struct Sql {
    sqlite3 *db = nullptr;
    explicit Sql(const std::string &path, bool create)
    {
        if (create)
            std::filesystem::remove(path);
        sqlite3_open(path.c_str(), &db);
        /* written to the system at once, as the store does, with no sync */
        sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        if (create)
            sqlite3_exec(db, "CREATE TABLE topics(name BLOB PRIMARY KEY, data BLOB) WITHOUT ROWID", nullptr,
                         nullptr, nullptr);
    }
    ~Sql() { sqlite3_close(db); }
};

// With one_transaction false, SQLite wraps each INSERT in a transaction of its own; with true, a
// single BEGIN and COMMIT enclose them all. The statement is finalized before s is destroyed,
// because sqlite3_close refuses a connection that still has statements.
void sql_fill(const std::string &path, const std::vector<std::string> &names, bool one_transaction)
{
    Sql s(path, true);
    sqlite3_stmt *st;
    sqlite3_prepare_v2(s.db, "INSERT INTO topics VALUES(?, ?)", -1, &st, nullptr);
    if (one_transaction)
        sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr);
    for (size_t i = 0; i < names.size(); i++) {
        std::string d = topic_data(i);
        // The name outlives the statement's use of it, so SQLite may read it in place. The data
        // string dies at the end of each turn and is copied instead.
        sqlite3_bind_blob(st, 1, names[i].data(), (int)names[i].size(), SQLITE_STATIC);
        sqlite3_bind_blob(st, 2, d.data(), 4, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    if (one_transaction)
        sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
}

const size_t kInserts = 100000, kScanTopics = 20000;

const std::vector<std::string> &names_100k()
{
    static const std::vector<std::string> names = topic_names(kInserts);
    return names;
}

void BM_Insert_Hdb(benchmark::State &state)
{
    for (auto _ : state)
        hdb_fill(temp_path("insert.hdb"), names_100k());
    state.SetItemsProcessed((int64_t)(state.iterations() * kInserts));
}

void BM_Insert_SQLite_Autocommit(benchmark::State &state)
{
    for (auto _ : state)
        sql_fill(temp_path("insert.sqlite"), names_100k(), false);
    state.SetItemsProcessed((int64_t)(state.iterations() * kInserts));
}

void BM_Insert_SQLite_OneTransaction(benchmark::State &state)
{
    for (auto _ : state)
        sql_fill(temp_path("insert1.sqlite"), names_100k(), true);
    state.SetItemsProcessed((int64_t)(state.iterations() * kInserts));
}

// Callback for both lookup and scan; p is the caller's int64_t sum. It adds the record's length
// and its first byte, so the data is really read: record 300 adds 4 + 44 = 48.
int32_t take_data(void *p, int32_t, const unsigned char *, int32_t dl, const unsigned char *d)
{
    *static_cast<int64_t *>(p) += dl + d[0];
    return 1;
}

void BM_Lookup_Hdb(benchmark::State &state)
{
    // The library may call this function several times while it settles on an iteration count. The
    // static initializer fills the file once per process, and before the database is opened below.
    static bool made = (hdb_fill(temp_path("lookup.hdb"), names_100k()), true);
    (void)made;
    Hdb db(temp_path("lookup.hdb"), false);
    const auto &names = names_100k();
    int64_t sum = 0;
    size_t i = 0;
    for (auto _ : state) {
        // 7919 shares no factor with 100,000, so the stride reaches every name once before any
        // repeats, and jumps about the list: 0, 7919, 15838, and at i = 13 it wraps to 2947. The
        // SQLite lookup uses the same stride and so asks for the same names in the same order.
        const std::string &k = names[(i++ * 7919) % names.size()];
        mbtree_lookup(db.h, HDB_TOPIC_INDEX, (int32_t)k.size(), k.data(), take_data, &sum);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_Lookup_SQLite(benchmark::State &state)
{
    static bool made = (sql_fill(temp_path("lookup.sqlite"), names_100k(), true), true);
    (void)made;
    Sql s(temp_path("lookup.sqlite"), false);
    sqlite3_stmt *st;
    sqlite3_prepare_v2(s.db, "SELECT data FROM topics WHERE name = ?", -1, &st, nullptr);
    const auto &names = names_100k();
    int64_t sum = 0;
    size_t i = 0;
    for (auto _ : state) {
        const std::string &k = names[(i++ * 7919) % names.size()];
        sqlite3_bind_blob(st, 1, k.data(), (int)k.size(), SQLITE_STATIC);
        // The blob pointer is valid only until the statement is stepped or reset, so its first
        // byte is read before the reset.
        if (sqlite3_step(st) == SQLITE_ROW)
            sum += sqlite3_column_bytes(st, 0) + static_cast<const unsigned char *>(sqlite3_column_blob(st, 0))[0];
        sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(sum);
    sqlite3_finalize(st);
    state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_Scan20k_Hdb(benchmark::State &state)
{
    static bool made = (hdb_fill(temp_path("scan.hdb"), topic_names(kScanTopics)), true);
    (void)made;
    Hdb db(temp_path("scan.hdb"), false);
    for (auto _ : state) {
        int64_t sum = 0;
        mbtree_scan(db.h, HDB_TOPIC_INDEX, take_data, &sum);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * kScanTopics));
}

void BM_Scan20k_SQLite(benchmark::State &state)
{
    static bool made = (sql_fill(temp_path("scan.sqlite"), topic_names(kScanTopics), true), true);
    (void)made;
    Sql s(temp_path("scan.sqlite"), false);
    sqlite3_stmt *st;
    /* in key order, along the table's own B-tree, as the store's scan goes */
    sqlite3_prepare_v2(s.db, "SELECT name, data FROM topics ORDER BY name", -1, &st, nullptr);
    for (auto _ : state) {
        int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            sum += sqlite3_column_bytes(st, 0) + sqlite3_column_bytes(st, 1);
        // The loop above ends when no row is left; the reset rewinds the statement so that the
        // next iteration scans from the first key again.
        sqlite3_reset(st);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed((int64_t)(state.iterations() * kScanTopics));
}

/* About 10 MB of English prose: the system's licence texts, repeated. */
const std::vector<std::string> &prose()
{
    static std::vector<std::string> paragraphs = [] {
        std::vector<std::string> base;
        std::error_code ec;
        // If the folder can't be read, the error code form gives an empty range instead of
        // throwing, and the single sentence below stands in for the texts.
        for (auto &e : std::filesystem::directory_iterator("/usr/share/common-licenses", ec)) {
            if (!e.is_regular_file())
                continue;
            if (FILE *f = std::fopen(e.path().string().c_str(), "rb")) {
                std::string para;
                char line[4096];
                while (std::fgets(line, sizeof line, f)) {
                    para += line;
                    // A paragraph ends at a blank line, or once it has passed 2000 bytes, which
                    // bounds texts that have no blank lines.
                    if (line[0] == '\n' || para.size() > 2000) {
                        base.push_back(para);
                        para.clear();
                    }
                }
                if (!para.empty())
                    base.push_back(para);
                std::fclose(f);
            }
        }
        if (base.empty())
            base.push_back("The Plotting of Curves: plotting functions of one variable, with options for "
                           "colours, axes, titles and the sampling of the curve.\n");
        std::vector<std::string> out;
        size_t bytes = 0;
        // The shift binds before the comparison, so the limit is 10 * 1,048,576 = 10,485,760
        // bytes. The paragraph that crosses it is still kept whole.
        for (size_t i = 0; bytes < 10u << 20; i++) {
            out.push_back(base[i % base.size()]);
            bytes += out.back().size();
        }
        return out;
    }();
    return paragraphs;
}

void BM_WordScan10MB(benchmark::State &state)
{
    const auto &text = prose();
    int64_t bytes = 0;
    for (const auto &p : text)
        bytes += (int64_t)p.size();
    // The area is made and disposed of inside the loop, so its cost is part of the time. The inner
    // bound on text.size() lets the last topic have fewer than 20 paragraphs.
    for (auto _ : state) {
        /* one scanner per topic of about 20 paragraphs, as indexing does */
        MemArea *area = area_create(0, "bench words");
        for (size_t i = 0; i < text.size(); i += 20) {
            WordScanner *s = wordscanner_start(area, 0);
            for (size_t j = i; j < i + 20 && j < text.size(); j++)
                wordscanner_string(s, text[j].c_str());
            benchmark::DoNotOptimize(wordscanner_end(s));
        }
        area_dispose(area);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

}  // namespace

// One iteration is fixed for the fills, as each already does 100,000 inserts. Real time is used
// throughout because CPU time would leave out waiting for the file system.
BENCHMARK(BM_Insert_Hdb)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Insert_SQLite_Autocommit)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Insert_SQLite_OneTransaction)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lookup_Hdb)->UseRealTime();
BENCHMARK(BM_Lookup_SQLite)->UseRealTime();
BENCHMARK(BM_Scan20k_Hdb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Scan20k_SQLite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WordScan10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

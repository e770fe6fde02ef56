/*
** Text-mode help beside the help calls it is made of, in one run: 10,000
** "?topic" lines through ProcessQMarkHelp over the generator's 20,000-topic
** database into a counting callback, beside the same lookups, contents and
** renderings called directly (tvxhelp_topic, tvxhelp_content, the text
** renderer or plain text, into the same callback). The target is 1.5 or
** less for ours over direct. Memory: the resident size after 10,000 lines
** must stay within 2 MB of that after 1,000 (the help area is recycled).
**
**   tty_help_bench [--db FILE] [--rounds N]
**
** FILE is the one help_query_bench builds and keeps (built here, in about
** two minutes, when it is missing). Each side runs N times in turns; the
** medians count.
*/
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "help/hdb_query.h"
#include "help/help_request.h"
#include "help/tty_help.h"
#include "help/worksheet.h"
#include "host/memory.h"
#include "tests/core/expr_builders.h"
#include "tests/help/corpus/corpus.h"

namespace {

const int kLines = 10000, kEarly = 1000, kCycled = 200;
const double kTarget = 1.5, kMemoryTarget = 2.0 * 1024 * 1024;

void fail(const char *what, const char *detail = "")
{
    std::fprintf(stderr, "tty_help_bench: %s%s\n", what, detail);
    std::exit(1);
}

void report(const char *message) { fail("help call failed: ", message); }

struct Count {
    uint64_t chars = 0, attributes = 0, errors = 0;
};

int64_t count_char(void *data, int)
{
    static_cast<Count *>(data)->chars++;
    return 0;
}

int64_t count_attribute(void *data, int)
{
    static_cast<Count *>(data)->attributes++;
    return 0;
}

void count_error(void *data, const char *) { static_cast<Count *>(data)->errors++; }

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

/* ----------------------------------------------------------------- ours */

struct Ours {
    double seconds;
    size_t rssEarly, rssLate;
    Count count;
};

Ours run_ours(const std::vector<std::string> &lines)
{
    Ours r{};
    auto t = std::chrono::steady_clock::now();
    for (size_t i = 0; i < lines.size(); i++) {
        ProcessQMarkHelp(lines[i].c_str(), count_char, count_attribute, count_error, 79, &r.count);
        if (i + 1 == (size_t)kEarly)
            r.rssEarly = host_resident_bytes();
    }
    r.seconds = seconds_since(t);
    r.rssLate = host_resident_bytes();
    return r;
}

/* --------------------------------------------------------------- direct */

struct Direct {
    const unsigned char *text = nullptr;
    size_t length = 0, next = 0;
    Count *count = nullptr;
};
Direct g_direct;

int direct_byte(void *)
{
    if (g_direct.next >= g_direct.length || g_direct.text[g_direct.next] == 0)
        return -1;
    return g_direct.text[g_direct.next++];
}

int32_t direct_content(void *data, int32_t, const char *, int32_t length, const char *content, int32_t active)
{
    Count *c = static_cast<Count *>(data);
    if (active) {
        c->chars += strlen("This topic can only be viewed under the worksheet interface.\n");
        return 0;
    }
    if (length <= 0)
        return 0;
    if (content[0] == '{') {
        g_direct = Direct{reinterpret_cast<const unsigned char *>(content), (size_t)length, 0, c};
        renderWorksheetText(nullptr, direct_byte, count_char, count_attribute, 79, c);
        return 0;
    }
    for (int32_t i = 0; i < length && content[i]; i++) {
        unsigned char b = (unsigned char)content[i];
        if ((b >= 32 && b <= 126) || b == '\n')
            c->chars++;
    }
    return 0;
}

double run_direct(HelpSession *session, const std::vector<std::string> &topics, Count *count)
{
    auto t = std::chrono::steady_clock::now();
    MemArea *area = area_create(AREA_ALIGN, "direct");
    for (const std::string &topic : topics) {
        if (area->total > 65536) {
            area_dispose(area);
            area = area_create(AREA_ALIGN, "direct");
        }
        std::string key = topic;
        topic_normal(key.data());
        HelpTopicRecord *m = tvxhelp_topic(session, area, key.c_str());
        if (!m) {
            count->errors++;
            continue;
        }
        bool one = true;
        for (HelpTopicRecord *r = m->next; r; r = r->next)
            one = one && strcmp(r->topic, m->topic) == 0;
        if (one) {
            tvxhelp_content(session, m->topic, direct_content, count);
        } else {
            count->chars += strlen("Multiple matches found:\n");
            for (HelpTopicRecord *r = m; r; r = r->next)
                count->chars += strlen(r->topic) + 4, count->attributes += 2;
        }
    }
    area_dispose(area);
    return seconds_since(t);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    std::string folder = (std::filesystem::temp_directory_path() / "tvx_help_query_bench").string();
    std::filesystem::create_directories(folder);
    std::string db = folder + "/bulk20000.hdb";
    int rounds = 3;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--db") && i + 1 < argc)
            db = argv[++i];
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            fail("usage: tty_help_bench [--db FILE] [--rounds N]");
    }
    if (!std::filesystem::exists(db)) {
        std::printf("building %s (20000 topics)...\n", db.c_str());
        std::fflush(stdout);
        if (corpus_bulk(20000, db, "/usr/share/common-licenses") != 0)
            fail("the generator failed");
    }
    CreateDAGArea();

    /* the lines: topic names of the database drawn by a fixed seed */
    const char *files[] = {db.c_str(), nullptr};
    HelpSession *session = tvxhelp_start(files, report);
    MemArea *names = area_create(0, "names");
    std::vector<std::string> all;
    for (HelpTopicRecord *r = tvxhelp_topiclist(session, names, "", 0, 0); r; r = r->next)
        all.push_back(r->topic);
    area_dispose(names);
    if (all.empty())
        fail("the database lists no topics");
    std::mt19937 rng(52);
    std::vector<std::string> lines, topics;
    for (int i = 0; i < kLines; i++) {
        lines.push_back("?" + all[rng() % all.size()]);
        const char *topic, *section;
        TranslateQMarkHelp(lines.back().c_str(), &topic, &section);
        topics.push_back(topic);
    }

    Count setCount;
    ProcessTTYHelp(seq({N("setpath"), Str(db.c_str())}), count_char, count_attribute, count_error, 79, &setCount);

    std::vector<double> ours, direct;
    Ours first{};
    Count directCount;
    for (int round = 0; round < rounds; round++) {
        Ours o = run_ours(lines);
        if (round == 0)
            first = o;
        ours.push_back(o.seconds);
        Count c;
        direct.push_back(run_direct(session, topics, &c));
        if (round == 0)
            directCount = c;
    }
    tvxhelp_end(session);

    /* Memory: the database is mapped, so its pages count as resident as the
       lines touch them, and unmapping with the session when the help area
       is recycled gives them back: lines over all the topics measure the
       file. Lines that cycle over kCycled topics touch the same few pages
       again, so what grows is what the requests keep. */
    std::vector<std::string> cycled;
    for (int i = 0; i < kLines; i++)
        cycled.push_back(lines[(size_t)i % kCycled]);
    run_ours(cycled);
    Ours last = run_ours(cycled);

    double mo = median(ours), md = median(direct), ratio = mo / md;
    std::printf("%zu names listed; %d \"?topic\" lines, %d rounds (medians)\n", all.size(), kLines, rounds);
    std::printf("%-44s %10.1f ms  (%llu chars, %llu attributes, %llu errors)\n", "ProcessQMarkHelp", mo * 1e3,
                (unsigned long long)first.count.chars, (unsigned long long)first.count.attributes,
                (unsigned long long)first.count.errors);
    std::printf("%-44s %10.1f ms  (%llu chars, %llu attributes, %llu errors)\n",
                "lookups, contents, renderings called directly", md * 1e3, (unsigned long long)directCount.chars,
                (unsigned long long)directCount.attributes, (unsigned long long)directCount.errors);
    std::printf("ratio %.2f (target %.1f or less): %s\n", ratio, kTarget, ratio <= kTarget ? "met" : "MISSED");
    double grown = (double)last.rssLate - (double)last.rssEarly;
    std::printf("%d lines over %d topics, resident after %d lines %.1f MB, after %d %.1f MB: %+.2f MB (target within 2 MB): %s\n", kLines, kCycled, kEarly,
                last.rssEarly / 1048576.0, kLines, last.rssLate / 1048576.0, grown / 1048576.0,
                grown <= kMemoryTarget ? "met" : "MISSED");
    if (first.count.chars != directCount.chars)
        std::printf("note: the two sides wrote different amounts of text\n");
    ttyHelpReset();
    return 0;
}

/*
** help_corpus: builds the help databases that tests and benchmarks read, only
** through the writing calls a front end uses.
**
**   help_corpus build MANIFEST FOLDER   the manifest's databases, each with a
**                                       FILE.dump beside it (messages + trees)
**   help_corpus check MANIFEST GOLDEN FOLDER
**                                       builds them and compares every dump
**                                       with GOLDEN/FILE.dump
**   help_corpus bulk N FILE [LICENCES]  N package,function topics whose bodies
**                                       are drawn, by a fixed seed, from the
**                                       licence texts in LICENCES
**   help_corpus dump FILE               the dump of any help database
**   help_corpus worksheets FOLDER       the worksheet pages made by program
**                                       (hostile ones, a megabyte) as
**                                       FOLDER/NAME.tws
**
** Ids are drawn from a fixed sequence of starts instead of the process id, so
** the same manifest gives the same files and dumps on every build. Each
** database is built under a name of its own and renamed into place whole:
** a test reading it meanwhile meets the old one or the new one.
*/
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/exceptions.h"
#include "corpus.h"
#include "hdb_dump.h"
#include "help/hdb.h"
#include "help/hdb_write.h"
#include "help/hdb_write_internal.h"
#include "help/worksheet.h"
#include "host/fileio.h"
#include "tests/help/hdb_check.h"
#include "worksheet_pages.h"

namespace {

uint32_t fixed_start() { return 0x1000; }

std::string unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            i++;
        } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            out += (char)std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16);
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t bar; (bar = line.find(" | ", start)) != std::string::npos; start = bar + 3)
        out.push_back(unescape(line.substr(start, bar - start)));
    out.push_back(unescape(line.substr(start)));
    return out;
}

/* What a reader of a worksheet page sees, for the word index: the page
   rendered as text, unwrapped, up to an error if it has one. */
struct PageRun {
    const std::string *page;
    size_t at;
    std::string text;
};

int page_byte(void *run)
{
    PageRun *r = static_cast<PageRun *>(run);
    return r->at < r->page->size() ? (unsigned char)(*r->page)[r->at++] : -1;
}

int64_t page_char(void *run, int ch)
{
    static_cast<PageRun *>(run)->text += (char)ch;
    return 0;
}

ALGEB page_error(const char *, void *) { throw orvandel::tavix::help_error(); }

std::string page_text(const std::string &page)
{
    PageRun run{&page, 0, {}};
    ErrorProcGuard guard(page_error, nullptr);
    try {
        renderWorksheetText(nullptr, page_byte, page_char, nullptr, 0, &run);
    } catch (const orvandel::tavix::help_error &) {
    }
    return run.text;
}

bool with_store(const std::string &file, void (*fn)(mbtree *))
{
    int fd = host_file_ops()->open(file.c_str(), HOST_FILE_RDWR);
    if (fd < 0)
        return false;
    mbtree *h = mbtree_open(fd, HDB_NUM_TREES, hdb_compare_table, corpus_note);
    if (h)
        fn(h);
    mbtree_close(h);
    host_file_ops()->close(fd);
    return h != nullptr;
}

std::string dump_with_messages(const std::string &file, const std::vector<std::string> &messages)
{
    std::string out = "messages\n";
    for (const std::string &m : messages)
        out += "  " + hdb_quote(m) + "\n";
    return out + hdb_dump_file(file).text();
}

/* Builds every database of the manifest into folder; their dumps by file name. */
bool build(const std::string &manifest, const std::string &folder, std::map<std::string, std::string> *dumps)
{
    std::ifstream in(manifest, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "help_corpus: cannot read %s\n", manifest.c_str());
        return false;
    }
    help_set_id_start(fixed_start);
    // file is the database being built, target the name it will have
    std::string file, target, name;
    bool placed = true;
    CorpusTopic topic;
    bool pending = false;
    auto flush = [&] {
        if (pending)
            corpus_insert(file, topic);
        pending = false;
    };
    auto finish = [&] {
        flush();
        if (!file.empty()) {
            (*dumps)[target.substr(folder.size() + 1)] = dump_with_messages(file, g_corpus_messages);
            placed = corpus_put_in_place(file, target) && placed;
        }
        g_corpus_messages.clear();
    };
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f = fields(line);
        const std::string &key = f[0];
        // Without a database there is nowhere to write: the calls would only
        // collect their failures, which no dump then shows.
        if (file.empty() && key != "database") {
            std::fprintf(stderr, "%s:%d: %s before the first database line\n", manifest.c_str(), number, key.c_str());
            return false;
        }
        auto need = [&](size_t n) {
            if (f.size() < n) {
                std::fprintf(stderr, "%s:%d: %s needs %zu fields\n", manifest.c_str(), number, key.c_str(), n - 1);
                std::exit(2);
            }
        };
        if (key == "database") {
            need(3);
            finish();
            target = folder + "/" + f[1];
            file = corpus_start_building(target);
            size_t before = g_corpus_messages.size();
            tvxhelp_create(file.c_str(), f[2] == "replaceable", f.size() > 3 ? f[3].c_str() : nullptr, corpus_note);
            // A refused insert or delete is what a golden dump records; a
            // database that was never made is a build that failed.
            if (g_corpus_messages.size() > before) {
                std::fprintf(stderr, "%s:%d: %s\n", manifest.c_str(), number, g_corpus_messages.back().c_str());
                return false;
            }
        } else if (key == "topic") {
            need(2);
            flush();
            topic = CorpusTopic{};
            topic.name = f[1];
            pending = true;
        } else if (key == "content") {
            need(2);
            topic.content = topic.plain = f[1];
        } else if (key == "worksheet") {
            need(2);
            topic.plain = f[1];
            topic.content = corpus_worksheet(f[1]);
        } else if (key == "page") {
            need(2);
            topic.content = corpus_read_text((std::filesystem::path(manifest).parent_path() / f[1]).string());
            if (topic.content.empty()) {
                std::fprintf(stderr, "%s:%d: cannot read the page %s\n", manifest.c_str(), number, f[1].c_str());
                std::exit(2);
            }
            topic.plain = page_text(topic.content);
        } else if (key == "description") {
            need(2);
            topic.description = f[1];
            topic.has_description = true;
        } else if (key == "parent") {
            need(2);
            topic.parent = f[1];
            topic.has_parent = true;
        } else if (key == "alias") {
            need(2);
            topic.aliases.push_back(f[1]);
        } else if (key == "active") {
            topic.active = 1;
        } else if (key == "delete") {
            need(2);
            flush();
            tvxhelp_delete(file.c_str(), f[1].c_str(), corpus_note);
        } else if (key == "browser") {
            need(4);
            flush();
            tvxhelp_addtobrowser(file.c_str(), std::atoi(f[1].c_str()), f[2].c_str(),
                                 f.size() > 4 ? f[4].c_str() : nullptr, f.size() > 5 ? f[5].c_str() : nullptr, corpus_note,
                                 (int16_t)std::atoi(f[3].c_str()));
        } else if (key == "unbrowse") {
            need(3);
            flush();
            tvxhelp_deletefrombrowser(file.c_str(), std::atoi(f[1].c_str()), f[2].c_str(), corpus_note);
        } else if (key == "wizard") {
            need(2);
            flush();
            tvxhelp_addtowizard(file.c_str(), f[1].c_str(), f.size() > 2 ? f[2].c_str() : nullptr, corpus_note);
        } else if (key == "readonly") {
            flush();
            with_store(file, [](mbtree *h) { mbtree_set_attributes(h, mbtree_attributes(h) | 1); });
        } else if (key == "version1") {
            flush();
            with_store(file, [](mbtree *h) { mbtree_delete(h, HDB_ATTRIBUTES, 7, "version"); });
        } else {
            std::fprintf(stderr, "%s:%d: unknown keyword %s\n", manifest.c_str(), number, key.c_str());
            if (!file.empty())
                std::remove(file.c_str());
            return false;
        }
    }
    finish();
    return placed;
}

bool write_text(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out)
        std::fprintf(stderr, "help_corpus: cannot write %s\n", path.c_str());
    return (bool)out;
}

/* A count is digits alone: atoi would take "ten" or "-5" for an empty set. */
bool read_count(const char *text, int *out)
{
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != 0 || errno != 0 || value > INT_MAX)
        return false;
    *out = (int)value;
    return true;
}

int worksheets(const std::string &folder)
{
    std::vector<WorksheetPage> pages = hostileWorksheetPages();
    pages.push_back(megabyteWorksheetPage());
    for (const WorksheetPage &p : pages)
        if (!write_text(folder + "/" + p.name + ".tws", p.text))
            return 1;
    std::printf("%zu worksheet pages\n", pages.size());
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: help_corpus build MANIFEST FOLDER | check MANIFEST GOLDEN FOLDER |\n"
                         "       bulk N FILE [LICENCES] | dump FILE | worksheets FOLDER\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    std::string cmd = argv[1];
    if (cmd == "dump" && argc == 3) {
        HdbDump d = hdb_dump_file(argv[2]);
        std::fputs(d.text().c_str(), stdout);
        return d.error.empty() ? 0 : 1;
    }
    if (cmd == "worksheets" && argc == 3)
        return worksheets(argv[2]);
    if (cmd == "bulk" && (argc == 4 || argc == 5)) {
        int n;
        if (!read_count(argv[2], &n)) {
            std::fprintf(stderr, "help_corpus: the topic count N must be a whole number, not \"%s\"\n", argv[2]);
            return usage();
        }
        return corpus_bulk(n, argv[3], argc == 5 ? argv[4] : "/usr/share/common-licenses");
    }
    std::map<std::string, std::string> dumps;
    if (cmd == "build" && argc == 4) {
        if (!build(argv[2], argv[3], &dumps))
            return 1;
        for (const auto &[name, text] : dumps)
            if (!write_text(std::string(argv[3]) + "/" + name + ".dump", text))
                return 1;
        return 0;
    }
    if (cmd == "check" && argc == 5) {
        if (!build(argv[2], argv[4], &dumps))
            return 1;
        int bad = 0;
        for (const auto &[name, text] : dumps) {
            std::string want = corpus_read_text(std::string(argv[3]) + "/" + name + ".dump");
            if (want != text) {
                write_text(std::string(argv[4]) + "/" + name + ".dump", text);
                std::fprintf(stderr, "%s differs from its golden dump; see %s/%s.dump\n", name.c_str(), argv[4],
                             name.c_str());
                bad++;
            }
        }
        std::printf("%zu databases, %d differ\n", dumps.size(), bad);
        return bad ? 1 : 0;
    }
    return usage();
}

/*
 * Writes help databases for the tests, either topic by topic or in bulk from passages cut out of
 * licence texts. A database grows under a temporary name next to its target and is renamed over
 * the target at the end, so a build begins with corpus_start_building and finishes with
 * corpus_put_in_place. Two generators with fixed seeds make runs repeatable: one feeds id starts
 * and keeps its state for the whole process, the other chooses the bulk content and starts afresh
 * in each run. Messages from the help library gather in g_corpus_messages, and a bulk run that
 * finds any there returns 1.
 */
#include "corpus.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "hdb_dump.h"
#include "help/hdb.h"
#include "help/hdb_write.h"
#include "help/hdb_write_internal.h"
#include "host/spawn.h"
#include "tests/help/hdb_check.h"

std::vector<std::string> g_corpus_messages;
// The text is copied into a std::string, so the caller's buffer need not outlive the call.
void corpus_note(const char *message) { g_corpus_messages.push_back(message); }

/* Starts follow a fixed sequence: reproducible, and spread so that a bulk
   build does not probe every id taken before. */
static uint64_t g_state = 48;

uint32_t corpus_next_start()
{
    g_state = g_state * 6364136223846793005ull + 1442695040888963407ull;
    // The high bits are used because the low bits of a generator modulo 2^64 repeat after short
    // cycles. The mask keeps the start within 0 to 65535.
    return (uint32_t)(g_state >> 33) & 0xFFFF;
}

std::string corpus_start_building(const std::string &file)
{
    // the process's own name: two builds of one file at once do not share it
    std::string building = file + ".building" + std::to_string(host_own_process_id());
    std::remove(building.c_str());   // tvxhelp_create never truncates
    return building;
}

bool corpus_put_in_place(const std::string &building, const std::string &file)
{
    std::error_code error;
    // The building name is the target's with a suffix, so both lie in one directory and the rename
    // replaces an older database in one step. If it fails, the target is left alone and the
    // partial file is removed.
    std::filesystem::rename(std::filesystem::u8path(building), std::filesystem::u8path(file), error);
    if (!error)
        return true;
    std::fprintf(stderr, "help_corpus: cannot put %s in place of %s: %s\n", building.c_str(), file.c_str(),
                 error.message().c_str());
    std::remove(building.c_str());
    return false;
}

std::string corpus_worksheet(const std::string &text)
{
    std::string body;
    for (char c : text) {
        // Quotes, braces and line feeds have meaning in the worksheet syntax, so each gets a
        // backslash.
        if (c == '\n' || c == '"' || c == '{' || c == '}')
            body += '\\';
        body += c;
    }
    // The length written is that of the text before escaping: a"b is announced as 3 although its
    // escaped form has 4 characters.
    return "{VERSION 2 2 \"User Help Text\" \"2.2\"}\n{USTYLETAB }\n{SECT 0 {PARA 0 \"> \" 0 \"\" {TEXT -1 " +
           std::to_string(text.size()) + " \"" + body + "\"}}}";
}

void corpus_insert(const std::string &file, const CorpusTopic &t)
{
    // The word list is allocated in this area, so the area may be disposed of only after
    // tvxhelp_insert has used it.
    MemArea *area = area_create(0, "help_corpus");
    WordScanner *scan = wordscanner_start(area, 0);
    wordscanner_string(scan, t.plain.c_str());
    WordListEntry *words = wordscanner_end(scan);
    // Sized in full beforehand, because the entries link to each other by address and a growing
    // vector would move them. The last entry links to null, and the names point into t.
    std::vector<HelpAlias> aliases(t.aliases.size());
    for (size_t i = 0; i < aliases.size(); i++)
        aliases[i] = {0, i + 1 < aliases.size() ? &aliases[i + 1] : nullptr, const_cast<char *>(t.aliases[i].c_str())};
    tvxhelp_insert(file.c_str(), t.name.c_str(), (int)t.content.size(), t.content.data(),
                   t.has_parent ? t.parent.c_str() : nullptr, aliases.empty() ? nullptr : aliases.data(), nullptr,
                   words, t.has_description ? t.description.c_str() : nullptr, (int16_t)t.active, corpus_note);
    area_dispose(area);
}

std::string corpus_read_text(const std::string &path)
{
    // A file that cannot be opened gives an empty string, which corpus_bulk takes as a failure.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/* ------------------------------------------------------------------- bulk */

namespace {

const char *const kLicences[] = {"Apache-2.0", "Artistic", "BSD", "CC0-1.0", "GFDL-1.3", "GPL-2", "GPL-3",
                                 "LGPL-2.1", "LGPL-3", "MPL-1.1", "MPL-2.0"};

// Each call advances the state, so adding, dropping or reordering a draw changes everything drawn
// after it. Results run from 0 to n - 1, and n must not be 0.
struct Draw {
    uint64_t state = 2000;
    uint32_t operator()(uint32_t n)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(state >> 33) % n;
    }
};

std::vector<std::string> words_of(const std::string &text)
{
    std::vector<std::string> out;
    std::string w;
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            w += c;
        } else {
            // Short runs of letters are dropped: "version 2 of " yields just "version". No word is
            // empty, so callers may index its first character.
            if (w.size() >= 4)
                out.push_back(w);
            w.clear();
        }
    }
    return out;
}

}  // namespace

int corpus_bulk(int n, const std::string &file, const std::string &folder)
{
    std::vector<std::string> texts, vocabulary;
    for (const char *name : kLicences) {
        std::string t = corpus_read_text(folder + "/" + name);
        if (t.empty()) {
            std::fprintf(stderr, "help_corpus: cannot read %s/%s\n", folder.c_str(), name);
            return 1;
        }
        for (std::string &w : words_of(t))
            vocabulary.push_back(w);
        texts.push_back(t);
    }
    help_set_id_start(corpus_next_start);
    const std::string building = corpus_start_building(file);
    tvxhelp_create(building.c_str(), 1, "licence texts of the Debian base system", corpus_note);
    Draw draw;
    std::vector<std::string> packages;
    for (int i = 0; i < 60; i++) {
        std::string p = vocabulary[draw((uint32_t)vocabulary.size())];
        p[0] = (char)std::toupper((unsigned char)p[0]);
        packages.push_back(p);
    }
    std::map<std::string, int> used;
    for (int k = 0; k < n; k++) {
        CorpusTopic t;
        const std::string &pkg = packages[draw((uint32_t)packages.size())];
        std::string fn = vocabulary[draw((uint32_t)vocabulary.size())];
        for (char &c : fn)
            c = (char)std::tolower((unsigned char)c);
        t.name = pkg + "," + fn;
        // The first use of a name leaves it bare and the second appends 2, as in "Pkg,word" and
        // "Pkg,word2". Drawn words hold letters only, so a numbered name cannot match another bare
        // one.
        if (used[t.name]++)
            t.name += std::to_string(used[t.name]);
        const std::string &src = texts[draw((uint32_t)texts.size())];
        // The start is always inside the text, which was checked to be non-empty, so substr cannot
        // throw. A passage of 200 to 3199 characters is cut short at the end of the text.
        size_t from = draw((uint32_t)src.size());
        size_t len = 200 + draw(3000);
        t.plain = src.substr(from, len);
        t.content = draw(2) ? t.plain : corpus_worksheet(t.plain);
        t.description = pkg + " " + fn + ": " + t.plain.substr(0, 60);
        t.has_description = true;
        if (draw(4) == 0)
            t.aliases.push_back(fn + "/" + pkg);
        if (draw(3) == 0) {
            t.parent = pkg;
            t.has_parent = true;
        }
        t.active = (int)draw(2);
        corpus_insert(building, t);
        if (draw(5) == 0)
            tvxhelp_addtobrowser(building.c_str(), draw(2) ? 9 : 13, (pkg + "/" + t.name).c_str(), t.name.c_str(),
                                 t.description.c_str(), corpus_note, (int16_t)k);
    }
    for (const std::string &m : g_corpus_messages)
        std::fprintf(stderr, "%s\n", m.c_str());
    // Check and dump read the file under its building name, before the rename. Errors they report
    // do not stop the rename but make the result 1.
    HdbCheck check = hdb_check_file(building, hdb_compare_table, false);
    HdbDump dump = hdb_dump_file(building);
    if (!corpus_put_in_place(building, file))
        return 1;
    std::printf("%s: %zu topics, %zu index words, %lld records%s%s\n", file.c_str(),
                dump.trees[HDB_TOPIC_INDEX].size(), dump.trees[HDB_WORD_INDEX].size(), (long long)check.records,
                check.error.empty() ? "" : ", check: ", check.error.c_str());
    return g_corpus_messages.empty() && check.error.empty() && dump.error.empty() ? 0 : 1;
}

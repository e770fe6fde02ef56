/*
** Random inserts, replaces, deletes, browser and wizard changes against a
** plain in-memory model of what the fifteen trees should say. After every
** step the dump must equal the model's, the messages must be the model's,
** and the file must pass the independent checker with no block leaked.
** Ids start just below 0x8000, where the signed order of id-keyed trees and
** the unsigned order of index entries part ways.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "corpus/hdb_dump.h"
#include "hdb_check.h"
#include "hdb_write_support.h"

namespace {

using Lines = std::vector<std::string>;

// Keeps the insert as it was given. The clamping, cutting and slash changes happen in dump(), so a
// delete only has to drop this one entry.
struct Topic {
    uint32_t id;
    NewTopic given;
};

// The topic flag says which fields count: a topic entry uses name and desc, a folder uses count.
// sort applies to both.
struct Entry {
    bool topic;
    std::string name, desc;
    uint32_t count, sort;
};

const char kPrefixIsTopic[] = "browser entry prefix contains a help topic";

std::string cut(const std::string &s, size_t n)
{
    /* the same rule as the writer's, stated independently: never end between
       a lead byte and its continuation bytes */
    if (s.size() <= n)
        return s;
    // Since s is longer than n, s[n] is readable. It is the first byte that would be dropped, and
    // if it continues a character, k walks back to that character's lead byte.
    size_t k = n;
    while (k > 0 && ((unsigned char)s[k] & 0xC0) == 0x80)
        k--;
    unsigned char lead = (unsigned char)s[k];
    size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // For 79 x's followed by a three-byte character and n = 80, k stops at 79 and 79 + 3 > 80, so
    // 79 bytes are kept. If s[n] starts a character, k is still n and exactly n bytes are kept.
    return s.substr(0, k + len > n ? k : n);
}

// Turns "Student,LinearAlgebra,Det" into "Det,LinearAlgebra,Student". Empty parts keep their
// commas, and a name without a comma comes back unchanged.
std::string reversed(const std::string &name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t c; (c = name.find(',', start)) != std::string::npos; start = c + 1)
        parts.push_back(name.substr(start, c - start));
    parts.push_back(name.substr(start));
    std::string out;
    for (size_t i = parts.size(); i-- > 0;)
        out += parts[i] + (i ? "," : "");
    return out;
}

std::string slashes_to_commas(std::string s)
{
    std::replace(s.begin(), s.end(), '/', ',');
    return s;
}

// Each changing method returns the one message the real call should record, or an empty string on
// success. Its checks come before its changes, so a refused call leaves the dump as it was. Index
// 0 of browser and locations stands for trees 9 and 11, index 1 for trees 13 and 14.
struct Model {
    std::map<std::string, Topic> topics;
    // Keyed by depth byte plus path, as keys() builds them, so the map's order puts shallow
    // entries before deep ones.
    std::map<std::string, Entry> browser[2];
    // Topic name to the paths that show it, in the order they were added; dump() prints them in
    // that order.
    std::map<std::string, Lines> locations[2];
    std::map<std::string, std::string> wizard;
    // Must equal the start given to FixedIdStart, or the model and the database pick different ids
    // and their dumps sort differently.
    uint32_t start = 0;

    std::string name_of(uint32_t id) const
    {
        for (const auto &[n, t] : topics)
            if (t.id == id)
                return "#" + n;
        return "#?" + std::to_string(id);
    }

    // The name is checked first, then the aliases, then the words, and the first reason found is
    // the one reported. An empty name is refused, while empty aliases and words pass here and are
    // skipped when dump() builds the indexes.
    std::string insert(const NewTopic &t)
    {
        auto bad = [](const std::string &k) -> std::string {
            if (k.empty())
                return "empty key";
            return k.size() > 492 ? "key too long (at most 492 bytes)" : "";
        };
        std::string why = bad(t.name);
        for (const std::string &a : t.aliases)
            if (why.empty() && !a.empty())
                why = bad(a);
        for (const auto &w : t.words)
            if (why.empty() && !w.first.empty())
                why = bad(w.first);
        if (!why.empty())
            return "during insert of " + t.name + " - " + why;
        // Each insert searches from start again, not from the last id given. With start 0x7FF8 the
        // first topic gets 0x7FF9.
        uint32_t id = start;
        for (;;) {
            // After 0xFFFF comes 1, so 0 is not given out. The loop ends only while some id is
            // still free.
            id = id == 0xFFFF ? 1 : id + 1;
            bool used = false;
            // A topic being replaced is still in the map, so its old id counts as used: "sin" at
            // 0x7FF9 inserted again gets 0x7FFA, and 0x7FF9 is free for the next insert.
            for (const auto &[n, other] : topics)
                used |= other.id == id;
            if (!used)
                break;
        }
        topics[t.name] = {id, t};
        return "";
    }

    // Browser entries and locations that name the topic stay; only the trees derived from topics
    // change.
    std::string remove(const std::string &name)
    {
        if (!topics.erase(name))
            return "during delete of " + name + " - topic not found";
        return "";
    }

    /* The keys of a path: prefixes shortest first, then the whole path. */
    static std::vector<std::string> keys(const std::string &path)
    {
        // "a/b/c" gives "\1a", "\2a/b" and "\3a/b/c". A backslash shields the character after it,
        // so x\/y has no prefix and gives the single key "\1x\/y".
        std::vector<std::string> out;
        size_t depth = 1;
        for (size_t i = 0; i < path.size(); i++) {
            if (path[i] == '\\')
                i++;
            else if (path[i] == '/')
                out.push_back(std::string(1, (char)depth++) + path.substr(0, i));
        }
        out.push_back(std::string(1, (char)depth) + path);
        return out;
    }

    // A null topic asks for a folder. The path is refused if a prefix of it is a topic, or if it
    // would turn a folder that still has children into a topic.
    std::string add(int tree, const std::string &path, const char *topic, const std::string &desc, uint32_t sort)
    {
        auto &b = browser[tree == 9 ? 0 : 1];
        auto &loc = locations[tree == 9 ? 0 : 1];
        std::string fail = "during addtobrowser of " + path + " - " + kPrefixIsTopic;
        std::vector<std::string> k = keys(path);
        std::string whole = k.back();
        k.pop_back();
        for (const std::string &p : k)
            if (b.count(p) && b[p].topic)
                return fail;
        bool existed = b.count(whole) > 0;
        // A copy, because b[whole] is overwritten below while the old name and count are still
        // needed.
        Entry old = existed ? b[whole] : Entry{};
        if (existed && !old.topic && topic && old.count > 0)
            return fail;
        // Only a new entry raises the counts, and it raises them at each level above it: "a/b/c"
        // and then "a/d" in an empty browser leave "a" at 2 and "a/b" at 1.
        if (!existed)
            for (const std::string &p : k) {
                // A missing folder is created with this call's sort value; one that exists keeps
                // its own.
                if (!b.count(p))
                    b[p] = {false, "", "", 1, sort};
                else
                    b[p].count = std::min<uint32_t>(b[p].count + 1, 0xFFFF);
            }
        // The room for the description shrinks with the topic name: "sin" leaves 1016 bytes.
        if (topic)
            b[whole] = {true, topic, cut(desc, 1019 - strlen(topic)), 0, sort};
        else
            b[whole] = {false, "", "", existed && !old.topic ? old.count : 0, sort};
        // The old location goes before the new one is appended, so adding the same topic at the
        // same path again moves the path to the end of the list instead of listing it twice.
        if (existed && old.topic) {
            Lines &l = loc[old.name];
            auto it = std::find(l.begin(), l.end(), path);
            if (it != l.end())
                l.erase(it);
            if (l.empty())
                loc.erase(old.name);
        }
        if (topic)
            loc[topic].push_back(path);
        return "";
    }

    // A missing entry is reported before a prefix that is a topic, the order in which the two
    // messages must win. Removing a folder leaves the entries below it in place.
    std::string unbrowse(int tree, const std::string &path)
    {
        auto &b = browser[tree == 9 ? 0 : 1];
        auto &loc = locations[tree == 9 ? 0 : 1];
        std::string head = "during deletefrombrowser of " + path + " - ";
        std::vector<std::string> k = keys(path);
        std::string whole = k.back();
        k.pop_back();
        if (!b.count(whole))
            return head + "not found";
        for (const std::string &p : k)
            if (b.count(p) && b[p].topic)
                return head + kPrefixIsTopic;
        Entry e = b[whole];
        if (e.topic) {
            Lines &l = loc[e.name];
            auto it = std::find(l.begin(), l.end(), path);
            if (it == l.end())
                return head + "not found";
            l.erase(it);
            if (l.empty())
                loc.erase(e.name);
        }
        for (const std::string &p : k) {
            // The folder may have been removed on its own earlier, while this entry stayed below
            // it.
            if (!b.count(p))
                continue;
            // A folder goes with its last child. The count can also be 0 here, when a folder was
            // removed and added again above entries that stayed; decrementing would then wrap.
            if (b[p].count <= 1)
                b.erase(p);
            else
                b[p].count--;
        }
        b.erase(whole);
        return "";
    }

    /* The dump the database should have, trees 1 to 14. */
    std::vector<Lines> dump() const
    {
        // Slot 0 stays empty, as the test compares from tree 1. Lines must be pushed in each
        // tree's key order, since the comparison is line by line.
        std::vector<Lines> out(15);
        std::vector<const Topic *> by_id;
        for (const auto &[n, t] : topics)
            by_id.push_back(&t);
        // As signed 16-bit values 0x8000 is -32768, so it sorts before 0x7FFF here. The maps below
        // are keyed by the unsigned id and put 0x7FFF first.
        std::sort(by_id.begin(), by_id.end(), [](const Topic *a, const Topic *b) {
            return (int16_t)a->id < (int16_t)b->id;
        });
        std::map<std::string, std::map<uint32_t, uint32_t>> words;
        std::map<std::string, std::map<uint32_t, std::string>> names;
        std::map<std::string, std::map<uint32_t, bool>> rnames;
        for (const auto &[n, t] : topics) {
            const NewTopic &s = t.given;
            out[1].push_back(hdb_quote(n) + " -> #" + n + " active " + std::to_string(s.active));
            // When a word is given twice for one topic the first count stands. Counts are held to
            // 1..65535, so 70000 is indexed as 65535.
            for (const auto &[w, c] : s.words)
                if (!w.empty() && !words[w].count(t.id))
                    words[w][t.id] = (uint32_t)std::clamp(c, 1, 0xFFFF);
            // Only the name index gets the cut description; tree 2 below works from the full one.
            std::string d = cut(s.description, 80);
            names[n].emplace(t.id, d);
            // The topic's own name goes in before the aliases, and emplace keeps what is there. An
            // alias "a/b" on topic "a,b" therefore leaves the entry marked as own.
            if (n.find(',') != std::string::npos)
                rnames[reversed(n)].emplace(t.id, true);
            for (const std::string &a : s.aliases) {
                std::string c = slashes_to_commas(a);
                if (!c.empty())
                    names[c].emplace(t.id, d);
            }
            for (const std::string &a : s.aliases) {
                std::string c = slashes_to_commas(a);
                if (c.find(',') != std::string::npos)
                    rnames[reversed(c)].emplace(t.id, false);
            }
        }
        for (const Topic *t : by_id) {
            const NewTopic &s = t->given;
            std::string me = "#" + s.name;
            // A description that doesn't fit beside the name is dropped whole, not cut.
            bool with_desc = !s.description.empty() && s.name.size() + s.description.size() + 1 <= 1022;
            out[2].push_back(me + " " + hdb_quote(s.name) + " " + hdb_quote(with_desc ? s.description : ""));
            out[3].push_back(me + " " + hdb_quote(s.content));
            if (!s.parent.empty())
                out[4].push_back(me + " " + hdb_quote(s.parent));
            if (!s.words.empty()) {
                std::string l = me;
                // The words are listed as given, with repeats, unlike in the word index above.
                for (const auto &w : s.words)
                    l += " " + hdb_quote(w.first);
                out[8].push_back(l);
            }
            // A list holding only empty aliases still produces a record, even though the name
            // index skips them.
            if (!s.aliases.empty()) {
                std::string l = me;
                for (const std::string &a : s.aliases)
                    l += " " + hdb_quote(slashes_to_commas(a));
                out[10].push_back(l);
            }
        }
        for (const auto &[w, ids] : words) {
            uint32_t total = 0;
            std::string l;
            for (const auto &[id, c] : ids) {
                // The total is a three-byte field, so it stops at 0xFFFFFF. It adds the clamped
                // counts: 70000 and 3 make 65538.
                total = std::min<uint32_t>(total + c, 0xFFFFFF);
                l += " " + name_of(id) + " " + std::to_string(c);
            }
            out[5].push_back(hdb_quote(w) + " total " + std::to_string(total) + ":" + l);
        }
        for (const auto &[n, ids] : names) {
            std::string l = hdb_quote(n) + ":";
            for (const auto &[id, d] : ids)
                l += " " + name_of(id) + " " + hdb_quote(d);
            out[6].push_back(l);
        }
        for (const auto &[n, ids] : rnames) {
            std::string l = hdb_quote(n) + ":";
            for (const auto &[id, own] : ids)
                l += " " + name_of(id) + (own ? " own" : " alias");
            out[7].push_back(l);
        }
        for (int b = 0; b < 2; b++) {
            for (const auto &[k, e] : browser[b]) {
                // The first byte of the key is the depth and is printed as a number; the path
                // follows it.
                std::string l = std::to_string((unsigned char)k[0]) + " " + hdb_quote(k.substr(1));
                if (e.topic)
                    l += " topic " + hdb_quote(e.name) + " " + hdb_quote(e.desc) + " sort " + std::to_string(e.sort);
                else
                    l += " folder children " + std::to_string(e.count) + " sort " + std::to_string(e.sort);
                out[b ? 13 : 9].push_back(l);
            }
            for (const auto &[t, paths] : locations[b])
                for (const std::string &p : paths)
                    out[b ? 14 : 11].push_back(hdb_quote(t) + " = " + hdb_quote(p));
        }
        for (const auto &[n, v] : wizard)
            out[12].push_back(hdb_quote(n) + " = " + hdb_quote(v));
        return out;
    }
};

/* A small generator of its own, so every build draws the same steps. */
struct Draw {
    // The sequence depends on this seed alone, so adding, removing or reordering a draw in the
    // test changes every later step.
    uint64_t state;
    uint32_t operator()(uint32_t n)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The high bits are used because the low bits of such a generator repeat after short
        // periods. n must not be 0, so pick() needs a non-empty list.
        return (uint32_t)(state >> 33) % n;
    }
    template <class T>
    const T &pick(const std::vector<T> &v) { return v[(*this)(v.size())]; }
};

// Each step draws an operation, applies it to the model and to the file, and then compares
// messages and trees. Checking after each step pins a difference to the step that caused it.
TEST(WriteModel, RandomStepsMatchTheModel)
{
    const std::vector<std::string> names = {"sin", "cos", "plot", "plot,options", "LinearAlgebra,Det",
                                            "Student,LinearAlgebra,Det", "a,b", "tan", "\xC3\xA4rger"};
    const std::vector<std::string> words = {"plot", "curv", "sine", "matrix", "determin", "graph", "zeta"};
    // "plot" is also a topic name and several topics can share an alias, so one name index entry
    // can list more than one id. The empty alias exercises the skipping.
    const std::vector<std::string> aliases = {"sine", "det", "LA/Det", "p/o", "graph", "plot", ""};
    // The third one has a three-byte character across byte 80, where the name index cuts.
    const std::vector<std::string> descs = {"", "short", std::string(79, 'x') + "\xE2\x82\xAC tail",
                                            "\xC3\xA9t\xC3\xA9"};
    // Some paths are prefixes of others, so topics and folders compete for the same key; the
    // escaped slash must not split its path.
    const std::vector<std::string> paths = {"a", "a/b", "a/b/c", "a/d", "x\\/y", "m/n/o/p", "m/n"};
    const std::vector<std::string> btopics = {"sin", "plot", "cos"};

    FixedIdStart ids(0x7FF8);
    TempPath db("model.hdb");
    Model model;
    model.start = 0x7FF8;
    Draw draw{48};
    g_messages.clear();
    tvxhelp_create(db.c_str(), 1, nullptr, record_message);
    for (int step = 0; step < 300; step++) {
        std::string expect, what;
        uint32_t op = draw(100);
        // Out of 100 draws, 40 insert, 15 delete, 25 add to a browser, 12 remove from one and 8
        // change the wizard tree.
        if (op < 40) {
            NewTopic t;
            // About one insert in forty has an empty name and must be refused with "empty key".
            t.name = draw(40) ? draw.pick(names) : "";
            t.content = "content " + std::to_string(step) + (draw(4) ? "" : std::string("\r\n\x1A", 3));
            // The braces fix the order of the two draws, word first, which plain function
            // arguments would not. About one count in twenty is 70000, to reach the upper clamp.
            for (uint32_t n = draw(4); n > 0; n--)
                t.words.push_back({draw.pick(words), draw(20) ? (int)draw(4) + 1 : 70000});
            for (uint32_t n = draw(3); n > 0; n--)
                t.aliases.push_back(draw.pick(aliases));
            if (!draw(3))
                t.parent = draw.pick(names);
            t.description = draw.pick(descs);
            t.active = (int)draw(2);
            what = "insert " + t.name;
            expect = model.insert(t);
            insert_topic(db.str(), t);
        } else if (op < 55) {
            std::string n = draw.pick(names);
            what = "delete " + n;
            expect = model.remove(n);
            tvxhelp_delete(db.c_str(), n.c_str(), record_message);
        } else if (op < 80) {
            int tree = draw(3) ? 9 : 13;
            std::string p = draw.pick(paths), d = draw.pick(descs);
            // The pointer stays valid because pick() returns a reference into btopics, which
            // outlives the loop. One add in three passes null and makes a folder.
            const char *topic = draw(3) ? draw.pick(btopics).c_str() : nullptr;
            uint32_t sort = draw(3) * 100;
            what = "add " + p;
            expect = model.add(tree, p, topic, d, sort);
            tvxhelp_addtobrowser(db.c_str(), tree, p.c_str(), topic, d.empty() ? nullptr : d.c_str(),
                                 record_message, (int16_t)sort);
        } else if (op < 92) {
            int tree = draw(3) ? 9 : 13;
            std::string p = draw.pick(paths);
            what = "unbrowse " + p;
            expect = model.unbrowse(tree, p);
            tvxhelp_deletefrombrowser(db.c_str(), tree, p.c_str(), record_message);
        } else {
            std::string n = draw.pick(words), v = "value " + std::to_string(step);
            bool set = draw(3) != 0;
            what = "wizard " + n;
            if (set)
                model.wizard[n] = v;
            else
                model.wizard.erase(n);
            // A null value removes the word; removing one that isn't there is expected to give no
            // message.
            tvxhelp_addtowizard(db.c_str(), n.c_str(), set ? v.c_str() : nullptr, record_message);
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        // Compares the whole list, so an extra message fails the step just as a missing one does.
        // It is cleared afterwards so the next step starts empty.
        ASSERT_EQ(g_messages, expect.empty() ? Lines{} : Lines{expect});
        g_messages.clear();
        HdbDump dump = hdb_dump_file(db.str());
        ASSERT_EQ(dump.error, "");
        std::vector<Lines> want = model.dump();
        for (int t = 1; t < 15; t++)
            ASSERT_EQ(dump.trees[t], want[t]) << "tree " << t;
        HdbCheck check = hdb_check_file(db.str(), hdb_compare_table, false);
        ASSERT_EQ(check.error, "");
    }
}

}  // namespace

/*
 * Reads every record of a help database's fifteen trees into memory, closes the file and only then
 * turns the records into lines. Two passes are needed because trees refer to topics by a two-byte
 * id, and the names for those ids come from the topic records, which must all be known first.
 * Reasons for failure reach the dump through one global string, filled by the callback given to
 * mbtree_open. A dump that ends in an error carries the error alone, with no tree lines.
 */
#include "hdb_dump.h"

#include <cstdio>
#include <map>

#include "help/fields.h"
#include "help/hdb.h"
#include "host/fileio.h"

namespace {

struct Record {
    std::string key, data;
};

// Holds just the latest reason. The callback gets no context pointer, so the reason has to sit in
// a global, and hdb_dump_file clears it before each open so that an earlier dump's reason is not
// taken for its own.
std::string g_failure;
void note_failure(const char *reason) { g_failure = reason; }

std::vector<Record> records(mbtree *h, int tree)
{
    std::vector<Record> out;
    // Keys and data are copied by their lengths, not as C strings, since both can hold NUL bytes.
    mbtree_scan(h, tree,
                [](void *d, int32_t kl, const unsigned char *k, int32_t dl, const unsigned char *b) -> int32_t {
                    static_cast<std::vector<Record> *>(d)->push_back(
                        {std::string(reinterpret_cast<const char *>(k), (size_t)kl),
                         std::string(reinterpret_cast<const char *>(b), (size_t)dl)});
                    return 1;
                },
                &out);
    return out;
}

uint32_t u16(const std::string &s, size_t at)
{
    // A field that runs past the end gives 0xFFFFFFFF, which no two bytes can hold, so a short
    // record shows up in the dump as 4294967295 instead of stopping it.
    return at + 2 <= s.size() ? get_u16(reinterpret_cast<const unsigned char *>(&s[at])) : 0xFFFFFFFF;
}

/* The NUL-terminated text at pos, and pos moved past its NUL. */
std::string text_at(const std::string &s, size_t &pos)
{
    // pos may be at most s.size(). Without a NUL the rest of the string is the text, and pos ends
    // one past the size, which stops loops that test pos < size.
    size_t end = s.find('\0', pos);
    if (end == std::string::npos)
        end = s.size();
    std::string t = s.substr(pos, end - pos);
    pos = end + 1;
    return t;
}

std::string texts(const std::string &s)
{
    std::string out;
    // The bytes a, NUL, NUL, b give three texts, "a", "" and "b": an empty text in the middle is
    // kept, and a last one without its NUL still counts.
    for (size_t pos = 0; pos < s.size();)
        out += " " + hdb_quote(text_at(s, pos));
    return out;
}

// The position is the tree's number, so the order here must follow the numbering behind the HDB_
// constants.
const char *const kTreeNames[15] = {"attributes",     "topic index",       "topic records", "content",
                                    "parents",        "word index",        "name index",    "reversed names",
                                    "topic words",    "browser",           "topic aliases", "browser locations",
                                    "wizard",         "browser 2",         "browser 2 locations"};

}  // namespace

std::string hdb_quote(const std::string &bytes)
{
    std::string out = "\"";
    // The bytes are taken as unsigned: a negative char would widen to an int and print 0xE9 as
    // \xFFFFFFE9 instead of \xE9.
    for (unsigned char c : bytes) {
        // The backslash is escaped too, so that a text holding the four characters \x41 prints as
        // \\x41 and cannot be confused with an escaped byte.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c >= 0x20 && c < 0x7F) {
            out += (char)c;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out + "\"";
}

std::string HdbDump::text() const
{
    std::string out;
    if (!error.empty())
        return "error: " + error + "\n";
    for (int t = 0; t < 15; t++) {
        out += "tree " + std::to_string(t) + " " + kTreeNames[t] + "\n";
        for (const std::string &line : trees[t])
            out += "  " + line + "\n";
    }
    return out;
}

HdbDump hdb_dump_file(const std::string &path)
{
    HdbDump dump;
    int fd = host_file_ops()->open(path.c_str(), HOST_FILE_READ);
    if (fd < 0) {
        dump.error = "cannot open " + path;
        return dump;
    }
    g_failure.clear();
    mbtree *h = mbtree_open(fd, HDB_NUM_TREES, hdb_compare_table, note_failure);
    if (!h) {
        dump.error = g_failure.empty() ? "not a help database" : g_failure;
        host_file_ops()->close(fd);
        return dump;
    }
    std::vector<Record> all[15];
    for (int t = 0; t < 15; t++)
        all[t] = records(h, t);
    mbtree_close(h);
    host_file_ops()->close(fd);
    // Tested after the scans and the close: a reason reported by then discards all the records,
    // even though the database opened.
    if (!g_failure.empty()) {
        dump.error = g_failure;
        return dump;
    }

    std::map<uint32_t, std::string> names;
    for (const Record &r : all[HDB_TOPIC_RECORDS]) {
        size_t pos = 0;
        names[u16(r.key, 0)] = text_at(r.data, pos);
    }
    // An id that no topic record carries prints as #? and its number, such as #?4711, so a
    // dangling reference stays visible.
    auto id = [&](uint32_t v) {
        auto it = names.find(v);
        return it == names.end() ? "#?" + std::to_string(v) : "#" + it->second;
    };
    auto key_id = [&](const Record &r) { return id(u16(r.key, 0)); };

    for (int t = 0; t < 15; t++) {
        std::vector<std::string> &lines = dump.trees[t];
        for (const Record &r : all[t]) {
            std::string line;
            switch (t) {
            case HDB_TOPIC_INDEX:
                line = hdb_quote(r.key) + " -> " + id(u16(r.data, 0)) + " active " + std::to_string(u16(r.data, 2));
                // The two numbers take four bytes; a record of another length has its size added
                // to the line.
                if (r.data.size() != 4)
                    line += " (" + std::to_string(r.data.size()) + " bytes)";
                break;
            case HDB_TOPIC_RECORDS:
            case HDB_PARENTS:
            case HDB_TOPIC_WORDS:
            case HDB_TOPIC_ALIASES:
                line = key_id(r) + texts(r.data);
                break;
            case HDB_CONTENT:
                line = key_id(r) + " " + hdb_quote(r.data);
                break;
            case HDB_WORD_INDEX: {
                line = hdb_quote(r.key) + " total " +
                       std::to_string(r.data.size() >= 3 ? get_u24(reinterpret_cast<const unsigned char *>(r.data.data())) : 0) + ":";
                // After a three-byte total come pairs of four bytes, an id and a number. Eleven
                // bytes hold (11 - 3) / 4 = 2 pairs; twelve would leave one over and be marked
                // damaged.
                for (size_t p = 3; p + 4 <= r.data.size(); p += 4)
                    line += " " + id(u16(r.data, p)) + " " + std::to_string(u16(r.data, p + 2));
                if (r.data.size() < 3 || (r.data.size() - 3) % 4)
                    line += " (damaged)";
                break;
            }
            case HDB_NAME_INDEX: {
                line = hdb_quote(r.key) + ":";
                // Entries vary in length, a two-byte id and then a NUL-terminated text, so text_at
                // moves p on to the next id.
                for (size_t p = 0; p + 2 <= r.data.size();) {
                    std::string who = id(u16(r.data, p));
                    p += 2;
                    line += " " + who + " " + hdb_quote(text_at(r.data, p));
                }
                break;
            }
            case HDB_REVERSED_NAMES:
                line = hdb_quote(r.key) + ":";
                for (size_t p = 0; p + 3 <= r.data.size(); p += 3)
                    line += " " + id(u16(r.data, p)) + (r.data[p + 2] == 1 ? " own" : r.data[p + 2] == 0 ? " alias" : " flag " + std::to_string((unsigned char)r.data[p + 2]));
                break;
            case HDB_BROWSER:
            case HDB_BROWSER2: {
                // The first byte of the key is the depth, printed as a number; the rest is text.
                unsigned depth = r.key.empty() ? 0 : (unsigned char)r.key[0];
                line = std::to_string(depth) + " " + hdb_quote(r.key.substr(r.key.empty() ? 0 : 1));
                // A first byte other than 0 marks a topic, whose sort number follows two texts:
                // with "a" and "b" these start at 1 and 3, and the number is at 5. A folder has
                // its numbers at fixed places, 1 and 4.
                if (!r.data.empty() && r.data[0] != 0) {
                    size_t p = 1;
                    std::string topic = text_at(r.data, p);
                    std::string desc = text_at(r.data, p);
                    line += " topic " + hdb_quote(topic) + " " + hdb_quote(desc) + " sort " + std::to_string(u16(r.data, p));
                } else {
                    line += " folder children " + std::to_string(u16(r.data, 1)) + " sort " + std::to_string(u16(r.data, 4));
                }
                break;
            }
            default:   /* attributes, locations, wizard: text to text */
                line = hdb_quote(r.key) + " = " + hdb_quote(r.data);
                break;
            }
            lines.push_back(line);
        }
    }
    return dump;
}

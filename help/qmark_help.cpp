/*
** "?topic" input lines: "?x" asks for the help page of x, "??x" for its
** usage section, "???x" for its examples. Operators have no page of their
** own name, so a few exact texts map to the topics that explain them; any
** other text becomes a topic whose index separators are commas, as help
** topic names are written.
**
** Lines are cut at QMARK_LINE_MAX and topics at QMARK_TOPIC_MAX bytes,
** always between two UTF-8 characters, so a cut never leaves half of one.
*/
#include <string.h>

#include <string>

#include "core/utf8.h"
#include "help/help_request.h"

namespace {

bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

/* A character that may follow the question marks of a section: no control
   character (the bytes of UTF-8 letters count as printable). */
bool printable(unsigned char c) { return c >= 32; }

struct Exact {
    const char *line;
    const char *topic;
};

const Exact kExact[] = {
    {"?", "help"},       {"?'", "uneval"},     {"?.", "dot"},     {"?\"", "string"}, {"?,", "comma"},
    {"?:=", "assignment"}, {"?%", "ditto"},    {"?$", "dollar"},  {"?-", "arithop"}, {"?+", "arithop"},
    {"?*", "arithop"},   {"?/", "arithop"},    {"?**", "arithop"}, {"?^", "arithop"},
};

} // namespace

void TranslateQMarkHelp(const char *line, const char **topic, const char **section)
{
    static char topicBuffer[QMARK_TOPIC_MAX + 1];
    const unsigned char *p = reinterpret_cast<const unsigned char *>(line ? line : "?");
    *section = nullptr;
    if (p[0] == '?' && p[1] == '?' && p[2] == '?') {
        if (printable(p[3])) {
            *section = "examples";
            p += 2;
        } else {
            *section = "usage";
            p += 1;
        }
    } else if (p[0] == '?' && p[1] == '?' && printable(p[2])) {
        *section = "usage";
        p += 1;
    }

    std::string text;
    for (; *p && text.size() < QMARK_LINE_MAX + 4; p++)
        if (!white((char)*p))
            text += (char)*p;
    text.resize(utf8Cut(text.data(), text.size(), QMARK_LINE_MAX));
    if (text.empty() || text[0] != '?')
        text.insert(text.begin(), '?');

    if (text == "?;" || text == "?:") {
        *topic = ";";
        return;
    }
    if (text == "?::") {
        *topic = "procedure,paramtype";
        return;
    }
    if (text.size() > 1 && (text.back() == ':' || text.back() == ';'))
        text.pop_back();
    if (text == "?`") {
        *topic = "symbol";
        return;
    }
    std::string plain;
    for (char c : text)
        if (c != '`')
            plain += c;
    for (const Exact &e : kExact) {
        if (plain == e.line) {
            *topic = e.topic;
            return;
        }
    }

    std::string out;
    for (size_t i = 1; i < plain.size(); i++) {
        char c = plain[i];
        if (c == ',' || c == '/' || c == '[') {
            out += ',';
        } else if (c == ':' && i + 1 < plain.size() && plain[i + 1] == '-') {
            out += ',';
            i++;
        } else if (c != '\'' && c != '.' && c != ']') {
            out += c;
        }
    }
    out.resize(utf8Cut(out.data(), out.size(), QMARK_TOPIC_MAX));
    memcpy(topicBuffer, out.c_str(), out.size() + 1);
    *topic = topicBuffer;
}

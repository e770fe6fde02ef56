/*
** The index words of a worksheet, for inserting it as a help topic.
**
** Only the text a reader sees is indexed: the strings of TEXT and TVXTEXT
** objects of a classic worksheet, the character data of an XML worksheet's
** Text-field elements (with the inline elements inside them). The text goes
** to the word scanner in pieces of at most PIECE_MAX bytes, cut after a
** character that is no letter so that no word is split between two pieces.
**
** Worksheets come from files and kernels: the XML walk keeps its nesting in
** a counter, never on the stack, and stops at the end of the text wherever
** it is.
*/
#include <string.h>

#include "help/help_request.h"

namespace {

enum { PIECE_MAX = 1023 };

/* Collects text and hands it to the scanner in pieces. */
class Pieces {
public:
    explicit Pieces(WordScanner *scanner) : scanner_(scanner) {}

    void add(unsigned char c)
    {
        if (dropping_) {
            if (wordchar_isletter(c))
                return;
            dropping_ = false;
        }
        if (length_ == PIECE_MAX)
            cut();
        if (dropping_ && wordchar_isletter(c))
            return;
        dropping_ = false;
        buffer_[length_++] = (char)c;
    }

    /* Ends the piece of one string or stretch of character data. */
    void end()
    {
        scan(length_);
        dropping_ = false;
    }

private:
    void cut()
    {
        size_t at = length_;
        while (at > 0 && wordchar_isletter((unsigned char)buffer_[at - 1]))
            at--;
        if (at == 0) {
            /* one run of letters fills the buffer: no word to keep */
            length_ = 0;
            dropping_ = true;
            return;
        }
        size_t rest = length_ - at;
        scan(at);
        memmove(buffer_, buffer_ + at, rest);
        length_ = rest;
    }

    void scan(size_t n)
    {
        if (n == 0)
            return;
        char saved = buffer_[n];
        buffer_[n] = 0;
        wordscanner_string(scanner_, buffer_);
        buffer_[n] = saved;
        if (n == length_)
            length_ = 0;
    }

    WordScanner *scanner_;
    char buffer_[PIECE_MAX + 1] = {};
    size_t length_ = 0;
    bool dropping_ = false;
};

bool starts(const char *p, const char *word) { return strncmp(p, word, strlen(word)) == 0; }

/* A "<" followed directly by the name, and then no more of a name. */
bool element_named(const char *p, const char *name)
{
    size_t n = strlen(name);
    if (p[0] != '<' || strncmp(p + 1, name, n) != 0)
        return false;
    char c = p[1 + n];
    return c == 0 || c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* Classic: the first string of every TEXT and TVXTEXT object. */
void index_classic(const char *p, Pieces &pieces)
{
    while ((p = strchr(p, '{')) != nullptr) {
        p++;
        if (!starts(p, "TEXT") && !starts(p, "TVXTEXT"))
            continue;
        while (*p && *p != '"' && *p != '}')
            p++;
        if (*p != '"')
            continue;
        for (p++; *p && *p != '"'; p++) {
            if (*p == '\r' || *p == '\n')
                continue;
            if (*p == '\\' && p[1]) {
                p++;
                pieces.add(*p == 'r' || *p == 'n' ? ' ' : (unsigned char)*p);
            } else {
                pieces.add((unsigned char)*p);
            }
        }
        pieces.end();
    }
}

/* Passes the tag at p ("<" ...) and tells whether it closes itself. */
const char *pass_tag(const char *p, bool *complete)
{
    bool question = p[1] == '?' || p[1] == '!';
    const char *end = strchr(p, '>');
    if (!end) {
        *complete = true;
        return p + strlen(p);
    }
    *complete = question || (end > p && end[-1] == '/');
    return end + 1;
}

} // namespace

/* Character data up to the next "<" or the end. */
static const char *xml_index_character_data(const char *p, Pieces &pieces)
{
    for (; *p && *p != '<'; p++) {
        if (starts(p, "&gt;")) {
            pieces.add('>');
            p += 3;
        } else if (starts(p, "&lt;")) {
            pieces.add('<');
            p += 3;
        } else {
            pieces.add((unsigned char)*p);
        }
    }
    pieces.end();
    return p;
}

/* Passes an element whole, nested ones included. */
static const char *xml_skip_element(const char *p)
{
    bool complete;
    p = pass_tag(p, &complete);
    size_t depth = complete ? 0 : 1;
    while (depth > 0 && *p) {
        p = strchr(p, '<');
        if (!p)
            return "";
        if (p[1] == '/') {
            p = pass_tag(p, &complete);
            depth--;
        } else {
            p = pass_tag(p, &complete);
            if (!complete)
                depth++;
        }
    }
    return p;
}

/* A Text-field's text, and that of the inline elements inside it; other
   elements inside it are passed over whole. */
static const char *xml_index_text_element(const char *p, Pieces &pieces)
{
    static const char *const inlines[] = {"Taskdata-inline", "Metadata-tag", "Font", "Hyperlink"};
    bool complete;
    p = pass_tag(p, &complete);
    size_t depth = complete ? 0 : 1;
    while (depth > 0 && *p) {
        p = xml_index_character_data(p, pieces);
        if (!*p)
            break;
        if (p[1] == '/') {
            p = pass_tag(p, &complete);
            depth--;
            continue;
        }
        bool inline_element = false;
        for (const char *name : inlines)
            inline_element = inline_element || element_named(p, name);
        if (inline_element) {
            p = pass_tag(p, &complete);
            if (!complete)
                depth++;
        } else {
            p = xml_skip_element(p);
        }
    }
    return p;
}

WordListEntry *worksheetToWordlist(MemArea *area, const char *text)
{
    WordScanner *scanner = wordscanner_start(area, 0);
    if (!scanner || !text)
        return scanner ? wordscanner_end(scanner) : nullptr;
    Pieces pieces(scanner);
    const char *p = text;
    // The UTF-8 mark that tools on Windows write before an XML declaration
    // would otherwise make the page classic, and none of its text indexed.
    if (starts(p, "\xEF\xBB\xBF"))
        p += 3;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        p++;
    if (!starts(p, "<?xml")) {
        index_classic(p, pieces);
    } else {
        while ((p = strchr(p, '<')) != nullptr) {
            if (element_named(p, "Text-field"))
                p = xml_index_text_element(p, pieces);
            else
                p++;
        }
    }
    return wordscanner_end(scanner);
}

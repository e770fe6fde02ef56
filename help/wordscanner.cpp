/*
** The word scanner and its parser: folding, stop words, suffix stripping,
** counting; and the normal form of topic names.
*/
#include "help/wordscanner.h"

#include "core/keytable.h"

#include <string.h>

// Turns text into a list of distinct folded words with their counts and, apart from that, rewrites
// topic names in place. A scan is one start, a string call for each text, and one end. The parser
// cuts each text into words and hands them to a callback, which finds or adds an entry through the
// scanner's word table and links new entries in order. Parser and tables go away at the end of the
// scan, while the entries stay in the caller's area for as long as it lives.
const char *const WordStopList[] = {
    "the", "then", "that", "there", "this", "than", "who", "what", "where", "when", "which", "should",
    "could", "would", "are", "been", "being", "has", "was", "and", "or", "not", "see", "call", "one",
    "two", "three", "for", "from", "is", "be", "as", "to", "if", "so", "of", "or", "in", "an", "it",
    "its", "by", "on",
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
    "u", "v", "w", "x", "y", "z", nullptr};

// The order of rows does not matter, since the parser looks endings up by key and tries longer
// ones first. Rows with a replacement undouble a consonant: "programming" loses "mming" and gains
// "m", so it meets "programs" under "program".
const WordSuffix WordSuffixTable[] = {
    {"s", nullptr},       {"y", nullptr},       {"e", nullptr},      {"ed", nullptr},
    {"er", nullptr},      {"es", nullptr},      {"ly", nullptr},     {"ion", nullptr},
    {"ing", nullptr},     {"ent", nullptr},     {"ive", nullptr},    {"ies", nullptr},
    {"ives", nullptr},    {"ived", nullptr},    {"ings", nullptr},   {"izer", nullptr},
    {"iser", nullptr},    {"ization", nullptr}, {"nning", "n"},      {"lling", "l"},
    {"tting", "t"},       {"nn", "n"},          {"tt", "t"},         {"ised", nullptr},
    {"mming", "m"},       {"gging", "g"},       {"ssing", ""},       {"nnings", "n"},
    {"llings", "l"},      {"ttings", "t"},      {"mmings", "m"},     {"ggings", "g"},
    {"ssings", ""},       {"ll", "l"},          {"ized", nullptr},   {"ions", nullptr},
    {nullptr, nullptr}};

namespace {

// Rounds a byte count up to whole ALGEB-sized units: with 8-byte units, 9 bytes take 2.
ALGEB words_for(size_t bytes)
{
    return (ALGEB)((bytes + sizeof(ALGEB) - 1) / sizeof(ALGEB));
}

}  // namespace

// Lives inside its own area, so disposing of that area frees the parser too.
struct WordParser {
    MemArea *area;          /* "wparse" */
    StrKeyTable *stopwords;
    // Maps an ending to its replacement text, or to null when it is just cut.
    StrKeyTable *suffixes;
    WordFunction fn;
    void *data;
};

struct WordScanner {
    MemArea *area;          /* the caller's: the entries live there */
    // Maps a word to its WordListEntry, so a repeat raises the count without walking the list.
    StrKeyTable *words;
    WordListEntry *head, *tail;
    WordParser *parser;
};

WordParser *wordparser_create(const WordSuffix *suffixes, const char *const *stopwords, WordFunction fn, void *data)
{
    MemArea *area = area_create(0, "wparse");
    WordParser *p = reinterpret_cast<WordParser *>(WordAlloc(area, words_for(sizeof(WordParser))));
    if (!p) {
        area_dispose(area);
        return nullptr;
    }
    p->area = area;
    p->fn = fn;
    p->data = data;
    p->stopwords = StrKeyTableCreate("stopwords", nullptr);
    p->suffixes = StrKeyTableCreate("suffixes", nullptr);
    if (!p->stopwords || !p->suffixes) {
        wordparser_dispose(p);
        return nullptr;
    }
    // Null picks the default list, whereas a list holding just its terminator means no stop words.
    for (const char *const *w = stopwords ? stopwords : WordStopList; *w; w++)
        StrKeyTableInsert(p->stopwords, *w, nullptr);
    // The table keeps the replacement pointers themselves, so a caller's replacement strings must
    // outlive the parser. They are read and never written through.
    for (const WordSuffix *s = suffixes ? suffixes : WordSuffixTable; s->suffix; s++)
        StrKeyTableInsert(p->suffixes, s->suffix, const_cast<char *>(s->replacement));
    return p;
}

void wordparser_dispose(WordParser *parser)
{
    if (!parser)
        return;
    // The tables go first, because their pointers are in the parser, which the area's disposal
    // frees.
    StrKeyTableDispose(parser->stopwords);
    StrKeyTableDispose(parser->suffixes);
    area_dispose(parser->area);
}

/* The longest suffix tried for a word of n characters; at least four
   characters stay in front of what is cut. */
static int longest_suffix(size_t n)
{
    if (n >= 11)
        return 5;
    if (n == 10)
        return 4;
    if (n >= 7)
        return 3;
    if (n == 6)
        return 2;
    return n == 5 ? 1 : 0;
}

// Anything that is not a letter ends a word, digits included: "plot3d" gives "plot" and "d", and
// the default stop list then drops "d".
void wordparser_scan(WordParser *parser, const char *text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    char word[WORD_MAX + 1];
    while (*p) {
        while (*p && !wordchar_isletter(*p))
            p++;
        if (!*p)
            break;
        size_t n = 0;
        // One letter can fold to two bytes, such as "ss". A letter is therefore taken only while n
        // is at most 125, which leaves n at 127 at most and room for the NUL.
        for (; *p && wordchar_isletter(*p); p++) {
            if (n > WORD_MAX - 2)
                continue;   /* full: the rest of the run is skipped */
            for (const char *f = wordchar_fold(*p); *f; f++)
                word[n++] = *f;
        }
        word[n] = 0;
        // Stop words are matched on the folded word before any ending is cut; the stripped form is
        // not checked again.
        if (StrKeyTableLookup(parser->stopwords, word, nullptr))
            continue;
        for (int k = longest_suffix(n); k >= 1; k--) {
            void *replacement;
            // The tail of the word is already NUL-terminated, so it serves as the key without a
            // copy.
            if (StrKeyTableLookup(parser->suffixes, word + n - (size_t)k, &replacement)) {
                word[n - (size_t)k] = 0;
                // The result fits because no default replacement is longer than its ending; a
                // caller's table must keep to that too.
                if (replacement)
                    strcat(word, static_cast<const char *>(replacement));
                break;
            }
        }
        parser->fn(parser->data, word);
    }
}

// The parser's callback, with the scanner as its data.
static void wordscanner_count_word(void *data, const char *word)
{
    WordScanner *s = static_cast<WordScanner *>(data);
    void *found;
    if (StrKeyTableLookup(s->words, word, &found)) {
        static_cast<WordListEntry *>(found)->count++;
        return;
    }
    size_t len = strlen(word);
    WordListEntry *e = reinterpret_cast<WordListEntry *>(WordAlloc(s->area, words_for(sizeof(WordListEntry))));
    char *text = reinterpret_cast<char *>(WordAlloc(s->area, words_for(len + 1)));
    if (!e || !text)
        return;   /* memory gone: the word goes uncounted rather than the scan down */
    // The word passed in sits in the parser's stack buffer, which the next word overwrites, so the
    // entry needs its own copy.
    memcpy(text, word, len + 1);
    e->count = 1;
    e->next = nullptr;
    e->word = text;
    StrKeyTableInsert(s->words, text, e);
    if (s->tail)
        s->tail->next = e;
    else
        s->head = e;
    s->tail = e;
}

WordScanner *wordscanner_start(MemArea *area, int32_t plain)
{
    static const char *const no_words[] = {nullptr};
    static const WordSuffix no_suffixes[] = {{nullptr, nullptr}};
    if (!area)
        return nullptr;
    WordScanner *s = reinterpret_cast<WordScanner *>(WordAlloc(area, words_for(sizeof(WordScanner))));
    if (!s)
        return nullptr;
    s->area = area;
    s->head = s->tail = nullptr;
    s->words = StrKeyTableCreate("wordscanner", nullptr);
    // A plain scan passes empty tables rather than null, which would select the defaults.
    s->parser = plain ? wordparser_create(no_suffixes, no_words, wordscanner_count_word, s)
                      : wordparser_create(nullptr, nullptr, wordscanner_count_word, s);
    if (!s->words || !s->parser) {
        StrKeyTableDispose(s->words);
        wordparser_dispose(s->parser);
        return nullptr;
    }
    return s;
}

/* A front end hands over what the user typed: a scanner it could not start
   (null), a missing text, or a text after the scan ended count no words. */
int32_t wordscanner_string(WordScanner *scanner, const char *text)
{
    if (scanner && scanner->parser && text)
        wordparser_scan(scanner->parser, text);
    return 0;
}

WordListEntry *wordscanner_end(WordScanner *scanner)
{
    if (!scanner)
        return nullptr;
    StrKeyTableDispose(scanner->words);
    wordparser_dispose(scanner->parser);
    // The cleared parser pointer is what makes a later wordscanner_string count nothing.
    scanner->words = nullptr;
    scanner->parser = nullptr;
    return scanner->head;
}

static bool is_separator(unsigned char c)
{
    return c == ',' || c == '/' || c == '[' || c == ']';
}

/* White space as isspace finds it in the C locale. The topic is UTF-8, and
   an embedding program's code-page locale calls 0xA0 a space, which is the
   second byte of many a character (a grave, Cyrillic Er, kana). */
static bool is_white(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A separator is only remembered, and its comma is written when the next kept byte arrives. That
// merges runs, even with blanks between, and drops trailing ones: "plot [ color ]" becomes
// "plot,color". A leading separator does yield a comma. Each comma stands for a byte already read,
// so the writing never overtakes the reading.
char *topic_normal(char *text)
{
    unsigned char *in = reinterpret_cast<unsigned char *>(text), *out = in;
    bool pending = false;
    for (; *in; in++) {
        if (is_white(*in))
            continue;
        if (is_separator(*in)) {
            pending = true;
            continue;
        }
        if (pending)
            *out++ = ',';
        pending = false;
        *out++ = *in;
    }
    *out = 0;
    return text;
}

/*
** The word scanner: help text in, the distinct index words of a topic with
** their counts out. Bytes are read as ISO 8859-1 and folded to lower-case
** unaccented letters; with the default tables common English words are
** dropped and a few endings stripped, so the forms of a word meet under
** one index word. Index and query go through the same folding.
*/
#ifndef TAVIX_HELP_WORDSCANNER_H
#define TAVIX_HELP_WORDSCANNER_H

#include <stdint.h>

#include "core/memarea.h"

enum { WORD_MAX = 127 };   /* longest index word, in bytes */

typedef struct WordListEntry {
    int32_t count;                 /* occurrences, at least 1 */
    struct WordListEntry *next;    /* in order of first occurrence */
    char *word;                    /* NUL-terminated, in the scanner's area */
} WordListEntry;

typedef struct WordScanner WordScanner;
typedef struct WordParser WordParser;
typedef void (*WordFunction)(void *data, const char *word);

/* Suffix pairs end with a null suffix; a null replacement cuts the suffix. */
typedef struct WordSuffix {
    const char *suffix;
    const char *replacement;
} WordSuffix;

#ifdef __cplusplus
extern "C" {
#endif

/* plain 0: stop words and suffixes of the default tables; otherwise words
   are only folded. The scanner and its entries come from the area. */
FRONTCORE_API WordScanner *wordscanner_start(MemArea *area, int32_t plain);
/* Counts the words of one text; words never run on into the next text. */
FRONTCORE_API int32_t wordscanner_string(WordScanner *scanner, const char *text);
/* Ends the scan; the entries stay in the area. Null when no word was seen. */
FRONTCORE_API WordListEntry *wordscanner_end(WordScanner *scanner);

/* Removes white space and turns each run of the separators , / [ ] into one
   comma (none at the end); returns the text, changed in place. */
char *topic_normal(char *text);

int wordchar_isletter(unsigned char c);
/* The folded text of a letter, or null. */
const char *wordchar_fold(unsigned char c);

/* Null tables take the defaults; the stop word list ends with a null. */
WordParser *wordparser_create(const WordSuffix *suffixes, const char *const *stopwords, WordFunction fn,
                              void *data);
void wordparser_scan(WordParser *parser, const char *text);
void wordparser_dispose(WordParser *parser);

extern const WordSuffix WordSuffixTable[];
extern const char *const WordStopList[];

#ifdef __cplusplus
}
#endif

#endif

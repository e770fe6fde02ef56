/*
** The word scanner over a table of texts, and the normal form of topics.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help/wordscanner.h"
#include "tests/host/scoped_locale.h"

namespace {

/* "word:count" for each entry, in list order. */
std::vector<std::string> scan_words(const std::vector<std::string> &texts, int plain)
{
    MemArea *area = area_create(0, "wordscanner test");
    WordScanner *s = wordscanner_start(area, plain);
    for (const std::string &t : texts)
        wordscanner_string(s, t.c_str());
    std::vector<std::string> out;
    for (WordListEntry *e = wordscanner_end(s); e; e = e->next)
        out.push_back(std::string(e->word) + ":" + std::to_string(e->count));
    area_dispose(area);
    return out;
}

using Words = std::vector<std::string>;

}  // namespace

TEST(WordScanner, IndexWords)
{
    struct Case {
        const char *what;
        std::vector<std::string> texts;
        int plain;
        Words want;
    } cases[] = {
        {"stop words and endings", {"The Plotting of Curves"}, 0, {"plott:1", "curv:1"}},
        {"five-letter suffix at 11", {"programming"}, 0, {"program:1"}},
        {"three letters at most for 7", {"running"}, 0, {"runn:1"}},
        {"Latin-1 fold, then the e", {"Gr\xF6\xDF" "e"}, 0, {"gross:1"}},
        {"digits are no letters", {"x2"}, 0, {}},
        {"plain keeps everything", {"The Plotting"}, 1, {"the:1", "plotting:1"}},
        {"counts in first-seen order", {"solve Solve SOLVE plot solve"}, 0, {"solv:4", "plot:1"}},
        {"words end with a text", {"ab", "cd"}, 1, {"ab:1", "cd:1"}},
        /* 4 letters are never stripped, 5 lose one, 6 two, 10 four */
        {"suffix window", {"sets tests tested worked integrated sizes"}, 0,
         {"sets:1", "test:2", "work:1", "integrat:1", "size:1"}},
        /* the doubled-consonant pairs need words of 11 letters or more */
        {"replacements", {"controlling resubmitting reprocessing planning"}, 0,
         {"control:1", "resubmit:1", "reproce:1", "plann:1"}},
        {"ae, thorn and eth stay single letters", {"\xC6on \xDE" "orn \xD0" "at"}, 1,
         {"aeon:1", "\xFEorn:1", "\xF0" "at:1"}},
        {"UTF-8 letters split at their second byte", {"gr\xC3\xBCn"}, 1, {"gra:1", "n:1"}},
        {"punctuation separates", {"sin(x)+cos(x)=1"}, 0, {"sin:1", "cos:1"}},
        {"or is a stop word", {"either or neither"}, 0, {"eith:1", "neith:1"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scan_words(c.texts, c.plain), c.want) << c.what;
}

TEST(WordScanner, LongRunsAreCut)
{
    /* 300 letters: one word of 126 characters, nothing for the rest */
    Words w = scan_words({std::string(300, 'q') + " end"}, 1);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0], std::string(126, 'q') + ":1");
    EXPECT_EQ(w[1], "end:1");
    /* a last letter that folds to two characters makes 127 */
    Words ss = scan_words({std::string(125, 'q') + "\xDF\xDF"}, 1);
    ASSERT_EQ(ss.size(), 1u);
    EXPECT_EQ(ss[0], std::string(125, 'q') + "ss:1");
}

TEST(WordScanner, FoldTableHas114Letters)
{
    int letters = 0;
    for (int c = 0; c < 256; c++)
        letters += wordchar_isletter((unsigned char)c);
    EXPECT_EQ(letters, 114);
    EXPECT_EQ(wordchar_fold(0xD7), nullptr);
    EXPECT_EQ(wordchar_fold(0xF7), nullptr);
    EXPECT_STREQ(wordchar_fold(0xFF), "y");
}

TEST(WordScanner, EmptyTextHasNoWords)
{
    MemArea *area = area_create(0, "wordscanner test");
    WordScanner *s = wordscanner_start(area, 0);
    wordscanner_string(s, "");
    wordscanner_string(s, "the of 42 !!");
    EXPECT_EQ(wordscanner_end(s), nullptr);
    area_dispose(area);
}

/* What a front end may hand over as the user's search: no area, no
   scanner, no text, or text after the scan ended. None is a word, and the
   words of the texts around them are kept. */
TEST(WordScanner, MissingArgumentsCountNoWords)
{
    EXPECT_EQ(wordscanner_start(nullptr, 0), nullptr);
    EXPECT_EQ(wordscanner_string(nullptr, "alpha"), 0);
    EXPECT_EQ(wordscanner_end(nullptr), nullptr);
    MemArea *area = area_create(0, "wordscanner test");
    WordScanner *s = wordscanner_start(area, 0);
    EXPECT_EQ(wordscanner_string(s, nullptr), 0);
    wordscanner_string(s, "alpha");
    Words words;
    for (WordListEntry *e = wordscanner_end(s); e; e = e->next)
        words.push_back(std::string(e->word) + ":" + std::to_string(e->count));
    EXPECT_EQ(words, Words{"alpha:1"});
    EXPECT_EQ(wordscanner_string(s, "beta"), 0);
    area_dispose(area);
}

TEST(TopicNormal, Table)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"plot [ options ]", "plot,options"},
        {"a / b", "a,b"},
        {",x,", ",x"},
        {"Linear Algebra, Det", "LinearAlgebra,Det"},
        {"a,/,[b]]", "a,b"},
        {"\t", ""},
        {",", ""},
    };
    for (const Case &c : cases) {
        std::string s = c.in;
        EXPECT_STREQ(topic_normal(s.data()), c.out) << c.in;
    }
}

/* Topics are UTF-8: a byte of a multibyte character is never white space,
   whatever the embedding program's locale says of it as a code-page
   character (0xA0, the no-break space of the Western Windows code pages,
   is the second byte of "\xC3\xA0", "\xD0\xA0" and many a Japanese kana). */
TEST(TopicNormal, KeepsEveryByteOfUtf8TopicsInEveryLocale)
{
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"voil\xC3\xA0", "voil\xC3\xA0"},
        {"\xD0\xA0\xD1\x8F\xD0\xB4 / x", "\xD0\xA0\xD1\x8F\xD0\xB4,x"},
        {"\xE3\x81\xA0 \xE3\x81\x8C", "\xE3\x81\xA0\xE3\x81\x8C"},
        {"a\xC2\xA0" "b\xC2\x85", "a\xC2\xA0" "b\xC2\x85"},
    };
    std::vector<const char *> locales = testlocale::Available();
    locales.insert(locales.begin(), "C");
    for (const char *locale : locales) {
        testlocale::Scoped scope(locale);
        for (const Case &c : cases) {
            std::string s = c.in;
            EXPECT_STREQ(topic_normal(s.data()), c.out) << c.in << " in " << locale;
        }
    }
}

// The input highlighter: classes per character and the state carried to the
// next line.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "connection/highlight.h"

namespace {

// One letter per class, so that a row reads like the line it colours:
// . default (0)  v variable (1)  p prompt (6)  k keyword (13)  d declaration (14)
// f flow (15)  x exception (16)  q special or quoted name (18)  s string (19)
// y system (23)  c comment (24)
char letterOf(int cls)
{
    switch (cls) {
    case 0: return '.';
    case 1: return 'v';
    case 6: return 'p';
    case 13: return 'k';
    case 14: return 'd';
    case 15: return 'f';
    case 16: return 'x';
    case 18: return 'q';
    case 19: return 's';
    case 23: return 'y';
    case 24: return 'c';
    default: return '?';
    }
}

struct Row {
    const char *line;
    int start;
    const char *classes;   // one letter per character and one for the end
    int end;
};

TEST(HighlightLine, ClassesAndEndState)
{
    const std::string env39 = "_Env" + std::string(35, 'a');
    const std::string env40 = env39 + "a";
    const std::string env39Row = std::string(39, 'q') + "..";
    const std::string env40Row = std::string(40, 'v') + "..";
    const std::string env39Line = env39 + " ", env40Line = env40 + " ";
    const Row rows[] = {
        // whole lines
        {"?topic", 0, "yyyyyyy", 0},
        {"?topic", 5, "yyyyyyy", 5},
        {"?topic", 4, "yyyyyyy", 0},   // a line comment ends with its line, never carried
        {"!!", 4, "ppp", 0},
        {"?", 0, "yy", 0},
        {"!", 0, "yy", 0},
        {"!ls -l", 0, "yyyyyyy", 0},
        {"!!", 0, "ppp", 0},
        {"!!3", 1, "pppp", 1},
        {"$define X 1", 0, "pppppppppppp", 0},
        {"$include \"a\"", 0, "ppppppppppppp", 0},
        {"$endif", 0, "ppppppp", 0},
        {"$elif", 0, "pppppp", 0},
        {"$incl", 0, "......", 3},
        // names, calls and keywords by group
        {"f(x) # c", 0, "..v..ccc.", 0},
        {"local x;", 0, "ddddd.v..", 0},
        {"sin(x)", 0, "....v..", 0},
        {"f (x)", 0, "v..v..", 0},
        {"y", 0, "..", 3},
        {"y\n", 0, "v..", 0},
        {"break next return quit done stop;", 0, "fffff.ffff.ffffff.ffff.ffff.ffff..", 0},
        {"try catch finally error;", 0, "xxx.xxxxx.xxxxxxx.xxxxx..", 0},
        {"description export global option options;", 0,
         "ddddddddddd.dddddd.dddddd.dddddd.ddddddd..", 0},
        {"if a then b fi;", 0, "kk.v.kkkk.v.kk..", 0},
        {"Pi + true + _Envx;", 0, "qq...qqqq...qqqqq..", 0},
        {env39Line.c_str(), 0, env39Row.c_str(), 0},
        {env40Line.c_str(), 0, env40Row.c_str(), 0},
        {"a1_b2 _c", 0, "vvvvv....", 3},
        // letters beyond ASCII are letters of a name, as the lexer reads
        // them: no keyword inside a longer name, one class for the name
        {"for\xC3\xAAt := 1;", 0, "vvvvvv.......", 0},
        {"local\xC3\xA9 x", 0, "vvvvvvv...", 3},
        {"\xCE\xB1\xCE\xB2(x)", 0, ".....v..", 0},
        {"d\xC3\xA9lta;", 0, "vvvvvv..", 0},
        {"donn\xC3\xA9", 0, ".......", 3},
        {"\xC3\xA9 := 1", 3, "vv......", 0},
        // strings and quoted names
        {"s := \"ab\"", 0, "v....ssss.", 0},
        {"s := \"a\\\"b\" x", 0, "v....ssssss...", 3},
        {"\"a\\\\\" x;", 0, "sssss.v..", 0},
        {"\"a\"\"b\" x", 0, "ssssss...", 3},
        {"s := \"ab", 0, "v....ssss", 1},
        {"cd\" x", 1, "sss...", 3},
        {"cd\\\" x", 1, "sssssss", 1},
        {"`a b` + 1", 0, "qqqqq.....", 0},
        {"x` y", 2, "qq...", 3},
        {"`open", 0, "qqqqqq", 2},
        // comments carried across lines
        {"a (* b", 0, "v.ccccc", 5},
        {"c *) d", 5, "cccc...", 3},
        {"(*)", 0, "cccc", 5},
        {"no end", 5, "ccccccc", 5},
        {"abc\ndef", 4, "ccc.....", 3},
        {"# all", 4, "ccccc.", 0},
        {"x # \"not a string", 0, "v.ccccccccccccccc.", 0},
        // start states outside 0..5 are taken as 0
        {"abc", 9, "....", 3},
        {"abc", -1, "....", 3},
        {"", 2, "q", 2},
        {"", 0, ".", 0},
    };
    for (const Row &r : rows) {
        size_t n = strlen(r.line);
        std::string classes(n + 2, '\x7f');   // one byte more than may be written
        int end = HighlightLine(r.line, classes.data(), 0, (int)n, r.start);
        std::string letters;
        for (size_t i = 0; i <= n; i++)
            letters.push_back(letterOf(classes[i]));
        EXPECT_EQ(letters, r.classes) << "line: " << r.line << " start " << r.start;
        EXPECT_EQ(end, r.end) << "line: " << r.line << " start " << r.start;
        EXPECT_EQ(classes[n + 1], '\x7f') << "wrote past length + 1: " << r.line;
    }
}

TEST(HighlightLine, LengthFromTheTerminatorAndDefaultClass)
{
    char classes[8];
    EXPECT_EQ(HighlightLine("f(y)", classes, 7, -1, 0), 0);
    EXPECT_EQ(std::string(classes, 5), std::string("\x07\x07\x01\x07\x07"));
    EXPECT_EQ(HighlightLine(nullptr, classes, 7, 5, 0), 0) << "no line is an empty one";
    EXPECT_EQ(classes[0], 7);
}

} // namespace

// The line-wrapping sink: one table of operation scripts and the exact text
// (continuation marks included) that reaches the put-character callback.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/outputsink.h"

namespace {

// Passed as the user pointer to all three callbacks, so characters, error messages and
// continuation marks land in one string in the order the sink emits them. Comparing that string
// therefore checks order as well as content.
struct Out {
    std::string text;
    int errors = 0;
};

// Negative codes are spelled out in decimal, so -7 shows up as "<-7>" instead of being narrowed to
// some byte.
void put(void *user, int ch)
{
    Out *o = static_cast<Out *>(user);
    if (ch < 0)
        o->text += "<" + std::to_string(ch) + ">";
    else
        o->text += static_cast<char>(ch);
}
void error(void *user, const char *message)
{
    Out *o = static_cast<Out *>(user);
    o->errors++;
    o->text += std::string("[") + message + "]";
}
// Adds the backslash alone. The newline that follows it in the expected texts has to arrive
// through put.
void continuation(void *user, int32_t lastColumn)
{
    static_cast<Out *>(user)->text += '\\';
}

enum Kind { Chars, Char, Escaped, Raw, Space, Separator, Backslash, Integer };
// The defaults let a row name only what its kind reads: text for the string kinds, value for Char
// and Integer, and neither for Space, Separator or Backslash.
struct Op {
    Kind kind;
    const char *text = "";
    long long value = 0;
};

// A width or limit of 0 means none. The last field is the column the sink must hold after the
// final operation, not the length of the output.
struct Case {
    const char *name;
    int32_t width, start, limit;
    std::vector<Op> ops;
    const char *expected;
    int32_t column;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Failures then show the row's name rather than a dump of the object's bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

/* With runs, each string goes to SinkPutChars in one piece. */
void run(OutputSink *s, const Op &op, bool runs)
{
    switch (op.kind) {
    case Chars:
        // Both routes must give identical text and column, including when an escape pair or a
        // multibyte character straddles the width.
        if (runs)
            SinkPutChars(s, op.text, strlen(op.text));
        else
            SinkPutString(s, op.text);
        break;
    case Char: SinkPutChar(s, (int)op.value); break;
    case Escaped: SinkPutEscaped(s, op.text); break;
    case Raw: SinkPutRaw(s, op.text); break;
    case Space: SinkPutBreakableSpace(s); break;
    case Separator: SinkPutSeparator(s); break;
    case Backslash: SinkPutBackslash(s); break;
    case Integer: SinkPutInteger(s, op.value); break;
    }
}

// Columns count bytes. Twenty-five letters at width 10 split 10, 10 and 5, leaving column 5. With
// start 3 and limit 6, "abcd" is written and the column stops at 7, because output ends once the
// column has passed the limit. A two-byte character starting in column 4 of 4 is finished before
// the break, so a line can overrun its width. Literals such as "\xAC" "d" are split because a hex
// escape would otherwise swallow the d.
const Case cases[] = {
    {"TwentyFiveLettersAtWidthTen", 10, 0, 0, {{Chars, "abcdefghijklmnopqrstuvwxy"}},
     "abcdefghij\\\nklmnopqrst\\\nuvwxy", 5},
    {"LoneBackslashNeverInLastColumn", 10, 0, 0, {{Chars, "123456789\\x"}},
     "123456789\\\n\\x", 2},
    {"SecondOfAPairTakesLastColumn", 10, 0, 0, {{Chars, "12345678\\\\x"}},
     "12345678\\\\\\\nx", 1},
    {"PairResetsEscapeState", 10, 0, 0, {{Chars, "1234567\\\\\\x"}},
     "1234567\\\\\\\n\\x", 2},
    {"EscapeStateCarriesAcrossStrings", 10, 0, 0, {{Chars, "1234567\\"}, {Chars, "\\\\x"}},
     "1234567\\\\\\\n\\x", 2},
    {"WidestLineBreaksOnlyPastTheLastColumn", 2147483647, 2147483640, 0, {{Chars, "abcdefghijk"}},
     "abcdefg\\\nhijk", 4},
    {"UnlimitedLineKeepsItsColumnAtTheMaximum", 0, 2147483640, 0, {{Chars, "abcdefghijk"}},
     "abcdefghijk", 2147483647},
    {"LimitReachedInsideAString", 0, 3, 6, {{Chars, "ab"}, {Chars, "cdefgh"}}, "abcd", 7},
    {"CharacterOfSeveralBytesIsNeverSplit", 4, 0, 0, {{Chars, "abc\xC3\xA9\xE2\x82\xAC" "d"}},
     "abc\xC3\xA9\\\n\xE2\x82\xAC" "d", 4},
    {"FourByteCharacterAtTheLastColumn", 3, 0, 0, {{Chars, "ab\xF0\x9F\x98\x80" "c"}},
     "ab\xF0\x9F\x98\x80\\\nc", 1},
    {"StrayContinuationBytesHoldTheBreakNoLongerThanACharacter", 3, 0, 0,
     {{Chars, "\x80\x80\x80\x80\x80\x80\x80\x80"}}, "\x80\x80\x80\x80\x80\x80\\\n\x80\x80", 2},
    {"NewlineStartsAFreshLine", 5, 0, 0, {{Chars, "abc\nabcdef"}}, "abc\nabcde\\\nf", 1},
    {"StartColumnCounts", 10, 8, 0, {{Chars, "abc"}}, "ab\\\nc", 1},
    {"NoWidthNeverBreaks", 0, 0, 0, {{Chars, "abcdefghijklmnop"}}, "abcdefghijklmnop", 16},
    {"LimitCutsEverythingAfter", 0, 0, 5, {{Chars, "abcdefgh\nij"}, {Raw, "R"}, {Space}},
     "abcdef", 6},
    {"NegativeCharPassesWithoutColumn", 4, 0, 0, {{Chars, "abc"}, {Char, "", -7}, {Chars, "de"}},
     "abc<-7>d\\\ne", 1},
    {"RawMovesNoColumnAndNeverBreaks", 4, 0, 0,
     {{Chars, "ab"}, {Raw, "\x1b[0m"}, {Chars, "cd"}, {Raw, "XYZ"}, {Chars, "e"}},
     "ab\x1b[0mcdXYZ\\\ne", 1},
    {"RawAfterLimitDropped", 0, 0, 2, {{Chars, "abcd"}, {Raw, "XY"}}, "abc", 3},
    {"EscapedDoublesBackslashes", 0, 0, 0, {{Escaped, "a\\b\\\\"}}, "a\\\\b\\\\\\\\", 8},
    {"EscapedPairNotSplitAtLastColumn", 4, 0, 0, {{Escaped, "abc\\"}}, "abc\\\n\\\\", 2},
    {"BreakableSpaceBeforeLastColumn", 5, 0, 0, {{Chars, "abc"}, {Space}, {Chars, "d"}}, "abc d", 5},
    {"BreakableSpaceAtLastColumnIsNewline", 5, 0, 0, {{Chars, "abcd"}, {Space}, {Chars, "e"}},
     "abcd\ne", 1},
    {"SeparatorSkippedAtLineStartAndAfterWhite", 0, 0, 0,
     {{Separator}, {Chars, "a"}, {Separator}, {Separator}, {Chars, "b\t"}, {Separator}},
     "a b\t", 4},
    {"BackslashIgnoresWidthAndEscapeState", 3, 0, 0,
     {{Chars, "ab"}, {Backslash}, {Backslash}, {Chars, "\\"}},
     "ab\\\\\\\n\\", 1},
    {"Integers", 0, 0, 0, {{Integer, "", -9223372036854775807LL - 1}, {Char, "", ' '}, {Integer, "", 0}},
     "-9223372036854775808 0", 22},
};

class SinkCases : public testing::TestWithParam<Case> {};

TEST_P(SinkCases, ProducesExactText)
{
    const Case &c = GetParam();
    // Each pass builds a new sink and a new Out, so no column or escape state leaks from one route
    // into the other.
    for (bool runs : {false, true}) {
        Out out;
        OutputSink *s = NewOutputSink(put, error, continuation, c.width, c.start, c.limit, &out);
        // A fatal check, since the lines below dereference s.
        ASSERT_NE(s, nullptr);
        for (const Op &op : c.ops)
            run(s, op, runs);
        // Non-fatal checks, so a mismatch still reaches FreeBlock and the second pass still runs.
        EXPECT_EQ(out.text, c.expected) << (runs ? "strings as runs" : "character by character");
        EXPECT_EQ(s->column, c.column) << (runs ? "strings as runs" : "character by character");
        FreeBlock(s);
    }
}

// Row names become test names, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, SinkCases, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

TEST(Sink, ErrorGoesToCallerAndLimitZeroMeansNone)
{
    Out out;
    OutputSink *s = NewOutputSink(put, error, continuation, 0, 0, 0, &out);
    EXPECT_EQ(s->limit, SINK_NO_LIMIT);
    SinkError(s, "bad");
    EXPECT_EQ(out.text, "[bad]");
    EXPECT_EQ(out.errors, 1);
    FreeBlock(s);
}

TEST(Sink, DefaultsWriteToStandardStreams)
{
    // Null callbacks select the built-in ones, which the captures below observe. Width 3 forces
    // one break in "abcd", so the default continuation is exercised too.
    OutputSink *s = NewOutputSink(nullptr, nullptr, nullptr, 3, 0, 0, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SinkPutString(s, "abcd");
    SinkError(s, "oops");
    // Pushes buffered characters out before the capture is read back.
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "abc\\\nd");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Output Error: oops\n");
    FreeBlock(s);
}

} // namespace

// Quoted texts printed where the system's ANSI code page has double-byte
// characters, as on Japanese Windows (code page 932), whose lead bytes this
// program's own host_is_dbcs_lead_byte names in place of the host layer's:
// a program of its own, since every printer in it sees that code page.
#include <gtest/gtest.h>

#include <string>

#include "core/uniquetab.h"
#include "host/codepage.h"
#include "tests/core/expression_area_fixture.h"
#include "tests/core/lineprinter_fixture.h"
#include "tests/core/parser_fixture.h"

bool host_is_dbcs_lead_byte(int byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

namespace {

class DoubleByteCodePage : public ExpressionArea {};

// A text is UTF-8 wherever it comes from; a character of several bytes is
// no lead byte and its trail, and the quote or backslash after it keeps its
// escape. Taken for a pair (E3 81, then 82 with the byte after it), the
// character let that byte through bare, and the printed text did not read
// back: it ended the text early or ran on past its end.
TEST_F(DoubleByteCodePage, AQuoteOrBackslashAfterAUtf8CharacterKeepsItsEscape)
{
    struct Case {
        const char *what;
        ALGEB value;
        std::string printed;
    };
    const Case cases[] = {
        {"quote after a", strinstall("\xE3\x81\x82\""), "\"\xE3\x81\x82\\\"\""},
        {"backslash after a", strinstall("\xE3\x81\x82\\"), "\"\xE3\x81\x82\\\\\""},
        {"quote after two characters", strinstall("\xE6\x97\xA5\xE6\x9C\xAC\"x"),
         "\"\xE6\x97\xA5\xE6\x9C\xAC\\\"x\""},
        {"back quote in a name", naminstall("\xE3\x81\x82`"), "`\xE3\x81\x82\\``"},
    };
    for (const Case &c : cases) {
        Printed p = printTavix(c.value);
        EXPECT_EQ(p.text, c.printed) << c.what;
        std::string error;
        EXPECT_EQ(parseOne(p.text, &error), c.value) << c.what << ": " << error;
    }
}

// Bytes that are no UTF-8 keep the code page's pairs: the trail byte of
// such a character may be the backslash's byte, and is written unchanged.
TEST_F(DoubleByteCodePage, ADoubleBytePairThatIsNoUtf8IsWrittenWhole)
{
    EXPECT_EQ(printTavix(strinstall("\x95\\x")).text, "\"\x95\\x\"");
    EXPECT_EQ(printTavix(strinstall("\x82\xA0\"")).text, "\"\x82\xA0\\\"\"");
}

} // namespace

// The character-cell device and its driver xppChar: what a user sees on a
// console. Goldens of the ASCII art (checked by hand once), the rows xppChar
// writes against the unbroken layout sliced line by line, colour calls,
// callbacks that stop the output, and the arguments' edge cases.
#include <string.h>

#include <string>
#include <tuple>
#include <vector>

#include "layout/chardevice.h"
#include "layout/render.h"
#include "tests/core/expr_builders.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/line_text.h"

namespace {

// What xppChar writes, with each colour call as "<slot>" when colour is asked.
struct Drawn {
    std::string out;
    int code = -1;
    int stopAfter = -1;   // the callback answers 1 once this many characters are written
};

int putChar(void *data, int ch)
{
    Drawn *d = static_cast<Drawn *>(data);
    if (d->stopAfter >= 0 && (int)d->out.size() >= d->stopAfter) return 1;
    d->out += (char)ch;
    return 0;
}

int putSlot(void *data, int slot)
{
    static_cast<Drawn *>(data)->out += "<" + std::to_string(slot) + ">";
    return 0;
}

Drawn drawn(ALGEB x, int width, bool colour = false)
{
    XPPArgs a = cellArgs();
    a.pageWidth = width;
    Drawn d;
    d.code = xppChar(x, &a, putChar, colour ? putSlot : nullptr, colour, &d);
    return d;
}

// The rows with the blanks before the leftmost character taken off every
// row alike, so that a golden does not depend on the centring.
std::string unindented(const std::string &text)
{
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        rows.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    size_t margin = std::string::npos;
    for (const std::string &r : rows)
        if (r.find_first_not_of(' ') != std::string::npos) margin = std::min(margin, r.find_first_not_of(' '));
    std::string out;
    for (const std::string &r : rows) out += (r.size() > margin ? r.substr(margin) : "") + "\n";
    return out;
}

// The rows of a grid as text, trailing blanks cut.
std::vector<std::string> gridRows(const TextGrid &grid)
{
    std::vector<std::string> rows;
    for (int32_t r = 0; r < grid.usedRows; r++) {
        std::string row;
        for (int32_t c = 0; c < grid.usedWidth; c++)
            for (GridCell cell = grid.rows[r][c]; cell; cell >>= 8) row += (char)(cell & 0xFF);
        row.erase(row.find_last_not_of(' ') == std::string::npos ? 0 : row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

// A context on the character device with a grid of w x h cells to draw into.
class GridTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        ctx = newFmtInfo(nullptr);
        ASSERT_EQ(FormatDAG(ctx, N("x"), nullptr), (XPPErrorCode)XPP_OK);
        render.ctx = ctx;
    }
    void TearDown() override
    {
        GridFree(&grid);
        CharacterDevice.endLayout(ctx);
        deleteFmtInfo(ctx);
        LayoutTest::TearDown();
    }
    // The device's drawing of a stretchy glyph sized n at (x, y).
    std::vector<std::string> glyphArt(int code, int n, int x = 0, int y = 0, int w = 12, int h = 7)
    {
        EXPECT_EQ(GridReset(&grid, w, h), 0);
        ctx->deviceData = &grid;
        Box *glyph = allocBox(ctx, code, 0);
        CharacterDevice.stretchySize(ctx, glyph, 0, n);
        CharacterDevice.drawGlyph(&render, glyph, x, y, 0);
        std::vector<std::string> rows = gridRows(grid);
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        return rows;
    }
    // Paints the line into g, width columns wide, with the device standing in
    // for the character device while it draws.
    void paintLine(XPPDevice *device, TextGrid *g, const XPPLine &line, int width, RenderMemo *memo = nullptr)
    {
        EXPECT_EQ(GridReset(g, width, line.height), 0);
        ctx->device = device;
        ctx->deviceData = g;
        renderLine(ctx, &line, memo);
        ctx->deviceData = nullptr;
        ctx->device = &CharacterDevice;
    }
    FmtInfo *ctx = nullptr;
    TextGrid grid{};
    XPPRender render{};
};

using Rows = std::vector<std::string>;

TEST_F(GridTest, StretchyGlyphsAsAsciiArt)
{
    struct Case {
        int code, n, x, y;
        Rows art;
        const char *why;
    } cases[] = {
        {GLYPH_STRETCHY_LPAREN, 4, 0, 0, {"/", "|", "|", "\\"}, "a parenthesis of height 4"},
        {GLYPH_STRETCHY_RPAREN, 3, 2, 0, {"  \\", "  |", "  /"}, "the right one of height 3"},
        {GLYPH_STRETCHY_LPAREN, 2, 0, 0, {"/", "\\"}, "below 3 the ends meet"},
        {GLYPH_SUM_SIGN, 5, 0, 0, {"-----", " \\", "  )", " /", "-----"}, "a summation sign of height 5"},
        {GLYPH_SUM_SIGN, 4, 1, 1, {"", " ----", "  \\", "  /", " ----"}, "an even one has no middle"},
        {GLYPH_INTEGRAL, 5, 0, 0, {"  /", " |", " |", " |", "/"}, "an integral of height 5"},
        {GLYPH_SLASH, 3, 0, 0, {"   /", "  /", " /"}, "a tall slash is fixed at 5 x 3"},
        {GLYPH_SLASH, 1, 1, 0, {" /"}, "a slash of height 1"},
        {GLYPH_PRODUCT_SIGN, 3, 0, 0, {" ----'", "' | |", "  | |"}, "a product sign of height 3"},
        {GLYPH_FRACTION_BAR, 4, 1, 0, {" ----"}, "a fraction bar"},
        {GLYPH_UNDERLINE, 3, 0, 1, {"", "___"}, "an underline"},
        {GLYPH_STRETCHY_LBRACE, 2, 0, 0, {"{", "{"}, "braces repeat their character"},
        {GLYPH_STRETCHY_RBRACKET, 3, 0, 0, {"]", "]", "]"}, "so do brackets"},
        {GLYPH_LEFT_BAR, 2, 3, 0, {"   |", "   |"}, "a bar"},
        {GLYPH_RADICAL, 3, 0, 0, {}, "a radical draws nothing"},
        {GLYPH_STRETCHY_LPAREN, 4, 0, -2, {"|", "\\"}, "rows above the grid are dropped"},
        {GLYPH_INTEGRAL, 5, -2, 0, {"/", "|", "|", "|", "/"}, "columns left of it are moved to 0"},
        {GLYPH_FRACTION_BAR, 20, 0, 0, {"-----------"}, "the last column stays free"},
        {GLYPH_FRACTION_BAR, 4, -2, 1, {"", "--"}, "a bar's cells left of the grid are dropped"},
        {GLYPH_FRACTION_BAR, 3, -6, 0, {"-"}, "one wholly left of it lands on its first column"},
        {GLYPH_FRACTION_BAR, 3, 0, 7, {}, "one below it is dropped"},
        {GLYPH_STRETCHY_LPAREN, 9, 0, 4, {"", "", "", "", "/", "|", "|"}, "rows below it are dropped"},
    };
    for (const Case &c : cases) EXPECT_EQ(glyphArt(c.code, c.n, c.x, c.y), c.art) << c.why;
    // a grid of one column has no column to draw in, even for a bar left of it
    for (int x : {-6, 0}) EXPECT_EQ(glyphArt(GLYPH_FRACTION_BAR, 3, x, 0, 1, 1), Rows{}) << x;
    // a bar's cells take no colour slot, whatever was there before
    grid.colourOn = true;
    EXPECT_EQ(GridReset(&grid, 8, 1), 0);
    ctx->deviceData = &grid;
    memset(grid.attributes[0], 13, 8);
    Box *bar = allocBox(ctx, GLYPH_FRACTION_BAR, 0);
    CharacterDevice.stretchySize(ctx, bar, 0, 3);
    CharacterDevice.drawGlyph(&render, bar, 2, 0, 0);
    EXPECT_EQ(std::string((const char *)grid.attributes[0], 8), std::string("\x0d\x0d\0\0\0\x0d\x0d\x0d", 8));
}

TEST_F(GridTest, TextIsWrittenWholeOrNotAtAll)
{
    ASSERT_EQ(GridReset(&grid, 6, 2), 0);
    GridPutText(&grid, 0, 0, "abcde", 5, 0);
    GridPutText(&grid, 2, 1, "abcd", 4, 0);   // would reach the last column
    GridPutText(&grid, 0, -1, "x", 1, 0);
    GridPutText(&grid, 0, 2, "x", 1, 0);
    GridPutText(&grid, -3, 1, "\xC3\xA9t\xC3\xA9", 5, 0);   // three columns, moved to 0
    GridPutText(&grid, 3, 1, "\t\n", 2, 0);
    EXPECT_EQ(gridRows(grid), (Rows{"abcde", "\xC3\xA9t\xC3\xA9"})) << "control characters are blanks";

    // A grid reused for a wider line is blank again, and so is one reused
    // for fewer rows.
    ASSERT_EQ(GridReset(&grid, 30, 3), 0);
    EXPECT_EQ(gridRows(grid), (Rows{"", "", ""}));
    ASSERT_EQ(GridReset(&grid, 4, 1), 0);
    EXPECT_EQ(grid.usedWidth, 4);
    EXPECT_EQ(grid.allocatedWidth, 30);
    EXPECT_EQ(gridRows(grid), (Rows{""}));
}

// Leaves and fixed glyphs drawn by the device: a text is written whole or
// not at all, whether its bytes are read to the end or stop at the edge of
// the room, with colour or without.
TEST_F(GridTest, LeavesAndGlyphsAreWrittenWholeOrNotAtAll)
{
    struct Case {
        const char *text;   // a leaf's, or null for the comma glyph
        int x;
        const char *row;
        const char *why;
    } cases[] = {
        {"abcde", 0, "abcde", "a text that ends in the last free column"},
        {"abcdef", 0, "", "one byte more reaches the last column"},
        {"abc", 2, "  abc", "at an offset"},
        {"abc", 3, "", "past the room from an offset"},
        {"ab", -2, "ab", "left of the grid it starts at column 0"},
        {"a\tb\x7F", 0, "a b", "control characters are blanks"},
        {"\xC3\xA9t\xC3\xA9\xC3\xA9", 1, " \xC3\xA9t\xC3\xA9\xC3\xA9", "more bytes than room, but the columns fit"},
        {"\xC3\xA9t\xC3\xA9\xC3\xA9x", 1, "", "its columns do not"},
        {"", 0, "", "an empty text writes nothing"},
        {nullptr, 4, "    ,", "a glyph in the last free column"},
        {nullptr, 5, "", "and one past it"},
    };
    for (bool colour : {false, true}) {
        grid.colourOn = colour;
        const int n = (int)(sizeof cases / sizeof cases[0]);
        ASSERT_EQ(GridReset(&grid, 6, n), 0);
        ctx->deviceData = &grid;
        for (int r = 0; r < n; r++) {
            const Case &c = cases[r];
            if (c.text) {
                Box *leaf = newTextBox(ctx, c.text, 7, 0, 0);
                CharacterDevice.drawLeaf(&render, leaf, c.x, r, 0);
            } else {
                CharacterDevice.drawGlyph(&render, CharacterDevice.glyphBox(ctx, 153, 0), c.x, r, 0);
            }
        }
        const Rows rows = gridRows(grid);
        for (int r = 0; r < n; r++) {
            EXPECT_EQ(rows[(size_t)r], cases[r].row) << cases[r].why << (colour ? ", in colour" : "");
            // The leaf's style is the slot of each character it wrote, and
            // the cells before it have none.
            const std::string &row = rows[(size_t)r];
            if (!colour || !cases[r].text || row.find_first_of("\x80\xC3") != std::string::npos) continue;
            for (int k = 0; k < (int)row.size(); k++) {
                const int expected = row[(size_t)k] != ' ' ? 7 : k < cases[r].x ? 0 : -1;
                if (expected >= 0) {
                    EXPECT_EQ(grid.attributes[r][k], expected) << cases[r].why << ", column " << k;
                }
            }
        }
    }
    ctx->deviceData = nullptr;
}

// A fixed glyph drawn anywhere, in or out of the grid, over cells a leaf
// coloured: its cells and slots are those GridPutText makes of its text.
TEST_F(GridTest, FixedGlyphsWriteWhatTheirTextWrites)
{
    const int codes[] = {153, 133, 164, 129, 143, 128, 137};   // ",", "(", "-", " + ", " and ", "", " <> "
    TextGrid expected{};
    for (bool colour : {false, true}) {
        for (int code : codes) {
            const XPPGlyph *fixed = fixedGlyph(code);
            ASSERT_NE(fixed, nullptr);
            for (int y : {-1, 0, 1, 2}) {
                for (int x : {-3, -1, 0, 2, 4, 5, 6, 9}) {
                    for (TextGrid *g : {&grid, &expected}) {
                        g->colourOn = colour;
                        ASSERT_EQ(GridReset(g, 7, 2), 0);
                        for (int r = 0; r < 2; r++) GridPutText(g, 0, r, "zzzzzz", 6, 3);
                    }
                    ctx->deviceData = &grid;
                    CharacterDevice.drawGlyph(&render, CharacterDevice.glyphBox(ctx, code, 0), x, y, 0);
                    ctx->deviceData = nullptr;
                    GridPutText(&expected, x, y, fixed->text, (int)strlen(fixed->text), fixed->style);
                    const std::string where = "\"" + std::string(fixed->text) + "\" at " + std::to_string(x) + ", " +
                                              std::to_string(y) + (colour ? ", in colour" : "");
                    EXPECT_EQ(gridRows(grid), gridRows(expected)) << where;
                    for (int r = 0; colour && r < 2; r++)
                        for (int k = 0; k < 7; k++)
                            EXPECT_EQ(grid.attributes[r][k], expected.attributes[r][k]) << where << ", column " << k;
                }
            }
        }
    }
    GridFree(&expected);
}

// A leaf of any length from none to past the row, with or without blanks at
// its ends, drawn anywhere from left of the grid to past its last free
// column over cells a leaf coloured: its cells and slots are those
// GridPutText makes of its text, and the cells around it keep theirs.
TEST_F(GridTest, LeavesOfEveryLengthWriteWhatTheirTextWrites)
{
    std::vector<std::string> texts;
    for (size_t n = 0; n <= 11; n++) texts.push_back(std::string("abcdefghijk").substr(0, n));
    for (const char *t : {" ", " b", "ab ", " bcde ", "abcdefg ", "  cdefgh", " bcdefghi ", "a c e g i"}) texts.push_back(t);
    TextGrid expected{};
    for (bool colour : {false, true}) {
        for (const std::string &text : texts) {
            for (int x : {-3, -1, 0, 1, 2, 4, 8, 11, 12, 13}) {
                for (TextGrid *g : {&grid, &expected}) {
                    g->colourOn = colour;
                    ASSERT_EQ(GridReset(g, 14, 1), 0);
                    GridPutText(g, 0, 0, "zzzzzzzzzzzz", 12, 3);
                }
                ctx->deviceData = &grid;
                CharacterDevice.drawLeaf(&render, newTextBox(ctx, text.c_str(), 7, 0, 0), x, 0, 0);
                ctx->deviceData = nullptr;
                GridPutText(&expected, x, 0, text.data(), (int)text.size(), 7);
                const std::string where = "\"" + text + "\" at " + std::to_string(x) + (colour ? ", in colour" : "");
                EXPECT_EQ(gridRows(grid), gridRows(expected)) << where;
                for (int k = 0; colour && k < 14; k++)
                    EXPECT_EQ(grid.attributes[0][k], expected.attributes[0][k]) << where << ", column " << k;
            }
        }
    }
    GridFree(&expected);
}

// A leaf drawn in colour over cells another leaf coloured: its characters
// take its slot, the blanks at its ends none (not the slot under them),
// and its inner blanks its slot, as " and " colours only "and".
TEST_F(GridTest, ALeafsBlankEndsTakeNoSlot)
{
    struct Case {
        const char *text;
        const char *row;
        std::vector<int> slots;   // of columns 0..7
        const char *why;
    } cases[] = {
        {"ab", "zabzzzzz", {3, 7, 7, 3, 3, 3, 3, 3}, "no blanks"},
        {" ab", "z abzzzz", {3, 0, 7, 7, 3, 3, 3, 3}, "a blank before"},
        {"ab  ", "zab  zzz", {3, 7, 7, 0, 0, 3, 3, 3}, "blanks after"},
        {" a b ", "z a b zz", {3, 0, 7, 7, 7, 0, 3, 3}, "an inner blank keeps the slot"},
        {"   ", "z   zzzz", {3, 0, 0, 0, 3, 3, 3, 3}, "only blanks"},
        {"", "zzzzzzzz", {3, 3, 3, 3, 3, 3, 3, 3}, "an empty text changes nothing"},
    };
    grid.colourOn = true;
    const int n = (int)(sizeof cases / sizeof cases[0]);
    ASSERT_EQ(GridReset(&grid, 10, n), 0);
    ctx->deviceData = &grid;
    for (int r = 0; r < n; r++) {
        CharacterDevice.drawLeaf(&render, newTextBox(ctx, "zzzzzzzz", 3, 0, 0), 0, r, 0);
        CharacterDevice.drawLeaf(&render, newTextBox(ctx, cases[r].text, 7, 0, 0), 1, r, 0);
    }
    ctx->deviceData = nullptr;
    const Rows rows = gridRows(grid);
    for (int r = 0; r < n; r++) {
        EXPECT_EQ(rows[(size_t)r], cases[r].row) << cases[r].why;
        EXPECT_EQ(std::vector<int>(grid.attributes[r], grid.attributes[r] + 8), cases[r].slots) << cases[r].why;
    }
}

// Text that turns from ASCII to other code points part way, with colour:
// the cells are those of the code points, the slot on the characters only.
TEST_F(GridTest, MixedTextTakesItsCellsAndSlots)
{
    grid.colourOn = true;
    ASSERT_EQ(GridReset(&grid, 8, 2), 0);
    GridPutText(&grid, 1, 0, " a\xC3\xA9 ", 5, 5);
    GridPutText(&grid, 0, 1, "ab\x80", 3, 6);   // a stray continuation joins the cell before it
    EXPECT_EQ(gridRows(grid), (Rows{"  a\xC3\xA9", "ab\x80"}));
    const std::vector<int> slots0(grid.attributes[0], grid.attributes[0] + 6), slots1(grid.attributes[1], grid.attributes[1] + 3);
    EXPECT_EQ(slots0, (std::vector<int>{0, 0, 5, 5, 0, 0}));
    EXPECT_EQ(slots1, (std::vector<int>{6, 6, 0}));

    // Grown or not, a grid reset after colour was turned off has no slots,
    // and one reset after it was turned on again has them all blank.
    grid.colourOn = false;
    ASSERT_EQ(GridReset(&grid, 4, 1), 0);
    EXPECT_EQ(grid.attributes, nullptr);
    grid.colourOn = true;
    ASSERT_EQ(GridReset(&grid, 8, 2), 0);
    ASSERT_NE(grid.attributes, nullptr);
    EXPECT_EQ(std::vector<int>(grid.attributes[1], grid.attributes[1] + 8), std::vector<int>(8, 0));
}

TEST_F(GridTest, TheDeviceMeasuresCodePoints)
{
    struct Case {
        const char *text;
        int width;
    } cases[] = {{"", 0}, {"abc", 3}, {"\xC3\xA9", 1}, {"\xCE\xB1\xCE\xB2\xCE\xB3", 3}, {"\xE2\x88\x9E+1", 3},
                 {"\xF0\x9D\x90\x80x", 2}};
    for (const Case &c : cases) {
        Box leaf{};
        CharacterDevice.stringExtent(ctx, c.text, 0, 0, &leaf);
        EXPECT_EQ(leaf.width, c.width) << c.text;
        int sum = 0;
        for (const char *p = c.text; *p; p++) sum += CharacterDevice.charWidth(ctx, (unsigned char)*p, 0, 0);
        EXPECT_EQ(sum, c.width) << c.text << ": the bytes' widths add up to the text's";
    }
}

TEST_F(GridTest, FixedGlyphsAreMadeOncePerLayout)
{
    Box *plus = CharacterDevice.glyphBox(ctx, 129, 0);
    ASSERT_NE(plus, nullptr);
    EXPECT_EQ(plus->width, 3);
    EXPECT_EQ(CharacterDevice.glyphBox(ctx, 129, 0), plus);
    Box *bar = CharacterDevice.glyphBox(ctx, GLYPH_FRACTION_BAR, 0);
    EXPECT_NE(CharacterDevice.glyphBox(ctx, GLYPH_FRACTION_BAR, 0), bar) << "stretchy glyphs are sized each";
    EXPECT_EQ(bar->width, 1);
    EXPECT_EQ(bar->height, 0);
}

TEST_F(GridTest, StretchyPiecesForTypesetDevices)
{
    struct Case {
        int code, row, whole, piecesWidth;
    } cases[] = {
        {GLYPH_STRETCHY_LPAREN, 0, '(', 2}, {GLYPH_STRETCHY_RPAREN, 1, ')', 2},
        {GLYPH_STRETCHY_LBRACE, 4, '{', 3},  {GLYPH_STRETCHY_RBRACE, 5, '}', 3},
        {GLYPH_STRETCHY_LBRACKET, 2, '[', 2}, {GLYPH_STRETCHY_RBRACKET, 3, ']', 2},
        {GLYPH_INTEGRAL, 6, 0xF2, 2},        {GLYPH_SUM_SIGN, 7, 0xE5, 0},
        {GLYPH_PRODUCT_SIGN, 8, 0xD5, 0},    {GLYPH_FRACTION_BAR, 9, '?', 0},
        {GLYPH_SLASH, 9, '?', 0},            {129, 9, '?', 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stretchyPieceRow(c.code), c.row) << c.code;
        EXPECT_EQ(stretchyWholeChar(ctx, c.code), c.whole) << c.code;
        EXPECT_EQ(stretchyPiecesWidth(ctx, c.code, 0), c.piecesWidth) << c.code << ": one cell a piece here";
    }
    EXPECT_EQ(stretchyPieceEntry(4)->middle, 0xED);
    EXPECT_EQ(stretchyPieceEntry(5)->extension, 0xEF) << "both braces share their extension";
    EXPECT_EQ(stretchyPieceEntry(9)->wholeStyle, XPP_STYLE_UPRIGHT) << "the fallback is no symbol";
    EXPECT_EQ(stretchyPieceEntry(0)->wholeStyle, XPP_STYLE_SYMBOL);
    EXPECT_EQ(stretchyPieceEntry(-1), stretchyPieceEntry(99));
}

// The character device with draw operations that only pass the calls on,
// so that the render walk takes none of the character device's short paths.
XPPDevice forwardingCharacterDevice()
{
    XPPDevice forwarding = CharacterDevice;
    forwarding.drawLeaf = [](XPPRender *r, Box *b, int x, int y, int h) {
        return CharacterDevice.drawLeaf(r, b, x, y, h);
    };
    forwarding.drawGlyph = [](XPPRender *r, Box *b, int x, int y, int h) {
        return CharacterDevice.drawGlyph(r, b, x, y, h);
    };
    return forwarding;
}

// The character device draws the leading run of a cut row's leaves and
// glyphs in one call; a device whose draw operations only pass the calls on
// to the character device's goes through the walk slot by slot. Both must
// paint the same cells and slots for every window, with and without the
// memo the driver keeps from line to line, over a row of every kind of
// slot the run must leave to the walk.
TEST_F(GridTest, RunsOfWholeSlotsPaintWhatTheWalkPaints)
{
    XPPDevice forwarding = forwardingCharacterDevice();
    ASSERT_FALSE(drawsAsCharacterDevice(&forwarding));
    ASSERT_TRUE(drawsAsCharacterDevice(&CharacterDevice));

    BoxSlot root{};
    ASSERT_EQ(runAbandonable([&] {
                  auto leaf = [&](const char *text, int flags = 0) {
                      Box *b = allocBox(ctx, NAME, 0);
                      b->text = text;
                      b->style = 13;
                      b->flags = (uint16_t)(b->flags | flags);
                      CharacterDevice.stringExtent(ctx, text, 0, 0, b);
                      return b;
                  };
                  Box *inner = allocBox(ctx, EXPSEQ, 0);
                  allocChildren(ctx, inner, 1, 0);
                  inner->mainSlots[0].box = leaf("zz");
                  inner->width = 2;
                  inner->height = inner->ascent = 1;
                  Box *comma = glyphBox(ctx, 153, 0), *plus = glyphBox(ctx, 129, 0);
                  Box *caret = glyphBox(ctx, GLYPH_CONTINUATION_CARET, 0);
                  Box *bracket = stretchyGlyph(ctx, GLYPH_STRETCHY_LBRACKET, 0, 1);
                  // (x, box) in x order; each kind of slot several times, so
                  // that a run stops at it at every window's edge
                  const std::vector<std::pair<int, Box *>> mains = {
                      {0, leaf("ab")},  {3, leaf("cde")}, {7, leaf("h", BOX_HIGHLIGHT)}, {9, nullptr},
                      {10, leaf("fg")}, {13, leaf("p\nq", BOX_LINE_BREAK)}, {17, inner},
                      {20, leaf("o", BOX_MAY_OVERRUN)},
                      {22, leaf("longer")}, {29, leaf("i")}, {31, leaf("jk")}, {34, leaf("")}, {35, leaf("lm")},
                      {38, leaf("n")},  {40, leaf("é")}, {42, leaf("rs")}};
                  const std::vector<std::pair<int, Box *>> decos = {
                      {2, comma}, {6, comma}, {8, plus}, {12, caret}, {16, comma}, {19, bracket}, {21, nullptr},
                      {28, comma}, {30, caret}, {33, plus}, {37, comma}, {39, comma}, {41, comma}, {44, comma}};
                  Box *row = allocBox(ctx, EXPSEQ, 0);
                  allocChildren(ctx, row, (int)mains.size(), (int)decos.size());
                  for (size_t i = 0; i < mains.size(); i++)
                      row->mainSlots[i] = BoxSlot{mains[i].first, 0, nullptr, mains[i].second};
                  for (size_t i = 0; i < decos.size(); i++)
                      row->decoSlots[i] = BoxSlot{decos[i].first, 0, nullptr, decos[i].second};
                  row->width = 45;
                  row->height = row->ascent = 1;
                  root.box = row;
              }),
              XPP_OK);

    TextGrid other{};
    other.colourOn = grid.colourOn = true;
    // Paints the line's window of the row on the device into g.
    auto paint = [&](XPPDevice *device, TextGrid *g, int left, int right, int xOffset, RenderMemo *memo) {
        XPPLine line{};
        line.startSlot = &root;
        line.windowLeft = left;
        line.windowRight = right;
        line.xOffset = xOffset;
        line.height = 1;
        paintLine(device, g, line, 50, memo);
    };
    auto slots = [](const TextGrid &g) { return std::string((const char *)g.attributes[0], (size_t)g.usedWidth); };
    for (int xOffset : {0, 2}) {
        for (int left = -1; left <= 46; left++) {
            for (int right = left; right <= 47; right++) {
                SCOPED_TRACE("window " + std::to_string(left) + ".." + std::to_string(right) + ", offset " +
                             std::to_string(xOffset));
                paint(&CharacterDevice, &grid, left, right, xOffset, nullptr);
                paint(&forwarding, &other, left, right, xOffset, nullptr);
                ASSERT_EQ(gridRows(grid), gridRows(other));
                ASSERT_EQ(slots(grid), slots(other));
            }
        }
        // as a driver draws the lines of a layout: windows left to right,
        // each line skipping what the lines before left behind
        for (int width : {3, 5, 8, 13}) {
            RenderMemo *memo = newRenderMemo(), *otherMemo = newRenderMemo();
            for (int left = 0; left < 46; left += width) {
                SCOPED_TRACE("line " + std::to_string(left) + " of width " + std::to_string(width));
                paint(&CharacterDevice, &grid, left, left + width, xOffset, memo);
                paint(&forwarding, &other, left, left + width, xOffset, otherMemo);
                ASSERT_EQ(gridRows(grid), gridRows(other));
                ASSERT_EQ(slots(grid), slots(other));
            }
            deleteRenderMemo(memo);
            deleteRenderMemo(otherMemo);
        }
    }
    GridFree(&other);
}

// The runs draw a row whose window lies in the grid by columns worked out
// once, and the glyphs right after the leaves when the walk draws no leaf
// between them. Rows that break what that rests on (a text longer than its
// box's width past the grid's end, slots on two rows, an empty glyph slot
// first, a glyph wider than its byte, a leaf the walk draws under a glyph, a
// window left of the grid's first column) must paint what the walk paints,
// for every window, with colour on and off.
TEST_F(GridTest, RowsDrawnByColumnsPaintWhatTheWalkPaints)
{
    XPPDevice forwarding = forwardingCharacterDevice();
    using Slots = std::vector<std::tuple<int, int, Box *>>;
    struct Row {
        const char *name;
        BoxSlot root;
        int height;
    };
    std::vector<Row> rows;
    ASSERT_EQ(runAbandonable([&] {
                  // a leaf of the given width (-1: its text's)
                  auto leaf = [&](const char *text, int width = -1, int flags = 0) {
                      Box *b = allocBox(ctx, NAME, 0);
                      b->text = text;
                      b->style = 13;
                      b->flags = (uint16_t)(b->flags | flags);
                      CharacterDevice.stringExtent(ctx, text, 0, 0, b);
                      if (width >= 0) b->width = width;
                      return b;
                  };
                  Box *comma = glyphBox(ctx, 153, 0);
                  Box *wide = allocBox(ctx, 153, 0);
                  wide->width = 3;
                  wide->height = wide->ascent = 1;
                  auto row = [&](const char *name, const Slots &mains, const Slots &decos, int height) {
                      Box *b = allocBox(ctx, EXPSEQ, 0);
                      allocChildren(ctx, b, (int)mains.size(), (int)decos.size());
                      for (size_t i = 0; i < mains.size(); i++)
                          b->mainSlots[i] =
                              BoxSlot{std::get<0>(mains[i]), std::get<1>(mains[i]), nullptr, std::get<2>(mains[i])};
                      for (size_t i = 0; i < decos.size(); i++)
                          b->decoSlots[i] =
                              BoxSlot{std::get<0>(decos[i]), std::get<1>(decos[i]), nullptr, std::get<2>(decos[i])};
                      b->width = 50;
                      b->height = height;
                      b->ascent = 1;
                      rows.push_back(Row{name, BoxSlot{0, 0, nullptr, b}, height});
                  };
                  row("texts longer and shorter than their boxes",
                      {{0, 0, leaf("ab")}, {3, 0, leaf("cdefgh", 2)}, {6, 0, leaf("ij", 4)}, {11, 0, leaf("k")},
                       {30, 0, leaf("lm")}, {40, 0, leaf("nopqrstuvw", 2)}, {43, 0, leaf("x")}},
                      {{2, 0, comma}, {5, 0, comma}, {10, 0, comma}, {29, 0, comma}, {42, 0, comma}}, 1);
                  row("slots on two rows",
                      {{0, 0, leaf("ab")}, {3, 1, leaf("cd")}, {6, 0, leaf("ef")}, {9, 0, leaf("gh")},
                       {12, 1, leaf("ij")}, {15, 0, leaf("kl")}, {30, 1, leaf("mn")}},
                      {{2, 0, comma}, {5, 1, comma}, {8, 0, comma}, {11, 1, comma}, {14, 1, comma}, {17, 0, comma},
                       {32, 0, comma}},
                      2);
                  row("empty slots",
                      {{0, 0, leaf("ab")}, {3, 0, nullptr}, {4, 0, leaf("cd")}, {8, 0, leaf("ef")}},
                      {{1, 0, nullptr}, {6, 0, comma}, {7, 0, comma}}, 1);
                  row("a glyph wider than its byte",
                      {{0, 0, leaf("ab")}, {5, 0, leaf("cd")}, {10, 0, leaf("ef")}, {15, 0, leaf("gh")}},
                      {{2, 0, wide}, {7, 0, wide}, {12, 0, comma}, {13, 0, wide}}, 1);
                  row("leaves the walk draws under glyphs",
                      {{0, 0, leaf("ab")}, {3, 0, leaf("XYZ", -1, BOX_HIGHLIGHT)}, {7, 0, leaf("cd")},
                       {10, 0, leaf("ef")}, {13, 0, leaf("pq\nrs", -1, BOX_LINE_BREAK)}, {20, 0, leaf("gh")}},
                      {{2, 0, comma}, {4, 0, comma}, {6, 0, comma}, {9, 0, comma}, {14, 0, comma}, {19, 0, comma}},
                      1);
              }),
              XPP_OK);

    TextGrid other{};
    auto paint = [&](XPPDevice *device, TextGrid *g, const Row &row, int left, int right, int xOffset) {
        XPPLine line{};
        line.startSlot = const_cast<BoxSlot *>(&row.root);
        line.windowLeft = left;
        line.windowRight = right;
        line.xOffset = xOffset;
        line.height = row.height;
        paintLine(device, g, line, 50);
    };
    auto slots = [](const TextGrid &g) {
        std::string all;
        for (int32_t r = 0; g.attributes && r < g.usedRows; r++) all.append((const char *)g.attributes[r], 50);
        return all;
    };
    for (bool colour : {true, false}) {
        other.colourOn = grid.colourOn = colour;
        for (const Row &row : rows) {
            for (int xOffset : {-1, 0, 2}) {
                for (int left = -1; left <= 46; left++) {
                    for (int right = left; right <= 47; right++) {
                        SCOPED_TRACE(std::string(row.name) + ", window " + std::to_string(left) + ".." +
                                     std::to_string(right) + ", offset " + std::to_string(xOffset) +
                                     (colour ? ", colour" : ""));
                        paint(&CharacterDevice, &grid, row, left, right, xOffset);
                        paint(&forwarding, &other, row, left, right, xOffset);
                        ASSERT_EQ(gridRows(grid), gridRows(other));
                        ASSERT_EQ(slots(grid), slots(other));
                    }
                }
            }
        }
    }
    GridFree(&other);
}

// A box inside the window is drawn whole: the character device walks it
// itself, a device that only passes the calls on goes through renderBoxFull's
// walk. Over a tree of every kind of slot (decorations of each kind, the
// caret, leaves marked for breaks, highlights and overruns, empty slots,
// several rows, a code point of two bytes) both must paint the same cells
// and slots, whether the tree is the line's root or a slot of a cut row.
TEST_F(GridTest, BoxesDrawnWholePaintWhatTheWalkPaints)
{
    XPPDevice forwarding = forwardingCharacterDevice();
    Box *broken = nullptr;
    BoxSlot root{}, row{};
    ASSERT_EQ(runAbandonable([&] {
                  auto leaf = [&](const char *text, int flags = 0, int style = 13) {
                      Box *b = allocBox(ctx, NAME, 0);
                      b->text = text;
                      b->style = (uint16_t)style;
                      b->flags = (uint16_t)(b->flags | flags);
                      CharacterDevice.stringExtent(ctx, text, 0, 0, b);
                      return b;
                  };
                  using Slots = std::vector<std::tuple<int, int, Box *>>;
                  auto composite = [&](const Slots &mains, const Slots &decos, int w, int h, int flags = 0) {
                      Box *b = allocBox(ctx, EXPSEQ, 0);
                      allocChildren(ctx, b, (int)mains.size(), (int)decos.size());
                      for (size_t i = 0; i < mains.size(); i++)
                          b->mainSlots[i] = BoxSlot{std::get<0>(mains[i]), std::get<1>(mains[i]), nullptr,
                                                    std::get<2>(mains[i])};
                      for (size_t i = 0; i < decos.size(); i++)
                          b->decoSlots[i] = BoxSlot{std::get<0>(decos[i]), std::get<1>(decos[i]), nullptr,
                                                    std::get<2>(decos[i])};
                      b->width = w;
                      b->height = h;
                      b->ascent = 1;
                      b->flags = (uint16_t)(b->flags | flags);
                      return b;
                  };
                  Box *bar = stretchyGlyph(ctx, GLYPH_FRACTION_BAR, 0, 3);
                  Box *paren = stretchyGlyph(ctx, GLYPH_STRETCHY_LPAREN, 0, 3);
                  Box *caret = glyphBox(ctx, GLYPH_CONTINUATION_CARET, 0);
                  broken = leaf("u\nv", BOX_LINE_BREAK);
                  // a fraction over a bar, a bracket of three rows, a caret
                  // at its end, and a decoration that is itself a composite
                  Box *fraction = composite({{0, 0, leaf("ab")}, {0, 2, leaf("cd", 0, 14)}}, {{0, 1, bar}}, 3, 3);
                  Box *marked = composite({{0, 0, leaf("hi", BOX_HIGHLIGHT)}, {2, 0, nullptr},
                                           {2, 0, leaf("é")}, {3, 0, leaf(" q ")}},
                                          {{6, 0, caret}, {5, 0, leaf("k", 0, 15)}}, 6, 1, BOX_MAY_OVERRUN);
                  Box *inner = composite({{1, 0, fraction}, {5, 1, marked},
                                          {11, 0, leaf("w\n", BOX_LINE_BREAK)}, {12, 1, broken}, {16, 0, leaf("")},
                                          {16, 1, glyphBox(ctx, 129, 0)}},
                                         {{0, 0, paren}, {4, 1, glyphBox(ctx, 153, 0)}, {11, 1, nullptr},
                                          {19, 0, composite({{0, 0, leaf("z", BOX_MAY_OVERRUN)}}, {}, 1, 1)},
                                          {20, 1, glyphBox(ctx, 143, 0)}, {24, 1, caret}},
                                         25, 3, BOX_HIGHLIGHT);
                  root.box = inner;
                  // the same tree as a slot of a row the windows cut
                  row.box = composite({{0, 0, leaf("pre")}, {4, 0, inner}, {30, 1, leaf("post")}},
                                      {{3, 1, glyphBox(ctx, 153, 0)}, {29, 1, caret}}, 34, 3);
              }),
              XPP_OK);

    TextGrid other{};
    other.colourOn = grid.colourOn = true;
    auto paint = [&](XPPDevice *device, TextGrid *g, BoxSlot *start, int left, int right, bool split) {
        XPPLine line{};
        line.startSlot = start;
        line.windowLeft = left;
        line.windowRight = right;
        line.height = 3;
        if (split) line.split = XPPSplitLeaf{broken, 2, 1, 0, 1};
        paintLine(device, g, line, 40);
    };
    auto slots = [](const TextGrid &g) {
        std::string all;
        for (int32_t r = 0; r < g.usedRows; r++) all += std::string((const char *)g.attributes[r], (size_t)g.usedWidth);
        return all;
    };
    for (BoxSlot *start : {&root, &row})
        for (bool split : {false, true})
            for (int left = -1; left <= 6; left++)
                for (int right : {25, 26, 30, 34, 38}) {
                    SCOPED_TRACE(std::string(start == &root ? "root" : "row") + ", window " + std::to_string(left) +
                                 ".." + std::to_string(right) + (split ? ", split" : ""));
                    paint(&CharacterDevice, &grid, start, left, right, split);
                    paint(&forwarding, &other, start, left, right, split);
                    ASSERT_EQ(gridRows(grid), gridRows(other));
                    ASSERT_EQ(slots(grid), slots(other));
                }
    // the tree drawn whole shows every kind of slot
    paint(&CharacterDevice, &grid, &root, 0, 25, false);
    // (the operand " q " covers the decoration "k", drawn before it; the
    // caret shows, as the window ends right after it)
    EXPECT_EQ(gridRows(grid), (Rows{"/ab        w       z", "|---,hi\xc3\xa9 q  u v  +   and ^", "\\cd"}));
    GridFree(&other);
}

class CharDriver : public LayoutTest {};

// A layout kept on one context while xppChar draws another: the glyphs the
// kept one shows are its own, not freed by the other's end.
TEST_F(CharDriver, AnotherLayoutsEndLeavesAKeptLayoutsGlyphs)
{
    FmtInfo *kept = newFmtInfo(nullptr);
    ASSERT_EQ(FormatDAG(kept, parsed("a+b-c"), nullptr), (XPPErrorCode)XPP_OK);
    Drawn d = drawn(parsed("x+y-z"), 79);
    EXPECT_EQ(unindented(d.out), "x + y - z\n");
    EXPECT_EQ(BoxText(kept->layout->root.box).text(), "a + b - c");
    CharacterDevice.endLayout(kept);
    deleteFmtInfo(kept);
    EXPECT_EQ(unindented(drawn(parsed("x+y"), 79).out), "x + y\n") << "and the cache serves the next layout";
}

TEST_F(CharDriver, GoldenRows)
{
    struct Case {
        const char *input;
        int width;
        const char *rows;
    } cases[] = {
        {"(a+b)/(c-d);", 79, "a + b\n-----\nc - d\n"},
        {"x^2;", 79, " 2\nx\n"},
        {"(a+b)/(c-d)^2;", 79, " a + b\n--------\n       2\n(c - d)\n"},
        {"(a+b)/(c-d)^2;", 40, " a + b\n--------\n       2\n(c - d)\n"},
        {"x^2+y^2;", 79, " 2    2\nx  + y\n"},
        {"(\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5+1)/b;", 79,
         "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5 + 1\n---------\n    b\n"},
        {"f(x)/2;", 79, "f(x)\n----\n 2\n"},
        {"x/\"ab\ncd\";", 79, "   x\n-------\n\"ab cd\"\n"},
    };
    for (const Case &c : cases) {
        Drawn d = drawn(parsed(c.input), c.width);
        EXPECT_EQ(d.code, XPP_OK) << c.input;
        EXPECT_EQ(unindented(d.out), c.rows) << c.input << " at " << c.width;
        for (size_t nl = d.out.find('\n'); nl != std::string::npos; nl = d.out.find('\n', nl + 1))
            EXPECT_TRUE(nl == 0 || d.out[nl - 1] != ' ') << c.input << ": rows are cut after their last character";
    }
    Drawn one = drawn(parsed("a + b;"), 79);
    EXPECT_EQ(one.out.substr(one.out.find_first_not_of(' ')), "a + b\n") << "one row, one line feed";
}

// Every line xppChar writes is the window of the unbroken layout that the
// line's record names, at its x offset; lines that do not continue the one
// before are set apart by an empty row.
TEST_F(CharDriver, LinesAreTheWindowsOfTheUnbrokenLayout)
{
    std::string sum = "x1";
    for (int i = 2; i <= 40; i++) sum += "+x" + std::to_string(i);
    struct Case {
        std::string input;
        int width;
    } cases[] = {
        {sum + ";", 79}, {sum + ";", 30}, {"(" + sum + ")/(a-b);", 60}, {"[" + sum + ", " + sum + "];", 50},
        {"f(" + sum + ")^2 + g(y/z);", 40},
    };
    for (const Case &c : cases) {
        ALGEB x = parsed(c.input);
        XPPArgs a = cellArgs();
        a.pageWidth = c.width;
        FmtInfo *ctx = newFmtInfo(nullptr);
        ASSERT_EQ(FormatDAG(ctx, x, &a), (XPPErrorCode)XPP_OK);
        ASSERT_EQ(LineBreak(ctx), (XPPErrorCode)XPP_OK);
        std::string want;
        std::vector<std::string> lines = lineTexts(ctx);
        for (size_t i = 0; i < lines.size(); i++) {
            if (i > 0 && !ctx->layout->lines[i]->continuation) want += "\n";
            std::string line = lines[i] + "\n";
            // Rows of blanks only are written empty.
            for (size_t s = 0, e; s < line.size(); s = e + 1) {
                e = line.find('\n', s);
                size_t last = line.find_last_not_of(' ', e - 1);
                want += (last == std::string::npos || last < s ? "" : line.substr(s, last + 1 - s)) + "\n";
            }
        }
        CharacterDevice.endLayout(ctx);
        deleteFmtInfo(ctx);
        Drawn d = drawn(x, c.width);
        EXPECT_EQ(d.code, XPP_OK);
        EXPECT_EQ(d.out, want) << c.input << " at " << c.width;
        EXPECT_GT(lines.size(), c.width < 79 ? 1u : 0u);
    }
}

// Names of two bytes a character on some lines of a result only, and in
// one call but not the next: every line is written byte for byte, with
// colour on or off. A name of one ASCII letter takes the same column, so
// the same result with it in their place must come out the same but for
// those bytes.
TEST_F(CharDriver, CodePointsOfSeveralBytesAreWrittenWholeOnWhicheverLine)
{
    const std::string alpha = "\xCE\xB1";
    auto sumWith = [](const std::string &name) {
        std::string sum = "x1";
        for (int i = 2; i <= 12; i++) sum += "+x" + std::to_string(i);
        for (int i = 1; i <= 12; i++) sum += "+" + name + std::to_string(i);
        for (int i = 13; i <= 24; i++) sum += "+x" + std::to_string(i);
        return sum + ";";
    };
    auto replaced = [](std::string text, const std::string &from, const std::string &to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    struct Case {
        std::string input;
        int width;
        const char *why;
    } cases[] = {
        {sumWith("Q"), 30, "ASCII lines first, then lines with them, then ASCII lines again"},
        {"Q;", 79, "a result of one line holding one"},
        {"ab;", 79, "the next call's line holds none"},
        {"Qb/(c+Q);", 79, "one on two rows of a line"},
    };
    for (const Case &c : cases)
        for (bool colour : {false, true}) {
            const Drawn ascii = drawn(parsed(c.input.c_str()), c.width, colour);
            const Drawn wide = drawn(parsed(replaced(c.input, "Q", alpha).c_str()), c.width, colour);
            ASSERT_EQ(ascii.code, XPP_OK) << c.why;
            EXPECT_EQ(wide.code, XPP_OK) << c.why;
            EXPECT_EQ(wide.out, replaced(ascii.out, "Q", alpha)) << c.why << (colour ? ", in colour" : "");
        }
}

TEST_F(CharDriver, ColourCallsOnlyWhereTheSlotChanges)
{
    struct Case {
        const char *input;
        const char *out;
        const char *why;
    } cases[] = {
        {"ab + cd;", "<1>ab<0> + <1>cd<0>\n", "a name in slot 1, one call per change, 0 at the row end"},
        {"a and b;", "<1>a<0> <13>and<0> <1>b<0>\n", "the blanks around \" and \" take no colour"},
        {"x^2;", "2<0>\n<1>x<0>\n", "each row starts from no colour"},
        {"\"ab\";", "<19>\"ab\"<0>\n", "a string in its own slot"},
    };
    for (const Case &c : cases) {
        Drawn d = drawn(parsed(c.input), 20, true);
        EXPECT_EQ(d.code, XPP_OK);
        std::string out = d.out.substr(d.out.find_first_not_of(' '));
        for (size_t nl = out.find("\n "); nl != std::string::npos; nl = out.find("\n "))
            out.erase(nl + 1, out.find_first_not_of(' ', nl + 1) - nl - 1);
        EXPECT_EQ(out, c.out) << c.why;
    }
    XPPArgs a = cellArgs();
    Drawn d;
    EXPECT_EQ(xppChar(parsed("ab;"), &a, putChar, putSlot, 0, &d), XPP_OK);
    EXPECT_EQ(d.out.find('<'), std::string::npos) << "no colour unless asked";
    Drawn e;
    EXPECT_EQ(xppChar(parsed("ab;"), &a, putChar, nullptr, 1, &e), XPP_OK) << "asked without a colour callback";
    EXPECT_EQ(e.out, d.out);
}

TEST_F(CharDriver, ACallbackThatStopsEndsTheOutputAndTheNextCallWorks)
{
    ALGEB x = parsed("(a+b)/(c-d);");
    const std::string whole = drawn(x, 79).out;
    for (int after : {0, 5, (int)whole.size() - 1}) {
        XPPArgs a = cellArgs();
        Drawn d;
        d.stopAfter = after;
        EXPECT_EQ(xppChar(x, &a, putChar, nullptr, 0, &d), XPP_INTERRUPTED) << after;
        EXPECT_EQ(d.out, whole.substr(0, (size_t)after)) << "what was written stays written";
    }
    XPPArgs a = cellArgs();
    Drawn d;
    auto refuse = [](void *, int) { return 7; };
    EXPECT_EQ(xppChar(x, &a, putChar, refuse, 1, &d), XPP_INTERRUPTED) << "the colour callback stops it too";
    EXPECT_EQ(drawn(x, 79).out, whole) << "the next call draws everything";
}

// A stop at any character of a result of rows of odd and even lengths, with
// colour or without: xppChar answers 6, and what it wrote is the whole
// run's output up to that character, the colour calls before it included.
TEST_F(CharDriver, AStopAtAnyCharacterLeavesTheWholeOutputUpToIt)
{
    // Any call after the stop shows as "!".
    struct Counted {
        std::string out;
        int chars = 0;
        int stopAt = -1;
        bool stopped = false;
    };
    auto put = [](void *data, int ch) {
        Counted *c = static_cast<Counted *>(data);
        if (c->stopped) c->out += '!';
        if (c->chars == c->stopAt) c->stopped = true;
        if (c->stopped) return 1;
        c->chars++;
        c->out += (char)ch;
        return 0;
    };
    auto slot = [](void *data, int s) {
        Counted *c = static_cast<Counted *>(data);
        c->out += c->stopped ? "!" : "{" + std::to_string(s) + "}";
        return 0;
    };
    for (const char *input : {"x^2;", "ab + cd;", "a and b;", "(a+b)/(c-d) + e^2;", "f(a, b^2, c);"}) {
        for (bool colour : {false, true}) {
            XPPArgs a = cellArgs();
            Counted whole;
            ASSERT_EQ(xppChar(parsed(input), &a, put, slot, colour, &whole), XPP_OK) << input;
            // Where each character starts in the whole output.
            std::vector<size_t> starts;
            for (size_t i = 0; i < whole.out.size(); i++) {
                if (whole.out[i] == '{') {
                    i = whole.out.find('}', i);
                    continue;
                }
                starts.push_back(i);
            }
            ASSERT_EQ(starts.size(), (size_t)whole.chars);
            for (int k = 0; k < whole.chars; k++) {
                Counted d;
                d.stopAt = k;
                a = cellArgs();
                EXPECT_EQ(xppChar(parsed(input), &a, put, slot, colour, &d), XPP_INTERRUPTED) << input << " " << k;
                EXPECT_EQ(d.out, whole.out.substr(0, starts[(size_t)k]))
                    << input << (colour ? ", in colour" : "") << ", stopped at character " << k;
            }
        }
    }
}

// A callback that prints a result of its own while xppChar writes one: both
// come out whole, the inner one drawn into a grid of its own.
TEST_F(CharDriver, ACallbackMayPrintWhileItIsCalled)
{
    struct Nested {
        std::string out, inner;
        ALGEB x;
    };
    ALGEB outer = parsed("(a+b)/(c-d);"), inner = parsed("x^2 + y;");
    const std::string alone = drawn(outer, 79).out, innerAlone = drawn(inner, 79).out;
    Nested n{"", "", inner};
    auto put = [](void *data, int ch) {
        Nested *nested = static_cast<Nested *>(data);
        nested->out += (char)ch;
        if (ch == '\n' && nested->inner.empty()) {
            XPPArgs a = cellArgs();
            a.pageWidth = 79;
            Drawn d;
            if (xppChar(nested->x, &a, putChar, nullptr, 0, &d) != XPP_OK) return 1;
            nested->inner = d.out;
        }
        return 0;
    };
    XPPArgs a = cellArgs();
    a.pageWidth = 79;
    EXPECT_EQ(xppChar(outer, &a, put, nullptr, 0, &n), XPP_OK);
    EXPECT_EQ(n.out, alone);
    EXPECT_EQ(n.inner, innerAlone);
    EXPECT_EQ(drawn(inner, 79).out, innerAlone) << "and the call after draws as before";
}

TEST_F(CharDriver, ArgumentsAndFailures)
{
    ALGEB x = parsed("(a+b)/(c-d)^2;");
    XPPArgs a = cellArgs();
    a.pageWidth = -79;
    Drawn code;
    EXPECT_EQ(xppChar(x, &a, putChar, nullptr, 0, &code), XPP_OK);
    EXPECT_EQ(a.pageWidth, 79) << "stored back positive";
    EXPECT_EQ(unindented(code.out), "(a + b)/((c - d)^2)\n") << "a negative width gives code text";

    Drawn defaults;
    EXPECT_EQ(xppChar(x, nullptr, putChar, nullptr, 0, &defaults), XPP_OK);
    EXPECT_EQ(defaults.out, drawn(x, cellArgs().pageWidth).out) << "no arguments: the device's defaults";

    EXPECT_EQ(xppChar(x, &a, nullptr, putSlot, 1, nullptr), XPP_INVALID_ARGUMENTS);

    EXPECT_EQ(drawn(seq({x}), 79).out, drawn(x, 79).out) << "a sequence of one element is that element";
    EXPECT_EQ(dotMOf(x), dotMOf(parsed("(a+b)/(c-d)^2;"))) << "the expression is left alone";
}

// Every allocation of a call failing in turn: the layout's give 3, and so
// does a grid that cannot grow for a taller line after a line was written.
TEST_F(CharDriver, FailedAllocationsGiveThree)
{
    std::string sum = "a";
    for (int i = 0; i < 12; i++) sum += "+b" + std::to_string(i);
    ALGEB x = parsed(sum + "+(c+d)/(e+f);");
    const std::string whole = drawn(x, 30).out;
    bool partial = false;
    int result = -1;
    for (int grant = 0; result != XPP_OK && grant < 100000; grant++) {
        Drawn d;
        {
            FailingMemory failing(grant);
            XPPArgs a = cellArgs();
            a.pageWidth = 30;
            result = xppChar(x, &a, putChar, nullptr, 0, &d);
        }
        ASSERT_TRUE(result == XPP_OK || result == XPP_OUT_OF_MEMORY) << grant << ": " << result;
        if (result == XPP_OUT_OF_MEMORY && !d.out.empty()) {
            partial = true;
            EXPECT_EQ(d.out, whole.substr(0, d.out.size())) << "the lines before stay as they were";
        }
        if (result == XPP_OK) {
            EXPECT_EQ(d.out, whole);
        }
    }
    EXPECT_EQ(result, XPP_OK);
    EXPECT_TRUE(partial) << "some grid failed after a line was written";
}

} // namespace

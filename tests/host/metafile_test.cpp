// The metafile layer and our own recorder: the records it writes, byte for
// byte where the format fixes them; the object table of classic metafiles;
// the enhanced header and text; metrics from the AFM files; and what every
// build refuses (16-bit overflow in a classic metafile). The recorder's
// tests run in every build (the Windows build compiles it into this test);
// the layer's run against GDI there.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/metafile.h"
#include "host/metafile_writer.h"
#include "host/platform.h"
#include "layout/afm.h"
#include "tests/host/metafile_script.h"

namespace {


// Joins the AFM root set at build time with the name of one set. The tests use "adobe" for the
// real metrics and "none" as a folder from which no font can be made.
std::string afmFolder(const char *set) { return std::string(TAVIX_AFM_ROOT) + HOST_DIR_SEPARATOR + set; }

// Making a font needs the AFM files, so each test on this fixture starts with the search path set.
// The path outlives a single test, which is why TearDown replaces it: a later test has to choose
// its own.
struct WithAfm : ::testing::Test {
    void SetUp() override { AFMSetSearchPath(afmFolder("adobe").c_str()); }
    void TearDown() override { AFMSetSearchPath(""); }
};

// A negative height asks for the em height and a positive one for the whole cell, ascent plus
// descent; the metrics test shows -1000 and 1116 giving the same Times. The values fill the
// request by position, so their order must follow the struct's fields.
HostMfFontRequest fontSpec(const char *face, int height, int weight = 400, int italic = 0,
                        int charSet = HOST_ANSI_CHARSET)
{
    return {face, height, weight, uint8_t(italic), uint8_t(charSet), HOST_OUT_TT_PRECIS, HOST_DEFAULT_QUALITY,
            HOST_VARIABLE_PITCH | HOST_FF_ROMAN};
}

int32_t i32(const std::vector<unsigned char> &b, size_t at) { return int32_t(le32(b, at)); }

// One record of a classic page, comparable as a whole so that a test can hold a complete page
// against a table. Text comes out two bytes to a word, the first byte in the low half: 'A' and 'b'
// make 'A' | 'b' << 8.
struct WmfRecord {
    unsigned function;
    std::vector<int> params; // as signed 16-bit words
    bool operator==(const WmfRecord &) const = default;
};

// Walks the records after the 18-byte header. A record's size counts 16-bit words and includes its
// own three words of size and function, so parameters start at word 3. A MOVETO of 5 words gives
// the words at bytes 6 and 8, and the next record begins 10 bytes on.
std::vector<WmfRecord> wmfRecords(const std::vector<unsigned char> &b)
{
    std::vector<WmfRecord> out;
    for (size_t at = 18; at + 6 <= b.size();) {
        uint32_t words = le32(b, at);
        WmfRecord r{le16(b, at + 4), {}};
        for (uint32_t i = 3; i < words && at + 2 * i + 2 <= b.size(); ++i)
            r.params.push_back(int16_t(le16(b, at + 2 * i)));
        out.push_back(r);
        // A size below three words cannot cover the record's own head, and a size of 0 would keep
        // the loop on the same spot for good. The bad record is already in the list, so a
        // comparison still shows it.
        if (words < 3) break;
        at += size_t(words) * 2;
    }
    return out;
}

// Keeps the place of a record instead of a copy of its fields, because the tests read fields at
// fixed offsets from the record's start, and the offsets stored inside a text record count from
// there too.
struct EmfRecord {
    uint32_t type;
    size_t at;  // offset of the record in the page
    uint32_t size;
};

// Sizes here are in bytes, and the header is itself the first record, so the walk starts at 0. A
// size under 8 does not cover the type and size fields and ends the walk, which also prevents an
// endless loop on 0.
std::vector<EmfRecord> emfRecords(const std::vector<unsigned char> &b)
{
    std::vector<EmfRecord> out;
    for (size_t at = 0; at + 8 <= b.size();) {
        out.push_back({le32(b, at), at, le32(b, at + 4)});
        if (out.back().size < 8) break;
        at += out.back().size;
    }
    return out;
}

// Ends the recording and frees the page once its bytes are copied. A failed close gives an empty
// vector, which the callers catch by checking sizes or records. Some tests ignore the result and
// call this just to dispose of the context.
std::vector<unsigned char> closeToBytes(const MetafileOps &ops, HostMfDC dc)
{
    HostMfPage page = ops.close(dc);
    if (!page) return {};
    std::vector<unsigned char> bytes = pageBytes(ops, page);
    ops.delete_page(page);
    return bytes;
}

// --------------------------------------------------------- classic records

TEST_F(WithAfm, WmfRecordsWordForWord)
{
    HostMfFontRequest request = fontSpec("Times New Roman", -40);
    HostMfObject font = mfw::create_font(&request);
    ASSERT_TRUE(font);
    HostMfDC dc = mfw::begin_wmf();
    ASSERT_TRUE(dc);
    // The setters return the previous mode, so this also shows that a new context starts in
    // HOST_MM_TEXT.
    EXPECT_EQ(mfw::set_map_mode(dc, HOST_MM_ANISOTROPIC), HOST_MM_TEXT);
    EXPECT_TRUE(mfw::set_window_org(dc, 0, 0));
    EXPECT_TRUE(mfw::set_window_ext(dc, 300, 200));
    EXPECT_TRUE(mfw::set_text_align(dc, HOST_TA_BASELINE));
    EXPECT_TRUE(mfw::set_bk_mode(dc, HOST_BK_TRANSPARENT));
    EXPECT_TRUE(mfw::set_text_colour(dc, 0x030201));
    // The first selection of an object writes its creation record and then the selection, so the
    // font appears in the page here and not at create_font. The stock font it replaces is not
    // selected back in this test and leaves no record.
    HostMfObject firstFont = mfw::select(dc, font);
    EXPECT_EQ(firstFont, mfw::stock_object(HOST_SYSTEM_FONT)) << "a new context starts with the stock font";
    // Three bytes fill two words, the second padded with a zero byte, while the count in the
    // record stays 3.
    EXPECT_TRUE(mfw::text_out(dc, 10, 20, "Abc", 3));
    HostMfObject pen = mfw::create_pen(HOST_PS_SOLID, 3, 0x040506);
    HostMfObject firstPen = mfw::select(dc, pen);
    EXPECT_EQ(firstPen, mfw::stock_object(HOST_BLACK_PEN));
    EXPECT_TRUE(mfw::move_to(dc, 1, 2));
    EXPECT_TRUE(mfw::line_to(dc, 3, 4));
    HostMfPoint points[] = {{5, 6}, {7, -8}};
    EXPECT_TRUE(mfw::polyline(dc, points, 2));
    // The pen has to leave the context before it can be deleted. Selecting the stock pen back
    // writes a creation record for it, and as slot 1 is still taken at that moment it gets slot 2;
    // the deletion on the next line then frees slot 1.
    EXPECT_EQ(mfw::select(dc, firstPen), pen);
    EXPECT_TRUE(mfw::delete_object(pen));
    std::vector<unsigned char> b = closeToBytes(kWriterOps, dc);
    // The font was still selected when the page was closed. Its deletion succeeds because closing
    // ended that selection, and it adds no DELETEOBJECT to the page.
    EXPECT_TRUE(mfw::delete_object(font));
    ASSERT_GE(b.size(), 18u);

    std::vector<WmfRecord> records = wmfRecords(b);
    // The font record is the seventh, after six settings, and is indexed directly below.
    ASSERT_GE(records.size(), 7u);
    // The font: LOGFONT with 16-bit height and weight, the face in 32 bytes.
    WmfRecord fontRecord = records[6];
    ASSERT_EQ(fontRecord.function, 0x02FBu);
    ASSERT_EQ(fontRecord.params.size(), 25u);
    // The byte-sized fields share words, low byte first: 4 is HOST_OUT_TT_PRECIS with a zero above
    // it, and 0x1200 holds the quality 0 below the pitch and family 0x12. These nine words and the
    // sixteen of the face name make the 25.
    EXPECT_EQ(std::vector<int>(fontRecord.params.begin(), fontRecord.params.begin() + 9),
              (std::vector<int>{-40, 0, 0, 0, 400, 0, 0, 4, 0x1200}));
    std::string face;
    for (size_t i = 9; i < 25; ++i) {
        face += char(fontRecord.params[i] & 0xFF);
        face += char((fontRecord.params[i] >> 8) & 0xFF);
    }
    // The name takes 15 of the 32 bytes, and the other 17 must be zero, not leftovers from memory.
    EXPECT_EQ(face, std::string("Times New Roman") + std::string(17, '\0'));
    // The font's words are checked above, so they are emptied to match the bare entry in the table
    // below.
    records[6].params.clear();
    std::vector<WmfRecord> expected = {
        {0x0103, {8}},                    // SETMAPMODE anisotropic
        {0x020B, {0, 0}},                 // SETWINDOWORG, y first
        {0x020C, {200, 300}},             // SETWINDOWEXT, y first
        {0x012E, {24, 0}},                // SETTEXTALIGN baseline
        {0x0102, {1}},                    // SETBKMODE transparent
        {0x0209, {0x0201, 0x0003}},       // SETTEXTCOLOR
        {0x02FB, {}},                     // CREATEFONTINDIRECT in slot 0 (above)
        {0x012D, {0}},                    // SELECTOBJECT 0
        {0x0521, {3, 'A' | 'b' << 8, 'c', 20, 10}}, // TEXTOUT: count, bytes padded, y, x
        {0x02FA, {0, 3, 0, 0x0506, 0x0004}}, // CREATEPENINDIRECT in slot 1
        {0x012D, {1}},
        {0x0214, {2, 1}},                 // MOVETO y x
        {0x0213, {4, 3}},                 // LINETO y x
        {0x0325, {2, 5, 6, 7, -8}},       // POLYLINE count, x y pairs
        {0x02FA, {0, 0, 0, 0, 0}},        // the stock black pen gets slot 2
        {0x012D, {2}},
        {0x01F0, {1}},                    // DELETEOBJECT frees slot 1
        {0x0000, {}},                     // EOF
    };
    EXPECT_EQ(records, expected);

    // The header: in memory, 9 words, version 3, size in words, the table's
    // size and the largest record.
    EXPECT_EQ(le16(b, 0), 1u);
    EXPECT_EQ(le16(b, 2), 9u);
    EXPECT_EQ(le16(b, 4), 0x0300u);
    // The size field counts words, hence half the byte count.
    EXPECT_EQ(le32(b, 6), b.size() / 2);
    // Three slots were in use at once: the font in 0, the pen in 1 and the stock pen in 2.
    EXPECT_EQ(le16(b, 10), 3u);
    // The font record is the largest: 3 words of head and 25 of parameters.
    EXPECT_EQ(le32(b, 12), 28u);
    EXPECT_EQ(le16(b, 16), 0u);
}

// The object table: slots come back, stock objects get one slot each, and
// a thousand selections leave a small table.
TEST_F(WithAfm, WmfObjectTable)
{
    HostMfFontRequest a = fontSpec("Times New Roman", -40), bSpec = fontSpec("Times New Roman", -30, 600);
    HostMfObject fontA = mfw::create_font(&a), fontB = mfw::create_font(&bSpec);
    ASSERT_TRUE(fontA && fontB);
    HostMfDC dc = mfw::begin_wmf();
    HostMfObject first = mfw::select(dc, fontA);
    for (int round = 0; round < 250; ++round) {
        // Font A is selected before the loop and round 0 takes font B, so every round really
        // changes the font. Both keep their slots, and after round 0 these selections add no
        // creation record.
        ASSERT_TRUE(mfw::select(dc, round % 2 ? fontA : fontB));
        HostMfObject pen = mfw::create_pen(HOST_PS_SOLID, 8 + round % 2, 0);
        HostMfObject previous = mfw::select(dc, pen);
        ASSERT_TRUE(previous);
        // Puts the stock black pen back, since a selected pen cannot be deleted. It gets slot 3 in
        // round 0, while the round's pen still holds 2, and is reused from there in later rounds.
        ASSERT_EQ(mfw::select(dc, previous), pen);
        ASSERT_TRUE(mfw::delete_object(pen));
    }
    ASSERT_TRUE(mfw::select(dc, first));
    std::vector<unsigned char> b = closeToBytes(kWriterOps, dc);
    std::vector<WmfRecord> records = wmfRecords(b);
    // Slots: 0 font A, 1 font B, 2 each round's pen (freed and taken again),
    // 3 the stock pen; the stock font, selected back last, takes the freed 2.
    EXPECT_EQ(le16(b, 10), 4u);
    int creations = 0, selections = 0, deletions = 0, maxSlot = 0;
    for (const WmfRecord &r : records) {
        creations += r.function == 0x02FB || r.function == 0x02FA;
        selections += r.function == 0x012D;
        deletions += r.function == 0x01F0;
        // Creation records do not name their slot, so the highest slot is taken from the
        // selections and deletions, whose first parameter it is.
        if (r.function == 0x012D || r.function == 0x01F0) maxSlot = std::max(maxSlot, r.params[0]);
    }
    // Font A at the start, three selections a round (font, pen, stock pen) and the stock font at
    // the end: 752.
    EXPECT_EQ(selections, 1 + 250 * 3 + 1);
    EXPECT_EQ(deletions, 250);
    EXPECT_EQ(creations, 2 + 250 + 2) << "fonts, a pen a round, the stock pen and the stock font";
    EXPECT_EQ(maxSlot, 3);
    EXPECT_EQ(records.back().function, 0u);
    EXPECT_TRUE(mfw::delete_object(fontA));
    EXPECT_TRUE(mfw::delete_object(fontB));
}

// Deletion is refused while an object is selected in a context, and the refusal must leave the
// object usable: the pen can still be swapped out afterwards and is then deleted. Code that draws
// therefore restores the previous object first and deletes second.
TEST_F(WithAfm, ObjectsSelectedSomewhereAreNotDeleted)
{
    HostMfDC reference = mfw::screen_context();
    HostMfObject pen = mfw::create_pen(HOST_PS_SOLID, 1, 0);
    HostMfObject previous = mfw::select(reference, pen);
    EXPECT_EQ(mfw::delete_object(pen), 0) << "selected into the reference context";
    EXPECT_EQ(mfw::select(reference, previous), pen);
    EXPECT_EQ(mfw::delete_object(pen), 1);
    EXPECT_EQ(mfw::delete_object(mfw::stock_object(HOST_WHITE_PEN)), 1) << "stock objects stay";
    // Selecting the white pen after its "deletion" shows that the call left it intact. The black
    // pen returned here is the context's initial pen, put back above.
    EXPECT_EQ(mfw::select(reference, mfw::stock_object(HOST_WHITE_PEN)), mfw::stock_object(HOST_BLACK_PEN));
    EXPECT_EQ(mfw::delete_context(reference), 1);
    EXPECT_EQ(mfw::delete_context(reference), 0) << "a deleted context is no context";
}

// ---------------------------------------------------------- the layer

// Values a classic metafile cannot hold are refused and leave the page as
// it was; an enhanced one holds them. Runs on GDI in the Windows build.
TEST_F(WithAfm, SixteenBitOverflowIsRefused)
{
    // The same checks run on the layer and on our writer, so both must refuse the same values with
    // the same results.
    const MetafileOps *builds[] = {&kLayerOps, &kWriterOps};
    HostMfPoint wide[] = {{0, 0}, {32768, 5}};
    HostMfPoint edge[] = {{-32768, 0}, {32767, 5}};
    // The lambdas capture nothing and so convert to plain function pointers; each takes the
    // recorder as an argument, which lets one table serve both builds.
    struct Case {
        const char *what;
        int (*call)(const MetafileOps &, HostMfDC, int);
    } cases[] = {
        {"move_to x", [](const MetafileOps &o, HostMfDC dc, int v) { return o.move_to(dc, v, 0); }},
        {"line_to y", [](const MetafileOps &o, HostMfDC dc, int v) { return o.line_to(dc, 0, v); }},
        {"text_out x", [](const MetafileOps &o, HostMfDC dc, int v) { return o.text_out(dc, v, 10, "x", 1); }},
        {"window extent", [](const MetafileOps &o, HostMfDC dc, int v) { return o.set_window_ext(dc, v, 100); }},
        {"window origin", [](const MetafileOps &o, HostMfDC dc, int v) { return o.set_window_org(dc, 0, v); }},
    };
    for (const MetafileOps *ops : builds) {
        HostMfFontRequest request = fontSpec("Times New Roman", -40);
        HostMfObject font = ops->create_font(&request);
        ASSERT_TRUE(font);
        for (const Case &c : cases) {
            // One step beyond each end of the signed 16-bit range, and a value far outside.
            // Cutting to 16 bits would turn 32768 into -32768 and 100000 into -31072, which look
            // like valid coordinates in the page, so the call has to fail instead.
            for (int value : {32768, -32769, 100000}) {
                // Each value gets a context of its own, so a record found in the page can come
                // from the refused call alone.
                HostMfDC dc = ops->begin_wmf();
                HostMfObject previous = ops->select(dc, font);
                EXPECT_EQ(c.call(*ops, dc, value), 0) << c.what << " " << value;
                ops->select(dc, previous);
                std::vector<unsigned> types = recordTypes(closeToBytes(*ops, dc), HOST_MF_WMF);
                // Both text records are listed, 0x0521 and 0x0A32, because the two recorders may
                // write text differently.
                for (unsigned t : {0x0214u, 0x0213u, 0x0521u, 0x0A32u, 0x020Cu, 0x020Bu})
                    EXPECT_EQ(std::count(types.begin(), types.end(), t), 0) << c.what << " " << value << " wrote " << t;
            }
            HostMfDC dc = ops->begin_wmf();
            HostMfObject previous = ops->select(dc, font);
            // Both ends of the range are still valid, so a check that is too strict by one fails
            // here.
            EXPECT_EQ(c.call(*ops, dc, 32767), 1) << c.what;
            EXPECT_EQ(c.call(*ops, dc, -32768), 1) << c.what;
            ops->select(dc, previous);
            closeToBytes(*ops, dc);
        }
        HostMfDC dc = ops->begin_wmf();
        EXPECT_EQ(ops->polyline(dc, wide, 2), 0);
        // The context must stay usable after a refusal: the valid points are accepted right after
        // the wide ones were turned down.
        EXPECT_EQ(ops->polyline(dc, edge, 2), 1);
        HostMfFontRequest huge = fontSpec("Times New Roman", -40000);
        // Creating the font succeeds because it belongs to no page yet and could go into an
        // enhanced one. The limit applies at selection, where the height would have to fit a
        // 16-bit field.
        HostMfObject hugeFont = ops->create_font(&huge);
        ASSERT_TRUE(hugeFont);
        EXPECT_EQ(ops->select(dc, hugeFont), nullptr) << "a font height beyond 16 bits";
        closeToBytes(*ops, dc);
        ops->delete_object(hugeFont);

        HostMfDC reference = ops->screen_context();
        HostMfDC emf = ops->begin_emf(reference, &kScriptFrame, "a", "b");
        EXPECT_EQ(ops->move_to(emf, 100000, -100000), 1) << "an enhanced metafile holds 32 bits";
        EXPECT_EQ(ops->polyline(emf, wide, 2), 1);
        closeToBytes(*ops, emf);
        ops->delete_context(reference);
        ops->delete_object(font);
    }
}

// ---------------------------------------------------------- enhanced

TEST_F(WithAfm, EmfHeaderStockObjectsAndText)
{
    HostMfDC reference = mfw::screen_context();
    HostMfFontRequest roman = fontSpec("Times New Roman", -1000), symbol = fontSpec("Symbol", -1000, 400, 0, 2);
    HostMfObject font = mfw::create_font(&roman), sym = mfw::create_font(&symbol);
    ASSERT_TRUE(font && sym);
    // The frame is in hundredths of a millimetre, so this is 50 by 25 mm. At 1024 dots over 271 mm
    // the width comes to 188.9 dots and the test expects 188; the height, at 768 over 203, comes
    // to 94.6 and gives 94.
    HostMfRect frame = {0, 0, 5000, 2500};
    HostMfDC dc = mfw::begin_emf(reference, &frame, "Quenby Tavix Inc", "Math Expression");
    ASSERT_TRUE(dc);
    HostMfObject first = mfw::select(dc, font);
    const char text[] = "A\xC3\xA9\xCE\xA9";  // A, e acute, capital omega
    // The count is in bytes, not characters: one for A and two for each of the others, which
    // become three UTF-16 units in the record.
    ASSERT_TRUE(mfw::text_out(dc, 10, 100, text, 5));
    ASSERT_TRUE(mfw::select(dc, sym));
    // With the Symbol font selected each byte is a character code. The lone 0xE5 would be
    // malformed as UTF-8, yet here it must stay one unit with its own width.
    ASSERT_TRUE(mfw::text_out(dc, 10, 200, "a\xE5", 2));
    HostMfSize extent;
    ASSERT_TRUE(mfw::text_extent(dc, "a\xE5", 2, &extent));
    ASSERT_TRUE(mfw::select(dc, first));
    HostMfPoint big[] = {{0, 0}, {40000, 1}};
    ASSERT_TRUE(mfw::polyline(dc, big, 2));
    std::vector<unsigned char> b = closeToBytes(kWriterOps, dc);
    mfw::delete_context(reference);

    // The header, with its description after 108 bytes.
    ASSERT_GE(b.size(), 176u);
    // The two names take 16 and 15 units, each followed by a zero, and the literal's own
    // terminator adds the closing one: 34 units or 68 bytes, which puts the end of the header at
    // 176.
    const char16_t description[] = u"Quenby Tavix Inc\0Math Expression\0";
    EXPECT_EQ(le32(b, 0), 1u);
    EXPECT_EQ(le32(b, 4), 108u + 68u);
    EXPECT_EQ(std::vector<int32_t>({i32(b, 24), i32(b, 28), i32(b, 32), i32(b, 36)}),
              std::vector<int32_t>({0, 0, 5000, 2500}));
    EXPECT_EQ(std::vector<int32_t>({i32(b, 8), i32(b, 12), i32(b, 16), i32(b, 20)}),
              std::vector<int32_t>({0, 0, 188, 94})) << "the frame in the reference context's dots";
    EXPECT_EQ(le32(b, 40), 0x464D4520u);
    EXPECT_EQ(le32(b, 44), 0x10000u);
    EXPECT_EQ(le32(b, 48), b.size());
    std::vector<EmfRecord> records = emfRecords(b);
    EXPECT_EQ(le32(b, 52), records.size());
    EXPECT_EQ(le16(b, 56), 3u) << "handles: the metafile itself and two fonts";
    EXPECT_EQ(le32(b, 60), 34u);
    EXPECT_EQ(le32(b, 64), 108u);
    EXPECT_EQ(std::vector<int32_t>({i32(b, 72), i32(b, 76), i32(b, 80), i32(b, 84), i32(b, 100), i32(b, 104)}),
              std::vector<int32_t>({1024, 768, 271, 203, 271000, 203000}));
    for (size_t i = 0; i < 34; ++i) EXPECT_EQ(le16(b, 108 + 2 * i), unsigned(description[i])) << i;

    std::vector<uint32_t> types;
    for (const EmfRecord &r : records) types.push_back(r.type);
    // In order: header, then creation, selection and text for each of the two fonts, the stock
    // font selected back, the polyline and the end. The stock font has no creation record, unlike
    // in a classic page.
    EXPECT_EQ(types, (std::vector<uint32_t>{1, 82, 37, 84, 82, 37, 84, 37, 4, 14}));
    EXPECT_EQ(le32(b, records[7].at + 8), 0x80000000u | HOST_SYSTEM_FONT) << "stock objects by index";
    // The font record: its slot and LOGFONTW.
    const EmfRecord &fontRecord = records[1];
    // 12 bytes of record head and slot, 28 of font fields and 64 for a face of 32 UTF-16 units.
    // The font fields begin at 12, so the weight is at 28 and the face at 40.
    EXPECT_EQ(fontRecord.size, 104u);
    EXPECT_EQ(le32(b, fontRecord.at + 8), 1u);
    EXPECT_EQ(i32(b, fontRecord.at + 12), -1000);
    EXPECT_EQ(i32(b, fontRecord.at + 28), 400);
    EXPECT_EQ(b[records[4].at + 12 + 23], HOST_SYMBOL_CHARSET);
    EXPECT_EQ(le16(b, fontRecord.at + 40), unsigned('T'));

    // Text: UTF-16 with an advance per unit; Symbol bytes as their codes.
    struct TextCase {
        size_t record;
        std::vector<unsigned> units;
        std::vector<int32_t> dx;
    } texts[] = {
        {3, {'A', 0xE9, 0x3A9}, {722, 444, 500}},  // omega has no glyph in Times: half an em
        {6, {'a', 0xE5}, {631, 713}},
    };
    for (const TextCase &t : texts) {
        size_t at = records[t.record].at;
        // Stops before the loop below if the count is wrong, as that loop reads as many units and
        // advances as the table expects.
        ASSERT_EQ(le32(b, at + 44), t.units.size());
        // Both offsets stored in the record count from the start of the record, not of the page.
        size_t string = at + le32(b, at + 48), dx = at + le32(b, at + 72);
        std::vector<unsigned> units;
        std::vector<int32_t> advances;
        for (size_t i = 0; i < t.units.size(); ++i) {
            units.push_back(le16(b, string + 2 * i));
            advances.push_back(i32(b, dx + 4 * i));
        }
        EXPECT_EQ(units, t.units);
        EXPECT_EQ(advances, t.dx);
    }
    EXPECT_EQ(extent.cx, 631 + 713) << "the advances add up to the extent";
    // Type and size, bounds, count, and two points of 8 bytes each.
    EXPECT_EQ(records[8].size, 8u + 16 + 4 + 16u) << "a point beyond 16 bits takes the 32-bit polyline";
    EXPECT_TRUE(mfw::delete_object(font));
    EXPECT_TRUE(mfw::delete_object(sym));
}

// Advances are rounded on the running sum, so they add up to the extent at
// any size.
TEST_F(WithAfm, AdvancesAddUpToTheExtent)
{
    HostMfDC reference = mfw::screen_context();
    // Small sizes show the drift best. At -7 an "a" of 444 thousandths is 3.1 wide: five of them
    // rounded one by one give 15, but their sum of 15.5 rounds to 16, so on the running sum the
    // fifth advance becomes 4.
    for (int height : {-7, -13, -40, -333}) {
        HostMfFontRequest request = fontSpec("Times New Roman", height);
        HostMfObject font = mfw::create_font(&request);
        HostMfDC dc = mfw::begin_emf(reference, &kScriptFrame, "", "");
        HostMfObject first = mfw::select(dc, font);
        const char text[] = "Illustrated: minimum fill";
        ASSERT_TRUE(mfw::text_out(dc, 0, 0, text, int(sizeof text - 1)));
        HostMfSize extent;
        ASSERT_TRUE(mfw::text_extent(dc, text, int(sizeof text - 1), &extent));
        mfw::select(dc, first);
        std::vector<unsigned char> b = closeToBytes(kWriterOps, dc);
        std::vector<EmfRecord> records = emfRecords(b);
        ASSERT_GE(records.size(), 4u);
        // Header, font creation and selection come before the text record.
        const EmfRecord &r = records[3];
        ASSERT_EQ(r.type, 84u);
        int32_t sum = 0;
        // The text is plain ASCII, so there is one advance for each byte and the byte count can
        // drive the loop.
        for (size_t i = 0; i < sizeof text - 1; ++i) sum += i32(b, r.at + le32(b, r.at + 72) + 4 * i);
        EXPECT_EQ(sum, extent.cx) << height;
        mfw::delete_object(font);
    }
    mfw::delete_context(reference);
}

// ---------------------------------------------------------- metrics

TEST_F(WithAfm, MetricsFromTheAfmFiles)
{
    HostMfDC reference = mfw::screen_context();
    // The internal leading is ascent plus descent less the em: 898 + 218 - 1000 = 116. Height 0
    // depends on the map mode: 12 points are 16 dots at 96 an inch, giving 14, 3 and 14 + 3 - 16 =
    // 1, but 42 units of 0.1 mm, giving 38, 9 and 5.
    struct Case {
        HostMfFontRequest request;
        int mapMode;
        const char *text;
        HostMfTextMetrics metrics;
        int32_t width;
        const char *why;
    } cases[] = {
        {fontSpec("Times New Roman", -1000), HOST_MM_TEXT, "Hello", {898, 218, 116, 500}, 2222,
         "em height: Times-Roman's box and widths"},
        {fontSpec("Times New Roman", 1116), HOST_MM_TEXT, "Hello", {898, 218, 116, 500}, 2222,
         "cell height: ascent plus descent"},
        {fontSpec("Times New Roman", -100, 400, 1), HOST_MM_TEXT, "x", {88, 22, 10, 44}, 44, "italic"},
        {fontSpec("Arial", -100, 600), HOST_MM_TEXT, "x", {94, 22, 16, 50}, 50, "bold, whatever the face"},
        {fontSpec("Symbol", -1000, 400, 0, HOST_SYMBOL_CHARSET), HOST_MM_TEXT, "ab", {1010, 293, 303, 493},
         631 + 549, "the Symbol face by code"},
        {fontSpec("symbol", -1000), HOST_MM_TEXT, "a", {1010, 293, 303, 493}, 631, "Symbol by name"},
        {fontSpec("Times New Roman", -1000), HOST_MM_TEXT, "caf\xC3\xA9\xE2\x80\x94", {898, 218, 116, 500},
         444 + 444 + 333 + 444 + 1000, "Latin-1 and cp1252 characters by glyph name"},
        {fontSpec("Times New Roman", -1000), HOST_MM_TEXT, "\xE4\xB8\xAD\xFF", {898, 218, 116, 500}, 1000,
         "no glyph, and a malformed byte: half an em each"},
        {fontSpec("Times New Roman", 0), HOST_MM_TEXT, "x", {14, 3, 1, 8}, 8, "height 0: 12 points"},
        {fontSpec("Times New Roman", 0), HOST_MM_LOMETRIC, "x", {38, 9, 5, 21}, 21, "12 points in 0.1 mm"},
    };
    for (const Case &c : cases) {
        HostMfObject font = mfw::create_font(&c.request);
        ASSERT_TRUE(font) << c.why;
        // The cases share one context, which keeps its mode from case to case, so it is set each
        // time and before the font goes in.
        mfw::set_map_mode(reference, c.mapMode);
        HostMfObject previous = mfw::select(reference, font);
        HostMfTextMetrics tm{};
        HostMfSize size{};
        EXPECT_TRUE(mfw::text_metrics(reference, &tm));
        EXPECT_TRUE(mfw::text_extent(reference, c.text, int(std::strlen(c.text)), &size));
        EXPECT_EQ(std::vector<int32_t>({tm.ascent, tm.descent, tm.internalLeading, tm.aveCharWidth}),
                  std::vector<int32_t>({c.metrics.ascent, c.metrics.descent, c.metrics.internalLeading,
                                        c.metrics.aveCharWidth}))
            << c.why;
        EXPECT_EQ(size.cx, c.width) << c.why;
        EXPECT_EQ(size.cy, tm.ascent + tm.descent) << c.why;
        mfw::select(reference, previous);
        mfw::delete_object(font);
    }
    mfw::delete_context(reference);
}

// Not on the fixture, as it has to begin with a path that yields no font. When all tests share a
// process, others have already read the italic face, so the null also requires that a face read
// under an earlier path is not served after the path changes.
TEST(MetafileFonts, WithoutAfmFilesNoFontIsMade)
{
    AFMSetSearchPath(afmFolder("none").c_str());
    HostMfFontRequest request = fontSpec("Times New Roman", -10, 400, 1);
    EXPECT_EQ(mfw::create_font(&request), nullptr);
    AFMSetSearchPath(afmFolder("adobe").c_str());
    HostMfObject font = mfw::create_font(&request);
    EXPECT_NE(font, nullptr) << "a face that failed is read again later";
    mfw::delete_object(font);
    AFMSetSearchPath("");
}

// ---------------------------------------------------------- pages

TEST_F(WithAfm, PagesOfBothKinds)
{
    for (const MetafileOps *ops : {&kLayerOps, &kWriterOps}) {
        HostMfDC reference = ops->screen_context();
        ASSERT_TRUE(reference);
        HostMfSize dots, mm;
        ASSERT_TRUE(ops->device_size(reference, &dots, &mm));
        EXPECT_GT(dots.cx, 0);
        EXPECT_GT(mm.cx, 0);
        for (int kind : {HOST_MF_WMF, HOST_MF_EMF}) {
            HostMfDC dc = kind == HOST_MF_WMF ? ops->begin_wmf() : ops->begin_emf(reference, &kScriptFrame, "a", "b");
            ASSERT_TRUE(dc);
            EXPECT_TRUE(ops->move_to(dc, 1, 1));
            HostMfPage page = ops->close(dc);
            ASSERT_TRUE(page);
            EXPECT_EQ(ops->page_kind(page), kind);
            // Asking with no buffer gives the size needed. A buffer that is too small gets the
            // same answer and no partial copy, which the 0xAA filling makes visible.
            uint32_t size = ops->page_bytes(page, nullptr, 0);
            std::vector<unsigned char> small(4, 0xAA);
            EXPECT_EQ(ops->page_bytes(page, small.data(), 4), size) << "a short buffer is left alone";
            EXPECT_EQ(small, std::vector<unsigned char>(4, 0xAA));
            std::vector<unsigned char> bytes = pageBytes(*ops, page);
            ASSERT_EQ(bytes.size(), size);
            std::vector<unsigned> types = recordTypes(bytes, kind);
            ASSERT_FALSE(types.empty());
            EXPECT_EQ(types.back(), kind == HOST_MF_WMF ? 0u : 14u) << "the page ends with its EOF record";
            EXPECT_EQ(ops->delete_page(page), 1);
        }
        ops->delete_context(reference);
    }
    EXPECT_EQ(host_mf_delete_page(nullptr), 0);
}

// The forced answer holds for the whole process, so the test must withdraw it with -1 before it
// ends; otherwise later tests would run as if on the other platform.
TEST(MetafilePlatform, VersionQueryAndForcedAnswer)
{
    EXPECT_EQ(host_mf_platform(), HOST_MF_PLATFORM_NT);
    host_mf_force_platform(HOST_MF_PLATFORM_WIN95);
    EXPECT_EQ(host_mf_platform(), HOST_MF_PLATFORM_WIN95);
    host_mf_force_platform(-1);
    EXPECT_EQ(host_mf_platform(), HOST_MF_PLATFORM_NT);
    HostMfDC reference = host_mf_screen_context();
    EXPECT_EQ(host_mf_logpixels_y(reference), 96);
    EXPECT_EQ(host_mf_set_map_mode(reference, HOST_MM_LOMETRIC), HOST_MM_TEXT);
    // Restores the mode and, through the returned value, shows that the previous call took effect.
    EXPECT_EQ(host_mf_set_map_mode(reference, HOST_MM_TEXT), HOST_MM_LOMETRIC);
    host_mf_delete_context(reference);
}

// The whole script through each recorder: every call succeeds, and the
// thousand selections keep the classic page's table small.
TEST_F(WithAfm, ScriptRecords)
{
    for (const MetafileOps *ops : {&kLayerOps, &kWriterOps}) {
        // One set of fonts serves both kinds of page, so recording a page must leave them usable,
        // and they are deleted once the pages and the context are gone.
        HostMfObject fonts[kScriptFonts];
        ASSERT_TRUE(makeScriptFonts(*ops, fonts));
        HostMfDC reference = ops->screen_context();
        for (int kind : {HOST_MF_WMF, HOST_MF_EMF}) {
            std::string failed;
            HostMfPage page = recordScript(*ops, kind, reference, fonts, &failed);
            ASSERT_TRUE(page) << failed;
            std::vector<unsigned char> bytes = pageBytes(*ops, page);
            EXPECT_GT(recordTypes(bytes, kind).size(), size_t(kScriptSelections));
            // The table limit is checked for our own writer alone, in the object count at byte 10
            // of the classic header.
            if (kind == HOST_MF_WMF && ops == &kWriterOps) {
                EXPECT_LE(le16(bytes, 10), 12u);
            }
            ops->delete_page(page);
        }
        ops->delete_context(reference);
        deleteScriptFonts(*ops, fonts);
    }
}

} // namespace

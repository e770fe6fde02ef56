/*
 * Plays a fixed list of text, lines and a polyline through a table of function pointers, then
 * reads the finished page back as raw bytes and record types. makeScriptFonts fills an array that
 * recordScript selects from and that the caller still owns afterwards, so deleteScriptFonts
 * belongs after the recording. recordScript opens a context, sets it up, draws scriptItems, runs a
 * selection loop and closes the context into a page. pageBytes copies that page out and
 * recordTypes walks the copy.
 */
#include "tests/host/metafile_script.h"

#include <cstring>

#include "host/metafile_writer.h"

// Filled by position, so the order must match the fields of MetafileOps; neighbours of one
// signature, such as move_to and line_to, would swap without a compile error.
const MetafileOps kLayerOps = {
    host_mf_screen_context, host_mf_delete_context, host_mf_set_map_mode, host_mf_device_size,
    host_mf_create_font, host_mf_create_pen, host_mf_select, host_mf_delete_object,
    host_mf_text_metrics, host_mf_text_extent, host_mf_text_out, host_mf_set_window_org,
    host_mf_set_window_ext, host_mf_set_viewport_ext, host_mf_set_text_align, host_mf_set_bk_mode,
    host_mf_set_text_colour, host_mf_move_to, host_mf_line_to, host_mf_polyline, host_mf_begin_wmf,
    host_mf_begin_emf, host_mf_close, host_mf_page_kind, host_mf_page_bytes, host_mf_delete_page,
};

const MetafileOps kWriterOps = {
    mfw::screen_context, mfw::delete_context, mfw::set_map_mode, mfw::device_size, mfw::create_font,
    mfw::create_pen, mfw::select, mfw::delete_object, mfw::text_metrics, mfw::text_extent, mfw::text_out,
    mfw::set_window_org, mfw::set_window_ext, mfw::set_viewport_ext, mfw::set_text_align, mfw::set_bk_mode,
    mfw::set_text_colour, mfw::move_to, mfw::line_to, mfw::polyline, mfw::begin_wmf, mfw::begin_emf,
    mfw::close, mfw::page_kind, mfw::page_bytes, mfw::delete_page,
};

// The remainder by 4 picks the face and index < 4 the size: 6 gives face 2, weight 600, height
// -80. In GDI a negative height asks for the character height, not the cell height.
HostMfFontRequest scriptFontSpec(int index)
{
    int face = index % 4;
    HostMfFontRequest request{};
    request.face = face == 3 ? "Symbol" : "Times New Roman";
    request.height = -(index < 4 ? kScriptLarge : kScriptSmall);
    request.weight = face == 2 ? 600 : HOST_FW_NORMAL;
    request.italic = face == 1;
    request.charSet = face == 3 ? HOST_SYMBOL_CHARSET : HOST_ANSI_CHARSET;
    request.outPrecision = face == 3 ? HOST_OUT_TT_ONLY_PRECIS : HOST_OUT_TT_PRECIS;
    request.quality = HOST_DEFAULT_QUALITY;
    request.pitchAndFamily = HOST_VARIABLE_PITCH | HOST_FF_ROMAN;
    return request;
}

const std::vector<ScriptItem> &scriptItems()
{
    static const std::vector<ScriptItem> items = [] {
        using K = ScriptItem;
        // Literals are split where a hex digit follows an escape, since "\xA9" directly before 1
        // would read as one longer escape. Omega has no cp1252 code, hence the "?" expected from
        // the classic page.
        std::vector<ScriptItem> v = {
            {K::Text, 0, "Roman 12", {{100, 300}}, 0, "Roman 12"},
            {K::Text, 1, "Italic x", {{1400, 300}}, 0, "Italic x"},
            {K::Text, 2, "Bold y", {{2700, 300}}, 0, "Bold y"},
            {K::Text, 4, "small roman", {{100, 550}}, 0, "small roman"},
            {K::Text, 5, "small italic", {{1400, 550}}, 0, "small italic"},
            {K::Text, 6, "small bold", {{2700, 550}}, 0, "small bold"},
            {K::Text, 3, "abgd", {{100, 800}}, 0, "abgd"},
            {K::Text, 7, "\xE5\xD5", {{1400, 800}}, 0, "\xC3\xA5\xC3\x95"},
            {K::Text, 0, "caf\xC3\xA9 \xC3\xA9" "1 Gr\xC3\xB6\xC3\x9F" "e", {{100, 1050}}, 0,
             "caf\xC3\xA9 \xC3\xA9" "1 Gr\xC3\xB6\xC3\x9F" "e"},
            {K::Text, 4, "\xCE\xA9mega x", {{2000, 1050}}, 0, "?mega x"},
            {K::Text, 0, "red", {{3200, 1050}}, kScriptRed, "red"},
        };
        // The font field carries the pen width here. Lines sit 80 units apart, from y 1300 for
        // width 0 to 2020 for width 9.
        for (int width = 0; width <= 9; ++width)
            v.push_back({K::Line, width, "", {{100, 1300 + 80 * width}, {1900, 1300 + 80 * width}}, 0, ""});
        v.push_back({K::Polyline, 3, "", {{2200, 1400}, {2400, 1400}, {2500, 1900}, {2600, 1650}, {2800, 1750}},
                     0, ""});
        return v;
    }();
    return items;
}

bool makeScriptFonts(const MetafileOps &ops, HostMfObject fonts[kScriptFonts])
{
    // A failure doesn't stop the loop, so each slot is assigned and deleteScriptFonts can run on a
    // partly filled array.
    bool ok = true;
    for (int i = 0; i < kScriptFonts; ++i) {
        HostMfFontRequest request = scriptFontSpec(i);
        fonts[i] = ops.create_font(&request);
        ok = ok && fonts[i];
    }
    return ok;
}

void deleteScriptFonts(const MetafileOps &ops, HostMfObject fonts[kScriptFonts])
{
    for (int i = 0; i < kScriptFonts; ++i)
        if (fonts[i]) ops.delete_object(fonts[i]);
}

namespace {

// Draws with a new pen and puts the previous one back, as the device does.
bool withPen(const MetafileOps &ops, HostMfDC dc, int width, auto draw)
{
    HostMfObject pen = ops.create_pen(HOST_PS_SOLID, width, 0);
    if (!pen) return false;
    HostMfObject previous = ops.select(dc, pen);
    bool ok = previous && draw() && ops.select(dc, previous);
    // The delete stands first so that a failed draw can't short-circuit it and leak the pen.
    return ops.delete_object(pen) && ok;
}

} // namespace

HostMfPage recordScript(const MetafileOps &ops, int kind, HostMfDC reference, HostMfObject fonts[kScriptFonts],
                        std::string *failed)
{
    HostMfDC dc = kind == HOST_MF_WMF
                      ? ops.begin_wmf()
                      : ops.begin_emf(reference, &kScriptFrame, "Quenby Tavix Inc", "Math Expression");
    if (!dc) {
        *failed = "begin";
        return nullptr;
    }
    // Keeps only the first failure and lets the script go on. *failed must be empty on entry, or
    // old text in it would discard a good page.
    auto check = [&](bool ok, const std::string &what) {
        if (!ok && failed->empty()) *failed = what;
        return ok;
    };
    // Comes before the extents because GDI ignores them in the fixed map modes.
    check(ops.set_map_mode(dc, HOST_MM_ANISOTROPIC) != 0, "map mode");
    check(ops.set_window_org(dc, 0, 0), "window origin");
    check(ops.set_window_ext(dc, kScriptWidth, kScriptHeight), "window extent");
    if (kind == HOST_MF_EMF) {
        HostMfSize dots, mm;
        check(ops.device_size(reference, &dots, &mm), "device size");
        // The frame is in 0.01 mm, so mm.cx is scaled by 100 to match. A device of 1920 dots over
        // 480 mm gives 40000 * 1920 / 48000 = 1600 dots. Multiplying first keeps the integer
        // division from losing the ratio.
        check(ops.set_viewport_ext(dc, kScriptFrame.right * dots.cx / (mm.cx * 100),
                                   kScriptFrame.bottom * dots.cy / (mm.cy * 100)),
              "viewport extent");
    }
    check(ops.set_text_align(dc, HOST_TA_BASELINE), "text align");
    check(ops.set_bk_mode(dc, HOST_BK_TRANSPARENT), "background mode");
    check(ops.set_text_colour(dc, 0), "text colour");
    // Holds what the context had selected before fonts[0], not a script font; it goes back in
    // before the close.
    HostMfObject firstFont = ops.select(dc, fonts[0]);
    check(firstFont != nullptr, "first font");
    int n = 0;
    for (const ScriptItem &item : scriptItems()) {
        std::string what = "item " + std::to_string(n++);
        const HostMfPoint *p = item.points.data();
        switch (item.kind) {
        case ScriptItem::Text:
            check(ops.select(dc, fonts[item.font]) != nullptr, what + " font");
            // Zero means the black set above, so only a coloured item switches, and it switches
            // back for the next one.
            if (item.colour) check(ops.set_text_colour(dc, item.colour), what + " colour");
            check(ops.text_out(dc, p[0].x, p[0].y, item.text.data(), int(item.text.size())), what);
            if (item.colour) check(ops.set_text_colour(dc, 0), what + " colour back");
            break;
        case ScriptItem::Line:
            check(withPen(ops, dc, item.font,
                          [&] { return ops.move_to(dc, p[0].x, p[0].y) && ops.line_to(dc, p[1].x, p[1].y); }),
                  what);
            break;
        case ScriptItem::Polyline:
            check(withPen(ops, dc, item.font, [&] { return ops.polyline(dc, p, int(item.points.size())); }),
                  what);
            break;
        }
    }
    // The busy part: fonts switched and wide pens made, selected, put back
    // and deleted, four selections a round.
    for (int round = 0; round < kScriptSelections / 4; ++round) {
        // Two selections here and two inside withPen make the four, so 250 rounds reach 1000.
        check(ops.select(dc, fonts[round % 2]) && ops.select(dc, fonts[4 + round % 3]), "busy fonts");
        check(withPen(ops, dc, 8 + round % 2, [] { return true; }), "busy pens");
    }
    check(ops.select(dc, firstFont) != nullptr, "font back");
    HostMfPage page = ops.close(dc);
    check(page != nullptr, "close");
    // The context is closed even after a failure, and the incomplete page is freed here; a page
    // that is returned belongs to the caller.
    if (!failed->empty() && page) {
        ops.delete_page(page);
        return nullptr;
    }
    return page;
}

std::vector<unsigned char> pageBytes(const MetafileOps &ops, HostMfPage page)
{
    // The first call, with no buffer, asks for the size; a second call that reports another size
    // yields an empty result.
    std::vector<unsigned char> bytes(ops.page_bytes(page, nullptr, 0));
    if (!bytes.empty() && ops.page_bytes(page, bytes.data(), uint32_t(bytes.size())) != bytes.size())
        bytes.clear();
    return bytes;
}

std::vector<unsigned> recordTypes(const std::vector<unsigned char> &b, int kind)
{
    std::vector<unsigned> types;
    // A classic page opens with an 18-byte header that isn't a record, while an enhanced page's
    // header is its first record.
    size_t at = kind == HOST_MF_WMF ? 18 : 0;
    while (at + 8 <= b.size()) {
        if (kind == HOST_MF_WMF) {
            // Classic records put the size first, counted in 16-bit words; enhanced ones put the
            // type first and count bytes.
            uint32_t size = le32(b, at);
            types.push_back(le16(b, at + 4));
            // A size below the smallest record ends the walk, as a zero would otherwise loop
            // forever. Its type is already in the list.
            if (size < 3) break;
            at += size_t(size) * 2;
        } else {
            uint32_t size = le32(b, at + 4);
            types.push_back(le32(b, at));
            if (size < 8) break;
            at += size;
        }
    }
    // The closing classic record is 6 bytes, too short for the loop's 8-byte test. In a 24-byte
    // page, at stays 18 and the type is read at 22.
    if (kind == HOST_MF_WMF && at + 6 == b.size()) types.push_back(le16(b, at + 4));
    return types;
}

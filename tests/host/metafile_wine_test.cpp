// The Windows build under Wine: real GDI records the drawing script, our
// own recorder records it too, and Wine's players (PlayMetaFile,
// PlayEnhMetaFile) draw every page into a bitmap that must show ink where
// the script drew and none where it did not. The two recorders' record
// types must match once the records GDI writes differently are mapped, and
// our AFM metrics must come within 10% of GDI's for a metric-compatible face
// (Wine shows Times New Roman with Liberation Serif).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "host/metafile.h"
#include "host/metafile_writer.h"
#include "host/platform.h"
#include "layout/afm.h"
#include "tests/host/metafile_script.h"

namespace {


struct Recorder {
    const char *name;
    const MetafileOps *ops;
};
const Recorder kRecorders[] = {{"GDI", &kLayerOps}, {"our writer", &kWriterOps}};

struct WithAdobeAfm : ::testing::Test {
    void SetUp() override
    {
        AFMSetSearchPath((std::string(TAVIX_AFM_ROOT) + HOST_DIR_SEPARATOR + "adobe").c_str());
    }
    void TearDown() override { AFMSetSearchPath(""); }
};

// The script's pages from one recorder.
std::vector<unsigned char> recordBytes(const MetafileOps &ops, int kind)
{
    HostMfObject fonts[kScriptFonts];
    EXPECT_TRUE(makeScriptFonts(ops, fonts));
    HostMfDC reference = ops.screen_context();
    std::string failed;
    HostMfPage page = recordScript(ops, kind, reference, fonts, &failed);
    EXPECT_TRUE(page) << failed;
    std::vector<unsigned char> bytes = page ? pageBytes(ops, page) : std::vector<unsigned char>();
    if (page) ops.delete_page(page);
    ops.delete_context(reference);
    deleteScriptFonts(ops, fonts);
    return bytes;
}

// A white 32-bit bitmap of the script's window at a fifth of its size, and
// a page played into it by Wine.
struct Canvas {
    static const int W = kScriptWidth / 5, H = kScriptHeight / 5;
    HDC dc = CreateCompatibleDC(nullptr);
    uint32_t *pixels = nullptr;
    HBITMAP bitmap;
    HGDIOBJ old;
    Canvas()
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = W;
        info.bmiHeader.biHeight = -H;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void **>(&pixels), nullptr, 0);
        old = SelectObject(dc, bitmap);
        std::fill(pixels, pixels + W * H, 0xFFFFFFu);
    }
    ~Canvas()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    bool play(const std::vector<unsigned char> &bytes, int kind)
    {
        if (kind == HOST_MF_WMF) {
            HMETAFILE mf = SetMetaFileBitsEx(UINT(bytes.size()), bytes.data());
            if (!mf) return false;
            SetMapMode(dc, MM_ANISOTROPIC);
            SetWindowExtEx(dc, kScriptWidth, kScriptHeight, nullptr);
            SetViewportExtEx(dc, W, H, nullptr);
            BOOL ok = PlayMetaFile(dc, mf);
            DeleteMetaFile(mf);
            SetMapMode(dc, MM_TEXT);
            return ok;
        }
        HENHMETAFILE mf = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
        if (!mf) return false;
        RECT all{0, 0, W, H};
        BOOL ok = PlayEnhMetaFile(dc, mf, &all);
        DeleteEnhMetaFile(mf);
        return ok;
    }
    // Pixels of the logical rectangle that are not white, and those that are red.
    int ink(int x0, int y0, int x1, int y1, int *red = nullptr) const
    {
        int n = 0;
        if (red) *red = 0;
        for (int y = std::max(0, y0 / 5); y <= std::min(H - 1, y1 / 5); ++y)
            for (int x = std::max(0, x0 / 5); x <= std::min(W - 1, x1 / 5); ++x) {
                uint32_t p = pixels[y * W + x] & 0xFFFFFF;
                if (p == 0xFFFFFF) continue;
                ++n;
                unsigned r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
                if (red && r > 150 && g < 110 && b < 110) ++*red;
            }
        return n;
    }
};

TEST_F(WithAdobeAfm, WinePlaysBothRecordersPages)
{
    for (const Recorder &r : kRecorders) {
        for (int kind : {HOST_MF_WMF, HOST_MF_EMF}) {
            std::string what = std::string(r.name) + (kind == HOST_MF_WMF ? " WMF" : " EMF");
            std::vector<unsigned char> bytes = recordBytes(*r.ops, kind);
            ASSERT_FALSE(bytes.empty()) << what;
            Canvas canvas;
            ASSERT_TRUE(canvas.play(bytes, kind)) << what;
            for (const ScriptItem &item : scriptItems()) {
                const HostMfPoint *p = item.points.data();
                int red = 0, n;
                switch (item.kind) {
                case ScriptItem::Text: {
                    int size = item.font < 4 ? kScriptLarge : kScriptSmall;
                    n = canvas.ink(p[0].x, p[0].y - size, p[0].x + 2 * size, p[0].y, &red);
                    EXPECT_GT(n, 10) << what << ": text " << item.wmfText;
                    if (item.colour == kScriptRed) {
                        EXPECT_GT(red, 10) << what << ": red text";
                    } else {
                        EXPECT_EQ(red, 0) << what << ": black text " << item.wmfText;
                    }
                    break;
                }
                case ScriptItem::Line:
                    n = canvas.ink(p[0].x, p[0].y - 10, p[1].x, p[1].y + 10);
                    EXPECT_GT(n, (p[1].x - p[0].x) / 5 - 4) << what << ": line of width " << item.font;
                    break;
                case ScriptItem::Polyline:
                    for (size_t i = 0; i < item.points.size(); ++i) {
                        n = canvas.ink(p[i].x - 10, p[i].y - 10, p[i].x + 10, p[i].y + 10);
                        EXPECT_GT(n, 0) << what << ": polyline point " << i;
                    }
                    break;
                }
            }
            EXPECT_EQ(canvas.ink(3000, 1400, 3900, 2300), 0) << what << ": ink where nothing was drawn";
            EXPECT_EQ(canvas.ink(0, 1250, 60, 2300), 0) << what << ": ink left of the lines";
        }
    }
}

// GDI's record for ours: what GDI records differently, and what it adds.
struct Mapping {
    int kind;
    unsigned gdi;
    unsigned ours;  // 0xFFFF: GDI's record has no counterpart and is dropped
};
const unsigned kDrop = 0xFFFF;
const Mapping kRecordMap[] = {
    {HOST_MF_WMF, 0x0A32, 0x0521},   // META_EXTTEXTOUT for our META_TEXTOUT
    {HOST_MF_EMF, 70, kDrop},        // EMR_GDICOMMENT
};

std::vector<unsigned> mapped(std::vector<unsigned> types, int kind)
{
    std::vector<unsigned> out;
    for (unsigned t : types) {
        for (const Mapping &m : kRecordMap)
            if (m.kind == kind && m.gdi == t) t = m.ours;
        if (t != kDrop) out.push_back(t);
    }
    return out;
}

TEST_F(WithAdobeAfm, RecordTypesMatchGdi)
{
    for (int kind : {HOST_MF_WMF, HOST_MF_EMF}) {
        std::vector<unsigned> gdi = mapped(recordTypes(recordBytes(kLayerOps, kind), kind), kind);
        std::vector<unsigned> ours = recordTypes(recordBytes(kWriterOps, kind), kind);
        ASSERT_FALSE(ours.empty());
        size_t first = 0;
        while (first < std::min(gdi.size(), ours.size()) && gdi[first] == ours[first]) ++first;
        EXPECT_EQ(gdi, ours) << (kind == HOST_MF_WMF ? "WMF" : "EMF") << ": first difference at record "
                             << first << " of " << ours.size() << " (GDI "
                             << (first < gdi.size() ? gdi[first] : 0) << ", ours "
                             << (first < ours.size() ? ours[first] : 0) << ")";
    }
}

// Our metrics against GDI's for the faces Wine matches to Liberation
// Serif, which has Times' widths; Wine has no Symbol face to compare the
// fourth with. The average width is compared with the
// width of "x", which is what the writer gives: the faces' own average
// widths differ too much between Times New Roman and Liberation Serif.
TEST_F(WithAdobeAfm, MetricsNearGdi)
{
    // UTF-8 text is measured as characters, not as its bytes in the ANSI
    // code page (which would make "é" two letters wide).
    const char *texts[] = {"x", "Hello, world", "Integral 123 + 456", "WAVE avoid",
                           "caf\xC3\xA9 Gr\xC3\xB6\xC3\x9F" "e \xC3\xA9\xC3\xA9\xC3\xA9"};
    for (int height : {-100, -1000}) {
        for (int face = 0; face < 3; ++face) {
            HostMfFontRequest request = scriptFontSpec(face);
            request.height = height;
            HostMfTextMetrics got[2];
            std::vector<int32_t> widths[2];
            for (int i = 0; i < 2; ++i) {
                const MetafileOps &ops = *kRecorders[i].ops;
                HostMfDC dc = ops.screen_context();
                HostMfObject font = ops.create_font(&request);
                ASSERT_TRUE(font);
                HostMfObject previous = ops.select(dc, font);
                ASSERT_TRUE(ops.text_metrics(dc, &got[i]));
                for (const char *t : texts) {
                    HostMfSize size;
                    ASSERT_TRUE(ops.text_extent(dc, t, int(std::strlen(t)), &size));
                    widths[i].push_back(size.cx);
                }
                ops.select(dc, previous);
                ops.delete_object(font);
                ops.delete_context(dc);
            }
            auto within = [](double ours, double gdi) { return std::fabs(ours - gdi) <= 0.1 * std::fabs(gdi) + 1; };
            std::string what = "face " + std::to_string(face) + " height " + std::to_string(height);
            EXPECT_TRUE(within(got[1].ascent, got[0].ascent))
                << what << " ascent " << got[1].ascent << " " << got[0].ascent;
            EXPECT_TRUE(within(got[1].descent, got[0].descent))
                << what << " descent " << got[1].descent << " " << got[0].descent;
            // The leading is the difference of two large numbers (ascent
            // plus descent less the em); Times' bold box reaches higher than
            // the font's other faces, so it is held to a tenth of the em.
            EXPECT_LE(std::abs(got[1].internalLeading - got[0].internalLeading), -height / 10)
                << what << " internal leading " << got[1].internalLeading << " " << got[0].internalLeading;
            EXPECT_TRUE(within(got[1].aveCharWidth, widths[0][0]))
                << what << " x " << got[1].aveCharWidth << " " << widths[0][0];
            for (size_t t = 0; t < std::size(texts); ++t)
                EXPECT_TRUE(within(widths[1][t], widths[0][t]))
                    << what << " \"" << texts[t] << "\" " << widths[1][t] << " " << widths[0][t];
        }
    }
}

} // namespace

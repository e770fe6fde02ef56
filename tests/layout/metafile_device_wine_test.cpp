// The Windows build under Wine: xppMetafile records the corpus through real
// GDI, and Wine's players (PlayMetaFile, PlayEnhMetaFile) draw every page
// into a white bitmap, which must then show ink, some of it in the text
// colour, and, for the inert call, black ink from the highlighted piece.
// A page whose viewport or window were wrong would play as a dot or
// nothing at all.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "layout/metafile_device.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/metafile_device_corpus.h"

namespace {

// A white 32-bit bitmap w x h and a page played into it, stretched to fill it.
struct PlayedPage {
    int w, h;
    HDC dc = CreateCompatibleDC(nullptr);
    uint32_t *pixels = nullptr;
    HBITMAP bitmap;
    HGDIOBJ old;
    PlayedPage(int width, int height) : w(width), h(height)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void **>(&pixels), nullptr, 0);
        old = SelectObject(dc, bitmap);
        std::fill(pixels, pixels + w * h, 0xFFFFFFu);
    }
    ~PlayedPage()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    bool play(HostMfPage page, bool enhanced, const MetafilePage &record)
    {
        if (enhanced) {
            RECT all{0, 0, w, h};
            return PlayEnhMetaFile(dc, static_cast<HENHMETAFILE>(page), &all);
        }
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, record.width, record.height, nullptr);
        SetViewportExtEx(dc, w, h, nullptr);
        const BOOL ok = PlayMetaFile(dc, static_cast<HMETAFILE>(page));
        SetMapMode(dc, MM_TEXT);
        return ok;
    }
    // Pixels that are not white; of them red and black ones.
    void count(int *ink, int *red, int *black) const
    {
        *ink = *red = *black = 0;
        for (int i = 0; i < w * h; i++) {
            const uint32_t p = pixels[i] & 0xFFFFFF;
            if (p == 0xFFFFFF) continue;
            ++*ink;
            const unsigned r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            if (r > 150 && g < 110 && b < 110) ++*red;
            if (r < 60 && g < 60 && b < 60) ++*black;
        }
    }
};

struct Played {
    bool enhanced;
    std::string problems;
    int pages = 0, ink = 0, red = 0, black = 0;
};

int playEach(void *data, const MetafilePage *page)
{
    Played &p = *static_cast<Played *>(data);
    p.pages++;
    // About 100 dots per inch, whatever the units.
    const int w = std::max(8, page->width * 100 / page->unitsPerInch);
    const int h = std::max(8, page->height * 100 / page->unitsPerInch);
    {
        PlayedPage canvas(w, h);
        if (!canvas.play(page->metafile.handle, p.enhanced, *page)) p.problems += " (not played)";
        canvas.count(&p.ink, &p.red, &p.black);
    }
    if (p.enhanced)
        DeleteEnhMetaFile(static_cast<HENHMETAFILE>(page->metafile.handle));
    else
        DeleteMetaFile(static_cast<HMETAFILE>(page->metafile.handle));
    return 0;
}

class MetafileUnderWine : public LayoutTest {
protected:
    void TearDown() override
    {
        xppMetafileFini();
        LayoutTest::TearDown();
    }
};

TEST_F(MetafileUnderWine, GdiPagesPlayWithInk)
{
    for (const MetafileCorpusItem &item : metafileCorpus()) {
        for (bool enhanced : {false, true}) {
            const std::string what = std::string(item.name) + (enhanced ? " EMF" : " WMF");
            MetafileRequest request{};
            request.size = sizeof request;
            request.flags = enhanced ? MF_ENHANCED : 0;
            request.textColour = kCorpusColour;
            Played played{enhanced};
            ASSERT_EQ(xppMetafile(parsed(item.text), nullptr, &request, playEach, &played), 0u) << what;
            ASSERT_EQ(played.pages, 1) << what;
            EXPECT_EQ(played.problems, "") << what;
            EXPECT_GT(played.ink, 40) << what;
            EXPECT_GT(played.red, 20) << what << ": texts in the text colour";
            if (item.highlighted.empty())
                EXPECT_LT(played.black, played.ink / 10) << what << ": nothing highlighted";
            else
                EXPECT_GT(played.black, 20) << what << ": the highlighted piece in black";
        }
    }
}

} // namespace

// Wine's players and a bitmap to count ink in (see the header).
#include "tests/layout/metafile_device_wine_play.h"

#include <algorithm>
#include <cstdint>

#include <windows.h>

bool playPageForInk(HostMfPage page, bool enhanced, int width, int height, int unitsPerInch, PlayedInk *out)
{
    // Units become pixels at 100 per inch in whole numbers: 720 units at 1440 per inch give 50.
    // The floor of 8 keeps a tiny page from rounding down to an empty bitmap.
    const int w = std::max(8, width * 100 / unitsPerInch), h = std::max(8, height * 100 / unitsPerInch);
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    uint32_t *pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void **>(&pixels), nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    std::fill(pixels, pixels + w * h, 0xFFFFFFu);
    BOOL played;
    if (enhanced) {
        RECT all{0, 0, w, h};
        played = PlayEnhMetaFile(dc, static_cast<HENHMETAFILE>(page), &all);
        DeleteEnhMetaFile(static_cast<HENHMETAFILE>(page));
    } else {
        // The extents only take effect in a mapping mode that accepts them, so the mode is set
        // first; the enhanced player scales to its rectangle by itself.
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, width, height, nullptr);
        SetViewportExtEx(dc, w, h, nullptr);
        played = PlayMetaFile(dc, static_cast<HMETAFILE>(page));
        DeleteMetaFile(static_cast<HMETAFILE>(page));
    }
    // GDI may batch drawing, so it is flushed before the pixels are read directly.
    GdiFlush();
    *out = PlayedInk{0, 0, 0};
    for (int i = 0; i < w * h; i++) {
        const uint32_t p = pixels[i] & 0xFFFFFF;
        if (p == 0xFFFFFF) continue;
        out->ink++;
        const unsigned r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        // Loose limits: 0xC82828 is 200, 40, 40 and counts as red; in-between shades count only as
        // ink.
        if (r > 150 && g < 110 && b < 110) out->red++;
        if (r < 60 && g < 60 && b < 60) out->black++;
    }
    // A bitmap still selected into a context cannot be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return played != 0;
}

/*
** The metafile layer on Windows: GDI's own calls on raw handles.
**
** Two things are kept beside GDI. Text goes through the wide calls, except
** for a font of the symbol character set, whose bytes are Symbol codes: the
** layer remembers which fonts it made with that set and which font it last
** selected into each context, since a metafile context cannot be asked for
** its font. And SelectObject on a metafile context need not return a usable
** handle, so the previous object is the one the layer selected there before
** (a fresh context starts with the stock font and pen). Classic metafiles
** hold 16-bit values: the layer refuses what would not fit, which GDI would
** cut silently.
*/
#include "host/metafile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>
#include <windows.h>

namespace {

struct Selected {
    HGDIOBJ font = nullptr;
    HGDIOBJ pen = nullptr;
    bool lost = false; /* a record memory could not hold: the page is not whole */
};

std::mutex g_lock;
std::set<HGDIOBJ> g_symbolFonts;
std::map<HDC, Selected> g_selected;
int g_forcedPlatform = -1;

HDC hdc(HostMfDC dc) { return reinterpret_cast<HDC>(dc); }

/* Marks dc's recording as missing a record, so that its close gives no page. */
void lose(HDC dc)
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_selected.find(dc);
    if (it != g_selected.end()) {
        it->second.lost = true;
        return;
    }
    try {
        g_selected[dc].lost = true;
    } catch (const std::bad_alloc &) {
    }
}

/* work's result, or failed when memory ran out: the caller gets GDI's own
   failure value, never an exception out of these C calls, and a recording
   that lost a record is not closed into a page. */
template <class T, class Work> T failing(HDC dc, T failed, Work work)
{
    try {
        return work();
    } catch (const std::bad_alloc &) {
        if (dc) lose(dc);
        return failed;
    }
}
HGDIOBJ gdi(HostMfObject object) { return reinterpret_cast<HGDIOBJ>(object); }
HostMfObject wrap(HGDIOBJ object) { return reinterpret_cast<HostMfObject>(object); }

bool fits16(long long v) { return v >= SHRT_MIN && v <= SHRT_MAX; }
bool classic(HDC dc) { return GetObjectType(dc) == OBJ_METADC; }
bool metafileContext(HDC dc)
{
    DWORD type = GetObjectType(dc);
    return type == OBJ_METADC || type == OBJ_ENHMETADC;
}

/* UTF-8 to UTF-16; a malformed byte becomes U+FFFD, as a name shows it. */
std::wstring widen(const char *text, int length)
{
    std::wstring wide;
    if (length <= 0) return wide;
    int n = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
    if (n <= 0) return wide;
    wide.resize(size_t(n));
    MultiByteToWideChar(CP_UTF8, 0, text, length, wide.data(), n);
    return wide;
}

bool symbolSelected(HDC dc)
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_selected.find(dc);
    return it != g_selected.end() && g_symbolFonts.count(it->second.font) != 0;
}

void forget(HDC dc)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_selected.erase(dc);
}

/* Whether a font or pen fits the 16-bit fields of a classic metafile. */
bool fitsClassic(HGDIOBJ object)
{
    DWORD type = GetObjectType(object);
    if (type == OBJ_FONT) {
        LOGFONTW lf;
        return GetObjectW(object, sizeof lf, &lf) == sizeof lf && fits16(lf.lfHeight) && fits16(lf.lfWidth);
    }
    if (type == OBJ_PEN) {
        LOGPEN lp;
        return GetObjectW(object, sizeof lp, &lp) == sizeof lp && fits16(lp.lopnWidth.x);
    }
    return true;
}

/* A new recording, its entry made at once: a record it loses later must
   find the entry to mark without needing memory then. Null when the entry
   cannot be made (the recording is dropped). */
HostMfDC registered(HDC d)
{
    if (!d) return nullptr;
    try {
        std::lock_guard<std::mutex> hold(g_lock);
        g_selected[d];
        return reinterpret_cast<HostMfDC>(d);
    } catch (const std::bad_alloc &) {
        if (GetObjectType(d) == OBJ_ENHMETADC)
            DeleteEnhMetaFile(CloseEnhMetaFile(d));
        else
            DeleteMetaFile(CloseMetaFile(d));
        return nullptr;
    }
}

} // namespace

extern "C" {

HostMfDC host_mf_screen_context(void) { return reinterpret_cast<HostMfDC>(CreateCompatibleDC(nullptr)); }

int host_mf_delete_context(HostMfDC dc)
{
    forget(hdc(dc));
    return DeleteDC(hdc(dc)) ? 1 : 0;
}

int host_mf_set_map_mode(HostMfDC dc, int mode) { return SetMapMode(hdc(dc), mode); }

int host_mf_logpixels_y(HostMfDC dc) { return GetDeviceCaps(hdc(dc), LOGPIXELSY); }

int host_mf_device_size(HostMfDC dc, HostMfSize *dots, HostMfSize *millimetres)
{
    if (!dots || !millimetres) return 0;
    HDC d = hdc(dc);
    *dots = {GetDeviceCaps(d, HORZRES), GetDeviceCaps(d, VERTRES)};
    *millimetres = {GetDeviceCaps(d, HORZSIZE), GetDeviceCaps(d, VERTSIZE)};
    return dots->cx > 0 && millimetres->cx > 0 ? 1 : 0;
}

int host_mf_platform(void)
{
    if (g_forcedPlatform >= 0) return g_forcedPlatform;
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version)) return HOST_MF_PLATFORM_UNKNOWN;
    return version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? HOST_MF_PLATFORM_WIN95 : HOST_MF_PLATFORM_NT;
}

void host_mf_force_platform(int platform) { g_forcedPlatform = platform; }

HostMfObject host_mf_create_font(const HostMfFontRequest *request)
{
    return failing<HostMfObject>(nullptr, nullptr, [&]() -> HostMfObject {
        if (!request) return nullptr;
        LOGFONTW lf{};
        lf.lfHeight = request->height;
        lf.lfWeight = request->weight;
        lf.lfItalic = request->italic;
        lf.lfCharSet = request->charSet;
        lf.lfOutPrecision = request->outPrecision;
        lf.lfQuality = request->quality;
        lf.lfPitchAndFamily = request->pitchAndFamily;
        std::wstring face = request->face ? widen(request->face, int(strlen(request->face))) : std::wstring();
        face.resize(std::min<size_t>(face.size(), LF_FACESIZE - 1));
        wcscpy(lf.lfFaceName, face.c_str());
        HFONT font = CreateFontIndirectW(&lf);
        if (font && request->charSet == SYMBOL_CHARSET) {
            std::lock_guard<std::mutex> hold(g_lock);
            g_symbolFonts.insert(font);
        }
        return wrap(font);
    });
}

HostMfObject host_mf_create_pen(int style, int width, uint32_t colour)
{
    return wrap(CreatePen(style, width, colour));
}

HostMfObject host_mf_stock_object(int index) { return wrap(GetStockObject(index)); }

HostMfObject host_mf_select(HostMfDC dc, HostMfObject object)
{
    return failing<HostMfObject>(hdc(dc), nullptr, [&]() -> HostMfObject {
        HDC d = hdc(dc);
        HGDIOBJ o = gdi(object);
        DWORD type = GetObjectType(o);
        if ((type != OBJ_FONT && type != OBJ_PEN) || (classic(d) && !fitsClassic(o))) return nullptr;
        HGDIOBJ previous = SelectObject(d, o);
        if (!previous || previous == HGDI_ERROR) return nullptr;
        bool font = type == OBJ_FONT;
        std::lock_guard<std::mutex> hold(g_lock);
        Selected &selected = g_selected[d];
        HGDIOBJ &slot = font ? selected.font : selected.pen;
        if (slot)
            previous = slot;
        else if (metafileContext(d))
            previous = GetStockObject(font ? SYSTEM_FONT : BLACK_PEN);
        slot = o;
        return wrap(previous);
    });
}

int host_mf_delete_object(HostMfObject object)
{
    if (!DeleteObject(gdi(object))) return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    g_symbolFonts.erase(gdi(object));
    return 1;
}

int host_mf_text_metrics(HostMfDC dc, HostMfTextMetrics *metrics)
{
    TEXTMETRICW tm;
    if (!metrics || !GetTextMetricsW(hdc(dc), &tm)) return 0;
    metrics->ascent = tm.tmAscent;
    metrics->descent = tm.tmDescent;
    metrics->internalLeading = tm.tmInternalLeading;
    metrics->aveCharWidth = tm.tmAveCharWidth;
    return 1;
}

int host_mf_text_extent(HostMfDC dc, const char *text, int length, HostMfSize *size)
{
    return failing<int>(hdc(dc), 0, [&]() -> int {
        if (!size || length < 0 || (!text && length > 0)) return 0;
        SIZE s;
        BOOL ok;
        if (symbolSelected(hdc(dc))) {
            ok = GetTextExtentPoint32A(hdc(dc), text, length, &s);
        } else {
            std::wstring wide = widen(text, length);
            ok = GetTextExtentPoint32W(hdc(dc), wide.c_str(), int(wide.size()), &s);
        }
        if (!ok) return 0;
        size->cx = s.cx;
        size->cy = s.cy;
        return 1;
    });
}

int host_mf_text_out(HostMfDC dc, int x, int y, const char *text, int length)
{
    return failing<int>(hdc(dc), 0, [&]() -> int {
        HDC d = hdc(dc);
        if (length < 0 || (!text && length > 0)) return 0;
        if (classic(d) && (!fits16(x) || !fits16(y) || length > SHRT_MAX)) return 0;
        if (symbolSelected(d)) return TextOutA(d, x, y, text, length) ? 1 : 0;
        std::wstring wide = widen(text, length);
        return TextOutW(d, x, y, wide.c_str(), int(wide.size())) ? 1 : 0;
    });
}

int host_mf_set_window_org(HostMfDC dc, int x, int y)
{
    if (classic(hdc(dc)) && (!fits16(x) || !fits16(y))) return 0;
    return SetWindowOrgEx(hdc(dc), x, y, nullptr) ? 1 : 0;
}

int host_mf_set_window_ext(HostMfDC dc, int cx, int cy)
{
    if (classic(hdc(dc)) && (!fits16(cx) || !fits16(cy))) return 0;
    return SetWindowExtEx(hdc(dc), cx, cy, nullptr) ? 1 : 0;
}

int host_mf_set_viewport_ext(HostMfDC dc, int cx, int cy)
{
    if (classic(hdc(dc)) && (!fits16(cx) || !fits16(cy))) return 0;
    return SetViewportExtEx(hdc(dc), cx, cy, nullptr) ? 1 : 0;
}

int host_mf_set_text_align(HostMfDC dc, unsigned align)
{
    return SetTextAlign(hdc(dc), align) != GDI_ERROR ? 1 : 0;
}

int host_mf_set_bk_mode(HostMfDC dc, int mode) { return SetBkMode(hdc(dc), mode) ? 1 : 0; }

int host_mf_set_text_colour(HostMfDC dc, uint32_t colour)
{
    return SetTextColor(hdc(dc), colour) != CLR_INVALID ? 1 : 0;
}

int host_mf_move_to(HostMfDC dc, int x, int y)
{
    if (classic(hdc(dc)) && (!fits16(x) || !fits16(y))) return 0;
    return MoveToEx(hdc(dc), x, y, nullptr) ? 1 : 0;
}

int host_mf_line_to(HostMfDC dc, int x, int y)
{
    if (classic(hdc(dc)) && (!fits16(x) || !fits16(y))) return 0;
    return LineTo(hdc(dc), x, y) ? 1 : 0;
}

int host_mf_polyline(HostMfDC dc, const HostMfPoint *points, int count)
{
    return failing<int>(hdc(dc), 0, [&]() -> int {
        if (!points || count < 2) return 0;
        bool fits = count <= SHRT_MAX;
        std::vector<POINT> p(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            p[size_t(i)] = {points[i].x, points[i].y};
            fits = fits && fits16(points[i].x) && fits16(points[i].y);
        }
        if (classic(hdc(dc)) && !fits) return 0;
        return Polyline(hdc(dc), p.data(), count) ? 1 : 0;
    });
}

HostMfDC host_mf_begin_wmf(void) { return registered(CreateMetaFileW(nullptr)); }

HostMfDC host_mf_begin_emf(HostMfDC reference, const HostMfRect *frame, const char *application,
                           const char *picture)
{
    return failing<HostMfDC>(nullptr, nullptr, [&]() -> HostMfDC {
        if (!frame) return nullptr;
        std::wstring description = application ? widen(application, int(strlen(application))) : std::wstring();
        description += L'\0';
        if (picture) description += widen(picture, int(strlen(picture)));
        description += L'\0';
        description += L'\0';
        RECT rect{frame->left, frame->top, frame->right, frame->bottom};
        return registered(CreateEnhMetaFileW(hdc(reference), nullptr, &rect, description.c_str()));
    });
}

HostMfPage host_mf_close(HostMfDC dc)
{
    HDC d = hdc(dc);
    DWORD type = GetObjectType(d);
    bool lost;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_selected.find(d);
        lost = it != g_selected.end() && it->second.lost;
    }
    forget(d);
    if (type == OBJ_ENHMETADC) {
        HENHMETAFILE page = CloseEnhMetaFile(d);
        if (page && lost) DeleteEnhMetaFile(page);
        return lost ? nullptr : reinterpret_cast<HostMfPage>(page);
    }
    if (type == OBJ_METADC) {
        HMETAFILE page = CloseMetaFile(d);
        if (page && lost) DeleteMetaFile(page);
        return lost ? nullptr : reinterpret_cast<HostMfPage>(page);
    }
    return nullptr;
}

int host_mf_page_kind(HostMfPage page)
{
    DWORD type = GetObjectType(reinterpret_cast<HGDIOBJ>(page));
    return type == OBJ_METAFILE ? HOST_MF_WMF : type == OBJ_ENHMETAFILE ? HOST_MF_EMF : 0;
}

uint32_t host_mf_page_bytes(HostMfPage page, void *buffer, uint32_t size)
{
    switch (host_mf_page_kind(page)) {
    case HOST_MF_WMF: {
        HMETAFILE mf = reinterpret_cast<HMETAFILE>(page);
        UINT n = GetMetaFileBitsEx(mf, 0, nullptr);
        if (n && buffer && size >= n) GetMetaFileBitsEx(mf, n, buffer);
        return n;
    }
    case HOST_MF_EMF: {
        HENHMETAFILE mf = reinterpret_cast<HENHMETAFILE>(page);
        UINT n = GetEnhMetaFileBits(mf, 0, nullptr);
        if (n && buffer && size >= n) GetEnhMetaFileBits(mf, n, static_cast<BYTE *>(buffer));
        return n;
    }
    default: return 0;
    }
}

int host_mf_delete_page(HostMfPage page)
{
    switch (host_mf_page_kind(page)) {
    case HOST_MF_WMF: return DeleteMetaFile(reinterpret_cast<HMETAFILE>(page)) ? 1 : 0;
    case HOST_MF_EMF: return DeleteEnhMetaFile(reinterpret_cast<HENHMETAFILE>(page)) ? 1 : 0;
    default: return 0;
    }
}

} // extern "C"

/*
** The metafile layer on POSIX: no GDI, so every call is our own recorder's
** (host/metafile_writer.h), which measures with the AFM files of the typeset
** fonts. The platform is never of the Windows 95 family.
**
** The recorder keeps its records in standard containers, which throw when
** memory runs out; these calls are C and answer as GDI does, with a
** failure. A call that failed so on a recording marks it, so that the
** recording, now incomplete, is not closed into a page.
*/
#include "host/metafile.h"

#include <new>

#include "host/metafile_writer.h"

namespace {
int g_forcedPlatform = -1;

/* work's result, or failed when memory ran out (on dc when there is one). */
template <class T, class Work> T failing(HostMfDC dc, T failed, Work work)
{
    try {
        return work();
    } catch (const std::bad_alloc &) {
        mfw::lose(dc);
        return failed;
    }
}
} // namespace

extern "C" {

HostMfDC host_mf_screen_context(void)
{
    return failing<HostMfDC>(nullptr, nullptr, [] { return mfw::screen_context(); });
}
int host_mf_delete_context(HostMfDC dc) { return mfw::delete_context(dc); }
int host_mf_set_map_mode(HostMfDC dc, int mode)
{
    return failing(dc, 0, [&] { return mfw::set_map_mode(dc, mode); });
}
int host_mf_logpixels_y(HostMfDC dc) { return mfw::logpixels_y(dc); }
int host_mf_device_size(HostMfDC dc, HostMfSize *dots, HostMfSize *millimetres)
{
    return mfw::device_size(dc, dots, millimetres);
}

int host_mf_platform(void) { return g_forcedPlatform >= 0 ? g_forcedPlatform : HOST_MF_PLATFORM_NT; }
void host_mf_force_platform(int platform) { g_forcedPlatform = platform; }

HostMfObject host_mf_create_font(const HostMfFontRequest *request)
{
    return failing<HostMfObject>(nullptr, nullptr, [&] { return mfw::create_font(request); });
}
HostMfObject host_mf_create_pen(int style, int width, uint32_t colour)
{
    return failing<HostMfObject>(nullptr, nullptr, [&] { return mfw::create_pen(style, width, colour); });
}
HostMfObject host_mf_stock_object(int index) { return mfw::stock_object(index); }
HostMfObject host_mf_select(HostMfDC dc, HostMfObject object)
{
    return failing<HostMfObject>(dc, nullptr, [&] { return mfw::select(dc, object); });
}
int host_mf_delete_object(HostMfObject object) { return mfw::delete_object(object); }

int host_mf_text_metrics(HostMfDC dc, HostMfTextMetrics *metrics)
{
    return failing(dc, 0, [&] { return mfw::text_metrics(dc, metrics); });
}
int host_mf_text_extent(HostMfDC dc, const char *text, int length, HostMfSize *size)
{
    return failing(dc, 0, [&] { return mfw::text_extent(dc, text, length, size); });
}
int host_mf_text_out(HostMfDC dc, int x, int y, const char *text, int length)
{
    return failing(dc, 0, [&] { return mfw::text_out(dc, x, y, text, length); });
}

int host_mf_set_window_org(HostMfDC dc, int x, int y)
{
    return failing(dc, 0, [&] { return mfw::set_window_org(dc, x, y); });
}
int host_mf_set_window_ext(HostMfDC dc, int cx, int cy)
{
    return failing(dc, 0, [&] { return mfw::set_window_ext(dc, cx, cy); });
}
int host_mf_set_viewport_ext(HostMfDC dc, int cx, int cy)
{
    return failing(dc, 0, [&] { return mfw::set_viewport_ext(dc, cx, cy); });
}
int host_mf_set_text_align(HostMfDC dc, unsigned align)
{
    return failing(dc, 0, [&] { return mfw::set_text_align(dc, align); });
}
int host_mf_set_bk_mode(HostMfDC dc, int mode) { return failing(dc, 0, [&] { return mfw::set_bk_mode(dc, mode); }); }
int host_mf_set_text_colour(HostMfDC dc, uint32_t colour)
{
    return failing(dc, 0, [&] { return mfw::set_text_colour(dc, colour); });
}
int host_mf_move_to(HostMfDC dc, int x, int y) { return failing(dc, 0, [&] { return mfw::move_to(dc, x, y); }); }
int host_mf_line_to(HostMfDC dc, int x, int y) { return failing(dc, 0, [&] { return mfw::line_to(dc, x, y); }); }
int host_mf_polyline(HostMfDC dc, const HostMfPoint *points, int count)
{
    return failing(dc, 0, [&] { return mfw::polyline(dc, points, count); });
}

HostMfDC host_mf_begin_wmf(void) { return failing<HostMfDC>(nullptr, nullptr, [] { return mfw::begin_wmf(); }); }
HostMfDC host_mf_begin_emf(HostMfDC reference, const HostMfRect *frame, const char *application,
                           const char *picture)
{
    return failing<HostMfDC>(nullptr, nullptr,
                             [&] { return mfw::begin_emf(reference, frame, application, picture); });
}
HostMfPage host_mf_close(HostMfDC dc) { return mfw::close(dc); }
int host_mf_page_kind(HostMfPage page) { return mfw::page_kind(page); }
uint32_t host_mf_page_bytes(HostMfPage page, void *buffer, uint32_t size)
{
    return mfw::page_bytes(page, buffer, size);
}
int host_mf_delete_page(HostMfPage page) { return mfw::delete_page(page); }

} // extern "C"

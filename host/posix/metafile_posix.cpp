/*
** The metafile layer on POSIX: no GDI, so every call is our own recorder's
** (host/metafile_writer.h), which measures with the AFM files of the typeset
** fonts. The platform is never of the Windows 95 family.
*/
#include "host/metafile.h"

#include "host/metafile_writer.h"

namespace {
int g_forcedPlatform = -1;
}

extern "C" {

HostMfDC host_mf_screen_context(void) { return mfw::screen_context(); }
int host_mf_delete_context(HostMfDC dc) { return mfw::delete_context(dc); }
int host_mf_set_map_mode(HostMfDC dc, int mode) { return mfw::set_map_mode(dc, mode); }
int host_mf_logpixels_y(HostMfDC dc) { return mfw::logpixels_y(dc); }
int host_mf_device_size(HostMfDC dc, HostMfSize *dots, HostMfSize *millimetres)
{
    return mfw::device_size(dc, dots, millimetres);
}

int host_mf_platform(void) { return g_forcedPlatform >= 0 ? g_forcedPlatform : HOST_MF_PLATFORM_NT; }
void host_mf_force_platform(int platform) { g_forcedPlatform = platform; }

HostMfObject host_mf_create_font(const HostMfFontRequest *request) { return mfw::create_font(request); }
HostMfObject host_mf_create_pen(int style, int width, uint32_t colour)
{
    return mfw::create_pen(style, width, colour);
}
HostMfObject host_mf_stock_object(int index) { return mfw::stock_object(index); }
HostMfObject host_mf_select(HostMfDC dc, HostMfObject object) { return mfw::select(dc, object); }
int host_mf_delete_object(HostMfObject object) { return mfw::delete_object(object); }

int host_mf_text_metrics(HostMfDC dc, HostMfTextMetrics *metrics) { return mfw::text_metrics(dc, metrics); }
int host_mf_text_extent(HostMfDC dc, const char *text, int length, HostMfSize *size)
{
    return mfw::text_extent(dc, text, length, size);
}
int host_mf_text_out(HostMfDC dc, int x, int y, const char *text, int length)
{
    return mfw::text_out(dc, x, y, text, length);
}

int host_mf_set_window_org(HostMfDC dc, int x, int y) { return mfw::set_window_org(dc, x, y); }
int host_mf_set_window_ext(HostMfDC dc, int cx, int cy) { return mfw::set_window_ext(dc, cx, cy); }
int host_mf_set_viewport_ext(HostMfDC dc, int cx, int cy) { return mfw::set_viewport_ext(dc, cx, cy); }
int host_mf_set_text_align(HostMfDC dc, unsigned align) { return mfw::set_text_align(dc, align); }
int host_mf_set_bk_mode(HostMfDC dc, int mode) { return mfw::set_bk_mode(dc, mode); }
int host_mf_set_text_colour(HostMfDC dc, uint32_t colour) { return mfw::set_text_colour(dc, colour); }
int host_mf_move_to(HostMfDC dc, int x, int y) { return mfw::move_to(dc, x, y); }
int host_mf_line_to(HostMfDC dc, int x, int y) { return mfw::line_to(dc, x, y); }
int host_mf_polyline(HostMfDC dc, const HostMfPoint *points, int count)
{
    return mfw::polyline(dc, points, count);
}

HostMfDC host_mf_begin_wmf(void) { return mfw::begin_wmf(); }
HostMfDC host_mf_begin_emf(HostMfDC reference, const HostMfRect *frame, const char *application,
                           const char *picture)
{
    return mfw::begin_emf(reference, frame, application, picture);
}
HostMfPage host_mf_close(HostMfDC dc) { return mfw::close(dc); }
int host_mf_page_kind(HostMfPage page) { return mfw::page_kind(page); }
uint32_t host_mf_page_bytes(HostMfPage page, void *buffer, uint32_t size)
{
    return mfw::page_bytes(page, buffer, size);
}
int host_mf_delete_page(HostMfPage page) { return mfw::delete_page(page); }

} // extern "C"

/*
** Our own recorder of classic (WMF) and enhanced (EMF) metafiles, with
** metrics from the AFM files of the typeset fonts: what stands in for GDI's
** metafile calls where there is no GDI.
**
** Every call here has the meaning and the result of the host_mf_ call of the
** same name (host/metafile.h), on the same handle types. On POSIX
** host/posix/metafile_posix.cpp forwards the layer's calls here; the Windows
** build compiles it into its tests only, so that GDI and this recorder play
** the same drawing side by side under the same player.
*/
#ifndef TAVIX_HOST_METAFILE_WRITER_H
#define TAVIX_HOST_METAFILE_WRITER_H

#include "host/metafile.h"

namespace mfw {

HostMfDC screen_context();
int delete_context(HostMfDC dc);
int set_map_mode(HostMfDC dc, int mode);
int logpixels_y(HostMfDC dc);
int device_size(HostMfDC dc, HostMfSize *dots, HostMfSize *millimetres);

HostMfObject create_font(const HostMfFontRequest *request);
HostMfObject create_pen(int style, int width, uint32_t colour);
HostMfObject stock_object(int index);
HostMfObject select(HostMfDC dc, HostMfObject object);
int delete_object(HostMfObject object);

int text_metrics(HostMfDC dc, HostMfTextMetrics *metrics);
int text_extent(HostMfDC dc, const char *text, int length, HostMfSize *size);
int text_out(HostMfDC dc, int x, int y, const char *text, int length);

int set_window_org(HostMfDC dc, int x, int y);
int set_window_ext(HostMfDC dc, int cx, int cy);
int set_viewport_ext(HostMfDC dc, int cx, int cy);
int set_text_align(HostMfDC dc, unsigned align);
int set_bk_mode(HostMfDC dc, int mode);
int set_text_colour(HostMfDC dc, uint32_t colour);
int move_to(HostMfDC dc, int x, int y);
int line_to(HostMfDC dc, int x, int y);
int polyline(HostMfDC dc, const HostMfPoint *points, int count);

HostMfDC begin_wmf();
HostMfDC begin_emf(HostMfDC reference, const HostMfRect *frame, const char *application, const char *picture);
HostMfPage close(HostMfDC dc);
/* Marks a recording as having lost a record for want of memory: its close
   gives no page. Anything else is left as it is. */
void lose(HostMfDC dc);
int page_kind(HostMfPage page);
uint32_t page_bytes(HostMfPage page, void *buffer, uint32_t size);
int delete_page(HostMfPage page);

} // namespace mfw

#endif

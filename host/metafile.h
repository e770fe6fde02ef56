/*
** Metafiles for the typeset-math device: fonts, text measurement and the
** recording of classic Windows metafiles (WMF) and enhanced ones (EMF).
**
** On Windows every call is the GDI call of the same name, on raw handles
** (a HostMfDC is an HDC, a HostMfObject an HFONT or HPEN, a HostMfPage an
** HMETAFILE or HENHMETAFILE), so a front end's own reference context and the
** pages handed back stay GDI's. POSIX has no GDI: there the layer records the
** same records itself (host/metafile_writer.h) and measures with the AFM
** metrics of the four typeset fonts (tmr, tmi, tmb and sym.afm in the AFM
** search folder), on a reference context of 96 dots per inch; a page is then
** a HostMetafileBits record, deleted by host_mf_delete_page, which frontcore
** exports for POSIX callers.
**
** Text is UTF-8 and goes through the wide calls, so names outside the ANSI
** code page show as written; a font made with HOST_SYMBOL_CHARSET keeps its
** bytes, which are Symbol-font codes, not characters.
**
** A classic metafile holds 16-bit coordinates: a coordinate, extent, count or
** size that does not fit is refused (the call fails, nothing is recorded),
** never wrapped into another place on the page. Temporary files for pages
** come from host/tempfile.h with the prefix HOST_MF_TEMP_PREFIX.
**
** The numbers below are GDI's own, because callers pass them through and the
** metafiles hold them. One metafile output at a time per process.
*/
#ifndef TAVIX_HOST_METAFILE_H
#define TAVIX_HOST_METAFILE_H

#include <stddef.h>
#include <stdint.h>

#include "host/api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostMfContext *HostMfDC;
typedef struct HostMfGdiObject *HostMfObject;
typedef void *HostMfPage;

/* Mapping modes. */
enum {
    HOST_MM_TEXT = 1,
    HOST_MM_LOMETRIC = 2,
    HOST_MM_HIMETRIC = 3,
    HOST_MM_LOENGLISH = 4,
    HOST_MM_HIENGLISH = 5,
    HOST_MM_TWIPS = 6,
    HOST_MM_ISOTROPIC = 7,
    HOST_MM_ANISOTROPIC = 8
};

enum { HOST_TA_BASELINE = 24, HOST_BK_TRANSPARENT = 1, HOST_PS_SOLID = 0 };
enum { HOST_ANSI_CHARSET = 0, HOST_SYMBOL_CHARSET = 2 };
enum { HOST_OUT_TT_PRECIS = 4, HOST_OUT_TT_ONLY_PRECIS = 7, HOST_DEFAULT_QUALITY = 0 };
enum { HOST_VARIABLE_PITCH = 2, HOST_FF_ROMAN = 0x10, HOST_FF_SWISS = 0x20 };
enum { HOST_FW_NORMAL = 400, HOST_FW_BOLD = 700 };

/* Stock objects. */
enum { HOST_WHITE_PEN = 6, HOST_BLACK_PEN = 7, HOST_SYSTEM_FONT = 13 };

/* Kinds of page. */
enum { HOST_MF_WMF = 1, HOST_MF_EMF = 2 };

/* Platforms the version query tells apart: the Windows 95 family and those
   whose version cannot be read use other default units. */
enum { HOST_MF_PLATFORM_UNKNOWN = 0, HOST_MF_PLATFORM_WIN95 = 1, HOST_MF_PLATFORM_NT = 2 };

#define HOST_MF_TEMP_PREFIX "mmf"

/* A font as LOGFONT describes it; height in logical units, negative for the
   character (em) height, positive for the cell height. */
typedef struct HostMfFontRequest {
    const char *face;         /* UTF-8, at most 31 characters are used */
    int32_t height;
    int32_t weight;
    uint8_t italic;
    uint8_t charSet;
    uint8_t outPrecision;
    uint8_t quality;
    uint8_t pitchAndFamily;
} HostMfFontRequest;

typedef struct HostMfTextMetrics {
    int32_t ascent;
    int32_t descent;
    int32_t internalLeading;
    int32_t aveCharWidth;
} HostMfTextMetrics;

typedef struct HostMfPoint {
    int32_t x;
    int32_t y;
} HostMfPoint;

typedef struct HostMfSize {
    int32_t cx;
    int32_t cy;
} HostMfSize;

typedef struct HostMfRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} HostMfRect;

/* A page on POSIX: its kind and its bytes, exactly as they go to a file. */
typedef struct HostMetafileBits {
    int32_t kind;
    uint32_t size;
    unsigned char *bytes;
} HostMetafileBits;

/* ------------------------------------------------- reference contexts */

/* A new memory context compatible with the screen (CreateCompatibleDC);
   null on failure. */
HostMfDC host_mf_screen_context(void);

/* Deletes a context made by host_mf_screen_context (DeleteDC); 1, or 0. */
int host_mf_delete_context(HostMfDC dc);

/* Sets the mapping mode; the previous one, or 0 on failure. */
int host_mf_set_map_mode(HostMfDC dc, int mode);

/* The context's vertical dots per inch (GetDeviceCaps LOGPIXELSY). */
int host_mf_logpixels_y(HostMfDC dc);

/* The size of the context's device in dots and in millimetres (GetDeviceCaps
   HORZRES, VERTRES, HORZSIZE, VERTSIZE); 1, or 0. An enhanced metafile's
   viewport extent is its frame in these dots. */
int host_mf_device_size(HostMfDC dc, HostMfSize *dots, HostMfSize *millimetres);

/* HOST_MF_PLATFORM_*: what the system's version says (read on every call;
   callers keep it). */
int host_mf_platform(void);

/* Tests only: the platform host_mf_platform answers from now on, or -1 to
   ask the system again. */
void host_mf_force_platform(int platform);

/* ------------------------------------------------------------ objects */

/* CreateFontIndirect; null on failure (on POSIX also when the face's AFM
   file cannot be read). */
HostMfObject host_mf_create_font(const HostMfFontRequest *request);

/* CreatePen; null on failure. */
HostMfObject host_mf_create_pen(int style, int width, uint32_t colour);

/* GetStockObject: HOST_WHITE_PEN, HOST_BLACK_PEN or HOST_SYSTEM_FONT. */
HostMfObject host_mf_stock_object(int index);

/* SelectObject: the object that was selected before, or null on failure. */
HostMfObject host_mf_select(HostMfDC dc, HostMfObject object);

/* DeleteObject; 1, or 0 (also for an object still selected into a context
   on POSIX, as GDI documents it). */
int host_mf_delete_object(HostMfObject object);

/* ------------------------------------------------------------ text */

/* GetTextMetrics of the selected font; 1, or 0. */
int host_mf_text_metrics(HostMfDC dc, HostMfTextMetrics *metrics);

/* GetTextExtentPoint32 of length bytes of text in the selected font; 1,
   or 0. */
int host_mf_text_extent(HostMfDC dc, const char *text, int length, HostMfSize *size);

/* TextOut; 1, or 0. */
int host_mf_text_out(HostMfDC dc, int x, int y, const char *text, int length);

/* --------------------------------------------------- state and drawing */

int host_mf_set_window_org(HostMfDC dc, int x, int y);
int host_mf_set_window_ext(HostMfDC dc, int cx, int cy);
/* An enhanced metafile keeps the viewport extent of the mapping mode it was
   made in (1 by 1 dot): without this its window shrinks to one dot. */
int host_mf_set_viewport_ext(HostMfDC dc, int cx, int cy);
int host_mf_set_text_align(HostMfDC dc, unsigned align);
int host_mf_set_bk_mode(HostMfDC dc, int mode);
int host_mf_set_text_colour(HostMfDC dc, uint32_t colour);
int host_mf_move_to(HostMfDC dc, int x, int y);
int host_mf_line_to(HostMfDC dc, int x, int y);
int host_mf_polyline(HostMfDC dc, const HostMfPoint *points, int count);

/* ----------------------------------------------------------- recording */

/* A classic metafile recorded in memory (CreateMetaFile with no file). */
HostMfDC host_mf_begin_wmf(void);

/* An enhanced metafile in memory for the reference context, its frame in
   0.01 mm and the description application NUL picture NUL NUL
   (CreateEnhMetaFile). */
HostMfDC host_mf_begin_emf(HostMfDC reference, const HostMfRect *frame, const char *application,
                           const char *picture);

/* Ends the recording (CloseMetaFile or CloseEnhMetaFile) and deletes the
   recording context: the page, or null. */
HostMfPage host_mf_close(HostMfDC dc);

/* HOST_MF_WMF or HOST_MF_EMF; 0 for what is no page. */
int host_mf_page_kind(HostMfPage page);

/* The page's bytes (GetMetaFileBitsEx, GetEnhMetaFileBits): their number,
   copied into buffer when size is large enough; 0 on failure. */
uint32_t host_mf_page_bytes(HostMfPage page, void *buffer, uint32_t size);

/* Deletes a page (DeleteMetaFile or DeleteEnhMetaFile); 1, or 0. */
#if defined(FRONTCORE_BUILD)
TVX_EXPORT
#endif
int host_mf_delete_page(HostMfPage page);

#ifdef __cplusplus
}
#endif

#endif

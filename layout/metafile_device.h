/*
** Typeset two-dimensional math as Windows metafiles, for graphical front
** ends that paste formulas into documents: xppMetafile lays an expression
** out on the metafile device (metrics from the fonts of a reference
** context), breaks it into lines, splits the lines into pages when asked,
** draws every page into a classic (WMF) or enhanced (EMF) metafile through
** the host layer's metafile calls (GDI on Windows, our own recorder on
** POSIX), writes the pages to files when asked and hands each to the
** caller's callback.
**
** The records are the ones callers compile against, so their fields and
** sizes are fixed: a MetafileRequest is 40 bytes in the 64-bit build and 24
** in the 32-bit one, and its size field must say so.
**
** The device keeps its fonts and pens from one call to the next (released
** at the start of the next call or by xppMetafileFini): one metafile output
** at a time in the process.
*/
#ifndef TAVIX_LAYOUT_METAFILE_DEVICE_H
#define TAVIX_LAYOUT_METAFILE_DEVICE_H

#include <stdint.h>

#include "host/metafile.h"
#include "layout/layout.h"

/* Request flags. */
enum {
    MF_PLACEABLE_HEADER = 0x01, /* a placeable header before the bytes of a classic page's file */
    MF_ENHANCED = 0x02,         /* enhanced metafiles, else classic ones */
    MF_WRITE_FILES = 0x10       /* every page to a file */
};

/* What the caller asks for (passed by address; size must be sizeof). */
typedef struct MetafileRequest {
    uint16_t size;
    uint16_t flags;
    const char *fileName;     /* MF_WRITE_FILES: base name; null: temporary files */
    HostMfDC reference;       /* for metrics and as the EMF reference; null: one made for the call */
    int16_t paginate;         /* split into pages of at most the page height */
    int32_t mappingMode;      /* set on the reference for the call; 0: the platform's default */
    uint32_t textColour;      /* COLORREF of text and rules; highlighted text is black */
} MetafileRequest;

/* One page, handed to the callback and valid during it only. */
typedef struct MetafilePage {
    uint16_t flags;           /* the request's */
    int16_t page;             /* from 0 */
    int16_t pages;
    uint16_t unitsPerInch;
    int32_t width;            /* device units */
    int32_t height;
    int32_t baseline;         /* of a one-line result, else 0 */
    union {
        HostMfPage handle;    /* without MF_WRITE_FILES: the page, which the callback's owner deletes */
        const char *fileName; /* with MF_WRITE_FILES: the file written, null when it could not be */
    } metafile;
} MetafilePage;

/* Non-zero stops the output after this page. */
typedef int (*MetafilePageProc)(void *data, const MetafilePage *page);

#ifdef __cplusplus
extern "C" {
#endif

/*
** Renders expr as metafile pages. args' first two fields are the text face
** (null: "Times New Roman") and the point size (0: 12); null args are the
** metafile defaults. 0 done, 1 no request or a wrong size field, 2 fonts
** unavailable, 3 no context, 4 a page over 32767 units or more than 128
** pages, 5 a file that could not be written (every page is still
** reported) or a layout failure without a code, 6 the callback stopped it;
** or the layout's own code.
*/
FRONTCORE_API XPPErrorCode xppMetafile(ALGEB expr, const XPPArgs *args, const MetafileRequest *request,
                                       MetafilePageProc callback, void *data);

/* Releases the fonts and pens the device keeps between calls. */
FRONTCORE_API void xppMetafileFini(void);

#ifdef __cplusplus
}
#endif

/* ------------------------------------------ the device, for the driver */

#ifdef __cplusplus

/* The metafile device (kind 4, levels 0 and 1). */
extern XPPDevice MetafileDevice;

/* Units per point of a mapping mode on the reference (MM_TEXT reads its
   dots per inch). */
double metafileUnitsPerPoint(HostMfDC reference, int mode);
/* The mapping mode a request of 0 gets: MM_LOMETRIC, or MM_TWIPS on the
   Windows 95 family or where the version cannot be read (read once). */
int metafileDefaultMode(void);
/* Tests: read the platform again on the next call. */
void metafileForgetPlatform(void);

/* Starts a call: releases what the last call kept, zeroes the device data
   and fills it from the arguments (face, point size), the units and the
   reference; points the context at it. */
void metafileDeviceStart(FmtInfo *ctx, const XPPArgs *args, HostMfDC reference, int mode, uint32_t colour);
/* Makes page the device's drawing context (a fresh metafile: nothing
   selected yet), or none. */
void metafileDeviceDrawOn(HostMfDC page);
/* Puts the reference's own font back (the call is over). */
void metafileDeviceRestoreReference(void);
/* The device's units per point in this call. */
double metafileDeviceUnits(void);
/* Text measurements made through the host layer in this call. */
long metafileMeasurements(void);

#include <string>

/* The caller's base name as the files are named from it: at most 259
   bytes (no character cut), "/" as the platform's separator, without a
   trailing extension. */
std::string metafileBaseName(const char *name);
/* The file of page index of pages: the base name with its first "%d" or
   "%0Nd" (N 1..9) replaced by the index (every other "%" as written), or,
   without one, followed by the index in three digits when there are
   several pages; then ".emf" for enhanced pages, else ".wmf". */
std::string metafilePageName(const std::string &base, int index, int pages, bool enhanced);

#endif

#endif

// One drawing, recorded through any implementation of the metafile layer's
// calls: three faces and Symbol bytes at two sizes, UTF-8 text, pens of
// widths 0 to 9, a five-point polyline, a colour switch and 1000 font and
// pen selections on one page. The POSIX build records it with our writer
// and hands the files to libwmf and emf2svg; the Windows build records it
// with GDI and with our writer and plays both under Wine. Everything it
// draws is listed in kScriptItems, in logical units of a window of
// kScriptWidth x kScriptHeight, so that a check finds each item where the
// script put it.
#ifndef TAVIX_TESTS_HOST_METAFILE_SCRIPT_H
#define TAVIX_TESTS_HOST_METAFILE_SCRIPT_H

#include <string>
#include <vector>

#include "host/metafile.h"

// The layer's calls as a table, so that one script drives GDI and our
// writer side by side.
struct MetafileOps {
    HostMfDC (*screen_context)(void);
    int (*delete_context)(HostMfDC);
    int (*set_map_mode)(HostMfDC, int);
    int (*device_size)(HostMfDC, HostMfSize *, HostMfSize *);
    HostMfObject (*create_font)(const HostMfFontRequest *);
    HostMfObject (*create_pen)(int, int, uint32_t);
    HostMfObject (*select)(HostMfDC, HostMfObject);
    int (*delete_object)(HostMfObject);
    int (*text_metrics)(HostMfDC, HostMfTextMetrics *);
    int (*text_extent)(HostMfDC, const char *, int, HostMfSize *);
    int (*text_out)(HostMfDC, int, int, const char *, int);
    int (*set_window_org)(HostMfDC, int, int);
    int (*set_window_ext)(HostMfDC, int, int);
    int (*set_viewport_ext)(HostMfDC, int, int);
    int (*set_text_align)(HostMfDC, unsigned);
    int (*set_bk_mode)(HostMfDC, int);
    int (*set_text_colour)(HostMfDC, uint32_t);
    int (*move_to)(HostMfDC, int, int);
    int (*line_to)(HostMfDC, int, int);
    int (*polyline)(HostMfDC, const HostMfPoint *, int);
    HostMfDC (*begin_wmf)(void);
    HostMfDC (*begin_emf)(HostMfDC, const HostMfRect *, const char *, const char *);
    HostMfPage (*close)(HostMfDC);
    int (*page_kind)(HostMfPage);
    uint32_t (*page_bytes)(HostMfPage, void *, uint32_t);
    int (*delete_page)(HostMfPage);
};

// The layer itself: GDI on Windows, our writer on POSIX; and our writer in
// every build.
extern const MetafileOps kLayerOps;
extern const MetafileOps kWriterOps;

enum { kScriptWidth = 4000, kScriptHeight = 2400 };
// The frame of an enhanced page: one logical unit is 0.1 mm.
const HostMfRect kScriptFrame = {0, 0, kScriptWidth * 10, kScriptHeight * 10};
const uint32_t kScriptRed = 0x0000FF;

// The fonts of the script: 0-3 roman, italic, bold and Symbol at the large
// size, 4-7 the same at the small one.
enum { kScriptFonts = 8, kScriptLarge = 120, kScriptSmall = 80 };
HostMfFontRequest scriptFontSpec(int index);

struct ScriptItem {
    enum Kind { Text, Line, Polyline } kind;
    int font;                  // Text: the script font; Line: the pen width
    std::string text;          // Text: its bytes (UTF-8, or Symbol codes)
    std::vector<HostMfPoint> points; // Text: the baseline start; lines: their points
    uint32_t colour;
    std::string wmfText;       // what a reader of the classic page shows (cp1252 as UTF-8)
};
const std::vector<ScriptItem> &scriptItems();

// How many font and pen selections the script makes in its busy loop.
enum { kScriptSelections = 1000 };

// Records the script into a new page of the kind (HOST_MF_WMF or
// HOST_MF_EMF) with fonts made by makeScriptFonts; null when a call failed
// (*failed names it).
bool makeScriptFonts(const MetafileOps &ops, HostMfObject fonts[kScriptFonts]);
void deleteScriptFonts(const MetafileOps &ops, HostMfObject fonts[kScriptFonts]);
HostMfPage recordScript(const MetafileOps &ops, int kind, HostMfDC reference, HostMfObject fonts[kScriptFonts],
                        std::string *failed);

// The bytes of a page.
std::vector<unsigned char> pageBytes(const MetafileOps &ops, HostMfPage page);

// Little-endian numbers in a page's bytes.
inline unsigned le16(const std::vector<unsigned char> &b, size_t at) { return b[at] | b[at + 1] << 8; }
inline uint32_t le32(const std::vector<unsigned char> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// The record types of a page in order (WMF functions or EMF types).
std::vector<unsigned> recordTypes(const std::vector<unsigned char> &bytes, int kind);

#endif

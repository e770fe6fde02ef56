/*
 * Turns a parsed AFM font into plain text, one record per line, so that tests can compare two
 * reads as strings or look for a single line. afmDump walks the structure in a fixed order: global
 * values, widths by code, character records with their ligatures, track kerns, kern pairs,
 * composites with their parts. That order doesn't depend on how the file arranged its sections.
 * add formats and ends a line, and text stands in for missing strings. The font is only read here
 * and stays with the caller.
 */
#include "tests/layout/afm_dump.h"

#include <cstdio>

namespace {

// snprintf bounds the write, so a line longer than 8999 bytes is cut instead of overrunning the
// buffer. The newline is appended separately and therefore survives a cut, which keeps line counts
// right.
void add(std::string &out, const char *format, auto... values)
{
    char line[9000];
    std::snprintf(line, sizeof line, format, values...);
    out += line;
    out += '\n';
}

// A null pointer given to %s is undefined behaviour, so a name the font lacks prints as "(none)",
// as in "char (none) 65 722 0 0 0 0 0".
const char *text(const char *t) { return t ? t : "(none)"; }

} // namespace

std::string afmDump(const AFMFontInfo *info)
{
    std::string out;
    if (!info) return "(no font)\n";
    if (const AFMGlobalInfo *g = info->gfi) {
        add(out, "global StartFontMetrics %s", text(g->afmVersion));
        add(out, "global FontName %s", text(g->fontName));
        add(out, "global FullName %s", text(g->fullName));
        add(out, "global FamilyName %s", text(g->familyName));
        add(out, "global Weight %s", text(g->weight));
        add(out, "global ItalicAngle %g", double(g->italicAngle));
        add(out, "global IsFixedPitch %d", int(g->isFixedPitch));
        add(out, "global FontBBox %d %d %d %d", int(g->fontBBox.left), int(g->fontBBox.bottom),
            int(g->fontBBox.right), int(g->fontBBox.top));
        add(out, "global UnderlinePosition %d", int(g->underlinePosition));
        add(out, "global UnderlineThickness %d", int(g->underlineThickness));
        add(out, "global Version %s", text(g->version));
        add(out, "global Notice %s", text(g->notice));
        add(out, "global EncodingScheme %s", text(g->encodingScheme));
        add(out, "global CapHeight %d", int(g->capHeight));
        add(out, "global XHeight %d", int(g->xHeight));
        add(out, "global Ascender %d", int(g->ascender));
        add(out, "global Descender %d", int(g->descender));
    }
    // Only cwi is tested, so lbearings must be present whenever cwi is. A code with zero width but
    // a left bearing still gets a line.
    if (info->cwi)
        for (int code = 0; code < 256; ++code)
            if (info->cwi[code] || info->lbearings[code])
                add(out, "width %d %d %d", code, int(info->cwi[code]), int(info->lbearings[code]));
    // The count alone guards the array here and in the loops below, so a section that wasn't kept
    // must have a count of zero.
    for (int i = 0; i < info->numOfChars; ++i) {
        const AFMCharMetricInfo &c = info->cmi[i];
        add(out, "char %s %d %d %d %d %d %d %d", text(c.name), int(c.code), int(c.wx), int(c.wy),
            int(c.charBBox.left), int(c.charBBox.bottom), int(c.charBBox.right), int(c.charBBox.top));
        for (const AFMLigature *l = c.ligs; l; l = l->next)
            add(out, "lig %s %s %s", text(c.name), text(l->successor), text(l->ligature));
    }
    for (int i = 0; i < info->numOfTracks; ++i) {
        const AFMTrackKernData &t = info->tkd[i];
        add(out, "track %d %g %g %g %g", int(t.degree), double(t.minPtSize), double(t.minKernAmt),
            double(t.maxPtSize), double(t.maxKernAmt));
    }
    for (int i = 0; i < info->numOfPairs; ++i) {
        const AFMPairKernData &p = info->pkd[i];
        add(out, "kern %s %s %d %d", text(p.name1), text(p.name2), int(p.xamt), int(p.yamt));
    }
    for (int i = 0; i < info->numOfComps; ++i) {
        const AFMCompCharData &c = info->ccd[i];
        add(out, "composite %s %d", text(c.ccName), int(c.numOfPieces));
        for (int j = 0; j < c.numOfPieces; ++j)
            add(out, "part %s %d %d", text(c.pieces[j].pccName), int(c.pieces[j].deltax),
                int(c.pieces[j].deltay));
    }
    return out;
}

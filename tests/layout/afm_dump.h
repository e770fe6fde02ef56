// A font read by the AFM reader, written out as lines of text, so that two
// reads can be compared whole and an independent reader can check ours.
#ifndef TAVIX_TESTS_LAYOUT_AFM_DUMP_H
#define TAVIX_TESTS_LAYOUT_AFM_DUMP_H

#include <string>

#include "layout/afm.h"

// One line per value: "global KEY VALUE", "width CODE WX LEFT" (codes with a
// width), "char NAME CODE WX WY L B R T", "lig NAME SUCCESSOR LIGATURE",
// "track DEGREE ...", "kern NAME1 NAME2 X Y", "composite NAME PARTS" and
// "part NAME DX DY".
std::string afmDump(const AFMFontInfo *info);

#endif

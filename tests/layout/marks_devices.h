// A graphic-like device for the marks and selection tests: kind 4, three
// size levels, and characters of uneven widths (no two neighbours in the
// alphabet alike), so that a position computed from the wrong character, or
// in cells, lands somewhere else.
#ifndef TAVIX_TESTS_LAYOUT_MARKS_DEVICES_H
#define TAVIX_TESTS_LAYOUT_MARKS_DEVICES_H

#include <string>

#include "layout/layout.h"

extern XPPDevice UnevenDevice;

// The width of one byte on the device.
int unevenCharWidth(int ch);
// The width of a text on the device.
int unevenTextWidth(const std::string &text);

// The box tree below a box, one line per box: kind, flags, position,
// extents, the slot path, the text; for a failure message.
std::string dumpBoxes(const Box *box);

#endif

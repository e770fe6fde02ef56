// Wine's players drawing one page of xppMetafile into a white bitmap (the
// Windows build's tests only). Apart from the test so that <windows.h>
// never meets the layout's names.
#ifndef TAVIX_TESTS_LAYOUT_METAFILE_DEVICE_WINE_PLAY_H
#define TAVIX_TESTS_LAYOUT_METAFILE_DEVICE_WINE_PLAY_H

#include "host/metafile.h"

struct PlayedInk {
    int ink;    // pixels that are not white
    int red;
    int black;
};

// Plays the page (a GDI metafile handle of the kind) into a bitmap of
// about 100 dots per inch of its width x height units, stretched to fill
// it; false when the player refused it. The page is deleted.
bool playPageForInk(HostMfPage page, bool enhanced, int width, int height, int unitsPerInch, PlayedInk *out);

#endif

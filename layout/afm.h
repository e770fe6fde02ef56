/*
** Adobe Font Metrics: the reader behind the typeset devices' text widths.
**
** The LaTeX device measures with four PostScript fonts (tmr, tmi, sym and
** tmb.afm) and the POSIX metafile layer measures with the same files, so one
** reader serves both: AFMSetSearchPath names the folder, AFMOpenFont reads
** the global values and the widths by code of one file there, AFMParse reads
** any of the sections of an open file into plain heap records.
**
** An AFM file comes from outside the process, so nothing in it is trusted:
** a count never sizes an allocation ahead of the entries that pay for it
** (arrays grow as entries arrive and the count is checked at the section's
** end), numbers must fit their fields, and a token or rest-of-line value
** longer than the 4095-byte token buffer is a parse error. Carriage returns
** are white space, so files with CR LF line ends read as they do on Windows.
**
** The token buffer and the search folder are process-wide: one parse at a
** time.
*/
#ifndef TAVIX_LAYOUT_AFM_H
#define TAVIX_LAYOUT_AFM_H

#include <stdint.h>
#include <stdio.h>

#include "core/frontcore_api.h"

/* What AFMParse reads: a bit set. */
enum {
    AFM_GLOBAL_INFO = 1,
    AFM_CHAR_WIDTHS = 2,   /* widths and left bearings by code 0..255 */
    AFM_CHAR_METRICS = 4,  /* every character record (the widths by code then stay empty) */
    AFM_KERN_PAIRS = 8,
    AFM_TRACK_KERNS = 16,
    AFM_COMPOSITES = 32
};

/* Results of AFMParse. */
enum { AFM_OK = 0, AFM_PARSE_ERROR = -1, AFM_EARLY_EOF = -2, AFM_NO_MEMORY = -3 };

/* The limits of the reader: the search folder and one token. */
enum { AFM_SEARCH_PATH_MAX = 511, AFM_TOKEN_MAX = 4095 };

typedef struct AFMBBox {
    int32_t left;
    int32_t bottom;
    int32_t right;
    int32_t top;
} AFMBBox;

/* The header's values; texts are heap copies, absent ones null. */
typedef struct AFMGlobalInfo {
    char *afmVersion;         /* StartFontMetrics */
    char *fontName;
    char *fullName;           /* rest of the line */
    char *familyName;         /* rest of the line */
    char *weight;
    float italicAngle;
    int32_t isFixedPitch;     /* 1 unless the value is "false" */
    AFMBBox fontBBox;
    int32_t underlinePosition;
    int32_t underlineThickness;
    char *version;
    char *notice;             /* rest of the line */
    char *encodingScheme;
    int32_t capHeight;
    int32_t xHeight;
    int32_t ascender;
    int32_t descender;
} AFMGlobalInfo;

typedef struct AFMLigature {
    char *successor;
    char *ligature;
    struct AFMLigature *next;
} AFMLigature;

typedef struct AFMCharMetricInfo {
    int32_t code;             /* -1: not encoded */
    int32_t wx;
    int32_t wy;
    char *name;
    AFMBBox charBBox;
    AFMLigature *ligs;        /* in file order */
} AFMCharMetricInfo;

typedef struct AFMTrackKernData {
    int32_t degree;
    float minPtSize;
    float minKernAmt;
    float maxPtSize;
    float maxKernAmt;
} AFMTrackKernData;

typedef struct AFMPairKernData {
    char *name1;
    char *name2;
    int32_t xamt;
    int32_t yamt;
} AFMPairKernData;

typedef struct AFMPcc {
    char *pccName;
    int32_t deltax;
    int32_t deltay;
} AFMPcc;

typedef struct AFMCompCharData {
    char *ccName;
    int32_t numOfPieces;
    AFMPcc *pieces;
} AFMCompCharData;

/* One font, as much of it as was asked for; the caller frees it with
   AFMFreeFontInfo. */
typedef struct AFMFontInfo {
    AFMGlobalInfo *gfi;
    int32_t *cwi;             /* 256 widths by code, 0 for codes without one */
    int32_t *lbearings;       /* 256 left bearings by code */
    int32_t numOfChars;
    AFMCharMetricInfo *cmi;
    int32_t numOfTracks;
    AFMTrackKernData *tkd;
    int32_t numOfPairs;
    AFMPairKernData *pkd;
    int32_t numOfComps;
    AFMCompCharData *ccd;
} AFMFontInfo;

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps the first 511 bytes of directory (none: "") as the folder of the
   font files. */
FRONTCORE_API void AFMSetSearchPath(const char *directory);

/* The folder in use. */
const char *AFMSearchPath(void);

/* Opens folder + separator + name through the UTF-8 wrapper and reads its
   global values and widths by code; null when the file cannot be opened or
   does not parse cleanly. */
AFMFontInfo *AFMOpenFont(const char *name);

/* The same for any parts (the AFM_* bits). */
AFMFontInfo *AFMOpenFontParts(const char *name, int parts);

/* Parses an open file: AFM_OK, or AFM_PARSE_ERROR (the first error met; the
   rest is still read), AFM_EARLY_EOF (no EndFontMetrics), AFM_NO_MEMORY
   (stops at once). *info receives the font whenever it could be made, in
   every outcome. */
int AFMParse(FILE *file, AFMFontInfo **info, int parts);

/* The next token of the file in the process-wide buffer, or null at the end
   of the file. A token that does not fit is consumed and cut; the parse
   that reads it reports a parse error. */
char *AFMNextToken(FILE *file);

/* Frees the font and everything in it; null is allowed. */
void AFMFreeFontInfo(AFMFontInfo *info);

#ifdef __cplusplus
}
#endif

#endif

/*
** The interface variables: one fixed record of a front end's settings.
**
** The kernel reads and changes a record through GET and SET requests
** (getinterface, setinterface); a front end reads the fields directly. The
** field order and widths are those front ends and embedders compile against,
** so they never change. Int fields are machine words; bool fields are words
** holding 0 or 1; texts are NUL-terminated in their arrays.
*/
#ifndef TAVIX_CONNECTION_IFVARS_H
#define TAVIX_CONNECTION_IFVARS_H

#include <stdint.h>
#include <stdio.h>

#include "core/dag.h"

enum {
    IF_PROMPT_SIZE = 128,
    IF_DIRECTORY_SIZE = 1024,
    IF_PATH_SIZE = 260,
    IF_IMAGINARY_UNIT_SIZE = 80,
    IF_PLOT_DEVICE_SIZE = 24,
    IF_PLOT_BYTES = 80,
    IF_COLOUR_SLOTS = 25,
    IF_COLOUR_SCHEMES = 8
};

/* What the elision and rtable settings store for "infinity". */
#define IF_INFINITE_COUNT ((SWORD)2147483647)

/* A colour-map slot that is not set. */
#define IF_COLOUR_UNSET (-1)

/* Bytes sent around a plot: a count and up to 80 bytes. */
typedef struct IFPlotBytes {
    unsigned char count;
    unsigned char bytes[IF_PLOT_BYTES];
} IFPlotBytes;

typedef struct IFVars {
    char prompt[IF_PROMPT_SIZE];
    char debuggerPrompt[IF_PROMPT_SIZE];
    char currentDirectory[IF_DIRECTORY_SIZE];
    char worksheetDirectory[IF_DIRECTORY_SIZE];
    SWORD echo;
    SWORD errorBreak;
    SWORD testMode;
    SWORD quiet;
    SWORD status;
    SWORD filterMode;
    SWORD warningLevel;
    SWORD screenWidth;        /* 0: infinity */
    SWORD screenHeight;       /* 9999: infinity */
    SWORD paging;
    SWORD terminatorFlag;
    SWORD errorCursor;
    SWORD numberLines;
    SWORD prettyPrint;
    SWORD verboseProcedures;
    SWORD labelling;
    SWORD indentAmount;
    SWORD trailingSemicolon;
    SWORD compactDisplay;
    SWORD labelWidth;
    SWORD ansiColour;
    SWORD ansiEditing;
    int32_t colourMap[IF_COLOUR_SLOTS];   /* low byte foreground, next byte background */
    SWORD ansiLinePrint;
    char echoFile[IF_PATH_SIZE];
    SWORD echoFileHTML;       /* -1 plain <pre>, 1 styled <pre>, 0 not HTML */
    SWORD showAssumed;
    char imaginaryUnit[IF_IMAGINARY_UNIT_SIZE];
    SWORD longDelimiter;
    SWORD scientificX;
    SWORD rtableRows;
    SWORD rtableColumns;      /* -1: one value for both */
    SWORD verboseLevel;
    char plotDevice[IF_PLOT_DEVICE_SIZE];
    char plotOutput[IF_PATH_SIZE];
    char *plotOptions;        /* owned (malloc), or null */
    IFPlotBytes prePlot;
    IFPlotBytes postPlot;
    double latexWidth;        /* inches */
    SWORD latexMode;
    SWORD displayPrecision;
    SWORD useClientJVM;
    SWORD historySize;
    char historyFile[IF_PATH_SIZE];
    SWORD historyTimeStamp;
    SWORD fakeCursor;
    char typesetting;         /* 's' standard, 'e' extended */
    char helpBrowser;         /* 't' text, 's' standard, 'c' classic */
    SWORD elisionDigitsThreshold;
    SWORD elisionDigitsBefore;
    SWORD elisionDigitsAfter;
    SWORD elisionTermsThreshold;
    SWORD elisionTermsBefore;
    SWORD elisionTermsAfter;
    const char *buildId;      /* not owned */
    SWORD incompleteStringWarning;
} IFVars;

/* The front end's output unit; frontcore never uses it. */
FRONTCORE_API extern FILE *w_unit;

#ifdef __cplusplus
extern "C" {
#endif

/* The process-wide default record. */
FRONTCORE_API extern IFVars defaultLumoVariables;

/* Fills the record (null: the default one) with the defaults; buildId, when
   not null, is kept as the build id without being copied. */
FRONTCORE_API void initializeLumoVariables(IFVars *record, const char *buildId);

/* A new copy of the default record, or null when memory runs out. */
FRONTCORE_API IFVars *newIFVars(void);
/* Frees a record of newIFVars and its plot options; null is ignored. */
FRONTCORE_API void deleteIFVars(IFVars *record);
/* Copies source over dest with a copy of its own of the plot options, so that
   each record frees only what it owns; dest's old options are freed. Returns
   1, or 0 (dest unchanged) when memory runs out. */
FRONTCORE_API int CopyIFVars(IFVars *dest, const IFVars *source);

FRONTCORE_API ALGEB setinterface(ALGEB arguments, IFVars *record);
FRONTCORE_API ALGEB setinterface1(ALGEB name, ALGEB value, IFVars *record);
FRONTCORE_API ALGEB getinterface(ALGEB arguments, IFVars *record);

/* Creates the echo file (truncating it) and writes its HTML preamble by the
   name's ending; 1, or 0 with the field emptied when it cannot be created. */
FRONTCORE_API int InitializeEchoFile(IFVars *record);

#ifdef __cplusplus
}
#endif

/* Reads (value 0) or checks and sets one variable; never raises. */
ALGEB interfacevar(ALGEB name, ALGEB value, IFVars *record);

/* The default history file's path into a buffer of IF_PATH_SIZE characters. */
void DefaultHistoryFile(char *buffer);

#endif

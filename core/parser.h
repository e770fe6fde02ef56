/*
** The parser of the language: ParseTavix reads one statement through the
** caller's character source and returns it as an expression in the current
** expression area.
**
** A caller makes a record once with MakeParseTavixData and parses statement
** after statement with it; characters read ahead stay in the record, so one
** line may hold several statements. A parse may start from inside a callback
** of another one (the innermost parse is the active one).
*/
#ifndef TAVIX_CORE_PARSER_H
#define TAVIX_CORE_PARSER_H

#include "core/frontcore_api.h"
#include "core/parsedata.h"

/* Flags of ParseTavix. */
enum {
    PARSE_RESET = 1,           /* forget characters read ahead and the last token */
    PARSE_NOT_INTERACTIVE = 2, /* no warnings for line breaks in strings and comments */
    PARSE_NO_TRACKING = 4      /* no location expressions in procedures */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the record: the callbacks (a default for each null one), the console
   flag, and the character state as ClearMParseData leaves it. */
FRONTCORE_API void MakeParseTavixData(ParseTavixData *record, ParseGetcProc getc, ParseEoiProc eoi,
                                      ParseMessageProc error, ParseMessageProc warning,
                                      ParseLabelProc labelQuery, ParseLineProc lineQuery,
                                      ParseResetProc reset, int64_t console);
/* Forgets the characters held back and the last token, and the error hook.
   A null record is ignored. */
FRONTCORE_API void ClearMParseData(ParseTavixData *record);
/* The next statement; the STOP node for quit, done or stop; CONTROL(1) when
   the input ends between statements; null after an error, which has been
   reported once through the record's callbacks. terminatorOut, when not
   null, receives the terminator flag (1 after ';', 0 after ':'). */
FRONTCORE_API ALGEB ParseTavix(ParseTavixData *record, int flags, int64_t *terminatorOut, void *user);
/* 0, whatever it is given: the default label query (every label is
   undefined) and a do-nothing callback elsewhere. */
FRONTCORE_API int64_t ReturnZero(...);

#ifdef __cplusplus
}
#endif

/* The process-wide terminator flag, set by the grammar at every ';' and ':'. */
void SetTerminatorFlag(int flag);

#endif

/*
** ParseTavix around the generated driver: the record's defaults, the active
** parse, the error procedure that ends a parse, and what is left behind when
** it ends.
*/
#include "core/parser.h"

#include <stdio.h>
#include <stdlib.h>

#include <new>

#include "connection/ifvars.h"
#include "core/charsource.h"
#include "core/errors.h"
#include "core/exceptions.h"
#include "core/lexer.h"
#include "core/memarea.h"
#include "parser.tab.hpp"

using orvandel::tavix::parse_error;

int64_t ReturnZero(...) { return 0; }

void SetTerminatorFlag(int flag) { defaultLumoVariables.terminatorFlag = flag; }

/* ---- the defaults for null callbacks ---- */

static int readStandardInput(void *) { return getchar(); }

static void reportEndOfInput(void *, int64_t position)
{
    fprintf(stderr, "Tavix(%lld): %s\n", (long long)position, "unexpected end of input");
}

static void reportError(void *, int64_t position, const char *message)
{
    fprintf(stderr, "Tavix(%lld): %s\n", (long long)position, message);
}

static void reportWarning(void *, int64_t position, const char *message)
{
    printf("Warning(%lld), %s\n", (long long)position, message);
}

/* The hooks are declared with "..."; calling one through a pointer of
   another type would be undefined, so the record holds these. */
static ALGEB noLabel(void *, int64_t) { return (ALGEB)ReturnZero(); }
static void noReset(void *user) { FreeParseTavixData(user); }

static int64_t noLine(void *, int64_t *lineInfo, const char **fileName)
{
    *lineInfo = -1;
    *fileName = "";
    return -1;
}

void ClearMParseData(ParseTavixData *record)
{
    if (record == nullptr)
        return;
    ClearLexerCharacters(record);
    record->errorHook = nullptr;
    record->reserved = 1;
}

void MakeParseTavixData(ParseTavixData *record, ParseGetcProc getc, ParseEoiProc eoi,
                        ParseMessageProc error, ParseMessageProc warning, ParseLabelProc labelQuery,
                        ParseLineProc lineQuery, ParseResetProc reset, int64_t console)
{
    if (record == nullptr)
        return;
    *record = ParseTavixData{};
    record->getc = getc ? getc : readStandardInput;
    record->eoi = eoi ? eoi : reportEndOfInput;
    record->error = error ? error : reportError;
    record->warning = warning ? warning : reportWarning;
    record->labelQuery = labelQuery ? labelQuery : noLabel;
    record->lineQuery = lineQuery ? lineQuery : noLine;
    record->reset = reset ? reset : noReset;
    record->console = console;
    record->interactive = 1;
    record->track = 1;
    ClearMParseData(record);
    ClearLexerPositions(record);
}

/* ---- one parse ---- */

/* Errors raised with userror during a parse (memory, numbers) end it like a
   syntax error: reported once through the record, then unwound. */
static ALGEB endParse(const char *message, void *data)
{
    ParseTavixData *P = static_cast<ParseTavixData *>(data);
    if (P->error)
        P->error(P->user, PositionOf(P->position), message ? message : "");
    throw parse_error();
}

ALGEB ParseTavix(ParseTavixData *P, int flags, int64_t *terminatorOut, void *user)
{
    if (P == nullptr)
        return 0;
    P->user = user;
    if (flags & PARSE_RESET)
        ClearLexerCharacters(P);
    P->interactive = (flags & PARSE_NOT_INTERACTIVE) ? 0 : 1;
    P->track = (flags & PARSE_NO_TRACKING) ? 0 : 1;
    ForgetLastToken(P);
    FreeTokenPool(P);
    P->result = 0;

    EnterParse(P);
    ParseCall call{P, nullptr};
    {
        ErrorProcGuard guard(endParse, P);
        P->active = 1;
        ClearLexerPositions(P);
        try {
            if (RunParser(&call) != 0)
                P->result = 0;
        } catch (const parse_error &) {
            P->result = 0;
        } catch (const std::bad_alloc &) {
            if (P->error)
                P->error(P->user, PositionOf(P->position), "memory exhausted");
            P->result = 0;
        }
    }
    free(call.stackBlock);
    FreeTokenPool(P);
    LeaveParse(P);
    if (terminatorOut != nullptr)
        *terminatorOut = defaultLumoVariables.terminatorFlag;
    if (P->lookahead != CH_NONE) {
        ClearLexerPositions(P);
        if (P->reset)
            P->reset(P->user);
    }
    return P->result;
}

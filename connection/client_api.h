/*
** The client API: remote access to a kernel's values for programs that embed
** the engine (embedremote, mexbridge, and C programs of their own).
**
** Each call is one request on the kernel's main connection followed by its
** reply. Kernel values travel as words, the kernel's own: the client never
** looks inside one, it only hands it back. Counts, bounds and machine
** integers travel as words too, raw. The 32-bit build sends every word as
** 8 bytes zero-extended from its 32 and keeps the low 32 of a word it reads.
**
** A connection that fails in the middle of a call is marked dead and the call
** returns 0 or null, never a value made up from a broken reply; a dead
** connection is not spoken to again. Texts and arrays the calls return come
** from malloc and are the caller's to free.
**
** Plain C, so that C programs can include it; the connection services that
** embedders call beside the client API are declared at its end.
*/
#ifndef TAVIX_CONNECTION_CLIENT_API_H
#define TAVIX_CONNECTION_CLIENT_API_H

#include <stddef.h>
#include <stdint.h>

#include "connection/callbackvector.h"
#include "connection/rtable_settings.h"
#include "core/frontcore_api.h"

typedef struct TavixKernel TavixKernel;
typedef struct StreamTable StreamTable;
typedef struct IFVars IFVars;
/* (data, arguments) -> answer, as connection/streamtable.h has it. */
typedef ALGEB (*StreamHandler)(void *data, ALGEB arguments);

/* A complex float's two parts as TavixClientTavixToComplexFloat64 returns
   them. Returned by value: on 64-bit Windows the caller passes the record's
   address first, so callers that pass a record of their own get the same
   call. */
typedef struct TavixComplexFloat64 {
    double re;
    double im;
} TavixComplexFloat64;

/* The buffer of TavixClientAddressOf: the address text and its NUL. A longer
   text from the kernel gives the empty text. */
enum { TAVIX_ADDRESS_TEXT_SIZE = 32 };

/* An rtable has at most this many dimensions, so a bounds array holds at
   most twice as many words. */
enum { RTABLE_MAX_DIMENSIONS = 63, RTABLE_MAX_BOUND_WORDS = 2 * RTABLE_MAX_DIMENSIONS };

/* The property codes of TavixClientIsProperty. */
enum TavixProperty {
    TAVIX_PROPERTY_FLOAT64 = 1,
    TAVIX_PROPERTY_COMPLEX64,
    TAVIX_PROPERTY_TABLE_BASED_ARRAY,
    TAVIX_PROPERTY_ASSIGNED_NAME,
    TAVIX_PROPERTY_COMPLEX_NUMERIC,
    TAVIX_PROPERTY_INTEGER,
    TAVIX_PROPERTY_INTEGER8,
    TAVIX_PROPERTY_INTEGER16,
    TAVIX_PROPERTY_INTEGER32,
    TAVIX_PROPERTY_INTEGER64,
    TAVIX_PROPERTY_NULL,
    TAVIX_PROPERTY_NAME,
    TAVIX_PROPERTY_NUMERIC,
    TAVIX_PROPERTY_POINTER,
    TAVIX_PROPERTY_NULL_POINTER,
    TAVIX_PROPERTY_PROCEDURE,
    TAVIX_PROPERTY_RTABLE,
    TAVIX_PROPERTY_STRING,
    TAVIX_PROPERTY_TABLE,
    TAVIX_PROPERTY_UNASSIGNED_NAME,
    TAVIX_PROPERTY_UNNAMED_ZERO,
    TAVIX_PROPERTY_STOP,
    TAVIX_PROPERTY_LIST,
    TAVIX_PROPERTY_SET,
    TAVIX_PROPERTY_EXPSEQ,
    TAVIX_PROPERTY_FUNCTION
};

#ifdef __cplusplus
extern "C" {
#endif

/* ---- machine values to kernel values ---- */

/* A machine integer as one word (the 32-bit build sends its low 32 bits). */
FRONTCORE_API ALGEB TavixClientToTavixInteger(TavixKernel *kernel, int64_t value);
/* A 64-bit integer as its 8 bytes, in both builds. */
FRONTCORE_API ALGEB TavixClientToTavixInteger64(TavixKernel *kernel, int64_t value);
FRONTCORE_API ALGEB TavixClientToTavixFloat(TavixKernel *kernel, double value);
/* A global name when global is non-zero, else a local one. */
FRONTCORE_API ALGEB TavixClientToTavixName(TavixKernel *kernel, const char *text, int global);
FRONTCORE_API ALGEB TavixClientToTavixNULL(TavixKernel *kernel);
FRONTCORE_API ALGEB TavixClientToTavixString(TavixKernel *kernel, const char *text);
FRONTCORE_API ALGEB TavixClientToTavixComplexFloat(TavixKernel *kernel, ALGEB re, ALGEB im);

/* ---- kernel values to machine values ---- */

/* Both parts 0 after a failure. */
FRONTCORE_API TavixComplexFloat64 TavixClientTavixToComplexFloat64(TavixKernel *kernel, ALGEB value);
/* The 32-bit build returns the double in the x87 register, as its calling
   convention has it, which quietens a signalling NaN (docs/word-size.md). */
FRONTCORE_API double TavixClientTavixToFloat64(TavixKernel *kernel, ALGEB value);
FRONTCORE_API int64_t TavixClientTavixToInteger64(TavixKernel *kernel, ALGEB value);
FRONTCORE_API SWORD TavixClientTavixToM_INT(TavixKernel *kernel, ALGEB value);
/* The text of a STRING value; null when the kernel sends none. */
FRONTCORE_API char *TavixClientTavixToString(TavixKernel *kernel, ALGEB value);

/* ---- questions about values ---- */

FRONTCORE_API SWORD TavixClientNumArgs(TavixKernel *kernel, ALGEB value);
/* Non-zero when value has the property (enum TavixProperty). */
FRONTCORE_API int32_t TavixClientIsProperty(TavixKernel *kernel, ALGEB value, int property);
/* The value's node type id (the DAGType numbering). */
FRONTCORE_API int32_t TavixClientGetTavixID(TavixKernel *kernel, ALGEB value);
/* Copies the value's address text, as the language's pointto takes it, into
   buffer (TAVIX_ADDRESS_TEXT_SIZE bytes) and returns buffer; the text is
   empty when the kernel sent none or one that does not fit. Null, with the
   buffer emptied, after a failure. */
FRONTCORE_API char *TavixClientAddressOf(TavixKernel *kernel, ALGEB value, char *buffer);
/* The kernel's reply byte (0..255); 0 after a failure. */
FRONTCORE_API int TavixClientStartGUI(TavixKernel *kernel);
FRONTCORE_API int GetRUnit0(TavixKernel *kernel);

/* ---- errors and printing (no reply; 1 when the request went out) ---- */

FRONTCORE_API int TavixClientError0(TavixKernel *kernel, const char *message);
FRONTCORE_API int TavixClientError1(TavixKernel *kernel, const char *message, ALGEB value1);
FRONTCORE_API int TavixClientError2(TavixKernel *kernel, const char *message, ALGEB value1, ALGEB value2);
FRONTCORE_API int TavixClientPrintf(TavixKernel *kernel, const char *text);
/* n, or 0 when the request could not be sent (n negative, or values null
   for n above 0, sends nothing). */
FRONTCORE_API int TavixClientALGEB_Printf(TavixKernel *kernel, const char *format, int n, const ALGEB *values);
/* The STRING value of format with the values up to the first 0 (at most ten). */
FRONTCORE_API ALGEB TavixClientSafeSprintf(TavixKernel *kernel, const char *format, ALGEB v1, ALGEB v2, ALGEB v3,
                                           ALGEB v4, ALGEB v5, ALGEB v6, ALGEB v7, ALGEB v8, ALGEB v9, ALGEB v10);

/* ---- building and taking apart ---- */

/* A node of the given type id with the n values as its elements. Here and
   in CreateList, n negative or values null for n above 0 sends nothing and
   gives 0. */
FRONTCORE_API ALGEB TavixClientCreateALGEB(TavixKernel *kernel, int type, int n, const ALGEB *values);
FRONTCORE_API ALGEB TavixClientCreateList(TavixKernel *kernel, int n, const ALGEB *values);
/* The value's elements in a new array, their number in *count; null (count
   0) after a failure. An empty array is not null. */
FRONTCORE_API ALGEB *TavixClientGetElems(TavixKernel *kernel, ALGEB value, int32_t *count);

/* ---- rtables ---- */

/* The lower and upper bound of each dimension into bounds, which holds
   2 x (the rtable's dimensions) words, at most RTABLE_MAX_BOUND_WORDS;
   bounds, or null when nothing was written (a failure, or a kernel count
   that is odd or beyond RTABLE_MAX_BOUND_WORDS: the connection is then dead). */
FRONTCORE_API SWORD *TavixClientRTableBounds(TavixKernel *kernel, ALGEB rtable, SWORD *bounds);
/* The upper bound of dimension (from 1). */
FRONTCORE_API SWORD TavixClientRTableUpperBound(TavixKernel *kernel, ALGEB rtable, int32_t dimension);
/* The rtable's settings into settings; 1, or 0 with settings untouched. */
FRONTCORE_API int TavixClientRTableGetSettings(TavixKernel *kernel, RTableSettings *settings, ALGEB rtable);
/* The defaults into settings (null: nothing); no kernel traffic. */
FRONTCORE_API void TavixClientRTableGetDefaults(TavixKernel *ignored, RTableSettings *settings);
/* bounds holds 2 x settings->numDimensions words (none for 0 dimensions or
   fewer); more than RTABLE_MAX_DIMENSIONS sends nothing and gives 0. */
FRONTCORE_API ALGEB TavixClientRTableCreateFromALGEB(TavixKernel *kernel, const RTableSettings *settings,
                                                     ALGEB value, const SWORD *bounds);
/* The element count is the product of the extents (0 when one is 0 or less,
   1 without dimensions), the element size that of the data type index
   (RTableTypeIndexBytes). A count whose bytes overflow or exceed what a
   string carries sends nothing and gives 0. */
FRONTCORE_API ALGEB TavixClientRTableCreateFromDataBlock(TavixKernel *kernel, const RTableSettings *settings,
                                                         const SWORD *bounds, const void *data, SWORD typeIndex);
/* The data block (NUL-terminated one byte past its end); null when the
   rtable has none or after a failure. */
FRONTCORE_API void *TavixClientRTableData(TavixKernel *kernel, ALGEB rtable);
FRONTCORE_API ALGEB TavixClientRTableCopy(TavixKernel *kernel, const RTableSettings *settings, ALGEB rtable);
FRONTCORE_API ALGEB TavixClientRTableCopyImPart(TavixKernel *kernel, const RTableSettings *settings, ALGEB rtable);
FRONTCORE_API ALGEB TavixClientRTableCopyRealPart(TavixKernel *kernel, const RTableSettings *settings,
                                                  ALGEB rtable);
FRONTCORE_API ALGEB TavixClientRTableZipReIm(TavixKernel *kernel, const RTableSettings *settings, ALGEB re,
                                             ALGEB im);
/* Bytes of one element of data type index typeIndex, in this build. */
FRONTCORE_API unsigned RTableTypeIndexBytes(SWORD typeIndex);

/* ---- the kernel's memory ---- */

FRONTCORE_API int TavixClientGCProtect(TavixKernel *kernel, ALGEB value);
FRONTCORE_API int TavixClientGCAllow(TavixKernel *kernel, ALGEB value);

/* ---- features and sessions ---- */

/* The kernel's answer text, or null when it is empty (null texts go as empty ones). */
FRONTCORE_API char *TavixClientAppendFeature(TavixKernel *kernel, const char *a, const char *b, const char *c,
                                             const char *d);
/* Sends text alone, without an opcode; the answer text, null for a null record. */
FRONTCORE_API char *TavixletInitialize(TavixKernel *kernel, const char *text);

/* ---- registration ---- */

/* The process-wide function called when the kernel reports that a restart
   has completed; set by TavixClientRegisterPostRestartCallBack. */
FRONTCORE_API extern void (*TavixPostRestartCallBack)(void *data);

/* Each gives 1 when the announcement went out. */
FRONTCORE_API int TavixClientRegisterPostRestartCallBack(TavixKernel *kernel, void (*callback)(void *data));
FRONTCORE_API int TavixClientRegisterRestartCallBack(TavixKernel *kernel, void (*callback)(void *data));
FRONTCORE_API void TavixClientRegisterPlotCallBack(TavixKernel *kernel, void (*callback)(void *data, void *plot));
/* AddStreamHandler on the default stream table; the table's copy of the name. */
FRONTCORE_API const char *TavixClientRegisterStreamCallBack(TavixKernel *kernel, const char *name,
                                                            StreamHandler handler);
/*
** Announces which callbacks the vector (from malloc) holds. Null: the kernel
** accepted, and the vector is the connection's from now on (the one before it
** freed). Otherwise the vector stays the caller's and the result is a text
** from malloc: the kernel's refusal, or why the kernel could not be asked.
*/
FRONTCORE_API char *RegisterCallbacks(TavixKernel *kernel, CallBackVector *vector);

/* ---- modules ---- */

/* Element 1, 3, 10 or 11 of a module's definition as the kernel knows it
   (asked over a connection of its own); the NULL expression when the kernel
   cannot be asked. */
FRONTCORE_API ALGEB GetModuleDetails(TavixKernel *kernel, ALGEB module, int element);

/* ---- connection services embedders call beside the client API ---- */
/* (declared in their own headers as well; repeated for C callers) */

FRONTCORE_API TavixKernel *TavixClientInitialize(const char *host, int port, int reserved1, int reserved2,
                                                 const char *info, char *errorText, int argc, char **argv,
                                                 const char *executable, const char *directory, int reserved3);
/* Called from a callback while an evaluation runs, the quit ends the
   connection and the kernel at once and the record goes when the evaluation
   returns (it returns 0). */
FRONTCORE_API void TavixClientQuit(TavixKernel *kernel);
FRONTCORE_API void TavixClientDisconnect(TavixKernel *kernel, const char *message);
FRONTCORE_API void FreeTavixKernel(TavixKernel *kernel);
FRONTCORE_API int IsKernelAlive(TavixKernel *kernel);
FRONTCORE_API int32_t TavixKernelID(TavixKernel *kernel);
FRONTCORE_API void SetClientMRFoffset(unsigned char offset);
FRONTCORE_API void initializeLumoVariables(IFVars *record, const char *buildId);
FRONTCORE_API const char *AddStreamHandler(StreamTable *table, const char *name, StreamHandler handler);
FRONTCORE_API int ShouldFreeDisplayedDAGS(void);

/* Evaluation through the embedder's callbacks (connection/callbackloop.h). */
FRONTCORE_API ALGEB TavixClientEvaluate(TavixKernel *kernel, const char *statement, void *data);
FRONTCORE_API ALGEB TavixClientEvalProcedure(TavixKernel *kernel, ALGEB procedure, ALGEB arguments);
FRONTCORE_API int ClientHelpLookUpText(TavixKernel *kernel, const char *topic, const char *section,
                                       int (*output)(void *data, int character),
                                       int (*companion)(void *data, int value), int width, void *data);
FRONTCORE_API intptr_t TavixClientRegisterGUIStreamCallBack(TavixKernel *kernel, const char *name,
                                                            StreamHandler handler);

#ifdef __cplusplus
}
#endif

#endif

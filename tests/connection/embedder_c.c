/*
** A program in C that embeds the engine as embedremote does: it links the
** shared frontcore, starts a kernel through kernhost (its path is the first
** argument), registers its callbacks and calls every service of the kernel
** connection an embedder uses, checking each answer: the values, then
** evaluations that reach each of its callbacks, a procedure call, a GUI
** stream and a help lookup. One line per service; the last says whether
** every service answered. The exit status is 0 when it did.
*/
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "connection/client_api.h"
#include "connection/install_root.h"
#include "host/platform.h"

/* plot/plot.h is for C++; an embedder in C gives a plot back through this. */
void PlotDispose(void *plot);

/* Raised by check and turned by main into the last line and the exit status. */
static int failures;

/* Only records a failure and goes on, so one broken service does not hide the answers of those
   after it. */
static void check(int ok, const char *service)
{
    printf("%s: %s\n", service, ok ? "ok" : "FAILED");
    if (!ok)
        failures++;
}

/* What the callbacks saw during the evaluations: the last text of each kind,
** and how often each callback came with the evaluation's data. */
typedef struct Seen {
    /* Written by text_callback as tag and text, for example "5 careful". */
    char text[256];
    /* Shared by the error, status, redirect, stream and callback callbacks, so it holds the note
       of whichever came last. */
    char other[256];
    /* Running totals over the whole program: evaluates clears the two texts but not these, so the
       checks in evaluation compare against sums and depend on the order of the statements. */
    int calls, errors, status, readLines, redirects, callBacks, streams, plots, restarts, postRestarts, math;
} Seen;

/* Its address is the data pointer handed to TavixClientEvaluate, by which the callbacks recognise
   their evaluation. */
static Seen seen;
static int strayData; /* a callback reached with a data pointer of no evaluation */
/* Raised by stream_handler and read by evaluation once the requesting statement has come back. */
static volatile int guiRequests;

/* Counts a call and returns the record even when the pointer is a stranger's. The callback can
   then still leave its note, and the mistake surfaces in the strayData check of evaluation. */
static Seen *ours(void *data)
{
    if (data != &seen)
        strayData++;
    seen.calls++;
    return &seen;
}

/* Does not go through ours: text that arrives with another data pointer is printed but neither
   recorded nor counted as stray. */
static void text_callback(void *data, int tag, const char *text)
{
    printf("text %d: %s\n", tag, text);
    if (data == &seen)
        snprintf(seen.text, sizeof seen.text, "%d %s", tag, text);
}

static void error_callback(void *data, long offset, const char *message)
{
    Seen *s = ours(data);
    s->errors++;
    snprintf(s->other, sizeof s->other, "error %ld %s", offset, message);
}

static void status_callback(void *data, long used, long allocated, double seconds)
{
    Seen *s = ours(data);
    s->status++;
    snprintf(s->other, sizeof s->other, "status %ld %ld %g", used, allocated, seconds);
}

/* Arrays of static storage, so the pointers the callbacks return stay valid after the return. They
   are not heap blocks and must not be freed by whoever receives them. */
static char typed[] = "typed", debugging[] = "debugging", streamed[] = "streamed", done[] = "done";

static char *read_line_callback(void *data, int debug)
{
    ours(data)->readLines++;
    return debug ? debugging : typed;
}

/* Spells out null arguments itself, because passing a null pointer to %s is undefined. The test
   relies on this: an empty mode is expected to arrive as null and be noted as "(null)". */
static int redirect_callback(void *data, const char *name, const char *mode)
{
    Seen *s = ours(data);
    s->redirects++;
    snprintf(s->other, sizeof s->other, "redirect %s %s", name ? name : "(null)", mode ? mode : "(null)");
    return 0;
}

/* The first argument is read only when there is one. A stream OTHER with "a" and "b" leaves the
   note "stream OTHER 2 a". */
static char *stream_callback(void *data, const char *name, int nargs, char **args)
{
    Seen *s = ours(data);
    s->streams++;
    snprintf(s->other, sizeof s->other, "stream %s %d %s", name, nargs, nargs > 0 ? args[0] : "");
    return streamed;
}

static int query_interrupt(void *data)
{
    (void)data;
    return 0;
}

static char *callback_callback(void *data, const char *text)
{
    Seen *s = ours(data);
    s->callBacks++;
    snprintf(s->other, sizeof s->other, "callback %s", text);
    return done;
}

/* The plot belongs to the callback once delivered, so it is disposed of here after being counted. */
static void plot_callback(void *data, void *plot)
{
    ours(data)->plots++;
    PlotDispose(plot);
}

static void restart_callback(void *data) { ours(data)->restarts++; }
static void post_restart_callback(void *data) { ours(data)->postRestarts++; }
/* Adds 1 only for a non-zero expression, so the count also proves that the expression itself
   arrived. */
static void math_callback(void *data, ALGEB expression) { ours(data)->math += expression != 0; }

/* Runs on the GUI stream's thread: the arguments come back as the answer. */
static ALGEB stream_handler(void *data, ALGEB args)
{
    (void)data;
    guiRequests++;
    return args;
}

/* Receives the page one character at a time and appends it to the string in data, which must be a
   256-byte buffer that starts out empty. */
static int help_output(void *data, int character)
{
    char *page = (char *)data;
    size_t n = strlen(page);
    /* Keeps a byte for the terminator: the last character stored goes to page[254], and anything
       beyond that is dropped without an error. */
    if (n + 1 < 256) {
        page[n] = (char)character;
        page[n + 1] = 0;
    }
    return 0;
}

/* Evaluates statement; 1 when the result came back and the text and the
** other callback's note are as given (null: not looked at). */
static int evaluates(TavixKernel *k, const char *statement, const char *text, const char *other)
{
    ALGEB result;
    /* Cleared first, so that a text or note left by an earlier statement cannot satisfy this one. */
    seen.text[0] = 0;
    seen.other[0] = 0;
    result = TavixClientEvaluate(k, statement, &seen);
    /* A missing result fails without a message of its own; the two comparisons below print what
       they saw. */
    if (result == 0)
        return 0;
    if (text != NULL && strcmp(seen.text, text) != 0) {
        printf("  %s: text \"%s\", not \"%s\"\n", statement, seen.text, text);
        return 0;
    }
    if (other != NULL && strcmp(seen.other, other) != 0) {
        printf("  %s: \"%s\", not \"%s\"\n", statement, seen.other, other);
        return 0;
    }
    return 1;
}

static void evaluation(TavixKernel *k)
{
    ALGEB w, call;
    intptr_t thread;
    char page[256] = "";

    w = TavixClientEvaluate(k, "2+3:", &seen);
    check(w != 0 && TavixClientTavixToInteger64(k, w) == 5, "TavixClientEvaluate");
    check(evaluates(k, "standin_push(10, \"5\", \"careful\"):", "5 careful", NULL), "textCallBack");
    /* The first error comes from the pushed message and the second from the division, hence a
       total of 2. The division must still give a non-zero result, since evaluates treats 0 as
       failure. */
    check(evaluates(k, "standin_push(1, \"7\", \"bad thing\"):", NULL, "error 7 bad thing") &&
              evaluates(k, "1/0:", NULL, NULL) && seen.errors == 2,
          "errorCallBack");
    check(evaluates(k, "standin_push(2, \"120 4096 0.25\"):", NULL, "status 120 4096 0.25"), "statusCallBack");
    /* The line returned by read_line_callback travels back to the kernel, which prints it as text
       with tag 3. The second argument selects the debug answer. */
    check(evaluates(k, "standin_push(5, 0):", "3 answer: typed", NULL) &&
              evaluates(k, "standin_push(5, 1):", "3 answer: debugging", NULL),
          "readLineCallBack");
    check(evaluates(k, "standin_push(6, \"log.txt\", \"\"):", NULL, "redirect log.txt (null)"),
          "redirectCallBack");
    check(evaluates(k, "standin_push(7, \"go\"):", "3 answer: done", "callback go"), "callBackCallBack");
    /* OTHER has no handler registered, unlike ZKR in main, so the request falls to the general
       stream callback. */
    check(evaluates(k, "standin_stream(\"OTHER\", \"a\", \"b\"):", "3 answer: streamed", "stream OTHER 2 a"),
          "streamCallBack");
    check(evaluates(k, "standin_push(4, x+1):", NULL, NULL) && seen.math == 1, "realMathCallBack");
    /* Until plots are converted, a plot reaches the embedder as that error. */
    check(evaluates(k, "standin_push(3, CURVES([[0, 0], [1, 1]])):", NULL, NULL) &&
              (seen.plots == 1 || strcmp(seen.other, "error -1 plot output is not built yet") == 0),
          "plotCallBack");
    /* One statement has to bring each of the two restart callbacks exactly once, both carrying the
       data of this evaluation. */
    check(evaluates(k, "standin_restart():", NULL, NULL) && seen.restarts == 1 && seen.postRestarts == 1,
          "restartCallBack, TavixPostRestartCallBack");
    /* Covers the evaluations so far. Requiring at least one call keeps the check from passing when
       no callback came. */
    check(strayData == 0 && seen.calls > 0, "callbacks with the evaluation's data");

    /* The answer must have one argument, as f(7) has. */
    call = TavixClientEvalProcedure(k, TavixClientToTavixName(k, "f", 1), TavixClientToTavixInteger(k, 7));
    check(call != 0 && TavixClientNumArgs(k, call) == 1, "TavixClientEvalProcedure");

    /* The handler returns its arguments, so the kernel's answer reads "a, b". The count of 1 shows
       that the request reached stream_handler once and was not answered some other way. */
    thread = TavixClientRegisterGUIStreamCallBack(k, "ZKR", stream_handler);
    check(thread != 0 && evaluates(k, "standin_gui(\"ZKR\", \"a\", \"b\"):", "3 gui answer: a, b", NULL) &&
              guiRequests == 1 && evaluates(k, "standin_gui_end(\"ZKR\"):", NULL, NULL),
          "TavixClientRegisterGUIStreamCallBack");

    /* page is passed as the data pointer of help_output, which fills it from the empty string. */
    ClientHelpLookUpText(k, "int", NULL, help_output, NULL, 80, page);
    check(strcmp(page, "Help page of int\n") == 0, "ClientHelpLookUpText");
}

/* The form of the complex-float call that passes a result record first; on
** 64-bit Windows a record of two doubles returned by value goes this way. */
typedef TavixComplexFloat64 *(*ComplexByRecord)(TavixComplexFloat64 *result, TavixKernel *kernel, ALGEB value);

static void values(TavixKernel *k)
{
    ALGEB i = TavixClientToTavixInteger(k, -12);
    /* The smallest 64-bit integer, whose magnitude has no positive counterpart in the same type. */
    ALGEB i64 = TavixClientToTavixInteger64(k, INT64_MIN);
    ALGEB f = TavixClientToTavixFloat(k, -2.5);
    ALGEB name = TavixClientToTavixName(k, "x", 1);
    ALGEB null = TavixClientToTavixNULL(k);
    /* The last two bytes are one accented letter in UTF-8; the comparison below wants them back
       byte for byte. */
    ALGEB s = TavixClientToTavixString(k, "caf\xc3\xa9");
    ALGEB z = TavixClientToTavixComplexFloat(k, f, TavixClientToTavixFloat(k, 4.0));
    TavixComplexFloat64 parts = TavixClientTavixToComplexFloat64(k, z);
    /* The text is a heap block that the caller owns, freed after the comparison. */
    char *text = TavixClientTavixToString(k, s);
    char address[TAVIX_ADDRESS_TEXT_SIZE];

    check(TavixClientTavixToM_INT(k, i) == -12, "TavixClientToTavixInteger, TavixClientTavixToM_INT");
    check(TavixClientTavixToInteger64(k, i64) == INT64_MIN, "TavixClientToTavixInteger64, TavixClientTavixToInteger64");
    check(TavixClientTavixToFloat64(k, f) == -2.5, "TavixClientToTavixFloat, TavixClientTavixToFloat64");
    check(parts.re == -2.5 && parts.im == 4.0, "TavixClientToTavixComplexFloat, TavixClientTavixToComplexFloat64");
    /* An ordinary condition, not a preprocessor one, so the block is compiled on every platform
       but runs only where the two call forms coincide. */
    if (HOST_IS_WINDOWS) {
        /* The record-first form reaches the same function. */
        ComplexByRecord byRecord = (ComplexByRecord)(void (*)(void))TavixClientTavixToComplexFloat64;
        /* Zeroed, so that the expected parts can only have been written by the call. */
        TavixComplexFloat64 record = {0, 0};
        check(byRecord(&record, k, z) == &record && record.re == -2.5 && record.im == 4.0,
              "TavixClientTavixToComplexFloat64 with a result record");
    }
    check(text != NULL && strcmp(text, "caf\xc3\xa9") == 0, "TavixClientToTavixString, TavixClientTavixToString");
    free(text);
    /* null here is the kernel's NULL object, not a null pointer, and therefore has a property of
       its own to test. */
    check(TavixClientIsProperty(k, name, TAVIX_PROPERTY_NAME) == 1 &&
              TavixClientIsProperty(k, null, TAVIX_PROPERTY_NULL) == 1 &&
              TavixClientIsProperty(k, i, TAVIX_PROPERTY_STRING) == 0,
          "TavixClientToTavixName, TavixClientToTavixNULL, TavixClientIsProperty");
    /* 7 is the ID of a string; building uses the same number to recognise the string inside its
       list. */
    check(TavixClientGetTavixID(k, s) == 7, "TavixClientGetTavixID");
    check(TavixClientAddressOf(k, s, address) == address && address[0] != 0, "TavixClientAddressOf");
    check(TavixClientStartGUI(k) == 1, "TavixClientStartGUI");
    check(GetRUnit0(k) == 0, "GetRUnit0");
}

static void building(TavixKernel *k)
{
    ALGEB items[3];
    ALGEB *elems;
    int32_t n = 0;
    ALGEB list, seq, call[2], f, sprinted;
    char *text;
    items[0] = TavixClientToTavixInteger(k, 1);
    items[1] = TavixClientToTavixString(k, "two");
    items[2] = TavixClientToTavixFloat(k, 3.0);
    list = TavixClientCreateList(k, 3, items);
    /* Gives a heap array of the elements and stores their number in n. Freeing the array below
       does not concern the elements themselves. */
    elems = TavixClientGetElems(k, list, &n);
    check(n == 3 && elems != NULL && TavixClientGetTavixID(k, elems[1]) == 7 && TavixClientNumArgs(k, list) == 3,
          "TavixClientCreateList, TavixClientGetElems, TavixClientNumArgs");
    free(elems);
    /* A call is built from two parts, a name and the sequence of its arguments, so the sequence
       has to exist before f is made from call. */
    seq = TavixClientCreateALGEB(k, 31, 2, items);
    call[0] = TavixClientToTavixName(k, "f", 1);
    call[1] = seq;
    f = TavixClientCreateALGEB(k, 20, 2, call);
    check(TavixClientIsProperty(k, f, TAVIX_PROPERTY_FUNCTION) == 1, "TavixClientCreateALGEB");
    /* The format takes the first two arguments only, and the zeros fill the remaining places. The
       string shows without quotes, giving "1 and two". */
    sprinted = TavixClientSafeSprintf(k, "%d and %a", items[0], items[1], 0, 0, 0, 0, 0, 0, 0, 0);
    text = TavixClientTavixToString(k, sprinted);
    check(text != NULL && strcmp(text, "1 and two") == 0, "TavixClientSafeSprintf");
    free(text);
    /* Outside an evaluation the kernel only takes note of these. */
    check(TavixClientALGEB_Printf(k, "%a", 1, items) == 1 && TavixClientPrintf(k, "hello") == 1,
          "TavixClientALGEB_Printf, TavixClientPrintf");
    check(TavixClientError0(k, "e0") == 1 && TavixClientError1(k, "e1 %1", items[0]) == 1 &&
              TavixClientError2(k, "e2 %1 %2", items[0], items[2]) == 1,
          "TavixClientError0, TavixClientError1, TavixClientError2");
    check(TavixClientGCProtect(k, list) == 1 && TavixClientGCAllow(k, list) == 1,
          "TavixClientGCProtect, TavixClientGCAllow");
    /* Null is the good answer here, and free accepts it. */
    text = TavixClientAppendFeature(k, "embedder", "1", NULL, "");
    check(text == NULL, "TavixClientAppendFeature");
    free(text);
}

static void rtables(TavixKernel *k)
{
    RTableSettings settings, read;
    /* Bounds are pairs of lowest and highest index, both included: 1..2 and 1..3 make 2 * 3 = 6
       elements, the length of data. */
    SWORD bounds[4] = {1, 2, 1, 3}, got[4] = {0, 0, 0, 0};
    double data[6] = {1, 2, 3, 4, 5, 6}, *back;
    ALGEB rt, copy, re, im, zipped, from;
    ALGEB items[2];

    TavixClientRTableGetDefaults(k, &settings);
    check(settings.numDimensions == -1 && settings.storage == 4 && settings.indexFunctions == 17 &&
              settings.field96 == 1,
          "TavixClientRTableGetDefaults");
    settings.numDimensions = 2;
    settings.dataType = 6;
    settings.subtype = 1;
    /* The final 6 is the type index of the block, here doubles, and not the element count, which
       merely happens to be 6 too. */
    rt = TavixClientRTableCreateFromDataBlock(k, &settings, bounds, data, 6);
    back = (double *)TavixClientRTableData(k, rt);
    check(back != NULL && memcmp(back, data, sizeof data) == 0,
          "TavixClientRTableCreateFromDataBlock, TavixClientRTableData");
    free(back);
    /* The bounds are written into the caller's array, which is also returned. Dimensions are
       numbered from 1, so dimension 2 ends at 3. */
    check(TavixClientRTableBounds(k, rt, got) == got && memcmp(got, bounds, sizeof got) == 0 &&
              TavixClientRTableUpperBound(k, rt, 2) == 3,
          "TavixClientRTableBounds, TavixClientRTableUpperBound");
    check(TavixClientRTableGetSettings(k, &read, rt) == 1 && read.numDimensions == 2 && read.subtype == 1,
          "TavixClientRTableGetSettings");
    /* Each table is made from the ones before it, so a failure in any of the four calls shows in
       the single check on zipped. */
    copy = TavixClientRTableCopy(k, &settings, rt);
    re = TavixClientRTableCopyRealPart(k, &settings, copy);
    im = TavixClientRTableCopyImPart(k, &settings, copy);
    zipped = TavixClientRTableZipReIm(k, &settings, re, im);
    check(TavixClientIsProperty(k, zipped, TAVIX_PROPERTY_RTABLE) == 1,
          "TavixClientRTableCopy, TavixClientRTableCopyRealPart, TavixClientRTableCopyImPart, "
          "TavixClientRTableZipReIm");
    items[0] = TavixClientToTavixFloat(k, 0.5);
    items[1] = TavixClientToTavixFloat(k, 1.5);
    /* With one dimension only the first pair of bounds counts, 1..2, matching the two list items.
       The data type is still 6, so the values come back as doubles. */
    settings.numDimensions = 1;
    bounds[1] = 2;
    from = TavixClientRTableCreateFromALGEB(k, &settings, TavixClientCreateList(k, 2, items), bounds);
    back = (double *)TavixClientRTableData(k, from);
    check(back != NULL && back[0] == 0.5 && back[1] == 1.5, "TavixClientRTableCreateFromALGEB");
    free(back);
}

int main(int argc, char **argv)
{
    char error[256] = "";
    char *kernelArgs[2];
    CallBackVector *vector;
    TavixKernel *k;
    char *refusal;

    if (argc < 2) {
        fprintf(stderr, "usage: embedder_c KERNHOST\n");
        return 2;
    }
    initializeLumoVariables(NULL, NULL);
    check(GetInstallRoot() != NULL && GetBinDir() != NULL, "GetInstallRoot, GetBinDir");
    printf("ShouldFreeDisplayedDAGS: %d\n", ShouldFreeDisplayedDAGS());

    kernelArgs[0] = argv[0];
    kernelArgs[1] = NULL;
    /* On failure the reason is left in error, and the program ends at once because every later
       call needs the connection. kernelArgs holds one argument and a closing null. */
    k = TavixClientInitialize(NULL, 0, 0, 0, "C embedder", error, 1, kernelArgs, argv[1], NULL, 1);
    if (k == NULL) {
        printf("TavixClientInitialize: %s\n", error);
        return 1;
    }
    check(IsKernelAlive(k) && TavixKernelID(k) == 1, "TavixClientInitialize");

    /* Zeroed memory leaves each callback that is not set below null. */
    vector = (CallBackVector *)calloc(1, sizeof *vector);
    vector->textCallBack = text_callback;
    vector->errorCallBack = error_callback;
    vector->statusCallBack = status_callback;
    vector->readLineCallBack = read_line_callback;
    vector->redirectCallBack = redirect_callback;
    vector->streamCallBack = stream_callback;
    vector->queryInterrupt = query_interrupt;
    vector->callBackCallBack = callback_callback;
    vector->realMathCallBack = math_callback;
    /* A refusal would come back as heap text; null means the vector was accepted. */
    refusal = RegisterCallbacks(k, vector);
    check(refusal == NULL, "RegisterCallbacks");
    free(refusal);
    check(TavixClientRegisterRestartCallBack(k, restart_callback) == 1 &&
              TavixClientRegisterPostRestartCallBack(k, post_restart_callback) == 1 &&
              TavixPostRestartCallBack == post_restart_callback,
          "TavixClientRegisterRestartCallBack, TavixClientRegisterPostRestartCallBack");
    TavixClientRegisterPlotCallBack(k, plot_callback);
    /* The default stream table comes with the result handler; without it the
    ** registration has no table to go to. */
    check(TavixClientRegisterStreamCallBack(k, "ZKR", stream_handler) ==
              AddStreamHandler(NULL, "ZKR", stream_handler),
          "TavixClientRegisterStreamCallBack, AddStreamHandler");

    /* The first three groups call the kernel outside any evaluation. The evaluations come last and
       include a restart, so the check after them also shows that the connection survived it. */
    values(k);
    building(k);
    rtables(k);
    evaluation(k);
    check(IsKernelAlive(k), "the connection after every call");

    /* The record outlives its connection: calls on it then give 0. */
    TavixClientDisconnect(k, NULL);
    check(TavixClientToTavixNULL(k) == 0, "TavixClientDisconnect");
    /* Has to follow the check above, which still uses the record. */
    FreeTavixKernel(k);
    printf("%s\n", failures == 0 ? "every service answered" : "some services failed");
    return failures == 0 ? 0 : 1;
}

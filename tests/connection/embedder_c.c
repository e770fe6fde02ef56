/*
** A program in C that embeds the engine as embedremote does: it links the
** shared frontcore, starts a kernel through kernhost (its path is the first
** argument), registers its callbacks and calls every service of the kernel
** connection an embedder uses, checking each answer. One line per service;
** the last says whether every service answered. The exit status is 0 when
** it did.
*/
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "connection/client_api.h"
#include "connection/install_root.h"
#include "host/platform.h"

static int failures;

static void check(int ok, const char *service)
{
    printf("%s: %s\n", service, ok ? "ok" : "FAILED");
    if (!ok)
        failures++;
}

static void text_callback(void *data, int tag, const char *text)
{
    (void)data;
    printf("text %d: %s\n", tag, text);
}

static void restart_callback(void *data) { (void)data; }
static void plot_callback(void *data, void *plot) { (void)data; (void)plot; }
static ALGEB stream_handler(void *data, ALGEB args) { (void)data; return args; }

/* The form of the complex-float call that passes a result record first; on
** 64-bit Windows a record of two doubles returned by value goes this way. */
typedef TavixComplexFloat64 *(*ComplexByRecord)(TavixComplexFloat64 *result, TavixKernel *kernel, ALGEB value);

static void values(TavixKernel *k)
{
    ALGEB i = TavixClientToTavixInteger(k, -12);
    ALGEB i64 = TavixClientToTavixInteger64(k, INT64_MIN);
    ALGEB f = TavixClientToTavixFloat(k, -2.5);
    ALGEB name = TavixClientToTavixName(k, "x", 1);
    ALGEB null = TavixClientToTavixNULL(k);
    ALGEB s = TavixClientToTavixString(k, "caf\xc3\xa9");
    ALGEB z = TavixClientToTavixComplexFloat(k, f, TavixClientToTavixFloat(k, 4.0));
    TavixComplexFloat64 parts = TavixClientTavixToComplexFloat64(k, z);
    char *text = TavixClientTavixToString(k, s);
    char address[TAVIX_ADDRESS_TEXT_SIZE];

    check(TavixClientTavixToM_INT(k, i) == -12, "TavixClientToTavixInteger, TavixClientTavixToM_INT");
    check(TavixClientTavixToInteger64(k, i64) == INT64_MIN, "TavixClientToTavixInteger64, TavixClientTavixToInteger64");
    check(TavixClientTavixToFloat64(k, f) == -2.5, "TavixClientToTavixFloat, TavixClientTavixToFloat64");
    check(parts.re == -2.5 && parts.im == 4.0, "TavixClientToTavixComplexFloat, TavixClientTavixToComplexFloat64");
    if (HOST_IS_WINDOWS) {
        /* The record-first form reaches the same function. */
        ComplexByRecord byRecord = (ComplexByRecord)(void (*)(void))TavixClientTavixToComplexFloat64;
        TavixComplexFloat64 record = {0, 0};
        check(byRecord(&record, k, z) == &record && record.re == -2.5 && record.im == 4.0,
              "TavixClientTavixToComplexFloat64 with a result record");
    }
    check(text != NULL && strcmp(text, "caf\xc3\xa9") == 0, "TavixClientToTavixString, TavixClientTavixToString");
    free(text);
    check(TavixClientIsProperty(k, name, TAVIX_PROPERTY_NAME) == 1 &&
              TavixClientIsProperty(k, null, TAVIX_PROPERTY_NULL) == 1 &&
              TavixClientIsProperty(k, i, TAVIX_PROPERTY_STRING) == 0,
          "TavixClientToTavixName, TavixClientToTavixNULL, TavixClientIsProperty");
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
    elems = TavixClientGetElems(k, list, &n);
    check(n == 3 && elems != NULL && TavixClientGetTavixID(k, elems[1]) == 7 && TavixClientNumArgs(k, list) == 3,
          "TavixClientCreateList, TavixClientGetElems, TavixClientNumArgs");
    free(elems);
    seq = TavixClientCreateALGEB(k, 31, 2, items);
    call[0] = TavixClientToTavixName(k, "f", 1);
    call[1] = seq;
    f = TavixClientCreateALGEB(k, 20, 2, call);
    check(TavixClientIsProperty(k, f, TAVIX_PROPERTY_FUNCTION) == 1, "TavixClientCreateALGEB");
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
    text = TavixClientAppendFeature(k, "embedder", "1", NULL, "");
    check(text == NULL, "TavixClientAppendFeature");
    free(text);
}

static void rtables(TavixKernel *k)
{
    RTableSettings settings, read;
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
    rt = TavixClientRTableCreateFromDataBlock(k, &settings, bounds, data, 6);
    back = (double *)TavixClientRTableData(k, rt);
    check(back != NULL && memcmp(back, data, sizeof data) == 0,
          "TavixClientRTableCreateFromDataBlock, TavixClientRTableData");
    free(back);
    check(TavixClientRTableBounds(k, rt, got) == got && memcmp(got, bounds, sizeof got) == 0 &&
              TavixClientRTableUpperBound(k, rt, 2) == 3,
          "TavixClientRTableBounds, TavixClientRTableUpperBound");
    check(TavixClientRTableGetSettings(k, &read, rt) == 1 && read.numDimensions == 2 && read.subtype == 1,
          "TavixClientRTableGetSettings");
    copy = TavixClientRTableCopy(k, &settings, rt);
    re = TavixClientRTableCopyRealPart(k, &settings, copy);
    im = TavixClientRTableCopyImPart(k, &settings, copy);
    zipped = TavixClientRTableZipReIm(k, &settings, re, im);
    check(TavixClientIsProperty(k, zipped, TAVIX_PROPERTY_RTABLE) == 1,
          "TavixClientRTableCopy, TavixClientRTableCopyRealPart, TavixClientRTableCopyImPart, "
          "TavixClientRTableZipReIm");
    items[0] = TavixClientToTavixFloat(k, 0.5);
    items[1] = TavixClientToTavixFloat(k, 1.5);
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
    k = TavixClientInitialize(NULL, 0, 0, 0, "C embedder", error, 1, kernelArgs, argv[1], NULL, 1);
    if (k == NULL) {
        printf("TavixClientInitialize: %s\n", error);
        return 1;
    }
    check(IsKernelAlive(k) && TavixKernelID(k) == 1, "TavixClientInitialize");

    vector = (CallBackVector *)calloc(1, sizeof *vector);
    vector->textCallBack = text_callback;
    refusal = RegisterCallbacks(k, vector);
    check(refusal == NULL, "RegisterCallbacks");
    free(refusal);
    check(TavixClientRegisterRestartCallBack(k, restart_callback) == 1 &&
              TavixClientRegisterPostRestartCallBack(k, restart_callback) == 1 &&
              TavixPostRestartCallBack == restart_callback,
          "TavixClientRegisterRestartCallBack, TavixClientRegisterPostRestartCallBack");
    TavixClientRegisterPlotCallBack(k, plot_callback);
    /* The default stream table comes with the result handler; without it the
    ** registration has no table to go to. */
    check(TavixClientRegisterStreamCallBack(k, "ZKR", stream_handler) ==
              AddStreamHandler(NULL, "ZKR", stream_handler),
          "TavixClientRegisterStreamCallBack, AddStreamHandler");

    values(k);
    building(k);
    rtables(k);
    check(IsKernelAlive(k), "the connection after every call");

    /* The record outlives its connection: calls on it then give 0. */
    TavixClientDisconnect(k, NULL);
    check(TavixClientToTavixNULL(k) == 0, "TavixClientDisconnect");
    FreeTavixKernel(k);
    printf("%s\n", failures == 0 ? "every service answered" : "some services failed");
    return failures == 0 ? 0 : 1;
}

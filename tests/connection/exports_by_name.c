/*
** Binds every documented plain export of frontcore and fpsupport by name, as
** an embedding program in C (or in any language that loads a library by
** name) binds them: no frontcore header is included, each name is declared
** here as a bare symbol. A name that the libraries stop exporting, or export
** mangled or hidden, fails the link of this program in the configuration
** that lost it; the run reports how many names it bound.
**
** The type-mangled exports (the unique-table calls, text-mode help, the
** data puttab, w_unit and ttyCurrentHelpTopic, and output_error) are bound
** by exports_by_name_mangled.cpp with their documented types.
*/
#include <stdio.h>

#include "host/api.h"

/* The functions, by the header that declares them. */
#define FRONTCORE_FUNCTIONS(X) \
    /* core/compress.h */ \
    X(Compress) X(Decompress) \
    /* core/constants.h */ \
    X(GetModuleNameAttribute) X(InitializeCoreConstants) X(InitializeNameTables) X(InitializeOpenTavixAPI) \
    X(PredefinedName) X(ReleaseDAGs) \
    /* core/copydag.h */ \
    X(CopyDAG) \
    /* core/dag.h */ \
    X(ConcatExpseq) X(ConcatStatseq) X(GetAttributes) X(new1) X(new10) X(new11) X(new12) X(new2) X(new3) \
    X(new4) X(new5) X(new6) X(new7) X(new8) X(new9) X(newBinary) X(newDoubleAligned) X(newFLOAT) \
    X(newFUNCTION) X(newForeign) X(newHeaderlessBlock) X(newLocalName) X(newPrivateName) X(newTempl2) \
    X(newl1) X(newl2) X(newl2NoClear) X(newl3) X(newl4) X(newl5) X(newl6) X(newl7) X(news) X(newsNoError) \
    /* core/dagutil.h */ \
    X(Append2) X(Append3) X(CopyDAGSlots) X(CopyNode) X(GrowDAG) X(InsertDAGSlots) X(RemoveDAGSlots) \
    /* core/dotm_reader.h */ \
    X(ParseDotM) X(ParseTypeDotM) \
    /* core/dotm_writer.h */ \
    X(PrintDotM) \
    /* core/elementwise.h */ \
    X(NormalizeElementwiseCall) \
    /* core/errors.h */ \
    X(FatalError) X(PopErrorProc_e) X(PushParamErrorProc_e) X(_userror2) X(initLocalProcStack) X(notimpl) \
    X(userror) \
    /* core/hashtab.h */ \
    X(clearhash) X(hashcount) X(hashcurrent) X(hashdelete) X(hashdispose) X(hashfirst) X(hashinsert) \
    X(hashnext) X(hashnstring) X(hashstring) X(newhashtab) X(search) \
    /* core/keytable.h */ \
    X(KeyTableCreate) X(KeyTableDelete) X(KeyTableDispose) X(KeyTableInsert) X(KeyTableLookup) \
    X(PointerEqual) X(PositiveModulo) X(StrKeyEqual) X(StrKeyHash) X(StrKeyTableCreate) X(StrKeyTableDispose) \
    X(StrKeyTableInsert) X(StrKeyTableLookup) \
    /* core/lineprinter.h */ \
    X(IsArrowOperator) X(IsNestedMatrixConstructor) X(IsNeutralOperatorName) X(IsOperatorAssignment) \
    X(MakeStaticDeclaration) X(PrintTavix) X(PrintTavixList) \
    /* core/longstring.h */ \
    X(AppendStringToString) X(AppendToString) X(ClearLongString) X(DisposeString) X(LongStringLength) \
    X(NewLongString) X(SetCharInString) X(StringToMString) X(StringToName) \
    /* core/memarea.h */ \
    X(AllowGC) X(CreateDAGArea) X(DAGAlloc) X(DisposeProtected) X(FreeDAGArea) X(FreeParseTavixData) \
    X(FreeStaticDAGArea) X(PopDAGArea) X(ProtectFromGC) X(PushDAGArea) X(TotalSizeDAGArea) X(WalkDAG) \
    X(WordAlloc) X(WordCalloc) X(area_create) X(area_dispose) X(area_list) X(freearea) X(getMemArea) \
    X(initLocalMemArea) X(initLocalMemStack) X(initarea) X(localMemStackDepth) X(release_space) \
    /* core/numbers.h */ \
    X(AddInt) X(BoxInteger) X(ComplexValue) X(FitIntoWord) X(FloatValue) X(HFloatToString) \
    X(IntegerDigitCount) X(IntegerValue) X(IsNegative) X(LongLongValue) X(MultiplyInt) X(Negate) \
    X(NegateInteger) X(NewHFloat) X(NewInteger) X(Newfloat) X(Newint) X(NormalizeInteger) X(StoreInteger) \
    /* core/outputsink.h */ \
    X(FreeBlock) X(NewOutputSink) X(SinkError) X(SinkPutBackslash) X(SinkPutBreakableSpace) X(SinkPutChar) \
    X(SinkPutEscaped) X(SinkPutInteger) X(SinkPutRaw) X(SinkPutSeparator) X(SinkPutString) \
    /* core/parser.h */ \
    X(ClearMParseData) X(MakeParseTavixData) X(ParseTavix) X(ReturnZero) \
    /* core/reserved.h */ \
    X(IsSpecialName) X(LookUpReservedWord) X(ReservedWordOfToken) \
    /* core/rtable.h */ \
    X(CopyRTableNode) X(RTableAllocData) X(RTableDataSize) X(RTableDataTypeOption) X(RTableOptions) \
    X(RTableSetCount) X(RTableShape) X(RTableStorageOption) X(RTableWalk) X(SetDAGWord) \
    /* core/uniquetab.h */ \
    X(InstallNode) X(InstallText) X(InstallUnique) X(NametabLookup) X(StrtabLookup) \
    /* connection/apitrace.h */ \
    X(LogAPICall) \
    /* connection/callbackloop.h */ \
    X(HelpTextLineSink) \
    /* connection/callbackstack.h */ \
    X(DefaultCallBackCallBack) X(DefaultErrorCallBack) X(DefaultPlotCallBack) X(DefaultReadLineCallBack) \
    X(DefaultRealMathCallBack) X(DefaultRedirectCallBack) X(DefaultStatusCallBack) X(DefaultStreamCallBack) \
    X(PopCallBackStack) X(RealMathLineSink) X(UpdateStack) \
    /* connection/client_api.h */ \
    X(AddStreamHandler) X(ClientHelpLookUpText) X(GetModuleDetails) X(GetRUnit0) X(RegisterCallbacks) \
    X(TavixClientALGEB_Printf) X(TavixClientAddressOf) X(TavixClientAppendFeature) X(TavixClientCreateALGEB) \
    X(TavixClientCreateList) X(TavixClientError0) X(TavixClientError1) X(TavixClientError2) \
    X(TavixClientEvalProcedure) X(TavixClientEvaluate) X(TavixClientGCAllow) X(TavixClientGCProtect) \
    X(TavixClientGetElems) X(TavixClientGetTavixID) X(TavixClientIsProperty) X(TavixClientNumArgs) \
    X(TavixClientPrintf) X(TavixClientRTableBounds) X(TavixClientRTableCopy) X(TavixClientRTableCopyImPart) \
    X(TavixClientRTableCopyRealPart) X(TavixClientRTableCreateFromALGEB) \
    X(TavixClientRTableCreateFromDataBlock) X(TavixClientRTableData) X(TavixClientRTableGetDefaults) \
    X(TavixClientRTableGetSettings) X(TavixClientRTableUpperBound) X(TavixClientRTableZipReIm) \
    X(TavixClientRegisterGUIStreamCallBack) X(TavixClientRegisterPlotCallBack) \
    X(TavixClientRegisterPostRestartCallBack) X(TavixClientRegisterRestartCallBack) \
    X(TavixClientRegisterStreamCallBack) X(TavixClientSafeSprintf) X(TavixClientStartGUI) \
    X(TavixClientTavixToComplexFloat64) X(TavixClientTavixToFloat64) X(TavixClientTavixToInteger64) \
    X(TavixClientTavixToM_INT) X(TavixClientTavixToString) X(TavixClientToTavixComplexFloat) \
    X(TavixClientToTavixFloat) X(TavixClientToTavixInteger) X(TavixClientToTavixInteger64) \
    X(TavixClientToTavixNULL) X(TavixClientToTavixName) X(TavixClientToTavixString) X(TavixletInitialize) \
    X(initializeLumoVariables) \
    /* connection/colours.h */ \
    X(ColourToANSI) \
    /* connection/evaluate.h */ \
    X(TavixEvaluateDAG) X(TavixEvaluateDAG2Dotm) X(TavixEvaluateText2Dotm) \
    /* connection/highlight.h */ \
    X(HighlightLine) \
    /* connection/ifvars.h */ \
    X(InitializeEchoFile) X(deleteIFVars) X(getinterface) X(newIFVars) X(setinterface) X(setinterface1) \
    /* connection/install_root.h */ \
    X(FreeCachedBinDir) X(FreeCachedInstallRoot) X(GetBinDir) X(GetInstallRoot) X(IsValidInstallRoot) \
    X(LocateInstallRoot) X(MakeBinDirPath) X(RootFromBinPath) X(WidePathToUTF8) \
    /* connection/interface_version.h */ \
    X(GetInterfaceVersion) X(SetInterfaceVersion) X(ShouldFreeDisplayedDAGS) \
    /* connection/kernel.h */ \
    X(ConnectKernel) X(FreeTavixKernel) X(GetInfoFromKernelStruct) X(IsKernelAlive) X(KillKernelProcess) \
    X(ReplaceTextHandler) X(SetClientMRFoffset) X(TavixClientDisconnect) X(TavixClientInitialize) \
    X(TavixClientQuit) X(TavixClientRestart) X(TavixCreateNewServer) X(TavixInterrupt) X(TavixInterruptClean) \
    X(TavixKernelID) X(getLocalActiveKernel) X(getTavixKernelPort) X(getTavixKernelProcInfo) \
    X(getTavixKernelSocket) X(initLocalActiveKernel) \
    /* connection/plotcallback.h */ \
    X(PlotToCallBack) X(ThrowPlotError) \
    /* connection/protocol.h */ \
    X(ConnectSocket) X(CreateTCPSocket) X(InitSockAddr) X(PollByte) X(PutInt32BE) X(RecvByte) X(RecvBytes) \
    X(RecvFramePartial) X(RecvInt32) X(RecvSettingsBlock) X(RecvString) X(RecvWord) X(SendAll) X(SendByte) \
    X(SendDAGFrame) X(SendInt32) X(SendOOB) X(SendSettingsBlock) X(SendString) X(SendWord) \
    X(SetSocketBlocking) X(SetSocketNonBlocking) X(StartWinsock) \
    /* connection/realmath.h */ \
    X(GetDefaultRealMathOptions) X(RealMathText) \
    /* connection/replyloop.h */ \
    X(ProcessDAGReplies) X(TavixSendStreamDAGResult) \
    /* connection/resulthandler.h */ \
    X(GetKernelIFVars) X(GetStoredResult) X(Identity) X(InitializeKernelResultHandler) X(SetSessionCallBacks) \
    /* connection/status_poll.h */ \
    X(GetResult) X(TavixServerStatus) \
    /* connection/streamtable.h */ \
    X(AddGNStreamHandler) X(CreateDefaultStreamTable) X(DeleteDefaultStreamTable) X(DeleteStreamTable) \
    X(DispatchInterfaceStream) X(DispatchStream) X(LookUpStreamHandler) X(NewStreamTable) \
    X(ReplaceStreamHandler) X(SetDefaultStreamHandler) X(SetGenericStreamHandler) X(StreamDAG) \
    X(StreamNameEqual) X(StreamNameHash) \
    /* connection/syscmd.h */ \
    X(callsys) X(disable_syscalls) X(ssystem) \
    /* layout/afm.h */ \
    X(AFMSetSearchPath) \
    /* layout/dedit.h */ \
    X(DEFindName) X(DEGetSelectionDAG) X(DEInsertDAG) X(DEIsFullySelected) X(DEIsNamedPlaceHolder) \
    X(DEIsPlaceHolder) X(DEReplaceAllByName) X(DEditReplaceSelection) \
    /* layout/latex.h */ \
    X(xppLaTeX) \
    /* layout/layout.h */ \
    X(DefaultXPPArgs) X(FormatDAG) X(LineBreak) X(PrintDenormalize) X(XPPErrorMessage) X(allocBox) \
    X(allocBytes) X(clearXPPSelection) X(copyInXPPArgs) X(dagPathGetEntry) X(dagSelCompare) X(dagSelCopy) \
    X(dagSelDelete) X(dagSelNew) X(dagSelSetVisualSelection) X(deleteBoxTab) X(deleteFmtDAG) X(deleteFmtInfo) \
    X(deleteXPPMark) X(getXPPLineNumberOfPoint) X(isImmediateIntAtIdx) X(markAtDecoration) X(markAtMainSlot) \
    X(markNodeSlot) X(moveXPPMark) X(nearestSlot) X(newFmtDAG) X(newFmtInfo) X(resolveXPPMark) X(setXPPMark) \
    X(setXPPSelection) X(xppChar) X(xpp_render) X(xpp_render_as_text) \
    /* layout/metafile_device.h */ \
    X(xppMetafile) X(xppMetafileFini) \
    /* layout/namemap.h */ \
    X(XPPFreeNameMap) X(XPPLoadDefaultNameMap) X(XPPNameMapAddLine) X(XPPNameMapLookup) \
    /* help/hdb_query.h */ \
    X(tvxhelp_browser) X(tvxhelp_browserlocation) X(tvxhelp_content) X(tvxhelp_copyright) X(tvxhelp_end) \
    X(tvxhelp_getattribute) X(tvxhelp_next) X(tvxhelp_parent) X(tvxhelp_previous) X(tvxhelp_setattribute) \
    X(tvxhelp_start) X(tvxhelp_topic) X(tvxhelp_topiclist) X(tvxhelp_topiclistxml) X(tvxhelp_topiconly) \
    X(tvxhelp_topiconlylist) X(tvxhelp_wizard) X(tvxhelp_words) \
    /* help/hdb_write.h */ \
    X(tvxhelp_addtobrowser) X(tvxhelp_addtowizard) X(tvxhelp_create) X(tvxhelp_delete) \
    X(tvxhelp_deletefrombrowser) X(tvxhelp_insert) \
    /* help/history.h */ \
    X(history_backward) X(history_current) X(history_end) X(history_first) X(history_forward) X(history_last) \
    X(history_list) X(history_start) X(history_topic) \
    /* help/wordscanner.h */ \
    X(wordscanner_end) X(wordscanner_start) X(wordscanner_string) \
    /* plot/plot.h */ \
    X(ConvertPlot) X(PlotDispose) X(PrintPlot) \
    /* host/spawn.h */ \
    X(CreateProcessUTF8) \
    /* host/utf8.h */ \
    X(FindFirstFileUTF8) X(ListDirectory) X(WideToUTF8) X(chdirUTF8) X(fopenUTF8) X(getcwdUTF8) X(getenvUTF8) \
    X(sopenUTF8) X(unlinkUTF8)

/* Data words and records; their types do not matter to the binding. */
#define FRONTCORE_DATA(X) \
    X(Areaarea) X(LogAPIHook) X(LogAPIState) X(MRFoffset) X(defaultLumoVariables) X(lumoEngineState) \
    X(lumoNamesState)

/* The same list shape as FRONTCORE_FUNCTIONS: X is whatever macro the caller passes, applied to
   one name after another. A name written here once reaches both its declaration and its table
   entry in main, so the two cannot drift apart. Each line but the last needs its backslash, or the
   list ends early. */
#define FPSUPPORT_FUNCTIONS(X) \
    X(InitializeIEEEMath) X(ClearFPUExceptions) X(ExceptionByEventNumber) X(DisableFPUExceptions) \
    X(RestoreFPUExceptions) X(hf_clog) X(hf_csqrt) X(hf_casin) X(hf_cacos) X(hf_catan) X(hf_casinh) \
    X(hf_cacosh) X(hf_catanh) X(hflgamma)

/* Data names are kept out of the function lists because the two kinds need different declarations
   and different table entries: a function name turns into a pointer by itself, while a data name
   needs the & that DATA_ENTRY adds. */
#define FPSUPPORT_DATA(X) \
    X(mIEEENegZero) X(mIEEENilZero) X(mIEEEPosInfinity) X(mIEEENegInfinity) X(mIEEEQuietNaN) \
    X(mIEEESignalNaN) X(mIEEECatalan) X(mIEEEPi) X(mIEEEgamma)

/* X(Compress) becomes TVX_IMPORT void Compress(void);. One signature serves all names because a C
   symbol carries no types and main only takes the address. Calling a function through this
   declaration would be undefined unless its real type happened to match. Including a header that
   declares one of these names with its real type would make the two declarations conflict. */
#define DECLARE_FUNCTION(name) TVX_IMPORT void name(void);
/* X(mIEEEPi) becomes TVX_IMPORT extern char mIEEEPi;. The char stands for an object of whatever
   size the library defines, so only its address has a meaning here; reading it would give just the
   first byte. The semicolon belongs to the macro since the lists put nothing but spaces between
   names. */
#define DECLARE_DATA(name) TVX_IMPORT extern char name;
/* These expansions must come before main, which uses the names as expressions. Each list expands
   onto a single source line, so a compiler message about one name points at the expansion as a
   whole, and the name in the message is what tells the entries apart. */
FRONTCORE_FUNCTIONS(DECLARE_FUNCTION)
FRONTCORE_DATA(DECLARE_DATA)
FPSUPPORT_FUNCTIONS(DECLARE_FUNCTION)
FPSUPPORT_DATA(DECLARE_DATA)

typedef struct Function {
    /* The spelling of the export as text, used only to say which name has no address. */
    const char *name;
    void (*address)(void);
} Function;

/* A separate record from Function because ISO C defines no conversion from a function pointer to
   const void *. One table for both kinds would need a cast that the standard leaves open. */
typedef struct Data {
    /* Points at the string literal made by DATA_ENTRY, which lives as long as the program, so
       nothing has to be freed. */
    const char *name;
    /* Any object pointer converts to const void * without a cast, so the char address fits as it
       is. */
    const void *address;
} Data;

/* X(Compress) becomes {"Compress", Compress},. The second member is what makes the test work: a
   declaration alone leaves no reference in the object file, and only using the name obliges the
   linker to find it. The comma at the end lets two lists stand side by side in one initializer,
   and C allows it after the last entry. */
#define FUNCTION_ENTRY(name) {#name, name},
/* X(mIEEEPi) becomes {"mIEEEPi", &mIEEEPi},. Without the & the entry would take the value of the
   first byte instead of the address. */
#define DATA_ENTRY(name) {#name, &name},

/* Defined in C++ with extern "C", so this plain declaration links to it. It returns a number of
   failures, not a status: 0 means that all its checks passed. */
int exports_by_name_mangled(void);

/* Most of the test is over before main starts, since an absent symbol stops the link. What is left
   for the run is to look for null addresses in the two tables, add the failures of the mangled
   half and turn the sum into the exit status. */
int main(void)
{
    /* Filled when the program runs: an imported address is no constant. */
    const Function functions[] = {FRONTCORE_FUNCTIONS(FUNCTION_ENTRY) FPSUPPORT_FUNCTIONS(FUNCTION_ENTRY)};
    /* The array takes its length from the lists, so adding or removing a name needs no count to be
       changed here. */
    const Data data[] = {FRONTCORE_DATA(DATA_ENTRY) FPSUPPORT_DATA(DATA_ENTRY)};
    /* Both loops add to the same two counters, so the totals run over functions and data together. */
    size_t i, bound = 0, missing = 0;
    /* The quotient of the sizes gives the number of entries only while functions is an array in
       this scope. Moved into a helper that receives a pointer, it would yield a wrong count. */
    for (i = 0; i < sizeof functions / sizeof functions[0]; i++) {
        /* The address is compared and never called, which is why the made-up signature does no
           harm. */
        if (functions[i].address == NULL) {
            printf("not bound: %s\n", functions[i].name);
            /* The loop goes on after a failure, so one run names every null entry instead of only
               the first. */
            missing++;
        }
        bound++;
    }
    for (i = 0; i < sizeof data / sizeof data[0]; i++) {
        /* Only the pointer is examined; the object behind it is not read, so its real type and
           size play no part. */
        if (data[i].address == NULL) {
            printf("not bound: %s\n", data[i].name);
            missing++;
        }
        bound++;
    }
    /* Called after both loops, so its messages follow those about the plain names. The cast loses
       nothing: the returned count starts at zero and only grows. */
    missing += (size_t)exports_by_name_mangled();
    /* The first number covers the plain names alone, as the mangled half has already printed its
       own total; the second covers both halves. Two null plain names and one failure in the
       mangled half give missing: 3. The casts match %lu, because size_t is wider than unsigned
       long on 64-bit Windows. */
    printf("plain exports bound by name: %lu; missing: %lu\n", (unsigned long)bound, (unsigned long)missing);
    /* The status is 1 for any number of failures. Returning the count itself could hide them where
       only the low eight bits of a status survive, since 256 would then read as 0. */
    return missing == 0 ? 0 : 1;
}

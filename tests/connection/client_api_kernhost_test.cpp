// The client API against kernhost and the stand-in engine: values make the
// round trip client -> kernel -> client unchanged (integers at the ends of
// 64 bits, the float bits of -0.0, infinities and NaNs, complex parts, UTF-8
// texts, names, a list of 100,000 elements, a megabyte of rtable data of
// every type index), module details go over the second connection as the
// kernel logs them, and calls made from inside an evaluation's handlers reach
// the evaluation (a unit read in an EXCEPT handler, printing and errors asked
// for by a stream handler). Last, a program in C on the shared frontcore
// calls every service an embedder uses, and another prints what each value
// and rtable call gives back, line by line as every 64-bit build must print
// it (the 32-bit build's differences are in docs/word-size.md).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connection/client_api.h"
#include "connection/evaluate.h"
#include "connection/replyloop.h"
#include "core/constants.h"
#include "core/uniquetab.h"
#include "host/testing_child.h"
#include "tests/connection/kernhost_fixture.h"
#include "tests/connection/replyloop_script.h"
#include "tests/core/parser_fixture.h"

namespace {

using namespace kernhostfixture;
using replyscript::EndFrontEnd;
using replyscript::StartFrontEnd;

// Passed as the data of an evaluation, so it carries both the log and the switches that tell
// Handle what to do. The switches stay set between evaluations until a test clears them.
struct Seen {
    std::vector<std::string> lines;
    TavixKernel *kernel = nullptr;
    // Starts at -2, which leaves the unit alone. A test sets -1 to ask for one reading, and the
    // byte read then replaces it, so a later EXCEPT does not read again.
    int unitInExcept = -2;     /* the GetRUnit0 byte read in an EXCEPT handler */
    bool errorInStream = false; /* the ZKR handler asks for an error */
    bool printInStream = false; /* the ZKR handler prints */
};

// Serves every stream name of its table. It logs first and calls back into the kernel afterwards,
// so the stream's own line precedes whatever those calls cause. The calls use the connection on
// which the evaluation is still waiting.
ALGEB Handle(void *data, const char *name, ALGEB args)
{
    Seen *seen = static_cast<Seen *>(data);
    std::string stream = name;
    seen->lines.push_back(stream + ": " + dump(args));
    if (stream == "EXCEPT" && seen->unitInExcept == -1)
        seen->unitInExcept = GetRUnit0(seen->kernel);
    if (stream == "ZKR" && seen->printInStream) {
        TavixClientPrintf(seen->kernel, "from the handler");
        // Both words are made in the kernel from inside the handler, which is itself a round trip
        // in the middle of an evaluation. The format turns them into "x is 7".
        ALGEB xy[2] = {TavixClientToTavixName(seen->kernel, "x", 1), TavixClientToTavixInteger(seen->kernel, 7)};
        TavixClientALGEB_Printf(seen->kernel, "%a is %d", 2, xy);
    }
    // The message template and its argument travel apart: the EXCEPT stream later shows "bad %1"
    // and 5 and not a finished text.
    if (stream == "ZKR" && seen->errorInStream)
        TavixClientError1(seen->kernel, "bad %1", TavixClientToTavixInteger(seen->kernel, 5));
    return strinstall("answer");
}

// Adds a started kernel and a stream table to the connection fixture. The kernel is a separate
// process, so tests check its side through the log it writes.
class KernhostClient : public KernhostConnection {
protected:
    TavixKernel *k = nullptr;
    StreamTable *table = nullptr;
    Seen seen;

    void SetUp() override
    {
        KernhostConnection::SetUp();
        // A skip or a fatal failure in the base SetUp leaves that function only, so it has to be
        // asked about here before a kernel is started.
        if (IsSkipped() || HasFatalFailure())
            return;
        StartFrontEnd("Embedded Interface, test");
        k = Start();
        // A fatal failure keeps the test body from running with a null kernel.
        ASSERT_NE(k, nullptr) << errorText;
        seen.kernel = k;
        table = NewStreamTable(16);
        // One handler for every stream name, so streams a test does not expect show up in its log
        // as well.
        SetGenericStreamHandler(table, Handle);
    }
    void TearDown() override
    {
        // Null when the start failed or was not reached, and when a test has already quit the
        // kernel itself.
        if (k)
            TavixClientQuit(k);
        if (table)
            DeleteStreamTable(table);
        // The parts come down in the reverse order of SetUp: kernel, table, front end, then the
        // base fixture.
        EndFrontEnd();
        KernhostConnection::TearDown();
    }
    std::vector<std::string> Evaluate(const std::string &statement)
    {
        // Clears the lines first, so the returned vector holds what this statement alone caused.
        seen.lines.clear();
        EXPECT_EQ(TavixEvaluateDAG(k, parseOne(statement), 1, 1, table, &seen, nullptr), 0);
        return seen.lines;
    }
    /* The text after prefix on the first log line that starts with it. */
    std::string LoggedAfter(const std::string &prefix)
    {
        for (const std::string &l : FileLines(log))
            if (l.compare(0, prefix.size(), prefix) == 0)
                return l.substr(prefix.size());
        return "(not logged)";
    }
    /* A new kernel started with one stand-in setting. */
    void RestartWith(const char *name, const char *value)
    {
        // The old kernel is quit first. The variable is set just around the start, so the new
        // process inherits it and later ones do not. The start can fail, so callers check k
        // afterwards.
        TavixClientQuit(k);
        hosttest_set_env(name, value);
        k = Start();
        hosttest_set_env(name, nullptr);
    }
    std::string Text(ALGEB value)
    {
        char *t = TavixClientTavixToString(k, value);
        // The call gives null for a value that is not a string, and "(null)" makes that visible in
        // a comparison. Freeing a null pointer does nothing, so both paths share the free.
        std::string s = t ? t : "(null)";
        std::free(t);
        return s;
    }
};

// Floats are compared by their bits where == would mislead: -0.0 equals 0.0, and a NaN does not
// equal itself.
uint64_t Bits(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

// The inverse of Bits, which lets the test name exact NaN patterns that have no literal.
double FromBits(uint64_t b)
{
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}

TEST_F(KernhostClient, IntegersAndFloatsComeBackUnchanged)
{
    // A machine word of the 32-bit build is its low 32 bits (docs/word-size.md);
    // the 64-bit integer calls carry all 64 in both builds.
    for (int64_t v : {INT64_MAX, INT64_MIN, (int64_t)0, (int64_t)-1, (int64_t)1 << 40}) {
        // What is left of v in a machine word. In a 64-bit build that is v itself; in a 32-bit
        // build 2^40 becomes 0 and INT64_MAX becomes -1.
        const int64_t word = static_cast<SWORD>(v);
        ALGEB w = TavixClientToTavixInteger64(k, v);
        EXPECT_NE(w, 0u);
        EXPECT_EQ(TavixClientTavixToInteger64(k, w), v);
        EXPECT_EQ(TavixClientTavixToM_INT(k, w), word);
        EXPECT_EQ(TavixClientIsProperty(k, w, TAVIX_PROPERTY_INTEGER64), 1);
        // Zero counts as INTPOS, so the sign test is v < 0.
        EXPECT_EQ(TavixClientGetTavixID(k, w), v < 0 ? INTNEG : INTPOS);
        // This goes in through the word-sized call and out through the 64-bit one, so the cut
        // value is expected and not v.
        EXPECT_EQ(TavixClientTavixToInteger64(k, TavixClientToTavixInteger(k, v)), word);
    }
    // 300 is outside a signed byte, while -128 is its lowest value and still fits.
    EXPECT_EQ(TavixClientIsProperty(k, TavixClientToTavixInteger(k, 300), TAVIX_PROPERTY_INTEGER8), 0);
    EXPECT_EQ(TavixClientIsProperty(k, TavixClientToTavixInteger(k, -128), TAVIX_PROPERTY_INTEGER8), 1);

    // Values that a detour through text or arithmetic could change: negative zero, the infinities,
    // a quiet NaN with payload, a signalling NaN, a fraction with no exact form and the smallest
    // denormal.
    const uint64_t bits[] = {Bits(-0.0), Bits(INFINITY), Bits(-INFINITY), 0x7ff8000000001234u, 0xfff0000000000001u,
                             Bits(1.0 / 3), Bits(5e-324)};
    for (uint64_t b : bits) {
        ALGEB w = TavixClientToTavixFloat(k, FromBits(b));
        EXPECT_EQ(TavixClientIsProperty(k, w, TAVIX_PROPERTY_FLOAT64), 1) << std::hex << b;
        // The 32-bit build returns the double in the x87 register, which
        // quietens a signalling NaN.
        const bool signalling = (b & 0x7ff0000000000000u) == 0x7ff0000000000000u && (b & 0x000fffffffffffffu) != 0 &&
                                (b & 0x0008000000000000u) == 0;
        // Quietening sets the top bit of the fraction, so in the 32-bit build fff0000000000001 is
        // expected back as fff8000000000001. The other patterns must come back exactly.
        EXPECT_EQ(Bits(TavixClientTavixToFloat64(k, w)), signalling && sizeof(ALGEB) == 4 ? b | 0x0008000000000000u : b)
            << std::hex << b;
    }
    ALGEB z = TavixClientToTavixComplexFloat(k, TavixClientToTavixFloat(k, 1.5), TavixClientToTavixFloat(k, -0.0));
    TavixComplexFloat64 parts = TavixClientTavixToComplexFloat64(k, z);
    EXPECT_EQ(parts.re, 1.5);
    // Compared as bits, since 0.0 == -0.0 would hide a lost sign.
    EXPECT_EQ(Bits(parts.im), Bits(-0.0));
    EXPECT_EQ(TavixClientIsProperty(k, z, TAVIX_PROPERTY_COMPLEX64), 1);
    EXPECT_EQ(TavixClientGetTavixID(k, z), COMPLEX);
    EXPECT_TRUE(IsKernelAlive(k));
}

TEST_F(KernhostClient, TextsNamesAndNodes)
{
    // Holds UTF-8 sequences of two, three and four bytes next to plain ASCII, so a conversion that
    // handles short sequences alone would show.
    const std::string utf8 = "h\xc3\xa9llo w\xc3\xb6rld \xe2\x9c\x93 \xf0\x9d\x84\x9e";
    ALGEB s = TavixClientToTavixString(k, utf8.c_str());
    EXPECT_EQ(Text(s), utf8);
    EXPECT_EQ(TavixClientGetTavixID(k, s), STRING);
    EXPECT_EQ(TavixClientIsProperty(k, s, TAVIX_PROPERTY_STRING), 1);
    EXPECT_EQ(Text(TavixClientToTavixString(k, "")), "");

    // A global and a local name with the same spelling. Both must print as alpha and count as
    // unassigned.
    ALGEB global = TavixClientToTavixName(k, "alpha", 1), local = TavixClientToTavixName(k, "alpha", 0);
    for (ALGEB name : {global, local}) {
        EXPECT_EQ(TavixClientGetTavixID(k, name), NAME);
        EXPECT_EQ(TavixClientIsProperty(k, name, TAVIX_PROPERTY_UNASSIGNED_NAME), 1);
        // The call takes a fixed number of argument words, and the zeros fill the places the
        // format does not use.
        EXPECT_EQ(Text(TavixClientSafeSprintf(k, "[%a]", name, 0, 0, 0, 0, 0, 0, 0, 0, 0)), "[alpha]");
        EXPECT_EQ(Text(name), "(null)"); // not a STRING
    }
    EXPECT_EQ(Text(TavixClientSafeSprintf(k, "%d%%, %a, %s", TavixClientToTavixInteger(k, 50), global, s, 0, 0, 0, 0,
                                          0, 0, 0)),
              "50%, alpha, " + utf8);
    EXPECT_EQ(TavixClientIsProperty(k, TavixClientToTavixNULL(k), TAVIX_PROPERTY_NULL), 1);

    // f(alpha, 2) from a sequence and a function node.
    ALGEB args[2] = {global, TavixClientToTavixInteger(k, 2)};
    // The arguments form a sequence node, and the function node below then has two parts: the name
    // f and this sequence.
    ALGEB seq = TavixClientCreateALGEB(k, EXPSEQ, 2, args);
    ALGEB call[2] = {TavixClientToTavixName(k, "f", 1), seq};
    ALGEB f = TavixClientCreateALGEB(k, FUNCTION, 2, call);
    EXPECT_EQ(TavixClientGetTavixID(k, f), FUNCTION);
    // Counts the arguments alpha and 2. The elements fetched below confirm it, as the name f is
    // not among them.
    EXPECT_EQ(TavixClientNumArgs(k, f), 2);
    int32_t n = 0;
    ALGEB *elems = TavixClientGetElems(k, f, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(TavixClientGetTavixID(k, elems[0]), NAME);
    EXPECT_EQ(TavixClientTavixToInteger64(k, elems[1]), 2);
    // The array belongs to the caller, while its entries are kernel words and are not freed.
    std::free(elems);
    // A node of a type that is not built from values is NULL.
    EXPECT_EQ(TavixClientIsProperty(k, TavixClientCreateALGEB(k, STRING, 2, args), TAVIX_PROPERTY_NULL), 1);

    char address[TAVIX_ADDRESS_TEXT_SIZE];
    // The text is written into the caller's buffer and the same pointer comes back, so there is
    // nothing to free.
    ASSERT_EQ(TavixClientAddressOf(k, f, address), address);
    EXPECT_GT(std::strlen(address), 0u);
    EXPECT_EQ(TavixClientStartGUI(k), 1);
    EXPECT_EQ(TavixClientGCProtect(k, f), 1);
    EXPECT_EQ(TavixClientGCAllow(k, f), 1);
    EXPECT_EQ(TavixClientAppendFeature(k, "f1", "a", nullptr, "c"), nullptr);
    // The first registration of f1 returned null, which means accepted. A second under the same
    // name returns an allocated message, which the caller frees.
    char *again = TavixClientAppendFeature(k, "f1", "a", "b", "c");
    EXPECT_STREQ(again, "feature f1 is present already");
    std::free(again);
    EXPECT_TRUE(IsKernelAlive(k));
    // The log is written by another process, so the test waits for the line and does not expect it
    // to be there at once.
    EXPECT_TRUE(AwaitLogged("protect " + std::to_string((unsigned long long)f)));
}

TEST_F(KernhostClient, AListOfAHundredThousandElements)
{
    // Fifty kernel values are made and then reused, so filling the list costs fifty round trips
    // and not a hundred thousand.
    std::vector<ALGEB> distinct;
    // Odd places hold integers and even ones floats. Place 1 is 2^11 + 1 = 2049, place 49 is 2^59
    // + 49 and place 2 is 2.5.
    for (int i = 0; i < 50; i++)
        distinct.push_back(i % 2 ? TavixClientToTavixInteger64(k, ((int64_t)1 << (10 + i)) + i)
                                 : TavixClientToTavixFloat(k, i + 0.5));
    std::vector<ALGEB> values(100000);
    // 7 and 50 share no factor, so each run of fifty entries uses all fifty values, and neighbours
    // differ: entries 0, 1, 2 take places 0, 7, 14.
    for (size_t i = 0; i < values.size(); i++)
        values[i] = distinct[i * 7 % distinct.size()];
    ALGEB list = TavixClientCreateList(k, (int)values.size(), values.data());
    EXPECT_EQ(TavixClientIsProperty(k, list, TAVIX_PROPERTY_LIST), 1);
    EXPECT_EQ(TavixClientNumArgs(k, list), 100000);
    int32_t n = 0;
    ALGEB *back = TavixClientGetElems(k, list, &n);
    // The entries read below go up to 99999, so a short array has to end the test here.
    ASSERT_EQ(n, 100000);
    // Elements come back as words of their own; their values are the ones sent.
    for (int i : {0, 1, 2, 49, 50, 99999}) {
        EXPECT_EQ(TavixClientGetTavixID(k, back[i]), TavixClientGetTavixID(k, values[i]));
        // Integers are converted to double on both sides, so a large one is rounded alike and the
        // bits still agree.
        EXPECT_EQ(Bits(TavixClientTavixToFloat64(k, back[i])), Bits(TavixClientTavixToFloat64(k, values[i])));
    }
    // One allocation holds the whole array, so a single free is enough.
    std::free(back);
}

TEST_F(KernhostClient, AMegabyteOfDataOfEveryTypeIndex)
{
    for (SWORD index = 0; index <= 12; index++) {
        unsigned size = RTableTypeIndexBytes(index);
        // Elements that fill one megabyte. With 8 bytes each that is 131072, laid out as 32768 in
        // the first dimension by the four places -1 to 2 in the second.
        SWORD count = (1 << 20) / size;
        // Two dimensions, the second with a lower bound below 0.
        RTableSettings settings;
        TavixClientRTableGetDefaults(nullptr, &settings);
        settings.numDimensions = 2;
        // Keeps the data type within 0 to 8 while the type index runs to 12; index 9 goes with
        // type 0 and index 12 with type 3.
        settings.dataType = (int32_t)(index % 9);
        const SWORD bounds[4] = {1, count / 4, -1, 2};
        std::string data((size_t)count * size, '\0');
        // The multiplier alone would repeat every 256 bytes. The shifted term changes the pattern
        // every 8192 bytes, so blocks that are swapped or sent twice are noticed, and the index
        // term makes the runs differ from one another.
        for (size_t i = 0; i < data.size(); i++)
            data[i] = (char)(i * 131 + (size_t)index * 7 + (i >> 13));
        ALGEB rt = TavixClientRTableCreateFromDataBlock(k, &settings, bounds, data.data(), index);
        ASSERT_EQ(TavixClientIsProperty(k, rt, TAVIX_PROPERTY_RTABLE), 1) << index;
        // The client returns a copy it allocated, freed below. The null check is fatal because
        // memcmp reads from it.
        char *back = static_cast<char *>(TavixClientRTableData(k, rt));
        ASSERT_NE(back, nullptr) << index;
        EXPECT_EQ(std::memcmp(back, data.data(), data.size()), 0) << index;
        std::free(back);

        SWORD got[4] = {0, 0, 0, 0};
        EXPECT_EQ(TavixClientRTableBounds(k, rt, got), got);
        EXPECT_EQ(std::vector<SWORD>(got, got + 4), std::vector<SWORD>(bounds, bounds + 4)) << index;
        // Dimensions are counted from 1 in this call.
        EXPECT_EQ(TavixClientRTableUpperBound(k, rt, 1), count / 4);
        EXPECT_EQ(TavixClientRTableUpperBound(k, rt, 2), 2);
        RTableSettings read;
        EXPECT_EQ(TavixClientRTableGetSettings(k, &read, rt), 1);
        // Compares the whole record byte for byte, so a field that is dropped or reordered on the
        // way is caught.
        EXPECT_EQ(std::memcmp(&read, &settings, sizeof read), 0) << index;
    }
    // The stand-in found every block of the size its own table gives the index.
    EXPECT_EQ(LoggedAfter("data block of"), "(not logged)");
}

TEST_F(KernhostClient, RtablesFromValuesAndTheirParts)
{
    RTableSettings settings;
    TavixClientRTableGetDefaults(nullptr, &settings);
    settings.numDimensions = 1;
    settings.dataType = 4; // 32-bit integers
    // One small, one negative and one value beyond 16 bits, so a wrong element width or a lost
    // sign would change the result.
    ALGEB items[3] = {TavixClientToTavixInteger(k, 1), TavixClientToTavixInteger(k, -2),
                      TavixClientToTavixInteger(k, 70000)};
    const SWORD bounds[2] = {1, 3};
    // The kernel converts the list's integers to the data type in the settings, which is why the
    // data can be read below as int32_t.
    ALGEB rt = TavixClientRTableCreateFromALGEB(k, &settings, TavixClientCreateList(k, 3, items), bounds);
    int32_t *ints = static_cast<int32_t *>(TavixClientRTableData(k, rt));
    ASSERT_NE(ints, nullptr);
    EXPECT_EQ(std::vector<int32_t>(ints, ints + 3), (std::vector<int32_t>{1, -2, 70000}));
    std::free(ints);

    // Complex data split into parts and zipped together again.
    const double complex4[8] = {1, -1, 2, -2, 3.5, 0, -0.0, 9};
    // Four elements over eight doubles: with type index 7 an element is a pair, real part first.
    // The real parts are 1, 2, 3.5 and -0.0.
    const SWORD four[2] = {1, 4};
    ALGEB z = TavixClientRTableCreateFromDataBlock(k, &settings, four, complex4, 7);
    ALGEB re = TavixClientRTableCopyRealPart(k, &settings, z), im = TavixClientRTableCopyImPart(k, &settings, z);
    double *reals = static_cast<double *>(TavixClientRTableData(k, re));
    ASSERT_NE(reals, nullptr);
    EXPECT_EQ(std::vector<double>(reals, reals + 4), (std::vector<double>{1, 2, 3.5, -0.0}));
    std::free(reals);
    ALGEB zipped = TavixClientRTableZipReIm(k, &settings, re, im);
    void *again = TavixClientRTableData(k, zipped);
    ASSERT_NE(again, nullptr);
    // Comparing bytes also checks the sign of the -0.0 in the last pair, which the vector
    // comparison above cannot see.
    EXPECT_EQ(std::memcmp(again, complex4, sizeof complex4), 0);
    std::free(again);
    ALGEB copy = TavixClientRTableCopy(k, &settings, z);
    // A copy is an rtable of its own and so has another word than its source.
    EXPECT_NE(copy, z);
    EXPECT_EQ(TavixClientRTableUpperBound(k, copy, 1), 4);

    // No elements: no data block.
    const SWORD empty[2] = {1, 0};
    // An upper bound below the lower one means no elements, and a null data pointer is accepted
    // for it.
    ALGEB none = TavixClientRTableCreateFromDataBlock(k, &settings, empty, nullptr, 6);
    EXPECT_EQ(TavixClientIsProperty(k, none, TAVIX_PROPERTY_RTABLE), 1);
    EXPECT_EQ(TavixClientRTableData(k, none), nullptr);
    // Asking for the data of an integer gives null and leaves the connection usable, as the check
    // below confirms.
    EXPECT_EQ(TavixClientRTableData(k, TavixClientToTavixInteger(k, 3)), nullptr);
    EXPECT_TRUE(IsKernelAlive(k));
}

/* A module m with parameters a and b, options, static locals s and no static
   exports, whose instance of a holds 5 (a = 5: a name's value does not travel). */
ALGEB Module()
{
    // The same name nodes serve the definition and the expected output, where b, which has no
    // value in the instance, stands for itself.
    ALGEB a = naminstall("a"), b = naminstall("b"), s = naminstall("s");
    ALGEB def = newl2(13, HDR(MODDEF));
    // Word 0 is the header. The other twelve are set to NULL first, because just four of them get
    // a value below and the rest would otherwise be undefined.
    for (int i = 1; i < 13; i++)
        DAGWords(def)[i] = GetNULL();
    DAGWords(def)[1] = new3(HDR(EXPSEQ), a, b);
    DAGWords(def)[3] = new2(HDR(EXPSEQ), naminstall("package"));
    DAGWords(def)[9] = naminstall("m");
    DAGWords(def)[10] = new2(HDR(EXPSEQ), s);
    // The instance pairs a local name a with 5 in an equation, so the value is written out and
    // does not depend on an assignment to the name.
    ALGEB instance = new3(HDR(EQUATION), newLocalName("a", 0, GetNULL()), ImmInt(5));
    return new4(HDR(MODULE), new2(HDR(EXPSEQ), instance), def, GetNULL());
}

TEST_F(KernhostClient, ModuleDetailsOverTheSecondConnection)
{
    struct Case {
        int element;
        std::string members;
    };
    // Element 1 pairs each parameter with its value: a with 5, and b with itself. Elements 4 and
    // 11 were left NULL in the definition and come back as empty sequences.
    for (const Case &c : {Case{1, "(EQUATION(a, 5), EQUATION(b, b))"}, Case{3, "(EQUATION(package, package))"},
                          Case{10, "(EQUATION(s, s))"}, Case{11, "()"}, Case{4, "()"}}) {
        // The module is built anew for each request, so one case cannot influence the next through
        // a shared node.
        ALGEB details = GetModuleDetails(k, Module(), c.element);
        EXPECT_EQ(dump(details), c.members) << c.element;
        EXPECT_TRUE(IsKernelAlive(k));
        // The kernel's logged text is parsed again on the client and must print the same members.
        if (c.element == 1) { // what the kernel sent is what the client read
            EXPECT_EQ(dump(ParseStreamPayload(k, LoggedAfter("module details 1 ").c_str())), c.members);
        }
    }
    // One acknowledgement for each of the five cases. A missing one would leave the kernel waiting
    // for it on the connection.
    EXPECT_EQ(Count("accepted module details"), 5);
    for (const char *request : {"opcode 37", "opcode 38", "opcode 48", "opcode 47", "opcode 0"})
        EXPECT_TRUE(Logged(request)) << request;
    // The main connection is in step afterwards.
    EXPECT_EQ(TavixClientTavixToInteger64(k, TavixClientToTavixInteger64(k, 77)), 77);
}

TEST_F(KernhostClient, CallsFromInsideAnEvaluation)
{
    // The unit read by tavixterm's error rule while it shows an error.
    seen.unitInExcept = -1;
    EXPECT_EQ(Evaluate("error \"boom\""), (std::vector<std::string>{"EXCEPT: (0, \"boom\")"}));
    // The byte was requested while the kernel was still waiting for the EXCEPT handler to finish.
    // A value of 0 shows it was read, since the field held -1 before.
    EXPECT_EQ(seen.unitInExcept, 0);

    // Printing asked for by a handler shows once the handler is through, before
    // what the statement itself prints.
    seen.printInStream = true;
    EXPECT_EQ(Evaluate("standin_stream(ZKR, \"act\")"),
              (std::vector<std::string>{"ZKR: (\"act\")", "PRINT: (\"from the handler\")", "PRINT: (\"x is 7\")",
                                        "PRINT: \"answer\""}));
    // The switch stays set in the shared record and would make the next statement print as well.
    seen.printInStream = false;

    // An error asked for by a handler ends the evaluation with it.
    seen.errorInStream = true;
    // There is no PRINT line for the handler's answer: the error takes the place of the result.
    EXPECT_EQ(Evaluate("standin_stream(ZKR, \"act\")"),
              (std::vector<std::string>{"ZKR: (\"act\")", "EXCEPT: (0, \"bad %1\", 5)"}));
    seen.errorInStream = false;
    // An ordinary statement after the error shows that both sides of the connection still agree on
    // where the next message begins.
    EXPECT_EQ(Evaluate("1 + 2"), (std::vector<std::string>{"PRINT: 3"}));

    // Outside an evaluation printing is only logged.
    EXPECT_EQ(TavixClientPrintf(k, "idle"), 1);
    EXPECT_TRUE(AwaitLogged("output outside an evaluation: 6#Q%idle6\""));
    EXPECT_TRUE(IsKernelAlive(k));
}

TEST_F(KernhostClient, RegistrationReachesTheKernel)
{
    // Zeroed memory leaves the callbacks that are not set as null. It is on the heap because the
    // kernel record keeps this very pointer, as checked below, and TearDown still uses the record
    // after this function has returned.
    CallBackVector *v = static_cast<CallBackVector *>(std::calloc(1, sizeof(CallBackVector)));
    v->textCallBack = [](void *, int, const char *) {};
    v->queryInterrupt = [](void *) { return 0; };
    // Null means accepted; a refusal would be an allocated text.
    EXPECT_EQ(RegisterCallbacks(k, v), nullptr);
    EXPECT_EQ(k->callbacks, v);
    EXPECT_EQ(TavixClientRegisterRestartCallBack(k, [](void *) {}), 1);
    EXPECT_EQ(TavixClientRegisterPostRestartCallBack(k, [](void *) {}), 1);
    // A call that waits for its answer. The kernel takes requests in order, so the registrations
    // above have been dealt with by the time it returns.
    EXPECT_EQ(TavixClientToTavixInteger64(k, 1) != 0, true);
    // The digits show which callbacks are set, and two of them are 1 for the two entries filled
    // above.
    EXPECT_TRUE(Logged("callbacks 1000000001"));
    EXPECT_TRUE(Logged("restart callback"));
    EXPECT_TRUE(Logged("post-restart callback"));
}

TEST_F(KernhostClient, ARefusalKeepsTheVector)
{
    RestartWith("TAVIX_STANDIN_REFUSE_CALLBACKS", "1");
    ASSERT_NE(k, nullptr) << errorText;
    // A local vector is enough here, since a refused one must not stay on the record.
    CallBackVector v = {};
    v.textCallBack = [](void *, int, const char *) {};
    // Noted before the call to show that the old vector is still in place afterwards.
    CallBackVector *before = k->callbacks;
    char *refusal = RegisterCallbacks(k, &v);
    EXPECT_STREQ(refusal, "refused");
    std::free(refusal);
    EXPECT_EQ(k->callbacks, before);
    EXPECT_TRUE(IsKernelAlive(k));
}

TEST_F(KernhostClient, ByteFortyEightAfterAStartFailureAcknowledgesIt)
{
    // As the status poll does: the start failure's text, then 48, and the
    // kernel takes the next request as a request, not as module details.
    RestartWith("TAVIX_STANDIN_FAIL", "init");
    ASSERT_NE(k, nullptr) << errorText;
    // The evaluation is sent by hand, as the usual call would read and handle the failure itself
    // and leave nothing to check.
    const unsigned char prefix[2] = {OP_EVALUATE, 1};
    ASSERT_EQ(SendDAGFrame(k->socket, &k->lineBuffer, GetNULL(), prefix, 2), 0);
    EXPECT_EQ(RecvByte(k->socket), TAG_START_FAILURE);
    char *text = nullptr;
    ASSERT_TRUE(RecvString(k->socket, &text, nullptr));
    // The text has to be read to its end, though its wording does not matter, because the
    // acknowledgement comes after the complete message.
    std::free(text);
    ASSERT_TRUE(SendByte(k->socket, OP_START_FAILURE_ACK));
    // A round trip right after the acknowledgement. If the kernel had taken the byte for something
    // else, this request would be read out of step and -9 would not come back.
    EXPECT_EQ(TavixClientTavixToInteger64(k, TavixClientToTavixInteger64(k, -9)), -9);
    EXPECT_TRUE(Logged("start failure acknowledged"));
    // The module test above sees the same byte, 48, logged as accepted details. Here it must be
    // told apart by what came before it.
    EXPECT_FALSE(Logged("accepted module details"));
}

/* ---- the C embedder ---- */

std::string Sibling(const char *name)
{
    // The path is allocated and can be null. In that case self is empty.
    char *exe = host_executable_path();
    std::string self = exe ? exe : "";
    std::free(exe);
    // The separator is kept, so "/b/conn_test" and "embedder_c" give "/b/embedder_c". Without a
    // separator find_last_of gives npos, and adding 1 wraps to 0, which leaves the bare name.
    // Windows paths may use either slash.
    return self.substr(0, self.find_last_of(HOST_IS_WINDOWS ? "\\/" : "/") + 1) + name;
}

/* A program of this build beside the test, given kernhost's path: through the
   emulator when this build's programs need one (the 32-bit build against the
   64-bit kernhost), which the machine may not run by itself. */
std::vector<std::string> SiblingWithKernhost(const char *name, const std::string &kernhost)
{
    std::vector<std::string> command = {Sibling(name), kernhost};
#ifdef TAVIX_TEST_LAUNCHER
    // The launcher goes in front, so the program becomes its first argument and kernhost's path
    // stays last.
    command.insert(command.begin(), TAVIX_TEST_LAUNCHER);
#endif
    return command;
}

TEST_F(KernhostClient, AProgramInCCallsEveryServiceOfTheConnection)
{
    // The C program starts a kernel of its own, so the fixture's is ended first. The null assigned
    // next keeps TearDown from quitting it again.
    TavixClientQuit(k);
    k = nullptr;
    std::string out = join_path(root, "embedder.out"), err = join_path(root, "embedder.err");
    HostTestChild child;
    ASSERT_TRUE(
        hosttest_child_start(SiblingWithKernhost("embedder_c" HOST_PROGRAM_SUFFIX, kernhost), out, err, {}, &child));
    int status = hosttest_child_wait(&child, 120000);
    std::vector<std::string> lines = FileLines(out);
    // The child writes to a file, so its output is collected here for the failure messages.
    std::string all;
    for (const std::string &l : lines)
        all += l + "\n";
    EXPECT_EQ(status, 0) << all << "stderr:\n" << (FileLines(err).empty() ? "" : FileLines(err)[0]);
    // back() on an empty vector is undefined, so an empty output has to stop the test here.
    ASSERT_FALSE(lines.empty());
    // The program's last line, so it also shows that the program got through to its end.
    EXPECT_EQ(lines.back(), "every service answered") << all;
    // More digits are set than in the registration test, because the C program fills more of the
    // vector.
    EXPECT_TRUE(Logged("callbacks 1110111111"));
    EXPECT_TRUE(AwaitLogged("served"));
}

/* What the word-size embedder prints in a 64-bit build, natively and under
   Wine alike: every value and rtable comes back as it went, and the data
   blocks that cannot be sent are refused with the connection still in step. */
const char kWordsExpected[] = R"(word of 64 bits, settings of 104 bytes
integer 0: word back 0, m_int 0; int64 back 0, m_int 0; int32 1
integer 1: word back 1, m_int 1; int64 back 1, m_int 1; int32 1
integer -1: word back -1, m_int -1; int64 back -1, m_int -1; int32 1
integer 536870911: word back 536870911, m_int 536870911; int64 back 536870911, m_int 536870911; int32 1
integer 536870912: word back 536870912, m_int 536870912; int64 back 536870912, m_int 536870912; int32 1
integer 2147483647: word back 2147483647, m_int 2147483647; int64 back 2147483647, m_int 2147483647; int32 1
integer 2147483648: word back 2147483648, m_int 2147483648; int64 back 2147483648, m_int 2147483648; int32 0
integer -2147483648: word back -2147483648, m_int -2147483648; int64 back -2147483648, m_int -2147483648; int32 1
integer -2147483649: word back -2147483649, m_int -2147483649; int64 back -2147483649, m_int -2147483649; int32 0
integer 4294967296: word back 4294967296, m_int 4294967296; int64 back 4294967296, m_int 4294967296; int32 0
integer 4294967301: word back 4294967301, m_int 4294967301; int64 back 4294967301, m_int 4294967301; int32 0
integer 9223372036854775807: word back 9223372036854775807, m_int 9223372036854775807; int64 back 9223372036854775807, m_int 9223372036854775807; int32 0
integer -9223372036854775808: word back -9223372036854775808, m_int -9223372036854775808; int64 back -9223372036854775808, m_int -9223372036854775808; int32 0
float 0000000000000000: back 0000000000000000; complex 0000000000000000 8000000000000000
float 8000000000000000: back 8000000000000000; complex 8000000000000000 0000000000000000
float 7fe1ccf385ebc8a0: back 7fe1ccf385ebc8a0; complex 7fe1ccf385ebc8a0 ffe1ccf385ebc8a0
float 0000000000000001: back 0000000000000001; complex 0000000000000001 8000000000000001
float 7ff0000000000000: back 7ff0000000000000; complex 7ff0000000000000 fff0000000000000
float c004000000000000: back c004000000000000; complex c004000000000000 4004000000000000
float 3fb999999999999a: back 3fb999999999999a; complex 3fb999999999999a bfb999999999999a
float 7ff0000000000001: back 7ff0000000000001; complex 7ff0000000000001 fff0000000000001
text 0: same; name 1, same
text 1: same; name 1, same
text 2: same; name 1, same
text 3: same; name 1, same
text 4: same; name 1, same
text of 69999 bytes: same
list: 3 elements, -7 1099511627776 0.5, args 3
rtable index 1 storage 4 bounds 0 2 5 6: 96 bytes, data same, bounds same, upper 6, settings same
rtable index 2 storage 4 bounds 0 2 5 6: 6 bytes, data same, bounds same, upper 6, settings same
rtable index 3 storage 4 bounds 0 2 5 6: 12 bytes, data same, bounds same, upper 6, settings same
rtable index 4 storage 4 bounds 0 2 5 6: 24 bytes, data same, bounds same, upper 6, settings same
rtable index 5 storage 4 bounds 0 2 5 6: 48 bytes, data same, bounds same, upper 6, settings same
rtable index 6 storage 4 bounds 0 2 5 6: 48 bytes, data same, bounds same, upper 6, settings same
rtable index 7 storage 4 bounds 0 2 5 6: 96 bytes, data same, bounds same, upper 6, settings same
rtable index 8 storage 4 bounds 0 2 5 6: 24 bytes, data same, bounds same, upper 6, settings same
rtable index 9 storage 4 bounds 0 2 5 6: 6 bytes, data same, bounds same, upper 6, settings same
rtable index 10 storage 4 bounds 0 2 5 6: 12 bytes, data same, bounds same, upper 6, settings same
rtable index 11 storage 4 bounds 0 2 5 6: 24 bytes, data same, bounds same, upper 6, settings same
rtable index 12 storage 4 bounds 0 2 5 6: 48 bytes, data same, bounds same, upper 6, settings same
rtable index 6 storage 0 bounds -2 1: 32 bytes, data same, bounds same, upper 1, settings same
rtable index 6 storage 1 bounds -2 1: 32 bytes, data same, bounds same, upper 1, settings same
rtable index 6 storage 2 bounds -2 1: 32 bytes, data same, bounds same, upper 1, settings same
rtable index 6 storage 3 bounds -2 1: 32 bytes, data same, bounds same, upper 1, settings same
rtable index 6 storage 4 bounds -2 1: 32 bytes, data same, bounds same, upper 1, settings same
rtable index 6 storage 5 bounds -2 1: 32 bytes, data same, bounds same, upper 1, settings same
rtable index 6 storage 6 bounds -2 1: 32 bytes, data same, bounds same, upper 1, settings same
rtable index 6 storage 7 bounds -2 1: 32 bytes, data same, bounds same, upper 1, settings same
rtable index 6 storage 8 bounds -2 1: 32 bytes, data same, bounds same, upper 1, settings same
rtable index 6 storage 9 bounds -2 1: 32 bytes, data same, bounds same, upper 1, settings same
rtable index 6 storage 10 bounds -2 1: 32 bytes, data same, bounds same, upper 1, settings same
rtable index 6 storage 11 bounds -2 1: 32 bytes, data same, bounds same, upper 1, settings same
rtable index 6 storage 12 bounds -2 1: 32 bytes, data same, bounds same, upper 1, settings same
rtable index 7 storage 4 bounds -1 0 1 1 3 5: 96 bytes, data same, bounds same, upper 5, settings same
rtable index 5 storage 4 bounds: 8 bytes, data same, bounds same, upper 0, settings same
rtable index 3 storage 4 bounds 0 0 -2 -2 -4 -4 -6 -6 -8 -8 -10 -10 -12 -12 -14 -14 -16 -16 -18 -18 -20 -20 -22 -22 -24 -24 -26 -26 -28 -28 -30 -30 -32 -32 -34 -34 -36 -36 -38 -38 -40 -40 -42 -42 -44 -44 -46 -46 -48 -48 -50 -50 -52 -52 -54 -54 -56 -56 -58 -58 -60 -60 -62 -62 -64 -64 -66 -66 -68 -68 -70 -70 -72 -72 -74 -74 -76 -76 -78 -78 -80 -80 -82 -82 -84 -84 -86 -86 -88 -88 -90 -90 -92 -92 -94 -94 -96 -96 -98 -98 -100 -100 -102 -102 -104 -104 -106 -106 -108 -108 -110 -110 -112 -112 -114 -114 -116 -116 -118 -118 -120 -120 -122 -122 -124 -124: 2 bytes, data same, bounds same, upper -124, settings same
from a list, data type 2: 01 fe 00 00
from a list, data type 3: 0100 feff 0000 0000
from a list, data type 4: 01000000 feffffff 00000000 00000000
from a list, data type 5: 0100000000000000 feffffffffffffff 0000000000010000 0000000000000000
from a list, data type 6: 000000000000f03f 00000000000000c0 0000000000007042 0000000000000c40
from a list, data type 7: 000000000000f03f0000000000000000 00000000000000c00000000000000000 00000000000070420000000000000000 0000000000000c400000000000000000
from a list, data type 8: 0000803f 000000c0 00008053 00006040
complex parts zipped back: same; copy: same
refused 2^30 + 1 bytes: 0, in step
refused bytes 1 .. the largest word: 0, in step
refused 2^31 elements from -2^30: 0, in step
refused 2^16 x 2^16 floats: 0, in step
refused 2^28 floats: 0, in step
refused 2^26 + 1 complex: 0, in step
refused the whole word range: 0, in step
alive after every call: 1
)";

TEST_F(KernhostClient, AProgramInCGetsBackEveryValueAndRtableItSent)
{
    // The expected text has 64-bit words and sizes in it, such as the first line's 104 bytes of
    // settings, so it cannot match a build with 4-byte words.
    if (sizeof(ALGEB) == 4)
        GTEST_SKIP() << "the 32-bit build's output is compared by connection_words_against_64bit_kernhost";
    TavixClientQuit(k);
    k = nullptr;
    std::string out = join_path(root, "words.out"), err = join_path(root, "words.err");
    HostTestChild child;
    ASSERT_TRUE(
        hosttest_child_start(SiblingWithKernhost("embedder_words" HOST_PROGRAM_SUFFIX, kernhost), out, err, {}, &child));
    EXPECT_EQ(hosttest_child_wait(&child, 120000), 0);
    std::vector<std::string> lines = FileLines(out), expected;
    std::string text = kWordsExpected;
    // Splits at each newline. The text ends with one, so its last line is included and no empty
    // entry follows it.
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        expected.push_back(text.substr(at, end - at));
    // Runs over the expected lines, so output that breaks off early is reported line by line as
    // "(missing)" and is not read past its end.
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(i < lines.size() ? lines[i] : "(missing)", expected[i]) << "line " << i + 1;
    // Catches surplus output, which the loop above does not look at.
    EXPECT_EQ(lines.size(), expected.size());
}

} // namespace

// The client API against a scripted kernel over loopback: for every call the
// bytes the kernel receives (with the protocol offset 0 and 3) and what the
// call makes of a canned reply; then the replies a broken or hostile kernel
// sends, which must leave the connection dead and the call's result 0 or
// null without touching memory the reply does not pay for.
//
// The expected bytes are written out here by hand (words 8 bytes
// little-endian, int32 big-endian, strings with their NUL, the settings
// block as the 64-bit or the 32-bit build lays it out), not derived from the
// client's own helpers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "connection/client_api.h"
#include "connection/kernel.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/uniquetab.h"
#include "tests/connection/loopback.h"
#include "tests/connection/replyloop_script.h"

namespace {

using replyscript::EndFrontEnd;
using replyscript::NewScriptedKernel;
using replyscript::StartFrontEnd;

// Picks the expected bytes wherever the client's own word width shows. On the wire a word is 8
// bytes in either build, but -5 goes out sign-extended from the 64-bit build and as
// fbffffff00000000 from the 32-bit one.
const bool k64 = sizeof(ALGEB) == 8;

/* ---- bytes as the kernel sees them ---- */

std::string W(uint64_t w)
{
    // Shifting out the low byte first makes the result independent of the machine's byte order:
    // 12345 is 0x3039, so W(12345) is 39 30 and six zero bytes.
    std::string b;
    for (int i = 0; i < 8; i++)
        b += (char)(w >> (8 * i));
    return b;
}
std::string I(int32_t v)
{
    // The detour through unsigned keeps the shifts well defined for negative values; I(-1) is four
    // ff bytes, which the broken-reply cases use as a count below zero.
    uint32_t u = (uint32_t)v;
    return {(char)(u >> 24), (char)(u >> 16), (char)(u >> 8), (char)u};
}
// The count in front includes the NUL, so S("x") is 00 00 00 02 78 00 and S("") is 00 00 00 01 00.
// An empty string therefore differs from I(0), the reply that stands for no string and comes back
// from TavixToString as null.
std::string S(const std::string &text) { return I((int32_t)text.size() + 1) + text + std::string(1, '\0'); }
std::string B(int b) { return std::string(1, (char)b); }
std::string Raw(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }
std::string RawDouble(double d) { return Raw(&d, 8); }

/* The defaults block: int32 0, 0, 0, 4 and then -1, -1, 0, 0, 0, -1, 17, 0,
   0, 1 in words (8 bytes each in the 64-bit build, 4 in the 32-bit one). */
std::string DefaultsBlock()
{
    // The head takes 24 bytes here (4 + 4 + 8 + 4 + 4) and 16 in the 32-bit layout. Ten words
    // follow in both, so the whole block is 104 or 56 bytes. A change to the layout of
    // RTableSettings has to be matched by hand in both strings.
    if (k64)
        return hex("00000000 00000000 0000000000000000 00000000 04000000"
                   "ffffffffffffffff ffffffffffffffff 0000000000000000 0000000000000000 0000000000000000"
                   "ffffffffffffffff 1100000000000000 0000000000000000 0000000000000000 0100000000000000");
    return hex("00000000 00000000 00000000 04000000 ffffffff ffffffff 00000000 00000000 00000000"
               "ffffffff 11000000 00000000 00000000 01000000");
}

// A settings argument travels as a byte 1 followed by the struct's memory image, padding included.
// Rows that build the expected block and the sent block separately match only if the bytes between
// the fields agree as well.
std::string Blk(const RTableSettings &s) { return B(1) + Raw(&s, sizeof s); }

// Starts from the defaults so that fields a test does not name still hold known values, then sets
// the two that the tests vary. The defaults call gets a null kernel because it needs no
// connection.
RTableSettings Settings(SWORD dims, int32_t dataType = 6)
{
    RTableSettings s;
    TavixClientRTableGetDefaults(nullptr, &s);
    s.numDimensions = dims;
    s.dataType = dataType;
    return s;
}

/* What the peer has received within a short wait for n bytes, and whether
   more came. */
std::string ReadSent(HostSocket peer, size_t n)
{
    // Polls in slices of 50 for up to five seconds, so a call that sends too little yields a short
    // string and a failed comparison instead of a hang. A closed or failed socket ends the loop
    // early with what has arrived.
    std::string out;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (out.size() < n && std::chrono::steady_clock::now() < until) {
        if (host_socket_wait(peer, HOST_WAIT_READ, 50) <= 0)
            continue;
        char buf[4096];
        // The read is capped at what is still missing from n, so surplus bytes stay in the socket
        // for the check after the loop and are not mixed into the expected part.
        ptrdiff_t r = host_socket_recv(peer, buf, std::min(sizeof buf, n - out.size()), 0);
        if (r <= 0)
            break;
        out.append(buf, (size_t)r);
    }
    // Surplus bytes are reported through a marker that makes the caller's equality fail. They are
    // not consumed here, so they would also turn up at the front of the next read on the same
    // connection.
    if (host_socket_wait(peer, HOST_WAIT_READ, 20) > 0)
        out += "(and more)";
    return out;
}

std::string Drain(HostSocket peer) { return peer_drain(peer); }

// Results are compared as text so that one table can hold calls of different return types. A reply
// of W(0x28) shows as "w40".
std::string Word(ALGEB w) { return "w" + std::to_string((unsigned long long)w); }
// Keeps null apart from empty: a null pointer prints as (null) without quotes, an empty string as
// a pair of quotes. Several rows differ in nothing else.
std::string Text(const char *t) { return t ? "\"" + std::string(t) + "\"" : "(null)"; }
// Takes ownership of the text and frees it, so it is meant for results the client allocates.
// AddressOf returns the caller's buffer, and its rows go through Text instead.
std::string Owned(char *t)
{
    std::string s = Text(t);
    std::free(t);
    return s;
}

// One call with its script. The test writes the reply, makes the call, then compares the bytes the
// peer got with sent and the formatted outcome with result. The reply has to be waiting beforehand
// because the call blocks on the same thread that plays the kernel.
struct Row {
    const char *what;
    // Takes the protocol offset because most request codes shift with it. Rows that ignore the
    // argument state that their bytes stay the same under either offset.
    std::function<std::string(int off)> sent; /* the bytes, for the offset */
    // Empty for calls that wait for no answer, such as Error0 or GCProtect. A reply written for
    // one of those would be taken by the next row that does read.
    std::string reply;                        /* what the kernel answers */
    std::function<std::string(TavixKernel *)> call;
    std::string result;
};

// A request code that the protocol offset shifts: Op(67, 3) is the byte 70. Codes written with
// plain B, such as 74 for IsProperty or 251 for AddressOf, are the ones that must go out
// unshifted.
std::string Op(int code, int off) { return B((code + off) & 255); }

/* ---- every call ---- */

const ALGEB kA = 0x40, kB = 0x48, kC = 0x51;
// Ten different non-zero values, so a dropped, repeated or swapped argument changes the bytes.
// None may be zero, because a zero ends the argument list of SafeSprintf.
const ALGEB kVals[10] = {0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0x40, 0x48, 0x50};

void *g_lastData;
void RestartSeen(void *data) { g_lastData = data; }
// Like the other small handlers here, this one is recognised by its address: the rows check which
// pointer ended up in which slot.
void PlotSeen(void *, void *) {}
ALGEB Handler(void *, ALGEB) { return GetNULL(); }
void TextSeen(void *, int, const char *) {}
int InterruptNever(void *) { return 0; }

// Builds the table that ClientCalls runs from top to bottom over a single connection. Rows are
// therefore not independent: each must consume exactly its own reply. The words in the replies
// differ from row to row, so one left over from an earlier row shows up as a wrong result.
std::vector<Row> EveryCall()
{
    RTableSettings two = Settings(2);
    // Bounds come in pairs of lower and upper: 1..2 and 1..3, hence 2 x 3 = 6 elements. At the 8
    // bytes of type index 5 that makes the 48 bytes of data48.
    const SWORD bounds23[4] = {1, 2, 1, 3};
    std::string data48(48, 'd');
    // The pattern makes a shifted or repeated stretch visible, and its first byte is 0, so data
    // handled as a NUL-terminated string would be cut off at once.
    for (int i = 0; i < 48; i++)
        data48[i] = (char)(i * 7);
    // The lambdas run after this function has returned, so the data they point into has to outlive
    // it. A static does, and a lambda can name it without capturing it; a reference to the local
    // data48 would dangle.
    static std::string data48s;
    data48s = data48;
    return {
        {"ToTavixInteger", [](int o) { return Op(67, o) + W(12345); }, W(0x28),
         [](TavixKernel *k) { return Word(TavixClientToTavixInteger(k, 12345)); }, "w40"},
        {"ToTavixInteger negative", [](int o) { return Op(67, o) + hex(k64 ? "fbffffffffffffff" : "fbffffff00000000"); },
         W(0x30), [](TavixKernel *k) { return Word(TavixClientToTavixInteger(k, -5)); }, "w48"},
        {"ToTavixInteger64", [](int o) { return Op(192, o) + hex("0000000000000080"); }, W(0x38),
         [](TavixKernel *k) { return Word(TavixClientToTavixInteger64(k, INT64_MIN)); }, "w56"},
        {"ToTavixFloat", [](int o) { return Op(193, o) + hex("0000000000000080"); }, W(0x40),
         [](TavixKernel *k) { return Word(TavixClientToTavixFloat(k, -0.0)); }, "w64"},
        {"ToTavixName global", [](int o) { return Op(194, o) + B(1) + S("x"); }, W(0x48),
         [](TavixKernel *k) { return Word(TavixClientToTavixName(k, "x", 7)); }, "w72"},
        {"ToTavixName local", [](int o) { return Op(194, o) + B(0) + S("loc"); }, W(0x50),
         [](TavixKernel *k) { return Word(TavixClientToTavixName(k, "loc", 0)); }, "w80"},
        {"ToTavixNULL", [](int o) { return Op(195, o); }, W(0x58),
         [](TavixKernel *k) { return Word(TavixClientToTavixNULL(k)); }, "w88"},
        {"ToTavixString", [](int o) { return Op(199, o) + S("h\xc3\xa9llo"); }, W(0x60),
         [](TavixKernel *k) { return Word(TavixClientToTavixString(k, "h\xc3\xa9llo")); }, "w96"},
        {"ToTavixComplexFloat", [](int o) { return Op(188, o) + W(kA) + W(kB); }, W(0x68),
         [](TavixKernel *k) { return Word(TavixClientToTavixComplexFloat(k, kA, kB)); }, "w104"},
        {"TavixToComplexFloat64", [](int o) { return Op(136, o) + W(kA); }, RawDouble(1.5) + RawDouble(-2.25),
         [](TavixKernel *k) {
             TavixComplexFloat64 z = TavixClientTavixToComplexFloat64(k, kA);
             return std::to_string(z.re) + "," + std::to_string(z.im);
         },
         "1.500000,-2.250000"},
        {"TavixToFloat64", [](int o) { return Op(139, o) + W(kB); }, RawDouble(-3.25),
         [](TavixKernel *k) { return std::to_string(TavixClientTavixToFloat64(k, kB)); }, "-3.250000"},
        {"TavixToInteger64", [](int o) { return Op(143, o) + W(kC); }, hex("ffffffffffffff7f"),
         [](TavixKernel *k) { return std::to_string(TavixClientTavixToInteger64(k, kC)); }, "9223372036854775807"},
        {"TavixToM_INT", [](int o) { return Op(145, o) + W(kA); }, hex("f9ffffffffffffff"),
         [](TavixKernel *k) { return std::to_string((long long)TavixClientTavixToM_INT(k, kA)); }, "-7"},
        {"TavixToString", [](int o) { return Op(147, o) + W(kA); }, S("abc"),
         [](TavixKernel *k) { return Owned(TavixClientTavixToString(k, kA)); }, "\"abc\""},
        {"TavixToString of none", [](int o) { return Op(147, o) + W(kA); }, I(0),
         [](TavixKernel *k) { return Owned(TavixClientTavixToString(k, kA)); }, "(null)"},
        {"NumArgs", [](int o) { return Op(148, o) + W(kA); }, W(3),
         [](TavixKernel *k) { return std::to_string((long long)TavixClientNumArgs(k, kA)); }, "3"},
        {"IsProperty", [](int) { return B(74) + W(kA) + B(17); }, I(1),
         [](TavixKernel *k) { return std::to_string(TavixClientIsProperty(k, kA, TAVIX_PROPERTY_RTABLE)); }, "1"},
        {"GetTavixID", [](int o) { return Op(82, o) + W(kA); }, I(8),
         [](TavixKernel *k) { return std::to_string(TavixClientGetTavixID(k, kA)); }, "8"},
        {"AddressOf", [](int) { return B(251) + W(kA); }, S("18446744073709551"),
         [](TavixKernel *k) {
             // The old content "x" has to be replaced by the reply; the returned pointer is read
             // as text, so a buffer left alone would show.
             char buffer[TAVIX_ADDRESS_TEXT_SIZE] = "x";
             return Text(TavixClientAddressOf(k, kA, buffer));
         },
         "\"18446744073709551\""},
        {"AddressOf of 31 characters", [](int) { return B(251) + W(kA); }, S(std::string(31, '7')),
         [](TavixKernel *k) {
             // 31 digits and their NUL make 32 bytes, the longest address in these rows that is
             // still delivered whole.
             char buffer[TAVIX_ADDRESS_TEXT_SIZE];
             return Text(TavixClientAddressOf(k, kA, buffer));
         },
         "\"" + std::string(31, '7') + "\""},
        {"AddressOf of 32 characters", [](int) { return B(251) + W(kA); }, S(std::string(32, '7')),
         [](TavixKernel *k) {
             // One character more, 33 bytes with the NUL, gives an empty text instead of a
             // truncated one. The connection has to stay alive and in step, so the whole string
             // must be taken off the socket: the next row reads its own reply right after it.
             char *buffer = static_cast<char *>(std::malloc(TAVIX_ADDRESS_TEXT_SIZE)); // ASan sees an overrun
             std::string r = Text(TavixClientAddressOf(k, kA, buffer));
             std::free(buffer);
             return r;
         },
         "\"\""},
        {"AddressOf of none", [](int) { return B(251) + W(kA); }, I(0),
         [](TavixKernel *k) {
             // An answer of no string must clear the buffer and still return it. Null is kept for
             // a reply that breaks off, as in the case of an address cut short further down.
             char buffer[TAVIX_ADDRESS_TEXT_SIZE] = "stale";
             return Text(TavixClientAddressOf(k, kA, buffer));
         },
         "\"\""},
        {"StartGUI", [](int) { return B(252); }, B(200),
         [](TavixKernel *k) { return std::to_string(TavixClientStartGUI(k)); }, "200"},
        {"GetRUnit0", [](int) { return B(43); }, B(0), [](TavixKernel *k) { return std::to_string(GetRUnit0(k)); },
         "0"},
        {"Error0", [](int o) { return Op(81, o) + S("oops") + I(0); }, "",
         [](TavixKernel *k) { return std::to_string(TavixClientError0(k, "oops")); }, "1"},
        {"Error1", [](int o) { return Op(81, o) + S("bad %1") + I(1) + W(kA); }, "",
         [](TavixKernel *k) { return std::to_string(TavixClientError1(k, "bad %1", kA)); }, "1"},
        {"Error2", [](int o) { return Op(81, o) + S("%1 %2") + I(2) + W(kA) + W(kB); }, "",
         [](TavixKernel *k) { return std::to_string(TavixClientError2(k, "%1 %2", kA, kB)); }, "1"},
        {"SafeSprintf of three", [](int o) { return Op(227, o) + S("%a%a%a") + I(3) + W(8) + W(16) + W(24); },
         W(0x70),
         [](TavixKernel *k) { return Word(TavixClientSafeSprintf(k, "%a%a%a", 8, 16, 24, 0, 32, 0, 0, 0, 0, 0)); },
         "w112"},
        {"SafeSprintf of none", [](int o) { return Op(227, o) + S("f") + I(0); }, W(0x78),
         [](TavixKernel *k) { return Word(TavixClientSafeSprintf(k, "f", 0, 8, 16, 0, 0, 0, 0, 0, 0, 0)); },
         "w120"},
        {"SafeSprintf of ten",
         [](int o) {
             // SafeSprintf counts its arguments up to the first zero. In the row of three, 8, 16,
             // 24, 0, 32 sends a count of 3 and drops the 32; a zero in first place sends a count
             // of 0. Here no slot is zero, so the count reaches the full ten.
             std::string b = Op(227, o) + S("") + I(10);
             for (ALGEB v : kVals)
                 b += W(v);
             return b;
         },
         W(0x80),
         [](TavixKernel *k) {
             const ALGEB *v = kVals;
             return Word(TavixClientSafeSprintf(k, "", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]));
         },
         "w128"},
        {"ALGEB_Printf", [](int o) { return Op(229, o) + S("%a=%a") + I(2) + W(kVals[0]) + W(kVals[1]); }, "",
         [](TavixKernel *k) { return std::to_string(TavixClientALGEB_Printf(k, "%a=%a", 2, kVals)); }, "2"},
        {"Printf", [](int o) { return Op(208, o) + S("hello\n"); }, "",
         [](TavixKernel *k) { return std::to_string(TavixClientPrintf(k, "hello\n")); }, "1"},
        {"CreateALGEB", [](int o) { return Op(78, o) + I(20) + I(2) + W(kVals[0]) + W(kVals[1]); }, W(0x88),
         [](TavixKernel *k) { return Word(TavixClientCreateALGEB(k, FUNCTION, 2, kVals)); }, "w136"},
        {"CreateList", [](int o) { return Op(70, o) + I(3) + W(kVals[0]) + W(kVals[1]) + W(kVals[2]); }, W(0x90),
         [](TavixKernel *k) { return Word(TavixClientCreateList(k, 3, kVals)); }, "w144"},
        {"CreateList empty", [](int o) { return Op(70, o) + I(0); }, W(0x98),
         [](TavixKernel *k) { return Word(TavixClientCreateList(k, 0, nullptr)); }, "w152"},
        {"GetElems", [](int o) { return Op(77, o) + W(kA); }, I(2) + W(0x11) + hex("feffffff00000000"),
         [](TavixKernel *k) {
             // Preset to a value no good reply yields, so the printed count proves that the call
             // stored one.
             int32_t n = -1;
             ALGEB *e = TavixClientGetElems(k, kA, &n);
             std::string r = std::to_string(n) + ":";
             // The second element is fe ff ff ff with four zero bytes above it and must come out
             // as 4294967294: a word is not sign-extended from its lower half. The array belongs
             // to the caller and is freed below.
             for (int32_t i = 0; e && i < n; i++)
                 r += " " + Word(e[i]);
             std::free(e);
             return r;
         },
         "2: w17 w4294967294"},
        {"GetElems of none", [](int o) { return Op(77, o) + W(kA); }, I(0),
         [](TavixKernel *k) {
             // An expression without elements gives a count of 0 and still an array to free. That
             // leaves null to mean failure, which the broken replies rely on.
             int32_t n = -1;
             ALGEB *e = TavixClientGetElems(k, kA, &n);
             std::string r = std::to_string(n) + (e ? " array" : " null");
             std::free(e);
             return r;
         },
         "0 array"},
        {"RTableBounds", [](int o) { return Op(79, o) + W(kA); },
         W(4) + W(1) + W(2) + hex(k64 ? "ffffffffffffffff" : "ffffffff00000000") + W(3),
         [](TavixKernel *k) {
             // On the heap at exactly the size the reply fills, so that a memory checker notices a
             // write past the fourth bound. The first word of the reply, 4, counts the bounds and
             // is not stored among them.
             SWORD *b = new SWORD[4];
             SWORD *r = TavixClientRTableBounds(k, kA, b);
             // The result must be the caller's own array, not a new one that would need freeing.
             std::string s = r == b ? "array" : "other";
             for (int i = 0; i < 4; i++)
                 s += " " + std::to_string((long long)b[i]);
             delete[] b;
             return s;
         },
         "array 1 2 -1 3"},
        {"RTableUpperBound", [](int o) { return Op(174, o) + W(kA) + I(2); }, W(7),
         [](TavixKernel *k) { return std::to_string((long long)TavixClientRTableUpperBound(k, kA, 2)); }, "7"},
        {"RTableGetSettings", [](int o) { return Op(158, o) + W(kA); }, B(9) + Raw(&two, sizeof two),
         [](TavixKernel *k) {
             RTableSettings s;
             // Fills the block with a pattern so that a field the reply failed to set would not
             // print as expected. The index value of 17 comes from the defaults underlying the
             // block in the reply. The byte 9 ahead of it is not passed on: the result is 1.
             std::memset(&s, 0x5a, sizeof s);
             int r = TavixClientRTableGetSettings(k, &s, kA);
             return std::to_string(r) + " dims " + std::to_string((long long)s.numDimensions) + " type " +
                    std::to_string(s.dataType) + " index " + std::to_string((long long)s.indexFunctions);
         },
         "1 dims 2 type 6 index 17"},
        {"RTableCreateFromALGEB",
         [two](int o) { return Op(241, o) + W(kA) + Blk(two) + W(1) + W(2) + W(1) + W(3); }, W(0xa0),
         [two, bounds23](TavixKernel *k) { return Word(TavixClientRTableCreateFromALGEB(k, &two, kA, bounds23)); },
         "w160"},
        {"RTableCreateFromDataBlock 2 x 3 of index 5",
         [two](int o) { return Op(80, o) + Blk(two) + W(5) + W(1) + W(2) + W(1) + W(3) + I(48) + data48s; }, W(0xa8),
         [two, bounds23](TavixKernel *k) {
             // The request holds the settings, the type index as a word, the bounds, then an int32
             // byte count and the data. The count is not passed in but worked out from bounds and
             // index: 2 x 3 x 8 = 48.
             return Word(TavixClientRTableCreateFromDataBlock(k, &two, bounds23, data48s.data(), 5));
         },
         "w168"},
        {"RTableCreateFromDataBlock of an empty extent",
         [](int o) {
             // Bounds of 4..3 hold no element, so a null data pointer is accepted. The data string
             // is still not empty on the wire: a count of 1 and a single zero byte go out.
             RTableSettings one = Settings(1);
             return Op(80, o) + Blk(one) + W(6) + W(4) + W(3) + I(1) + B(0);
         },
         W(0xb0),
         [](TavixKernel *k) {
             RTableSettings one = Settings(1);
             const SWORD b[2] = {4, 3};
             return Word(TavixClientRTableCreateFromDataBlock(k, &one, b, nullptr, 6));
         },
         "w176"},
        {"RTableCreateFromDataBlock without dimensions",
         [](int o) {
             // With a dimension count of -1 no bounds are sent and the pointer to them may be
             // null. The data is then one element, here a single byte because type index 2 is 1
             // byte wide.
             RTableSettings none = Settings(-1);
             return Op(80, o) + Blk(none) + W(2) + I(1) + "z";
         },
         W(0xb8),
         [](TavixKernel *k) {
             RTableSettings none = Settings(-1);
             return Word(TavixClientRTableCreateFromDataBlock(k, &none, nullptr, "z", 2));
         },
         "w184"},
        {"RTableData", [](int o) { return Op(156, o) + W(kA); }, B(0) + I(5) + std::string("ab\0cd", 5),
         [](TavixKernel *k) {
             char *d = static_cast<char *>(TavixClientRTableData(k, kA));
             // The five bytes contain a NUL, so the length in the reply decides what is copied.
             // The client puts a further NUL after them, which is why reading d[5] is allowed; the
             // block is the caller's to free.
             std::string r = d ? std::string(d, 5) + (d[5] == 0 ? "|" : "?") : "(null)";
             std::free(d);
             return r;
         },
         std::string("ab\0cd|", 6)},
        {"RTableData of none, then the next reply",
         [](int o) { return Op(156, o) + W(kA) + Op(195, o); }, B(48) + W(0xc0),
         [](TavixKernel *k) {
             // A first byte other than 0, here 48, means that no block follows. The call must stop
             // after that byte, and the second request proves it: had the call read on for a
             // length, the word 0xc0 would be gone.
             void *d = TavixClientRTableData(k, kA);
             return std::string(d ? "data" : "(null)") + " " + Word(TavixClientToTavixNULL(k));
         },
         "(null) w192"},
        {"RTableCopy", [two](int o) { return Op(152, o) + Blk(two) + W(kA); }, W(0xc8),
         [two](TavixKernel *k) { return Word(TavixClientRTableCopy(k, &two, kA)); }, "w200"},
        {"RTableCopyImPart", [two](int o) { return Op(153, o) + Blk(two) + W(kA); }, W(0xd0),
         [two](TavixKernel *k) { return Word(TavixClientRTableCopyImPart(k, &two, kA)); }, "w208"},
        {"RTableCopyRealPart", [two](int o) { return Op(154, o) + Blk(two) + W(kA); }, W(0xd8),
         [two](TavixKernel *k) { return Word(TavixClientRTableCopyRealPart(k, &two, kA)); }, "w216"},
        {"RTableZipReIm", [two](int o) { return Op(175, o) + Blk(two) + W(kA) + W(kB); }, W(0xe0),
         [two](TavixKernel *k) { return Word(TavixClientRTableZipReIm(k, &two, kA, kB)); }, "w224"},
        {"GCProtect", [](int o) { return Op(134, o) + W(kA); }, "",
         [](TavixKernel *k) { return std::to_string(TavixClientGCProtect(k, kA)); }, "1"},
        {"GCAllow", [](int o) { return Op(133, o) + W(kA); }, "",
         [](TavixKernel *k) { return std::to_string(TavixClientGCAllow(k, kA)); }, "1"},
        {"AppendFeature", [](int o) { return Op(244, o) + B(1) + S("f") + S("") + S("c") + S("d"); }, S("clash"),
         [](TavixKernel *k) { return Owned(TavixClientAppendFeature(k, "f", nullptr, "c", "d")); }, "\"clash\""},
        {"AppendFeature with an empty answer", [](int o) { return Op(244, o) + B(1) + S("") + S("") + S("") + S(""); },
         S(""), [](TavixKernel *k) { return Owned(TavixClientAppendFeature(k, "", "", "", "")); }, "(null)"},
        {"TavixletInitialize", [](int) { return S("let"); }, S("welcome"),
         [](TavixKernel *k) { return Owned(TavixletInitialize(k, "let")); }, "\"welcome\""},
        {"RegisterPostRestartCallBack", [](int o) { return Op(72, o); }, "",
         [](TavixKernel *k) {
             // This callback lives in a global, whereas the restart callback of the next row goes
             // into the record's callback vector. Both registrations also tell the kernel with a
             // single byte and await no answer.
             int r = TavixClientRegisterPostRestartCallBack(k, RestartSeen);
             return std::to_string(r) + (TavixPostRestartCallBack == RestartSeen ? " stored" : " lost");
         },
         "1 stored"},
        {"RegisterRestartCallBack", [](int o) { return Op(236, o); }, "",
         [](TavixKernel *k) {
             int r = TavixClientRegisterRestartCallBack(k, RestartSeen);
             return std::to_string(r) + (k->callbacks->restartCallBack == RestartSeen ? " stored" : " lost");
         },
         "1 stored"},
        {"RegisterPlotCallBack", [](int) { return std::string(); }, "",
         [](TavixKernel *k) {
             // Storing the pointer in the vector is the whole effect; the kernel hears nothing,
             // hence the empty string of sent bytes.
             TavixClientRegisterPlotCallBack(k, PlotSeen);
             return std::string(k->callbacks->plotCallBack == PlotSeen ? "stored" : "lost");
         },
         "stored"},
        {"RegisterCallbacks", [](int o) { return Op(36, o) + S("1000000001"); }, B(0),
         [](TavixKernel *k) {
             // Must come from the heap, since an accepted vector passes to the record, which frees
             // it later. The zeroed slots count as absent: only the first and the last of the ten
             // flags are 1.
             CallBackVector *v = static_cast<CallBackVector *>(std::calloc(1, sizeof(CallBackVector)));
             v->textCallBack = TextSeen;
             v->queryInterrupt = InterruptNever;
             char *refusal = RegisterCallbacks(k, v);
             return Owned(refusal) + (k->callbacks == v ? " installed" : " not installed");
         },
         "(null) installed"},
        {"RegisterCallbacks refused", [](int o) { return Op(36, o) + S("0101010010"); }, B(22) + S("refused"),
         [](TavixKernel *k) {
             // Slots 1, 3, 5 and 8 of the vector: flags 2, 6, 9 and 4 to the kernel.
             CallBackVector v = {};
             // The flags do not follow the order of the slots, so the string has its ones at
             // places 2, 4, 6 and 9 counted from 1.
             v.errorCallBack = [](void *, long, const char *) {};
             v.readLineCallBack = [](void *, int) -> char * { return nullptr; };
             v.streamCallBack = [](void *, const char *, int, char **) -> char * { return nullptr; };
             v.plotCallBack = PlotSeen;
             // A refused vector stays with the caller. Here it is on the stack, so a record that
             // kept or freed its address would be left with a pointer to a dead variable.
             CallBackVector *before = k->callbacks;
             char *refusal = RegisterCallbacks(k, &v);
             return Owned(refusal) + (k->callbacks == before ? " kept" : " replaced");
         },
         "\"refused\" kept"},
    };
}

// Runs the table once for each protocol offset. The parameter is the offset itself, handed both to
// the client and to the functions that build the expected bytes.
class ClientCalls : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        StartFrontEnd("Embedded Interface, test");
        k = NewScriptedKernel(link.client);
        // The offset is not tied to a kernel but shared by the process, so it has to be set before
        // the first call of a test.
        SetClientMRFoffset((unsigned char)GetParam());
    }
    void TearDown() override
    {
        // Put back to 0 because the other fixture writes its request codes unshifted and does not
        // set the offset itself.
        SetClientMRFoffset(0);
        FreeTavixKernel(k);
        EndFrontEnd();
    }
    Loopback link;
    TavixKernel *k = nullptr;
};

TEST_P(ClientCalls, EveryCallSendsItsBytesAndDecodesItsReply)
{
    for (const Row &row : EveryCall()) {
        // Written before the call: client and scripted kernel share this thread, so a reply sent
        // afterwards would never be reached.
        peer_write(link.peer, row.reply);
        std::string result = row.call(k);
        std::string expected = row.sent(GetParam());
        EXPECT_EQ(ReadSent(link.peer, expected.size()), expected) << row.what;
        EXPECT_EQ(result, row.result) << row.what;
        // Stops the run here, while the comparisons above let it go on. The rows share one
        // connection, and once it is dead each later one would fail for the same reason.
        ASSERT_TRUE(IsKernelAlive(k)) << row.what;
    }
}

// With offset 3 the rows built with Op expect shifted codes and those built with B the same bytes
// as before, so an offset applied to the wrong call fails here even though it passes with 0.
INSTANTIATE_TEST_SUITE_P(Offsets, ClientCalls, ::testing::Values(0, 3));

// Works with the offset at 0, so expected codes appear as plain numbers. A test that changes
// process-wide state, such as the offset, the wait limits or the default stream table, has to
// restore it, since the teardown does not.
class ClientReplies : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFrontEnd("Embedded Interface, test");
        k = NewScriptedKernel(link.client);
    }
    void TearDown() override
    {
        FreeTavixKernel(k);
        EndFrontEnd();
    }
    /* The bytes the calls so far have sent. */
    std::string Sent() { return Drain(link.peer); }
    Loopback link;
    TavixKernel *k = nullptr;
};

TEST_F(ClientReplies, TheTableOfElementSizesByTypeIndex)
{
    // One element of each index: the data string is one element long.
    const int64_t sizes64[14] = {8, 16, 1, 2, 4, 8, 8, 16, 4, 1, 2, 4, 8, 8};
    // Differs from the 64-bit table at indexes 0, 1 and 13, the sizes that follow the width of a
    // word; the rest are the same in both builds.
    const int64_t sizes32[14] = {4, 8, 1, 2, 4, 8, 8, 16, 4, 1, 2, 4, 8, 4};
    RTableSettings one = Settings(1);
    const SWORD bounds[2] = {1, 1};
    // As long as the largest element, 16 bytes, so every index can read its one element from it.
    std::string data(16, 'e');
    for (int index = 0; index < 14; index++) {
        int64_t size = (k64 ? sizes64 : sizes32)[index];
        EXPECT_EQ(RTableTypeIndexBytes(index), (unsigned)size) << index;
        peer_write(link.peer, W(8));
        EXPECT_EQ(TavixClientRTableCreateFromDataBlock(k, &one, bounds, data.data(), index), 8u);
        // Checks the size a second time through the request itself: with bounds 1..1 the byte
        // count sent equals the size of one element, and exactly that much of the data follows.
        std::string expected = B(80) + Blk(one) + W((uint64_t)index) + W(1) + W(1) + I((int32_t)size) +
                               data.substr(0, (size_t)size);
        EXPECT_EQ(ReadSent(link.peer, expected.size()), expected) << index;
    }
}

TEST_F(ClientReplies, TheDefaultsBlock)
{
    RTableSettings s;
    // The comparison covers the raw block, so padding counts too: a byte the defaults routine
    // skipped would stay 0x77, which the expected block does not contain.
    std::memset(&s, 0x77, sizeof s);
    TavixClientRTableGetDefaults(nullptr, &s);
    EXPECT_EQ(Raw(&s, sizeof s), DefaultsBlock());
    // A null target has to be tolerated without a crash.
    TavixClientRTableGetDefaults(nullptr, nullptr);
    EXPECT_EQ(Sent(), "");
}

/* Requests that go nowhere: nothing is sent and the connection stays as it was. */
TEST_F(ClientReplies, RequestsThatCannotBeMadeSendNothing)
{
    struct Case {
        const char *what;
        std::function<bool(TavixKernel *)> call; /* true when the result is 0 or null */
    };
    // In the 64-bit build each dimension alone holds 2^63 elements, so the product of both has to
    // be caught before it wraps to a small number that would look acceptable.
    const SWORD huge[4] = {0, INTPTR_MAX, 0, INTPTR_MAX};
    const SWORD beyond[2] = {0, (SWORD)1 << 27}; /* 2^27 + 1 elements of 16 bytes: above a string */
    std::vector<Case> cases = {
        {"a product that overflows",
         [&](TavixKernel *k) {
             RTableSettings s = Settings(2);
             return TavixClientRTableCreateFromDataBlock(k, &s, huge, "x", 5) == 0;
         }},
        {"data beyond what a string carries",
         [&](TavixKernel *k) {
             // Type index 7 is 16 bytes wide, so the data would take (2^27 + 1) x 16 = 2^31 + 16
             // bytes, more than the int32 count can express. The pointer leads to a single
             // character, so the refusal must come before the data is read.
             RTableSettings s = Settings(1);
             return TavixClientRTableCreateFromDataBlock(k, &s, beyond, "x", 7) == 0;
         }},
        {"64 dimensions",
         [&](TavixKernel *k) {
             RTableSettings s = Settings(64);
             // All 128 bounds are really there, so nothing but the number of dimensions can be the
             // ground for refusing.
             std::vector<SWORD> b(128, 1);
             return TavixClientRTableCreateFromDataBlock(k, &s, b.data(), "x", 5) == 0 &&
                    TavixClientRTableCreateFromALGEB(k, &s, kA, b.data()) == 0;
         }},
        {"no settings", [&](TavixKernel *k) { return TavixClientRTableCopy(k, nullptr, kA) == 0; }},
        {"no bounds for two dimensions",
         [&](TavixKernel *k) {
             RTableSettings s = Settings(2);
             return TavixClientRTableCreateFromALGEB(k, &s, kA, nullptr) == 0;
         }},
        {"no data for elements",
         [&](TavixKernel *k) {
             RTableSettings s = Settings(1);
             // Two elements without data are refused, unlike the empty extent in EveryCall, where
             // a null pointer is fine because there is nothing to copy.
             const SWORD b[2] = {1, 2};
             return TavixClientRTableCreateFromDataBlock(k, &s, b, nullptr, 5) == 0;
         }},
        {"no buffer for an address", [&](TavixKernel *k) { return TavixClientAddressOf(k, kA, nullptr) == nullptr; }},
        {"no record", [&](TavixKernel *) {
             // Without a record each call falls back to its own failure value; for
             // GetModuleDetails that is the NULL expression, not 0.
             return TavixClientToTavixNULL(nullptr) == 0 && TavixletInitialize(nullptr, "x") == nullptr &&
                    GetModuleDetails(nullptr, GetNULL(), 1) == GetNULL();
         }},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(c.call(k)) << c.what;
        EXPECT_EQ(Sent(), "") << c.what;
        EXPECT_TRUE(IsKernelAlive(k)) << c.what;
    }
    // Kept out of the table because the sense is reversed: for this call null means success, so a
    // failure has to return a text, which the caller frees.
    char *refusal = RegisterCallbacks(nullptr, nullptr);
    EXPECT_NE(refusal, nullptr);
    std::free(refusal);
}

/* The kernel reads as many words as a count says: a count the array cannot
   back would leave it waiting for words that never come (and the caller for
   its reply), or would have it take the next request's bytes for them. The
   peer has a reply ready, so that a call that wrongly goes ahead gets an
   answer instead of waiting. */
TEST_F(ClientReplies, ACountItsValuesCannotBackSendsNothing)
{
    struct Case {
        const char *what;
        // Wide enough for both kinds of result, expressions and the int from ALGEB_Printf, so one
        // comparison with 0 serves them all.
        std::function<int64_t(TavixKernel *)> call;
    };
    // Each call is wrong in one respect: a positive count comes with null, a negative one with a
    // real array. A count of 0 with null is not among them, since EveryCall shows that it makes a
    // valid empty list.
    const std::vector<Case> cases = {
        {"list, values missing", [](TavixKernel *k) { return (int64_t)TavixClientCreateList(k, 3, nullptr); }},
        {"list, negative count", [](TavixKernel *k) { return (int64_t)TavixClientCreateList(k, -1, kVals); }},
        {"node, values missing", [](TavixKernel *k) { return (int64_t)TavixClientCreateALGEB(k, FUNCTION, 2, nullptr); }},
        {"node, negative count", [](TavixKernel *k) { return (int64_t)TavixClientCreateALGEB(k, LIST, -2, kVals); }},
        {"printf, values missing", [](TavixKernel *k) { return (int64_t)TavixClientALGEB_Printf(k, "%a %a", 2, nullptr); }},
        {"printf, negative count", [](TavixKernel *k) { return (int64_t)TavixClientALGEB_Printf(k, "%a", INT32_MIN, kVals); }},
    };
    for (const Case &c : cases) {
        // The replies are never read and pile up in the socket, which does no harm because no
        // later case reads from it either.
        peer_write(link.peer, W(8));
        EXPECT_EQ(c.call(k), 0) << c.what;
        EXPECT_EQ(Sent(), "") << c.what;
        EXPECT_TRUE(IsKernelAlive(k)) << c.what;
    }
}

/* A reply cut short by a kernel that then goes: the call gives 0 or null and
   the connection is dead, after which nothing more is sent on it. */
TEST_F(ClientReplies, BrokenRepliesLeaveTheConnectionDead)
{
    struct Case {
        const char *what;
        std::string reply;
        std::function<bool(TavixKernel *)> call; /* true when the result is 0 or null */
    };
    RTableSettings two = Settings(2);
    std::vector<Case> cases = {
        {"a word of 7 bytes", std::string(7, '\x11'), [](TavixKernel *k) { return TavixClientToTavixNULL(k) == 0; }},
        {"no word", "", [](TavixKernel *k) { return TavixClientToTavixInteger(k, 1) == 0; }},
        {"a float of 4 bytes", "abcd", [](TavixKernel *k) { return TavixClientTavixToFloat64(k, kA) == 0; }},
        {"an integer of 3 bytes", "abc", [](TavixKernel *k) { return TavixClientTavixToInteger64(k, kA) == 0; }},
        {"a complex of 12 bytes", std::string(12, '\x40'),
         [](TavixKernel *k) {
             // Twelve bytes cover the real part and half of the imaginary one. Both must be 0, so
             // a real part that did arrive may not be handed out on its own.
             TavixComplexFloat64 z = TavixClientTavixToComplexFloat64(k, kA);
             return z.re == 0 && z.im == 0;
         }},
        {"an int32 of 2 bytes", "ab", [](TavixKernel *k) { return TavixClientIsProperty(k, kA, 1) == 0; }},
        {"no id", "", [](TavixKernel *k) { return TavixClientGetTavixID(k, kA) == 0; }},
        {"a string cut short", I(10) + "abc", [](TavixKernel *k) { return TavixClientTavixToString(k, kA) == nullptr; }},
        {"an address cut short", I(10) + "abc",
         [](TavixKernel *k) {
             // Two outcomes at once: null reports the failure, and the old text is wiped so that a
             // caller who ignores the result does not read a stale address.
             char buffer[TAVIX_ADDRESS_TEXT_SIZE] = "stale";
             return TavixClientAddressOf(k, kA, buffer) == nullptr && buffer[0] == 0;
         }},
        {"no reply byte", "", [](TavixKernel *k) { return GetRUnit0(k) == 0 && !IsKernelAlive(k); }},
        {"elements cut short", I(3) + W(8) + W(16),
         [](TavixKernel *k) {
             // Starts at 5 to show that failure resets the count, so a caller looping up to n does
             // not walk a null array.
             int32_t n = 5;
             return TavixClientGetElems(k, kA, &n) == nullptr && n == 0;
         }},
        {"a count of elements below 0", I(-1),
         [](TavixKernel *k) {
             int32_t n = 5;
             return TavixClientGetElems(k, kA, &n) == nullptr && n == 0;
         }},
        {"a claim of 2^31 - 1 elements", I(INT32_MAX) + W(8) + W(16) + W(24),
         [](TavixKernel *k) {
             // The count promises far more than the 24 bytes that follow, so it cannot be taken at
             // its word: the call has to end with null and a count of 0 when the stream does.
             int32_t n = 5;
             return TavixClientGetElems(k, kA, &n) == nullptr && n == 0;
         }},
        {"bounds cut short", W(4) + W(1) + W(2),
         [](TavixKernel *k) {
             // Two of the four bounds arrive, yet the array keeps its nines: the caller's memory
             // is written only once the reply has come in whole.
             SWORD b[4] = {9, 9, 9, 9};
             return TavixClientRTableBounds(k, kA, b) == nullptr && b[0] == 9 && b[1] == 9;
         }},
        {"an odd count of bounds", W(3) + W(1) + W(2) + W(3),
         [](TavixKernel *k) {
             // Here the words are all present, so it is the count that is refused: bounds come in
             // pairs, and 3 cannot describe lower and upper ones.
             SWORD b[4] = {9, 9, 9, 9};
             return TavixClientRTableBounds(k, kA, b) == nullptr && b[0] == 9;
         }},
        {"200 bounds for an array of 4", W(200) + std::string(1600, '\x01'),
         [](TavixKernel *k) {
             // All 200 words really follow (1600 bytes), so running out of data would not stop the
             // copy. The count has to be rejected before anything is stored.
             SWORD *b = new SWORD[4]{9, 9, 9, 9}; // ASan sees any word written beyond
             bool ok = TavixClientRTableBounds(k, kA, b) == nullptr && b[0] == 9 && b[3] == 9;
             delete[] b;
             return ok;
         }},
        {"a negative count of bounds", hex("feffffffffffffff"),
         [](TavixKernel *k) {
             // The count is -2, an even number, so a check for pairs alone would let it through.
             SWORD b[2] = {9, 9};
             return TavixClientRTableBounds(k, kA, b) == nullptr && b[0] == 9;
         }},
        {"a settings block cut short", B(1) + std::string(20, '\x02'),
         [](TavixKernel *k) {
             // Twenty bytes are fewer than either build's block. The caller's settings must stay
             // as they were, with 3 dimensions and type 6, not half overwritten.
             RTableSettings s = Settings(3);
             return TavixClientRTableGetSettings(k, &s, kA) == 0 && s.numDimensions == 3 && s.dataType == 6;
         }},
        {"a data block cut short", B(0) + I(100) + "abc", [](TavixKernel *k) { return TavixClientRTableData(k, kA) == nullptr; }},
        {"no refusal text", B(22),
         [](TavixKernel *k) {
             CallBackVector v = {};
             v.textCallBack = TextSeen;
             CallBackVector *before = k->callbacks;
             // The kernel refused but its reason never came. The call still has to return some
             // text, since null would tell the caller that the vector was installed and now
             // belongs to the record.
             char *text = RegisterCallbacks(k, &v);
             bool ok = text != nullptr && k->callbacks == before;
             std::free(text);
             return ok;
         }},
        {"no answer to the flags", "",
         [](TavixKernel *k) {
             CallBackVector v = {};
             v.textCallBack = TextSeen;
             char *text = RegisterCallbacks(k, &v);
             // No answer at all counts as a refusal: a text comes back and the vector on the stack
             // is not adopted.
             bool ok = text != nullptr && k->callbacks != &v;
             std::free(text);
             return ok;
         }},
        {"no feature answer", "", [](TavixKernel *k) { return TavixClientAppendFeature(k, "a", "b", "c", "d") == nullptr; }},
        {"a data block's first byte only", B(0),
         [&two](TavixKernel *k) { return TavixClientRTableData(k, kA) == nullptr && TavixClientRTableCopy(k, &two, kA) == 0; }},
    };
    for (const Case &c : cases) {
        // Every case gets a connection of its own, because each one is expected to ruin it. The
        // fixture's connection is not used here.
        Loopback fresh;
        TavixKernel *dead = NewScriptedKernel(fresh.client);
        peer_write(fresh.peer, c.reply);
        // Ends the stream after the canned bytes, so a call that wants more sees the end at once
        // instead of waiting. Only this direction is closed; the peer can still receive, which the
        // check for silence below needs.
        host_socket_shutdown_send(fresh.peer);
        EXPECT_TRUE(c.call(dead)) << c.what;
        // The result alone would not be enough, as 0 can be a proper answer too: GetRUnit0 returns
        // it in EveryCall with the connection intact.
        EXPECT_FALSE(IsKernelAlive(dead)) << c.what;
        // A dead connection is not spoken to: the next call sends nothing.
        Drain(fresh.peer);
        // Covers both kinds of call, one that waits for a reply and one that only sends.
        EXPECT_EQ(TavixClientToTavixInteger(dead, 5), 0u) << c.what;
        EXPECT_EQ(TavixClientPrintf(dead, "x"), 0) << c.what;
        EXPECT_EQ(Drain(fresh.peer), "") << c.what;
        FreeTavixKernel(dead);
    }
}

TEST_F(ClientReplies, AFailedSendLeavesTheConnectionDead)
{
    link.close_peer();
    // The first sends may still land in the buffers; the connection breaks
    // within a few.
    int sent = 1;
    // TCP accepts data for a peer that has closed until the reset comes back, so the first calls
    // may report success. The loop ends at the first 0, and the limit of 100 keeps it finite if
    // none comes.
    for (int i = 0; i < 100 && sent; i++)
        sent = TavixClientPrintf(k, "into a closed connection");
    EXPECT_EQ(sent, 0);
    EXPECT_FALSE(IsKernelAlive(k));
    EXPECT_EQ(TavixClientToTavixNULL(k), 0u);
}

TEST_F(ClientReplies, RegisterCallbacksFreesTheVectorItReplaces)
{
    // Two vectors from malloc in turn: the first goes when the second comes,
    // the second with the record (LeakSanitizer sees either one left over).
    for (int i = 0; i < 2; i++) {
        CallBackVector *v = static_cast<CallBackVector *>(std::calloc(1, sizeof(CallBackVector)));
        v->textCallBack = TextSeen;
        // Answers 0 in the first round and 1 in the second; both count as acceptance. The refusal
        // in EveryCall uses 22.
        peer_write(link.peer, B(i));
        EXPECT_EQ(RegisterCallbacks(k, v), nullptr);
        EXPECT_EQ(k->callbacks, v);
        EXPECT_EQ(Sent(), B(36) + S("1000000000"));
    }
}

TEST_F(ClientReplies, StreamCallBacksGoToTheDefaultTable)
{
    // The table is a global, so a pointer left by another test would hide the case of registering
    // before any table exists.
    DefaultStreamTable = nullptr;
    EXPECT_EQ(TavixClientRegisterStreamCallBack(k, "ZKR", Handler), nullptr); // no table yet
    CreateDefaultStreamTable(16);
    std::string name = "ZKR";
    // A null kernel is enough here, since the handler goes into the global table and not into a
    // record.
    const char *stored = TavixClientRegisterStreamCallBack(nullptr, name.c_str(), Handler);
    // Overwrites the caller's buffer, so a table that had kept the pointer would now hold "xxx"
    // and the lookup below would miss.
    name = "xxx"; // the table keeps its own copy
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored, "ZKR");
    EXPECT_EQ(LookUpStreamHandler(nullptr, "ZKR"), Handler);
    EXPECT_EQ(Sent(), "");
    // There is one default table: making it above emptied what it held
    // before, so it is left unmade for whoever comes next to make afresh.
    DeleteDefaultStreamTable();
    // Clears the pointer as well, so that nobody later finds the address of the deleted table.
    DefaultStreamTable = nullptr;
}

/* ---- module details: a second connection to the kernel's address ---- */

struct ModulePeer {
    HostSocket listener = HOST_INVALID_SOCKET;
    // Chosen by listen_loopback. The test has to copy it into the kernel record's address, as that
    // is where GetModuleDetails connects.
    int port = 0;
    std::string prefixAndFrame; /* what came over the second connection */
    ModulePeer() { listener = listen_loopback(&port); }
    ~ModulePeer() { host_socket_close(listener); }
    /* Accepts one connection, reads the prefix and the frame, answers. */
    void Serve(const std::string &answer, bool answerAtAll)
    {
        // Blocks until the client connects, so Serve has to run on its own thread while the test
        // makes the call. Read prefixAndFrame only after joining that thread.
        HostSocket c = host_socket_accept(listener);
        // Preset to ff, which is none of the expected request codes, so a prefix that never came
        // fails the comparison; a missing frame shows as (none) in the same way.
        unsigned char prefix = 0xff;
        RecvBytes(c, &prefix, 1);
        char *text = nullptr;
        RecvString(c, &text, nullptr);
        prefixAndFrame = B(prefix) + (text ? text : "(none)");
        std::free(text);
        if (answerAtAll)
            peer_write(c, S(answer));
        // Closes whether or not it has answered. With answerAtAll false this is what the client
        // sees: a connection that ends without a reply.
        host_socket_close(c);
    }
};

TEST_F(ClientReplies, ModuleDetailsGoOverASecondConnection)
{
    ModulePeer second;
    // The kernel record was built around the loopback socket, so its address has to be pointed at
    // the second listener before any details are asked for.
    ASSERT_TRUE(InitSockAddr(&k->address, "127.0.0.1", second.port, nullptr));
    ALGEB module = new3(HDR(FUNCTION), naminstall("m"), new2(HDR(EXPSEQ), ImmInt(5)));
    std::string moduleText = replyscript::DotM(module);
    struct Case {
        int element, request;
    };
    // Pairs of element and the request code it must produce: 1 gives 37, 3 gives 38, 10 gives 48,
    // 11 gives 47. Elements without a code of their own, here 5 and 0, send a 0, and the exchange
    // still runs over both connections.
    for (Case c : {Case{1, 37}, Case{3, 38}, Case{10, 48}, Case{11, 47}, Case{5, 0}, Case{0, 0}}) {
        std::thread serve([&] { second.Serve("6#%\"aG", true); });
        peer_write(link.peer, B(99)); // the byte on the main connection, dropped
        ALGEB details = GetModuleDetails(k, module, c.element);
        // Joined before the first ASSERT because a failing ASSERT returns from the test, and
        // destroying a thread that is still joinable terminates the process. The join also makes
        // prefixAndFrame readable.
        serve.join();
        // The code travels twice: alone on the main connection, then on the second one as the
        // prefix of the module's text.
        EXPECT_EQ(Sent(), B(c.request)) << c.element;
        EXPECT_EQ(second.prefixAndFrame, B(c.request) + moduleText) << c.element;
        ASSERT_TRUE(IsNodeOfType(details, EXPSEQ)) << c.element;
        // The length counts the header too, so 2 means a sequence with one element. The access to
        // element 1 below depends on it.
        ASSERT_EQ(DAGLength(details), 2u);
        EXPECT_TRUE(IsNodeOfType(DAGElem(details, 1), NAME));
        EXPECT_TRUE(IsKernelAlive(k));
    }
    // The protocol offset does not apply.
    SetClientMRFoffset(3);
    // Under offset 3 the code must still be 37, not 40. This answer stands for an empty result and
    // gives the NULL expression.
    std::thread serve([&] { second.Serve("6\"", true); });
    peer_write(link.peer, B(0));
    EXPECT_EQ(GetModuleDetails(k, module, 1), GetNULL());
    serve.join();
    SetClientMRFoffset(0);
    EXPECT_EQ(Sent(), B(37));

    // A second connection closed without an answer: NULL, and the main
    // connection's byte is still read, so the next reply is the next reply.
    std::thread silent([&] { second.Serve("", false); });
    // One byte for GetModuleDetails to drop and then a word for the call after it. If the byte
    // stayed unread, ToTavixNULL would take it as the start of its word and not return 0x2a8.
    peer_write(link.peer, B(1) + W(0x2a8));
    EXPECT_EQ(GetModuleDetails(k, module, 3), GetNULL());
    silent.join();
    EXPECT_EQ(TavixClientToTavixNULL(k), 0x2a8u);
    EXPECT_TRUE(IsKernelAlive(k));
}

/* Anyone on the machine may connect to the kernel's port, and a kernel takes
   the next connection that waits there for the details, so it may answer
   another user's in place of the client's: the client's own connection,
   never taken, gets no answer. The call gives NULL within the bound rather
   than waiting for good, and the main connection stays in step. */
TEST_F(ClientReplies, ModuleDetailsOverAConnectionTheKernelNeverTakesGiveNullWithinTheBound)
{
    int port = 0;
    // Listens but never accepts. The system completes the connection from the backlog, so the
    // client can connect and send and then waits for an answer that does not come.
    HostSocket untaken = listen_loopback(&port);
    ASSERT_TRUE(InitSockAddr(&k->address, "127.0.0.1", port, nullptr));
    ALGEB module = new3(HDR(FUNCTION), naminstall("m"), new2(HDR(EXPSEQ), ImmInt(5)));
    // The limits name no kernel and so hold for the whole process; they are set back to zeros as
    // soon as the timed call is over.
    SetKernelWaitLimits(0, 500, 0);
    peer_write(link.peer, B(1) + W(0x2a8));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetModuleDetails(k, module, 1), GetNULL());
    // Deliberately far from tight, so a slow machine passes; what it rules out is a wait without
    // end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    SetKernelWaitLimits(0, 0, 0);
    EXPECT_EQ(Sent(), B(37));
    EXPECT_EQ(TavixClientToTavixNULL(k), 0x2a8u);
    EXPECT_TRUE(IsKernelAlive(k));
    host_socket_close(untaken);
}

TEST_F(ClientReplies, ModuleDetailsWithoutASecondConnectionLeaveTheConnectionDead)
{
    int port = 0;
    // Opened just to obtain a port and closed again, so that nothing listens there and the
    // connection attempt fails.
    HostSocket gone = listen_loopback(&port);
    host_socket_close(gone);
    ASSERT_TRUE(InitSockAddr(&k->address, "127.0.0.1", port, nullptr));
    EXPECT_EQ(GetModuleDetails(k, GetNULL(), 1), GetNULL());
    EXPECT_EQ(Sent(), B(37));
    // Unlike a second connection that stays silent, one that cannot be made is fatal. The request
    // byte has already gone out on the main connection by then, as the line above shows, so that
    // exchange is left half done.
    EXPECT_FALSE(IsKernelAlive(k));
}

} // namespace

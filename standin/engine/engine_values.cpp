// The value opcodes of the client API as the stand-in serves them: machine
// values to expressions and back, questions about values, lists and general
// nodes, rtables, printing and errors asked for from inside an evaluation,
// features.
//
// Every count the client sends is checked before it sizes anything, and
// words are read as they arrive, so a client's claim costs the stand-in only
// what the client actually sends. A word that names nothing stands for NULL
// (and is logged), as a kernel would not crash on it either.
#include "standin/engine/engine_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "connection/client_api.h"
#include "core/constants.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "standin/engine/engine_state.h"

namespace {

/* Words of a list, a node or an rtable's bounds read per receive. */
const int64_t kWordsPerRead = 4096;

// The words this table hands out are shared by the whole document: the opcodes below and the two
// functions at the end add to it and look words up in it, and no entry is removed, so a word stays
// good for the life of the process.
ValueTable g_values;
// Names of features already appended, kept for the whole process so that AppendFeature can refuse
// a repeat.
std::set<std::string> g_features;

/* Bytes of an rtable's expression element: a word of the client's build. */
size_t PeerWordBytes()
{
    // The bytes must agree with the fallback size in StandinTypeIndexBytes, which is what a data
    // block of expression elements is measured by.
    return StandinPeerWord32() ? 4 : 8;
}

/* A settings block as the 32-bit build lays it out: its words are 4 bytes
   and the 64-bit build's gap after the data type is absent. */
struct PeerSettings32 {
    int32_t dataType;
    int32_t field8;
    int32_t subtype;
    int32_t storage;
    int32_t words[10]; /* field24 .. field96 */
};
// ReadSettings receives this struct straight from the socket and Settings sends it the same way,
// so padding would shift the fields on the wire: 4 fields and 10 words of 4 bytes make 56.
static_assert(sizeof(PeerSettings32) == 56, "the 32-bit settings block is 56 bytes");

/* The word fields from offset 24 (16 in the 32-bit block) on, in order. */
intptr_t RTableSettings::*const kSettingsWords[10] = {
    &RTableSettings::field24,        &RTableSettings::field32, &RTableSettings::field40,
    &RTableSettings::field48,        &RTableSettings::field56, &RTableSettings::numDimensions,
    &RTableSettings::indexFunctions, &RTableSettings::field80, &RTableSettings::field88,
    &RTableSettings::field96};

/* The 32-bit block's fields at the 64-bit widths, words sign-extended so
   that a count of -1 stays -1 and an immediate keeps its value. */
RTableSettings Widened(const PeerSettings32 &n)
{
    RTableSettings s;
    // Clears the bytes that no assignment below reaches, such as the gap after the data type, so
    // that the stored block has defined contents throughout.
    std::memset(&s, 0, sizeof s);
    s.dataType = n.dataType;
    s.field8 = n.field8;
    s.subtype = n.subtype;
    s.storage = n.storage;
    // The pointers to members pair the block's position i with a field by name. A new word field
    // needs an entry in kSettingsWords and a longer array in PeerSettings32, in the same order.
    for (int i = 0; i < 10; i++)
        s.*kSettingsWords[i] = n.words[i];
    return s;
}

// The reverse of Widened for the reply to a 32-bit client: each word keeps its low 32 bits, so a
// block that came in through Widened goes out unchanged.
PeerSettings32 Narrowed(const RTableSettings &s)
{
    PeerSettings32 n;
    n.dataType = s.dataType;
    n.field8 = (int32_t)s.field8;
    n.subtype = s.subtype;
    n.storage = s.storage;
    for (int i = 0; i < 10; i++)
        n.words[i] = (int32_t)(s.*kSettingsWords[i]);
    return n;
}

/* ---- reading a request ---- */

bool ReadRaw(Server &server, void *p, size_t n)
{
    return RecvBytes(server.s, p, (int64_t)n) != 0;
}

bool ReadInt32(Server &server, int32_t *v)
{
    return RecvInt32(server.s, v) != 0;
}

// A word takes 8 bytes on the wire whatever the client's width. It is assembled byte by byte, so
// the result does not depend on the host's byte order, and StandinPeerWord then reduces it to what
// a 32-bit client meant.
bool ReadRawWord(Server &server, uint64_t *w)
{
    unsigned char b[8];
    if (!ReadRaw(server, b, 8))
        return false;
    *w = 0;
    // Starts at the last byte because the first is the lowest: 08 followed by seven zero bytes
    // gives 8.
    for (int i = 7; i >= 0; i--)
        *w = (*w << 8) | b[i];
    *w = StandinPeerWord(*w);
    return true;
}

/* The expression a word names; NULL, logged, for a word that names nothing. */
ALGEB ValueOf(ALGEB word)
{
    ALGEB v = g_values.Value(word);
    // The table answers 0 for the word 0, for a word that is not a multiple of 8 and for one
    // beyond its last entry.
    if (v == 0) {
        StandinLog("unknown word %llu", (unsigned long long)word);
        return GetNULL();
    }
    return v;
}

// False means that the connection failed, not that the word was unknown: an unknown word still
// yields an expression, so callers need not test *value for 0.
bool ReadValue(Server &server, ALGEB *value)
{
    uint64_t w;
    if (!ReadRawWord(server, &w))
        return false;
    *value = ValueOf((ALGEB)w);
    return true;
}

/* n raw words, taken in as they arrive. */
bool ReadRawWords(Server &server, int64_t n, std::vector<uint64_t> *out)
{
    out->clear();
    // One piece takes 32768 bytes of stack, whatever n is.
    unsigned char raw[8 * kWordsPerRead];
    // Nothing is reserved from n, so the vector grows with received data. For n = 10000 the pieces
    // are 4096, 4096 and 1808 words; for n of 0 or less nothing is read and the call succeeds.
    for (int64_t got = 0; got < n;) {
        int64_t piece = std::min(n - got, kWordsPerRead);
        if (!ReadRaw(server, raw, 8 * (size_t)piece))
            return false;
        for (int64_t i = 0; i < piece; i++) {
            uint64_t w = 0;
            for (int b = 7; b >= 0; b--)
                w = (w << 8) | raw[8 * i + b];
            out->push_back(StandinPeerWord(w));
        }
        got += piece;
    }
    return true;
}

// Takes in the whole run before naming any value, so unknown words in it do not disturb the
// position in the stream.
bool ReadValues(Server &server, int64_t n, std::vector<ALGEB> *values)
{
    std::vector<uint64_t> words;
    if (!ReadRawWords(server, n, &words))
        return false;
    values->clear();
    for (uint64_t w : words)
        values->push_back(ValueOf((ALGEB)w));
    return true;
}

/* A string's bytes as they came (a text's NUL included); *none for "no string". */
bool ReadBytes(Server &server, std::string *bytes, bool *none)
{
    // RecvString hands over a malloc'ed buffer, which is copied into *bytes and freed here. The
    // length comes from n and not from a NUL, because a data block may contain zero bytes.
    char *text = nullptr;
    int32_t n = 0;
    if (!RecvString(server.s, &text, &n))
        return false;
    *none = text == nullptr;
    bytes->assign(text != nullptr ? text : "", text != nullptr ? (size_t)n : 0);
    std::free(text);
    return true;
}

/* A text (its NUL dropped); "" for none. */
bool ReadText(Server &server, std::string *text)
{
    return server.read_string(text);
}

/* The byte 1 and the block; the dimensions as the client counts them. */
bool ReadSettings(Server &server, RTableSettings *settings)
{
    unsigned char one;
    if (!ReadRaw(server, &one, 1))
        return false;
    // The two widths send blocks of different sizes, so reading the wrong one would leave the
    // stream in the middle of a block.
    if (StandinPeerWord32()) {
        PeerSettings32 narrow;
        if (!ReadRaw(server, &narrow, sizeof narrow))
            return false;
        *settings = Widened(narrow);
    } else if (!ReadRaw(server, settings, sizeof *settings)) {
        return false;
    }
    // An unexpected first byte is logged but not refused; the block after it has been read in full
    // either way.
    if (one != 1)
        StandinLog("settings block after byte %d", one);
    return true;
}

/* Bound words of a block: none for 0 dimensions or fewer (the client sends
   none then); false for more than an rtable can have. */
bool BoundWords(const RTableSettings &settings, int64_t *words)
{
    // Each dimension has a lower and an upper bound, so 3 dimensions announce 6 words.
    int64_t dims = (int64_t)settings.numDimensions;
    if (dims > RTABLE_MAX_DIMENSIONS) {
        StandinLog("settings with %lld dimensions", (long long)dims);
        return false;
    }
    *words = dims > 0 ? 2 * dims : 0;
    return true;
}

// Fills *bounds with lower and upper in turn: dimension d, counted from 1, has them at 2d - 2 and
// 2d - 1. A refused dimension count is reported like a lost connection, and the callers answer
// both with END, since the words that follow were not read.
bool ReadBounds(Server &server, const RTableSettings &settings, std::vector<int64_t> *bounds)
{
    int64_t n;
    std::vector<uint64_t> words;
    if (!BoundWords(settings, &n) || !ReadRawWords(server, n, &words))
        return false;
    // The conversion back to signed keeps negative bounds: the word with all bits set becomes -1.
    bounds->assign(words.begin(), words.end());
    return true;
}

/* ---- replying ---- */

void ReplyWord(Server &server, uint64_t w)
{
    std::string m;
    StandinPutWord(m, w);
    server.emit(m);
}

// Sends a value as the word that the client will use for it later. Whatever is not sent as an
// immediate gets a new table entry each time, so the same expression sent twice has two words.
void ReplyValue(Server &server, ALGEB value)
{
    ReplyWord(server, g_values.Word(value));
}

void ReplyRaw(Server &server, const void *p, size_t n)
{
    server.emit(std::string(static_cast<const char *>(p), n));
}

void ReplyInt32(Server &server, int32_t v)
{
    std::string m;
    StandinPutInt32(m, v);
    server.emit(m);
}

// An empty text still goes out with its NUL, which is how the client tells it from the bare length
// that ReplyNoText sends.
void ReplyText(Server &server, const std::string &text)
{
    std::string m;
    StandinPutString(m, text);
    server.emit(m);
}

void ReplyNoText(Server &server)
{
    ReplyInt32(server, 0);
}

/* ---- values ---- */

bool IsNumber(ALGEB x)
{
    // Immediate integers and hardware float words are not nodes, so they are tested before
    // DAGTypeOf reads a header. A COMPLEX is not counted as a number here.
    if (IsInteger(x) || IsHFloatWord(x))
        return true;
    return IsNode(x) && (DAGTypeOf(x) == RATIONAL || DAGTypeOf(x) == FLOAT || DAGTypeOf(x) == HFLOAT);
}

bool IsHardwareFloat(ALGEB x)
{
    return IsHFloatWord(x) || IsNodeOfType(x, HFLOAT);
}

/* The integer of x when it has one of 64 bits. */
bool Int64Of(ALGEB x, int64_t *v)
{
    // *v is written only on success. AppendElement and the integer conversions rely on that: they
    // set it to 0 first and then use it without looking at the result.
    if (IsImmInt(x)) {
        *v = (int64_t)ImmValue(x);
        return true;
    }
    // A longer integer counts only if it fits a word; a larger one is treated like a value that is
    // no integer.
    if (!IsInteger(x) || !FitIntoWord(x))
        return false;
    *v = IntegerValue(x);
    return true;
}

// A hardware float may be a word of its own or an HFLOAT node, and HardwareFloatValue takes both;
// whatever else x is goes to FloatValue.
double DoubleOf(ALGEB x)
{
    return IsHardwareFloat(x) ? HardwareFloatValue(x) : FloatValue(x);
}

/* The operands as a client counts and gets them. */
std::vector<ALGEB> Operands(ALGEB x)
{
    std::vector<ALGEB> out;
    // An atom is its own single operand, so 5, "abc" and a plain name each count as 1, while the
    // empty sequence counts as 0.
    if (!IsNode(x) || IsNumber(x) || IsNodeOfType(x, STRING) || IsNodeOfType(x, NAME)) {
        out.push_back(x);
        return out;
    }
    // DAGLength counts the header word, so elements run from 1 to DAGLength - 1. Lists, sets and
    // calls keep their members one level down in an EXPSEQ, which the last loop unpacks: [a, b]
    // gives a and b.
    ALGEB elems = x;
    switch (DAGTypeOf(x)) {
    case LIST:
    case SET:
        elems = DAGElem(x, 1);
        break;
    case FUNCTION:
        // Element 1 is what is called and element 2 its arguments, so f(x, y) gives x and y
        // without f. A node too short to have element 2 counts as a call without arguments.
        elems = DAGLength(x) > 2 ? DAGElem(x, 2) : GetNULL();
        break;
    case EXPSEQ:
        break;
    // These types report no operands. An rtable's node, for one, holds flags and bounds as machine
    // words, which would otherwise be given to the client as if they were expressions.
    case RTABLE:
    case BINARY:
    case FOREIGN:
    case HASH:
    case HASHTAB:
    case GARBAGE:
    case CONTROL:
    case DEBUG:
        return out;
    default:
        // Other nodes have their own elements as operands: a = b gives a and b.
        for (ALGEB i = 1; i < DAGLength(x); i++)
            out.push_back(DAGElem(x, i));
        return out;
    }
    if (!IsNodeOfType(elems, EXPSEQ))
        return out;
    for (ALGEB i = 1; i < DAGLength(elems); i++)
        out.push_back(DAGElem(elems, i));
    return out;
}

// An integer beyond 64 bits fails before the range is looked at, which is why the full INT64 range
// is a real test for the INTEGER64 property.
bool IntegerWithin(ALGEB x, int64_t low, int64_t high)
{
    int64_t v;
    return Int64Of(x, &v) && v >= low && v <= high;
}

// Answers 1 or 0, and 0 for a code it does not know, so that the client still gets its reply.
int32_t HasProperty(ALGEB x, int code)
{
    switch (code) {
    case TAVIX_PROPERTY_FLOAT64:
        return IsHardwareFloat(x);
    case TAVIX_PROPERTY_COMPLEX64:
        // The last element is the imaginary part whether or not a real part is stored, so this
        // looks at element 2 of a two-part node and element 1 of a one-part node.
        return IsNodeOfType(x, COMPLEX) && IsHardwareFloat(DAGElem(x, DAGLength(x) - 1));
    case TAVIX_PROPERTY_ASSIGNED_NAME:
        // Element 1 of a NAME is its assigned value; 0 there means unassigned.
        return IsNodeOfType(x, NAME) && DAGElem(x, 1) != 0;
    case TAVIX_PROPERTY_COMPLEX_NUMERIC:
        return IsNumber(x) || IsNodeOfType(x, COMPLEX);
    case TAVIX_PROPERTY_INTEGER:
        return IsInteger(x);
    case TAVIX_PROPERTY_INTEGER8:
        return IntegerWithin(x, INT8_MIN, INT8_MAX);
    case TAVIX_PROPERTY_INTEGER16:
        return IntegerWithin(x, INT16_MIN, INT16_MAX);
    case TAVIX_PROPERTY_INTEGER32:
        return IntegerWithin(x, INT32_MIN, INT32_MAX);
    case TAVIX_PROPERTY_INTEGER64:
        return IntegerWithin(x, INT64_MIN, INT64_MAX);
    case TAVIX_PROPERTY_NULL:
        return IsNULLSeq(x);
    case TAVIX_PROPERTY_NAME:
        return IsNodeOfType(x, NAME);
    case TAVIX_PROPERTY_NUMERIC:
        return IsNumber(x);
    case TAVIX_PROPERTY_PROCEDURE:
        return IsNodeOfType(x, PROC);
    case TAVIX_PROPERTY_RTABLE:
        return IsNodeOfType(x, RTABLE);
    case TAVIX_PROPERTY_STRING:
        return IsNodeOfType(x, STRING);
    case TAVIX_PROPERTY_TABLE:
        return IsNodeOfType(x, TABLE);
    case TAVIX_PROPERTY_UNASSIGNED_NAME:
        return IsNodeOfType(x, NAME) && DAGElem(x, 1) == 0;
    case TAVIX_PROPERTY_STOP:
        return IsNodeOfType(x, STOP);
    case TAVIX_PROPERTY_LIST:
        return IsNodeOfType(x, LIST);
    case TAVIX_PROPERTY_SET:
        return IsNodeOfType(x, SET);
    case TAVIX_PROPERTY_EXPSEQ:
        return IsNodeOfType(x, EXPSEQ);
    case TAVIX_PROPERTY_FUNCTION:
        return IsNodeOfType(x, FUNCTION);
    default:
        return 0;
    }
}

ALGEB NewNode(DAGType type, const std::vector<ALGEB> &elems)
{
    // The length includes the header, hence the 1 added here and the offset in the loop. The type
    // is not checked at this point: callers pass a fixed one or ask BuildableNode first.
    ALGEB x = newl2((ALGEB)elems.size() + 1, HDR(type));
    for (size_t i = 0; i < elems.size(); i++)
        DAGWords(x)[i + 1] = elems[i];
    return x;
}

/* Whether a node of type with n elements is one whose every word is an
   expression in a shape the rest of the system reads; others are refused,
   since a malformed node would break whoever prints it. */
bool BuildableNode(int32_t type, int64_t n)
{
    switch (type) {
    case EXPSEQ:
        return true;
    case SUM:
    case PROD:
        // Elements of a sum or product come in pairs, so 4 elements are two terms and an odd count
        // has no meaning.
        return n >= 2 && n % 2 == 0;
    case POWER: case EQUATION: case INEQUAT: case LESSEQ: case LESSTHAN: case AND: case OR: case XOR:
    case IMPLIES: case RANGE: case MEMBER: case DCOLON: case CATENATE:
        return n == 2;
    case NOT: case UNEVAL:
        return n == 1;
    case LIST: case SET:
        // n counts the node's own elements, not the list's members: [a, b, c] is a LIST of one
        // element, the EXPSEQ that holds all three.
        return n == 1 || n == 2;
    case FUNCTION: case TABLEREF:
        return n == 2 || n == 3;
    case COMPLEX:
        return n == 1 || n == 2;
    default:
        return false;
    }
}

/* ---- rtables ---- */

/* The RTABLE node that stands for an rtable in the table: its dimensions and
   bounds; its data stays beside it. */
ALGEB RTableNode(const StandinRTable &rt)
{
    size_t dims = rt.bounds.size() / 2;
    // Bounds begin at word 7 and two more words follow them: 2 dimensions make 13 words, with the
    // bounds in 7 to 10.
    ALGEB x = newl2((ALGEB)(7 + 2 * dims + 2), HDR(RTABLE));
    DAGWords(x)[2] = naminstall("anything");
    DAGWords(x)[3] = GetNULL();
    DAGWords(x)[4] = GetNULL();
    // The number of dimensions sits in the low six bits, and the mask keeps it from running into
    // the flags above.
    DAGWords(x)[5] = (ALGEB)(dims & 0x3f) | ((ALGEB)4 << 21);
    // Bounds are stored as plain machine words, which is why code that walks expressions must not
    // follow them.
    for (size_t i = 0; i < rt.bounds.size(); i++)
        DAGWords(x)[7 + i] = (ALGEB)rt.bounds[i];
    return x;
}

/* Elements of a value laid out flat, nested lists row by row. */
void Flatten(ALGEB x, std::vector<ALGEB> *out, int depth = 0)
{
    // [[1, 2], [3, 4]] gives 1, 2, 3, 4, an empty list gives nothing, and a value that is no list
    // gives itself. The depth limit bounds the recursion: a list 64 levels down is kept as one
    // element.
    if (IsNodeOfType(x, LIST) && depth < 64) {
        for (ALGEB e : Operands(x))
            Flatten(e, out, depth + 1);
        return;
    }
    out->push_back(x);
}

/* The data type index a settings block's data type code stores as. */
int64_t TypeIndexOfCode(int32_t code)
{
    // Codes 2 to 8 serve as their own index; 0 makes StandinTypeIndexBytes fall back to a word,
    // which matches the default case of AppendElement.
    return code >= 2 && code <= 8 ? code : 0;
}

/* One element of data type code, as the bytes of the block. */
void AppendElement(std::string *data, int32_t code, ALGEB x)
{
    // The value is read both as an integer and as a complex number before the code picks one. An x
    // that is no 64-bit integer leaves i at 0, so 2.5 stored under code 2 to 5 becomes 0.
    int64_t i = 0;
    Int64Of(x, &i);
    double re = 0, im = 0;
    ComplexValue(x, &re, &im);
    switch (code) {
    // The narrow integer codes keep the low bytes, so 300 under code 2 is stored as 44. Each case
    // must append as many bytes as StandinTypeIndexBytes gives for the same index.
    case 2: { int8_t v = (int8_t)i; data->append(reinterpret_cast<char *>(&v), 1); return; }
    case 3: { int16_t v = (int16_t)i; data->append(reinterpret_cast<char *>(&v), 2); return; }
    case 4: { int32_t v = (int32_t)i; data->append(reinterpret_cast<char *>(&v), 4); return; }
    case 5: data->append(reinterpret_cast<char *>(&i), 8); return;
    case 6: data->append(reinterpret_cast<char *>(&re), 8); return;
    case 7:
        data->append(reinterpret_cast<char *>(&re), 8);
        data->append(reinterpret_cast<char *>(&im), 8);
        return;
    case 8: { float v = (float)re; data->append(reinterpret_cast<char *>(&v), 4); return; }
    default: {
        // An expression element is stored as a table word, so the client can send it back as a
        // value. Four bytes are enough for a 32-bit client because StandinPeerWord restores the
        // rest when the word returns.
        uint64_t w = g_values.Word(x);
        data->append(reinterpret_cast<char *>(&w), PeerWordBytes()); /* little-endian: the low bytes first */
        return;
    }
    }
}

/* Elements of the bounds' product, 0 when an extent is empty, -1 beyond any
   block the stand-in would hold. */
int64_t ElementCount(const std::vector<int64_t> &bounds)
{
    // Starts at 1, so an rtable without dimensions has one element. Bounds 1..3 and 0..1 give 3 *
    // 2 = 6.
    int64_t count = 1;
    for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
        if (bounds[i + 1] < bounds[i])
            return 0;
        int64_t extent;
        // Bounds are the client's claim, so every step is checked: the subtraction can overflow
        // for far apart bounds, the limit on extent keeps extent + 1 from overflowing, and the
        // product is held to the same limit after each dimension.
        if (__builtin_sub_overflow(bounds[i + 1], bounds[i], &extent) || extent >= KERNEL_STRING_MAX ||
            __builtin_mul_overflow(count, extent + 1, &count) || count > KERNEL_STRING_MAX)
            return -1;
    }
    return count;
}

/* The doubles of an rtable of float[8] (index 6) or complex[8] (index 7)
   elements, as (re, im) pairs; false for other data. */
bool ComplexParts(const StandinRTable &rt, std::vector<double> *re, std::vector<double> *im)
{
    size_t step = rt.typeIndex == 7 ? 16 : rt.typeIndex == 6 ? 8 : 0;
    // The test for 0 must come first, since the remainder would otherwise divide by zero for other
    // data types.
    if (step == 0 || rt.data.size() % step != 0)
        return false;
    for (size_t at = 0; at < rt.data.size(); at += step) {
        // For float[8] data i stays 0, so the imaginary part of a real rtable is a block of zeros.
        // The bytes are copied out because a position in a string need not be aligned for a
        // double.
        double r = 0, i = 0;
        std::memcpy(&r, rt.data.data() + at, 8);
        if (step == 16)
            std::memcpy(&i, rt.data.data() + at + 8, 8);
        re->push_back(r);
        im->push_back(i);
    }
    return true;
}

std::string Doubles(const std::vector<double> &v)
{
    return std::string(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(double));
}

/* ---- the opcodes ---- */

Flow CreateFromDataBlock(Server &server)
{
    StandinRTable rt;
    uint64_t index;
    std::string data;
    bool none;
    // The order is that of the wire, and the settings must come first because they say how many
    // bound words follow.
    if (!ReadSettings(server, &rt.settings) || !ReadRawWord(server, &index) ||
        !ReadBounds(server, rt.settings, &rt.bounds) || !ReadBytes(server, &data, &none))
        return END;
    rt.typeIndex = (int64_t)index;
    int64_t count = ElementCount(rt.bounds);
    // An rtable with no elements comes with a block of a single byte, hence the 1. Bounds 1..2 and
    // 1..3 with index 6 expect 6 * 8 = 48 bytes.
    uint64_t expected = count > 0 ? (uint64_t)count * StandinTypeIndexBytes(rt.typeIndex) : 1;
    // The request has been read to its end by now, so a mismatch can be answered with NULL and
    // serving goes on.
    if (count < 0 || data.size() != expected) {
        StandinLog("data block of %llu bytes, %llu expected", (unsigned long long)data.size(),
                   (unsigned long long)expected);
        ReplyValue(server, GetNULL());
        return GO_ON;
    }
    // The single byte sent for an empty rtable is dropped, so that Data later reports no data for
    // it.
    if (count > 0)
        rt.data = std::move(data);
    // Logged before the move below, after which rt's bounds and data can no longer be relied on.
    StandinLog("rtable from data block: index %lld, %d dimensions, %llu bytes", (long long)rt.typeIndex,
               (int)(rt.bounds.size() / 2), (unsigned long long)rt.data.size());
    ReplyWord(server, g_values.AddRTable(std::move(rt)));
    return GO_ON;
}

Flow CreateFromValue(Server &server)
{
    StandinRTable rt;
    ALGEB value;
    if (!ReadValue(server, &value) || !ReadSettings(server, &rt.settings) ||
        !ReadBounds(server, rt.settings, &rt.bounds))
        return END;
    int64_t count = ElementCount(rt.bounds);
    if (count < 0) {
        ReplyValue(server, GetNULL());
        return GO_ON;
    }
    std::vector<ALGEB> elems;
    // The value is spread over the block in the order of its members. Missing elements become 0
    // and surplus ones are ignored: [7, 8] for bounds 1..4 gives 7, 8, 0, 0.
    Flatten(value, &elems);
    rt.typeIndex = TypeIndexOfCode(rt.settings.dataType);
    for (int64_t i = 0; i < count; i++)
        AppendElement(&rt.data, rt.settings.dataType, (size_t)i < elems.size() ? elems[(size_t)i] : ImmInt(0));
    ReplyWord(server, g_values.AddRTable(std::move(rt)));
    return GO_ON;
}

/* Copy (152), imaginary part (153), real part (154). */
Flow CopyRTable(Server &server, int op)
{
    RTableSettings settings;
    ALGEB word;
    uint64_t w;
    // The word is read raw and not through ReadValue, because an rtable's data is found by its
    // word and not by its node.
    if (!ReadSettings(server, &settings) || !ReadRawWord(server, &w))
        return END;
    word = (ALGEB)w;
    const StandinRTable *from = g_values.RTable(word);
    if (from == nullptr) {
        ReplyValue(server, GetNULL());
        return GO_ON;
    }
    // Bounds, type index and data come from the source, while the settings are those the client
    // sent for the copy.
    StandinRTable rt = *from;
    rt.settings = settings;
    if (op != OP_RTABLE_COPY) {
        std::vector<double> re, im;
        if (!ComplexParts(*from, &re, &im)) {
            ReplyValue(server, GetNULL());
            return GO_ON;
        }
        // Either part is a block of plain doubles whatever the source held, so the index becomes 6
        // and complex data shrinks to half its size.
        rt.typeIndex = 6;
        rt.data = Doubles(op == OP_RTABLE_COPY_IM_PART ? im : re);
    }
    ReplyWord(server, g_values.AddRTable(std::move(rt)));
    return GO_ON;
}

Flow ZipReIm(Server &server)
{
    RTableSettings settings;
    uint64_t re, im;
    if (!ReadSettings(server, &settings) || !ReadRawWord(server, &re) || !ReadRawWord(server, &im))
        return END;
    const StandinRTable *a = g_values.RTable((ALGEB)re), *b = g_values.RTable((ALGEB)im);
    // Both sources must be float[8] blocks of the same size; the loop below takes b's bytes at a's
    // positions and depends on that.
    if (a == nullptr || b == nullptr || a->typeIndex != 6 || b->typeIndex != 6 || a->data.size() != b->data.size()) {
        ReplyValue(server, GetNULL());
        return GO_ON;
    }
    StandinRTable rt;
    rt.settings = settings;
    rt.typeIndex = 7;
    // Only the byte counts were compared, so the shape of the result is that of the real part.
    rt.bounds = a->bounds;
    // Interleaves the doubles into re, im pairs: two blocks of 16 bytes make one of 32, in the
    // layout that ComplexParts takes apart.
    for (size_t at = 0; at < a->data.size(); at += 8) {
        rt.data.append(a->data, at, 8);
        rt.data.append(b->data, at, 8);
    }
    ReplyWord(server, g_values.AddRTable(std::move(rt)));
    return GO_ON;
}

Flow Bounds(Server &server)
{
    uint64_t w;
    if (!ReadRawWord(server, &w))
        return END;
    const StandinRTable *rt = g_values.RTable((ALGEB)w);
    std::string m;
    // The first word is the number of bound words, two per dimension: 1..3 by 0..1 goes out as 4,
    // 1, 3, 0, 1. A word that names no rtable gets a count of 0 and nothing after it.
    StandinPutWord(m, rt != nullptr ? rt->bounds.size() : 0);
    if (rt != nullptr)
        for (int64_t b : rt->bounds)
            StandinPutWord(m, (uint64_t)b);
    server.emit(m);
    return GO_ON;
}

Flow UpperBound(Server &server)
{
    uint64_t w;
    int32_t dimension;
    if (!ReadRawWord(server, &w) || !ReadInt32(server, &dimension))
        return END;
    const StandinRTable *rt = g_values.RTable((ALGEB)w);
    int64_t upper = 0;
    // Dimensions count from 1, so dimension 2 has its upper bound at index 3. The test for at
    // least 1 comes before the cast, which would turn a negative number into a huge one.
    if (rt != nullptr && dimension >= 1 && (size_t)dimension * 2 <= rt->bounds.size())
        upper = rt->bounds[2 * (size_t)dimension - 1];
    ReplyWord(server, (uint64_t)upper);
    return GO_ON;
}

Flow Settings(Server &server)
{
    uint64_t w;
    if (!ReadRawWord(server, &w))
        return END;
    const StandinRTable *rt = g_values.RTable((ALGEB)w);
    // The client reads a whole block in any case, so a word that names no rtable is answered with
    // the default settings.
    RTableSettings settings;
    if (rt != nullptr)
        settings = rt->settings;
    else
        RTableSettingsDefaults(&settings);
    // The same layout that ReadSettings takes in: a byte 1, then the block at the client's width.
    std::string m(1, '\1');
    if (StandinPeerWord32()) {
        PeerSettings32 narrow = Narrowed(settings);
        m.append(reinterpret_cast<const char *>(&narrow), sizeof narrow);
    } else {
        m.append(reinterpret_cast<const char *>(&settings), sizeof settings);
    }
    server.emit(m);
    return GO_ON;
}

Flow Data(Server &server)
{
    uint64_t w;
    if (!ReadRawWord(server, &w))
        return END;
    const StandinRTable *rt = g_values.RTable((ALGEB)w);
    if (rt == nullptr || rt->data.empty()) {
        // This byte is the whole reply; no length follows it.
        server.emit(std::string(1, (char)RTABLE_NO_DATA));
        return GO_ON;
    }
    // With data, the reply is a byte 0, the length as an int32 and then the raw bytes.
    std::string m(1, '\0');
    StandinPutInt32(m, (int32_t)rt->data.size());
    server.emit(m);
    server.emit(rt->data);
    return GO_ON;
}

/* Error0/1/2: raised in the evaluation once the client is through. */
Flow RaiseError(Server &server)
{
    std::string message;
    int32_t n;
    std::vector<ALGEB> values;
    // A count outside 0 to 2 ends the serving, because the words it announces have not been read
    // from the stream.
    if (!ReadText(server, &message) || !ReadInt32(server, &n) || n < 0 || n > 2 || !ReadValues(server, n, &values))
        return END;
    StandinLog("error request %s", message.c_str());
    // Inserted back to front, so the payload reads 0, message, values, the shape that the error
    // statement also gives to EXCEPT. The client gets no reply to this request.
    values.insert(values.begin(), strinstall(message.c_str()));
    values.insert(values.begin(), NewInteger(0));
    server.raise_later(StandinPayload(NewNode(EXPSEQ, values)));
    return GO_ON;
}

Flow Print(Server &server, const std::string &text)
{
    StandinLog("printf %s", text.c_str());
    // The text is queued and nothing is sent back, so the client does not find output where it
    // expects the answer to its next request.
    server.print_later(StandinPayload(NewNode(EXPSEQ, {strinstall(text.c_str())})));
    return GO_ON;
}

/* A format and its count of values (at most max); false for a count beyond. */
bool ReadFormatted(Server &server, int32_t max, std::string *text)
{
    std::string format;
    int32_t n;
    std::vector<ALGEB> values;
    // The upper limit depends on the opcode; a count that is negative or beyond it fails before
    // any value is read.
    if (!ReadText(server, &format) || !ReadInt32(server, &n) || n < 0 || n > max || !ReadValues(server, n, &values))
        return false;
    *text = StandinFormat(format, values);
    return true;
}

Flow AppendFeature(Server &server)
{
    unsigned char one;
    std::string texts[4];
    if (!ReadRaw(server, &one, 1))
        return END;
    // All four texts are taken in before anything is answered, so a refused feature leaves the
    // stream at the next request.
    for (std::string &t : texts)
        if (!ReadText(server, &t))
            return END;
    StandinLog("feature %s|%s|%s|%s", texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str());
    // The reply is an error text, empty for success. Only the first text identifies a feature, and
    // insert both tests for it and records it.
    if (texts[0].empty())
        ReplyText(server, "a feature needs a name");
    else if (!g_features.insert(texts[0]).second)
        ReplyText(server, "feature " + texts[0] + " is present already");
    else
        ReplyText(server, "");
    return GO_ON;
}

} // namespace

/* ---- the table ---- */

ValueTable::ValueTable() : values_(1, 0) {}

// Gives the word that stands for a value towards the client. Immediates and 0 stand for
// themselves; other values are appended, and entry n has the word 8n, so the first entry gets 8.
// Slot 0 is taken by the constructor, so no entry gets the word 0. For a 32-bit client 536870911
// is still sent as itself, while 536870912 gets an entry.
ALGEB ValueTable::Word(ALGEB value)
{
    // A 32-bit client holds immediates of 30 bits: a larger one gets an
    // entry, as a node would, instead of a word it would keep the low bits of.
    if (value == 0 || (IsImmInt(value) && (!StandinPeerWord32() || std::llabs((SWORD)value >> 2) < (1LL << 29))))
        return value;
    values_.push_back(value);
    return (ALGEB)(values_.size() - 1) * 8;
}

ALGEB ValueTable::Value(ALGEB word) const
{
    // Immediates are recognised first, as they were never entered in the table.
    if (IsImmInt(word))
        return word;
    // Checked in full because the word comes from the client: it must be a multiple of 8, not 0,
    // and within the entries handed out so far. With three entries the valid words are 8, 16 and
    // 24.
    if (word % 8 != 0 || word / 8 == 0 || word / 8 >= values_.size())
        return 0;
    return values_[word / 8];
}

ALGEB ValueTable::AddRTable(StandinRTable rtable)
{
    // The node goes into the value table, so general opcodes see an ordinary RTABLE, and its data
    // is filed under the same word. The node must be made before the move takes the bounds away.
    // The word is new, so emplace finds no older entry.
    ALGEB word = Word(RTableNode(rtable));
    rtables_.emplace(word, std::move(rtable));
    return word;
}

const StandinRTable *ValueTable::RTable(ALGEB word) const
{
    // Looks for the word that AddRTable returned; the same node sent again under another word is
    // not found here.
    auto it = rtables_.find(word);
    return it == rtables_.end() ? nullptr : &it->second;
}

unsigned StandinTypeIndexBytes(int64_t typeIndex)
{
    // Indexes count from 1, so index 6 reads the sixth size, 8. An index outside the table means
    // elements that are words: 8 bytes here, 4 for a 32-bit client.
    static const unsigned sizes[] = {16, 1, 2, 4, 8, 8, 16, 4, 1, 2, 4};
    static const unsigned sizes32[] = {8, 1, 2, 4, 8, 8, 16, 4, 1, 2, 4, 8};
    if (StandinPeerWord32())
        return typeIndex >= 1 && typeIndex <= 12 ? sizes32[typeIndex - 1] : 4;
    return typeIndex >= 1 && typeIndex <= 11 ? sizes[typeIndex - 1] : 8;
}

bool StandinPeerWord32()
{
    // Read once per process: the words and blocks already exchanged depend on the width, so it
    // must not change while a client is served.
    static const bool narrow = StandinKnob("PEER_BITS") == "32";
    return narrow;
}

uint64_t StandinPeerWord(uint64_t w)
{
    // Keeps the low half and extends its sign, so 0x00000000FFFFFFFF becomes -1. Whatever a 32-bit
    // client left in the high half is ignored.
    return StandinPeerWord32() ? (uint64_t)(int64_t)(int32_t)(uint32_t)w : w;
}

std::string StandinShow(ALGEB x)
{
    char buf[64];
    int64_t i;
    // Integers that fit 64 bits and floats get a readable form. Larger integers, rationals and
    // structures fall through to their .m text.
    if (Int64Of(x, &i)) {
        std::snprintf(buf, sizeof buf, "%lld", (long long)i);
        return buf;
    }
    if (IsHardwareFloat(x) || IsNodeOfType(x, FLOAT)) {
        std::snprintf(buf, sizeof buf, "%.15g", DoubleOf(x));
        return buf;
    }
    if (IsNodeOfType(x, STRING) || IsNodeOfType(x, NAME))
        return NodeText(x);
    return StandinPayload(x);
}

std::string StandinFormat(const std::string &format, const std::vector<ALGEB> &values)
{
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); i++) {
        // A lone % at the very end is copied as it stands.
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            i++;
            continue;
        }
        // Flags, width and precision are read past: every value shows one way.
        size_t j = i + 1;
        // The skipped set includes l, so %ld ends at its d. A * is passed over without using up a
        // value.
        while (j < format.size() && std::strchr("-+ #0123456789.*l", format[j]) != nullptr)
            j++;
        // A directive that the format ends in the middle of is dropped.
        if (j == format.size())
            break;
        // The conversion letter does not matter: "%5.2f and %d%%" with 1.5 and 7 gives "1.5 and
        // 7%". A directive without a value left shows nothing, and surplus values are ignored.
        out += next < values.size() ? StandinShow(values[next]) : std::string();
        next++;
        i = j;
    }
    return out;
}

bool StandinValueOpcode(Server &server, int op, Flow *flow)
{
    ALGEB x = 0, y = 0;
    std::string text;
    *flow = GO_ON;
    // In each case break means that the request could not be read to its end and leads to END
    // below the switch, while return true means that it was served. An opcode not listed returns
    // false before anything is read, so the caller can still try it elsewhere.
    switch (op) {
    case OP_TO_INTEGER: {
        uint64_t w;
        if (!ReadRawWord(server, &w))
            break;
        // The word has been through StandinPeerWord, so a negative number from a 32-bit client
        // stays negative.
        ReplyValue(server, NewInteger((int64_t)w));
        return true;
    }
    case OP_TO_TAVIX_INTEGER64: {
        int64_t v;
        // Read as 8 plain bytes and not as a word, because even a 32-bit client means all 64 bits
        // here and StandinPeerWord would cut them.
        if (!ReadRaw(server, &v, 8))
            break;
        ReplyValue(server, NewInteger(v));
        return true;
    }
    case OP_TO_TAVIX_FLOAT: {
        double d;
        if (!ReadRaw(server, &d, 8))
            break;
        ReplyValue(server, NewHFloat(d));
        return true;
    }
    case OP_TO_TAVIX_NAME: {
        unsigned char global;
        if (!ReadRaw(server, &global, 1) || !ReadText(server, &text))
            break;
        ReplyValue(server, global ? naminstall(text.c_str()) : newLocalName(text.c_str(), 0, GetNULL()));
        return true;
    }
    case OP_TO_TAVIX_NULL:
        ReplyValue(server, GetNULL());
        return true;
    case OP_TO_TAVIX_STRING:
        if (!ReadText(server, &text))
            break;
        ReplyValue(server, strinstall(text.c_str()));
        return true;
    case OP_TO_TAVIX_COMPLEX_FLOAT:
        if (!ReadValue(server, &x) || !ReadValue(server, &y))
            break;
        // The parts are values that the client already holds as words, not raw doubles.
        ReplyValue(server, new3(HDR(COMPLEX), x, y));
        return true;
    case OP_TO_COMPLEX_FLOAT64: {
        if (!ReadValue(server, &x))
            break;
        double parts[2] = {0, 0};
        if (IsNodeOfType(x, COMPLEX)) {
            // The length counts the header, so 3 means both parts are stored. With one part, that
            // part is the imaginary one and the real part is 0.
            parts[0] = DAGLength(x) >= 3 ? DoubleOf(DAGElem(x, 1)) : 0;
            parts[1] = DoubleOf(DAGElem(x, DAGLength(x) - 1));
        } else {
            parts[0] = DoubleOf(x);
        }
        ReplyRaw(server, parts, sizeof parts);
        return true;
    }
    case OP_TO_FLOAT64: {
        if (!ReadValue(server, &x))
            break;
        double d = DoubleOf(x);
        ReplyRaw(server, &d, 8);
        return true;
    }
    case OP_TO_INTEGER64:
    case OP_TO_M_INT: {
        if (!ReadValue(server, &x))
            break;
        // A value that is no 64-bit integer is answered with 0, since the client waits for 8 bytes
        // in any case.
        int64_t v = 0;
        Int64Of(x, &v);
        ReplyRaw(server, &v, 8);
        return true;
    }
    case OP_TO_STRING:
        if (!ReadValue(server, &x))
            break;
        // A NAME is not taken for a string here: it gets the reply for no text.
        if (IsNodeOfType(x, STRING))
            ReplyText(server, NodeText(x));
        else
            ReplyNoText(server);
        return true;
    case OP_NUM_ARGS:
        if (!ReadValue(server, &x))
            break;
        // Counted through the same Operands that OP_GET_ELEMS sends, so the two answers agree.
        ReplyWord(server, Operands(x).size());
        return true;
    case OP_IS_PROPERTY: {
        unsigned char code;
        if (!ReadValue(server, &x) || !ReadRaw(server, &code, 1))
            break;
        ReplyInt32(server, HasProperty(x, code));
        return true;
    }
    case OP_GET_TAVIX_ID:
        if (!ReadValue(server, &x))
            break;
        ReplyInt32(server, (int32_t)WordType(x));
        return true;
    case OP_GET_ELEMS: {
        if (!ReadValue(server, &x))
            break;
        std::vector<ALGEB> elems = Operands(x);
        std::string m;
        StandinPutInt32(m, (int32_t)elems.size());
        for (ALGEB e : elems)
            StandinPutWord(m, g_values.Word(e));
        server.emit(m);
        return true;
    }
    case OP_CREATE_LIST: {
        int32_t n;
        std::vector<ALGEB> values;
        if (!ReadInt32(server, &n) || n < 0 || !ReadValues(server, n, &values))
            break;
        ReplyValue(server, new2(HDR(LIST), NewNode(EXPSEQ, values)));
        return true;
    }
    case OP_CREATE_ALGEB: {
        int32_t type, n;
        std::vector<ALGEB> values;
        if (!ReadInt32(server, &type) || !ReadInt32(server, &n) || n < 0 || !ReadValues(server, n, &values))
            break;
        // Checked after the elements have been read, so a refused node leaves the stream in order
        // and the client gets NULL.
        if (!BuildableNode(type, n)) {
            StandinLog("no node of type %d with %d elements", (int)type, (int)n);
            ReplyValue(server, GetNULL());
        } else {
            ReplyValue(server, NewNode((DAGType)type, values));
        }
        return true;
    }
    case OP_RTABLE_FROM_DATA_BLOCK:
        *flow = CreateFromDataBlock(server);
        return true;
    case OP_RTABLE_FROM_ALGEB:
        *flow = CreateFromValue(server);
        return true;
    case OP_RTABLE_COPY:
    case OP_RTABLE_COPY_IM_PART:
    case OP_RTABLE_COPY_REAL_PART:
        *flow = CopyRTable(server, op);
        return true;
    case OP_RTABLE_ZIP_RE_IM:
        *flow = ZipReIm(server);
        return true;
    case OP_RTABLE_BOUNDS:
        *flow = Bounds(server);
        return true;
    case OP_RTABLE_UPPER_BOUND:
        *flow = UpperBound(server);
        return true;
    case OP_RTABLE_GET_SETTINGS:
        *flow = Settings(server);
        return true;
    case OP_RTABLE_DATA:
        *flow = Data(server);
        return true;
    case OP_ERROR:
        *flow = RaiseError(server);
        return true;
    case OP_PRINTF:
        if (!ReadText(server, &text))
            break;
        *flow = Print(server, text);
        return true;
    case OP_ALGEB_PRINTF:
        if (!ReadFormatted(server, INT32_MAX, &text))
            break;
        *flow = Print(server, text);
        return true;
    case OP_SAFE_SPRINTF:
        if (!ReadFormatted(server, 10, &text))
            break;
        ReplyValue(server, strinstall(text.c_str()));
        return true;
    case OP_GC_PROTECT:
    case OP_GC_ALLOW: {
        uint64_t w;
        if (!ReadRawWord(server, &w))
            break;
        // The table keeps its entries for good, so there is nothing to pin or release; the request
        // is logged and gets no reply.
        StandinLog("%s %llu", op == OP_GC_PROTECT ? "protect" : "allow", (unsigned long long)w);
        return true;
    }
    case OP_APPEND_FEATURE:
        *flow = AppendFeature(server);
        return true;
    case OP_ADDRESS_OF: {
        uint64_t w;
        if (!ReadRawWord(server, &w))
            break;
        // The word itself in decimal, without looking it up, so an unknown one is answered too.
        ReplyText(server, std::to_string(w));
        return true;
    }
    case OP_START_GUI:
        server.emit(std::string(1, '\1'));
        return true;
    default:
        return false;
    }
    // A request cut short: the stream cannot be followed past it.
    StandinLog("request %d cut short", op);
    *flow = END;
    return true;
}

ALGEB StandinWordOf(ALGEB value) { return g_values.Word(value); }

// Unlike ValueOf above, this passes on the 0 for a word that names nothing, so the caller has to
// handle it.
ALGEB StandinValueOf(ALGEB word) { return g_values.Value(word); }

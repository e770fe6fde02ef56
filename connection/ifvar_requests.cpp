/*
** GET and SET of interface variables.
**
** Every variable has a row in one table: its name, the handler that reads it
** or checks and sets it, and the field and limits the handler works on. A
** handler never raises: a refused value is answered with an ERROR node whose
** sequence holds the message (with %1 for the variable, %2 and %3 for the
** further arguments) and its arguments, and the field keeps its value, so
** that a kernel's mistake never leaves a setting half changed.
*/
#include "connection/ifvars.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "connection/colours.h"
#include "connection/highlight.h"
#include "connection/interface_version.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "host/utf8.h"

namespace {

/* ------------------------------------------------------------ nodes */

ALGEB Name(const char *text) { return naminstall(text); }
// strinstall makes a STRING node and naminstall above a NAME node. The difference matters to
// callers, since IsName tells the two apart while TextOf takes either.
ALGEB String(const char *text) { return strinstall(text); }
ALGEB Bool(SWORD v) { return Name(v ? "true" : "false"); }

// The length given to newl2 counts the header word, so two elements need length 3. Elements sit at
// words 1 and up, which is why the index starts at 1.
ALGEB Seq(std::initializer_list<ALGEB> elements)
{
    ALGEB s = newl2((ALGEB)elements.size() + 1, HDR(EXPSEQ));
    ALGEB i = 1;
    for (ALGEB e : elements)
        DAGWords(s)[i++] = e;
    return s;
}

ALGEB List(ALGEB seq) { return new2(HDR(LIST), seq); }

// Builds ERROR(EXPSEQ(message, arguments...)). The length is the arguments plus two, for the
// header word and the message, so the value for %1 lies at word 2.
ALGEB Error(const char *message, std::initializer_list<ALGEB> arguments)
{
    ALGEB s = newl2((ALGEB)arguments.size() + 2, HDR(EXPSEQ));
    DAGWords(s)[1] = String(message);
    ALGEB i = 2;
    for (ALGEB a : arguments)
        DAGWords(s)[i++] = a;
    return new2(HDR(ERROR), s);
}

/* The text of a NAME or STRING; null for anything else. */
const char *TextOf(ALGEB x)
{
    return IsNodeOfType(x, NAME) || IsNodeOfType(x, STRING) ? NodeText(x) : nullptr;
}

// Matches a NAME alone: the STRING "true" is not the symbol true, and BoolVar refuses it. IsText
// below accepts both kinds.
bool IsName(ALGEB x, const char *text)
{
    return IsNodeOfType(x, NAME) && strcmp(NodeText(x), text) == 0;
}

bool IsText(ALGEB x, const char *text)
{
    const char *t = TextOf(x);
    return t != nullptr && strcmp(t, text) == 0;
}

// The length includes the header word, so a sequence of length 3 has two elements and an empty one
// has length 1.
ALGEB ElementCount(ALGEB seq) { return DAGLength(seq) - 1; }

/* The elements of a LIST, or 0 when x is none. */
ALGEB ListElements(ALGEB x)
{
    // The length is checked before element 1 is touched. An empty list still gives its EXPSEQ,
    // which is not 0, so callers can tell it from a value that is no list.
    if (!IsNodeOfType(x, LIST) || DAGLength(x) < 2 || !IsNodeOfType(DAGElem(x, 1), EXPSEQ))
        return 0;
    return DAGElem(x, 1);
}

bool IsInteger(ALGEB x)
{
    DAGType t = WordType(x);
    return t == INTPOS || t == INTNEG;
}

// Succeeds for an integer within lo..hi, both ends included. *out is written on success alone, so
// a refused value leaves the caller's variable as it was.
bool IntegerIn(ALGEB x, SWORD lo, SWORD hi, SWORD *out)
{
    // An integer too large for a word is turned away before LongLongValue would have to convert
    // it.
    if (!IsInteger(x) || !FitIntoWord(x))
        return false;
    // The range is checked on the 64-bit value, before the cast to SWORD could cut it down to
    // something that looks in range.
    int64_t v = LongLongValue(x);
    if (v < lo || v > hi)
        return false;
    *out = (SWORD)v;
    return true;
}

/* The double of a number (integer, rational, software or hardware float);
   false for anything else. */
bool NumberValue(ALGEB x, double *out)
{
    // The types listed first go straight to the conversion; a FLOAT has its exponent, element 2,
    // looked at before.
    switch (WordType(x)) {
    case INTPOS:
    case INTNEG:
    case RATIONAL:
    case HFLOAT:
        break;
    case FLOAT:
        // An exponent beyond 64 bits would make the conversion raise.
        if (IsInteger(DAGElem(x, 2)) && !FitIntoWord(DAGElem(x, 2)))
            return false;
        break;
    default:
        return false;
    }
    *out = FloatValue(x);
    return true;
}

/* ------------------------------------------------------------ the table */

struct Var;
// The contract of every row: value 0 asks for a read, anything else for a set. A handler answers
// with a node, an ERROR node for a refusal, and most answer a set with the value from before it.
typedef ALGEB (*Handler)(const Var &v, ALGEB name, ALGEB value, IFVars *r);

// Marks a row without an infinity. The usual 0 or -1 would not do as a marker, since screenwidth
// stores 0 for infinity. It is written as a subtraction because 2147483648 does not fit an int
// before the minus is applied.
enum : SWORD { NO_INFINITY = -2147483647 - 1 };

// The rows fill these members by position, so their order and that of the macros below must change
// together. The defaults let most rows stop after hi.
struct Var {
    const char *name;
    Handler handler;
    size_t field;                 /* offset in IFVars */
    SWORD lo, hi;                 /* range; for texts, hi is the field size */
    SWORD infinity = NO_INFINITY; /* what "infinity" stores */
    bool alsoBool = false;        /* true and false stand for 1 and 0 */
    bool stringResult = false;    /* texts read back as STRINGs */
};

// The offset carries no type: a row handled by BoolVar or IntVar must name an SWORD member of
// IFVars, or this reads and writes across its neighbours.
SWORD &Word(const Var &v, IFVars *r) { return *reinterpret_cast<SWORD *>(reinterpret_cast<char *>(r) + v.field); }
char *Text(const Var &v, IFVars *r) { return reinterpret_cast<char *>(r) + v.field; }

const char CANNOT_BE_SET[] = "%1 cannot be set";

// The value is checked before the field is written, and the old value was saved at the start so
// that a set can answer with it. The row's lo and hi are not consulted here.
ALGEB BoolVar(const Var &v, ALGEB name, ALGEB value, IFVars *r)
{
    SWORD &field = Word(v, r);
    SWORD old = field;
    if (value == 0)
        return Bool(old);
    if (!IsName(value, "true") && !IsName(value, "false"))
        return Error("%1 must be true or false", {name});
    field = IsName(value, "true");
    return Bool(old);
}

// Turns a stored count into its answer. With infinity 9999, as for screenheight, a stored 9999
// reads as infinity even if it was set as a number; without an infinity the number is given as it
// is.
ALGEB CountOf(SWORD stored, SWORD infinity)
{
    return infinity != NO_INFINITY && stored == infinity ? Name("infinity") : NewInteger(stored);
}

ALGEB IntVar(const Var &v, ALGEB name, ALGEB value, IFVars *r)
{
    SWORD &field = Word(v, r);
    SWORD old = field;
    if (value == 0)
        return CountOf(old, v.infinity);
    SWORD next;
    if (v.infinity != NO_INFINITY && IsName(value, "infinity"))
        next = v.infinity;
    else if (v.alsoBool && (IsName(value, "true") || IsName(value, "false")))
        next = IsName(value, "true");
    else if (!IntegerIn(value, v.lo, v.hi, &next))
        return Error(v.infinity != NO_INFINITY ? "%1 must be an integer in the range %2..%3, or infinity"
                                               : "%1 must be an integer in the range %2..%3",
                     {name, NewInteger(v.lo), NewInteger(v.hi)});
    // Reached only when one of the branches above has filled next, so a refusal leaves the field
    // alone.
    field = next;
    return CountOf(old, v.infinity);
}

// The row decides the kind of node, not the value it was set with: currentdir set from a symbol
// still reads back as a STRING.
ALGEB TextResult(const Var &v, const char *text)
{
    return v.stringResult ? String(text) : Name(text);
}

ALGEB TextVar(const Var &v, ALGEB name, ALGEB value, IFVars *r)
{
    char *field = Text(v, r);
    if (value == 0) {
        // A directory nobody set reads as where the process is.
        if (v.stringResult && field[0] == 0 && getcwdUTF8(field, (size_t)v.hi) == nullptr)
            field[0] = 0;
        // The directory found above stays in the field, so later reads give the same text even if
        // the process changes directory. Setting the empty text makes the next read look it up
        // again.
        return TextResult(v, field);
    }
    // hi is the size of the field with its NUL, so a text of hi - 1 bytes is the longest that the
    // strcpy below can take.
    const char *text = TextOf(value);
    if (text == nullptr || strlen(text) >= (size_t)v.hi)
        return Error("%1 must be a string or symbol of at most %2 characters", {name, NewInteger(v.hi - 1)});
    // Must be built before the strcpy, which overwrites the text it is made from. The directory
    // lookup belongs to reads, so the old value of an unset directory is the empty text here.
    ALGEB old = TextResult(v, field);
    strcpy(field, text);
    return old;
}

// Other device names are stored as they come, without a check against a list of devices.
ALGEB PlotDevice(const Var &, ALGEB name, ALGEB value, IFVars *r)
{
    ALGEB old = Name(r->plotDevice);
    if (value == 0)
        return old;
    const char *text = TextOf(value);
    if (text == nullptr || strlen(text) >= IF_PLOT_DEVICE_SIZE)
        return Error("%1 must be a symbol or string of at most %2 characters",
                     {name, NewInteger(IF_PLOT_DEVICE_SIZE - 1)});
    // Two names are stored under another: after a set to "postscript" a read gives ps. Each
    // replacement is shorter than the text whose length was just checked, so it fits as well.
    if (strcmp(text, "default") == 0)
        text = "char";
    else if (strcmp(text, "postscript") == 0)
        text = "ps";
    strcpy(r->plotDevice, text);
    return old;
}

/* Replaces an owned text by a copy of another. */
void ReplaceOwnedString(char **owned, const char *text)
{
    // The copy comes before the free, so text may point into the old string itself, and the old
    // string is still whole if the allocation fails.
    char *copy = strdup(text);
    if (copy == nullptr)
        MemoryExhausted();
    // The first set finds a null pointer here, which free accepts.
    free(*owned);
    *owned = copy;
}

// The options live in an allocated string owned by the record, not in a fixed field, so no length
// limit applies. Null and the empty text read alike.
ALGEB PlotOptions(const Var &, ALGEB name, ALGEB value, IFVars *r)
{
    ALGEB old = Name(r->plotOptions ? r->plotOptions : "");
    if (value == 0)
        return old;
    const char *text = TextOf(value);
    if (text == nullptr)
        return Error("%1 must be a symbol or string", {name});
    ReplaceOwnedString(&r->plotOptions, text);
    return old;
}

// An empty field stands for no file and reads as the symbol none; a path reads as a STRING.
ALGEB FileResult(const char *text)
{
    return text[0] ? String(text) : Name("none");
}

/* Starts an echofile or historyfile request: the new text ("" for none),
   or null with *answer holding the old value (for a read) or the error. */
const char *FileRequest(const char *field, ALGEB name, ALGEB value, ALGEB *answer)
{
    *answer = FileResult(field);
    // *answer already holds the old value at this point, so for a set that goes through the caller
    // can return it unchanged.
    if (value == 0)
        return nullptr;
    const char *text = TextOf(value);
    if (text == nullptr || strlen(text) >= IF_PATH_SIZE) {
        *answer = Error("%1 must be a symbol or string of at most %2 characters",
                        {name, NewInteger(IF_PATH_SIZE - 1)});
        return nullptr;
    }
    // Symbol and string are treated alike, so "none" cannot be used as a file name. The ""
    // returned here is a real request to store no file, unlike null, which tells the caller to
    // stop.
    return strcmp(text, "none") == 0 ? "" : text;
}

ALGEB EchoFile(const Var &, ALGEB name, ALGEB value, IFVars *r)
{
    ALGEB answer;
    const char *text = FileRequest(r->echoFile, name, value, &answer);
    if (text == nullptr)
        return answer;
    // A file that cannot be created is refused, and the echo goes on into
    // the file it went to before.
    char previous[IF_PATH_SIZE];
    // The HTML flag is saved along with the name, because both must be put back together if the
    // new file does not open.
    SWORD previousHTML = r->echoFileHTML;
    strcpy(previous, r->echoFile);
    // InitializeEchoFile gets the record and no path, so the new name has to be in the record
    // before the call.
    strcpy(r->echoFile, text);
    // An empty name has nothing to open, so a set to none cannot fail here.
    if (text[0] != 0 && !InitializeEchoFile(r)) {
        strcpy(r->echoFile, previous);
        r->echoFileHTML = previousHTML;
        // Here %1 is the file asked for, not the variable's name as in the other messages.
        return Error("cannot open \"%1\" for writing", {value});
    }
    return answer;
}

// Stores the name without opening the file, so unlike EchoFile it has nothing to undo.
ALGEB HistoryFile(const Var &, ALGEB name, ALGEB value, IFVars *r)
{
    ALGEB answer;
    const char *text = FileRequest(r->historyFile, name, value, &answer);
    if (text == nullptr)
        return answer;
    // "default" is resolved at once into the field, so a read afterwards gives the resulting path
    // and not the word. The answer was built earlier from the old name.
    if (strcmp(text, "default") == 0)
        DefaultHistoryFile(r->historyFile);
    else
        strcpy(r->historyFile, text);
    return answer;
}

// Length 2 means the COMPLEX node has a single part besides its header, and that part must be the
// immediate integer 1. A number with two parts does not match.
bool IsImaginaryUnit(ALGEB x)
{
    return IsNodeOfType(x, COMPLEX) && DAGLength(x) == 2 && DAGElem(x, 1) == ImmInt(1);
}

ALGEB ImaginaryUnit(const Var &, ALGEB name, ALGEB value, IFVars *r)
{
    ALGEB old = Name(r->imaginaryUnit);
    // Being handed the unit itself counts as a read: the current name is answered and kept.
    if (value == 0 || IsImaginaryUnit(value))
        return old;
    const char *text = TextOf(value);
    if (text == nullptr || strlen(text) >= IF_IMAGINARY_UNIT_SIZE)
        return Error("%1 must be a symbol or a string representing a symbol, of at most %2 characters",
                     {name, NewInteger(IF_IMAGINARY_UNIT_SIZE - 1)});
    strcpy(r->imaginaryUnit, text);
    return old;
}

ALGEB LatexWidth(const Var &, ALGEB name, ALGEB value, IFVars *r)
{
    ALGEB old = Newfloat(r->latexWidth);
    if (value == 0)
        return old;
    double d;
    // The range test is written as a negation so that a NaN, for which both comparisons are false,
    // is refused. d is not looked at when NumberValue fails.
    if (!NumberValue(value, &d) || !(d >= 0 && d <= 100))
        return Error("%1 must be a number in the range %2..%3", {name, Newfloat(0), Newfloat(100)});
    r->latexWidth = d;
    return old;
}

// The symbol infinity and the number IF_INFINITE_COUNT end up as the same count, and CountOf gives
// either back as infinity.
bool RtableCount(ALGEB x, SWORD *out)
{
    if (IsName(x, "infinity")) {
        *out = IF_INFINITE_COUNT;
        return true;
    }
    return IntegerIn(x, 0, IF_INFINITE_COUNT, out);
}

// rtableColumns == -1 records that a single number was set. So 10 stores 10 and -1 and reads as
// 10, while [10, infinity] stores both counts and reads as a list of two.
ALGEB RtableSize(const Var &, ALGEB name, ALGEB value, IFVars *r)
{
    ALGEB old = r->rtableColumns == -1
                    ? CountOf(r->rtableRows, IF_INFINITE_COUNT)
                    : List(Seq({CountOf(r->rtableRows, IF_INFINITE_COUNT),
                                CountOf(r->rtableColumns, IF_INFINITE_COUNT)}));
    if (value == 0)
        return old;
    // columns keeps its -1 unless a pair is given; RtableCount accepts nothing below 0, so a given
    // count cannot be mistaken for it.
    SWORD rows, columns = -1;
    ALGEB pair = ListElements(value);
    bool ok = pair ? ElementCount(pair) == 2 && RtableCount(DAGElem(pair, 1), &rows) &&
                         RtableCount(DAGElem(pair, 2), &columns)
                   : RtableCount(value, &rows);
    // With a pair such as [5, x] the first count has already been read into rows, but that is a
    // local, and the record still holds both old counts.
    if (!ok)
        return Error("%1 must be an integer or two-element list with integers in the range %2..%3",
                     {name, NewInteger(0), NewInteger(IF_INFINITE_COUNT)});
    r->rtableRows = rows;
    r->rtableColumns = columns;
    return old;
}

// NewInteger rather than ImmInt builds each element, as these are arbitrary 32-bit values.
ALGEB IntegerList(const int32_t *values, int n)
{
    ALGEB s = newl2((ALGEB)n + 1, HDR(EXPSEQ));
    for (int i = 0; i < n; i++)
        DAGWords(s)[i + 1] = NewInteger(values[i]);
    return List(s);
}

ALGEB AnsiColour(const Var &, ALGEB name, ALGEB value, IFVars *r)
{
    ALGEB old = IntegerList(r->colourMap, IF_COLOUR_SLOTS);
    if (value == 0)
        return old;
    // The new map is put together here and copied at the end, so an error at any entry leaves the
    // record's whole map in place.
    int32_t map[IF_COLOUR_SLOTS];
    ALGEB elements = ListElements(value);
    if (IsInteger(value)) {
        SWORD scheme;
        // A bare integer picks a preset scheme, counted from 0; a list of one integer sets a
        // colour instead.
        if (!IntegerIn(value, 0, IF_COLOUR_SCHEMES - 1, &scheme))
            return Error("%1 color map number must be in the range 0..%2",
                         {name, NewInteger(IF_COLOUR_SCHEMES - 1)});
        SetColourScheme(map, (int)scheme);
    } else if (elements) {
        ALGEB n = ElementCount(elements);
        if (n > IF_COLOUR_SLOTS)
            return Error("%1 list can have at most %2 entries", {name, NewInteger(IF_COLOUR_SLOTS)});
        // Runs over all slots, not just the given entries: a list of two sets slots 0 and 1 and
        // makes the rest unset. An empty list therefore unsets the whole map.
        for (ALGEB i = 0; i < IF_COLOUR_SLOTS; i++) {
            SWORD c = IF_COLOUR_UNSET;
            if (i < n) {
                ALGEB e = DAGElem(elements, i + 1);
                if (!IsInteger(e))
                    return Error("%1 must be an integer or list of integers", {name});
                if (!IntegerIn(e, -1, 65535, &c))
                    return Error("%1 values must be in the range -1..65535", {name});
            }
            map[i] = (int32_t)c;
        }
    } else {
        return Error("%1 must be an integer or list of integers", {name});
    }
    memcpy(r->colourMap, map, sizeof map);
    // Choosing colours also switches on the flag that "ansi" reads and sets.
    r->ansiColour = 1;
    return old;
}

// Unlike the SPECIAL rows this one has an offset, so that preplot and postplot share the handler.
// Bytes read back as 0..255, whatever sign they were set with.
ALGEB PlotBytes(const Var &v, ALGEB name, ALGEB value, IFVars *r)
{
    IFPlotBytes &field = *reinterpret_cast<IFPlotBytes *>(reinterpret_cast<char *>(r) + v.field);
    // A count set by hand beyond the bytes there are reads as all of them.
    int count = field.count < (int)IF_PLOT_BYTES ? field.count : (int)IF_PLOT_BYTES;
    int32_t values[IF_PLOT_BYTES];
    for (int i = 0; i < count; i++)
        values[i] = field.bytes[i];
    ALGEB old = IntegerList(values, count);
    if (value == 0)
        return old;
    // Starts with no bytes and is copied over the field at the end, so a refused element changes
    // nothing.
    IFPlotBytes next = {};
    ALGEB elements = ListElements(value);
    if (elements) {
        ALGEB n = ElementCount(elements);
        if (n > IF_PLOT_BYTES)
            return Error("%1 list can have at most %2 entries", {name, NewInteger(IF_PLOT_BYTES)});
        for (ALGEB i = 0; i < n; i++) {
            ALGEB e = DAGElem(elements, i + 1);
            SWORD b;
            if (!IsInteger(e))
                return Error("%1 must be a list of small integers", {name});
            if (!IntegerIn(e, -128, 255, &b))
                return Error("%1 values must be in the range -128..255", {name});
            // Negative values become the byte with the same bits: -1 is stored as 255 and -128 as
            // 128.
            next.bytes[i] = (unsigned char)(b & 0xff);
        }
        next.count = (unsigned char)n;
    } else if (!IsNodeOfType(value, STRING) || NodeText(value)[0] != 0) {
        // Besides a list, the empty STRING is let through; it leaves next without bytes, just as
        // an empty list does.
        return Error("%1 must be a list of small integers", {name});
    }
    field = next;
    return old;
}

ALGEB ColourSequence(int slot)
{
    char buffer[COLOUR_SEQUENCE_SIZE];
    ColourToANSI(buffer, slot);
    return String(buffer);
}

// Answers a read with the sequences of all slots, as a bare sequence and not a LIST. A set changes
// nothing: its value picks one slot. The record is not used, since ColourToANSI works from its own
// map.
ALGEB GetAnsi(const Var &, ALGEB name, ALGEB value, IFVars *)
{
    if (value == 0) {
        ALGEB s = newl2(IF_COLOUR_SLOTS + 1, HDR(EXPSEQ));
        for (int i = 0; i < IF_COLOUR_SLOTS; i++)
            DAGWords(s)[i + 1] = ColourSequence(i);
        return s;
    }
    SWORD n;
    // Slots are counted from 1 in requests and from 0 in the map, so a value of 1 gives slot 0,
    // the normal colour.
    if (!IntegerIn(value, 1, IF_COLOUR_SLOTS, &n))
        return Error("%1 expects a value from 1 to %2", {name, NewInteger(IF_COLOUR_SLOTS)});
    return ColourSequence((int)(n - 1));
}

// Takes a text, or a list of text and start state. The text "ab" with its quotes in it gives [20,
// 20, 20, 20]. With the closing quote left out and the state 0 beside it, the answer is [20, 20,
// 20], 1, where 1 is the state to send with the next line.
ALGEB Highlight(const Var &, ALGEB name, ALGEB value, IFVars *)
{
    const char *text = value ? TextOf(value) : nullptr;
    SWORD state = 0;
    ALGEB pair = value ? ListElements(value) : 0;
    if (pair) {
        if (ElementCount(pair) != 2 || (text = TextOf(DAGElem(pair, 1))) == nullptr ||
            !IsImmInt(DAGElem(pair, 2)))
            return Error("list value for %1 must contain a symbol or string, and a small integer", {name});
        // The state comes from the kernel: only the highlighter's own states
        // may reach it.
        state = ImmValue(DAGElem(pair, 2));
        state = state < (SWORD)HL_NORMAL ? (SWORD)HL_NORMAL : state > (SWORD)HL_COMMENT ? (SWORD)HL_COMMENT : state;
    } else if (text == nullptr) {
        // A plain read ends here too, since there is no text to colour without a value.
        return Error("value for %1 must be a symbol, string, or list", {name});
    }
    size_t n = strlen(text);
    // HighlightLine takes its length as an int and writes one class more than that, so n + 1 must
    // still fit an int.
    if (n > 0x7ffffffe)
        return Error("value for %1 must be a symbol, string, or list", {name});
    // One byte more than the text, for the class HighlightLine writes at the end position.
    char *classes = static_cast<char *>(malloc(n + 1));
    if (classes == nullptr)
        MemoryExhausted();
    int end = HighlightLine(text, classes, 0, (int)n, (int)state);
    // The class of the end position is left out of the answer. Each class goes out plus one, so
    // the numbers are those that getansi takes: a string's 19 becomes 20.
    ALGEB s = newl2((ALGEB)n + 1, HDR(EXPSEQ));
    for (size_t i = 0; i < n; i++)
        DAGWords(s)[i + 1] = ImmInt((unsigned char)classes[i] + 1);
    free(classes);
    // The end state goes back only to a caller who sent a start state; a plain text gets the bare
    // list.
    return pair ? Seq({List(s), ImmInt(end)}) : List(s);
}

// A set answers with the setting after it, not the one before. A text other than the three names
// leaves the setting and gets it back as the answer.
ALGEB HelpBrowser(const Var &, ALGEB name, ALGEB value, IFVars *r)
{
    if (value != 0) {
        const char *text = TextOf(value);
        if (text == nullptr)
            return Error("this interface only supports \"standard\" and \"text\" %1", {name});
        if (strcmp(text, "standard") == 0)
            r->helpBrowser = 's';
        else if (strcmp(text, "classic") == 0)
            r->helpBrowser = 'c';
        else if (strcmp(text, "text") == 0)
            r->helpBrowser = 't';
    }
    return Name(r->helpBrowser == 'c' ? "classic" : r->helpBrowser == 's' ? "standard" : "text");
}

// extended can be read if the record holds it, but not set here. A set answers standard, the new
// value, as HelpBrowser does.
ALGEB Typesetting(const Var &, ALGEB name, ALGEB value, IFVars *r)
{
    if (value == 0)
        return Name(r->typesetting == 'e' ? "extended" : "standard");
    if (!IsText(value, "standard"))
        return Error("this interface only supports \"standard\" %1", {name});
    r->typesetting = 's';
    return Name("standard");
}

ALGEB UseClientJVM(const Var &, ALGEB name, ALGEB value, IFVars *r)
{
    return value ? Error(CANNOT_BE_SET, {name}) : Bool(r->useClientJVM);
}

ALGEB Version(const Var &, ALGEB name, ALGEB value, IFVars *)
{
    return value ? Error(CANNOT_BE_SET, {name}) : Name(GetInterfaceVersion());
}

// Both reads and sets are refused, with different messages. %1 shows the spelling that was asked
// for, because name is the request's own node.
ALGEB ShowColours(const Var &, ALGEB name, ALGEB value, IFVars *)
{
    return Error(value ? CANNOT_BE_SET : "%1 is not supported in this interface", {name});
}

#define F(field) offsetof(IFVars, field)
// The 0 and 1 merely fill the row, as BoolVar knows its two values itself.
#define BOOLV(n, field) {n, BoolVar, F(field), 0, 1}
#define INTV(n, field, lo, hi) {n, IntVar, F(field), lo, hi}
#define INFV(n, field, lo, hi, inf) {n, IntVar, F(field), lo, hi, inf}
// sizeof gives the room for the text only if the member is a char array; for a pointer it would be
// the pointer's size, which is one reason plotoptions has a handler of its own.
#define TEXTV(n, field, str) {n, TextVar, F(field), 0, (SWORD)sizeof(IFVars::field), NO_INFINITY, false, str}
// The offset 0 is a filler: these handlers name their fields directly or use none.
#define SPECIAL(n, handler) {n, handler, 0, 0, 0}

// Searched from the top, with the first match taken. Several names may share a field, as labelling
// and labeling do, and then a set through one shows in the other.
const Var VARIABLES[] = {
    BOOLV("ansi", ansiColour),
    BOOLV("ansiedit", ansiEditing),
    BOOLV("ansilprint", ansiLinePrint),
    BOOLV("compactdisplay", compactDisplay),
    BOOLV("errorcursor", errorCursor),
    BOOLV("fakecursor", fakeCursor),
    BOOLV("historytimestamp", historyTimeStamp),
    BOOLV("incompletestringwarning", incompleteStringWarning),
    BOOLV("labelling", labelling),
    BOOLV("labeling", labelling),
    BOOLV("longdelim", longDelimiter),
    BOOLV("numberlines", numberLines),
    BOOLV("paging", paging),
    BOOLV("quiet", quiet),
    BOOLV("scientificx", scientificX),
    BOOLV("trailingsemicolon", trailingSemicolon),
    INTV("echo", echo, 0, 4),
    INTV("errorbreak", errorBreak, 0, 3),
    INTV("status", status, 0, 2),
    INTV("showassumed", showAssumed, 0, 2),
    INTV("warnlevel", warningLevel, 0, 4),
    INTV("verboseproc", verboseProcedures, 0, 3),
    INTV("displayprecision", displayPrecision, -1, 100),
    INTV("indentamount", indentAmount, 0, IF_INFINITE_COUNT),
    INTV("labelwidth", labelWidth, 0, IF_INFINITE_COUNT),
    INTV("historysize", historySize, 0, 1000000),
    INTV("elisiondigitsbefore", elisionDigitsBefore, 0, 1000000),
    INTV("elisiondigitsafter", elisionDigitsAfter, 0, 1000000),
    INTV("elisiontermsbefore", elisionTermsBefore, 0, 1000000),
    INTV("elisiontermsafter", elisionTermsAfter, 0, 1000000),
    INFV("elisiondigitsthreshold", elisionDigitsThreshold, 0, 1000000, IF_INFINITE_COUNT),
    INFV("elisiontermsthreshold", elisionTermsThreshold, 0, 1000000, IF_INFINITE_COUNT),
    INFV("screenheight", screenHeight, 1, 9999, 9999),
    INFV("screenwidth", screenWidth, 10, 9999, 0),
    {"prettyprint", IntVar, F(prettyPrint), -2, 3, NO_INFINITY, true},
    TEXTV("prompt", prompt, false),
    TEXTV("plotoutput", plotOutput, false),
    TEXTV("currentdir", currentDirectory, true),
    TEXTV("worksheetdir", worksheetDirectory, true),
    SPECIAL("plotdevice", PlotDevice),
    SPECIAL("plotoptions", PlotOptions),
    SPECIAL("echofile", EchoFile),
    SPECIAL("historyfile", HistoryFile),
    SPECIAL("imaginaryunit", ImaginaryUnit),
    SPECIAL("latexwidth", LatexWidth),
    SPECIAL("rtablesize", RtableSize),
    SPECIAL("ansicolor", AnsiColour),
    SPECIAL("ansicolour", AnsiColour),
    {"preplot", PlotBytes, F(prePlot), 0, 0},
    {"postplot", PlotBytes, F(postPlot), 0, 0},
    SPECIAL("getansi", GetAnsi),
    SPECIAL("highlight", Highlight),
    SPECIAL("helpbrowser", HelpBrowser),
    SPECIAL("typesetting", Typesetting),
    SPECIAL("useclientjvm", UseClientJVM),
    SPECIAL("version", Version),
    SPECIAL("showcolors", ShowColours),
    SPECIAL("showtermcolors", ShowColours),
    SPECIAL("showcolours", ShowColours),
    SPECIAL("showtermcolours", ShowColours),
};

const char SET_SHAPE[] = "INTERFACE_SET stream expects a name and value";
const char GET_SHAPE[] = "INTERFACE_GET stream expects a name";

} // namespace

// The way to the table for all the calls below. Names must match exactly, case included. The type
// is tested first because NodeText is for nodes with text; anything that is no NAME falls through
// to the error.
ALGEB interfacevar(ALGEB name, ALGEB value, IFVars *record)
{
    if (IsNodeOfType(name, NAME))
        for (const Var &v : VARIABLES)
            if (strcmp(v.name, NodeText(name)) == 0)
                return v.handler(v, name, value, record);
    return Error("unknown interface variable, %1", {name});
}

extern "C" ALGEB setinterface1(ALGEB name, ALGEB value, IFVars *record)
{
    // A value of 0 would reach the handler as a read, so a set without a value is refused here.
    if (value == 0)
        return Error(SET_SHAPE, {});
    return interfacevar(name, value, record);
}

extern "C" ALGEB setinterface(ALGEB arguments, IFVars *record)
{
    if (!IsNodeOfType(arguments, EXPSEQ))
        return Error(SET_SHAPE, {});
    ALGEB n = ElementCount(arguments);
    // The form name, value: the value may be anything, even an equation. Two equations do not
    // match, as the first element is then no NAME, and go to the loop below.
    if (n == 2 && IsNodeOfType(DAGElem(arguments, 1), NAME))
        return interfacevar(DAGElem(arguments, 1), DAGElem(arguments, 2), record);
    // One answer for each equation, in the same order. A value that a handler refuses puts its
    // ERROR node in that place and the following equations are still carried out.
    ALGEB results = newl2(n + 1, HDR(EXPSEQ));
    for (ALGEB i = 1; i <= n; i++) {
        ALGEB e = DAGElem(arguments, i);
        if (!IsNodeOfType(e, EQUATION) || !IsNodeOfType(DAGElem(e, 1), NAME))
            return Error(SET_SHAPE, {});
        DAGWords(results)[i] = interfacevar(DAGElem(e, 1), DAGElem(e, 2), record);
    }
    return results;
}

extern "C" ALGEB getinterface(ALGEB arguments, IFVars *record)
{
    if (!IsNodeOfType(arguments, EXPSEQ) || ElementCount(arguments) == 0)
        return Error(GET_SHAPE, {});
    ALGEB n = ElementCount(arguments);
    // All names are checked before any is read, so a malformed request gets one error and no
    // partial answer. An unknown name passes this check and gets an ERROR in its own place.
    for (ALGEB i = 1; i <= n; i++)
        if (!IsNodeOfType(DAGElem(arguments, i), NAME))
            return Error(GET_SHAPE, {});
    // A single name is answered with the bare value, not with a sequence of one.
    if (n == 1)
        return interfacevar(DAGElem(arguments, 1), 0, record);
    ALGEB results = newl2(n + 1, HDR(EXPSEQ));
    for (ALGEB i = 1; i <= n; i++)
        DAGWords(results)[i] = interfacevar(DAGElem(arguments, i), 0, record);
    return results;
}

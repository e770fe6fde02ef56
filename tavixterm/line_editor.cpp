/*
** The console line editor. One loop per line: redisplay, read a key, act on
** it. Keys act on the record ttyEditor; the display compares the window of
** the line with a shadow of what the console shows and rewrites only the
** cells that differ, moving the console cursor with backspaces (or a
** carriage return and the prompt when that is shorter), so it works on any
** console without cursor-addressing sequences and costs a few bytes a key
** even at the end of a long coloured line.
**
** Commands of command mode that repeat an editing key (w, b, x, X, s, j, k)
** call that key's action directly rather than typing it ahead: keys already
** waiting in the queue keep their order.
*/
#include "tavixterm/line_buffer.h"
#include "tavixterm/line_editor.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "connection/colours.h"
#include "connection/ifvars.h"
#include "core/errors.h"
#include "core/utf8.h"
#include "host/console.h"
#include "host/console_info.h"
#include "tavixterm/commands.h"
#include "tavixterm/completion.h"
#include "tavixterm/history.h"
#include "tavixterm/keys.h"
#include "tavixterm/output.h"
#include "tavixterm/state.h"

LineEditor ttyEditor;

namespace {

void consoleWriter(void *, int ch)
{
    ttyPutChar(TTY_CONSOLE, ch);
}

int consoleColumns()
{
    int columns = 0, rows = 0;
    return host_console_window_size(&columns, &rows) ? columns : 0;
}

} // namespace

TtyCharWriter ttyEditWriter = consoleWriter;
void *ttyEditWriterData = nullptr;
int (*ttyEditConsoleColumns)(void) = consoleColumns;
int ttyEditLatexFilter = 0;
int (*ttyEditLatexSpecial)(char *line) = nullptr;

namespace {

LineEditor &E = ttyEditor;

enum { KEY_END = -1 };
enum Outcome { GO_ON, FINISH, OLDER, NEWER, SEARCH, QUIT };
enum { DEFAULT_CLASS = 7, PROMPT_CLASS = 6, FAKE_CURSOR_CLASS = 5, STEP_WIDTH_UNSET = 16380 };

const char *const kWorksheetError =
    "unexpected input.  A Tavix WorkSheet (.tws) file cannot be read by this version of Tavix";

// The prompt the current line is edited under, and what a redraw shows of
// it again (its last line, without what draws nothing) with the columns it
// takes.
char g_prompt[IF_PROMPT_SIZE + 8];
char g_tail[IF_PROMPT_SIZE + 8];
int g_tailLength = 0;
int g_allowCompletion = 0;
int g_deletePending = 0;     // d waits for its motion
int g_findPending = 0;       // f or F waits for its character
int g_findBytes = 0;         // bytes of that character already typed
uint32_t g_findTyped = 0;    // and the bytes themselves, the first lowest
int g_skipBytes = 0;         // bytes still to come of a character a command took
int g_replaceOne = 0;        // r: one character, then command mode
int g_arrowDigits = 0;
int g_fakeCursorShown = 0;
int g_typedHalf = 0;         // the last key began or continued a character not yet whole
int g_refusedBytes = 0;      // continuation bytes of a character refused for want of room
bool g_noScreenWidth = false; // the window's width is the line's limit, not the console's

void put(int ch) { ttyEditWriter(ttyEditWriterData, ch); }

void putText(const char *text)
{
    while (*text != '\0')
        put((unsigned char)*text++);
}

void bell() { put(7); }

bool colourOn() { return defaultLumoVariables.ansiColour && defaultLumoVariables.ansiEditing; }

void setColour(int slot)
{
    if (!colourOn() || E.terminalColour == slot)
        return;
    char sequence[COLOUR_SEQUENCE_SIZE];
    ColourToANSI(sequence, slot);
    putText(sequence);
    E.terminalColour = slot;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
// Every byte of a character of several UTF-8 bytes counts as a letter, as
// names are read: a word of them is one word, not a run of punctuation.
bool isWord(char c) { return isalnum((unsigned char)c) || c == '_' || (unsigned char)c >= 0x80; }

// ---- characters ---------------------------------------------------------
// A character is a UTF-8 code point: a lead byte and the continuation bytes
// it announces. It takes one column, as everywhere in the system, and the
// cursor, the window and the finished screen lines move by whole
// characters, so that none is cut in half, on the screen or in the line. A
// byte that begins no sequence (a stray continuation byte, one of Latin-1)
// is a character of its own.

// The end of the character that begins at i; past the end of the line
// every column is a blank of its own.
int nextChar(int i)
{
    if (i >= E.length)
        return i + 1;
    return i + (int)utf8CharacterBytes(E.line, (size_t)E.length, (size_t)i);
}

// The start of the character that holds byte i.
int charStart(int i)
{
    if (i <= 0 || i >= E.length)
        return i;
    for (int k = i; k >= 0 && k > i - 4; k--)
        if (!utf8Continuation(E.line[k]))
            return nextChar(k) > i ? k : i;
    return i;
}

int previousChar(int i) { return i > 0 ? charStart(i - 1) : 0; }

int columnsBetween(int from, int to)
{
    int n = 0;
    for (int i = from; i < to; i = nextChar(i))
        n++;
    return n;
}

// The character just typed still waits for continuation bytes.
bool typedHalf()
{
    if (E.cursor == 0)
        return false;
    int k = charStart(E.cursor - 1);
    return (int)utf8LeadLength((unsigned char)E.line[k]) > E.cursor - k;
}

// The bytes of the character that begins at i, the first lowest.
uint32_t charBytes(int i)
{
    uint32_t bytes = 0;
    int end = nextChar(i);
    for (int k = i; k < end; k++)
        bytes |= (uint32_t)(unsigned char)E.line[k] << (8 * (k - i));
    return bytes;
}

// A text longer than a line (a history entry read from a script or a file
// written elsewhere) is cut to the limit between two characters, not in
// the middle of one.
void setLine(const char *text)
{
    size_t n = utf8Cut(text, strlen(text), EDIT_LINE_MAX);
    memmove(E.line, text, n);
    E.line[n] = '\0';
    E.length = (int)n;
    if (n > 0)
        E.hadText = 1;
}

// ---- display ------------------------------------------------------------

// The byte index of each column of the window.
int g_columnAt[EDIT_LINE_SIZE];

// Whether a character of several bytes is one a console draws: a sequence
// cut short, a stray continuation byte, an overlong form, a surrogate or a
// code point past U+10FFFF is dropped by some consoles and drawn in a
// width of their own by others, and the columns after it would no longer
// be where the shadow has them.
bool drawable(uint32_t bytes, int n)
{
    unsigned char lead = bytes & 0xFF;
    if (n != (int)utf8LeadLength(lead) || lead < 0xC2 || lead > 0xF4)
        return false;
    uint32_t code = lead & (0x7F >> n);
    for (int k = 1; k < n; k++)
        code = code << 6 | ((bytes >> (8 * k)) & 0x3F);
    static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    return code >= least[n] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

// A column's character as the shadow holds it: control characters (C1 ones
// too) show as blanks, bytes that make no character a console draws as "?".
uint32_t cellChar(int index)
{
    if (index >= E.length)
        return ' ';
    unsigned char lead = (unsigned char)E.line[index];
    if (lead < 32 || lead == 127)
        return ' ';
    if (lead < 128)
        return lead;
    uint32_t bytes = charBytes(index);
    if (!drawable(bytes, nextChar(index) - index))
        return '?';
    return lead == 0xC2 && ((bytes >> 8) & 0xFF) < 0xA0 ? ' ' : bytes;
}

void putCell(uint32_t cell)
{
    for (; cell != 0; cell >>= 8)
        put((int)(cell & 0xFF));
}

int cellColour(int index)
{
    if (!colourOn())
        return 0;
    return index < E.length ? (int)E.colours[index] : (int)DEFAULT_CLASS;
}

void writeCell(int column)
{
    setColour(E.shadowColours[column]);
    putCell(E.shadowChars[column]);
}

// The console shows the prompt and nothing after it.
void blankShadow()
{
    for (int c = 0; c < E.width; c++)
        E.shadowChars[c] = ' ';
    memset(E.shadowColours, colourOn() ? (int)DEFAULT_CLASS : 0, (size_t)E.width);
    E.screenColumn = 0;
}

void showPromptAgain()
{
    ttyShowPrompt(g_tail);
    E.terminalColour = colourOn() ? DEFAULT_CLASS : -1;
}

// Moves the console cursor to a column of the window whose cells the shadow
// holds.
void moveTo(int column)
{
    if (column < E.screenColumn) {
        int back = E.screenColumn - column;
        if (back > 1 + g_tailLength + column) {
            showPromptAgain();
            for (int c = 0; c < column; c++)
                writeCell(c);
        } else {
            for (int i = 0; i < back; i++)
                put('\b');
        }
    } else {
        for (int c = E.screenColumn; c < column; c++)
            writeCell(c);
    }
    E.screenColumn = column;
}

// Writes the characters of line[from, to) as finished screen lines, each
// after the prompt and ending in a backslash; the console cursor is at the
// window's column 0.
void finishedLines(int from, int to)
{
    int piece = E.width > 1 ? E.width - 1 : 1;
    for (int at = from; at < to;) {
        int n = 0;
        for (; n < piece && at < to; n++, at = nextChar(at)) {
            setColour(cellColour(at));
            putCell(cellChar(at));
        }
        setColour(DEFAULT_CLASS);
        put('\\');
        for (int i = n + 1; i < E.width; i++)
            put(' ');
        put('\n');
        showPromptAgain();
    }
}

void moveWindow()
{
    int width = E.width;
    int half = width / 2 > 0 ? width / 2 : 1;
    // Edits left of the window may have left its start inside a character.
    int from = charStart(E.windowStart);
    int start = from;
    while (E.cursor < start)
        for (int n = 0; n < half && start > 0; n++)
            start = previousChar(start);
    int beyond = columnsBetween(start, E.cursor);
    while (beyond >= width && start + width < EDIT_LINE_SIZE) {
        for (int n = 0; n < half; n++)
            start = nextChar(start);
        beyond -= half;
    }
    if (start > EDIT_LINE_MAX - width)
        start = charStart(EDIT_LINE_MAX - width > 0 ? EDIT_LINE_MAX - width : 0);
    if (start == from) {
        E.windowStart = start;
        return;
    }
    if (start > from) {
        moveTo(0);
        finishedLines(from, start);
    } else {
        setColour(DEFAULT_CLASS);
        putText("\n----\n");
        showPromptAgain();
        finishedLines(0, start);
    }
    E.windowStart = start;
    blankShadow();
}

// The line as it was last coloured. Colouring looks at the whole line, and
// a key that changed nothing (a byte refused at the limit, one of a paste
// far longer than a line) must not pay for it again.
char g_coloured[EDIT_LINE_SIZE];
int g_colouredLength = -1;
int g_colouredState = 0;

void redisplay()
{
    if (colourOn() && (g_colouredLength != E.length || g_colouredState != E.lexState ||
                       memcmp(g_coloured, E.line, (size_t)E.length) != 0)) {
        syntaxClassify(E.line, E.colours, DEFAULT_CLASS, E.length, E.lexState);
        memcpy(g_coloured, E.line, (size_t)E.length);
        g_colouredLength = E.length;
        g_colouredState = E.lexState;
    }
    moveWindow();
    int first = -1, last = -1;
    int index = E.windowStart;
    for (int c = 0; c < E.width; c++, index = nextChar(index)) {
        g_columnAt[c] = index;
        // Blanks past the end need no colour of their own.
        if (E.shadowChars[c] != cellChar(index) || (index < E.length && E.shadowColours[c] != cellColour(index))) {
            if (first < 0)
                first = c;
            last = c;
        }
    }
    if (first >= 0) {
        moveTo(first);
        for (int c = first; c <= last; c++) {
            E.shadowChars[c] = cellChar(g_columnAt[c]);
            E.shadowColours[c] = (char)cellColour(g_columnAt[c]);
            writeCell(c);
        }
        E.screenColumn = last + 1;
    }
    int target = columnsBetween(E.windowStart, E.cursor);
    moveTo(target < E.width ? target : E.width - 1);
}

// The prompt and the whole window again, on the line the console is on.
// With no screen width the window is as wide as the longest line, far wider
// than any console: blanking all of it would scroll the line, and a list
// of completions above it, out of sight. Then only the cells that the
// editor has drawn or that the line now covers are written again.
void redrawAll()
{
    showPromptAgain();
    int cells = E.width;
    if (g_noScreenWidth) {
        cells = 0;
        for (int c = 0; c < E.width; c++)
            if (E.shadowChars[c] != ' ')
                cells = c + 1;
        int line = columnsBetween(E.windowStart, E.length);
        if (cells < line)
            cells = line < E.width ? line : E.width;
    }
    memset(E.shadowChars, 0, sizeof E.shadowChars[0] * (size_t)cells);
    E.screenColumn = 0;
    redisplay();
}

// The cell under the cursor in the cursor's colour, or back in its own.
void fakeCursor(bool on)
{
    if (!on && !g_fakeCursorShown)
        return;
    if (on && !(defaultLumoVariables.fakeCursor && host_console_present()))
        return;
    int column = E.screenColumn;
    if (column >= E.width)
        return;
    g_fakeCursorShown = on;
    if (colourOn()) {
        setColour(on ? (int)FAKE_CURSOR_CLASS : (int)E.shadowColours[column]);
        putCell(E.shadowChars[column]);
    } else {
        const HostAttributeSink *console = host_console_output();
        uint16_t attribute = 0;
        fflush(stdout);
        bool known = console->read(console->data, &attribute) != 0;
        if (on && known)
            console->write(console->data, (uint16_t)(attribute ^ 0x77));
        putCell(E.shadowChars[column]);
        fflush(stdout);
        if (on && known)
            console->write(console->data, attribute);
    }
    put('\b');
}

// ---- editing ------------------------------------------------------------

void insertChar(int ch)
{
    char c = (char)ch;
    if (utf8Continuation(c) && g_refusedBytes > 0) {
        g_refusedBytes--;
        return;
    }
    g_refusedBytes = 0;
    // Overwriting takes the whole character under the cursor; the bytes
    // that continue the one typed go in after its first.
    int replaced = !E.insert && E.cursor < E.length && !utf8Continuation(c) ? nextChar(E.cursor) - E.cursor : 0;
    int need = utf8Continuation(c) ? 1 : (int)utf8LeadLength((unsigned char)c);
    if (E.length - replaced + need > EDIT_LINE_MAX) {
        bell();
        g_refusedBytes = need - 1; // a half character would stand alone
        return;
    }
    if (replaced > 0) {
        memmove(E.line + E.cursor, E.line + E.cursor + replaced, (size_t)(E.length - E.cursor - replaced + 1));
        E.length -= replaced;
    }
    memmove(E.line + E.cursor + 1, E.line + E.cursor, (size_t)(E.length - E.cursor + 1));
    E.line[E.cursor++] = c;
    E.length++;
    E.hadText = 1;
    g_typedHalf = typedHalf();
}

// Deletes the character that begins at at.
void deleteAt(int at)
{
    if (at < 0 || at >= E.length)
        return;
    int end = nextChar(at);
    memmove(E.line + at, E.line + end, (size_t)(E.length - end + 1));
    E.length -= end - at;
}

void deleteUnder() { deleteAt(E.cursor); }

void deleteBefore()
{
    if (E.cursor > 0) {
        E.cursor = previousChar(E.cursor);
        deleteAt(E.cursor);
    }
}

void killToEnd()
{
    E.length = E.cursor;
    E.line[E.length] = '\0';
}

void emptyLine()
{
    E.length = E.cursor = 0;
    E.line[0] = '\0';
}

void wordRight()
{
    if (E.cursor < E.length) {
        bool word = isWord(E.line[E.cursor]);
        while (E.cursor < E.length && isWord(E.line[E.cursor]) == word)
            E.cursor++;
    }
    while (E.cursor < E.length && isBlank(E.line[E.cursor]))
        E.cursor++;
}

void wordLeft()
{
    while (E.cursor > 0 && isBlank(E.line[E.cursor - 1]))
        E.cursor--;
    if (E.cursor > 0) {
        bool word = isWord(E.line[E.cursor - 1]);
        while (E.cursor > 0 && isWord(E.line[E.cursor - 1]) == word)
            E.cursor--;
    }
}

void matchBracket()
{
    const char *open = "([{", *close = ")]}";
    char c = E.cursor < E.length ? E.line[E.cursor] : '\0';
    int step = c != '\0' && strchr(open, c) ? 1 : c != '\0' && strchr(close, c) ? -1 : 0;
    if (step == 0) {
        bell();
        return;
    }
    int depth = 0;
    for (int i = E.cursor; i >= 0 && i < E.length; i += step) {
        char d = E.line[i];
        if (strchr(open, d))
            depth += step;
        else if (strchr(close, d))
            depth -= step;
        if (depth == 0) {
            E.cursor = i;
            return;
        }
    }
    bell();
}

void undoLine()
{
    setLine(E.undo);
    if (E.cursor > E.length)
        E.cursor = E.length;
    E.cursor = charStart(E.cursor);
}

void indent()
{
    SWORD amount = defaultLumoVariables.indentAmount;
    int tab = amount >= 1 && amount <= 8 ? (int)amount : 8;
    do
        insertChar(' ');
    while (columnsBetween(0, E.cursor) % tab != 0 && (E.length < EDIT_LINE_MAX || (!E.insert && E.cursor < E.length)));
}

// Steps by characters and compares whole ones: a character of several
// bytes must not match another that merely shares its first byte.
void find(int forward, int count)
{
    if (E.findChar == 0)
        return;
    int at = E.cursor;
    for (int n = 0; n < count; n++) {
        int i = at;
        do {
            if (forward ? i >= E.length : i <= 0)
                return;
            i = forward ? nextChar(i) : previousChar(i);
        } while (i >= E.length || charBytes(i) != E.findChar);
        at = i;
    }
    E.cursor = at;
}

// Ctrl-D and Ctrl-Z on a line that never held text end the run.
bool endsInput()
{
    return E.length == 0 && !E.hadText && defaultLumoVariables.filterMode;
}

Outcome complete(bool listMode)
{
    if (!g_allowCompletion) {
        if (!listMode)
            bell();
        return GO_ON;
    }
    // A list is written in the normal colour, not in that of the last
    // character drawn: a keyword's or a string's.
    if (listMode)
        setColour(COLOUR_NORMAL);
    int replied = ttyComplete(E.cursor, listMode);
    if (!replied && !listMode)
        bell();
    if (replied && listMode) {
        E.terminalColour = -1;
        redrawAll();
    }
    return GO_ON;
}

// The keys that act the same in every editing state; -1: not one of them.
int tableKey(int key, Outcome *outcome)
{
    *outcome = GO_ON;
    switch (key) {
    case 1: E.cursor = 0; break;
    case 2: E.cursor = previousChar(E.cursor); break;
    case 4:
        if (endsInput())
            *outcome = QUIT;
        else
            deleteUnder();
        break;
    case 26:
        if (endsInput())
            *outcome = QUIT;
        break;
    case 5: E.cursor = E.length; break;
    case 10: *outcome = FINISH; break;
    case 6: if (E.cursor < E.length) E.cursor = nextChar(E.cursor); break;
    case 7: case 24: emptyLine(); break;
    case 8: case 127: deleteBefore(); break;
    case 9:
        if (E.cursor > 0 && !isBlank(E.line[E.cursor - 1]))
            *outcome = complete(false);
        else
            indent();
        break;
    case 11: killToEnd(); break;
    case 12: redrawAll(); break;
    case 14: *outcome = NEWER; break;
    case 16: *outcome = OLDER; break;
    case 18: *outcome = SEARCH; break;
    case 20: *outcome = complete(true); break;
    case 21: undoLine(); break;
    case 22:
        if (E.state == EDIT_COMMAND || E.state == EDIT_AFTER_ESC) {
            E.state = EDIT_INSERT;
            E.insert = 1;
        } else {
            E.insert = !E.insert;
        }
        break;
    case 23: wordRight(); break;
    case 25: wordLeft(); break;
    case 27: E.state = E.state == EDIT_INSERT ? EDIT_COMMAND : EDIT_AFTER_ESC; break;
    case 29: matchBracket(); break;
    default: return -1;
    }
    return 0;
}

Outcome arrowLetter(int key)
{
    int back = E.state == EDIT_ESC_ARROW ? EDIT_COMMAND : EDIT_INSERT;
    if (key >= '0' && key <= '9') {
        g_arrowDigits = 1;
        return GO_ON;
    }
    Outcome outcome = GO_ON;
    if (g_arrowDigits) {
        if (key == '~')
            bell();
    } else {
        switch (key) {
        case 'A': outcome = OLDER; break;
        case 'B': outcome = NEWER; break;
        case 'C': if (E.cursor < E.length) E.cursor = nextChar(E.cursor); break;
        case 'D': E.cursor = previousChar(E.cursor); break;
        case 'H': E.cursor = 0; break;
        default: bell(); break;
        }
    }
    g_arrowDigits = 0;
    E.state = back;
    return outcome;
}

void navigate(Outcome how);

Outcome command(int key)
{
    E.insert = 1;
    // An r that Esc took back to command mode has no character left to take.
    g_replaceOne = 0;
    int count = E.count > 0 ? E.count : 1;
    E.count = 0;
    Outcome outcome = GO_ON;
    switch (key) {
    case ' ': case 'l':
        for (int i = 0; i < count && E.cursor < E.length; i++)
            E.cursor = nextChar(E.cursor);
        break;
    case 'h':
        for (int i = 0; i < count && E.cursor > 0; i++)
            E.cursor = previousChar(E.cursor);
        break;
    case '0': case '^': E.cursor = 0; break;
    case '$': if (E.length > 0) E.cursor = previousChar(E.length); break;
    case 'w': for (int i = 0; i < count; i++) wordRight(); break;
    case 'b': for (int i = 0; i < count; i++) wordLeft(); break;
    case 'x': case 's':
        for (int i = 0; i < count && E.length > 0; i++)
            deleteUnder();
        if (key == 's')
            E.state = EDIT_INSERT;
        break;
    case 'X': for (int i = 0; i < count; i++) deleteBefore(); break;
    case 'S': emptyLine(); E.state = EDIT_INSERT; break;
    case 'D': killToEnd(); E.cursor = previousChar(E.cursor); break;
    case 'C': killToEnd(); E.state = EDIT_INSERT; break;
    case 'd': g_deletePending = count; break;
    case 'i': E.state = EDIT_INSERT; break;
    case 'a': if (E.cursor < E.length) E.cursor = nextChar(E.cursor); E.state = EDIT_INSERT; break;
    case 'I': E.cursor = 0; E.state = EDIT_INSERT; break;
    case 'A': E.cursor = E.length; E.state = EDIT_INSERT; break;
    case 'r': g_replaceOne = 1; E.insert = 0; E.state = EDIT_INSERT; break;
    case 'R': E.insert = 0; E.state = EDIT_INSERT; break;
    case 'f': case 'F': g_findPending = key == 'f' ? count : -count; break;
    case ';': find(E.findForward, count); break;
    case ',': find(!E.findForward, count); break;
    case 'j': case 'k':
        // Several steps: all but the last here, the last by the loop; each
        // a whole step as Ctrl-N and Ctrl-P take it, so that the typed line
        // is kept and empty and repeated entries are passed over.
        for (int i = 1; i < count; i++)
            navigate(key == 'j' ? NEWER : OLDER);
        outcome = key == 'j' ? NEWER : OLDER;
        break;
    case '%': matchBracket(); break;
    case '?': outcome = SEARCH; E.state = EDIT_INSERT; break;
    case 'U': undoLine(); break;
    case '[': E.state = EDIT_ARROW; break;
    default: bell(); break;
    }
    return outcome;
}

Outcome deleteMotion(int key, int count)
{
    for (int i = 0; i < count; i++) {
        switch (key) {
        case 'h': case 2: deleteBefore(); break;
        case '$': case 5: killToEnd(); break;
        case 'l': case ' ': case 6: deleteUnder(); break;
        case 'd': emptyLine(); break;
        default: return GO_ON;
        }
    }
    return GO_ON;
}

Outcome act(int key)
{
    g_typedHalf = 0;
    // A character of several bytes that a command, a motion or an arrow
    // letter takes (and refuses) is taken whole: its other bytes would act
    // as keys of their own, or go into the line alone in insert state.
    if (g_skipBytes > 0 && utf8Continuation((char)key)) {
        g_skipBytes--;
        return GO_ON;
    }
    g_skipBytes = 0;
    if (key >= 0xC2 && key <= 0xFF && !g_findPending && (g_deletePending || E.state != EDIT_INSERT))
        g_skipBytes = (int)utf8LeadLength((unsigned char)key) - 1;
    if (g_deletePending) {
        int count = g_deletePending;
        g_deletePending = 0;
        return deleteMotion(key, count);
    }
    if (g_findPending) {
        // The character sought may come as several bytes: the find waits
        // for the last. A lead byte that nothing continues is sought alone,
        // and the key after it acts as usual.
        bool part = g_findBytes == 0 || utf8Continuation((char)key);
        if (part) {
            g_findTyped |= (uint32_t)(key & 0xFF) << (8 * g_findBytes++);
            if (g_findBytes < (int)utf8LeadLength((unsigned char)g_findTyped))
                return GO_ON;
        }
        int count = g_findPending > 0 ? g_findPending : -g_findPending;
        E.findForward = g_findPending > 0;
        E.findChar = g_findTyped;
        g_findPending = g_findBytes = 0;
        g_findTyped = 0;
        find(E.findForward, count);
        if (part)
            return GO_ON;
    }
    if (E.state == EDIT_AFTER_ESC) {
        if (key == '[') {
            E.state = EDIT_ESC_ARROW;
        } else {
            bell();
            E.state = EDIT_COMMAND;
        }
        return GO_ON;
    }
    Outcome outcome;
    if (tableKey(key, &outcome) == 0) {
        if ((E.state == EDIT_ARROW || E.state == EDIT_ESC_ARROW) && key == 27)
            E.state = EDIT_COMMAND;
        return outcome;
    }
    if (E.state == EDIT_ARROW || E.state == EDIT_ESC_ARROW)
        return arrowLetter(key);
    if (E.state == EDIT_COMMAND) {
        if (key >= '1' && key <= '9')
            E.count = (E.count * 10 + key - '0') % 1000;
        else if (key == '0' && E.count > 0)
            E.count = E.count * 10 % 1000;
        else
            return command(key);
        return GO_ON;
    }
    if ((key >= 32 && key <= 126) || (key >= 128 && key <= 255)) {
        insertChar(key);
        if (g_replaceOne && !g_typedHalf) {
            g_replaceOne = 0;
            E.insert = 1;
            E.state = EDIT_COMMAND;
        }
    }
    return GO_ON;
}

// ---- history ------------------------------------------------------------

bool stepping() { return E.playback < 0; }

void navigate(Outcome how)
{
    const char *entry = historyGet(E.history);
    if (E.history == 0 || (historyReady() && entry != nullptr && strcmp(E.line, entry) != 0)) {
        memcpy(E.current, E.line, (size_t)E.length + 1);
    }
    if (how == SEARCH) {
        if (!historyReady() || E.length == 0)
            return;
        int position = E.history;
        if (!historySearch(&position, E.current))
            return;
        E.history = position;
    } else {
        bool pass = E.playback == 0;
        do {
            E.history = how == OLDER ? historyOlder(E.history) : historyNewer(E.history);
            entry = historyGet(E.history);
        } while (pass && E.history != 0 && entry != nullptr && (entry[0] == '\0' || strcmp(entry, E.line) == 0));
    }
    entry = E.history == 0 ? nullptr : historyGet(E.history);
    setLine(entry != nullptr ? entry : E.current);
    if (stepping()) {
        if (E.history == 0 || E.history > E.stepRange)
            E.playback = 0;
        else
            E.playback = -E.history;
    }
}

// ---- a line -------------------------------------------------------------

// The pager's search line is no line of the session: it is typed whatever
// a playback or a stepping has still to hand out, and none of them counts
// it or takes it.
bool pagerSearch(const char *prompt)
{
    return strcmp(prompt, "/") == 0;
}

bool debuggerPrompt(const char *prompt)
{
    return strcmp(prompt, defaultLumoVariables.debuggerPrompt) == 0;
}

// The bytes of the control sequence (ESC [ parameters final) that begins
// at p; 0 when none does.
int controlSequence(const char *p)
{
    if (p[0] != 27 || p[1] != '[')
        return 0;
    int n = 2;
    while ((unsigned char)p[n] >= 0x20 && (unsigned char)p[n] <= 0x3F)
        n++;
    return (unsigned char)p[n] >= 0x40 && (unsigned char)p[n] <= 0x7E ? n + 1 : 0;
}

// The bytes of the operating-system command (ESC ] text, ended by a bell
// or ESC \: a terminal's title, say) that begins at p; 0 when none does.
int osCommand(const char *p)
{
    if (p[0] != 27 || p[1] != ']')
        return 0;
    for (int n = 2; p[n] != '\0'; n++) {
        if (p[n] == 7)
            return n + 1;
        if (p[n] == 27)
            return p[n + 1] == '\\' ? n + 2 : 0;
    }
    return 0;
}

// A control sequence that colours the prompt is part of its last line, not
// the end of a line before it: a redraw from after it would show the rest
// of the sequence as text in place of the prompt. So are a tab, a bell and
// a terminal's title, which end no line: the line is drawn after them the
// first time, and a redraw from after them would start it left of there
// and leave its end on the screen. The redraw leaves out the bell and the
// title, which would ring and set the title at every move of the cursor.
// The tail's length is what it takes on the screen: its characters, not
// its bytes, and a tab up to the next stop of eight.
void usePrompt(const char *prompt)
{
    snprintf(g_prompt, sizeof g_prompt, "%s", prompt);
    const char *line = g_prompt;
    for (const char *p = g_prompt; *p != '\0'; p++) {
        int n = controlSequence(p) + osCommand(p);
        if (n > 0)
            p += n - 1;
        else if ((unsigned char)*p < 32 && *p != '\t' && *p != 7)
            line = p + 1;
    }
    int at = 0;
    g_tailLength = 0;
    for (const char *p = line; *p != '\0'; p++) {
        int n = controlSequence(p), skipped = osCommand(p);
        if (skipped > 0 || *p == 7) {
            p += skipped > 0 ? skipped - 1 : 0;
            continue;
        }
        if (n > 0) {
            memcpy(g_tail + at, p, (size_t)n);
            at += n;
            p += n - 1;
            continue;
        }
        if (*p == '\t')
            g_tailLength = (g_tailLength / 8 + 1) * 8;
        else if (!utf8Continuation(*p))
            g_tailLength++;
        g_tail[at++] = *p;
    }
    g_tail[at] = '\0';
}

bool skippable(const char *text, bool debugger)
{
    const char *p = text;
    while (isBlank(*p))
        p++;
    return text[0] == '#' || (*p == '\0' && !debugger);
}

void echoSkipped(const char *text)
{
    syntaxEchoLine("", text, 0, defaultLumoVariables.ansiColour == 1, ttyEditWriter, E.colours, EDIT_LINE_SIZE,
                   HL_NORMAL, ttyEditWriterData);
    put('\n');
}

// The history entry that playback or stepping takes next, skipping meta,
// comment and blank lines; null when none is left.
const char *nextPlayed(bool debugger)
{
    for (;;) {
        int n = E.playback > 0 ? E.playback : -E.playback;
        const char *text = n > 0 ? historyGet(n) : nullptr;
        if (text == nullptr) {
            E.playback = 0;
            return nullptr;
        }
        if (!historyIsMeta(text) && !skippable(text, debugger))
            return text;
        if (!historyIsMeta(text) && (stepping() || defaultLumoVariables.echo > 0))
            echoSkipped(text);
        E.playback += E.playback > 0 ? -1 : 1;
        if (E.playback == 0)
            return nullptr;
    }
}

// A window wider than the console wraps on it, and a carriage return then
// goes to the start of the last of its rows, not to the prompt: a recalled
// line, or one the cursor moves back along, is drawn over itself. With no
// screen width, or one the console does not have, the line is edited in
// the console's columns less one, as the start sets the width.
SWORD screenFor(int columns)
{
    SWORD screen = defaultLumoVariables.screenWidth;
    if (columns > 1 && (screen <= 0 || screen > columns))
        screen = (SWORD)(columns - 1);
    return screen;
}

int consoleColumnsNow() { return ttyEditConsoleColumns != nullptr ? ttyEditConsoleColumns() : 0; }

// The window beside the prompt's last line on a screen of that width; when
// that leaves less than half the screen, the line goes alone on a row of
// its own after "> ".
int windowBesidePrompt(SWORD screen, bool *alone)
{
    int width = (int)screen - g_tailLength;
    *alone = width < screen / 2;
    return *alone ? (int)screen - 2 : width;
}

// A terminal may be wider than the longest line (up to 65,535 columns),
// and the screen width it gives at the start with it.
int windowWithinLine(int width) { return width < 1 ? 1 : width > EDIT_LINE_MAX ? EDIT_LINE_MAX : width; }

// The console's columns the window was last fitted to.
int g_columns = 0;

// The console's window was resized while the line was edited. Narrower,
// the window no longer fits on one of its rows, which wrap, and every move
// back by a carriage return or a backspace lands on a row the editor does
// not think it is on; wider, a window fitted to a console made very narrow
// would stay a few columns wide. The line starts again on a row of its own
// below all that was drawn of it, in a window of the new width.
void followConsole()
{
    int columns = consoleColumnsNow();
    if (columns <= 1 || columns == g_columns)
        return;
    g_columns = columns;
    SWORD screen = screenFor(columns);
    bool alone;
    int width = windowWithinLine(windowBesidePrompt(screen, &alone));
    if (width == E.width)
        return;
    int drawn = 0;
    for (int c = 0; c < E.width; c++)
        if (E.shadowChars[c] != ' ')
            drawn = c + 1;
    if (drawn > E.screenColumn)
        moveTo(drawn);
    setColour(DEFAULT_CLASS);
    put('\n');
    if (alone)
        usePrompt("> ");
    showPromptAgain();
    E.width = width;
    g_noScreenWidth = screen <= 0;
    E.windowStart = 0;
    blankShadow();
}

// Edits one line under the prompt: FINISH or QUIT.
Outcome editLine(const char *prompt)
{
    int columns = consoleColumnsNow();
    SWORD screen = screenFor(columns);
    g_columns = columns;
    bool debugger = debuggerPrompt(prompt);
    // Output that left its last line open (a printf without a line end, the
    // question a program asks before it reads the answer) keeps it: the
    // prompt starts with a carriage return and would write over it.
    if (!ttyConsoleAtLineStart())
        put('\n');
    usePrompt(prompt);
    int width = EDIT_LINE_MAX;
    bool alone = false;
    if (screen > 0)
        width = windowBesidePrompt(screen, &alone);
    if (alone) {
        ttyShowPrompt(prompt);
        put('\n');
        usePrompt("> ");
    }
    emptyLine();
    E.state = EDIT_INSERT;
    E.current[0] = '\0';
    E.hadText = 0;
    E.count = 0;
    E.history = 0;
    g_deletePending = g_findPending = g_replaceOne = g_arrowDigits = g_findBytes = 0;
    g_findTyped = 0;
    g_typedHalf = g_refusedBytes = g_skipBytes = 0;
    // The colours are coloured afresh: the state a line starts in may have
    // changed, and the classes are written over between lines (an echo, a
    // history listing).
    g_colouredLength = -1;
    historyResize();

    E.played = 0;
    const char *played = E.playback != 0 && !pagerSearch(prompt) ? nextPlayed(debugger) : nullptr;
    if (played != nullptr && E.playback > 0) {
        setLine(played);
        E.played = 1;
        if (defaultLumoVariables.echo > 0) {
            syntaxEchoLine(debugger ? "DBG>> " : ">> ", E.line, 0, defaultLumoVariables.ansiColour == 1,
                           ttyEditWriter, E.colours, EDIT_LINE_SIZE, HL_NORMAL, ttyEditWriterData);
        }
        E.finishedCursor = E.cursor = E.length;
        return FINISH;
    }
    if (played != nullptr) {
        setLine(played);
        E.history = -E.playback;
        usePrompt(debugger ? "DBG>> " : ">> ");
        width = screen > 0 ? (int)screen - (debugger ? 6 : 3) : (int)STEP_WIDTH_UNSET;
    }
    E.width = windowWithinLine(width);
    g_noScreenWidth = screen <= 0;
    E.windowStart = 0;
    E.terminalColour = -1;
    // The whole prompt once; redraws show its last line only. Like them it
    // is for the console alone: the finished line reaches the echo log with
    // its prompt, which would otherwise stand there twice.
    int shown = ttyOutputMode;
    ttyOutputMode = TTY_OUTPUT_CONSOLE;
    ttyShowPrompt(g_prompt);
    ttyOutputMode = shown;
    E.terminalColour = colourOn() ? (int)DEFAULT_CLASS : -1;
    blankShadow();

    for (;;) {
        memcpy(E.undo, E.line, (size_t)E.length + 1);
        E.cursor = 0;
        Outcome outcome = GO_ON;
        while (outcome == GO_ON) {
            int saved = ttyOutputMode;
            ttyOutputMode = TTY_OUTPUT_CONSOLE;
            // A character typed as several bytes is drawn once it is whole:
            // the console takes its bytes as one and a backspace between
            // them would break it.
            if (!g_typedHalf) {
                // A deletion between a lone first byte and a stray
                // continuation byte joins them into one character, which
                // is drawn whole: the cursor goes to its start, where the
                // screen has it, not between its bytes.
                E.cursor = charStart(E.cursor);
                followConsole();
                redisplay();
                fakeCursor(true);
            }
            ttyOutputMode = saved;
            int key = ttyNextKey();
            ttyOutputMode = TTY_OUTPUT_CONSOLE;
            fakeCursor(false);
            ttyOutputMode = saved;
            if (key == KEY_END) {
                // The console has ended: what was typed is entered, then the run ends.
                outcome = E.length > 0 || E.hadText ? FINISH : QUIT;
                break;
            }
            ttyOutputMode = TTY_OUTPUT_CONSOLE;
            outcome = act(key);
            ttyOutputMode = saved;
            if (E.length > 0)
                E.hadText = 1;
        }
        if (outcome == FINISH || outcome == QUIT) {
            E.finishedCursor = E.cursor;
            if (outcome == QUIT) {
                setLine(ttyEditLatexFilter ? "\377" : "quit");
                if (ttyEditLatexFilter)
                    return QUIT;
            }
            E.cursor = E.length;
            int saved = ttyOutputMode;
            ttyOutputMode = TTY_OUTPUT_CONSOLE;
            redisplay();
            setColour(COLOUR_NORMAL);
            ttyOutputMode = saved;
            return FINISH;
        }
        navigate(outcome);
    }
}

// ---- finishing ----------------------------------------------------------

FILE *outputUnit() { return w_unit != nullptr ? w_unit : stdout; }

void toUnit(int ch) { ttyPutChar(nullptr, ch); }

void echoLine(const char *prompt)
{
    const IFVars &v = defaultLumoVariables;
    if (v.quiet)
        return;
    bool console = ttyInputMode == TTY_INPUT_CONSOLE;
    FILE *unit = outputUnit();
    bool terminal = host_console_is_terminal(unit) != 0;
    bool standard = unit == stdout || unit == stderr;
    bool written = false;
    if (v.echo >= 4 || (v.echo == 1 && !(console && terminal && standard)) || (v.echo == 2 && (!console || !terminal))) {
        toUnit('\n');
        if (E.line[0] != '#')
            for (const char *p = prompt; *p != '\0'; p++)
                toUnit((unsigned char)*p);
        for (int i = 0; i < E.length; i++)
            toUnit((unsigned char)E.line[i]);
        written = true;
    }
    // A line played back has reached the log as it was shown: a copy here
    // would follow it on the same line.
    if (!written && v.echoFile[0] != '\0' && !(E.played && v.echo > 0)) {
        int saved = ttyOutputMode;
        ttyOutputMode = TTY_OUTPUT_LOG;
        // The line starts in the state the one before left, as on the
        // screen: a line inside an open string or comment is not code.
        syntaxEchoLine(prompt, E.line, 0, v.ansiColour == 1, ttyPutChar, E.colours, EDIT_LINE_SIZE, E.lexState,
                       TTY_CONSOLE);
        ttyOutputMode = saved;
    }
}

void lineFeeds()
{
    const IFVars &v = defaultLumoVariables;
    if (outputUnit() != stdout)
        ttyPutChar(TTY_CONSOLE, '\n');
    if (ttyInputMode == TTY_INPUT_CONSOLE || (!v.quiet && v.echo > 0))
        toUnit('\n');
}

void record()
{
    if (pagerSearch(g_prompt))
        return;
    if (E.playback > 0) {
        E.playback--;
    } else if (stepping()) {
        if (!historyIsMeta(E.line))
            historyAdd(E.line, -E.playback);
        E.playback++;
    } else {
        historyAdd(E.line, 0);
    }
}

// The help request a "?" line stands for, in place.
void helpRequest(int at)
{
    int marks = 0;
    while (E.line[at + marks] == '?' && marks < 3)
        marks++;
    const char *topic = E.line + at + marks;
    while (isBlank(*topic))
        topic++;
    int end = (int)strlen(topic);
    while (end > 0 && (topic[end - 1] == '\n' || isBlank(topic[end - 1])))
        end--;
    static const char *const heads[] = {"help( \"", "usage( \"", "example(\""};
    char rewritten[EDIT_LINE_SIZE];
    int n = snprintf(rewritten, sizeof rewritten, "%s", heads[marks - 1]);
    const char *tailText = "\");\n";
    int room = EDIT_LINE_SIZE - 1 - (int)strlen(tailText);
    for (int i = 0; i < end; i++) {
        char c = topic[i];
        int need = c == '"' || c == '\\' ? 2 : 1;
        if (n + need > room) {
            // Cut between two characters: the first bytes of one alone
            // would ask for a topic no one can type.
            n = (int)lineBufWholeCharacters(rewritten, n);
            break;
        }
        if (need == 2)
            rewritten[n++] = '\\';
        rewritten[n++] = c;
    }
    snprintf(rewritten + n, sizeof rewritten - (size_t)n, "%s", tailText);
    memcpy(E.line, rewritten, strlen(rewritten) + 1);
    E.length = (int)strlen(E.line);
}

enum Special { HAND_OUT, EDIT_AGAIN };

Special special()
{
    int at = 0;
    while (isBlank(E.line[at]))
        at++;
    char first = E.line[at];
    if (first == '!' || first == '?') {
        if (ttyEditLatexFilter && ttyEditLatexSpecial != nullptr && ttyEditLatexSpecial(E.line))
            return HAND_OUT;
    }
    if (first == '!' && E.line[at + 1] == '!') {
        if (stepping()) {
            E.playback = 0;
        } else if (E.playback == 0) {
            int answer = historyMetaCommand(E.line + at, E.colours, EDIT_LINE_SIZE);
            E.playback = answer;
            E.stepRange = answer < 0 ? -answer : answer;
        }
        return EDIT_AGAIN;
    }
    if (first == '!') {
        char *end = strchr(E.line, '\n');
        if (end != nullptr)
            *end = '\0';
        ttyCallsys(E.line + at + 1);
        ttyPutString(TTY_CONSOLE, "!\n");
        emptyLine();
        return EDIT_AGAIN;
    }
    if (first == '?') {
        helpRequest(at);
        return HAND_OUT;
    }
    if (first == '{' && !E.versionChecked) {
        E.versionChecked = 1;
        if (strncmp(E.line + at, "{VERSION ", 9) == 0 && isdigit((unsigned char)E.line[at + 9])) {
            userror(kWorksheetError);
            return EDIT_AGAIN;
        }
    }
    return HAND_OUT;
}

// The record starts as for a new run before anything can read it.
const bool g_started = (ttyResetEditor(), true);

} // namespace

extern "C" void ttyShowPrompt(const char *prompt)
{
    bool colour = colourOn();
    put('\r');
    if (colour && prompt[0] != '\0') {
        char sequence[COLOUR_SEQUENCE_SIZE];
        ColourToANSI(sequence, PROMPT_CLASS);
        putText(sequence);
    }
    putText(prompt);
    if (colour) {
        char sequence[COLOUR_SEQUENCE_SIZE];
        ColourToANSI(sequence, DEFAULT_CLASS);
        putText(sequence);
    }
}

extern "C" int ttyEditLine(const char *prompt, int handleSpecial, int allowCompletion)
{
    if (E.handOut < EDIT_NO_LINE && E.line[E.handOut] != '\0')
        return (unsigned char)E.line[E.handOut++];
    if (prompt == nullptr)
        prompt = "";
    g_allowCompletion = allowCompletion;
    for (;;) {
        E.handOut = EDIT_NO_LINE;
        Outcome outcome = editLine(prompt);
        if (outcome == QUIT) {   // the LaTeX filter's end character
            E.handOut = 1;
            return 255;
        }
        echoLine(g_prompt);
        lineFeeds();
        // Kept with colour off too: the echo log colours lines by it when
        // only the editing is plain, and so does the screen once it is not.
        int state = E.lexState;
        E.lexState = syntaxClassify(E.line, E.colours, DEFAULT_CLASS, E.length, state);
        for (int i = 0; i < E.length; i++)
            if (E.line[i] == '\r')
                E.line[i] = '\n';
        record();
        E.line[E.length] = '\n';
        E.line[E.length + 1] = '\0';
        if (handleSpecial && special() == EDIT_AGAIN)
            continue;
        E.handOut = 1;
        return (unsigned char)E.line[0];
    }
}

// The line read in between (an answer to a program, a search) is no part
// of the statements: it starts outside any string or comment, and what it
// opens does not run on into the next statement's line. Whether the
// pending line was played back stays with it.
extern "C" void ttySaveEditLine(void)
{
    memcpy(E.savedLine, E.line, sizeof E.savedLine);
    E.savedHandOut = E.handOut;
    E.handOut = EDIT_NO_LINE;
    E.savedLexState = E.lexState;
    E.lexState = HL_NORMAL;
    E.savedPlayed = E.played;
}

extern "C" void ttyRestoreEditLine(void)
{
    memcpy(E.line, E.savedLine, sizeof E.line);
    E.length = (int)strnlen(E.line, EDIT_LINE_SIZE);
    E.handOut = E.savedHandOut;
    E.lexState = E.savedLexState;
    E.played = E.savedPlayed;
}

// The statement is gone with the rest of its line: a string or comment it
// left open does not go on into the next line, which the highlighter then
// starts afresh, as the parser does.
extern "C" void ttyDiscardEditLine(void)
{
    E.handOut = EDIT_NO_LINE;
    E.lexState = HL_NORMAL;
}

extern "C" void ttyResetEditor(void)
{
    memset(&E, 0, sizeof E);
    E.handOut = EDIT_NO_LINE;
    E.savedHandOut = EDIT_NO_LINE;
    E.insert = 1;
    E.findForward = 1;
    g_fakeCursorShown = 0;
}

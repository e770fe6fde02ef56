/*
** The "!!" meta-commands and their help. The help lines are the one table
** of the commands: each command line names its long form in parentheses and
** its command character third, so a long name is found by reading the help
** the user sees, and the two cannot drift apart.
**
** The help printer's markup serves the pager's help as well: command lines
** (beginning "!") in columns of colour, and in other lines `operands`,
** ~keys~, "quoted text" and ?topics picked out.
*/
#include "tavixterm/history.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "connection/colours.h"
#include "connection/ifvars.h"
#include "tavixterm/output.h"
#include "tavixterm/syntax.h"

const char *const historyHelpLines[] = {
    "\nThe sequence \"!!\" at the beginning of a line introduces a history meta-command.\n",
    "Each has a short or long form (shown below in parentheses). The long form name\n",
    "may be used instead of the single character appearing after \"!!\".\n\n",
    "!!= specifier   - list session history or specified lines (list)\n",
    "!!! specifier   - play back session history or specified lines (play)\n",
    "!!. specifier   - step through session history or specified lines (step)\n",
    "!!- specifier   - drop one or specified lines from history (drop)\n",
    "!!< filename    - read file into session history (read)\n",
    "!!+ filename    - append file to session history (append)\n",
    "!!> filename    - save session history to file (save)\n",
    "!!?             - help for history meta-commands (help)\n",
    "!!              - stop the single-step playback in progress (stop)\n",
    "\nThe `specifier` is optional. If present, it can be an integer, `N`, referring to\n",
    "the `N` most recent command lines, or a string preceded by a \"/\" character,\n",
    "referring to the lines from the most recent one containing that string. The \"/\"\n",
    "may be omitted if the search string does not begin with a space or digit.\n",
    "\nType ?edit_history for more information.\n\n",
    nullptr,
};

namespace {

const int kDebuggerSlot = 12;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A sound for the console alone, as the editor's own bells are: in the
// echo log it would be a control character among the text.
void bell()
{
    int shown = ttyOutputMode;
    ttyOutputMode = TTY_OUTPUT_CONSOLE;
    ttyPutChar(TTY_CONSOLE, 7);
    ttyOutputMode = shown;
}

void put(const char *from, const char *to)
{
    for (const char *p = from; p < to; p++)
        ttyPutChar(TTY_CONSOLE, (unsigned char)*p);
}

void slot(int colour, int which)
{
    if (!colour)
        return;
    char sequence[COLOUR_SEQUENCE_SIZE];
    ColourToANSI(sequence, which);
    ttyPutString(TTY_CONSOLE, sequence);
}

// The command character of a long name: the help line whose text after
// its first "(" is the name and ")"; 0 when none is.
char commandOfName(const std::string &name)
{
    for (const char *const *line = historyHelpLines; *line != nullptr; line++) {
        const char *open = strchr(*line, '(');
        if (open != nullptr && strncmp(open + 1, name.c_str(), name.size()) == 0 && open[1 + name.size()] == ')')
            return (*line)[2];
    }
    return 0;
}

// The text after the blanks at its start.
const char *afterBlanks(const char *text)
{
    while (isBlank(*text))
        text++;
    return text;
}

void listEntries(int n, char *colours, int colourSize)
{
    int colour = defaultLumoVariables.ansiColour != 0;
    int number = 0;
    if (defaultLumoVariables.numberLines)
        for (int i = n; i >= 1; i--)
            number += !historyIsMeta(historyGet(i));
    int state = HL_NORMAL;
    for (int i = n; i >= 1; i--) {
        const char *text = historyGet(i);
        if (text == nullptr || historyIsMeta(text))
            continue;
        char prefix[32] = "<< ";
        if (defaultLumoVariables.numberLines)
            snprintf(prefix, sizeof prefix, "(*%d*) ", number--);
        state = syntaxEchoLine(prefix, text, 0, colour, ttyPutChar, colours, colourSize, state, TTY_CONSOLE);
        ttyPutChar(TTY_CONSOLE, '\n');
    }
}

// A command line of the help: the command, its operand column, the
// description, and the long name in its parentheses.
void helpCommandLine(const char *line)
{
    const char *end = line + strlen(line);
    const char *blank = strchr(line, ' ');
    if (blank == nullptr)
        blank = end;
    const char *dash = strchr(blank, '-');
    if (dash == nullptr)
        dash = end;
    const char *open = strrchr(dash, '(');
    const char *close = open != nullptr ? strchr(open, ')') : nullptr;
    slot(1, COLOUR_KEYWORD);
    put(line, blank);
    slot(1, kDebuggerSlot);
    put(blank, dash);
    slot(1, COLOUR_NORMAL);
    if (close == nullptr) {
        put(dash, end);
        return;
    }
    put(dash, open + 1);
    slot(1, COLOUR_KEYWORD);
    put(open + 1, close);
    slot(1, COLOUR_NORMAL);
    put(close, end);
}

// Any other line: the marks go, the marked text keeps its colour.
void helpTextLine(const char *line, int colour)
{
    for (const char *p = line; *p != '\0';) {
        char c = *p;
        bool wordStart = p == line || p[-1] == ' ' || p[-1] == '\n';
        if (c == '`' || c == '~' || c == '"') {
            const char *close = strchr(p + 1, c);
            if (close != nullptr) {
                if (c == '"')
                    ttyPutChar(TTY_CONSOLE, '"');
                slot(colour, c == '`' ? kDebuggerSlot : COLOUR_KEYWORD);
                put(p + 1, close);
                slot(colour, COLOUR_NORMAL);
                if (c == '"')
                    ttyPutChar(TTY_CONSOLE, '"');
                p = close + 1;
                continue;
            }
        } else if (c == '?' && wordStart) {
            const char *end = p;
            while (*end != '\0' && *end != ' ' && *end != '\n')
                end++;
            slot(colour, COLOUR_KEYWORD);
            put(p, end);
            slot(colour, COLOUR_NORMAL);
            p = end;
            continue;
        }
        ttyPutChar(TTY_CONSOLE, (unsigned char)c);
        p++;
    }
}

} // namespace

extern "C" void historyHelp(const char *const *lines)
{
    int colour = defaultLumoVariables.ansiColour != 0;
    slot(colour, COLOUR_NORMAL);
    for (; *lines != nullptr; lines++) {
        if (colour && (*lines)[0] == '!')
            helpCommandLine(*lines);
        else
            helpTextLine(*lines, colour);
    }
}

// A number counts real lines: the meta-command lines among the newest ones
// (the command itself among them) are passed over. A text names the lines
// from the newest one that contains it.
extern "C" int historySpecifier(const char *text, int defaultOne)
{
    const HistoryRing &ring = historyRing;
    text = afterBlanks(text);
    if (*text != '\0' && !isdigit((unsigned char)*text)) {
        if (ring.capacity == 0 || ring.count == 0)
            return 0;
        const char *pattern = *text == '/' ? text + 1 : text;
        for (int n = 1; n <= ring.count; n++) {
            const char *entry = historyGet(n);
            if (!historyIsMeta(entry) && strstr(entry, pattern) != nullptr)
                return n;
        }
        return 0;
    }
    long number = 0;
    for (; isdigit((unsigned char)*text); text++)
        number = number > ring.count ? number : number * 10 + (*text - '0');
    if (defaultOne && number == 0)
        number = 1;
    int answer = number < ring.count ? (int)number : ring.count;
    if (answer >= 1 && number < ring.count)
        for (int n = 1; n <= answer && answer < ring.count; n++)
            if (historyIsMeta(historyGet(n)))
                answer++;
    return answer;
}

extern "C" int historyMetaCommand(const char *line, char *colours, int colourSize)
{
    HistoryRing &ring = historyRing;
    std::string command = line != nullptr ? line : "";
    while (!command.empty() && (isBlank(command.back()) || command.back() == '\r' || command.back() == '\n'))
        command.pop_back();
    if (command.compare(0, 2, "!!") != 0) {
        bell();
        return 0;
    }
    char which = command.size() > 2 ? command[2] : '\0';
    std::string rest = command.size() > 3 ? command.substr(3) : "";
    if (isalpha((unsigned char)which)) {
        size_t end = 2;
        while (end < command.size() && isalpha((unsigned char)command[end]))
            end++;
        which = commandOfName(command.substr(2, end - 2));
        rest = command.substr(end);
        if (which == 0) {
            bell();
            return 0;
        }
    }

    switch (which) {
    case '!':
    case '.': {
        int n = historySpecifier(rest.c_str(), 0);
        if (n < 1) {
            if (ring.runCount < 1) {
                bell();
                return 0;
            }
            n = ring.runCount;
        }
        if (ring.runCount == 1)
            ring.runCount = n;
        return which == '!' ? n : -n;
    }
    case '<':
    case '+':
    case '>': {
        const char *name = afterBlanks(rest.c_str());
        if (*name == '\0') {
            bell();
            return 0;
        }
        if (which == '>')
            historySave(name);
        else
            historyLoad(name, which == '+');
        return 0;
    }
    case '-':
        historyDrop(historySpecifier(rest.c_str(), 1));
        return 0;
    case '=': {
        int n = historySpecifier(rest.c_str(), 0);
        if (n > 0) {
            if (ring.runCount == 1)
                ring.runCount = n;
        } else {
            n = ring.runCount;
        }
        listEntries(n, colours, colourSize);
        return 0;
    }
    case '?':
        historyHelp(historyHelpLines);
        return 0;
    case ' ':
    case '\t':
    case '\0':
        return 0;
    default:
        bell();
        return 0;
    }
}

/*
** The pager's line counting, its prompt and commands, skipping and
** searching. Counts are 64-bit: "R" and "Q" park them two thousand million
** lines away, and a count typed at the prompt may be as large as that, so
** nothing here may wrap however long the output runs.
**
** The pager's own texts (the prompt, its erasure, "searching ...", the
** skipped-lines report) are written straight to the output sink, never
** through the line count: they must show while output is suppressed and
** must not prompt in the middle of a prompt.
*/
#include "tavixterm/pager.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "connection/colours.h"
#include "connection/ifvars.h"
#include "core/utf8.h"
#include "help/tty_help.h"
#include "tavixterm/history.h"
#include "tavixterm/keys.h"
#include "tavixterm/line_editor.h"
#include "tavixterm/output.h"
#include "tavixterm/state.h"
#include "tavixterm/stream_output.h"

namespace {

/* Where R and Q put the counts: out of reach of any real output. */
const int64_t kFar = 2000000000;
/* A screenheight of this or more stands for infinity. */
const int SCREEN_INFINITY = 9999;
/* Colour slots of the pager's texts. */
const int SLOT_STATUS = TTY_SLOT_DEBUGGER;

PagerState &P = pagerState;

int console_prompts(void)
{
    return ttyUnitIsTerminal() && ttyInputMode == TTY_INPUT_CONSOLE;
}

/* The search line is edited like any console line, with the line the
   statement came from put aside: its unread end (the line feed at least)
   would otherwise be taken for the search text. No completion: the kernel
   is in the middle of sending output. */
int console_search_char(void)
{
    return ttyEditLine("/", 0, 0);
}

void put(int ch)
{
    ttyPutChar(nullptr, ch);
}

void put_text(const char *text, size_t length)
{
    for (size_t i = 0; i < length; i++)
        put((unsigned char)text[i]);
}

void colour(int slot)
{
    if (!ttyColourOutput())
        return;
    char sequence[COLOUR_SEQUENCE_SIZE];
    ColourToANSI(sequence, slot);
    ttyPutString(nullptr, sequence);
}

/* A page holds one line at least: the page sizes below one that a screen
   one row high or "0 Z" would give left a prompt due at once, and each
   count typed at it then showed one or two lines fewer than it said. */
void page_sizes(void)
{
    SWORD height = defaultLumoVariables.screenHeight;
    if (height >= SCREEN_INFINITY)
        P.pageSize = kFar * 1000;
    else
        P.pageSize = height <= 3 ? 1 : (int64_t)height - 2;
    P.halfPage = P.pageSize <= 1 ? 1 : P.pageSize / 2;
    P.ready = 1;
}

/* The prompt text of the moment, cut as the prompt is; its length. Cuts
   fall between two UTF-8 characters: a help topic may be of any script, and
   half of a character shows as garbage. */
size_t prompt_text(char *buffer, size_t size)
{
    if (ttyCurrentHelpTopic != nullptr) {
        size_t topic = utf8Cut(ttyCurrentHelpTopic, strlen(ttyCurrentHelpTopic), 240);
        snprintf(buffer, size, "-- More: %1.*s --", (int)topic, ttyCurrentHelpTopic);
    } else {
        snprintf(buffer, size, "-- More (? for help) --");
    }
    SWORD width = defaultLumoVariables.screenWidth;
    size_t cut = width >= 1 && width <= 255 ? (size_t)width : 255;
    return utf8Cut(buffer, strlen(buffer), cut);
}

void show_prompt_text(void)
{
    char buffer[300];
    size_t length = prompt_text(buffer, sizeof buffer);
    colour(TTY_SLOT_PAGER_PROMPT);
    put_text(buffer, length);
    colour(TTY_SLOT_NORMAL);
    ttyFlushOutput();
}

void status(const char *text)
{
    colour(SLOT_STATUS);
    put_text(text, strlen(text));
    colour(TTY_SLOT_NORMAL);
}

void set_search(const char *text, int length)
{
    memcpy(P.search, text, (size_t)length);
    P.search[length] = '\0';
    P.searchLength = length;
    /* The classic border table: where matching goes on after a mismatch. */
    P.fallback[0] = 0;
    if (length > 0)
        P.fallback[1] = 0;
    for (int i = 1, k = 0; i < length; i++) {
        while (k > 0 && P.search[i] != P.search[k])
            k = P.fallback[k];
        if (P.search[i] == P.search[k])
            k++;
        P.fallback[i + 1] = k;
    }
}

/* The first 100 characters of the line typed are the search text. They are
   counted as characters, not bytes: cut at 100 bytes, a text of 60 letters
   beyond ASCII became 50 of them and matched lines it is not in. */
void read_search(void)
{
    char text[PAGER_SEARCH_BYTES];
    int length = 0;
    int characters = 0;
    bool taken = false;   /* the last byte was kept: its continuation is too */
    ttySaveEditLine();
    for (;;) {
        int c = pagerConsole.searchChar();
        if (c < 0 || c == '\n')
            break;
        bool continues = utf8Continuation((unsigned char)c);
        taken = length < PAGER_SEARCH_BYTES && (continues ? taken : characters < PAGER_SEARCH_MAX);
        if (!taken)
            continue;
        characters += !continues;
        text[length++] = (char)c;
    }
    ttyRestoreEditLine();
    if (length > 0)
        set_search(text, length);
}

int64_t or_default(int64_t count, int64_t fallback)
{
    return count >= 0 ? count : fallback;
}

/* The prompt at the end of a page and the command typed at it. */
void prompt(void *context)
{
    int length = pagerPrompt(context);
    int64_t count = -1;   /* none typed */
    bool search = false;
    for (;;) {
        int key = pagerConsole.nextKey();
        if (key < 0) {
            /* The console has ended: nothing can be typed any more, so the
               rest is shown without prompting. */
            P.linesOnPage = -kFar;
            break;
        }
        if (key >= '0' && key <= '9') {
            count = or_default(count, 0) * 10 + (key - '0');
            if (count > kFar)
                count = kFar;
            continue;
        }
        switch (key < 128 ? tolower(key) : key) {
        case ' ':
            P.linesOnPage -= or_default(count, P.pageSize);
            break;
        case 'z':
            P.linesOnPage -= P.pageSize;
            P.pageSize = count > 0 ? count : count == 0 ? 1 : P.pageSize;
            break;
        case '\n':
        case 'j':
            P.lineStep = or_default(count, P.lineStep);
            P.linesOnPage -= P.lineStep;
            break;
        case 'd':
        case 4:
            P.halfPage = or_default(count, P.halfPage);
            P.linesOnPage -= P.halfPage;
            break;
        case 'r':
            P.linesOnPage = -kFar;
            break;
        case 's':
            P.skipCount = or_default(count, P.lineStep);
            P.linesOnPage -= P.halfPage;
            break;
        case 'f':
            P.skipCount = or_default(count, 1) * P.pageSize;
            P.linesOnPage -= P.halfPage;
            break;
        case 'q':
        case 27:
            P.skipCount = kFar;
            break;
        case '/':
        case '\\':
            search = true;
            [[fallthrough]];
        case 'n':
            P.searchCount = or_default(count, 1);
            P.linesOnPage -= P.halfPage;
            break;
        case '?':
        case 'h':
            historyHelp(pagerHelpLines);
            show_prompt_text();
            continue;
        default:
            break;
        }
        break;
    }
    put('\r');
    for (int i = 0; i < length; i++)
        put(' ');
    put('\r');
    if (search)
        read_search();
    /* Nothing was ever searched for: an empty text would never match and
       would swallow the rest of the output. */
    if (P.searchLength == 0)
        P.searchCount = 0;
    if (P.searchCount > 0)
        status("searching ...");
    else if (P.skipCount > 0)
        status("skipping ...");
    P.lineLength = 0;
    P.match = 0;
    P.skipped = 0;
    ttyFlushOutput();
}

void show(void *context, int ch)
{
    if (ch != '\n') {
        if (ch >= 0 && ch < 128 && isspace(ch)) {
            put(ch);
            return;
        }
        P.blankRun = 0;
        put(ch);
        return;
    }
    int limit = ttyColourOutput() ? 2 : 3;
    bool drop = ttyCurrentHelpTopic != nullptr && P.blankRun >= limit;
    P.blankRun++;
    if (drop)
        return;
    put('\n');
    P.linesOnPage++;
    if (P.linesOnPage >= P.pageSize && pagerConsole.prompts())
        prompt(context);
}

/* A match completed the search: the line it is in is shown from the start
   of what was kept of it, and output goes on. What was kept of a longer
   line may begin with the last bytes of a character: they are left out,
   as half of a character shows as garbage. */
void found(void *context)
{
    char line[PAGER_RING_SIZE];
    int64_t kept = P.lineLength < PAGER_RING_SIZE ? P.lineLength : (int64_t)PAGER_RING_SIZE;
    int64_t start = P.lineLength < PAGER_RING_SIZE ? 0 : P.lineLength % PAGER_RING_SIZE;
    bool cut = P.lineLength > PAGER_RING_SIZE;
    for (int n = 0; cut && n < 3 && kept > 0 && utf8Continuation((unsigned char)P.ring[start]); n++) {
        start = (start + 1) % PAGER_RING_SIZE;
        kept--;
    }
    for (int64_t i = 0; i < kept; i++)
        line[i] = P.ring[(start + i) % PAGER_RING_SIZE];
    /* "searching ..." goes, whether or not a report takes its place. */
    put('\r');
    for (size_t i = 0; i < strlen("searching ..."); i++)
        put(' ');
    put('\r');
    if (P.skipped > 0)
        pagerReportSkipped(context, 1);
    P.lineLength = 0;
    P.match = 0;
    for (int64_t i = 0; i < kept; i++)
        pagerPutChar(context, (unsigned char)line[i]);
}

void search(void *context, int ch)
{
    if (ch == '\n') {
        P.skipped++;
        P.lineLength = 0;
        P.match = 0;
        return;
    }
    P.ring[P.lineLength % PAGER_RING_SIZE] = (char)ch;
    P.lineLength++;
    char c = (char)ch;
    while (P.match > 0 && (P.match == P.searchLength || P.search[P.match] != c))
        P.match = P.fallback[P.match];
    if (P.search[P.match] == c)
        P.match++;
    if (P.match == P.searchLength && --P.searchCount == 0)
        found(context);
}

} // namespace

PagerState pagerState = {};
PagerConsole pagerConsole = {console_prompts, ttyNextKey, console_search_char};

const char *const pagerHelpLines[] = {
    "\n\nPaging commands are generally single keys, optionally preceded by an integer\n",
    "argument `K`. Default values are shown in parentheses below. The initial page\n",
    "size is `interface(screenheight) - 2`. Command letters are case-insensitive.\n",
    "\n",
    "~<Space>~   - show next `K` (page size) lines.\n",
    "~Z~         - show next `K` (page size) lines and reset page size to `K`.\n",
    "~<Enter>~   - show next `K` (1) lines and reset default for ~<Enter>~.\n",
    "~D~ or ~^D~   - show next `K` (half screen height) lines and reset default for ~D~.\n",
    "~R~         - show remainder of output without further prompting.\n",
    "~S~         - skip `K` (1) lines.\n",
    "~F~         - skip `K` (1) pages.\n",
    "~Q~         - skip remainder of output.\n",
    "~/~`text`     - search for `K`th (first) occurrence of `text` after current line.\n",
    "~N~         - search for `K`th (first) next occurrence.\n\n",
    nullptr,
};

extern "C" int64_t pagerPutChar(void *context, int ch)
{
    if (!P.ready)
        pagerReset();
    if (P.skipCount > 0) {
        if (ch == '\n') {
            P.skipped++;
            if (--P.skipCount == 0)
                pagerReportSkipped(context, 1);
        }
    } else if (P.searchCount > 0) {
        search(context, ch);
    } else {
        show(context, ch);
    }
    return 0;
}

extern "C" void pagerReset(void)
{
    P.searchCount = 0;
    P.skipCount = 0;
    P.skipped = 0;
    P.linesOnPage = 0;
    P.lineStep = 1;
    P.blankRun = 0;
    P.lineLength = 0;
    P.match = 0;
    page_sizes();
}

extern "C" void pagerLineReset(void *context)
{
    P.searchCount = 0;
    P.skipCount = 0;
    if (P.skipped > 0 && context != nullptr)
        pagerReportSkipped(context, 0);
    pagerReset();
}

extern "C" void pagerReportSkipped(void *, int more)
{
    char text[64];
    snprintf(text, sizeof text, "\r... %lld lines skipped%s\n", (long long)P.skipped, more ? " ..." : "");
    colour(TTY_SLOT_USERINFO);
    put_text(text, strlen(text));
    colour(TTY_SLOT_NORMAL);
    /* The report's own line is not part of the page: a page of output
       still follows it before the next prompt. */
    if (!more)
        P.linesOnPage = 0;
    P.blankRun = 1;
    P.skipped = 0;
}

extern "C" int pagerPrompt(void *)
{
    char buffer[300];
    size_t length = prompt_text(buffer, sizeof buffer);
    show_prompt_text();
    return (int)length;
}

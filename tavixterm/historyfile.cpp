/*
** The history file: one entry per line in the system's text mode, nothing
** else in it (a time stamp is an ordinary line beginning "## ").
**
** It is read as bytes, CR LF folded here: the Windows run-time's text mode
** would take a Ctrl-Z byte anywhere in it for the end of the file, and the
** lines after it would be lost, the next save writing the file without them.
**
** Loading reads blocks and cuts them into lines itself, in chunks of at
** most HISTORY_LINE_CHUNK bytes, each chunk an entry that ends between two
** UTF-8 characters (half of one would show as garbage, and each half would
** be saved on a line of its own); a UTF-8 mark at the start is passed
** over; control bytes other than the tab become blanks (they would upset
** the editor's display), while tabs and every byte of UTF-8 text are kept
** as typed. Saving writes a new file beside the old one and renames it
** over, so a save that fails midway leaves the old history whole; a history
** file that may not be written is left alone, and a device named as the
** file (the null device, to keep no history) is written as it is, never
** replaced.
*/
#include "tavixterm/history.h"

#include <errno.h>
#include <string.h>

#include <string>

#include "connection/colours.h"
#include "connection/ifvars.h"
#include "core/utf8.h"
#include "host/localtime.h"
#include "host/textfile.h"
#include "host/utf8.h"
#include "tavixterm/line_buffer.h"
#include "tavixterm/output.h"
#include "tavixterm/syntax.h"

namespace {

const int kErrorSlot = 11;

// This run's time stamp, when historytimestamp added one at the load.
char g_timeStamp[80];

// A failed load or save: a warning for the history file of the session, an
// error for a file the user named.
void report(bool load, bool named, int error)
{
    static const char *const prefixes[2][2] = {
        {"Warning, failed to save command history: ", "Error, failed to save session history: "},
        {"Warning, failed to load command history: ", "Error, failed to load session history: "}};
    std::string text = prefixes[load][named] + host_error_text(error);
    colourMessage(text.c_str(), named ? kErrorSlot : COLOUR_WARNING, defaultLumoVariables.ansiColour != 0, ttyPutChar,
                  TTY_CONSOLE);
    ttyPutChar(TTY_CONSOLE, '\n');
}

bool keptByte(unsigned char c) { return c == '\t' || c >= 32; }

// An entry that ends the session ("quit", "stop" or "done", perhaps with
// its terminator) is not worth keeping: recalling it would end the next one.
bool endsSession(const char *text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    static const char *const words[] = {"quit", "stop", "done"};
    const char *rest = nullptr;
    for (const char *word : words)
        if (strncmp(text, word, 4) == 0)
            rest = text + 4;
    if (rest == nullptr)
        return false;
    while (*rest == ' ' || *rest == '\t')
        rest++;
    if (*rest == ':' || *rest == ';')
        rest++;
    while (*rest == ' ' || *rest == '\t')
        rest++;
    return *rest == '\0';
}

} // namespace

extern "C" void historyLoad(const char *path, int append)
{
    const char *name = path != nullptr ? path : defaultLumoVariables.historyFile;
    if (name[0] == '\0')
        return;
    if (path == nullptr)
        g_timeStamp[0] = '\0';
    FILE *f = host_text_open(name, "r");
    if (f == nullptr) {
        int error = errno;
        if (path != nullptr || error != ENOENT)
            report(true, path != nullptr, error);
        return;
    }

    static char block[1 << 16];
    static char chunk[HISTORY_LINE_CHUNK + 1];
    size_t length = 0;
    bool started = false;
    bool heldCR = false; // a CR, until the next byte shows whether it ends the line
    // A full chunk waits for the byte after it, which shows whether its
    // last bytes begin a character that goes on; those start the next one.
    // A chunk goes in with at least one byte after it, so the line's end
    // never finds an empty chunk but for an empty line.
    auto put = [&](unsigned char c) {
        if (length == HISTORY_LINE_CHUNK) {
            const size_t cut = utf8Continuation(c) ? (size_t)lineBufWholeCharacters(chunk, (int64_t)length) : length;
            char kept[4];
            memcpy(kept, chunk + cut, length - cut);
            chunk[cut] = '\0';
            historyAdd(chunk, 0);
            length -= cut;
            memcpy(chunk, kept, length);
        }
        chunk[length++] = keptByte(c) ? (char)c : ' ';
    };
    for (;;) {
        size_t got = fread(block, 1, sizeof block, f);
        if (got == 0)
            break;
        size_t i = 0;
        if (!started) {
            // The read command replaces this run's lines, once the file
            // has shown it can be read.
            if (path != nullptr && !append)
                historyDrop(historyRing.runCount);
            started = true;
            // A UTF-8 mark that an editor saved before the first line is no
            // part of it: kept, the recalled line would begin with an
            // invisible character, a name typed there another name.
            if (got >= 3 && memcmp(block, "\xEF\xBB\xBF", 3) == 0)
                i = 3;
        }
        for (; i < got; i++) {
            unsigned char c = (unsigned char)block[i];
            // CR LF is a line end (the file is read as bytes); any other CR
            // is a control byte like the rest.
            if (heldCR && c != '\n')
                put('\r');
            heldCR = c == '\r';
            if (heldCR)
                continue;
            if (c == '\n') {
                chunk[length] = '\0';
                historyAdd(chunk, 0);
                length = 0;
                continue;
            }
            put(c);
        }
    }
    if (heldCR)
        put('\r');
    int error = ferror(f) ? errno : 0;
    // An empty file read to its end replaces this run's lines with none.
    if (!started && error == 0 && path != nullptr && !append)
        historyDrop(historyRing.runCount);
    if (length > 0) {
        chunk[length] = '\0';
        historyAdd(chunk, 0);
    }
    fclose(f);
    if (error != 0) {
        report(true, path != nullptr, error);
        return;
    }

    if (path == nullptr && defaultLumoVariables.historyTimeStamp &&
        host_local_time_text("## %a %Y-%b-%d %H:%M:%S", g_timeStamp, sizeof g_timeStamp))
        historyAdd(g_timeStamp, 0);
}

extern "C" void historySave(const char *path)
{
    const HistoryRing &ring = historyRing;
    const char *name = path != nullptr ? path : defaultLumoVariables.historyFile;
    if (name[0] == '\0' || ring.capacity == 0)
        return;

    // The entries written are the number-th newest down to the (skip+1)-th.
    int number = path != nullptr ? ring.runCount : ring.count;
    int skip = 0;
    if (path == nullptr && number > 0) {
        int runs = ring.runCount;
        if (endsSession(historyGet(1))) {
            skip = 1;
            number--;
            runs--;
        }
        // A run that added nothing but its time stamp leaves the file as
        // it found it.
        if (runs <= 0 && number > 0 && g_timeStamp[0] != '\0' && strcmp(historyGet(skip + 1), g_timeStamp) == 0) {
            skip++;
            number--;
        }
    }
    if (number <= 0)
        return;

    std::string temp, target;
    FILE *f = host_text_create_beside(name, temp, target);
    if (f == nullptr) {
        report(false, path != nullptr, errno);
        return;
    }
    int error = 0;
    for (int n = skip + number; n > skip && error == 0; n--) {
        const char *text = historyGet(n);
        if (historyIsMeta(text))
            continue;
        if (fputs(text, f) < 0 || fputc('\n', f) == EOF)
            error = errno != 0 ? errno : EIO;
    }
    if (fclose(f) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    // No temporary name: the text went straight into a device or a pipe.
    if (error == 0 && !temp.empty() && host_rename_replacing(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        if (!temp.empty())
            unlinkUTF8(temp.c_str());
        report(false, path != nullptr, error);
    }
}

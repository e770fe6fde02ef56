// Keys through the console line editor: random keys are typed ahead into
// the key queue and edited into lines, drawn to a writer that checks the
// editor at every character it draws. The line stays within 16,383
// characters and NUL-terminated at its length, the cursor inside it, the
// window start within the line buffer.
//
// With a console whose columns change as keys are typed, anywhere from
// none to more than a terminal has, the window stays within the editor's
// screen shadow as well.
//
// Input: byte 0 flags (1 colour, 2 no screen width, 4 a 16,380-character
// history entry to recall, 8 completion replies, 16 a console resized as
// keys are typed), then the keys. Lines are edited without "!" and "?"
// handling, so no command runs.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/ifvars.h"
#include "tavixterm/completion.h"
#include "tavixterm/history.h"
#include "tavixterm/keys.h"
#include "tavixterm/line_editor.h"

namespace {

// data: null while editing, else a line has been handed out and holds
// its line feed at its length. A prompt too long for a narrow console is
// drawn on a line of its own before the next line is emptied: the line
// handed out before may still be there, line feed and all.
void check(void *data, int)
{
    const LineEditor &e = ttyEditor;
    if (e.length < 0 || e.length > EDIT_LINE_MAX)
        abort();
    if (e.line[e.length] != '\n' && (data != nullptr || e.line[e.length] != '\0'))
        abort();
    if (e.cursor < 0 || e.cursor > e.length)
        abort();
    if (e.windowStart < 0 || e.windowStart > EDIT_LINE_MAX)
        abort();
    // The width is 0 until the first line's is known.
    if (e.width < 0 || e.width > EDIT_LINE_MAX)
        abort();
}

// Columns that change after every 8 keys taken from the queue, through
// widths from none to more than a terminal has.
int resizedConsole()
{
    static const int widths[] = {0, 1, 2, 3, 5, 10, 40, 80, 200, 16383, 16385, 32769, 40000, 65535};
    return widths[(ttyKeyQueue.count / 8) % (int)(sizeof widths / sizeof widths[0])];
}

int reply(TavixKernel *, const char *, CompletionRequest *request)
{
    ttyCompletionText(request, 3, request->listMode ? "[\"ab\", \"c\\n\"]\n" : "\"b\x01\n(\"\n");
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 20000)
        return 0;
    initializeLumoVariables(nullptr, nullptr);
    defaultLumoVariables.historyFile[0] = '\0';
    defaultLumoVariables.historySize = 8;
    defaultLumoVariables.echo = 0;
    defaultLumoVariables.ansiColour = defaultLumoVariables.ansiEditing = data[0] & 1;
    defaultLumoVariables.screenWidth = data[0] & 2 ? 0 : 40;
    historyResize();
    historyDrop(historyRing.count);
    if (data[0] & 4)
        historyAdd(std::string(16380, 'x').c_str(), 0);
    ttyCompletionEvaluate = data[0] & 8 ? reply : nullptr;
    ttyResetEditor();
    ttyEditWriter = check;
    // Width 0 stays the line's limit where the run has a terminal.
    ttyEditConsoleColumns = data[0] & 16 ? resizedConsole : nullptr;
    for (size_t i = 1; i < size; i++)
        keyQueuePush(data[i]);
    // One key can be taken by a pending command; the second line feed then
    // ends the line, so the editor never waits for the console.
    keyQueuePush('\n');
    keyQueuePush('\n');
    while (ttyKeyQueue.count > 0) {
        int c;
        do
            c = ttyEditLine("> ", 0, 1);
        while (c != '\n' && c != 255);
        check(&ttyEditor, 0);
    }
    return 0;
}

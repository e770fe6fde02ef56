// Keys through the console line editor: random keys are typed ahead into
// the key queue and edited into lines, drawn to a writer that checks the
// editor at every character it draws. The line stays within 16,383
// characters and NUL-terminated at its length, the cursor inside it, the
// window start within the line buffer.
//
// Input: byte 0 flags (1 colour, 2 no screen width, 4 a 16,380-character
// history entry to recall, 8 completion replies), then the keys. Lines are
// edited without "!" and "?" handling, so no command runs.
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
// its line feed at its length.
void check(void *data, int)
{
    const LineEditor &e = ttyEditor;
    if (e.length < 0 || e.length > EDIT_LINE_MAX || e.line[e.length] != (data != nullptr ? '\n' : '\0'))
        abort();
    if (e.cursor < 0 || e.cursor > e.length)
        abort();
    if (e.windowStart < 0 || e.windowStart > EDIT_LINE_MAX)
        abort();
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
    ttyEditConsoleColumns = nullptr; // width 0 stays the line's limit where the run has a terminal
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

/*
** The classifier is HighlightLine's, which also writes a class for the end
** position: lines are classified into a buffer one longer and the line's
** part is handed on, so callers size their buffers by the line alone. The
** echo writes an escape sequence only where the class changes, so a
** typical line costs a handful of sequences whatever its length.
*/
#include "tavixterm/syntax.h"

#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>

#include "connection/colours.h"

namespace {

// Lines up to this long are classified on the stack; the editor's lines
// and almost every echoed one are shorter.
const int kStackClasses = 512;

void writeSlot(int slot, TtyCharWriter output, void *data)
{
    char sequence[COLOUR_SEQUENCE_SIZE];
    ColourToANSI(sequence, slot);
    syntaxWrite(sequence, output, data);
}

} // namespace

extern "C" void syntaxWrite(const char *text, TtyCharWriter output, void *data)
{
    for (const char *p = text; *p != '\0'; p++)
        output(data, (unsigned char)*p);
}

extern "C" int syntaxClassify(const char *line, char *colours, int defaultSlot, int length, int state)
{
    if (line == nullptr)
        length = 0;
    else if (length < 0)
        length = (int)strlen(line);
    char onStack[kStackClasses + 1];
    std::unique_ptr<char[]> onHeap;
    char *classes = onStack;
    if (length > kStackClasses) {
        onHeap.reset(new (std::nothrow) char[(size_t)length + 1]);
        if (!onHeap) {
            // No room for the classes: the line keeps the default colour.
            memset(colours, defaultSlot, (size_t)length);
            return state;
        }
        classes = onHeap.get();
    }
    state = HighlightLine(line, classes, defaultSlot, length, state);
    memcpy(colours, classes, (size_t)length);
    return state;
}

extern "C" int syntaxEchoLine(const char *prefix, const char *line, int lineNumber, int colour,
                              TtyCharWriter output, char *scratch, int scratchSize, int state, void *data)
{
    if (lineNumber > 0) {
        if (colour)
            writeSlot(COLOUR_PROMPT, output, data);
        char number[32];
        snprintf(number, sizeof number, "(*%d*) ", lineNumber);
        syntaxWrite(number, output, data);
    } else if (prefix != nullptr && (line == nullptr || line[0] != '#')) {
        if (colour)
            writeSlot(COLOUR_PROMPT, output, data);
        syntaxWrite(prefix, output, data);
    }
    if (line == nullptr)
        return state;
    if (!colour) {
        syntaxWrite(line, output, data);
        return state;
    }

    size_t length = strlen(line);
    std::unique_ptr<char[]> own;
    if (scratch == nullptr || scratchSize < 0 || (size_t)scratchSize < length) {
        own.reset(new (std::nothrow) char[length + 1]);
        if (!own) {
            // Without room for the classes the line is still shown, plainly.
            writeSlot(COLOUR_NORMAL, output, data);
            syntaxWrite(line, output, data);
            return state;
        }
        scratch = own.get();
    }
    state = syntaxClassify(line, scratch, COLOUR_NORMAL, (int)length, state);
    int last = -1;
    for (size_t i = 0; i < length; i++) {
        int slot = (unsigned char)scratch[i];
        if (slot != last)
            writeSlot(slot, output, data);
        last = slot;
        output(data, (unsigned char)line[i]);
    }
    if (last != COLOUR_NORMAL)
        writeSlot(COLOUR_NORMAL, output, data);
    return state;
}

extern "C" void colourMessage(const char *text, int slot, int colour, TtyCharWriter output, void *data)
{
    if (colour)
        writeSlot(slot, output, data);
    syntaxWrite(text, output, data);
    if (colour)
        writeSlot(COLOUR_NORMAL, output, data);
}

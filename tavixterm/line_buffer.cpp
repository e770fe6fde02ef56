/*
** The line buffer and the "!" and "?" line forms.
**
** Growth doubles while a line stays below 256 MB and then steps by a fifth,
** so a huge line does not ask for twice its size at the end.
*/
#include "tavixterm/line_buffer.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/errors.h"
#include "core/utf8.h"
#include "tavixterm/commands.h"

// Keeps one input line in a growable, NUL-terminated buffer and hands it out byte by byte through
// a cursor. Lines come from a SourceReader, with backslash continuations joined on request, or are
// set directly as text. Once a line is complete, the two line-form functions may run it as a shell
// command or turn it into a help call, and their result tells the caller whether to drop it. A
// buffer must be initialised before any other call, and releasing it leaves it ready for use
// again.
LineFormFilterHooks lineFormFilterHooks = {nullptr, nullptr, nullptr, nullptr};
int (*lineBufCallsys)(char *command) = ttyCallsys;

namespace {

// Doubling from 128 reaches 268435456, one past this limit; the next step adds a fifth and gives
// 322122547.
const int64_t DOUBLING_LIMIT = 268435455;

// The size asked for includes the closing NUL. The text must be terminated at its length on entry,
// since length + 1 bytes move to the new block.
void reserve(LineBuffer *buf, int64_t needed)
{
    if (needed <= buf->capacity)
        return;
    int64_t capacity = buf->capacity;
    while (capacity < needed)
        capacity = capacity <= DOUBLING_LIMIT ? capacity * 2 : capacity + capacity / 5;
    // A capacity that size_t cannot hold counts as a failed allocation instead of being cut to a
    // smaller block.
    char *block = (size_t)capacity == (uint64_t)capacity ? static_cast<char *>(malloc((size_t)capacity)) : nullptr;
    if (!block)
        FatalError("out of memory for an input line");
    memcpy(block, buf->text, (size_t)buf->length + 1);
    if (buf->text != buf->inlineArea)
        free(buf->text);
    buf->text = block;
    buf->capacity = capacity;
}

// A null hook counts as off, so with the default table both line forms take their ordinary course.
bool filtering() { return lineFormFilterHooks.filterMode && lineFormFilterHooks.filterMode(); }
bool inInputEnvironment() { return lineFormFilterHooks.inInput && lineFormFilterHooks.inInput(); }

// Index of the first character that is not a blank or tab.
int64_t firstNonBlank(const LineBuffer *buf)
{
    int64_t i = 0;
    while (i < buf->length && (buf->text[i] == ' ' || buf->text[i] == '\t'))
        i++;
    return i;
}

} // namespace

void lineBufInit(LineBuffer *buf)
{
    // The pointer leads into the record itself, so a plain copy of the struct would still point at
    // the original's area.
    buf->text = buf->inlineArea;
    buf->inlineArea[0] = 0;
    buf->startLine = 0;
    buf->capacity = LINE_BUFFER_INLINE;
    buf->length = 0;
    buf->cursor = 0;
}

void lineBufRelease(LineBuffer *buf)
{
    if (buf->text && buf->text != buf->inlineArea)
        free(buf->text);
    lineBufInit(buf);
}

int lineBufReadLine(LineBuffer *buf, SourceReader *reader)
{
    buf->length = 0;
    buf->text[0] = 0;
    buf->cursor = 0;
    // Taken before reading; continuation lines appended later leave it alone, so a joined line
    // keeps the number of its first part.
    buf->startLine = reader->lineNumber + 1;
    return lineBufAppendLine(buf, reader);
}

int lineBufAppendLine(LineBuffer *buf, SourceReader *reader)
{
    int64_t before = buf->length;
    buf->cursor = 0;
    for (;;) {
        // Room for at least one character and the NUL, so the run below is never offered zero
        // bytes.
        if (buf->capacity - buf->length < 2)
            reserve(buf, buf->length + 2);
        int64_t n = srcReaderGetRun(reader, buf->text + buf->length, buf->capacity - buf->length - 1);
        buf->length += n;
        buf->text[buf->length] = 0;
        if (n > 0 && reader->pendingCode < 0)
            continue;   // the buffer is full
        int c = 0;
        int code = srcReaderGetChar(reader, &c);
        if (code == SRC_END) {
            // Only an end with nothing added is reported as the end; a last line "a" without a
            // line feed becomes "a\n" and counts as read.
            if (buf->length == before)
                return SRC_END;
            lineBufPush(buf, '\n');
            return SRC_OK;
        }
        if (code != SRC_OK)
            return code;
        lineBufPush(buf, c);
        if (c == '\n')
            return SRC_OK;
    }
}

int lineBufJoinContinued(LineBuffer *buf, SourceReader *reader)
{
    // "ab\" followed by "cd" loses two bytes and becomes "abcd\n"; the test repeats because the
    // appended line may itself be continued.
    while (buf->length >= 2 && buf->text[buf->length - 1] == '\n' && buf->text[buf->length - 2] == '\\') {
        buf->length -= 2;
        buf->text[buf->length] = 0;
        int code = lineBufAppendLine(buf, reader);
        if (code == SRC_END)
            break;
        if (code != SRC_OK)
            return code;
    }
    buf->cursor = 0;
    return SRC_OK;
}

void lineBufSetBytes(LineBuffer *buf, const char *bytes, size_t n)
{
    buf->length = 0;
    reserve(buf, (int64_t)n + 1);
    // The source may lie inside this buffer: such a piece already fits, so reserve has not moved
    // it.
    memmove(buf->text, bytes, n);
    buf->length = (int64_t)n;
    buf->text[n] = 0;
    buf->cursor = 0;
}

void lineBufSetText(LineBuffer *buf, const char *text) { lineBufSetBytes(buf, text, strlen(text)); }

int lineBufNext(LineBuffer *buf, int *out)
{
    if (buf->cursor >= buf->length)
        return 0;
    *out = (unsigned char)buf->text[buf->cursor++];
    return 1;
}

void lineBufPeek(const LineBuffer *buf, int *out)
{
    *out = buf->cursor < buf->length ? (unsigned char)buf->text[buf->cursor] : 0;
}

int lineBufAt(const LineBuffer *buf, int64_t index, int *out)
{
    if (index < 0 || index >= buf->length)
        return 0;
    *out = (unsigned char)buf->text[index];
    return 1;
}

void lineBufPush(LineBuffer *buf, int ch)
{
    reserve(buf, buf->length + 2);
    buf->text[buf->length++] = (char)ch;
    buf->text[buf->length] = 0;
}

int lineBufBack(LineBuffer *buf)
{
    if (buf->cursor <= 0)
        return 0;
    buf->cursor--;
    return 1;
}

int64_t lineBufCharacterBytes(const char *text, int64_t length, int64_t i)
{
    return i >= length ? 1 : (int64_t)utf8CharacterBytes(text, (size_t)length, (size_t)i);
}

int64_t lineBufWholeCharacters(const char *text, int64_t n)
{
    // A character has at most four bytes: its first byte, if cut off, is
    // among the last three.
    for (int64_t k = n - 1; k >= 0 && n - k <= 3; k--) {
        unsigned char lead = (unsigned char)text[k];
        if (!utf8Continuation(lead))
            return (int64_t)utf8LeadLength(lead) > n - k ? k : n;
    }
    return n;
}

void lineBufSkipRest(LineBuffer *buf) { buf->cursor = buf->length; }
void lineBufRewind(LineBuffer *buf) { buf->cursor = 0; }

int lineBufShellEscape(LineBuffer *buf)
{
    int64_t at = firstNonBlank(buf);
    if (at >= buf->length || buf->text[at] != '!')
        return 0;
    if (filtering()) {
        if (lineFormFilterHooks.write)
            lineFormFilterHooks.write(buf->text);
        if (!inInputEnvironment())
            return 0;
    }
    // The command gets its own writable copy, line feed included, so running it cannot alter the
    // buffer.
    std::string command(buf->text + at + 1, (size_t)(buf->length - at - 1));
    lineBufCallsys(command.data());
    return 1;
}

int lineBufHelpRewrite(LineBuffer *buf)
{
    int64_t at = firstNonBlank(buf);
    if (at >= buf->length || buf->text[at] != '?')
        return 0;
    if (filtering()) {
        if (!inInputEnvironment())
            return 0;
        if (lineFormFilterHooks.write)
            lineFormFilterHooks.write(buf->text);
        if (lineFormFilterHooks.showHelp)
            lineFormFilterHooks.showHelp(buf->text);
        return 1;
    }
    int marks = 0;
    while (marks < 3 && buf->text[at] == '?') {
        at++;
        marks++;
    }
    static const char *const calls[] = {"help(\"", "usage(\"", "example(\""};
    std::string call = calls[marks - 1];
    for (const char *p = buf->text + at; *p && *p != '\r' && *p != '\n'; p++) {
        // A backslash is escaped too: left alone, "?a\" would leave the
        // string open and swallow the lines after it.
        if (*p == '"' || *p == '\\')
            call += '\\';
        call += *p;
    }
    call += "\");";
    lineBufSetBytes(buf, call.data(), call.size());
    return 0;
}

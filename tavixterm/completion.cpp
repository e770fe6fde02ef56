/*
** Completion of the word before the cursor. The word takes in what names
** are made of here (letters, digits, "_", index brackets and the module
** operator ":-"), so that it can go into the statement's string as it
** stands: nothing in it can close the string. Letters include those of
** several UTF-8 bytes, none of which is ASCII: a word cut at one would ask
** for the names that begin with its tail.
**
** A reply is outside input that becomes keystrokes: its line end and any
** control characters are dropped before it is typed ahead, so a reply can
** only add text, never submit the line or act as an editing key. Nor does
** it type the first bytes of a character without the rest: what several
** names have in common may end inside one, and the character the user
** types next would join those bytes, not follow them.
*/
#include "tavixterm/completion.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "connection/callbackloop.h"
#include "tavixterm/keys.h"
#include "tavixterm/line_buffer.h"
#include "tavixterm/line_editor.h"
#include "tavixterm/state.h"

namespace {

// The statement goes through the embedders' callback loop, whose text
// messages reach ttyCompletionText through the kernel's text handler.
int evaluateThroughCallbackLoop(TavixKernel *kernel, const char *statement, CompletionRequest *request)
{
    return TavixClientEvaluate(kernel, statement, request) != 0;
}

} // namespace

CompletionEvaluator ttyCompletionEvaluate = evaluateThroughCallbackLoop;

namespace {

// Line-printed output.
const int kLinePrintTag = 3;

bool isWordChar(char c)
{
    return isalnum((unsigned char)c) || c == '_' || c == '[' || c == ']' || (unsigned char)c >= 0x80;
}

void put(int ch)
{
    ttyEditWriter(ttyEditWriterData, ch);
}

void putText(const char *text)
{
    while (*text != '\0')
        put((unsigned char)*text++);
}

// The reply without its line end, and without control characters when it
// is to be typed.
std::string cleaned(const char *text, bool dropControls)
{
    std::string reply = text;
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.pop_back();
    if (dropControls) {
        std::string kept;
        for (char c : reply)
            if ((unsigned char)c >= 32 && c != 127)
                kept += c;
        reply = kept;
    }
    return reply;
}

// Keys already in the queue were typed after the Tab: the reply goes in
// front of them.
void typeAhead(const std::string &reply)
{
    if (reply.size() < 2 || reply.front() != '"')
        return;
    // The text between the quotes, less a character it does not finish.
    const size_t end = 1 + (size_t)lineBufWholeCharacters(reply.data() + 1, (int64_t)reply.size() - 2);
    std::vector<int> later;
    while (ttyKeyQueue.count > 0)
        later.push_back(ttyNextKey());
    for (size_t i = 1; i < end; i++)
        keyQueuePush((unsigned char)reply[i]);
    for (int key : later)
        keyQueuePush(key);
}

void list(const std::string &reply)
{
    size_t at = 0;
    if (reply.compare(0, 2, "[\"") == 0)
        at = 2;
    else if (reply.compare(0, 1, "\"") == 0)
        at = 1;
    else
        return;
    size_t end = reply.size();
    if (end >= at + 2 && reply.compare(end - 2, 2, "\"]") == 0)
        end -= 2;
    else if (end > at && reply[end - 1] == '"')
        end -= 1;
    put('\n');
    while (at <= end) {
        size_t next = reply.find("\", \"", at);
        if (next == std::string::npos || next >= end)
            next = end;
        for (size_t i = at; i < next; i++)
            put((unsigned char)reply[i]);
        put('\n');
        at = next + 4;
    }
    putText("----\n");
}

} // namespace

extern "C" void ttyCompletionText(void *data, int kind, const char *text)
{
    CompletionRequest *request = (CompletionRequest *)data;
    if (kind != kLinePrintTag || request == nullptr || text == nullptr)
        return;
    if (request->listMode)
        list(cleaned(text, false));
    else
        typeAhead(cleaned(text, true));
    request->replied = 1;
}

extern "C" int ttyComplete(int end, int listMode)
{
    const char *line = ttyEditor.line;
    int start = end;
    while (start > 0 && end - start <= COMPLETION_WORD_MAX) {
        if (isWordChar(line[start - 1]))
            start--;
        else if (start >= 2 && line[start - 1] == '-' && line[start - 2] == ':')
            start -= 2;
        else
            break;
    }
    int length = end - start;
    if (length == 0 || length > COMPLETION_SEND_MAX || ttyCompletionEvaluate == nullptr)
        return 0;
    char statement[COMPLETION_SEND_MAX + 64];
    snprintf(statement, sizeof statement, "VirarivOdudaravur:-%s(\"%.*s\");", listMode ? "Completions" : "Complete",
             length, line + start);
    CompletionRequest request = {0, listMode};
    TextCallBack old = ttyKernel != nullptr ? ReplaceTextHandler(ttyKernel, ttyCompletionText) : nullptr;
    ttyCompletionEvaluate(ttyKernel, statement, &request);
    if (ttyKernel != nullptr)
        ReplaceTextHandler(ttyKernel, old);
    return request.replied;
}

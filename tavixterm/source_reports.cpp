/*
** Syntax errors, warnings, READLINE and EXCEPT for file input.
*/
#include "tavixterm/source_reports.h"

#include <stdio.h>

#include <string>

#include "connection/ifvars.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "tavixterm/messages.h"
#include "tavixterm/state.h"

namespace {

// name(kind, format, arguments...) through the stream table in force.
void sendCall(InputContext *context, const char *name, ALGEB sequence)
{
    StreamDAG(nullptr, newFUNCTION(naminstall(name), sequence), context);
}

void sendText(InputContext *context, const std::string &text)
{
    sendCall(context, "INTERFACE_CHAR", new2(HDR(EXPSEQ), strinstall(text.c_str())));
}

// The report's template with the parser's message in it. The message is
// text, not a template: it may hold a name from the script (the file of a
// $include that failed), whose "%1" or "%%" would otherwise be filled in.
std::string format(const char *pattern, const char *message, const char *suffix = "")
{
    const std::string literal = msgLiteralTemplate(message);
    int n = snprintf(nullptr, 0, pattern, literal.c_str(), suffix);
    std::string out((size_t)(n > 0 ? n : 0), '\0');
    snprintf(out.data(), out.size() + 1, pattern, literal.c_str(), suffix);
    return out;
}

bool hasName(const SourceReader &reader) { return reader.displayName && reader.displayName[0]; }

void enterLatexCharacterOutput()
{
    if (srcInputHooks.latexCharacterOutput)
        srcInputHooks.latexCharacterOutput();
}

// A blank (a tab where the line has one) for each character before the
// caret, which stands under the character that holds byte cursor - 2. The
// cursor counts bytes, while a character of several bytes takes one column
// on the console, as the line above the caret shows it.
std::string caretLine(const LineBuffer &line)
{
    std::string out;
    for (int64_t i = 0, n; i + (n = lineBufCharacterBytes(line.text, line.length, i)) <= line.cursor - 2; i += n)
        out += i < line.length && line.text[i] == '\t' ? '\t' : ' ';
    return out + "^\n";
}

void feedTracelastOnce(InputContext *context)
{
    if (defaultLumoVariables.errorBreak > 2 && !context->tracelastFed) {
        context->tracelastFed = 1;
        srcPushString(context, "tracelast;\n");
    }
}

bool isZero(ALGEB x)
{
    if (IsImmInt(x))
        return ImmValue(x) == 0;
    if (IsHFloatWord(x) || IsNodeOfType(x, HFLOAT))
        return FloatValue(x) == 0.0;
    if (IsNodeOfType(x, FLOAT))
        return IsImmInt(DAGElem(x, 1)) && ImmValue(DAGElem(x, 1)) == 0;
    if (IsNodeOfType(x, COMPLEX)) {
        for (size_t i = 1; i < DAGLength(x); i++)
            if (!isZero(DAGElem(x, i)))
                return false;
        return DAGLength(x) > 1;
    }
    return false;
}

bool isSpecial(ALGEB request)
{
    if (!IsNodeOfType(request, EXPSEQ) || DAGLength(request) < 2)
        return false;
    return isZero(DAGElem(request, 1));
}

ALGEB readline(InputContext *context, ALGEB request, const char *specialPrompt)
{
    bool special = isSpecial(request);
    return srcReadSourceLine(context, special && !defaultLumoVariables.quiet ? specialPrompt : "", special);
}

struct OwnLine {
    LineBuffer line;
    OwnLine() { lineBufInit(&line); }
    ~OwnLine() { lineBufRelease(&line); }
    OwnLine(const OwnLine &) = delete;
    OwnLine &operator=(const OwnLine &) = delete;
};

} // namespace

void srcSyntaxError(InputContext *context, const char *message)
{
    InputSource *s = srcTop(context);
    if (!s)
        return;
    enterLatexCharacterOutput();
    const LineBuffer &line = s->line;
    const SourceReader &reader = s->reader;
    const char *suffix = reader.atEnd ? "" : ":";
    ALGEB sequence;
    if (line.startLine < 1) {
        std::string f = format("syntax error, %s%s", message, suffix);
        sequence = new3(HDR(EXPSEQ), NewInteger(2), strinstall(f.c_str()));
    } else if (hasName(reader)) {
        std::string f = format("on line %%1 of \"%%2\", syntax error, %s%s", message, suffix);
        sequence = new5(HDR(EXPSEQ), NewInteger(2), strinstall(f.c_str()), NewInteger(line.startLine),
                        strinstall(reader.displayName));
    } else {
        std::string f = format("on line %%1, syntax error, %s%s", message, suffix);
        sequence = new4(HDR(EXPSEQ), NewInteger(2), strinstall(f.c_str()), NewInteger(line.startLine));
    }
    // The line and its caret are taken before the message goes out: under
    // errorbreak 2 and above the EXCEPT handler skips the file while showing
    // it, and may put "tracelast;" in its place as the source.
    bool showLine = !reader.atEnd;
    std::string text(line.text, (size_t)line.length);
    std::string caret = caretLine(line);
    int fedBefore = context->tracelastFed;
    sendCall(context, "INTERFACE_EXCEPT", sequence);
    if (showLine) {
        sendText(context, text);
        sendText(context, caret);
    }
    if (defaultLumoVariables.errorBreak < 1) {
        lineBufSkipRest(&s->line);
        // The parser starts afresh on the next line, outside any string or
        // comment, whatever the skipped rest opened: the preprocessor's scan
        // must too, or it would leave that line's macros unexpanded.
        s->quoteState = SRC_QUOTE_NONE;
        s->commentDepth = 0;
        return;
    }
    context->endReported = 1;
    // The handler has ended the input already and fed "tracelast;", which
    // skipping now would throw away unread.
    if (context->tracelastFed && !fedBefore)
        return;
    srcSkipAll(context);
    feedTracelastOnce(context);
}

void srcSyntaxWarning(InputContext *context, const char *message)
{
    InputSource *s = srcTop(context);
    enterLatexCharacterOutput();
    int64_t lineNumber = s ? s->line.startLine : 0;
    ALGEB sequence;
    if (s && lineNumber > 0 && hasName(s->reader)) {
        std::string f = format("on line %%1 of \"%%2\", %s:", message);
        sequence = new5(HDR(EXPSEQ), NewInteger(3), strinstall(f.c_str()), NewInteger(lineNumber),
                        strinstall(s->reader.displayName));
    } else if (s && lineNumber > 0) {
        std::string f = format("on line %%1, %s", message);
        sequence = new4(HDR(EXPSEQ), NewInteger(3), strinstall(f.c_str()), NewInteger(lineNumber));
    } else {
        sequence = new3(HDR(EXPSEQ), NewInteger(3), naminstall(msgLiteralTemplate(message).c_str()));
    }
    sendCall(context, "INTERFACE_WARN", sequence);
}

ALGEB srcReadline(InputContext *context, ALGEB request)
{
    return readline(context, request, defaultLumoVariables.prompt);
}

ALGEB srcDebugReadline(InputContext *context, ALGEB request)
{
    return readline(context, request, defaultLumoVariables.debuggerPrompt);
}

ALGEB srcReadSourceLine(InputContext *context, const char *prompt, int special)
{
    InputSource *s = srcTop(context);
    if (!s || context->failed)
        return 0;
    OwnLine own;
    for (;;) {
        int code = lineBufReadLine(&own.line, &s->reader);
        if (code != SRC_OK) {
            if (code != SRC_END)
                srcReportFailure(context, s, code);
            return 0;
        }
        srcEchoLine(0, own.line.text, prompt, context);
        if (special) {
            if (lineBufShellEscape(&own.line)) {
                srcEchoLine(0, "!\n", "", context);
                continue;
            }
            if (lineBufHelpRewrite(&own.line))
                continue;
        }
        return naminstall(own.line.text);
    }
}

ALGEB srcExceptHandler(InputContext *context, ALGEB error)
{
    if (srcInputHooks.ttyFormatException)
        srcInputHooks.ttyFormatException(context, error);
    // Without a context the run is stopping: nothing is left to skip, and
    // no "tracelast;" would be read.
    if (context != nullptr && defaultLumoVariables.errorBreak > 1 && srcInputHooks.GetRUnit0(ttyKernel) == 0) {
        if (InputSource *s = srcTop(context)) {
            srcReaderSkipToEnd(&s->reader);
            lineBufSkipRest(&s->line);
            // The skipped rest would have closed what the file opened: a
            // $ifdef, comment or string open at the error is no unexpected
            // end of input, whose syntax error would then end the whole run
            // (the includer's lines too) rather than this file alone.
            context->pp.conditionalDepth = s->savedConditionalDepth;
            s->commentDepth = 0;
            s->quoteState = SRC_QUOTE_NONE;
        }
        feedTracelastOnce(context);
    }
    return lumoEngineState.null;
}

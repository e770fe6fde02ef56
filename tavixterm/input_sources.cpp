/*
** The source stack and the character source of the parser.
**
** Characters leave as unsigned values: the parser takes 0 and -1 for the end
** of input, so a byte 0xFF must not become -1 on the way, and a NUL never
** gets this far (the reader refuses it).
*/
#include "tavixterm/input_sources.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "connection/client_api.h"
#include "connection/ifvars.h"
#include "core/errors.h"
#include "host/console.h"
#include "tavixterm/history.h"
#include "tavixterm/output.h"
#include "tavixterm/preprocessor.h"
#include "tavixterm/syntax.h"

namespace {

int preprocess(InputContext *context, LineBuffer *) { return ppProcessLine(context); }
// Without a connection no kernel is reading a file of its own.
int kernelReadUnit(TavixKernel *kernel) { return kernel ? GetRUnit0(kernel) : 0; }

void noLatex() {}

void closeSource(InputSource *source)
{
    srcReaderClose(&source->reader);
    lineBufRelease(&source->line);
}

// Leaves exactly one source, slot 1, fresh; any older ones are closed.
InputSource *freshMainSource(InputContext *context)
{
    srcCloseAll(context);
    InputSource *s = &context->sources[1];
    memset(s, 0, sizeof *s);
    s->reader.pendingCode = -1;
    lineBufInit(&s->line);
    s->savedConditionalDepth = context->pp.conditionalDepth;
    context->count = 1;
    return s;
}

/* Where the preprocessor's scan of a source stands between lines: the
   comments and the string or quoted name left open. A "!" line never reaches
   the parser, and a "?" line reaches it as a help call whose quotes are
   balanced: the scan of either must not change what the lines after it are
   taken for (a lone quote in it would keep macros of the following lines
   unexpanded and report a string left open at the end). */
struct LexicalState {
    int commentDepth;
    int64_t commentLine;
    int quoteState;
};

LexicalState lexicalState(const InputSource *s)
{
    return {s->commentDepth, s->commentLine, s->quoteState};
}

void setLexicalState(InputSource *s, const LexicalState &state)
{
    s->commentDepth = state.commentDepth;
    s->commentLine = state.commentLine;
    s->quoteState = state.quoteState;
}

bool firstNonBlankIs(const LineBuffer *line, char c)
{
    int64_t i = 0;
    while (i < line->length && (line->text[i] == ' ' || line->text[i] == '\t'))
        i++;
    return i < line->length && line->text[i] == c;
}

int keepIfOpened(InputContext *context, int code)
{
    if (code != SRC_OK)
        context->count = 0;
    return code;
}

} // namespace

SourceInputHooks srcInputHooks = {historyResize, historyAdd, syntaxEchoLine, preprocess, nullptr, kernelReadUnit, noLatex};
int srcEchoState = 0;

void srcInitContext(InputContext *context)
{
    memset(context, 0, sizeof *context);
    for (InputSource &s : context->sources) {
        s.reader.pendingCode = -1;
        lineBufInit(&s.line);
    }
}

InputSource *srcTop(InputContext *context)
{
    // No context: the stop that ends a run is evaluated without one, after
    // the sources are closed, and what the kernel sends then reads none.
    return context != nullptr && context->count > 0 ? &context->sources[context->count] : nullptr;
}

int srcPushFile(InputContext *context, const char *path)
{
    InputSource *s = freshMainSource(context);
    return keepIfOpened(context, srcReaderOpen(&s->reader, path));
}

int srcPushStream(InputContext *context, FILE *stream, const char *name)
{
    InputSource *s = freshMainSource(context);
    return keepIfOpened(context, srcReaderAttach(&s->reader, stream, name));
}

int srcPushString(InputContext *context, const char *text)
{
    InputSource *s = freshMainSource(context);
    srcReaderNamed(&s->reader, "");
    lineBufSetText(&s->line, text);
    return SRC_OK;
}

void ppReportUnterminated(InputContext *context, int pop, int check)
{
    InputSource *s = srcTop(context);
    if (!s)
        return;
    char message[128] = "";
    if (check) {
        const PreprocessorState &pp = context->pp;
        if (pp.conditionalDepth > s->savedConditionalDepth && pp.conditionalDepth <= PP_CONDITIONAL_DEPTH)
            snprintf(message, sizeof message, "unexpected end of input in $ifdef or $ifndef beginning on line %d",
                     (int)pp.conditionalLine[pp.conditionalDepth - 1]);
        else if (s->commentDepth > 0)
            snprintf(message, sizeof message, "unexpected end of input in multi-line comment beginning on line %d",
                     (int)s->commentLine);
        else if (s->quoteState == SRC_QUOTE_STRING)
            snprintf(message, sizeof message, "unexpected end of input in string");
        else if (s->quoteState == SRC_QUOTE_NAME)
            snprintf(message, sizeof message, "unexpected end of input in quoted name");
    }
    // The message goes out while the finished source is still on top, so
    // that the syntax error it becomes names that file and its last line
    // (not the includer's line, where a reader would look in vain for the
    // $ifdef or comment it counts). The source goes afterwards whether or
    // not the error procedure returns; the parser's unwinds, and may have
    // ended every source by then (errorbreak), so only a source still on
    // top is popped.
    struct PopAfterwards {
        InputContext *context;
        int slot;
        ~PopAfterwards()
        {
            if (slot == 0 || context->count != slot)
                return;
            InputSource *s = &context->sources[slot];
            context->pp.conditionalDepth = s->savedConditionalDepth;
            closeSource(s);
            context->count--;
        }
    } popAfterwards{context, pop ? context->count : 0};
    if (message[0])
        userror(message);
}

void srcCloseAll(InputContext *context)
{
    while (context->count > 0)
        closeSource(&context->sources[context->count--]);
}

void srcSkipAll(InputContext *context)
{
    while (context->count > 1) {
        InputSource *s = &context->sources[context->count];
        srcReaderSkipToEnd(&s->reader);
        context->pp.conditionalDepth = s->savedConditionalDepth;
        closeSource(s);
        context->count--;
    }
    if (InputSource *s = srcTop(context)) {
        srcReaderSkipToEnd(&s->reader);
        lineBufSkipRest(&s->line);
    }
}

void srcReportFailure(InputContext *context, InputSource *source, int code)
{
    const char *name = source->reader.displayName;
    ttyFlushBeforeError();
    fprintf(stderr, "tavix: error reading \"%s\" at line %lld: %s\n\n", name ? name : "standard input",
            (long long)source->reader.lineNumber, srcReaderCodeText(code));
    fflush(stderr);
    context->failed = code;
}

void srcEchoLine(int64_t lineNumber, const char *text, const char *prompt, InputContext *context)
{
    const IFVars &v = defaultLumoVariables;
    if (v.quiet || v.echo == 0 || v.echo == 3 || !text || !text[0])
        return;
    if (strcmp(text, "\n") == 0 && !v.testMode) {
        ttyPutChar(TTY_CONSOLE, '\n');
        return;
    }
    int colour = v.ansiColour && host_console_is_terminal(stdout);
    int *state = context ? &context->echoState : &srcEchoState;
    int line = v.numberLines ? (int)lineNumber : 0;
    *state = srcInputHooks.syntaxEchoLine(prompt, text, line, colour, ttyPutChar, nullptr, 0, *state, TTY_CONSOLE);
}

int srcNextChar(InputContext *context)
{
    if (context->count == 0 || context->failed)
        return -1;
    // Most characters are ordinary ones of the line already read.
    LineBuffer *held = &context->sources[context->count].line;
    if (held->cursor < held->length && held->text[held->cursor] != '\\')
        return (unsigned char)held->text[held->cursor++];
    for (;;) {
        InputSource *s = srcTop(context);
        LineBuffer *line = &s->line;
        if (line->cursor < line->length) {
            unsigned char c = (unsigned char)line->text[line->cursor++];
            if (c == '\\' && line->cursor < line->length && line->text[line->cursor] == '\n') {
                lineBufSkipRest(line);
                continue;
            }
            return c;
        }
        // The history follows its configured size before each line is
        // added (not at every character: the size only matters there).
        srcInputHooks.historyResize();
        int code = lineBufReadLine(line, &s->reader);
        if (code == SRC_OK) {
            LexicalState before = lexicalState(s);
            if (srcInputHooks.ppProcessLine(context, line) != 1)
                return -1;
            srcEchoLine(s->reader.lineNumber, line->text, defaultLumoVariables.prompt, context);
            srcInputHooks.historyAdd(line->text, 0);
            bool help = firstNonBlankIs(line, '?');
            if (lineBufShellEscape(line)) {
                srcEchoLine(0, "!\n", "", context);
                lineBufSkipRest(line);
                setLexicalState(s, before);
            } else if (help) {
                // Dropped, or rewritten; a line left as it stands is parsed so.
                bool dropped = lineBufHelpRewrite(line) != 0;
                if (dropped)
                    lineBufSkipRest(line);
                if (dropped || !firstNonBlankIs(line, '?'))
                    setLexicalState(s, before);
            }
            continue;
        }
        if (code == SRC_END && context->count > 1) {
            ppReportUnterminated(context, 1, 1);
            continue;
        }
        if (code == SRC_END) {
            if (!context->endReported) {
                context->endReported = 1;
                ppReportUnterminated(context, 0, 1);
            }
            return -1;
        }
        srcReportFailure(context, s, code);
        return -1;
    }
}

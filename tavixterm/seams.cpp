/*
** The editor and source tables of seams.h, filled with the console line
** editor and the stack of input sources. The spine calls through the
** tables only, so that a test can put its own rows in.
**
** The context is the source layer's InputContext; it is made here, once a
** run, and goes back unchanged to the parser callbacks and stream handlers.
*/
#include "tavixterm/seams.h"

#include "connection/ifvars.h"
#include "tavixterm/input_sources.h"
#include "tavixterm/line_editor.h"
#include "tavixterm/preprocessor.h"
#include "tavixterm/source_reports.h"

namespace {

InputContext *in(void *context)
{
    return static_cast<InputContext *>(context);
}

void *source_new(void)
{
    InputContext *context = new InputContext;
    srcInitContext(context);
    return context;
}

void source_free(void *context)
{
    ppCommandLine(in(context), 0, nullptr, 1);   // the macros and folders too
    delete in(context);
}

int source_push_file(void *context, const char *path)
{
    return srcPushFile(in(context), path);
}

int source_push_stream(void *context, FILE *stream, const char *name)
{
    return srcPushStream(in(context), stream, name);
}

void source_push_string(void *context, const char *text)
{
    srcPushString(in(context), text);
}

int source_next(void *context)
{
    return srcNextChar(in(context));
}

void source_echo(void *context, const char *line)
{
    srcEchoLine(0, line, defaultLumoVariables.prompt, in(context));
}

void source_close_all(void *context)
{
    srcCloseAll(in(context));
}

void source_syntax_error(void *context, const char *message)
{
    srcSyntaxError(in(context), message);
}

void source_syntax_warning(void *context, const char *message)
{
    srcSyntaxWarning(in(context), message);
}

int64_t source_position(void *context, int64_t *lineStart, const char **name)
{
    const InputSource *s = srcTop(in(context));
    if (lineStart)
        *lineStart = s ? s->reader.lineStart : 0;
    if (name)
        *name = s ? s->reader.displayName : nullptr;
    return s ? s->reader.lineNumber : 0;
}

int source_failed(void *context)
{
    return in(context)->failed != 0;
}

const char *editor_line(void)
{
    return ttyEditor.line;
}

int editor_line_played(void)
{
    return ttyEditor.played;
}

} // namespace

TtySourceOps ttySourceOps = {source_new,         source_free,         source_push_file,      source_push_stream,
                             source_push_string, source_next,         source_echo,           source_close_all,
                             source_syntax_error, source_syntax_warning, source_position,     source_failed};

TtyEditorOps ttyEditorOps = {ttyEditLine, ttyDiscardEditLine, editor_line, 1, editor_line_played};

static_assert((int)TTY_SOURCE_OK == (int)SRC_OK && (int)TTY_SOURCE_EMPTY == (int)SRC_EMPTY &&
                  (int)TTY_SOURCE_CANNOT_OPEN == (int)SRC_CANNOT_OPEN,
              "the spine reads the source layer's codes");

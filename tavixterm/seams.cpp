/*
** The plain bodies behind the seams of seams.h: one source at a time read
** with stdio (a file, standard input or a pushed text), and a console line
** read with fgets after the prompt. They give a working program until the
** source layer and the line editor fill the tables.
*/
#include "tavixterm/seams.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/ifvars.h"
#include "core/dag.h"
#include "core/longstring.h"
#include "core/uniquetab.h"
#include "connection/streamtable.h"
#include "host/console.h"
#include "host/utf8.h"
#include "tavixterm/output.h"

namespace {

struct PlainInput {
    FILE *file = nullptr;
    bool ownsFile = false;
    std::string name;
    std::string text;      /* a pushed string, read first */
    size_t textAt = 0;
    bool open = false;
    int64_t line = 1;
    int64_t lineStart = 0;
    int64_t offset = 0;
    bool failedRead = false;
    bool echo = false; /* the source's lines are shown as they are read */
};

void *plain_new(void)
{
    return new PlainInput;
}

void plain_close(void *context)
{
    PlainInput *in = static_cast<PlainInput *>(context);
    if (in->file != nullptr && in->ownsFile)
        fclose(in->file);
    in->file = nullptr;
    in->open = false;
    in->text.clear();
    in->textAt = 0;
}

void plain_free(void *context)
{
    plain_close(context);
    delete static_cast<PlainInput *>(context);
}

void plain_set_input(void *, const char *, int, int) {}

/* A source with nothing in it counts as empty. */
int first_check(PlainInput *in)
{
    int c = getc(in->file);
    if (c == EOF) {
        if (ferror(in->file)) {
            in->failedRead = true;
            return TTY_SOURCE_CANNOT_OPEN;
        }
        plain_close(in);
        return TTY_SOURCE_EMPTY;
    }
    ungetc(c, in->file);
    return TTY_SOURCE_OK;
}

int plain_push_file(void *context, const char *path, const char *)
{
    PlainInput *in = static_cast<PlainInput *>(context);
    FILE *f = fopenUTF8(path, "rb");
    if (f == nullptr)
        return TTY_SOURCE_CANNOT_OPEN;
    plain_close(in);
    in->file = f;
    in->ownsFile = true;
    in->name = path;
    in->open = true;
    in->echo = true;
    return first_check(in);
}

int plain_push_stream(void *context, FILE *stream, const char *name, const char *)
{
    PlainInput *in = static_cast<PlainInput *>(context);
    plain_close(in);
    in->file = stream;
    in->ownsFile = false;
    in->name = name != nullptr ? name : "";
    in->open = true;
    in->echo = true;
    return first_check(in);
}

void plain_push_string(void *context, const char *text)
{
    PlainInput *in = static_cast<PlainInput *>(context);
    in->text = text;
    in->textAt = 0;
    in->open = true;
    in->echo = false; /* shown by whoever pushed it */
}

/* The next byte of the file, CR LF as LF; -1 at the end or on a failure. */
int file_byte(PlainInput *in)
{
    int c = getc(in->file);
    if (c == '\r') {
        int d = getc(in->file);
        if (d != '\n' && d != EOF)
            ungetc(d, in->file);
        c = '\n';
    }
    if (c == EOF) {
        if (ferror(in->file))
            in->failedRead = true;
        return -1;
    }
    if (c == 0) {
        /* A NUL would end the statement text early: the file is not text. */
        in->failedRead = true;
        return -1;
    }
    return c;
}

int plain_next(void *context)
{
    PlainInput *in = static_cast<PlainInput *>(context);
    if (in->textAt >= in->text.size() && in->file != nullptr) {
        /* A whole line at a time, shown after the prompt as it is read. */
        in->text.clear();
        in->textAt = 0;
        int c;
        while ((c = file_byte(in)) >= 0) {
            in->text += (char)c;
            if (c == '\n')
                break;
        }
        if (!in->text.empty() && in->echo && !defaultLumoVariables.quiet) {
            ttyPutString(TTY_CONSOLE, defaultLumoVariables.prompt);
            ttyPutString(TTY_CONSOLE, in->text.c_str());
            if (in->text.back() != '\n')
                ttyPutChar(TTY_CONSOLE, '\n');
            ttyFlushOutput();
        }
    }
    if (in->textAt >= in->text.size()) {
        plain_close(in);
        return -1;
    }
    int c = (unsigned char)in->text[in->textAt++];
    in->offset++;
    if (c == '\n') {
        in->line++;
        in->lineStart = in->offset;
    }
    return c;
}

void plain_echo(void *, const char *line)
{
    if (defaultLumoVariables.quiet)
        return;
    ttyPutString(TTY_CONSOLE, defaultLumoVariables.prompt);
    ttyPutString(TTY_CONSOLE, line);
    ttyFlushOutput();
}

/* Messages of file input: "on line N, syntax error, ...". */
void plain_report(void *context, const char *kind, const char *message)
{
    PlainInput *in = static_cast<PlainInput *>(context);
    std::string text = "on line " + std::to_string(in->line) + ", " + kind + message + "\n";
    ttyPutString(TTY_CONSOLE, text.c_str());
    ttyFlushOutput();
}

void plain_syntax_error(void *context, const char *message)
{
    plain_report(context, "syntax error, ", message);
    /* The rest of the faulty line is not read as a new statement. */
    PlainInput *in = static_cast<PlainInput *>(context);
    if (in->file != nullptr)
        in->textAt = in->text.size();
}

void plain_syntax_warning(void *context, const char *message)
{
    plain_report(context, "Warning, ", message);
}

int64_t plain_position(void *context, int64_t *lineStart, const char **name)
{
    PlainInput *in = static_cast<PlainInput *>(context);
    if (!in->open) {
        if (lineStart)
            *lineStart = 0;
        if (name)
            *name = nullptr;
        return 0;
    }
    if (lineStart)
        *lineStart = in->lineStart;
    if (name)
        *name = in->name.c_str();
    return in->line;
}

int plain_failed(void *context)
{
    return static_cast<PlainInput *>(context)->failedRead ? 1 : 0;
}

/* ---- the console line ---- */

std::string g_line;
size_t g_lineAt = 0;
std::string g_shown; /* the last line read, for the caret line */

int plain_edit_line(const char *prompt, int, int)
{
    if (g_lineAt >= g_line.size()) {
        ttyPutString(TTY_CONSOLE, prompt != nullptr ? prompt : "");
        ttyFlushOutput();
        g_line.clear();
        g_lineAt = 0;
        /* The key poll of an evaluation leaves the terminal raw; a plain
           line is read in the terminal's own mode, with its echo. */
        if (host_console_in_raw_mode())
            host_console_raw_mode(0);
        char buffer[1024];
        for (;;) {
            if (fgets(buffer, sizeof buffer, stdin) == nullptr) {
                if (g_line.empty())
                    return -1;
                break;
            }
            g_line += buffer;
            if (!g_line.empty() && g_line.back() == '\n')
                break;
        }
        g_shown = g_line;
        if (!g_shown.empty() && g_shown.back() == '\n')
            g_shown.pop_back();
    }
    return (unsigned char)g_line[g_lineAt++];
}

void plain_discard(void)
{
    g_line.clear();
    g_lineAt = 0;
}

} // namespace

TtySourceOps ttySourceOps = {plain_new,        plain_free,        plain_set_input,    plain_push_file,
                             plain_push_stream, plain_push_string, plain_next,         plain_echo,
                             plain_close,       plain_syntax_error, plain_syntax_warning, plain_position,
                             plain_failed};

TtyEditorOps ttyEditorOps = {plain_edit_line, plain_discard, 0};

const char *ttyPlainEditLineText(void)
{
    return g_shown.c_str();
}

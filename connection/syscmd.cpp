/*
** System commands.
**
** The command text is the user's (or the kernel's) and goes to the
** interpreter as it is: that is the purpose. What this file adds to it, the
** name of the file that captures the output, is quoted for the interpreter,
** since the folder for temporary files often holds blanks.
*/
#include "connection/syscmd.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "host/command.h"
#include "host/platform.h"
#include "host/tempfile.h"
#include "host/utf8.h"

static std::atomic<bool> g_syscallsAllowed{true};

static const char DISABLED[] = "permission denied, calls to system disabled";
static const char CREATE_PROCESS_PREFIX[] = "CreateProcess:";

extern "C" void disable_syscalls(void)
{
    g_syscallsAllowed = false;
}

int runcommand(const char *commandLine)
{
    return host_run_command_line(commandLine);
}

extern "C" int callsys(char *command)
{
    // The refusals return whatever the error procedure does: a procedure
    // that returns must not let the command run after all.
    if (!g_syscallsAllowed) {
        userror(DISABLED);
        return SYSCMD_NOT_RUN;
    }
    if (!host_shell_available()) {
        userror("system and ! are not available under Windows");
        return SYSCMD_NOT_RUN;
    }
    if (command == nullptr)
        return SYSCMD_NOT_RUN;
    for (char *p = command; *p; p++)
        if (*p == '\r' || *p == '\n')
            *p = ' ';
    size_t prefix = sizeof CREATE_PROCESS_PREFIX - 1;
    if (strncmp(command, CREATE_PROCESS_PREFIX, prefix) == 0)
        return runcommand(command + prefix);
    return host_shell_run(command);
}

namespace {

/* Removes the capture file on every way out, an error procedure's throw
   included. */
struct CaptureFile {
    std::string path;
    ~CaptureFile()
    {
        if (!path.empty())
            unlinkUTF8(path.c_str());
    }
};

/* The file's text into text (none when it cannot be opened); false, with
   nothing kept, when memory for all of it ran out. Read as bytes, with the
   line ends of the system's text mode made LF by hand: the Windows
   run-time's text mode also ends the file at its first Ctrl-Z, and the
   output after it was lost. */
bool read_text(const std::string &path, std::string &text)
{
    FILE *f = fopenUTF8(path.c_str(), "rb");
    if (f == nullptr)
        return true;
    bool whole = true;
    try {
        bool heldCR = false;
        for (int c; (c = fgetc(f)) != EOF;) {
            if (heldCR && c != '\n')
                text += '\r';
            heldCR = HOST_IS_WINDOWS && c == '\r';
            if (!heldCR)
                text += (char)c;
        }
        if (heldCR)
            text += '\r';
    } catch (const std::bad_alloc &) {
        std::string().swap(text);
        whole = false;
    }
    fclose(f);
    return whole;
}

ALGEB result(int status, const std::string &output)
{
    return new2(HDR(LIST), new3(HDR(EXPSEQ), NewInteger(status), strinstall(output.c_str())));
}

} // namespace

extern "C" ALGEB ssystem(const char *command, int)
{
    // Refused before the capture file exists, so that nothing is left behind.
    if (!g_syscallsAllowed) {
        userror(DISABLED);
        return result(SYSCMD_NOT_RUN, "");
    }
    /* Output larger than memory can hold (or a command line that cannot be
       made) is an error of the command, not of the session: it is raised
       as "out of memory", and a procedure that returns gets no output. */
    CaptureFile capture;
    int status = SYSCMD_NOT_RUN;
    std::string output;
    try {
        if (!host_create_temp_file("tvx", capture.path)) {
            userror("cannot create a temporary file for the output of ssystem");
            return result(SYSCMD_NOT_RUN, "");
        }
        std::string line = std::string(command ? command : "") + " > " + host_shell_quote(capture.path.c_str());
        std::vector<char> text(line.begin(), line.end());
        text.push_back(0);
        std::string().swap(line);
        status = callsys(text.data());
        if (read_text(capture.path, output))
            return result(status, output);
    } catch (const std::bad_alloc &) {
    }
    std::string().swap(output);
    userror("out of memory");
    return result(status, "");
}

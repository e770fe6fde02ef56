#include "host/command.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <windows.h>

#include "host/win32/command_line.h"
#include "host/win32/wide.h"

bool host_shell_available(void)
{
    return _wsystem(nullptr) != 0;
}

int host_shell_run(const char *command)
{
    // cmd.exe drops the first and the last quote of a command that holds
    // quotes; one more pair around it keeps the command's own.
    std::string text = std::strchr(command, '"') ? "\"" + std::string(command) + "\"" : command;
    WideText wide(utf8_to_wide(text.c_str()));
    if (!wide) {
        errno = EINVAL;
        return -1;
    }
    return _wsystem(wide.get());
}

int host_run_command_line(const char *line)
{
    WideText wide(utf8_to_wide(line));
    if (!wide || !command_line_fits(wide.get()))
        return -1;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, wide.get(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi))
        return -1;
    DWORD code = (DWORD)-1;
    if (WaitForSingleObject(pi.hProcess, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(pi.hProcess, &code))
        code = (DWORD)-1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)code;
}

std::string host_shell_quote(const char *text)
{
    // Windows paths cannot hold a quote, so a plain pair is enough for them.
    return "\"" + std::string(text) + "\"";
}

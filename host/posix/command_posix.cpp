#include "host/command.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "host/spawn.h"

namespace {

int exit_status(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

/* The words of a command line as the Windows C runtime reads them, so that
** one command line means the same program and arguments on both hosts: the
** program name runs to its closing quote without escapes; in the arguments
** 2n backslashes before a quote give n and the quote toggles quoting, 2n+1
** give n and a literal quote, and "" inside quotes is one quote. */
std::vector<std::string> split_command_line(const char *p)
{
    std::vector<std::string> words;
    while (blank(*p))
        p++;
    if (*p == 0)
        return words;
    std::string program;
    if (*p == '"') {
        for (p++; *p && *p != '"'; p++)
            program += *p;
        if (*p == '"')
            p++;
    }
    for (; *p && !blank(*p); p++)
        program += *p;
    words.push_back(program);

    for (;;) {
        while (blank(*p))
            p++;
        if (*p == 0)
            return words;
        std::string word;
        bool quoted = false;
        while (*p && (quoted || !blank(*p))) {
            if (*p == '\\') {
                size_t n = 0;
                while (*p == '\\') {
                    n++;
                    p++;
                }
                if (*p == '"') {
                    word.append(n / 2, '\\');
                    if (n % 2) {
                        word += '"';
                        p++;
                    }
                } else {
                    word.append(n, '\\');
                }
            } else if (*p == '"') {
                if (quoted && p[1] == '"') {
                    word += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    p++;
                }
            } else {
                word += *p++;
            }
        }
        words.push_back(word);
    }
}

} // namespace

bool host_shell_available(void)
{
    return std::system(nullptr) != 0;
}

int host_shell_run(const char *command)
{
    int status = std::system(command);
    return status == -1 ? -1 : exit_status(status);
}

int host_run_command_line(const char *line)
{
    std::vector<std::string> words = split_command_line(line);
    if (words.empty() || words[0].empty())
        return -1;
    std::vector<const char *> argv;
    for (const std::string &w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    HostProcessInfo info = {};
    if (!CreateProcessUTF8(nullptr, argv.data(), nullptr, nullptr, 0, HOST_CREATE_NO_WINDOW, nullptr,
                           nullptr, nullptr, nullptr, &info))
        return -1;
    int status;
    while (waitpid((pid_t)info.process, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return exit_status(status);
}

std::string host_shell_quote(const char *text)
{
    std::string quoted = "'";
    for (const char *p = text; *p; p++) {
        if (*p == '\'')
            quoted += "'\\''";
        else
            quoted += *p;
    }
    return quoted + "'";
}

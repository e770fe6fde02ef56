/*
** Commands with the terminal in its own mode: one guard puts it there and
** brings raw mode back only when it was in force before. A command that
** writes to our standard output finds what we wrote before it already out.
*/
#include "tavixterm/commands.h"

#include <stdio.h>

#include "host/console.h"

namespace {

class OwnTerminalMode {
public:
    OwnTerminalMode() : raw_(host_console_in_raw_mode() != 0)
    {
        if (raw_)
            host_console_raw_mode(0);
    }
    ~OwnTerminalMode()
    {
        if (raw_)
            host_console_raw_mode(1);
    }
    OwnTerminalMode(const OwnTerminalMode &) = delete;
    OwnTerminalMode &operator=(const OwnTerminalMode &) = delete;

private:
    bool raw_;
};

template <typename Run> auto in_own_terminal_mode(Run run)
{
    OwnTerminalMode guard;
    return run();
}

} // namespace

int ttyCallsys(char *command)
{
    // The command writes to standard output past our buffer: what was shown
    // before it, a line still open too, must be out first.
    fflush(stdout);
    return in_own_terminal_mode([&] { return callsys(command); });
}

ALGEB ttySsystem(const char *command, int limit)
{
    return in_own_terminal_mode([&] { return ssystem(command, limit); });
}

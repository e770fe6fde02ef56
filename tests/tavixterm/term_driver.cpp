// A test driver of tavixterm's terminal output, echo log and keys: each
// mode runs one of them the way the program will, in a process of its own, so
// that tests see what reaches standard output, a log file or a terminal.
//
//   sgr on|off FILE...   writes each file through ttyPutChar with ansi on or
//                        off; the attributes asked for appear in the output
//                        as <XXXX> (hexadecimal) where they take effect, and
//                        a line "#" follows each file
//   modes LOG            writes a line in each output mode with a plain log
//   keys                 prints what one poll answers, then the code of each
//                        key read, up to q or -1
//   hangup FILE          polls for keys for two seconds, then reads one; its
//                        code goes to FILE (the test hangs the terminal up)
//   log LOG              a coloured run with an echo log
//   session [COMMAND]    the real-terminal session (terminal_session.h); the
//                        command runs through the command wrapper at the end
//   check SCREEN         checks a captured session screen of the Windows
//                        build (its test runs the check under Wine)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#include "connection/colours.h"
#include "connection/ifvars.h"
#include "host/program_args.h"
#include "host/utf8.h"
#include "tavixterm/commands.h"
#include "tavixterm/keys.h"
#include "tavixterm/output.h"
#include "terminal_session.h"
#include "test_files.h"

namespace {

uint16_t g_recorded = 0x0007;

int record_read(void *, uint16_t *attribute)
{
    *attribute = g_recorded;
    return 1;
}

int record_write(void *, uint16_t attribute)
{
    g_recorded = attribute;
    printf("<%04X>", attribute);
    return 1;
}

const HostAttributeSink g_recorder = {nullptr, record_read, record_write};

void say(const std::string &text)
{
    ttyPutString(TTY_CONSOLE, text.c_str());
}

bool start_log(const char *name)
{
    snprintf(defaultLumoVariables.echoFile, sizeof defaultLumoVariables.echoFile, "%s", name);
    return InitializeEchoFile(&defaultLumoVariables) == 1;
}

int run_sgr(int argc, char **argv)
{
    defaultLumoVariables.ansiColour = strcmp(argv[2], "on") == 0;
    ttySetAttributeSink(&g_recorder);
    for (int i = 3; i < argc; i++) {
        g_recorded = 0x0007;
        say(ReadFile(argv[i]));
        fflush(stdout);
        printf("\n#\n");
    }
    return 0;
}

int run_modes(const char *log)
{
    if (!start_log(log))
        return 2;
    const struct {
        int mode;
        const char *text;
    } lines[] = {{TTY_OUTPUT_CONSOLE, "console only\n"}, {TTY_OUTPUT_LOG, "log only\n"}, {TTY_OUTPUT_BOTH, "both\n"}};
    for (const auto &line : lines) {
        ttyOutputMode = line.mode;
        say(line.text);
    }
    return 0;
}

void read_keys()
{
    for (;;) {
        int key = ttyNextKey();
        say("key " + std::to_string(key) + "\n");
        if (key == 'q' || key == -1)
            return;
    }
}

int run_keys()
{
    say("poll " + std::to_string(ttyPollKeys()) + "\n");
    read_keys();
    return 0;
}

void write_file(const char *path, const std::string &text)
{
    FILE *f = fopenUTF8(path, "wb");
    if (f != nullptr) {
        fputs(text.c_str(), f);
        fclose(f);
    }
}

int run_hangup(const char *file)
{
    static std::string path = file;
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(20));
        write_file(path.c_str(), "still reading\n");
        std::_Exit(3);
    }).detach();
    say("READY\n");
    for (int i = 0; i < 100; i++) {
        ttyPollKeys();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    int key = ttyNextKey();
    write_file(file, "next " + std::to_string(key) + "\n");
    return 0;
}

void draw_colours()
{
    for (const ColourLine &line : SessionColours())
        say(std::string(line.sequence) + "X\33[0m " + line.why + "\n");
    for (const SlotLine &line : SessionSlots()) {
        if (line.colour >= 0)
            defaultLumoVariables.colourMap[line.slot] = line.colour;
        char sequence[COLOUR_SEQUENCE_SIZE];
        ColourToANSI(sequence, line.slot);
        say(std::string(sequence) + "X\33[0m " + line.why + "\n");
    }
}

int run_log(const char *log)
{
    if (!start_log(log))
        return 2;
    defaultLumoVariables.ansiColour = 1;
    draw_colours();
    say("\33[1;3;4;35mbold italic underlined magenta\33[0m, \33[41;32mgreen on red\33[0m\n");
    say("\33[38;5;208mcube orange, \33[48;5;240mon grey\33[0m and \33[7mreversed\33[0m\n");
    say("if a < b && c > \"d\" then \33[5Anot a colour\n");
    return 0;
}

// Polls the way the kernel wait does, every 20 ms, until done says so.
template <typename Done> bool poll_until(Done done)
{
    for (int i = 0; i < 1500; i++) {
        if (done(ttyPollKeys() != 0))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int run_session(const char *command)
{
    defaultLumoVariables.ansiColour = 1;
    draw_colours();
    // The program reads a statement before anything runs; Wine's console
    // reads the terminal only from its first key read on.
    say("START\n");
    say("key " + std::to_string(ttyNextKey()) + "\n");
    say("POLLING\n");
    if (!poll_until([](bool interrupt) { return interrupt; }))
        return 3;
    say("interrupted, queued " + std::to_string(ttyKeyQueue.count) + "\n");
    say("TYPE AHEAD\n");
    if (!poll_until([](bool) { return ttyKeyQueue.count >= 2; }))
        return 3;
    say("READING\n");
    read_keys();
    if (command != nullptr) {
        std::string c = command;
        ttyCallsys(c.data());
        say(std::string("raw mode after the command: ") + (host_console_in_raw_mode() ? "yes" : "no") + "\n");
    }
    return 0;
}

int run(int argc, char **argv)
{
    initializeLumoVariables(nullptr, nullptr);
    w_unit = stdout;
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sgr" && argc > 2)
        return run_sgr(argc, argv);
    if (mode == "modes" && argc > 2)
        return run_modes(argv[2]);
    if (mode == "keys")
        return run_keys();
    if (mode == "hangup" && argc > 2)
        return run_hangup(argv[2]);
    if (mode == "log" && argc > 2)
        return run_log(argv[2]);
    if (mode == "session")
        return run_session(argc > 2 ? argv[2] : nullptr);
    if (mode == "check" && argc > 2) {
        std::string errors = CheckSessionScreen(ReadFile(argv[2]), false);
        fputs(errors.c_str(), stdout);
        return errors.empty() ? 0 : 1;
    }
    fprintf(stderr, "usage: term_driver sgr|modes|keys|log|session|check ...\n");
    return 2;
}

} // namespace

// The arguments as UTF-8, as tavixterm has them: Windows hands main a narrow
// copy in its code page, in which a path beyond ASCII (the checkout's)
// names no file.
int main(int rawArgc, char **rawArgv)
{
    int argc = 0;
    char **argv = host_program_arguments(rawArgc, rawArgv, &argc);
    if (argv == nullptr) {
        fputs("term_driver: the command line cannot be read\n", stderr);
        return 2;
    }
    int status = run(argc, argv);
    host_free_arguments(argv);
    return status;
}

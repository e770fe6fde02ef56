// What leaves the process, checked by real consumers: the driver's session
// in a real terminal (tmux), and an HTML echo log read by tidy and drawn by
// headless Chromium.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "driver_run.h"
#include "host/command.h"
#include "terminal_screen.h"
#include "terminal_session.h"

namespace {

bool Have(const char *program)
{
    return !HOST_IS_WINDOWS && host_shell_run(("command -v " + std::string(program) + " > /dev/null 2>&1").c_str()) == 0;
}

// The terminal's settings as stty shows them, word by word.
bool SttySays(const std::string &stty, const std::string &word)
{
    std::istringstream words(stty);
    for (std::string w; words >> w;)
        if (w == word)
            return true;
    return false;
}

TEST(RealTerminal, ColoursKeysAndTheTerminalsOwnModeAround)
{
    if (!TerminalAvailable())
        GTEST_SKIP() << "no tmux";
    const std::string dir = hosttest_temp_dir();
    const std::string command = "stty -a > " + host_shell_quote((dir + "/stty-during").c_str());
    const std::string run = "bash " + host_shell_quote(TERMINAL_SESSION_SCRIPT) + " posix " +
                            host_shell_quote((dir + "/session").c_str()) + " " +
                            host_shell_quote(DriverProgram().c_str()) + " session " +
                            host_shell_quote(command.c_str());
    ASSERT_EQ(host_shell_run(run.c_str()), 0) << ReadFile(dir + "/session/screen");
    const std::string screen = ReadFile(dir + "/session/screen");
    EXPECT_EQ(CheckSessionScreen(screen, true), "") << screen;
    EXPECT_EQ(ReadFile(dir + "/session/status"), "0\n");
    EXPECT_NE(screen.find("raw mode after the command: yes"), std::string::npos) << screen;
    for (const char *when : {"/stty-during", "/session/stty-after"}) {
        const std::string stty = ReadFile(dir + when);
        for (const char *word : {"icanon", "echo", "ixon", "iexten", "isig", "^Z;"})
            EXPECT_TRUE(SttySays(stty, word)) << word << " " << when << ":\n" << stty;
    }
    hosttest_remove_tree(dir);
}

// A terminal that goes away while keys are polled and read (its window
// closed, with the hang-up signal ignored) ends the keys: the poll and the
// read come back instead of asking the dead terminal again and again.
TEST(RealTerminal, ATerminalThatHangsUpEndsTheKeys)
{
    if (!TerminalAvailable())
        GTEST_SKIP() << "no tmux";
    const std::string dir = hosttest_temp_dir();
    const std::string result = dir + "/result";
    const std::string tmux = "tmux -f /dev/null -S " + host_shell_quote((dir + "/tmux").c_str());
    const std::string pane = "trap '' HUP; exec " + host_shell_quote(DriverProgram().c_str()) + " hangup " +
                             host_shell_quote(result.c_str());
    ASSERT_EQ(host_shell_run((tmux + " new-session -d -x 80 -y 10 " + host_shell_quote(("bash -c " +
                              host_shell_quote(pane.c_str())).c_str())).c_str()), 0);
    std::string screen;
    for (int i = 0; i < 200 && screen.find("READY") == std::string::npos; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        host_shell_run((tmux + " capture-pane -p -t 0 > " + host_shell_quote((dir + "/screen").c_str())).c_str());
        screen = ReadFile(dir + "/screen");
    }
    ASSERT_NE(screen.find("READY"), std::string::npos) << screen;
    host_shell_run((tmux + " kill-server").c_str());
    for (int i = 0; i < 300 && ReadFile(result).empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadFile(result), "next -1\n");
    hosttest_remove_tree(dir);
}

// Keeps the screenshot beside the test program, for a person to look at.
TEST(HtmlEchoLog, PassesTidyAndRendersInChromium)
{
    if (!Have("tidy"))
        GTEST_SKIP() << "no tidy";
    const std::string dir = hosttest_temp_dir();
    const std::string log = dir + "/session.html";
    RunDriver(dir, {"log", log});
    const std::string html = ReadFile(log);
    ASSERT_NE(html.find("<span style=\"color:#B58900\">"), std::string::npos) << html;

    // Errors only (status 2); a fragment without <html> draws warnings.
    int tidy = host_shell_run(("tidy -e -q " + host_shell_quote(log.c_str()) + " > " +
                               host_shell_quote((dir + "/tidy.txt").c_str()) + " 2>&1").c_str());
    EXPECT_LT(tidy, 2) << ReadFile(dir + "/tidy.txt");
    EXPECT_EQ(ReadFile(dir + "/tidy.txt").find("Error"), std::string::npos) << ReadFile(dir + "/tidy.txt");

    if (!Have("chromium")) {
        hosttest_remove_tree(dir);
        GTEST_SKIP() << "no chromium";
    }
    char *exe = host_executable_path();
    std::string shot = exe ? exe : "";
    std::free(exe);
    shot = shot.substr(0, shot.find_last_of('/') + 1) + "echo_log_screenshot.png";
    hosttest_remove_tree(shot);
    const std::string chromium =
        "timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync --user-data-dir=" +
        host_shell_quote((dir + "/profile").c_str()) + " --window-size=900,500 --screenshot=" +
        host_shell_quote(shot.c_str()) + " " + host_shell_quote(("file://" + log).c_str()) + " > " +
        host_shell_quote((dir + "/chromium.txt").c_str()) + " 2>&1";
    EXPECT_EQ(host_shell_run(chromium.c_str()), 0) << ReadFile(dir + "/chromium.txt");
    const std::string png = ReadFile(shot);
    EXPECT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");
    hosttest_remove_tree(dir);
}

} // namespace

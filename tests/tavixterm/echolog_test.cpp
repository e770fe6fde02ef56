// The echo log: what a line written to standard output leaves in the log
// file, by the file's kind of name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "connection/ifvars.h"
#include "driver_run.h"
#include "host/command.h"
#include "tavixterm/output.h"

namespace {

// Puts a fresh log of that name in place; answers its preamble.
std::string StartLog(const std::string &path)
{
    initializeLumoVariables(nullptr, nullptr);
    snprintf(defaultLumoVariables.echoFile, sizeof defaultLumoVariables.echoFile, "%s", path.c_str());
    EXPECT_EQ(InitializeEchoFile(&defaultLumoVariables), 1) << path;
    return ReadFile(path);
}

// What the written text adds to the log, written in log-only mode so that
// the test's own standard output stays clean.
std::string Logged(const std::string &name, const std::string &text)
{
    static int serial = 0;
    const std::string dir = hosttest_temp_dir();
    // A new file per case: the closing text and background belong to a file.
    const std::string path = dir + "/" + std::to_string(++serial) + name;
    const std::string preamble = StartLog(path);
    ttyOutputMode = TTY_OUTPUT_LOG;
    ttyPutString(TTY_CONSOLE, text.c_str());
    ttyOutputMode = TTY_OUTPUT_BOTH;
    std::string log = WithoutCR(ReadFile(path));
    initializeLumoVariables(nullptr, nullptr);
    hosttest_remove_tree(dir);
    EXPECT_EQ(log.substr(0, preamble.size()), preamble);
    return log.substr(preamble.size());
}

struct LogCase {
    const char *name;
    std::string text;
    std::string logged;
    const char *why;
};

const std::vector<LogCase> &LogCases()
{
    static const std::vector<LogCase> cases = {
        {"s.html", "\33[1;33mx\n", "<b><span style=\"color:#B58900\">x\n", "bold first gives the bold shade"},
        {"s.html", "\33[33;1mx\n", "<b><span style=\"color:#CB6116\">x\n", "bold after the colour keeps its shade"},
        {"s.html", "\33[38;5;196mx\n", "<span style=\"color:#FF0000\">x\n", "the colour cube"},
        {"s.html", "\33[38;5;232mx\n", "<span style=\"color:#080808\">x\n", "the first grey"},
        {"s.html", "\33[38;5;255mx\n", "<span style=\"color:#EEEEEE\">x\n", "the last grey"},
        {"s.html", "\33[38;5;9mx\n", "<b><span style=\"color:#EC3E3B\">x\n", "a bright system colour is bold"},
        {"s.html", "\33[38;5;8mx\n", "<span style=\"color:#596C64\">x\n", "8 takes the second shade, not bold"},
        {"s.html", "\33[48;5;11mx\n", "<span style=\"color:#93A1A1;background:#B58900\">x\n",
         "a bright background takes the second shade"},
        {"s.html", "\33[41ma\33[32mb\33[0mc\n",
         "<span style=\"color:#93A1A1;background:#EC3E3B\">a</span>"
         "<span style=\"color:#6D9200;background:#EC3E3B\">b</span><span style=\"color:#93A1A1\">c\n",
         "the background lasts until a reset"},
        {"s.html", "\33[38;5;300mx\n", "<span style=\"color:#93A1A1\">x\n", "a colour past 255 is ignored"},
        {"s.html", "\33[7mx\n", "<span style=\"color:#212825;background:#93A1A1\">x\n",
         "reverse without a background draws in the preamble's black"},
        {"s.html", "\33[44;7mx\n", "<span style=\"color:#268BD2;background:#93A1A1\">x\n",
         "reverse swaps text and background"},
        {"s.html", "\33[3;4mx\33[0m\n", "<i><u><span style=\"color:#93A1A1\">x</span></u></i><span style=\"color:#93A1A1\">\n",
         "italic and underline close in order"},
        {"s.html", "a<b & \"c\">\n", "a&lt;b &amp; &quot;c&quot;&gt;\n", "HTML entities"},
        {"s.html", "\33[5Ax\n", "&lt;ESC&gt;[5Ax\n", "other sequences are written out"},
        {"s.html", "\33x\n", "&lt;ESC&gt;x\n", "a lone ESC"},
        {"s.html", "\33[1;2;3;4;5;6;7;8;9;10;11mx\n", "&lt;ESC&gt;[1;2;3;4;5;6;7;8;9;10;11mx\n",
         "an 11th parameter makes the sequence text"},
        {"s.html", "\33[31mred\nnext\33[0m\n", "<span style=\"color:#EC3E3B\">red\nnext</span><span style=\"color:#93A1A1\">\n",
         "a style runs over a line end and closes at the next sequence"},
        {"s.HTML", "\33[1;3;4;31mx\33[0m<\n", "<b><i><u>x</u></i></b>&lt;\n", "upper-case HTML: tags only"},
        {"s.txt", "\33[1;31m<x>\33[0m\n", "<x>\n", "plain text: no tags, no entities"},
        {"s.txt", "\33[2J\n", "&lt;ESC&gt;[2J\n", "plain text still marks other sequences"},
    };
    return cases;
}

TEST(EchoLog, ColourSequencesBecomeTagsByTheKindOfLog)
{
    for (const LogCase &c : LogCases())
        EXPECT_EQ(Logged(c.name, c.text), c.logged) << c.why;
}

TEST(EchoLog, TheLogIsCompleteAfterEveryLine)
{
    const std::string dir = hosttest_temp_dir();
    const std::string path = dir + "/s.txt";
    StartLog(path);
    ttyOutputMode = TTY_OUTPUT_LOG;
    ttyPutString(TTY_CONSOLE, "first\nsec");
    EXPECT_EQ(WithoutCR(ReadFile(path)), "first\n") << "the line is in the file once its line feed is written";
    // A new name takes effect at the next line.
    const std::string other = dir + "/t.txt";
    snprintf(defaultLumoVariables.echoFile, sizeof defaultLumoVariables.echoFile, "%s", other.c_str());
    ttyPutString(TTY_CONSOLE, "ond\nthird\n");
    ttyOutputMode = TTY_OUTPUT_BOTH;
    EXPECT_EQ(WithoutCR(ReadFile(path)), "first\nsecond\n");
    EXPECT_EQ(WithoutCR(ReadFile(other)), "third\n");
    initializeLumoVariables(nullptr, nullptr);
    hosttest_remove_tree(dir);
}

// A style opened in one log is closed in that log, not in the next one: a
// new name, or the same name started again (its old text gone), starts
// without the old closing text and background.
TEST(EchoLog, ANewLogStartsWithoutTheOldStyle)
{
    const struct {
        const char *first, *second, *why;
    } cases[] = {
        {"a.html", "b.html", "another name"},
        {"a.html", "a.html", "the same name started again"},
    };
    for (const auto &c : cases) {
        const std::string dir = hosttest_temp_dir();
        const std::string first = dir + "/" + c.first, second = dir + "/" + c.second;
        StartLog(first);
        ttyOutputMode = TTY_OUTPUT_LOG;
        ttyPutString(TTY_CONSOLE, "\33[41;32mgreen on red\n");
        const std::string preamble = StartLog(second);
        ttyOutputMode = TTY_OUTPUT_LOG;
        ttyPutString(TTY_CONSOLE, "\33[33mx\n");
        ttyOutputMode = TTY_OUTPUT_BOTH;
        EXPECT_EQ(WithoutCR(ReadFile(second)).substr(preamble.size()), "<span style=\"color:#CB6116\">x\n")
            << c.why;
        initializeLumoVariables(nullptr, nullptr);
        hosttest_remove_tree(dir);
    }
}

TEST(EchoLog, ALogThatCannotBeOpenedIsSkipped)
{
    const std::string dir = hosttest_temp_dir();
    initializeLumoVariables(nullptr, nullptr);
    snprintf(defaultLumoVariables.echoFile, sizeof defaultLumoVariables.echoFile, "%s",
             (dir + "/missing/s.html").c_str());
    ttyOutputMode = TTY_OUTPUT_LOG;
    ttyPutString(TTY_CONSOLE, "\33[31mlost\n");
    ttyOutputMode = TTY_OUTPUT_BOTH;
    EXPECT_FALSE(hosttest_exists((dir + "/missing").c_str(), nullptr));
    initializeLumoVariables(nullptr, nullptr);
    hosttest_remove_tree(dir);
}

// The permission bits of a file, as stat prints them ("600").
std::string ModeOf(const std::string &path)
{
    const std::string out = path + ".mode";
    if (host_shell_run(("stat -c %a " + host_shell_quote(path.c_str()) + " > " + host_shell_quote(out.c_str())).c_str()) !=
        0)
        return "?";
    std::string mode = WithoutCR(ReadFile(out));
    unlinkUTF8(out.c_str());
    return mode.substr(0, mode.find('\n'));
}

// The log holds what was typed: a log this program creates, however it
// comes to (started, or named anew or gone since and made by the next
// line), is its owner's to read alone, whatever the process's mask allows;
// a file that was there keeps its permissions.
TEST(EchoLog, ALogItCreatesIsReadableByItsOwnerOnly)
{
    if (HOST_IS_WINDOWS)
        GTEST_SKIP() << "POSIX modes (a Windows file takes its folder's access list)";
    const int mask = hosttest_set_umask(022);
    const std::string dir = hosttest_temp_dir();
    const std::string started = dir + "/started.txt", kept = dir + "/kept.html", named = dir + "/named.txt",
                      gone = dir + "/gone.txt";
    WriteFile(kept, "old\n");
    ASSERT_EQ(host_shell_run(("chmod 644 " + host_shell_quote(kept.c_str())).c_str()), 0);
    StartLog(started);
    StartLog(kept);
    StartLog(gone);
    ttyOutputMode = TTY_OUTPUT_LOG;
    ttyPutString(TTY_CONSOLE, "typed\n");
    unlinkUTF8(gone.c_str());
    ttyPutString(TTY_CONSOLE, "again\n");
    snprintf(defaultLumoVariables.echoFile, sizeof defaultLumoVariables.echoFile, "%s", named.c_str());
    ttyPutString(TTY_CONSOLE, "elsewhere\n");
    ttyOutputMode = TTY_OUTPUT_BOTH;
    initializeLumoVariables(nullptr, nullptr);
    hosttest_set_umask(mask);

    const struct {
        std::string path, mode, why;
    } cases[] = {
        {started, "600", "started by InitializeEchoFile"},
        {kept, "644", "a file that was there, started again"},
        {gone, "600", "removed after its start, made again by the next line"},
        {named, "600", "a new name, made by the next line"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModeOf(c.path), c.mode) << c.why;
    EXPECT_EQ(WithoutCR(ReadFile(gone)), "again\n");
    EXPECT_EQ(WithoutCR(ReadFile(named)), "elsewhere\n");
    hosttest_remove_tree(dir);
}

// A pipe named as the log with nothing reading it is skipped at once, as a
// file that cannot be opened is, instead of stopping the session until a
// reader comes; with a reader, the lines go into it.
TEST(EchoLog, APipeWithoutAReaderIsSkippedNotWaitedOn)
{
    if (HOST_IS_WINDOWS)
        GTEST_SKIP() << "POSIX named pipes";
    const std::string dir = hosttest_temp_dir();
    const std::string pipe = dir + "/pipe";
    ASSERT_EQ(host_shell_run(("mkfifo " + host_shell_quote(pipe.c_str())).c_str()), 0);
    initializeLumoVariables(nullptr, nullptr);
    snprintf(defaultLumoVariables.echoFile, sizeof defaultLumoVariables.echoFile, "%s", pipe.c_str());
    auto start = std::async(std::launch::async, [] { return InitializeEchoFile(&defaultLumoVariables); });
    bool returned = start.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        // A reader that comes and goes lets the waiting open return.
        if (FILE *reader = fopenUTF8(pipe.c_str(), "r"))
            std::fclose(reader);
        start.wait();
    }
    EXPECT_TRUE(returned) << "the log waited for a reader";
    EXPECT_EQ(start.get(), 0);
    EXPECT_STREQ(defaultLumoVariables.echoFile, "");

    FILE *reader = fopenUTF8(pipe.c_str(), "r+"); // a pipe's open for update never waits
    ASSERT_NE(reader, nullptr);
    snprintf(defaultLumoVariables.echoFile, sizeof defaultLumoVariables.echoFile, "%s", pipe.c_str());
    EXPECT_EQ(InitializeEchoFile(&defaultLumoVariables), 1);
    ttyOutputMode = TTY_OUTPUT_LOG;
    ttyPutString(TTY_CONSOLE, "logged\n");
    ttyOutputMode = TTY_OUTPUT_BOTH;
    char got[8] = "";
    EXPECT_EQ(std::fread(got, 1, 7, reader), 7u);
    EXPECT_EQ(std::string(got, 7), "logged\n");
    std::fclose(reader);
    initializeLumoVariables(nullptr, nullptr);
    hosttest_remove_tree(dir);
}

} // namespace

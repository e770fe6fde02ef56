// System commands against the real command interpreter: /bin/sh natively,
// cmd.exe under Wine.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "connection/syscmd.h"
#include "core/errors.h"
#include "host/command.h"
#include "host/platform.h"
#include "host/testing.h"
#include "host/utf8.h"
#include "tests/connection/expr_text.h"
#include "tests/core/expression_area_fixture.h"
#include "tests/failing_heap.h"

namespace {

// What echo writes before its line end: cmd.exe keeps the blank in front of
// the redirection.
const char *EchoEnd() { return HOST_IS_WINDOWS ? " \n" : "\n"; }

class SystemCommands : public ExpressionArea {
protected:
    std::string dir;
    void SetUp() override
    {
        ExpressionArea::SetUp();
        dir = hosttest_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        hosttest_remove_tree(dir);
        ExpressionArea::TearDown();
    }
    static std::string Ssystem(const std::string &command)
    {
        return exprtext::Print(ssystem(command.c_str(), 0));
    }
    static int Callsys(std::string command)
    {
        return callsys(command.data());
    }
    std::string MakeFolder(const char *name)
    {
        std::string path = dir + (HOST_IS_WINDOWS ? "\\" : "/") + name;
        std::string utf8 = path;
        std::u16string utf16(path.begin(), path.end());
        EXPECT_TRUE(hosttest_make_dir(utf8.c_str(), utf16.c_str()));
        return path;
    }
};

TEST_F(SystemCommands, OutputAndStatus)
{
    struct Case {
        std::string command;
        std::string result;
    };
    const Case cases[] = {
        {"echo hi", "[0, \"hi" + std::string(EchoEnd()) + "\"]"},
        {"exit 0", "[0, \"\"]"},
        {"exit 3", "[3, \"\"]"},
        // the line break becomes a blank: one command, not two
        {"echo one\necho two", "[0, \"one echo two" + std::string(EchoEnd()) + "\"]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Ssystem(c.command), c.result) << c.command;
}

// Output too large for memory (here: memory that runs out at any point of
// the call) is an "out of memory" error, and the session goes on; no
// exception leaves the C call.
TEST_F(SystemCommands, OutputThatMemoryCannotHoldIsAnError)
{
    std::vector<std::string> errors;
    ErrorProcGuard guard(
        [](const char *message, void *data) -> ALGEB {
            FailingHeap::Served served;
            static_cast<std::vector<std::string> *>(data)->push_back(message);
            return 0;
        },
        &errors);
    const std::string whole = Ssystem("echo hi");
    ASSERT_EQ(whole, "[0, \"hi" + std::string(EchoEnd()) + "\"]");
    bool ranOut = true;
    long grant = 0;
    for (; ranOut && grant < 1000; grant++) {
        const std::string at = std::to_string(grant) + " requests served";
        errors.clear();
        ALGEB answer = 0;
        bool thrown = false;
        {
            FailingHeap heap(grant);
            try {
                answer = ssystem("echo hi", 0);
            } catch (...) {
                thrown = true;
            }
            ranOut = heap.ran_out();
        }
        ASSERT_FALSE(thrown) << at << ": an exception left the call";
        const std::string text = exprtext::Print(answer);
        if (errors.empty()) {
            EXPECT_EQ(text, whole) << at;
        } else {
            EXPECT_EQ(errors, std::vector<std::string>{"out of memory"}) << at;
            EXPECT_TRUE(text == "[0, \"\"]" || text == "[-1, \"\"]") << at << ": " << text;
        }
    }
    EXPECT_FALSE(ranOut) << "still out of memory after " << grant << " requests";
    EXPECT_EQ(Ssystem("echo hi"), whole) << "with memory back";
}

// A command's output may hold any byte; on Windows the capture file's text
// mode took a Ctrl-Z for its end, and everything after one was lost there.
TEST_F(SystemCommands, OutputGoesOnPastAControlZ)
{
    std::string file = dir + (HOST_IS_WINDOWS ? "\\bytes.txt" : "/bytes.txt");
    std::ofstream(file, std::ios::binary) << "a\x1a"
                                             "b\x1a\x1a"
                                             "c\n";
    std::string shown = Ssystem((HOST_IS_WINDOWS ? "type \"" : "cat \"") + file + "\"");
    EXPECT_EQ(shown, "[0, \"a\x1a"
                     "b\x1a\x1a"
                     "c\n\"]");
}

TEST_F(SystemCommands, ChangesLineBreaksInPlace)
{
    char command[] = "exit 5\r\nexit 6\n";
    EXPECT_EQ(callsys(command), 5);
    EXPECT_STREQ(command, "exit 5  exit 6 ");
}

// A program under a path with blanks, quoted, with a quoted argument: cmd.exe
// drops the first and the last quote of such a command, so it keeps the
// command's own quotes only with one more pair around the whole, while
// /bin/sh must get the text unchanged.
TEST_F(SystemCommands, QuotedProgramPathWithBlanks)
{
    std::string folder = MakeFolder("with blanks");
    std::string program = folder + (HOST_IS_WINDOWS ? "\\say.bat" : "/say");
    std::ofstream(program, std::ios::binary) << (HOST_IS_WINDOWS ? "@echo %~1\r\n" : "#!/bin/sh\necho \"$1\"\n");
    if (!HOST_IS_WINDOWS) {
        ASSERT_EQ(host_shell_run(("chmod 755 " + host_shell_quote(program.c_str())).c_str()), 0);
    }
    std::string command = "\"" + program + "\" \"in side\"";
    EXPECT_EQ(Ssystem(command), "[0, \"in side\n\"]");
    std::string copy = folder + (HOST_IS_WINDOWS ? "\\copy.txt" : "/copy.txt");
    EXPECT_EQ(Callsys(command + " > \"" + copy + "\""), 0);
    EXPECT_TRUE(hosttest_exists(copy.c_str(), nullptr));
}

// The folder for temporary files often holds blanks; the capture file's name
// must reach the interpreter as one word, and the file must go afterwards.
TEST_F(SystemCommands, TemporaryFolderWithBlanks)
{
    std::string temp = MakeFolder("temp with blanks");
    std::vector<std::string> names = HOST_IS_WINDOWS ? std::vector<std::string>{"TMP", "TEMP"}
                                                     : std::vector<std::string>{"TMPDIR"};
    std::vector<char *> saved;
    for (const std::string &n : names) {
        saved.push_back(getenvUTF8(n.c_str()));
        hosttest_set_env(n.c_str(), (temp + (HOST_IS_WINDOWS ? "\\" : "")).c_str());
    }
    std::string result = Ssystem("echo captured");
    for (size_t i = 0; i < names.size(); i++) {
        hosttest_set_env(names[i].c_str(), saved[i]);
        free(saved[i]);
    }
    EXPECT_EQ(result, "[0, \"captured" + std::string(EchoEnd()) + "\"]");
    int count = 0;
    char **entries = ListDirectory(temp.c_str(), &count);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(count, 2) << "only . and .. are left";
    for (int i = 0; i < count; i++)
        free(entries[i]);
    free(entries);
}

TEST_F(SystemCommands, ProgramsStartedWithoutInterpreter)
{
    // The words are split as the Windows C runtime splits them.
    std::string exits4 = HOST_IS_WINDOWS ? "CreateProcess:cmd.exe /c exit 4" : "CreateProcess:/bin/sh -c \"exit 4\"";
    EXPECT_EQ(Callsys(exits4), 4);
    // A program that cannot be started is a failure, never a success.
    EXPECT_EQ(Callsys("CreateProcess:no-such-program-tavix"), SYSCMD_NOT_RUN);
    EXPECT_EQ(runcommand(""), SYSCMD_NOT_RUN);
    // Beyond the 32,767 characters Windows takes, the line would reach the
    // program cut short under Wine: it is refused there, and runs whole on
    // POSIX.
    EXPECT_EQ(Callsys(exits4 + " " + std::string(40000, 'x')), HOST_IS_WINDOWS ? SYSCMD_NOT_RUN : 4);
    if (!HOST_IS_WINDOWS) {
        // No interpreter: its metacharacters are plain arguments.
        std::string probe = dir + "/probe";
        EXPECT_EQ(Callsys("CreateProcess:/bin/echo x > \"" + probe + "\""), 0);
        EXPECT_FALSE(hosttest_exists(probe.c_str(), nullptr));
        EXPECT_EQ(Callsys("CreateProcess:/bin/sh -c \"echo \\\"a b\\\" > '" + probe + "'\""), 0);
        std::ifstream in(probe);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "a b");
    }
}

} // namespace

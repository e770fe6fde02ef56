// Starting a process with UTF-8 texts: the child reports the working
// directory and the arguments it received, so quoting on Windows and the
// argument vector on POSIX are checked against what the child's own runtime
// parsed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/command.h"
#include "host/fileio.h"
#include "host/inherited_pipe.h"
#include "host/platform.h"
#include "host/spawn.h"
#include "host/testing.h"
#include "host/textfile.h"
#include "host/utf8.h"
#include "probe_run.h"

namespace {

using Spawn = TempDirTest;

TEST_F(Spawn, ChildReceivesNonAsciiArgumentsAndWorkingDirectoryUnchanged)
{
    const std::string dir = join_path(root, "arbeit-\xC3\xA9-\xE6\x97\xA5\xF0\x9F\x98\x80");
    std::u16string dir16(root.begin(), root.end());
    dir16 += (char16_t)HOST_DIR_SEPARATOR;
    dir16 += u"arbeit-\u00E9-\u65E5\U0001F600";
    ASSERT_TRUE(hosttest_make_dir(dir.c_str(), dir16.c_str()));

    // Each argument is one the command line could lose or merge: blanks,
    // quotes, backslashes before a quote or at the end, an empty one.
    const std::vector<std::string> passed = {
        "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80", "two words", "",
        "say \"hi\"", "C:\\lib\\", "a\\\\\"b", "tab\there", "trailing space ", "\\\\server\\share",
        "-b", "\"",
    };
    const std::string out = join_path(root, "args.txt");
    std::vector<std::string> args = {"args", out};
    args.insert(args.end(), passed.begin(), passed.end());
    ASSERT_EQ(run_probe(probe_program(), args, dir.c_str()), 0);

    std::vector<std::string> lines = read_lines(out);
    ASSERT_EQ(lines.size(), passed.size() + 1);
    char *canonical = host_canonical_path(dir.c_str());
    ASSERT_NE(canonical, nullptr);
    EXPECT_EQ(lines[0], canonical);
    std::free(canonical);
    for (size_t i = 0; i < passed.size(); i++)
        EXPECT_EQ(lines[i + 1], "[" + passed[i] + "]") << "argument " << i;
}

TEST_F(Spawn, FailsWithoutStartingWhenTheRequestCannotBeCarriedOut)
{
    HostProcessInfo info = {};
    const std::string missing = join_path(root, "no-such-program" HOST_PROGRAM_SUFFIX);
    const char *argv[] = {missing.c_str(), nullptr};
    EXPECT_EQ(CreateProcessUTF8(nullptr, argv, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, &info), 0);

    const std::string probe = probe_program();
    const char *probeArgv[] = {probe.c_str(), "args", "x", nullptr};
    const std::string badDir = join_path(root, "missing-dir");
    EXPECT_EQ(CreateProcessUTF8(nullptr, probeArgv, nullptr, nullptr, 0, 0, nullptr, badDir.c_str(), nullptr,
                                nullptr, &info),
              0);
    const char *empty[] = {nullptr};
    EXPECT_EQ(CreateProcessUTF8(nullptr, empty, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, &info), 0);

    // No file is named with a quote: a program name holding one must not
    // end early on the command line and start the program before it, with
    // the rest of the name as its arguments.
    const std::string smuggledOut = join_path(root, "smuggled.txt");
    const std::string smuggled = probe + "\" args " + smuggledOut + " \"";
    const char *smuggledArgv[] = {smuggled.c_str(), nullptr};
    int started =
        CreateProcessUTF8(nullptr, smuggledArgv, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, &info);
    if (started)
        hosttest_wait(&info);
    EXPECT_EQ(started, 0);
    EXPECT_FALSE(hosttest_exists(smuggledOut.c_str(), nullptr));

    if (HOST_IS_WINDOWS) {
        // A text that is not UTF-8 must not start the program with a
        // replaced character in its place.
        const std::string out = join_path(root, "never.txt");
        const char *bad[] = {probe.c_str(), "args", out.c_str(), "bad\xFF", nullptr};
        EXPECT_EQ(CreateProcessUTF8(nullptr, bad, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, &info),
                  0);
        EXPECT_FALSE(hosttest_exists(out.c_str(), nullptr));
    }
}

// Windows hands a batch file to cmd.exe, which reads the command line by its
// own rules: an argument that would make it run or redirect something else
// starts nothing, while plain words still reach the script.
TEST_F(Spawn, ABatchFileGetsNoArgumentThatCmdWouldRun)
{
    if (!HOST_IS_WINDOWS)
        GTEST_SKIP() << "only Windows hands a program to a command interpreter";
    const std::string seen = join_path(root, "seen.txt");
    const std::string smuggled = join_path(root, "smuggled.txt");
    const std::string script = join_path(root, "wrapper.bat");
    {
        std::ofstream(script, std::ios::binary) << "@echo %* > \"" << seen << "\"\r\n";
    }
    struct Case {
        std::string argument;
        bool starts;
    };
    const Case cases[] = {
        {"plain-word", true},
        {"two words", true},
        {"a&echo.x>" + smuggled, false},
        {"\" & echo.x>" + smuggled + " & \"", false},
        {"a|echo.x>" + smuggled, false},
        {"%PATH%", false},
        {"^&", false},
    };
    for (const std::string &program : {script, script + ". ", join_path(root, "WRAPPER.Bat")}) {
        for (const Case &c : cases) {
            std::remove(seen.c_str());
            const char *argv[] = {program.c_str(), c.argument.c_str(), nullptr};
            HostProcessInfo info = {};
            int started =
                CreateProcessUTF8(nullptr, argv, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, &info);
            if (started)
                hosttest_wait(&info);
            EXPECT_EQ(started != 0, c.starts) << program << " " << c.argument;
            EXPECT_EQ(hosttest_exists(seen.c_str(), nullptr), c.starts) << program << " " << c.argument;
            EXPECT_FALSE(hosttest_exists(smuggled.c_str(), nullptr)) << program << " " << c.argument;
        }
    }
}

// Windows starts a program only in a directory whose path fits MAX_PATH;
// Wine starts it in its own Windows directory instead, where the child's
// files would land. On POSIX the deep directory is the child's.
TEST_F(Spawn, ADeepWorkingDirectoryIsTheChildsOrStartsNothing)
{
    std::string deep = root;
    for (char c : {'d', 'e'}) {
        deep = join_path(deep, std::string(150, c));
        std::u16string deep16(deep.begin(), deep.end()); /* ASCII */
        ASSERT_TRUE(hosttest_make_dir(deep.c_str(), deep16.c_str()));
    }
    const std::string out = join_path(root, "cwd.txt");
    int status = run_probe(probe_program(), {"args", out}, deep.c_str());
    if (HOST_IS_WINDOWS) {
        EXPECT_EQ(status, -1);
        EXPECT_FALSE(hosttest_exists(out.c_str(), nullptr));
        return;
    }
    ASSERT_EQ(status, 0);
    char *canonical = host_canonical_path(deep.c_str());
    ASSERT_NE(canonical, nullptr);
    EXPECT_EQ(read_lines(out), std::vector<std::string>{canonical});
    std::free(canonical);
}

// Windows takes a command line of at most 32,767 UTF-16 units; Wine cuts a
// longer one short and starts the program anyway. A line within the bound
// (counted in UTF-16 units: its UTF-8 is twice as long) reaches the child
// whole; a longer one does on POSIX and starts nothing on Windows.
TEST_F(Spawn, ALongCommandLineArrivesWholeOrStartsNothing)
{
    struct Case {
        int pieces; // arguments of 1,000 characters, each two bytes in UTF-8
        bool fitsWindows;
    };
    const Case cases[] = {{30, true}, {40, false}};
    std::string piece;
    for (int i = 0; i < 1000; i++)
        piece += "\xC3\xA9";
    for (const Case &c : cases) {
        const std::string out = join_path(root, "long-" + std::to_string(c.pieces) + ".txt");
        std::vector<std::string> args = {"args", out};
        args.insert(args.end(), (size_t)c.pieces, piece);
        int status = run_probe(probe_program(), args, nullptr);
        if (HOST_IS_WINDOWS && !c.fitsWindows) {
            EXPECT_EQ(status, -1) << c.pieces;
            EXPECT_FALSE(hosttest_exists(out.c_str(), nullptr)) << c.pieces;
            continue;
        }
        ASSERT_EQ(status, 0) << c.pieces;
        std::vector<std::string> lines = read_lines(out);
        ASSERT_EQ(lines.size(), (size_t)c.pieces + 1) << c.pieces;
        for (int i = 1; i <= c.pieces; i++)
            EXPECT_EQ(lines[(size_t)i], "[" + piece + "]") << c.pieces << " argument " << i;
    }
}

TEST_F(Spawn, ChildInheritsOnlyTheDescriptorsItIsGiven)
{
    int given[2], other[2];
    ASSERT_TRUE(hosttest_pipe(given) && hosttest_pipe(other));
    const std::string out = join_path(root, "fds.txt");
    const int keep[] = {given[1], -1};
    ASSERT_EQ(run_probe(probe_program(),
                        {"fds", out, std::to_string(given[1]), std::to_string(other[1]), std::to_string(given[0]),
                         std::to_string(other[0])},
                        nullptr, keep),
              0);
    EXPECT_EQ(read_lines(out), (std::vector<std::string>{"open", "closed", "closed", "closed"}));
    for (int end : {given[0], given[1], other[0], other[1]})
        hosttest_close_pipe_end(end);
}

// A descriptor the caller names reaches the child even when it is marked
// close-on-exec, as every descriptor the host layer opens is.
TEST_F(Spawn, ChildGetsAKeptDescriptorThatIsMarkedCloseOnExec)
{
    if (HOST_IS_WINDOWS)
        GTEST_SKIP() << "Windows passes on only handles made inheritable";
    const std::string file = join_path(root, "kept.bin");
    int fd = host_file_ops()->open(file.c_str(), HOST_FILE_RDWR | HOST_FILE_CREATE);
    ASSERT_GE(fd, 3);
    const std::string out = join_path(root, "fds.txt");
    const int keep[] = {fd, -1};
    EXPECT_EQ(run_probe(probe_program(), {"fds", out, std::to_string(fd)}, nullptr, keep), 0);
    EXPECT_EQ(read_lines(out), (std::vector<std::string>{"open"}));
    host_file_ops()->close(fd);
}

// A command run through the shell ("!", system) gets none of the files and
// pipes the process opened for itself: a child left running would hold them
// (a log, the kernel's start pipe) open after the process closed them.
TEST_F(Spawn, ACommandRunThroughTheShellGetsNoneOfOurFilesOrPipes)
{
    const std::string file = join_path(root, "ours.txt");
    FILE *made = fopenUTF8(file.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    struct Case {
        const char *how;
        FILE *stream;
    };
    const Case files[] = {
        {"fopenUTF8 w", fopenUTF8(file.c_str(), "w")},     {"fopenUTF8 a", fopenUTF8(file.c_str(), "a")},
        {"fopenUTF8 rb", fopenUTF8(file.c_str(), "rb")},   {"fopenUTF8 r+", fopenUTF8(file.c_str(), "r+")},
        {"fopenUTF8 at", fopenUTF8(file.c_str(), "at")},   {"host_text_open r", host_text_open(file.c_str(), "r")},
        {"host_text_open a", host_text_open(file.c_str(), "a")},
    };
    std::vector<std::pair<std::string, int>> ours;
    for (const Case &c : files) {
        ASSERT_NE(c.stream, nullptr) << c.how;
        ours.push_back({c.how, hosttest_file_number(c.stream)});
    }
    intptr_t pipeRead = -1, pipeWrite = -1;
    ASSERT_TRUE(host_pipe_create(&pipeRead, &pipeWrite));
    ours.push_back({"pipe read end", (int)pipeRead});
    // Windows hands a child only inheritable handles, so the write end is one
    // from its making until the kernel start closes it, right after
    // starting the kernel.
    if (!HOST_IS_WINDOWS)
        ours.push_back({"pipe write end", (int)pipeWrite});

    const std::string out = join_path(root, "fds.txt");
    std::string command;
#ifdef TAVIX_TEST_LAUNCHER
    command = host_shell_quote(TAVIX_TEST_LAUNCHER) + " ";
#endif
    command += host_shell_quote(probe_program().c_str()) + " fds " + host_shell_quote(out.c_str());
    for (const auto &o : ours)
        command += " " + std::to_string(o.second);
    EXPECT_EQ(host_shell_run(command.c_str()), 0);
    std::vector<std::string> seen = read_lines(out);
    ASSERT_EQ(seen.size(), ours.size());
    for (size_t i = 0; i < ours.size(); i++)
        EXPECT_EQ(seen[i], "closed") << ours[i].first;

    for (const Case &c : files)
        std::fclose(c.stream);
    host_pipe_close(pipeRead);
    host_pipe_close(pipeWrite);
}

// A bare program name is the program beside ours first, as Windows looks
// there first: a file of that name in the working folder (one the user
// happens to be in, where anyone may have left it) does not stand in for it.
// An embedding program may ignore SIGCHLD, and the system then reaps our
// children itself: a child whose wait found it gone must never be signalled
// afterwards, as its id may be another process's by then.
TEST_F(Spawn, AChildTheSystemReapedIsNeverSignalledAfterwards)
{
    struct Restore {
        ~Restore() { hosttest_children_reaped_by_system(false); }
    } restore;
    if (!hosttest_children_reaped_by_system(true))
        GTEST_SKIP() << "children here are not reaped by the system";
    struct Case {
        const char *how;
        bool waitFirst;
        int timeoutMs;
    };
    const Case cases[] = {
        {"wait without limit, then end", true, -1},
        {"wait with a bound, then end", true, 10000},
        {"end once gone, without a wait", false, 0},
    };
    const std::string out = join_path(root, "args.txt");
    for (const Case &c : cases) {
        std::vector<const char *> argv;
#ifdef TAVIX_TEST_LAUNCHER
        argv.push_back(TAVIX_TEST_LAUNCHER);
#endif
        const std::string program = probe_program();
        argv.insert(argv.end(), {program.c_str(), "args", out.c_str(), nullptr});
        HostProcessInfo info = {};
        ASSERT_TRUE(CreateProcessUTF8(nullptr, argv.data(), nullptr, nullptr, 1, 0, nullptr, nullptr, nullptr,
                                      nullptr, &info))
            << c.how;
        const uint32_t pid = info.processId;
        if (c.waitFirst) {
            int code = 0;
            EXPECT_NE(host_process_wait(&info, c.timeoutMs, &code), 0) << c.how;
            EXPECT_EQ(info.process, 0) << c.how << ": a later call would reach whatever process has its id";
        } else {
            for (int i = 0; i < 1000 && host_process_exists(pid); i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_FALSE(host_process_exists(pid)) << c.how;
        }
        EXPECT_EQ(host_process_terminate(&info, 1), 1) << c.how;
        EXPECT_EQ(info.process, 0) << c.how;
        host_process_close(&info);
    }
}

TEST_F(Spawn, ABareNameIsTheProgramBesideOursBeforeOneInTheWorkingFolder)
{
    if (HOST_IS_WINDOWS)
        GTEST_SKIP() << "Windows searches so itself";
#ifdef TAVIX_TEST_LAUNCHER
    GTEST_SKIP() << "the probe runs under an emulator here";
#endif
    const std::string work = join_path(root, "work"), marker = join_path(root, "planted-ran");
    ASSERT_TRUE(hosttest_make_dir(work.c_str(), nullptr));
    const std::string planted = join_path(work, "host_probe");
    ASSERT_TRUE(hosttest_make_file(planted.c_str(), nullptr, "#!/bin/sh\n: >" + host_shell_quote(marker.c_str()) + "\n"));
    ASSERT_EQ(host_shell_run(("chmod +x " + host_shell_quote(planted.c_str())).c_str()), 0);

    char here[4096];
    ASSERT_NE(getcwdUTF8(here, sizeof here), nullptr);
    char *path = getenvUTF8("PATH");
    hosttest_set_env("PATH", "/usr/bin:/bin");
    ASSERT_EQ(chdirUTF8(work.c_str()), 0);
    const std::string out = join_path(root, "args.txt");
    const char *argv[] = {"host_probe", "args", out.c_str(), nullptr};
    HostProcessInfo info = {};
    int started = CreateProcessUTF8(nullptr, argv, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, &info);
    int status = started ? hosttest_wait(&info) : -1;
    EXPECT_EQ(chdirUTF8(here), 0);
    hosttest_set_env("PATH", path);
    std::free(path);

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(hosttest_exists(out.c_str(), nullptr)) << "the probe beside the test ran";
    EXPECT_FALSE(hosttest_exists(marker.c_str(), nullptr)) << "the file in the working folder ran";
}

} // namespace

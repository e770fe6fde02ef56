// kernhost with the stand-in engine, both copied into the bin folder of a
// fixture installation: exit statuses, the order of the engine calls, the
// arguments that reach the engine, the -noclient and -command modes, and a
// small protocol client that talks to the engine over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "connection/protocol.h"
#include "host/filesys.h"
#include "host/inherited_pipe.h"
#include "host/platform.h"
#include "host/testing.h"
#include "host/testing_child.h"
#include "host/utf8.h"
#include "fixture.h"
#include "kernhost/engine_api.h"
#include "standin/engine/engine_server.h"

namespace {

const int kWaitMs = 30000;
/* Exit status -1 as the system reports it. */
const int kStartFailed = HOST_IS_WINDOWS ? -1 : 255;
// Each of these is cleared before and after every test, so that none reaches the children of the
// next. A new knob must be added here for that to hold.
const char *const kKnobs[] = {"TAVIX_STANDIN_FAIL", "TAVIX_STANDIN_KERNEL_ID", "TAVIX_STANDIN_MALFORMED",
                              "TAVIX_STANDIN_REFUSE_CALLBACKS", "TAVIX_STANDIN_DELAY_MS",
                              "TAVIX_STANDIN_DRIBBLE", "TAVIX_STANDIN_ACCEPT_MS", "TAVIX_STANDIN_DETAILS_MS",
                              "TAVIX_STANDIN_ANNOUNCE_MS"};

/* `1+2` as frontcore's writer sends it: SUM(1, 1, 2, 1), the second 1 a
** back reference to the first. */
const char kOnePlusTwo[] = ",&\"\"\"F#\"\"#F#";

std::string join(const std::string &a, const std::string &b)
{
    return a + HOST_DIR_SEPARATOR + b;
}

// Windows takes either slash as a separator, whereas elsewhere a backslash is an ordinary
// character of a name. A path without a separator, the empty one included, gives the current
// folder.
std::string folder_of(const std::string &path)
{
    size_t cut = path.find_last_of(HOST_IS_WINDOWS ? "\\/" : "/");
    return cut == std::string::npos ? "." : path.substr(0, cut);
}

// A missing file reads as empty, which lets callers poll for a file the child has yet to make.
std::string read_file(const std::string &path)
{
    std::string s;
    FILE *f = fopenUTF8(path.c_str(), "rb");
    if (f == nullptr)
        return s;
    // Standard streams in text mode end their lines with CR LF on Windows.
    for (int c; (c = std::fgetc(f)) != EOF;)
        if (c != '\r')
            s += (char)c;
    std::fclose(f);
    return s;
}

// A last line without a newline is kept, and a closing newline adds no empty line: "a\nb" and
// "a\nb\n" both give a and b.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    if (!line.empty())
        out.push_back(line);
    return out;
}

/* One kernel message: its tag and, for tags that carry them, its strings. */
struct Message {
    // A tag is one unsigned byte on the wire, so -1 cannot arrive and marks a message that was not
    // received whole.
    int tag = -1;
    std::vector<std::string> strings;
};

/* The client end of the main connection, built on the wire primitives. */
struct Client {
    HostSocket s = HOST_INVALID_SOCKET;
    // A test that closes the socket itself must set s to the invalid value afterwards, or it would
    // be closed twice.
    ~Client()
    {
        if (s != HOST_INVALID_SOCKET)
            host_socket_close(s);
    }
    // Overwrites s without closing an earlier socket, so a client connects once. The error text is
    // dropped, and the caller learns only whether it worked.
    bool connect(int port)
    {
        HostSockAddr addr;
        char error[KERNEL_ERROR_TEXT_SIZE] = {0};
        if (!InitSockAddr(&addr, "127.0.0.1", port, error))
            return false;
        s = ConnectSocket(&addr, error);
        return s != HOST_INVALID_SOCKET;
    }
    /* The kernel id and second id, or {-1, -1}. */
    std::pair<int, int> handshake(const char *info = nullptr)
    {
        int32_t id = -1, second = -1;
        // A leading 1 says that a string follows, and 0 that none does. The length counts the
        // closing NUL, so "gui client" is sent with length 11.
        bool sent = info ? SendInt32(s, 1) && SendString(s, info, (int32_t)std::strlen(info) + 1) : SendInt32(s, 0);
        if (!sent || !RecvInt32(s, &id) || !RecvInt32(s, &second))
            return {-1, -1};
        return {id, second};
    }
    // The received text is allocated for the caller and is freed here once copied. Success with a
    // null text counts as an empty string.
    bool string(std::string *out)
    {
        char *text = nullptr;
        if (!RecvString(s, &text, nullptr))
            return false;
        *out = text ? text : "";
        std::free(text);
        return true;
    }
    Message message()
    {
        Message m;
        unsigned char tag;
        if (!RecvBytes(s, &tag, 1))
            return m;
        m.tag = tag;
        // The tag alone tells how many strings follow, so a wrong number here would make the next
        // read start in the middle of a message. If one of them breaks off, the tag becomes -1
        // although earlier strings stay in the result.
        int strings = tag == TAG_END || tag == TAG_DONE ? 0 : tag == TAG_STREAM_REQUEST ? 2 : 1;
        for (int i = 0; i < strings; i++) {
            m.strings.emplace_back();
            if (!string(&m.strings.back())) {
                m.tag = -1;
                break;
            }
        }
        return m;
    }
    // Only sends; the caller has to fetch what comes back. The chain stops at the first failed
    // send.
    bool evaluate(const std::string &dotm, int option = 1)
    {
        return SendByte(s, OP_EVALUATE) && SendByte(s, option) &&
               SendString(s, dotm.c_str(), (int32_t)dotm.size() + 1);
    }
    /* The messages up to and including tag 0 (or a broken one). */
    std::vector<Message> replies()
    {
        // The end tag is 0 and a broken message -1, so one comparison stops at both. The result
        // holds at least one message. Requests are not answered here: the kernel would wait for
        // the answer and this loop for the next message, so errors are read with message()
        // instead.
        std::vector<Message> all;
        do {
            all.push_back(message());
        } while (all.back().tag > 0);
        return all;
    }
    // Replies to a stream request: a byte 0, then the text with its NUL.
    bool answer(const std::string &dotm) { return SendByte(s, 0) && SendString(s, dotm.c_str(), (int32_t)dotm.size() + 1); }
};

// Each test has its own tree, with the log and the child's output in root and the program in bin.
// The helpers share the child and the pipe: start() sets them, finish() waits for the child, and
// TearDown deals with what is left. The engine is not installed by SetUp, because some tests need
// it missing or replaced.
class Kernhost : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = hosttest_temp_dir();
        ASSERT_FALSE(root.empty());
        bin = join(root, HOST_BIN_FOLDER);
        ASSERT_TRUE(fixture_dir(bin));
        char *exe = host_executable_path();
        // The program and the libraries were built beside this test program, so its own folder is
        // where the copies come from.
        built = folder_of(exe ? exe : "");
        std::free(exe);
        program = join(bin, "kernhost" HOST_PROGRAM_SUFFIX);
        ASSERT_TRUE(hosttest_copy_file(join(built, "kernhost" HOST_PROGRAM_SUFFIX), program));
        log = join(root, "engine.log");
        // The child inherits this variable, and the engine inside it writes its calls to the file
        // named.
        hosttest_set_env("TAVIX_STANDIN_LOG", log.c_str());
        for (const char *k : kKnobs)
            hosttest_set_env(k, nullptr);
    }
    void TearDown() override
    {
        // A failed assertion can leave the child running. It is dealt with before the tree is
        // removed, since Windows does not delete the file of a running program.
        if (child.process != -1)
            hosttest_child_wait(&child, 0);
        if (pipeRead != -1)
            host_pipe_close(pipeRead);
        for (const char *k : kKnobs)
            hosttest_set_env(k, nullptr);
        hosttest_set_env("TAVIX_STANDIN_LOG", nullptr);
        hosttest_remove_tree(root);
    }

    /* The engine (and on Windows the library it needs) beside kernhost. */
    void install_engine()
    {
        ASSERT_TRUE(hosttest_copy_file(join(built, HOST_ENGINE_LIBRARY), join(bin, HOST_ENGINE_LIBRARY)));
        if (HOST_IS_WINDOWS) {
            ASSERT_TRUE(hosttest_copy_file(join(built, "fpsupport.dll"), join(bin, "fpsupport.dll")));
        }
    }

    /* Starts kernhost; withPipe puts "-kpipe HANDLE" first, as frontcore does. */
    void start(std::vector<std::string> args, bool withPipe = false)
    {
        std::vector<int> keep;
        if (withPipe) {
            intptr_t writeEnd;
            ASSERT_TRUE(host_pipe_create(&pipeRead, &writeEnd));
            // The handle goes to the child as a number in text, and the same handle is listed in
            // keep so that the child inherits it. The program name is put in front of both
            // afterwards, as it must be the first argument.
            args.insert(args.begin(), {"-kpipe", std::to_string(writeEnd)});
            keep.push_back((int)writeEnd);
            args.insert(args.begin(), program);
            ASSERT_TRUE(hosttest_child_start(args, join(root, "out"), join(root, "err"), keep, &child));
            // The parent's copy of the write end has to go. While it is open, a child that ends
            // without writing gives no end of the pipe, and announcement() would wait for its full
            // limit.
            host_pipe_close(writeEnd);
            return;
        }
        args.insert(args.begin(), program);
        ASSERT_TRUE(hosttest_child_start(args, join(root, "out"), join(root, "err"), keep, &child));
    }

    /* The 24 bytes of the port announcement, or what came before the end. */
    std::string announcement()
    {
        std::string got;
        char buf[ENGINE_PORT_TEXT_SIZE];
        // A pipe may deliver the text in pieces, so just the missing rest is asked for each time.
        // The time limit holds for each piece. On the end, an error or a time-out the shorter text
        // is returned, and callers tell it by its size.
        while (got.size() < ENGINE_PORT_TEXT_SIZE) {
            ptrdiff_t n = host_pipe_read(pipeRead, buf, ENGINE_PORT_TEXT_SIZE - got.size(), kWaitMs);
            if (n <= 0)
                break;
            got.append(buf, (size_t)n);
        }
        return got;
    }

    /* The port kernhost printed with -noclient. */
    int printed_port()
    {
        // The child's output file is looked at every 20 ms, about 1500 times at most, because with
        // -noclient the port is known only from there.
        for (int waited = 0; waited < kWaitMs; waited += 20) {
            std::string out = read_file(join(root, "out"));
            // The newline must be there too, or a half-written 50625 could be read as 506. The
            // number begins 21 characters after the start of the match.
            size_t at = out.find("Server bound on port ");
            if (at != std::string::npos && out.find('\n', at) != std::string::npos)
                return std::atoi(out.c_str() + at + 21);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // Once the child has ended, its output and log can be read whole; before that they show what
    // has been written so far.
    int finish() { return hosttest_child_wait(&child, kWaitMs); }
    std::string out() { return read_file(join(root, "out")); }
    std::string err() { return read_file(join(root, "err")); }
    std::vector<std::string> log_lines() { return lines(read_file(log)); }
    /* The entry points the engine saw, in order. */
    std::vector<std::string> calls()
    {
        std::vector<std::string> names;
        // A line such as "call InitTavix 5 [...]" gives InitTavix, the word after the first five
        // characters. Where no space follows, the length becomes so large that the rest of the
        // line is taken.
        for (const std::string &l : log_lines())
            if (l.rfind("call ", 0) == 0)
                names.push_back(l.substr(5, l.find(' ', 5) - 5));
        return names;
    }
    // Gives the first line that begins with prefix, or an empty string, by which tests show that
    // something was not called.
    std::string log_line(const std::string &prefix)
    {
        for (const std::string &l : log_lines())
            if (l.rfind(prefix, 0) == 0)
                return l;
        return "";
    }

    /* 1+2 is evaluated as if nothing had happened before. */
    static void expect_one_plus_two(Client &c)
    {
        // A failed ASSERT leaves this function only, not the test that called it. The two messages
        // are the printed 3 in its wire form and the end tag.
        ASSERT_TRUE(c.evaluate(kOnePlusTwo));
        std::vector<Message> r = c.replies();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].strings[0], "\"\"$");
    }

    /* kernhost -kpipe up to a served client after the handshake. */
    void connect_through_pipe(Client &c, std::vector<std::string> args = {})
    {
        // The child takes its environment when it starts, so knobs have to be set before this
        // call. A caller that runs it twice closes the old pipe first, because start() overwrites
        // pipeRead. It expects kernel id 1, so a test that changes the id makes these steps
        // itself.
        install_engine();
        start(args, true);
        std::string port = announcement();
        ASSERT_EQ(port.size(), (size_t)ENGINE_PORT_TEXT_SIZE);
        // The announcement is padded with NULs, so atoi stops at the end of the number.
        ASSERT_TRUE(c.connect(std::atoi(port.c_str())));
        ASSERT_EQ(c.handshake().first, 1);
    }

    std::string root, bin, built, program, log;
    HostTestChild child;
    // The value -1 means that no pipe is open. A test that closes it without starting another
    // child sets it back, or TearDown would close it again.
    intptr_t pipeRead = -1;
};

TEST_F(Kernhost, ExitStatusForEachWayARunEnds)
{
    struct Case {
        const char *fail;      /* knob TAVIX_STANDIN_FAIL */
        std::vector<std::string> args;
        bool engine;
        int status;
        const char *stderrText;
    };
    // The order of the rows matters: the first needs the engine missing, and once a later row has
    // installed it, it stays in bin for the rest.
    const std::vector<Case> cases = {
        {"", {"-noclient"}, false, 1, "Could not load the Tavix shared library\n"},
        {"socket", {"-noclient"}, true, kStartFailed, "Tavix initialization failed: the stand-in was told not to open its socket\n"},
        {"notify", {"-kport", "1"}, true, kStartFailed, "Tavix initialization failed: the stand-in was told not to announce its port\n"},
        {"init", {"-command", "1+2;"}, true, 2, "Initialization error: the stand-in was told not to initialise\n"},
        {"accept", {"-noclient"}, true, kStartFailed, "Tavix initialization failed: no client connection\n"},
        {"", {"-command", "1+2;"}, true, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fail) + " " + c.args[0]);
        if (c.engine)
            install_engine();
        // An empty entry unsets the knob, so the failure chosen by the row before does not carry
        // over.
        hosttest_set_env("TAVIX_STANDIN_FAIL", c.fail[0] ? c.fail : nullptr);
        start(c.args);
        EXPECT_EQ(finish(), c.status);
        std::string e = err();
        // When the library does not load, the system's own reason stands beside the fixed line, so
        // that text is only searched for. The other rows have to match all of standard error.
        if (c.status == 1)
            EXPECT_NE(e.find(c.stderrText), std::string::npos) << e;
        else
            EXPECT_EQ(e, c.stderrText);
    }
}

TEST_F(Kernhost, AFrontEndGoneBeforeTheAnnouncementIsAStartFailure)
{
    install_engine();
    // The port is written only after the front end has closed its end.
    hosttest_set_env("TAVIX_STANDIN_ANNOUNCE_MS", "500");
    start({}, true);
    // With its last reader gone, the pipe refuses the write. On POSIX such a write also raises a
    // signal that ends a process by default, so the exit status shows that kernhost got past it
    // and reported the failure itself.
    host_pipe_close(pipeRead);
    pipeRead = -1;
    EXPECT_EQ(finish(), kStartFailed) << "a clear failure, not the end by a signal";
    EXPECT_EQ(err(), "Tavix initialization failed: cannot write the port into the pipe\n");
}

/* Whether text is well-formed UTF-8 (no overlong forms or surrogates are
** looked for: the system's texts have none). */
bool is_utf8(const std::string &text)
{
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        // The high bits of the first byte tell how many bytes follow: E6 masked with F0 is E0, so
        // two more. The value 9 marks a byte that cannot begin a character, such as A5.
        size_t more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        // The last byte of the sequence lies at i + more and must be inside the text: a lone C3
        // has size 1, and 0 + 1 is already too far.
        if (more == 9 || i + more >= text.size())
            return false;
        for (size_t k = 1; k <= more; k++)
            if (((unsigned char)text[i + k] & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

/* A file in the engine's place that is no library: the system's reason
** reaches standard error as UTF-8 whatever the system's language. The
** Windows build runs this once more under a German LANG, which Wine takes
** for the system's language: its text for this reason has an u-umlaut. */
TEST_F(Kernhost, TheReasonAnEngineDoesNotLoadIsUtf8InAnyLanguage)
{
    ASSERT_TRUE(fixture_file(join(bin, HOST_ENGINE_LIBRARY), "not a library\n"));
    start({"-noclient"});
    EXPECT_EQ(finish(), 1);
    std::string e = err();
    // The reason itself differs with system and language, so only the fixed line is looked for.
    EXPECT_NE(e.find("Could not load the Tavix shared library\n"), std::string::npos) << e;
    EXPECT_TRUE(is_utf8(e)) << e;
}

TEST_F(Kernhost, CallOrderForEachWayOfAnnouncingThePort)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> calls;
        unsigned gui;
    };
    const std::vector<std::string> serving = {"AcceptClientConnection", "PostClientConnectInitialization"};
    const std::vector<Case> cases = {
        {{}, {"SetMRFoffset", "InitializeMainSocket", "GetMainSocketPort", "NotifyClientByPipe", "InitTavix",
              "AcceptClientConnection", "PostClientConnectInitialization", "ProcessRemoteFunctions", "CloseMainSocket"},
         0},
        {{"-jgui"}, {"SetMRFoffset", "InitializeMainSocket", "GetMainSocketPort", "NotifyClientByPipe", "InitTavix",
                     "AcceptClientConnection", "PostClientConnectInitialization", "UseJavaGui",
                     "ProcessRemoteFunctions", "CloseMainSocket"},
         ENGINE_GUI_JGUI},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "-kpipe" : c.args[0]);
        // Removes the log of the row before, so that calls() sees this run alone.
        std::remove(log.c_str());
        // Declared inside the loop, so each row has a fresh socket that is closed at the end of
        // its round.
        Client client;
        connect_through_pipe(client, c.args);
        EXPECT_TRUE(SendByte(client.s, OP_QUIT));
        EXPECT_EQ(finish(), 0);
        EXPECT_EQ(calls(), c.calls);
        // kernhost named the connection and stored its flags before serving.
        EXPECT_EQ(log_line("call ProcessRemoteFunctions"),
                  "call ProcessRemoteFunctions main " + std::to_string(c.gui) + " 1");
        // The next row opens a pipe of its own. The -1 keeps TearDown from closing this one again
        // after the last row.
        host_pipe_close(pipeRead);
        pipeRead = -1;
    }
}

TEST_F(Kernhost, KportAnnouncesToTheClientSocketAndUsesTheGuiTwice)
{
    install_engine();
    int clientPort = 0;
    HostSockAddr addr;
    char error[KERNEL_ERROR_TEXT_SIZE];
    // Port 0 lets the system choose a free port, which is then read back from the listener and
    // handed to kernhost. The roles are turned here: the test listens, and kernhost connects to
    // announce its port.
    ASSERT_TRUE(InitSockAddr(&addr, "127.0.0.1", 0, error));
    HostSocket listener = host_socket_listen(&addr, 1);
    ASSERT_NE(listener, HOST_INVALID_SOCKET);
    clientPort = host_socket_local_port(listener);
    start({"-kport", std::to_string(clientPort)});
    // The bounded wait comes before the accept, which could otherwise block for good if kernhost
    // never connected.
    ASSERT_GT(host_socket_wait(listener, HOST_WAIT_READ, kWaitMs), 0);
    HostSocket announce = host_socket_accept(listener);
    char text[ENGINE_PORT_TEXT_SIZE];
    ASSERT_TRUE(RecvBytes(announce, text, sizeof text));
    host_socket_close(announce);
    host_socket_close(listener);
    Client c;
    ASSERT_TRUE(c.connect(std::atoi(text)));
    ASSERT_EQ(c.handshake("gui client").first, 1);
    EXPECT_TRUE(SendByte(c.s, OP_QUIT));
    EXPECT_EQ(finish(), 0);
    // The first UseJavaGui comes before the main socket exists, the second once the client has
    // been accepted and set up.
    EXPECT_EQ(calls(), (std::vector<std::string>{"SetMRFoffset", "UseJavaGui", "InitializeMainSocket",
                                                 "GetMainSocketPort", "NotifyClientBySocket", "InitTavix",
                                                 "AcceptClientConnection", "PostClientConnectInitialization",
                                                 "UseJavaGui", "ProcessRemoteFunctions", "CloseMainSocket"}));
    EXPECT_EQ(log_line("handshake"), "handshake 1 [gui client] id 1");
    EXPECT_EQ(log_line("call ProcessRemoteFunctions"), "call ProcessRemoteFunctions main 1 1");
}

TEST_F(Kernhost, ArgumentsThatReachTheEngine)
{
    install_engine();
    // Of these, -q and the name with the umlaut pass unchanged and -help becomes -?. The first
    // -kclient is dropped with its value, and the last stays because nothing follows it.
    // -noclient, -command with its statement and --env-setup do not reach the engine. With the
    // program name that makes five.
    start({"-q", "-kclient", "gone", "-help", "-noclient", "-command", "x;", "--env-setup", "\xC3\xA4 b", "-kclient"});
    int port = printed_port();
    ASSERT_GT(port, 0);
    Client c;
    ASSERT_TRUE(c.connect(port));
    c.handshake();
    SendByte(c.s, OP_QUIT);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(log_line("call InitTavix"),
              "call InitTavix 5 [" + program + "] [-q] [-?] [\xC3\xA4 b] [-kclient]");
    // -noclient wins over -command: the statement is not evaluated.
    EXPECT_EQ(log_line("call TavixEvaluate"), "");
}

TEST_F(Kernhost, NoClientPrintsItsPortAndThenServes)
{
    install_engine();
    start({"-noclient"});
    int port = printed_port();
    ASSERT_GT(port, 0);
    Client c;
    ASSERT_TRUE(c.connect(port));
    ASSERT_EQ(c.handshake(), std::make_pair(1, 12345));
    ASSERT_TRUE(c.evaluate(kOnePlusTwo));
    std::vector<Message> r = c.replies();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].tag, TAG_PRINT);
    EXPECT_EQ(r[0].strings[0], "\"\"$");
    EXPECT_TRUE(SendByte(c.s, OP_QUIT));
    EXPECT_EQ(finish(), 0);
    // The port line is all of standard output: the result of the evaluation went to the client
    // over the socket.
    EXPECT_EQ(out(), "Server bound on port " + std::to_string(port) + "\n");
}

TEST_F(Kernhost, CommandEvaluatesOneStatementThroughTheTextCallback)
{
    install_engine();
    struct Case {
        const char *statement, *output;
    };
    // 2^10/6 is 1024/6, shortened to 512/3. The last row shows that an error in the statement is
    // printed on standard output and still ends with status 0.
    for (const Case &c : {Case{"1+2;", "3\n"}, Case{"2^10/6:", "512/3\n"}, Case{"f(x);", "f(x)\n"},
                          Case{"1/0;", "Error, numeric exception: division by zero\n"}}) {
        std::remove(log.c_str());
        start({"-command", c.statement});
        EXPECT_EQ(finish(), 0) << c.statement;
        EXPECT_EQ(out(), c.output);
    }
    // The log was removed before each run, so this is the order of the last one, the division by
    // zero.
    EXPECT_EQ(calls(), (std::vector<std::string>{"SetMRFoffset", "InitializeMainSocket", "InitTavix",
                                                 "InitDefaultStreamHandlers", "TavixEvaluate"}))
        << "no client is accepted";
}

TEST_F(Kernhost, PostInitialisationFailureSkipsServingButClosesTheSocket)
{
    install_engine();
    hosttest_set_env("TAVIX_STANDIN_FAIL", "post");
    start({"-noclient"});
    int port = printed_port();
    ASSERT_GT(port, 0);
    Client c;
    ASSERT_TRUE(c.connect(port));
    EXPECT_EQ(finish(), 0);
    std::vector<std::string> got = calls();
    // Guards the step back from the end in the next comparison.
    ASSERT_GE(got.size(), 2u);
    // If serving had begun, ProcessRemoteFunctions would stand between these two.
    EXPECT_EQ(std::vector<std::string>(got.end() - 2, got.end()),
              (std::vector<std::string>{"PostClientConnectInitialization", "CloseMainSocket"}));
}

TEST_F(Kernhost, PipeClientStartsEvaluatesAndQuits)
{
    Client c;
    connect_through_pipe(c);
    // The first evaluation of the session is answered with the logo, so it is taken off here,
    // before the rows that compare printed results.
    ASSERT_TRUE(c.evaluate("6\""));
    std::vector<Message> r = c.replies();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].tag, TAG_LOGO);
    EXPECT_EQ(r[0].strings[0], "6#Q'2026.06\"");
    EXPECT_EQ(r[1].tag, TAG_END);

    struct Case {
        std::string statement;
        int option;
        std::vector<std::string> printed;
    };
    // The rows run in one session and in this order: the third needs the x that the second
    // assigned, and gives 5 * 5 + 2 = 27. The option is 0 where the statement ends in a colon, and
    // then nothing is printed.
    const std::vector<Case> cases = {
        {kOnePlusTwo, 1, {"\"\"$"}},
        // x := 5 (nothing shown after a colon), then x*x + 2: 27.
        {">%\"xG\"\"&", 0, {}},
        {",&*&%\"xG\"\"\"F$F%F%\"\"#F%", 1, {"\"#F"}},
        // 1/3 + 1/6 = 1/2.
        {",&#\"\"\"\"\"$F$#F$\"\"'F$", 1, {"#\"\"\"\"\"#"}},
        // An unknown name stays itself (written in its top-level form).
        {"%\"yG", 1, {"I\"yG6\""}},
    };
    for (const Case &k : cases) {
        ASSERT_TRUE(c.evaluate(k.statement, k.option));
        std::vector<std::string> printed;
        // Only printed results are kept, so a row that prints nothing compares as an empty list
        // although its end tag did arrive.
        for (const Message &m : c.replies())
            if (m.tag == TAG_PRINT)
                printed.push_back(m.strings[0]);
        EXPECT_EQ(printed, k.printed) << k.statement;
    }

    auto quitAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(SendByte(c.s, OP_QUIT));
    EXPECT_EQ(finish(), 0);
    // Five seconds is far below the limit of finish(), so an end reached only by some long
    // time-out would fail here. The steady clock is not moved by changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - quitAt, std::chrono::seconds(5));
}

TEST_F(Kernhost, ErrorsAreRequestsThatWaitForTheClientsAnswer)
{
    Client c;
    connect_through_pipe(c);
    // 1/0: PROD(1, 1, 0, -1).
    ASSERT_TRUE(c.evaluate("*&\"\"\"F#\"\"!!\"\""));
    // Reads a single message, because the kernel sends nothing more until the request is answered;
    // replies() would wait in vain.
    Message m = c.message();
    ASSERT_EQ(m.tag, TAG_STREAM_REQUEST);
    EXPECT_EQ(m.strings[0], "EXCEPT");
    EXPECT_NE(m.strings[1].find("division~by~zero"), std::string::npos) << m.strings[1];
    // While the kernel waits, a nested request is served first.
    ASSERT_TRUE(SendByte(c.s, OP_GET_RUNIT0));
    // Starts at a value other than the expected 0, so that the 0 must have come from the wire.
    unsigned char unit = 9;
    ASSERT_TRUE(RecvBytes(c.s, &unit, 1));
    EXPECT_EQ(unit, 0);
    // The answer lets the interrupted evaluation finish, and its end tag follows.
    ASSERT_TRUE(c.answer("6\""));
    EXPECT_EQ(c.message().tag, TAG_END);
    SendByte(c.s, OP_QUIT);
    EXPECT_EQ(finish(), 0);
}

TEST_F(Kernhost, StatementsThatDoNotReadAreErrorsAndServingGoesOn)
{
    Client c;
    connect_through_pipe(c);
    struct Case {
        std::string statement;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"k\"\"", "unexpected DAG type"},
        {")\"\"\"", "unexpected end of input"},
        // Lengths beyond the rest of the frame: the frame was cut.
        {",&\"\"\"F#", "unexpected end of input"},
        {"%zab", "unexpected end of input"},
        {"6!", "invalid dag length"},
        {"G", "a missing word is not a statement"},
        {"F'", "invalid back reference"},
        {"%~\"ab", "invalid NAME dag length"},
        {std::string(5000, '.') + "\"\"\"", "expression nesting too deep"},
        // Read, but beyond the stand-in's arithmetic: 111...1 (30 digits) + 1.
        {",%\"?" + std::string(30, '"') + "\"\"\"\"\"\"\"\"\"", "integer too large"},
    };
    for (const Case &k : cases) {
        // Twenty characters are enough to name a row, and one of them has more than 5000 bytes.
        SCOPED_TRACE(k.statement.substr(0, 20));
        ASSERT_TRUE(c.evaluate(k.statement));
        Message m = c.message();
        ASSERT_EQ(m.tag, TAG_STREAM_REQUEST);
        EXPECT_EQ(m.strings[0], "EXCEPT");
        std::string onWire = k.message;
        // Spaces travel as tildes in the message text, so the expected text is changed in the same
        // way before the search.
        for (char &ch : onWire)
            ch = ch == ' ' ? '~' : ch;
        EXPECT_NE(m.strings[1].find(onWire), std::string::npos) << m.strings[1];
        ASSERT_TRUE(c.answer("6\""));
        EXPECT_EQ(c.message().tag, TAG_END);
        // The statement that could not be read must leave nothing behind: the next one has to be
        // read from its own first byte and give its usual result.
        expect_one_plus_two(c);
    }
    SendByte(c.s, OP_QUIT);
    EXPECT_EQ(finish(), 0);
}

TEST_F(Kernhost, AStrayConnectionThatNeverSpeaksDoesNotOutliveTheClient)
{
    install_engine();
    hosttest_set_env("TAVIX_STANDIN_DETAILS_MS", "300");
    start({"-noclient"});
    int port = printed_port();
    ASSERT_GT(port, 0);
    Client c, stray;
    ASSERT_TRUE(c.connect(port));
    ASSERT_EQ(c.handshake().first, 1);
    // Only connects and sends nothing, not even a handshake. It stays open until the test ends,
    // after the check that kernhost has finished.
    ASSERT_TRUE(stray.connect(port));
    // A lone byte 0 from an idle client starts either its quit or a
    // module-details request on a second connection: the stray one is taken
    // for that connection, and the client leaves before saying more.
    ASSERT_TRUE(SendByte(c.s, 0));
    // Reads the log while the child is still running. The client may leave only after the stray
    // connection has been accepted, or the case under test would not arise.
    for (int waited = 0; log_line("accepted module details").empty() && waited < kWaitMs; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(log_line("accepted module details"), "");
    host_socket_close(c.s);
    // Keeps the destructor from closing the socket a second time.
    c.s = HOST_INVALID_SOCKET;
    EXPECT_EQ(finish(), 0) << "kernhost ends although the stray connection stays open and silent";
    EXPECT_NE(log_line("module details connection broken"), "");
}

TEST_F(Kernhost, InterruptAndQuitWhileBusy)
{
    Client c;
    connect_through_pipe(c);
    // standin_busy(20000)
    const std::string busy = "-%-standin_busyG6#\"&++#";
    ASSERT_TRUE(c.evaluate(busy));
    // Gives the evaluation time to begin, so that the interrupt meets a busy kernel and not an
    // idle one.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    unsigned char zero = 0;
    // Sent out of band, so it can be noticed apart from the ordinary stream, which carries the
    // statements.
    ASSERT_EQ(SendOOB(c.s, &zero, 1), 1);
    std::vector<Message> r = c.replies();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].tag, TAG_INTR);
    EXPECT_EQ(r[1].tag, TAG_DONE);
    EXPECT_EQ(r[2].tag, TAG_END);

    // Quit while busy: the NULL answer, exactly two bytes back, then 9.
    ASSERT_TRUE(c.evaluate(busy));
    ASSERT_TRUE(c.answer("6\""));
    unsigned char two[2];
    // These bytes are read raw, not as messages, and the quit is sent only once both have arrived.
    ASSERT_TRUE(RecvBytes(c.s, two, 2));
    ASSERT_TRUE(SendByte(c.s, OP_QUIT));
    EXPECT_EQ(finish(), 0);
    // Refers to the interrupt in the first half of the test: its byte 0 reached the engine out of
    // band.
    EXPECT_EQ(log_line("oob"), "oob 0");
}

TEST_F(Kernhost, KnobsMakeTheEngineMisbehave)
{
    hosttest_set_env("TAVIX_STANDIN_FAIL", "init");
    hosttest_set_env("TAVIX_STANDIN_KERNEL_ID", "2");
    install_engine();
    start({}, true);
    std::string port = announcement();
    Client c;
    // The steps are made one by one here, because connect_through_pipe() insists on kernel id 1.
    ASSERT_TRUE(c.connect(std::atoi(port.c_str())));
    EXPECT_EQ(c.handshake().first, 2);
    // A failed initialisation is reported on the first evaluation.
    ASSERT_TRUE(c.evaluate("6\""));
    Message m = c.message();
    EXPECT_EQ(m.tag, TAG_START_FAILURE);
    EXPECT_EQ(m.strings[0], "the stand-in was told not to initialise");
    host_socket_close(c.s);
    c.s = HOST_INVALID_SOCKET;
    // With -command the same failure ends with status 2; here the client has been told of it, and
    // the status is 0.
    EXPECT_EQ(finish(), 0);

    for (const char *knob : {"pipe-short", "pipe-minus1"}) {
        // start() overwrites pipeRead, so the pipe of the run before is closed first. The last one
        // is left to TearDown.
        host_pipe_close(pipeRead);
        hosttest_set_env("TAVIX_STANDIN_FAIL", knob);
        hosttest_set_env("TAVIX_STANDIN_ACCEPT_MS", "100");
        start({}, true);
        std::string text = announcement();
        // Either too few bytes arrive or the number is -1. No client connects in these runs, and
        // the start counts as failed.
        EXPECT_TRUE(text.size() < ENGINE_PORT_TEXT_SIZE || std::atoi(text.c_str()) == -1) << knob;
        EXPECT_EQ(finish(), kStartFailed) << knob;
    }
}

TEST_F(Kernhost, BrokenMessagesOnRequest)
{
    hosttest_set_env("TAVIX_STANDIN_DRIBBLE", "1");
    Client c;
    connect_through_pipe(c);
    ASSERT_TRUE(c.evaluate(kOnePlusTwo));
    std::vector<Message> r = c.replies();
    ASSERT_EQ(r.size(), 2u) << "dribbled bytes still make whole messages";
    EXPECT_EQ(r[0].strings[0], "\"\"$");
    SendByte(c.s, OP_QUIT);
    EXPECT_EQ(finish(), 0);

    // Each half tests one knob, and the second child inherits whatever is set when it starts, so
    // the first knob is removed.
    hosttest_set_env("TAVIX_STANDIN_DRIBBLE", nullptr);
    hosttest_set_env("TAVIX_STANDIN_MALFORMED", "truncate");
    host_pipe_close(pipeRead);
    Client t;
    connect_through_pipe(t);
    ASSERT_TRUE(t.evaluate(kOnePlusTwo));
    EXPECT_EQ(t.message().tag, -1) << "half a message, then the end";
    // No quit is sent in this half: kernhost has to end by itself after the broken message.
    EXPECT_EQ(finish(), 0);
}

TEST_F(Kernhost, NestedEvaluationsBeyondTheBoundAreRefusedAndTheKernelLives)
{
    Client c;
    connect_through_pipe(c);
    // 1/0: every evaluation is an error, a request that waits for the client,
    // which sends the next evaluation before it answers.
    const std::string oneOverZero = "*&\"\"\"F#\"\"!!\"\"";
    const int kNested = 2000;
    // Each round leaves one more evaluation open, since its request is not answered yet. With i
    // others already open, the first refusal must come exactly when i reaches the bound: one round
    // earlier the message is still the division by zero.
    for (int i = 0; i < kNested; i++) {
        ASSERT_TRUE(c.evaluate(oneOverZero));
        Message m = c.message();
        ASSERT_EQ(m.tag, TAG_STREAM_REQUEST) << i;
        ASSERT_EQ(m.strings[0], "EXCEPT");
        bool refused = m.strings[1].find("too~many~levels~of~nested~evaluation") != std::string::npos;
        ASSERT_EQ(refused, i >= STANDIN_MAX_NESTING) << i << " " << m.strings[1];
    }
    // Every evaluation is answered, the refused ones too, and each answer ends the innermost one
    // still open. One end tag for each answer shows that none was lost or ended twice.
    for (int i = 0; i < kNested; i++) {
        ASSERT_TRUE(c.answer("6\""));
        ASSERT_EQ(c.message().tag, TAG_END) << i;
    }
    expect_one_plus_two(c);
    SendByte(c.s, OP_QUIT);
    EXPECT_EQ(finish(), 0);
}

}

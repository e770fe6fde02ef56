// kernhost's own options against the arguments the engine receives.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernhost/engine_api.h"
#include "kernhost/kernhost_args.h"

namespace {

struct Case {
    std::vector<std::string> args; /* after the program name */
    std::vector<std::string> engine; /* after the program name */
    int pipe, port;
    const char *statement;
    int noClient;
    unsigned gui;
};

TEST(KernhostArguments, OwnOptionsAreTakenOutAndTheRestPassesInOrder)
{
    const std::vector<Case> cases = {
        {{}, {}, -1, -1, nullptr, 0, 0},
        {{"-kpipe", "7", "-q", "file"}, {"-q", "file"}, 7, -1, nullptr, 0, 0},
        {{"-kport", "5000", "-jgui"}, {}, -1, 5000, nullptr, 0, ENGINE_GUI_KPORT | ENGINE_GUI_JGUI},
        {{"-jgui"}, {}, -1, -1, nullptr, 0, ENGINE_GUI_JGUI},
        {{"-x", "-noclient", "-command", "1+2;"}, {"-x"}, -1, -1, "1+2;", 1, 0},
        // -kclient takes its value with it.
        {{"-kclient", "host", "-q"}, {"-q"}, -1, -1, nullptr, 0, 0},
        // Options that want a value are passed on when none follows.
        {{"-q", "-kclient"}, {"-q", "-kclient"}, -1, -1, nullptr, 0, 0},
        {{"-kpipe"}, {"-kpipe"}, -1, -1, nullptr, 0, 0},
        {{"-kport"}, {"-kport"}, -1, -1, nullptr, 0, 0},
        {{"-command"}, {"-command"}, -1, -1, nullptr, 0, 0},
        {{"-help", "--help", "-h"}, {"-?", "-?", "-h"}, -1, -1, nullptr, 0, 0},
        {{"-kpipe", "0"}, {}, 0, -1, nullptr, 0, 0},
        // Numbers are read as the Windows run time's atoi reads them: leading
        // digits only, and one beyond an int is its nearest bound, never what
        // is left of its low bits (2^32 + 1 would be standard output).
        {{"-kpipe", "12abc"}, {}, 12, -1, nullptr, 0, 0},
        {{"-kpipe", "4294967297"}, {}, INT_MAX, -1, nullptr, 0, 0},
        {{"-kport", "4294975376"}, {}, -1, INT_MAX, nullptr, 0, ENGINE_GUI_KPORT},
        {{"-kport", "-4294967295"}, {}, -1, INT_MIN, nullptr, 0, ENGINE_GUI_KPORT},
        {{"-kpipe", "99999999999999999999999"}, {}, INT_MAX, -1, nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> all = {"kernhost"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        for (std::string &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        KernhostOptions o;
        ASSERT_TRUE(ScanKernhostArguments((int)all.size(), argv.data(), &o));
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        std::vector<std::string> engine(o.engineArgv + 1, o.engineArgv + o.engineArgc);
        EXPECT_EQ(std::string(o.engineArgv[0]), "kernhost") << what;
        EXPECT_EQ(o.engineArgv[o.engineArgc], nullptr) << what;
        EXPECT_EQ(engine, c.engine) << what;
        EXPECT_EQ(o.pipeHandle, c.pipe) << what;
        EXPECT_EQ(o.clientPort, c.port) << what;
        EXPECT_EQ(o.statement ? std::string(o.statement) : "(null)", c.statement ? c.statement : "(null)") << what;
        EXPECT_EQ(o.noClient, c.noClient) << what;
        EXPECT_EQ(o.guiFlags, c.gui) << what;
        std::free(o.engineArgv);
    }
}

TEST(EngineInterface, PortAnnouncementIsTheDecimalPortPaddedWithNuls)
{
    char text[ENGINE_PORT_TEXT_SIZE];
    EnginePortText(50625, text);
    EXPECT_EQ(std::string(text, sizeof text), std::string("50625") + std::string(19, '\0'));
    EnginePortText(-1, text);
    EXPECT_EQ(std::string(text, sizeof text), std::string("-1") + std::string(22, '\0'));
}

}

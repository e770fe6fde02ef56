// The console side of ttyPutChar: what reaches standard output and the
// attributes asked of the console, seen from outside the driver process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection/ifvars.h"
#include "driver_run.h"
#include "tavixterm/output.h"

namespace {

// Checks console output mostly by running a separate driver program and comparing the text it
// gives back. The colour cases are written to one file each and handed over in a single run per
// ansi setting, and the answers come back in the same order with a separator after each. The last
// test stays in this process instead, and sets the shared w_unit and defaultLumoVariables, which
// it puts back at its end.
struct SgrCase {
    bool ansi;
    std::string input;
    std::string shown; // <XXXX>: the attribute set at that point
    const char *why;
};

const std::vector<SgrCase> &SgrCases()
{
    // In the attribute the lowest hex digit is the text colour and the next the background, each
    // made of blue 1, green 2, red 4 and intensity 8; 8000 is the underscore. The start is 0007.
    // So 48;5;21 gives 0097: background 8 + 1, bright blue, with the text still 7. The list is
    // static because the test keeps pointers into it.
    static const std::vector<SgrCase> cases = {
        {true, "\33[31mx", "<0004>x", "red is the console's red bit, no escape is written"},
        {false, "\33[31mx", "\33[31mx", "ansi off: the bytes pass unchanged"},
        {true, "\33[5A", "\33[5A", "not a colour sequence: the same five characters"},
        {true, "\33[1;2;3;4;5;6;7;8;9;10;11mx", "\33[1;2;3;4;5;6;7;8;9;10;11mx", "11 parameters are text"},
        {true, "\33[0;0;0;0;0;0;0;0;0;31mx", "<0004>x", "10 parameters are a sequence"},
        {true, "\33[38;5;300mx", "<0007>x", "an extended colour past 255 is ignored"},
        {true, "\33[48;5;300;31mx", "<0004>x", "and the parameters after it still count"},
        {true, "\33[99999999999999999999;31mx", "<0004>x", "a huge parameter saturates and is ignored"},
        {true, "\33[1;31mx", "<000C>x", "bold is the intensity bit"},
        {true, "\33[31mx\33[1my", "<0004>x<000C>y", "the console's attribute is read back and kept"},
        {true, "\33[38;5;196mx", "<000C>x", "cube red reduces to bright red"},
        {true, "\33[38;5;232mx", "<0000>x", "the darkest grey reduces to black"},
        {true, "\33[48;5;21mx", "<0097>x", "an extended background with its intensity"},
        {true, "\33[1;38;5;1mx", "<0004>x", "an extended colour sets the intensity it has"},
        {true, "\33[7mx", "<0070>x", "reverse swaps the colour bits"},
        {true, "\33[7;0mx", "<0007>x", "0 after 7 cancels it"},
        {true, "\33[4mx", "<8007>x", "underscore"},
        {true, "\33[;1m", "<000F>", "an empty parameter is 0"},
        {true, "\33[mx", "<0007>x", "no parameter is 0"},
        {true, "\33[38mx", "<0007>x", "38 at the end stops"},
        {true, "\33[38;2;1mx", "<000F>x", "38 followed by 2 skips the 2 only"},
        {true, "\33\33[32mx", "\33<0002>x", "a second ESC writes the first and starts again"},
        {true, "\33x", "\33x", "ESC and another character pass"},
        {true, "\33[?25lx", "\33[?25lx", "private sequences pass"},
        {true, "\33[1;Hx", "\33[1;Hx", "a sequence ending after ';' passes as it came"},
        {true, "\33[3\33[32mx", "\33[3<0002>x", "an ESC inside a sequence ends it"},
    };
    return cases;
}

TEST(ConsoleOutput, ColourSequencesBecomeAttributesAndOthersPassUnchanged)
{
    const std::string dir = hosttest_temp_dir();
    for (bool ansi : {true, false}) {
        std::vector<std::string> args = {"sgr", ansi ? "on" : "off"};
        std::vector<const SgrCase *> cases;
        for (const SgrCase &c : SgrCases()) {
            if (c.ansi != ansi)
                continue;
            // args already holds two entries and grows by one per case, so the names run case2,
            // case3 and so on without a clash.
            std::string file = dir + "/case" + std::to_string(args.size());
            WriteFile(file, c.input);
            args.push_back(file);
            cases.push_back(&c);
        }
        std::string out = RunDriver(dir, args);
        // Each round takes the text up to the separator, then erases both, so the next answer
        // starts at 0. The order must be that of the files in args.
        for (const SgrCase *c : cases) {
            size_t end = out.find("\n#\n");
            // Without a separator the later answers could not be told apart, so the test stops
            // here.
            ASSERT_NE(end, std::string::npos) << out;
            EXPECT_EQ(out.substr(0, end), c->shown) << c->why;
            out.erase(0, end + 3);
        }
    }
    hosttest_remove_tree(dir);
}

// Each of the three lines is expected in its own set of places, so one that strays into the
// console or the log shows up.
TEST(ConsoleOutput, OutputModesKeepTheConsoleAndTheLogApart)
{
    const std::string dir = hosttest_temp_dir();
    const std::string log = dir + "/session.txt";
    EXPECT_EQ(RunDriver(dir, {"modes", log}), "console only\nboth\n");
    EXPECT_EQ(WithoutCR(ReadFile(log)), "log only\nboth\n");
    hosttest_remove_tree(dir);
}

// Text for w_unit (a redirection file) is written as it is: no colours are
// read from it and the log does not get it.
TEST(ConsoleOutput, OutputUnitGetsTheBytesUnreadAndUnlogged)
{
    const std::string dir = hosttest_temp_dir();
    initializeLumoVariables(nullptr, nullptr);
    // Colour is on and a log is open, so an untouched escape and an empty log are the unit's doing
    // and not that of a setting left off.
    defaultLumoVariables.ansiColour = 1;
    snprintf(defaultLumoVariables.echoFile, sizeof defaultLumoVariables.echoFile, "%s", (dir + "/log.txt").c_str());
    ASSERT_EQ(InitializeEchoFile(&defaultLumoVariables), 1);
    // Binary mode keeps the line feed a single byte on Windows too.
    FILE *redirect = fopenUTF8((dir + "/redirect").c_str(), "wb");
    ASSERT_NE(redirect, nullptr);
    FILE *saved = w_unit;
    w_unit = redirect;
    ttyPutString(nullptr, "\33[31mred\n");
    // Put back before the file is closed, so that w_unit never names a closed stream.
    w_unit = saved;
    // Closing writes out what is still buffered, which the read below depends on.
    fclose(redirect);
    EXPECT_EQ(ReadFile(dir + "/redirect"), "\33[31mred\n");
    EXPECT_EQ(ReadFile(dir + "/log.txt"), "");
    // The colour setting and log name would otherwise reach later tests in this process.
    initializeLumoVariables(nullptr, nullptr);
    hosttest_remove_tree(dir);
}

} // namespace

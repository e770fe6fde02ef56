// Echoed statements in colour by lexical class: the bytes the echo writes
// (each slot's sequence only where the class changes), the lexical state
// handed to the next line, and the classifier's buffer that is as long as
// the line and no longer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection/colours.h"
#include "connection/ifvars.h"
#include "tavixterm/syntax.h"

namespace {

// Echoes lines through syntaxEchoLine into a string, one byte a call, and compares the result with
// marked text that Expand turns into real colour sequences. The fixture fills the global colour
// map first, since both the echo and the expected text depend on it. Each echo takes a lexical
// state and returns the one for the next line, so a string or comment can run across calls.
// Further tests check the uncoloured echo, the default map's bytes and the bounds of the
// classifier's buffers.
void Collect(void *data, int ch)
{
    static_cast<std::string *>(data)->push_back((char)ch);
}

// "{N}" stands for slot N's sequence.
std::string Expand(const std::string &marked)
{
    std::string out;
    for (size_t i = 0; i < marked.size(); i++) {
        size_t close = marked.find('}', i);
        // An opening brace with no closing one after it is copied as text; a pair must enclose a
        // number, or stoi throws.
        if (marked[i] == '{' && close != std::string::npos) {
            char sequence[COLOUR_SEQUENCE_SIZE];
            // The sequence is asked for, not spelled out, so these rows check where it stands; the
            // default map's test checks exact bytes.
            ColourToANSI(sequence, std::stoi(marked.substr(i + 1, close - i - 1)));
            out += sequence;
            i = close;
        } else {
            out += marked[i];
        }
    }
    return out;
}

// Every slot a colour of its own, so that each class shows in the bytes.
class SyntaxEcho : public ::testing::Test {
protected:
    void SetUp() override
    {
        initializeLumoVariables(nullptr, nullptr);
        // Slot 13 gets 113, for example; if two slots shared a colour, a wrong class could pass
        // unseen.
        for (int slot = 0; slot < IF_COLOUR_SLOTS; slot++)
            defaultLumoVariables.colourMap[slot] = 100 + slot;
    }
    void TearDown() override { initializeLumoVariables(nullptr, nullptr); }
};

// A null prefix or line means none, and number 0 shows no number. state goes in and after comes
// out, so one row's after can be another's state.
struct EchoCase {
    const char *prefix;
    const char *line;
    int number;
    int state;
    std::string shown;   // with {N} for slot N's sequence
    int after;
    const char *why;
};

TEST_F(SyntaxEcho, LinesAreColouredByClassWithASequenceOnlyWhereTheClassChanges)
{
    // line40 has a name because its row keeps only the c_str() pointer, which must stay valid
    // until the loop is done.
    const std::string name40(40, 'a'), line40 = name40 + " := 1;";
    // Text in the default class still opens with {0} when it comes first, as in {0}abc, but gets
    // no second {0} at its end.
    const std::vector<EchoCase> cases = {
        {nullptr, "for i to 3 do f(i) od;", 0, 0, "{13}for{0} {1}i{0} {13}to{0} 3 {13}do{0} f({1}i{0}) {13}od{0};", 0,
         "keywords in 13, a variable in 1, a call keeps the default"},
        {nullptr, "s := \"abc", 0, 0, "{1}s{0} := {19}\"abc{0}", 1, "a string left open ends in state 1"},
        {nullptr, "def\"; t;", 0, 1, "{19}def\"{0}; {1}t{0};", 0, "the next line goes on in the string up to its quote"},
        {nullptr, "x # note", 0, 0, "{1}x{0} {24}# note{0}", 0, "a # comment ends with its line"},
        {nullptr, "a # c\nb;", 0, 0, "{1}a{0} {24}# c{0}\n{1}b{0};", 0, "and stops before a line feed"},
        {nullptr, "x (* a", 0, 0, "{1}x{0} {24}(* a{0}", 5, "a (* comment left open ends in state 5"},
        {nullptr, "b *) y;", 0, 5, "{24}b *){0} {1}y{0};", 0, "and is closed on the next line"},
        {nullptr, "f(x) # c", 0, 0, "{0}f({1}x{0}) {24}# c{0}", 0, "a call, its argument, a comment"},
        {nullptr, "local x;", 0, 0, "{14}local{0} {1}x{0};", 0, "a declaration keyword"},
        {nullptr, "break; quit; try;", 0, 0, "{15}break{0}; {15}quit{0}; {16}try{0};", 0, "interruption and exception"},
        {nullptr, "thisproc + `a b`", 0, 0, "{18}thisproc{0} + {18}`a b`{0}", 0, "special and quoted names"},
        {nullptr, "!!=", 0, 0, "{6}!!={0}", 0, "a history meta-command line"},
        {nullptr, "!dir", 0, 0, "{23}!dir{0}", 0, "a shell line"},
        {nullptr, "?int", 0, 1, "{23}?int{0}", 1, "a help line keeps the state it came with"},
        {nullptr, "$elifdef X", 0, 0, "{6}$elifdef X{0}", 0, "a directive is known by its prefix"},
        {nullptr, "$els", 0, 0, "{0}$els", 3, "four characters are no directive"},
        {nullptr, line40.c_str(), 0, 0, "{1}" + name40 + "{0} := 1;", 0,
         "a 40-character name is not looked up"},
        {nullptr, "abc", 0, 0, "{0}abc", 3, "a name at the line's end keeps the default and goes on"},
        {nullptr, "def := 1;", 0, 3, "{1}def{0} := 1;", 0, "the name goes on on the next line"},
        {nullptr, "x;", 3, 0, "{6}(*3*) {1}x{0};", 0, "a line number in the prompt colour"},
        {"> ", "x;", 0, 0, "{6}> {1}x{0};", 0, "a prefix in the prompt colour"},
        {"> ", "# c", 0, 0, "{24}# c{0}", 0, "a comment line goes without its prefix"},
        {"> ", "", 0, 0, "{6}> {0}", 0, "an empty line still ends in the normal colour"},
        {"> ", nullptr, 0, 2, "{6}> ", 2, "no line: the prefix, and the state as it was"},
    };
    for (const EchoCase &c : cases) {
        std::string shown;
        char scratch[128];
        int after = syntaxEchoLine(c.prefix, c.line, c.number, 1, Collect, scratch, sizeof scratch, c.state, &shown);
        EXPECT_EQ(shown, Expand(c.shown)) << c.why;
        EXPECT_EQ(after, c.after) << c.why;
    }
}

TEST_F(SyntaxEcho, WithoutColourTheTextGoesAsItIsAndTheStateStays)
{
    std::string shown;
    // State 1 comes back although the line holds the closing quote; in colour, such a line goes
    // from 1 to 0.
    EXPECT_EQ(syntaxEchoLine("> ", "x\";", 0, 0, Collect, nullptr, 0, 1, &shown), 1);
    EXPECT_EQ(shown, "> x\";");
    shown.clear();
    // A line number takes the place of the prefix, so "> " is not shown.
    EXPECT_EQ(syntaxEchoLine("> ", "x;", 12, 0, Collect, nullptr, 0, 0, &shown), 0);
    EXPECT_EQ(shown, "(*12*) x;");
}

// The default map's own sequences, byte for byte.
TEST(SyntaxEchoDefaultMap, WritesTheDefaultMapsSequences)
{
    initializeLumoVariables(nullptr, nullptr);
    std::string shown;
    // Colour is on but no scratch buffer is given: null with size 0 is accepted.
    syntaxEchoLine(nullptr, "for i to 3 do f(i) od;", 3, 1, Collect, nullptr, 0, 0, &shown);
    EXPECT_EQ(shown, "\33[;32m(*3*) \33[;1;34mfor\33[m \33[;3mi\33[m \33[;1;34mto\33[m 3 \33[;1;34mdo\33[m f(\33[;3mi\33[m) "
                     "\33[;1;34mod\33[m;");
    shown.clear();
    colourMessage("Warning, x", COLOUR_WARNING, 1, Collect, &shown);
    EXPECT_EQ(shown, "\33[;1;33mWarning, x\33[m");
    shown.clear();
    colourMessage("Warning, x", COLOUR_WARNING, 0, Collect, &shown);
    EXPECT_EQ(shown, "Warning, x");
}

TEST_F(SyntaxEcho, ClassifierWritesOneSlotPerCharacterAndNothingBeyond)
{
    // Longer than the classifier's stack buffer too.
    for (const std::string &line : {std::string("x := \"a"), std::string(600, 'y') + " := 1"}) {
        // One byte more than the line, preset to a value that a write past the end would change.
        std::vector<char> colours(line.size() + 1, '\x7f');
        int state = syntaxClassify(line.c_str(), colours.data(), 7, -1, 0);
        EXPECT_EQ(colours.back(), '\x7f') << "the byte after the line is left alone";
        EXPECT_EQ(colours[0], COLOUR_VARIABLE);
        // The 7-character line ends inside its string, hence state 1; the 605-character one ends
        // in plain text, which takes the 7 passed in.
        EXPECT_EQ(colours[line.size() - 1], line.size() < 10 ? COLOUR_STRING : 7);
        EXPECT_EQ(state, line.size() < 10 ? 1 : 0);
    }
    // A scratch buffer shorter than the line is not written past.
    std::vector<char> scratch(4, '\x7f');
    std::string shown;
    // The line has 6 characters and the stated size is 3, so the fourth byte is a guard and the
    // colours must still come out whole.
    syntaxEchoLine(nullptr, "alpha;", 0, 1, Collect, scratch.data(), 3, 0, &shown);
    EXPECT_EQ(shown, Expand("{1}alpha{0};"));
    EXPECT_EQ(scratch[3], '\x7f');
}

} // namespace

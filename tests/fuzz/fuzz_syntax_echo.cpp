// Lines of a file echoed in colour as tavixterm echoes them, the lexical
// state carried from each line to the next, with a scratch buffer of a
// size the input picks (none, too small, enough). The text with the colour
// sequences taken out is the prefix and the line, byte for byte; the
// colour in force at each character is the one its class asks for, and
// each echoed line ends in the normal colour. The classifier, given the
// same line with its length (NULs and all), writes only colour slots and
// returns a state the next line can start from.
//
// Input: byte 0 (bits 0-1 scratch size, bit 2 line numbers, bits 3-5 the
// first line's state), then lines separated by line feeds. Escape
// characters in the text become '~', so that every sequence in the output
// is the colouriser's own.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "connection/colours.h"
#include "connection/ifvars.h"
#include "tavixterm/syntax.h"

namespace {

void collect(void *data, int ch)
{
    if (ch < 0 || ch > 255) abort();
    static_cast<std::string *>(data)->push_back((char)ch);
}

[[noreturn]] void refuse(const std::string &line, const std::string &out, const char *why)
{
    fprintf(stderr, "echo of \"%s\" (%s): \"%s\"\n", line.c_str(), why, out.c_str());
    abort();
}

std::string sequenceOf(int slot)
{
    char sequence[COLOUR_SEQUENCE_SIZE];
    ColourToANSI(sequence, slot);
    return sequence;
}

bool validEndState(int state) { return state >= HL_NORMAL && state <= HL_COMMENT && state != HL_LINE_COMMENT; }

// Checks one echoed line: shown (the output) against prefix + line and the
// classes; returns nothing, aborts on a finding.
void checkEcho(const std::string &shown, const std::string &prefix, const std::string &line, const char *classes)
{
    std::string plain, current;
    const std::string normal = sequenceOf(COLOUR_NORMAL), prompt = sequenceOf(COLOUR_PROMPT);
    size_t lineAt = 0;
    for (size_t i = 0; i < shown.size(); i++) {
        if (shown[i] == 27) {
            size_t j = i + 1;
            if (j >= shown.size() || shown[j] != '[') refuse(line, shown, "escape that is no colour sequence");
            for (j++; j < shown.size() && (isdigit((unsigned char)shown[j]) || shown[j] == ';'); j++) {
            }
            if (j >= shown.size() || shown[j] != 'm') refuse(line, shown, "unfinished colour sequence");
            current = shown.substr(i, j + 1 - i);
            i = j;
            continue;
        }
        plain += shown[i];
        if (plain.size() <= prefix.size()) {
            if (current != prompt) refuse(line, shown, "prefix not in the prompt colour");
        } else {
            if (current != sequenceOf((unsigned char)classes[lineAt])) refuse(line, shown, "character in another colour");
            lineAt++;
        }
    }
    if (plain != prefix + line) refuse(line, shown, "text changed");
    if (!line.empty() && current != normal) refuse(line, shown, "line does not end in the normal colour");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        initializeLumoVariables(nullptr, nullptr);
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 16384) return 0;
    const int scratchKind = data[0] & 3;
    const bool numbers = (data[0] & 4) != 0;
    int state = (data[0] >> 3) & 7;   // 6 and 7 are no state: taken as normal
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

    // The classifier alone, over the whole text with its NULs.
    {
        std::vector<char> classes(text.size() + 1, 0x7F);
        const int end = HighlightLine(text.data(), classes.data(), COLOUR_NORMAL, (int)text.size(), state);
        if (!validEndState(end)) abort();
        for (char c : classes)
            if ((unsigned char)c >= IF_COLOUR_SLOTS) abort();
    }

    for (char &c : text)
        if (c == 27) c = '~';
    size_t from = 0;
    int number = 1;
    while (from <= text.size()) {
        size_t to = text.find('\n', from);
        if (to == std::string::npos) to = text.size();
        std::string line = text.substr(from, to - from);
        line = line.substr(0, strlen(line.c_str()));   // the echo takes a C string
        from = to + 1;

        std::vector<char> classes(line.size() + 1);
        const int start = state;
        const int next = HighlightLine(line.c_str(), classes.data(), COLOUR_NORMAL, (int)line.size(), start);
        if (!validEndState(next)) abort();

        const size_t scratchSize[] = {0, line.size() / 2, line.size(), line.size() + 8};
        std::vector<char> scratch(scratchSize[scratchKind] + 1);
        std::string shown;
        const char *prefix = "> ";
        state = syntaxEchoLine(prefix, line.c_str(), numbers ? number : 0, 1, collect,
                               scratchKind ? scratch.data() : nullptr, (int)scratchSize[scratchKind], start, &shown);
        if (state != next) refuse(line, shown, "state differs from the classifier's");
        std::string shownPrefix = numbers ? "(*" + std::to_string(number) + "*) " : line.rfind('#', 0) == 0 ? "" : prefix;
        checkEcho(shown, shownPrefix, line, classes.data());

        std::string plainShown;
        if (syntaxEchoLine(prefix, line.c_str(), numbers ? number : 0, 0, collect, nullptr, 0, start, &plainShown) !=
                start ||
            plainShown != shownPrefix + line)
            refuse(line, plainShown, "plain echo");
        number++;
    }
    return 0;
}

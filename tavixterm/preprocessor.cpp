/*
** The preprocessor's tables and directives: the macro table (open
** addressing over a fixed array, so a lookup costs a hash and a few
** compares), the conditional stack, include files and $file, and the
** command-line options that fill the tables before any input is read.
**
** Conditionals belong to the source that opened them: each source keeps
** the depth it was entered at, and no directive of an included file may
** close, continue or reverse a level of its includer.
*/
#include "tavixterm/preprocessor.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/errors.h"
#include "core/hashtab.h"
#include "host/platform.h"
#include "tavixterm/options.h"
#include "tavixterm/preprocessor_internal.h"

// Decides what becomes of the line held by the top input source: ppProcessLine acts on it as a
// directive and empties it, empties it because a conditional branch is off, or passes it on to
// macro expansion. Macros, conditional levels and include directories share the context's pp
// record, which ppCommandLine clears and fills and the directives then change line by line. Single
// macros are stored and removed through pp::define and pp::undefine, which both find names with
// ppLookup. A failing directive goes through pp::fail, which empties the line itself. The address
// of ppDeletedName marks a slot whose macro was removed.
char ppDeletedName[] = "";

namespace {

const char kNoMemory[] = "not enough memory to copy a string";
const char kFilePlaceholder[] = "[file]";

// The text need not be terminated; the copy is. The caller owns the copy and must check for null
// before storing it.
char *copyText(const char *text, size_t length)
{
    char *copy = static_cast<char *>(malloc(length + 1));
    if (copy) {
        memcpy(copy, text, length);
        copy[length] = 0;
    }
    return copy;
}

// A null name means the slot has held nothing since the table was emptied. The removal mark is
// recognised by its address, not its text, so a removed slot must hold that very pointer.
bool live(const PpMacro &m) { return m.name && m.name != ppDeletedName; }

// Tags of slots without a macro. An empty slot ends a probe, but a removed one must not: a name
// that was pushed past it while it was occupied could no longer be found.
enum { TAG_EMPTY = 0, TAG_REMOVED = 1 };

void clearSlot(PreprocessorState &pp, size_t slot)
{
    PpMacro &m = pp.macros[slot];
    free(m.body);
    free(m.parameters);
    // The removal mark is static storage and must not reach free, so the name is freed only for a
    // live macro, and this test has to come before the name is overwritten.
    if (live(m))
        free(m.name);
    m.body = m.parameters = nullptr;
    m.name = ppDeletedName;
    pp.tags[slot] = TAG_REMOVED;
}

// Where a name's probe starts, and the tag its slot carries.
struct Probe {
    size_t start;
    uint32_t tag;
};

Probe probeFor(const char *text, size_t length)
{
    ALGEB h = hashnstring(text, length);
    uint32_t tag = (uint32_t)h ^ (uint32_t)((uint64_t)h >> 32);
    // Computed tags 0 and 1 become 2 and 3, so no name can look like an empty or removed slot.
    // Different names may still share a tag, which is why ppLookup compares the text too.
    return {(size_t)((h & (~(ALGEB)0 >> 1)) % PP_MACRO_SLOTS), tag > TAG_REMOVED ? tag : tag + 2};
}

// A null list belongs to a macro defined without parameters, so it equals only another null and is
// kept away from strcmp.
bool sameParameters(const char *a, const char *b)
{
    if (!a || !b)
        return a == b;
    return strcmp(a, b) == 0;
}

// The directive's text after the word: where its operand starts.
struct Directive {
    const char *text;   // the line
    size_t length;
    size_t at;          // the first character after the word and its blanks
};

InputSource *top(InputContext *context) { return srcTop(context); }

// The 1 stands for the "$": in "$define  X" the search starts at 7 and stops at 9. The word has
// already been matched against the line, so at does not exceed length, and the later subtractions
// of at from length rely on that. The text points into the line buffer and is good only until that
// line changes.
Directive afterWord(InputContext *context, size_t wordLength)
{
    LineBuffer *line = &top(context)->line;
    Directive d{line->text, (size_t)line->length, 1 + wordLength};
    while (d.at < d.length && pp::isBlank((unsigned char)d.text[d.at]))
        d.at++;
    return d;
}

// The operand: the first word after the directive word, to a blank or the end.
std::string operand(const Directive &d)
{
    // Further words are ignored: "$ifdef A B" tests A alone.
    size_t end = d.at;
    while (end < d.length && !pp::isBlank((unsigned char)d.text[end]) && d.text[end] != '\n' && d.text[end] != '\r')
        end++;
    return std::string(d.text + d.at, end - d.at);
}

bool defined(InputContext *context, const std::string &name)
{
    return ppLookup(context, name.data(), name.size()) >= 0;
}

bool active(const PreprocessorState &pp)
{
    // All levels count, not just the innermost: an active branch inside a skipped one stays
    // skipped. PP_TAKEN is as inactive as PP_INACTIVE here.
    for (int level = 0; level < pp.conditionalDepth; level++)
        if (pp.conditionalValue[level] != PP_ACTIVE)
            return false;
    return true;
}

// Whether the innermost level may be acted on from the top source.
bool ownLevel(InputContext *context)
{
    // A file included at depth 2 has 2 as its saved depth, so its $else or $endif is refused until
    // it has opened level 3 itself.
    return context->pp.conditionalDepth > top(context)->savedConditionalDepth;
}

void addIncludeDirectory(InputContext *context, const char *text, size_t length)
{
    PreprocessorState &pp = context->pp;
    if (pp.includeCount == pp.includeCapacity) {
        int capacity = pp.includeCapacity ? pp.includeCapacity * 2 : 25;
        void *grown = realloc(pp.includeDirs, (size_t)capacity * sizeof *pp.includeDirs);
        if (!grown) {
            userror(kNoMemory);
            return;
        }
        // Stored before the copy is attempted, because realloc may already have released the old
        // block; returning on a failed copy would otherwise leave a dangling pointer.
        pp.includeDirs = static_cast<char **>(grown);
        pp.includeCapacity = capacity;
    }
    char *copy = copyText(text, length);
    if (!copy) {
        userror(kNoMemory);
        return;
    }
    pp.includeDirs[pp.includeCount++] = copy;
}

void emptyTables(InputContext *context)
{
    PreprocessorState &pp = context->pp;
    for (size_t i = 0; i < PP_MACRO_SLOTS; i++) {
        // clearSlot leaves the removed mark, which would keep later lookups probing. Resetting
        // slots to empty is right only because the whole table goes, so no probe chain is left to
        // break.
        clearSlot(pp, i);
        pp.macros[i].name = nullptr;
        pp.tags[i] = TAG_EMPTY;
    }
    for (int i = 0; i < pp.includeCount; i++)
        free(pp.includeDirs[i]);
    free(pp.includeDirs);
    pp.includeDirs = nullptr;
    pp.includeCount = pp.includeCapacity = 0;
    pp.conditionalDepth = 0;
    pp.lastChar = 0;
}

// The path with every '/' turned into the host's separator.
std::string hostPath(std::string path)
{
    for (char &c : path)
        if (c == '/')
            c = HOST_DIR_SEPARATOR;
    return path;
}

// Opens a candidate as the new top source; false when it does not open as text.
bool pushInclude(InputContext *context, const std::string &candidate)
{
    // The slot above the current top is prepared, but count moves only once the file has opened. A
    // failed candidate therefore leaves the includer on top, and the next candidate reuses the
    // same slot.
    InputSource *s = &context->sources[context->count + 1];
    lineBufRelease(&s->line);
    // The depth at entry is what ownLevel compares with, so it must be taken before the new source
    // opens any level.
    s->savedConditionalDepth = context->pp.conditionalDepth;
    s->commentDepth = 0;
    s->commentLine = 0;
    s->quoteState = SRC_QUOTE_NONE;
    if (srcReaderOpen(&s->reader, hostPath(candidate).c_str()) != SRC_OK)
        return false;
    context->count++;
    return true;
}

// Reads a decimal number at d.at, if there is one; the value stops growing
// at a bound no file reaches.
bool number(Directive &d, int64_t *out)
{
    if (d.at >= d.length || d.text[d.at] < '0' || d.text[d.at] > '9')
        return false;
    int64_t value = 0;
    while (d.at < d.length && d.text[d.at] >= '0' && d.text[d.at] <= '9') {
        // The largest value still extended is 922337203685477570, which with a 9 gives
        // 9223372036854775709, below INT64_MAX. Later digits are dropped but still consumed, so at
        // ends up behind the whole number.
        if (value < INT64_MAX / 10 - 9)
            value = value * 10 + (d.text[d.at] - '0');
        d.at++;
    }
    *out = value;
    return true;
}

void skipBlanks(Directive &d)
{
    while (d.at < d.length && pp::isBlank((unsigned char)d.text[d.at]))
        d.at++;
}

bool atLineEnd(const Directive &d)
{
    return d.at >= d.length || d.text[d.at] == '\n' || d.text[d.at] == '\r';
}

} // namespace

namespace pp {

// Returns 0 so that a directive can fail in one statement; ppProcessLine then leaves the line
// alone, as it has been emptied here.
int fail(InputContext *context, const char *message)
{
    if (InputSource *s = top(context))
        lineBufSetText(&s->line, "");
    userror(message);
    return 0;
}

// Returns an empty string on success, else the message, and leaves the reporting to the caller.
// With replace off, repeating an identical definition succeeds silently, while a different body or
// parameter list is an error.
std::string define(InputContext *context, const std::string &name, const std::string &body,
                   const char *parameters, bool replace)
{
    PpMacro *macros = context->pp.macros;
    int existing = ppLookup(context, name.data(), name.size());
    if (existing >= 0 && !replace) {
        const PpMacro &m = macros[existing];
        if (body == m.body && sameParameters(parameters, m.parameters))
            return "";
        return "macro already defined: " + name;
    }
    Probe probe = probeFor(name.data(), name.size());
    int at = existing;
    // ppLookup has already shown that the name is nowhere in its chain, so the first slot without
    // a live macro may be taken, a removed one included, without creating a duplicate.
    for (size_t i = probe.start, probes = 0; at < 0 && probes < PP_MACRO_SLOTS; probes++, i = (i + 1) % PP_MACRO_SLOTS)
        if (!live(macros[i]))
            at = (int)i;
    if (at < 0)
        return "too many macros";
    PpMacro *slot = &macros[at];
    char *newBody = copyText(body.data(), body.size());
    // A replaced macro keeps its name's storage, so the failure path below must not free it. All
    // copies are made before the old body and parameters are released, which leaves the table
    // unchanged when memory runs out.
    char *newName = existing >= 0 ? macros[existing].name : copyText(name.data(), name.size());
    char *newParameters = parameters ? copyText(parameters, strlen(parameters)) : nullptr;
    if (!newBody || !newName || (parameters && !newParameters)) {
        free(newBody);
        free(newParameters);
        if (existing < 0)
            free(newName);
        return kNoMemory;
    }
    free(slot->body);
    free(slot->parameters);
    slot->name = newName;
    slot->body = newBody;
    slot->parameters = newParameters;
    context->pp.tags[at] = probe.tag;
    return "";
}

void undefine(InputContext *context, const char *name, size_t length)
{
    int slot = ppLookup(context, name, length);
    if (slot >= 0)
        clearSlot(context->pp, (size_t)slot);
}

} // namespace pp

// Returns the slot or -1. The text need not be terminated; its length decides.
int ppLookup(InputContext *context, const char *text, size_t length)
{
    const PreprocessorState &pp = context->pp;
    Probe probe = probeFor(text, length);
    size_t i = probe.start;
    // Counting the probes ends the search even when no slot is empty, as can happen after many
    // removals.
    for (int probes = 0; probes < PP_MACRO_SLOTS; probes++, i = i + 1 == PP_MACRO_SLOTS ? 0 : i + 1) {
        uint32_t tag = pp.tags[i];
        if (tag == TAG_EMPTY)
            return -1;
        const char *name = pp.macros[i].name;
        // The check for the terminator rejects longer names: looking up "AB" matches the first two
        // characters of "ABC", but position 2 holds "C". Removed slots fail on the tag, before any
        // text is compared.
        if (tag == probe.tag && strncmp(name, text, length) == 0 && name[length] == 0)
            return (int)i;
    }
    return -1;
}

int ppDefine(InputContext *context)
{
    Directive d = afterWord(context, 6);
    size_t start = d.at;
    while (d.at < d.length && pp::isNameChar((unsigned char)d.text[d.at]))
        d.at++;
    if (d.at == start)
        return pp::fail(context, "macro name expected in $define");
    std::string name(d.text + start, d.at - start);
    std::string parameters;
    bool hasParameters = false;
    // The parenthesis must touch the name: "$define F(x) x" has a parameter, while "$define F (x)"
    // has none and the body "(x)".
    if (d.at < d.length && d.text[d.at] == '(') {
        d.at++;
        // Each parameter is stored as one letter and a closing "..." as ".", so "(a, b, ...)"
        // becomes "ab.". The first flag lets "()" through but not "(a,)", where a letter is still
        // due after the comma.
        for (bool first = true;; first = false) {
            skipBlanks(d);
            if (first && d.at < d.length && d.text[d.at] == ')') {
                d.at++;
                break;
            }
            if (d.length - d.at >= 3 && memcmp(d.text + d.at, "...", 3) == 0) {
                d.at += 3;
                skipBlanks(d);
                if (d.at >= d.length || d.text[d.at] != ')')
                    return pp::fail(context, "\"...\" must be at end of macro formal parameters");
                // The "." takes up a place in the list, so it is held to the same limit as a
                // letter.
                if (parameters.size() >= PP_PARAMETER_LIMIT)
                    return pp::fail(context, "too many formal parameters in macro");
                parameters += '.';
                d.at++;
                break;
            }
            char letter = d.at < d.length ? d.text[d.at] : 0;
            if (!pp::isLetter((unsigned char)letter))
                return pp::fail(context, "macro formal parameters must be single letters");
            d.at++;
            skipBlanks(d);
            char after = d.at < d.length ? d.text[d.at] : 0;
            if (after != ',' && after != ')')
                return pp::fail(context, "macro formal parameters must be single letters");
            if (parameters.size() >= PP_PARAMETER_LIMIT)
                return pp::fail(context, "too many formal parameters in macro");
            if (parameters.find(letter) != std::string::npos)
                return pp::fail(context, "duplicate formal parameter in macro");
            parameters += letter;
            d.at++;
            if (after == ')')
                break;
        }
        // "()" leaves the list empty and is stored like a macro without parameters, as null.
        hasParameters = !parameters.empty();
    }
    // For "$define A" the separator is the line feed itself. The position then equals the length,
    // and the body comes out empty.
    if (d.at < d.length)
        d.at++;   // the separator
    skipBlanks(d);
    size_t end = d.length;
    if (end > d.at && d.text[end - 1] == '\n')
        end--;
    // The body ends at a '#' comment outside strings and quoted names.
    int quote = 0;
    // In the body "a#b" # note, with those double quotes, the first "#" lies inside the string and
    // is kept; the second ends the body. A backslash protects the next character, and a doubled
    // quote stays inside the string instead of closing it.
    for (size_t i = d.at; i < end; i++) {
        char c = d.text[i];
        if (c == '\\') {
            i++;
        } else if (quote && c == quote) {
            if (i + 1 < end && d.text[i + 1] == quote)
                i++;
            else
                quote = 0;
        } else if (!quote && (c == '"' || c == '`')) {
            quote = c;
        } else if (!quote && c == '#') {
            end = i;
            // Blanks are trimmed only in front of a comment; without one, trailing blanks remain
            // part of the body.
            while (end > d.at && pp::isBlank((unsigned char)d.text[end - 1]))
                end--;
            break;
        }
    }
    std::string body(d.text + d.at, end > d.at ? end - d.at : 0);
    std::string error = pp::define(context, name, body, hasParameters ? parameters.c_str() : nullptr, false);
    return error.empty() ? 1 : pp::fail(context, error);
}

int ppUndefine(InputContext *context)
{
    std::string name = operand(afterWord(context, 5));
    // Removing a name that is not defined is no error.
    pp::undefine(context, name.data(), name.size());
    return 1;
}

int ppIfdef(InputContext *context, int negate)
{
    PreprocessorState &pp = context->pp;
    if (pp.conditionalDepth >= PP_CONDITIONAL_DEPTH)
        return pp::fail(context, "too many nested $ifdef or $ifndef directives");
    bool known = defined(context, operand(afterWord(context, negate ? 6 : 5)));
    // The comparison flips the answer for $ifndef: a known name gives active for $ifdef and
    // inactive for $ifndef. The level is pushed even inside a skipped branch, so that the matching
    // $endif has something to pop.
    pp.conditionalValue[pp.conditionalDepth] = known != (negate != 0) ? PP_ACTIVE : PP_INACTIVE;
    pp.conditionalLine[pp.conditionalDepth] = top(context)->reader.lineNumber;
    pp.conditionalDepth++;
    return 1;
}

int ppElse(InputContext *context)
{
    if (!ownLevel(context))
        return pp::fail(context, "$else with no active $ifdef or $ifndef");
    signed char &value = context->pp.conditionalValue[context->pp.conditionalDepth - 1];
    // Both PP_ACTIVE and PP_TAKEN become inactive, so the $else branch is skipped once an earlier
    // branch of the chain has been used.
    value = value == PP_INACTIVE ? PP_ACTIVE : PP_INACTIVE;
    return 1;
}

int ppElif(InputContext *context, int length)
{
    // The word's length tells the forms apart, 8 only for "elifndef". Plain "elif" has length 4
    // and tests whether its operand is defined, just as "elifdef" does.
    bool negate = length == 8;   // "elifndef"
    if (!ownLevel(context))
        return pp::fail(context, negate ? "$elifndef with no active $ifdef or $ifndef"
                                        : "$elifdef with no active $ifdef or $ifndef");
    signed char &value = context->pp.conditionalValue[context->pp.conditionalDepth - 1];
    if (value == PP_INACTIVE) {
        if (defined(context, operand(afterWord(context, (size_t)length))) != negate)
            value = PP_ACTIVE;
    } else {
        // PP_TAKEN records that a branch has already run. Were the level set to PP_INACTIVE
        // instead, a later $elifdef with a defined name would run a second branch.
        value = PP_TAKEN;
    }
    return 1;
}

int ppEndif(InputContext *context)
{
    if (context->pp.conditionalDepth < 1 || !ownLevel(context))
        return pp::fail(context, "$endif with no active $ifdef or $ifndef");
    context->pp.conditionalDepth--;
    return 1;
}

// A name in quotes is tried as written and then in the include directories in the order they were
// added; a name in angle brackets is tried in the directories first and as written last. The first
// candidate that opens wins.
int ppInclude(InputContext *context)
{
    if (context->count >= INPUT_SOURCE_SLOTS)
        return pp::fail(context, "too many nested $include levels");
    Directive d = afterWord(context, 7);
    char open = d.at < d.length ? d.text[d.at] : 0;
    if (open != '"' && open != '<')
        return pp::fail(context, "`\"` or `<` expected after $include");
    char close = open == '"' ? '"' : '>';
    const char *start = d.text + d.at + 1;
    const char *end = static_cast<const char *>(memchr(start, close, d.length - d.at - 1));
    if (!end)
        return pp::fail(context, "closing delimiter missing in $include directive");
    std::string name(start, (size_t)(end - start));
    if (name.size() > PP_NAME_LIMIT)
        return pp::fail(context, "$include file name too long");
    const PreprocessorState &pp = context->pp;
    bool opened = open == '"' && pushInclude(context, name);
    for (int i = 0; !opened && i < pp.includeCount; i++) {
        std::string dir = pp.includeDirs[i];
        // The 1 counts the separator. A directory that would make the path too long is passed over
        // without a message, and the search goes on.
        if (dir.size() + 1 + name.size() <= PP_NAME_LIMIT)
            opened = pushInclude(context, dir + HOST_DIR_SEPARATOR + name);
    }
    if (!opened && open == '<')
        opened = pushInclude(context, name);
    if (!opened)
        return pp::fail(context, "cannot open $include file: " + hostPath(name));
    return 1;
}

// Takes a quoted name, then optionally a line number and, only after that, a position. Nothing is
// changed until the whole directive has been checked, so a malformed one leaves the reader's name
// and position as they were.
int ppFileDirective(InputContext *context)
{
    Directive d = afterWord(context, 4);
    if (d.at >= d.length || d.text[d.at] != '"')
        return pp::fail(context, "`\"` expected after $file");
    const char *start = d.text + d.at + 1;
    const char *end = static_cast<const char *>(memchr(start, '"', d.length - d.at - 1));
    if (!end)
        return pp::fail(context, "closing `\"` missing in $file directive");
    std::string name(start, (size_t)(end - start));
    if (name.size() > PP_NAME_LIMIT)
        return pp::fail(context, "$file file name too long");
    d.at = (size_t)(end - d.text) + 1;
    int64_t line = 0, position = 0;
    skipBlanks(d);
    if (number(d, &line)) {
        skipBlanks(d);
        if (number(d, &position))
            skipBlanks(d);
    }
    if (!atLineEnd(d))
        return pp::fail(context, "unexpected characters at end of $file directive");
    SourceReader *reader = &top(context)->reader;
    srcDisplayName(reader, name.c_str());
    srcReaderSetPosition(reader, line > 0 ? line : 1, position);
    return 1;
}

namespace {

// The directive words, in the order they are tried (by prefix).
enum Word { DEFINE, UNDEF, IFDEF, IFNDEF, ELSE, ELIFNDEF, ELIFDEF, ELIF, ENDIF, INCLUDE, FILE_WORD, WORDS };
// Indexed by Word, so both lists must keep the same order. The longer "elifndef" and "elifdef"
// must precede "elif", which is a prefix of both and would match first.
const char *const kWords[WORDS] = {"define", "undef",   "ifdef", "ifndef",  "else", "elifndef",
                                   "elifdef", "elif", "endif", "include", "file"};

// In a skipped branch $define, $undef and $include count as handled without acting. The
// conditional words still run there, or nested levels would lose count; $file takes effect there
// too.
int directive(InputContext *context, int word)
{
    bool on = active(context->pp);
    switch (word) {
    case DEFINE: return on ? ppDefine(context) : 1;
    case UNDEF: return on ? ppUndefine(context) : 1;
    case INCLUDE: return on ? ppInclude(context) : 1;
    case IFDEF: return ppIfdef(context, 0);
    case IFNDEF: return ppIfdef(context, 1);
    case ELSE: return ppElse(context);
    case ELIFNDEF: case ELIFDEF: case ELIF: return ppElif(context, (int)strlen(kWords[word]));
    case ENDIF: return ppEndif(context);
    default: return ppFileDirective(context);
    }
}

} // namespace

// Returns 1 when the line has been dealt with, even if its directive failed, and the reader's code
// when joining continued lines fails.
int ppProcessLine(InputContext *context)
{
    InputSource *s = top(context);
    LineBuffer *line = &s->line;
    // Inside an open comment a leading "$" is ordinary text.
    if (s->commentDepth == 0 && line->length > 0 && line->text[0] == '$') {
        // Joined before the word is looked for, so a directive spread over several lines is seen
        // whole, for example a long macro body.
        int code = lineBufJoinContinued(line, &s->reader);
        if (code != SRC_OK) {
            srcReportFailure(context, s, code);
            return code;
        }
        for (int word = 0; word < WORDS; word++) {
            size_t n = strlen(kWords[word]);
            if ((size_t)line->length > n && strncmp(line->text + 1, kWords[word], n) == 0) {
                // Emptied after the action: an include has pushed its own
                // source by then, but this line is still the directive.
                if (directive(context, word))
                    lineBufSetText(line, "");
                return 1;
            }
        }
    }
    // A line beginning with "$" that matches no directive word arrives here as well and is dropped
    // or expanded like any other.
    if (!active(context->pp)) {
        lineBufSetText(line, "");
        return 1;
    }
    pp::expandLine(context);
    return 1;
}

void ppCommandLine(InputContext *context, int argc, char **argv, int reset)
{
    // Done before the argument check, so a call without arguments can still clear everything. The
    // sources are closed along with the tables because their saved depths refer to the conditional
    // stack being emptied.
    if (reset) {
        srcCloseAll(context);
        emptyTables(context);
        context->endReported = context->tracelastFed = context->echoState = context->failed = 0;
    }
    if (argc <= 0 || !argv)
        return;
    mgetopt_reset();
    for (int c; (c = mgetopt_long(argc, argv, ttyOptionString, ttyLongOptions, nullptr, ttyProgramPath,
                                  kFilePlaceholder)) != -1;) {
        if (!moptarg)
            continue;
        if (c == 'D') {
            const char *equals = strchr(moptarg, '=');
            std::string name = equals ? std::string(moptarg, (size_t)(equals - moptarg)) : moptarg;
            // "-D A" gives the body "1", "-D A=" an empty one, and "-D A=b=c" the body "b=c", as
            // only the first "=" splits. Unlike $define, a later -D replaces an earlier one.
            std::string error = pp::define(context, name, equals ? equals + 1 : "1", nullptr, true);
            if (!error.empty())
                userror(error.c_str());
        } else if (c == 'U') {
            pp::undefine(context, moptarg, strlen(moptarg));
        } else if (c == 'I') {
            for (const char *piece = moptarg;;) {
                size_t n = strcspn(piece, ",;");
                // One argument may list several directories, split at "," or ";". Pieces of fewer
                // than two characters are passed over, among them the empty piece between two
                // adjacent separators.
                if (n >= 2)
                    addIncludeDirectory(context, piece, n);
                if (!piece[n])
                    break;
                piece += n + 1;
            }
        }
    }
}

/*
** Macro expansion of ordinary lines: a scan copies the line, replacing each
** macro invocation by its body, and the result is scanned again until a
** scan meets no macro. A line with no macro is scanned once and never
** copied, which is what almost every line of a script is.
**
** The scan also follows strings, quoted names and "(*" comments, whose
** state carries from line to line in the source: no name is expanded inside
** them, nor after a '#' comment. Only the scan that ends the process leaves
** its state with the source; the rescans start again from the line's.
**
** A macro replaces whole names only, read as the parser reads them (with
** non-ASCII letters and a following '?'), and never the exponent of a
** number: a macro must not change a part of a longer token.
**
** Growth is bounded twice: a rescan limit stops macros that refer to each
** other, and a length limit stops chains that double the line each scan
** (which the rescan limit alone would let reach 2^100 characters).
*/
#include <string.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "host/platform.h"
#include "tavixterm/preprocessor.h"
#include "tavixterm/preprocessor_internal.h"

namespace {

struct ScanState {
    int commentDepth;
    int64_t commentLine;
    int quote;
};

bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isBodyLetter(int c) { return pp::isLetter(c) || c >= 128; }

// Whether the name at text[at] belongs to a number: a name right after a
// digit is the exponent of a number such as 1E-3 or 2.5e+2 (or a number the
// parser refuses, such as 2N), and so is e, E, d or D after "1." (but not
// after "x1.", where the digit ends a name); expanding a macro E there
// would silently make 1E-3 the number 110-3. nameEnd: where the last name
// read before it ends.
bool partOfNumber(const char *text, size_t at, size_t nameEnd)
{
    if (at > 0 && isDigit((unsigned char)text[at - 1]))
        return true;
    return at > 1 && text[at - 1] == '.' && isDigit((unsigned char)text[at - 2]) && nameEnd != at - 1 &&
           strchr("eEdD", text[at]);
}

// Characters after which a variable argument list's first argument needs
// no comma.
const char kNoCommaAfter[] = "(*+,-/:;<=[^{|";

class Scan {
public:
    Scan(InputContext *context, size_t limit) : context_(context), limit_(limit) {}

    // One pass over text: false with error_ set, else true; met() tells
    // whether out() holds an expansion.
    bool run(const char *text, size_t n, ScanState &state, int64_t lineNumber);
    bool met() const { return met_; }
    std::string &out() { return out_; }
    const std::string &error() const { return error_; }

private:
    bool append(const char *text, size_t n)
    {
        if (out_.size() + n > limit_)
            return fault("macro expansion too long");
        // The memory follows the writing, so that asking for it costs
        // nothing: looking back over the output each time would pass the
        // same blanks again for every macro that writes none, quadratic in
        // a long line of them.
        size_t start = out_.size();
        out_.append(text, n);
        for (size_t i = out_.size(); i > start && i > floor_; i--)
            if (!pp::isBlank((unsigned char)out_[i - 1])) {
                lastWritten_ = (unsigned char)out_[i - 1];
                break;
            }
        return true;
    }
    bool fault(const char *message)
    {
        error_ = message;
        return false;
    }
    bool expand(const PpMacro &macro, const char *text, size_t n, size_t *cursor);
    // The last non-blank character written so far, 0 for none.
    int lastWritten() const { return lastWritten_; }

    InputContext *context_;
    size_t limit_;
    bool met_ = false;
    std::string out_;
    std::string error_;
    size_t floor_ = 0;          // where the copy before the first macro ends
    int lastWritten_ = 0;       // the memory: from the line, then the output
    std::vector<char> area_;    // the arguments of one invocation
};

bool Scan::expand(const PpMacro &macro, const char *text, size_t n, size_t *cursor)
{
    const char *body = macro.body;
    const char *parameters = macro.parameters;
    const char *arguments[PP_ARGUMENT_LIMIT];
    int count = 0;
    size_t named = 0;
    if (parameters) {
        if (area_.empty())
            area_.resize(PP_ARGUMENT_AREA);
        if (const char *message = ppMacroArguments(text, n, cursor, area_.data(), arguments, &count))
            return fault(message);
        size_t letters = strlen(parameters);
        bool rest = letters > 0 && parameters[letters - 1] == '.';
        named = rest ? letters - 1 : letters;
        if ((size_t)count < named)
            return fault("too few actual parameters to macro");
        if (!rest && (size_t)count > named)
            return fault("too many actual parameters to macro");
    }
    size_t length = strlen(body);
    size_t plain = 0;   // start of the body's characters not yet written
    for (size_t i = 0; i < length;) {
        unsigned char c = (unsigned char)body[i];
        if (pp::isLetter(c)) {
            // Non-ASCII letters count as letters beside it too: the x of a
            // Greek "Delta x" is no parameter.
            const char *at = parameters && (i == 0 || !isBodyLetter((unsigned char)body[i - 1])) &&
                                     (i + 1 == length || !isBodyLetter((unsigned char)body[i + 1]))
                                 ? strchr(parameters, c)
                                 : nullptr;
            if (!at) {
                i++;
                continue;
            }
            const char *argument = arguments[at - parameters];
            if (!append(body + plain, i - plain) || !append(argument, strlen(argument)))
                return false;
            plain = ++i;
        } else if (c == '.' && i + 3 <= length && body[i + 1] == '.' && body[i + 2] == '.') {
            if (!append(body + plain, i - plain))
                return false;
            for (int a = (int)named; a < count; a++) {
                int last = lastWritten();
                bool comma = a > (int)named || (last != 0 && !strchr(kNoCommaAfter, last));
                if ((comma && !append(",", 1)) || !append(arguments[a], strlen(arguments[a])))
                    return false;
            }
            plain = i += 3;
        } else {
            i++;
        }
    }
    return append(body + plain, length - plain);
}

bool Scan::run(const char *text, size_t n, ScanState &state, int64_t lineNumber)
{
    met_ = false;
    out_.clear();
    size_t copied = 0;   // input before this is in out_ (once a macro was met)
    size_t nameEnd = 0;  // where the last name read ends
    for (size_t i = 0; i < n;) {
        unsigned char c = (unsigned char)text[i];
        if (pp::startsName(c) && state.quote == SRC_QUOTE_NONE && state.commentDepth == 0) {
            size_t end = i + 1;
            while (end < n && pp::continuesName((unsigned char)text[end]))
                end++;
            int slot = partOfNumber(text, i, nameEnd) ? -1 : ppLookup(context_, text + i, end - i);
            nameEnd = end;
            if (slot < 0) {
                i = end;
                continue;
            }
            if (!met_) {
                met_ = true;
                floor_ = i;
                // After a blank the memory starts empty, as at the start of
                // a line, so that the comma rule depends on this line only.
                lastWritten_ = i > 0 && !pp::isBlank((unsigned char)text[i - 1]) ? (unsigned char)text[i - 1] : 0;
            }
            if (!append(text + copied, i - copied))
                return false;
            size_t cursor = end;
            if (!expand(context_->pp.macros[slot], text, n, &cursor))
                return false;
            context_->pp.lastChar = lastWritten();
            i = copied = cursor;
            continue;
        }
        char next = i + 1 < n ? text[i + 1] : 0;
        size_t take = 1;
        if (state.quote == SRC_QUOTE_NONE && c == '(' && next == '*') {
            if (state.commentDepth++ == 0)
                state.commentLine = lineNumber;
            take = 2;
        } else if (state.quote == SRC_QUOTE_NONE && c == '*' && next == ')') {
            if (state.commentDepth > 0)
                state.commentDepth--;
            take = 2;
        } else if (state.commentDepth == 0) {
            if ((c == '"' || c == '`') && next == (char)c) {
                take = 2;
            } else if (c == '"' && state.quote != SRC_QUOTE_NAME) {
                state.quote = state.quote == SRC_QUOTE_STRING ? SRC_QUOTE_NONE : SRC_QUOTE_STRING;
            } else if (c == '`' && state.quote != SRC_QUOTE_STRING) {
                state.quote = state.quote == SRC_QUOTE_NAME ? SRC_QUOTE_NONE : SRC_QUOTE_NAME;
            } else if (c == '\\') {
                take = i + 1 < n ? 2 : 1;
            } else if (c == '#' && state.quote == SRC_QUOTE_NONE) {
                break;   // the rest is a comment, copied as it stands
            }
        }
        i += take;
    }
    return !met_ || append(text + copied, n - copied);
}

} // namespace

const char *ppMacroArguments(const char *text, size_t length, size_t *cursor, char *area, const char **arguments,
                             int *count)
{
    size_t i = *cursor;
    *count = 0;
    while (i < length && pp::isBlank((unsigned char)text[i]))
        i++;
    if (i >= length || text[i] != '(')
        return "missing '(' in macro invocation";
    i++;
    size_t used = 0;    // bytes of the area taken
    size_t start = 0;   // where the current argument starts in the area
    int depth = 0;
    int quote = 0;
    auto put = [&](char c) {
        if (used >= PP_ARGUMENT_AREA)
            return false;
        area[used++] = c;
        return true;
    };
    // Ends the current argument: blanks trimmed, NUL-terminated.
    auto finish = [&]() -> const char * {
        if (*count >= PP_ARGUMENT_LIMIT)
            return "too many actual parameters to macro";
        size_t first = start;
        while (first < used && pp::isBlank((unsigned char)area[first]))
            first++;
        while (used > first && pp::isBlank((unsigned char)area[used - 1]))
            used--;
        if (!put(0))
            return "macro arguments too long";
        arguments[(*count)++] = area + first;
        start = used;
        return nullptr;
    };
    for (; i < length; i++) {
        char c = text[i];
        if (!quote && depth == 0 && (c == ',' || c == ')')) {
            if (const char *message = finish())
                return message;
            if (c == ')') {
                *cursor = i + 1;
                // "f()" has no arguments and "f(x)" one.
                if (*count == 1 && arguments[0][0] == 0)
                    *count = 0;
                return nullptr;
            }
            continue;
        }
        if (c == '\\' && i + 1 < length) {
            if (!put(c))
                return "macro arguments too long";
            c = text[++i];
        } else if ((c == '"' || c == '`') && i + 1 < length && text[i + 1] == c && (!quote || quote == c)) {
            if (!put(c))
                return "macro arguments too long";
            i++;
        } else if (c == '"' || c == '`') {
            if (!quote)
                quote = c;
            else if (quote == c)
                quote = 0;
        } else if (!quote && (c == '(' || c == '[' || c == '{')) {
            depth++;
        } else if (!quote && (c == ')' || c == ']' || c == '}')) {
            depth--;
        }
        if (!put(c))
            return "macro arguments too long";
    }
    return "missing ')' in macro invocation";
}

namespace pp {

namespace {

// __FILE__ and __LINE__ take the source's name and the line's number.
bool refreshBuiltins(InputContext *context, std::string &error)
{
    InputSource *s = srcTop(context);
    const char *name = s->reader.displayName;
    // A double quote in the name (a POSIX name may hold one) is escaped: the
    // body stays one string, and the rest of the name is never read as
    // statements. A backslash that separates folders (Windows) becomes a
    // slash; one that is a character of the name (POSIX) is escaped too, or
    // the string would hold another name, or an escape such as \n.
    std::string file = "\"";
    for (const char *p = name ? name : "unknown"; *p; p++) {
        if (*p == '"' || (*p == '\\' && HOST_DIR_SEPARATOR != '\\'))
            file += '\\';
        file += *p == '\\' && HOST_DIR_SEPARATOR == '\\' ? '/' : *p;
    }
    file += '"';
    const std::string line = std::to_string((long long)s->line.startLine);
    auto refresh = [&](const char *builtin, const std::string &body) {
        int slot = ppLookup(context, builtin, strlen(builtin));
        error = define(context, builtin, body, slot >= 0 ? context->pp.macros[slot].parameters : nullptr, true);
        return error.empty();
    };
    if (!refresh("__FILE__", file) || !refresh("__LINE__", line))
        return false;
    return true;
}

bool hasDoubleUnderscore(const char *text, size_t n)
{
    for (const char *p = text, *end = text + n; (p = static_cast<const char *>(memchr(p, '_', (size_t)(end - p))));) {
        if (++p < end && *p == '_')
            return true;
    }
    return false;
}

} // namespace

int expandLine(InputContext *context)
{
    InputSource *s = srcTop(context);
    LineBuffer *line = &s->line;
    std::string error;
    if (hasDoubleUnderscore(line->text, (size_t)line->length) && !refreshBuiltins(context, error))
        return fail(context, error);
    const ScanState start{s->commentDepth, s->commentLine, s->quoteState};
    size_t limit = (size_t)line->length * 2 > PP_EXPANSION_LIMIT ? (size_t)line->length * 2 : (size_t)PP_EXPANSION_LIMIT;
    Scan scan(context, limit);
    std::string text;   // the input of a rescan
    for (int scans = 0;; scans++) {
        ScanState state = start;
        const char *input = scans == 0 ? line->text : text.data();
        size_t n = scans == 0 ? (size_t)line->length : text.size();
        if (!scan.run(input, n, state, s->reader.lineNumber))
            return fail(context, scan.error());
        if (!scan.met()) {
            if (scans > 0)
                lineBufSetBytes(line, text.data(), text.size());
            s->commentDepth = state.commentDepth;
            s->commentLine = state.commentLine;
            s->quoteState = state.quote;
            return 1;
        }
        if (scans == PP_SCAN_LIMIT)
            return fail(context, "too many levels of macro expansion");
        text.swap(scan.out());
    }
}

} // namespace pp

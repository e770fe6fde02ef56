/*
** An embedder's answers to the kernel's requests come back as text: the
** language by default, or marked as a plain string or as .m. Errors in
** the text go to the embedder's error callback with where in its answer
** they are, since the embedder wrote it.
**
** The parser reads the answer through the handler state's cursor. A parse
** can begin inside a callback of another (an error callback that
** evaluates again), so the cursor in force is put back on every way out.
*/
#include <cstdio>
#include <cstring>

#include "connection/callbackcalls.h"
#include "connection/resulthandler.h"
#include "core/constants.h"
#include "core/dotm_reader.h"
#include "core/lexer.h"
#include "core/longstring.h"
#include "core/parser.h"
#include "core/uniquetab.h"

namespace {

const char kNoParse[] = "+++noparse+++";
const char kDotM[] = "+++dotm+++";

/* Where the answer began, so that offsets are counted from it. */
const char *g_answerStart = nullptr;

ResultHandlerEntry &Entry() { return ResultHandlerState()->entries[ResultHandlerState()->current]; }

int SessionGetChar(void *)
{
    const char *&cursor = Entry().cursor;
    if (cursor == nullptr || *cursor == '\0')
        return 0;
    return (unsigned char)*cursor++;
}

void SessionUngetChar(void *)
{
    const char *&cursor = Entry().cursor;
    if (cursor != nullptr && g_answerStart != nullptr && cursor > g_answerStart)
        cursor--;
}

/* Every line of the answer starts where the cursor stands, less the
   character just read: offsets are then counted from the answer's start. */
int64_t SessionLineQuery(void *, int64_t *lineStart, const char **fileName)
{
    const char *cursor = Entry().cursor;
    *lineStart = cursor != nullptr && g_answerStart != nullptr && cursor > g_answerStart
                     ? (int64_t)(cursor - g_answerStart) - 1
                     : 0;
    *fileName = "";
    return -1;
}

void ParseErrorCallBack(void *data, int64_t offset, const char *message)
{
    CallError(ResultHandlerVector(), data, (long)offset, message);
}

void ParseEndErrorCallBack(void *data, int64_t offset)
{
    CallError(ResultHandlerVector(), data, (long)offset, "unexpected end of statement");
}

void ParseWarningCallBack(void *data, int64_t offset, const char *message)
{
    char *text = NewLongString();
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "at offset %ld, ", (long)offset);
    text = AppendStringToString(text, prefix);
    text = AppendStringToString(text, message != nullptr ? message : "");
    CallText(ResultHandlerVector(), data, TEXT_WARNING, text);
    DisposeString(text);
}

/* The reader hands its own user pointer to the end callback: the
   embedder's data rides behind the text. */
struct DotMAnswer {
    DotMText in;   /* first: DotMTextGetChar reads it */
    void *data;
};

void DotMError(void *user, int64_t offset, const char *message)
{
    CallError(ResultHandlerVector(), static_cast<DotMAnswer *>(user)->data, (long)offset, message);
}

void DotMEnd(void *user, int64_t offset)
{
    CallError(ResultHandlerVector(), static_cast<DotMAnswer *>(user)->data, (long)offset,
              "unexpected end of input");
}

/* The parse's cursor and start, put back however the parse ends. */
class CursorScope {
public:
    explicit CursorScope(const char *text) : cursor_(Entry().cursor), start_(g_answerStart)
    {
        Entry().cursor = text;
        g_answerStart = text;
    }
    ~CursorScope()
    {
        Entry().cursor = cursor_;
        g_answerStart = start_;
    }
    CursorScope(const CursorScope &) = delete;
    CursorScope &operator=(const CursorScope &) = delete;

private:
    const char *cursor_;
    const char *start_;
};

class ParseRecord {
public:
    ParseRecord()
    {
        std::memset(&record_, 0, sizeof record_);
        MakeParseTavixData(&record_, SessionGetChar, ParseEndErrorCallBack, ParseErrorCallBack,
                           ParseWarningCallBack, GetStoredResult, SessionLineQuery, SessionUngetChar, 0);
    }
    ~ParseRecord() { FreeTokenPool(&record_); }
    ParseTavixData *get() { return &record_; }
    ParseRecord(const ParseRecord &) = delete;
    ParseRecord &operator=(const ParseRecord &) = delete;

private:
    ParseTavixData record_;
};

ALGEB ParseStatement(void *data, const char *text)
{
    CursorScope cursor(text);
    ParseRecord record;
    ALGEB result = ParseTavix(record.get(), PARSE_RESET, nullptr, data);
    /* An answer of blanks holds no statement: the end-of-input marker is
       no value to hand the kernel. */
    return result != 0 && !IsNodeOfType(result, CONTROL) ? result : GetNULL();
}

ALGEB ParseDotMText(void *data, const char *text)
{
    DotMAnswer answer = {{text, std::strlen(text), 0}, data};
    ALGEB x = ParseDotM(DotMTextGetChar, DotMEnd, DotMError, DotMError, DOTM_READ_BIT7 | DOTM_NO_STRING_ATTRS,
                        nullptr, 0, nullptr, nullptr, &answer, &answer);
    return x != 0 ? x : GetNULL();
}

} // namespace

ALGEB GetStoredResult(void *, int64_t row)
{
    return row == 0 ? ImmInt(0) : 0;
}

ALGEB AnswerExpression(void *data, const char *answer, bool prefixes)
{
    if (answer == nullptr || answer[0] == '\0')
        return GetNULL();
    if (prefixes && std::strncmp(answer, kNoParse, sizeof kNoParse - 1) == 0)
        return strinstall(answer + sizeof kNoParse - 1);
    if (prefixes && std::strncmp(answer, kDotM, sizeof kDotM - 1) == 0)
        return ParseDotMText(data, answer + sizeof kDotM - 1);
    return ParseStatement(data, answer);
}

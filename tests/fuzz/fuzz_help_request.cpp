// Help stream requests, worksheets for word lists, and "?" lines. The first
// byte picks what the rest is:
//   0  a .m request: checked; display and refresh requests are then carried
//      out (no database is on the path, so lookups end in an error);
//      text given with a display reads back through the renderer unchanged
//   1  a worksheet whose index words are taken
//   2  a "?" line, translated and then looked up
// A crash, an escaping exception, a topic longer than its buffer, or text
// that does not read back is a finding. Setpath, insert and delete are only
// checked, never carried out: they would open or write files named by the
// input. Requests naming a worksheet file are skipped for the same reason (a
// FIFO would block the run).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/constants.h"
#include "core/dotm_reader.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "help/help_request.h"
#include "help/tty_help.h"

namespace {

void ignore_end(void *, int64_t) {}
void ignore_error(void *, int64_t, const char *) {}

struct Sink {
    std::string out;
    std::string error;
};

int64_t put(void *data, int c)
{
    static_cast<Sink *>(data)->out += (char)c;
    return 0;
}

void on_error(void *data, const char *message) { static_cast<Sink *>(data)->error = message; }

bool plain_text(const char *s)
{
    for (; *s; s++)
        if ((unsigned char)*s < 32 && *s != '\n')
            return false;
    return true;
}

// TEXT(...) of plain texts, shown at width 0, is the texts one a line.
void check_round_trip(ALGEB request)
{
    if (!IsNodeOfType(request, EXPSEQ) || DAGLength(request) != 3)
        return;
    ALGEB op = DAGElem(request, 1), eq = DAGElem(request, 2);
    if (!IsNodeOfType(op, NAME) || strcmp(NodeText(op), "display") != 0 || !IsNodeOfType(eq, EQUATION) ||
        !IsNodeOfType(DAGElem(eq, 1), NAME) || strcmp(NodeText(DAGElem(eq, 1)), "text") != 0)
        return;
    ALGEB f = DAGElem(eq, 2);
    if (!IsNodeOfType(f, FUNCTION) || !IsNodeOfType(DAGElem(f, 2), EXPSEQ))
        return;
    ALGEB args = DAGElem(f, 2);
    std::string expect;
    for (ALGEB i = 1; i < DAGLength(args); i++) {
        ALGEB t = DAGElem(args, i);
        if (!(IsNodeOfType(t, STRING) || IsNodeOfType(t, NAME)) || !plain_text(NodeText(t)))
            return;
        expect += (i > 1 ? "\n" : "") + std::string(NodeText(t));
    }
    if (expect.empty() || expect.size() > 2000 || expect.rfind("{VERSION", 0) == 0 || expect.rfind("<?xml", 0) == 0)
        return;
    Sink s;
    ProcessTTYHelp(request, put, nullptr, on_error, 0, &s);
    if (!s.error.empty() || s.out != expect + "\n\n")
        abort();
}

void request(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    if (text.find("worksheet") != std::string::npos)
        return;
    DotMText t{text.data(), text.size(), 0};
    ALGEB x = ParseDotM(DotMTextGetChar, ignore_end, ignore_error, nullptr, 0, nullptr, 0, nullptr, nullptr, &t,
                        nullptr);
    if (!x || IsNodeOfType(x, ERROR))
        return;
    MemArea *area = area_create(0, "fuzz request");
    HelpRequest req;
    const char *error = parseHelpStream(x, area, &req);
    bool carry = !error && (strcmp(req.operation, "display") == 0 || strcmp(req.operation, "refresh") == 0);
    free(req.content);
    area_dispose(area);
    if (carry) {
        Sink s;
        ProcessTTYHelp(x, put, nullptr, on_error, 40, &s);
        check_round_trip(x);
        ttyHelpReset();
    }
}

void wordlist(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    MemArea *area = area_create(0, "fuzz words");
    for (WordListEntry *w = worksheetToWordlist(area, text.c_str()); w; w = w->next)
        if (w->count < 1 || strlen(w->word) > WORD_MAX)
            abort();
    area_dispose(area);
}

void qmark(const uint8_t *data, size_t size)
{
    std::string line = "?" + std::string(reinterpret_cast<const char *>(data), size);
    const char *topic, *section;
    TranslateQMarkHelp(line.c_str(), &topic, &section);
    size_t n = strlen(topic);
    if (n > QMARK_TOPIC_MAX)
        abort();
    Sink s;
    ProcessQMarkHelp(line.c_str(), put, nullptr, on_error, 79, &s);
    if (s.error.empty())
        abort();   // no database is on the path
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    CreateDAGArea();
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    switch (data[0] % 3) {
    case 0:
        request(data + 1, size - 1);
        break;
    case 1:
        wordlist(data + 1, size - 1);
        break;
    default:
        qmark(data + 1, size - 1);
        break;
    }
    FreeDAGArea();
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    puttab = 0;
    return 0;
}

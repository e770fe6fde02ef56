// ParseDotM on arbitrary text: never crashes, never allocates beyond what the
// text can hold, and whatever it reads and the writer can write reads back
// to the same text (writing once settles the forms the writer rewrites).
// Hash tables are the exception: their pairs are written in bucket order,
// and a key that is a node read afresh lands in another bucket, so a text
// that may hold one ('E' also occurs in numbers and names) is only read back.
// The same order decides whether the writer meets a float inside a cycle
// before the rest of the cycle, which it refuses (the reader could not read
// it back): that refusal may come on any write.
// The same text read through a getc that hides its end, where what a length
// claims grows as it arrives, reads to the same object or fails as well.
// Where it fails may differ: a text cut inside a claim ends at once from
// memory and only at its end through getc, and a hostile text that refers
// to a growing node from inside it can go wrong elsewhere through getc.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/constants.h"
#include "core/dotm_reader.h"
#include "core/dotm_writer.h"
#include "core/hashtab.h"
#include "core/memarea.h"

namespace {

void ignore_end(void *, int64_t) {}
void ignore_error(void *, int64_t, const char *) {}
void put(void *user, int ch) { static_cast<std::string *>(user)->push_back((char)ch); }
/* The writer's message, when it refused a float that holds itself. */
bool refusedFloat = false;
void note_write_error(void *, const char *message)
{
    refusedFloat = refusedFloat || strcmp(message, "invalid FLOAT: it holds itself") == 0;
}

ALGEB read(const char *text, size_t size, size_t *consumed = nullptr)
{
    DotMText t{text, size, 0};
    ALGEB x = ParseDotM(DotMTextGetChar, ignore_end, ignore_error, nullptr, 0, nullptr, 0, nullptr,
                        nullptr, &t, nullptr);
    if (consumed)
        *consumed = t.next;
    return x;
}

struct Stream {
    const uint8_t *data;
    size_t size, next;
};

int stream_getc(void *user)
{
    Stream *s = static_cast<Stream *>(user);
    return s->next < s->size ? s->data[s->next++] : -1;
}

ALGEB read_stream(const uint8_t *data, size_t size, size_t *consumed)
{
    Stream s{data, size, 0};
    ALGEB x = ParseDotM(stream_getc, ignore_end, ignore_error, nullptr, 0, nullptr, 0, nullptr, nullptr,
                        &s, nullptr);
    *consumed = s.next;
    return x;
}

/* The text of x, or false when the writer refuses it. */
bool write(ALGEB x, std::string *out)
{
    return PrintDotM(x, put, note_write_error, 0, 0, 0, 0, 0, out) >= 0;
}

bool failed(ALGEB x) { return x == 0 || IsNodeOfType(x, ERROR); }

/* What the text gave (x, read with `consumed` of it) and what the stream
   gives agree: both fail, or both read the same object from as much of the
   input. */
void same_through_getc(const uint8_t *data, size_t size, ALGEB x, size_t consumed)
{
    size_t streamed;
    ALGEB y = read_stream(data, size, &streamed);
    if (failed(x) || failed(y)) {
        if (failed(x) != failed(y))
            abort();
        return;
    }
    if (streamed != consumed)
        abort();
    std::string a, b;
    const bool wroteX = write(x, &a), wroteY = write(y, &b);
    if (refusedFloat)
        return;
    if (wroteX != wroteY || (a != b && a.find('E') == std::string::npos))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CreateDAGArea();
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    refusedFloat = false;
    size_t consumed;
    ALGEB x = read(reinterpret_cast<const char *>(data), size, &consumed);
    same_through_getc(data, size, x, consumed);
    std::string first, second, third;
    refusedFloat = false;
    if (!failed(x) && write(x, &first)) {
        ALGEB y = read(first.data(), first.size());
        if (failed(y))
            abort();
        const bool wrote = write(y, &second) && write(read(second.data(), second.size()), &third);
        if (!refusedFloat && (!wrote || (second.find('E') == std::string::npos && third != second)))
            abort();
    }
    FreeDAGArea();
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    puttab = 0;
    return 0;
}

// ParseDotM on arbitrary text: never crashes, never allocates beyond what the
// text can hold, and whatever it reads and the writer can write reads back
// to the same text (writing once settles the forms the writer rewrites).
// Hash tables are the exception: their pairs are written in bucket order,
// and a key that is a node read afresh lands in another bucket, so a text
// that may hold one ('E' also occurs in numbers and names) is only read back.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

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
void ignore_write_error(void *, const char *) {}

ALGEB read(const char *text, size_t size)
{
    DotMText t{text, size, 0};
    return ParseDotM(DotMTextGetChar, ignore_end, ignore_error, nullptr, 0, nullptr, 0, nullptr,
                     nullptr, &t, nullptr);
}

/* The text of x, or false when the writer refuses it. */
bool write(ALGEB x, std::string *out)
{
    return PrintDotM(x, put, ignore_write_error, 0, 0, 0, 0, 0, out) >= 0;
}

bool failed(ALGEB x) { return x == 0 || IsNodeOfType(x, ERROR); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CreateDAGArea();
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    ALGEB x = read(reinterpret_cast<const char *>(data), size);
    std::string first, second;
    if (!failed(x) && write(x, &first)) {
        ALGEB y = read(first.data(), first.size());
        if (failed(y) || !write(y, &second))
            abort();
        std::string third;
        if (!write(read(second.data(), second.size()), &third))
            abort();
        if (second.find('E') == std::string::npos && third != second)
            abort();
    }
    FreeDAGArea();
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    puttab = 0;
    return 0;
}

// Decompress on arbitrary text: never reads or writes out of bounds, and
// whatever it accepts survives another Compress/Decompress round unchanged.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "core/compress.h"

namespace {

struct Pipe {
    const uint8_t *in;
    size_t size, at;
    std::string out;
};

int get(void *d)
{
    Pipe *p = static_cast<Pipe *>(d);
    return p->at < p->size ? p->in[p->at++] : -1;
}

int put(void *d, int c)
{
    static_cast<Pipe *>(d)->out += (char)c;
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Pipe first{data, size, 0, {}};
    if (Decompress(get, put, &first))
        return 0;
    Pipe packed{reinterpret_cast<const uint8_t *>(first.out.data()), first.out.size(), 0, {}};
    Compress(get, put, &packed);
    Pipe again{reinterpret_cast<const uint8_t *>(packed.out.data()), packed.out.size(), 0, {}};
    if (Decompress(get, put, &again) || again.out != first.out)
        abort();
    return 0;
}

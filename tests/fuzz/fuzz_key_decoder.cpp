// Bytes through the terminal key decoder, with pauses where the first byte's
// bits say: it always ends, every record is a character or one of the
// navigation keys, and it never makes up more keys than bytes came in.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "host/keydecoder.h"

namespace {

struct Input {
    const uint8_t *data;
    size_t size, next;
    unsigned pauses;  // bit k: a pause before byte k (mod 8)
    bool paused;
};

int next_byte(void *p, int timeoutMs)
{
    Input &in = *(Input *)p;
    if (in.next >= in.size)
        return HOST_BYTE_END;
    if (((in.pauses >> (in.next % 8)) & 1) && !in.paused) {
        in.paused = true;
        if (timeoutMs >= 0)
            return HOST_BYTE_TIMEOUT;
    }
    in.paused = false;
    return in.data[in.next++];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    Input in{data + 1, size - 1, 0, data[0], false};
    HostKeyDecoder decoder{};
    HostKeyEvent e;
    size_t events = 0;
    while (host_key_decode(&decoder, next_byte, &in, &e)) {
        events++;
        if (!e.keyEvent || !e.keyDown || events > in.size)
            abort();
        bool navigation = e.virtualKey == HOST_VK_END || e.virtualKey == HOST_VK_HOME ||
                          (e.virtualKey >= HOST_VK_LEFT && e.virtualKey <= HOST_VK_DOWN) ||
                          e.virtualKey == HOST_VK_INSERT || e.virtualKey == HOST_VK_DELETE;
        // A NUL byte is a key without a character, as Ctrl-@ is on Windows.
        if (e.character != 0 ? (e.virtualKey != 0 || e.character > 255) : (e.virtualKey != 0 && !navigation))
            abort();
    }
    if (in.next != in.size || host_key_decoder_holds(&decoder))
        abort();
    return 0;
}

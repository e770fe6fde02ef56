/*
** The terminal key decoder. Bytes of a sequence that turns out to be none of
** the known ones are held and handed on one by one, so the caller sees
** exactly what was typed, in order.
*/
#include "host/keydecoder.h"

#include <string.h>

#include <initializer_list>

namespace {

HostKeyEvent key_event(int character, int virtualKey)
{
    HostKeyEvent e{};
    e.keyEvent = 1;
    e.keyDown = 1;
    e.character = character;
    e.virtualKey = virtualKey;
    return e;
}

/* The final letter of ESC [ x or ESC O x; 0 when it names no key. */
int letter_key(int c)
{
    switch (c) {
    case 'A': return HOST_VK_UP;
    case 'B': return HOST_VK_DOWN;
    case 'C': return HOST_VK_RIGHT;
    case 'D': return HOST_VK_LEFT;
    case 'H': return HOST_VK_HOME;
    case 'F': return HOST_VK_END;
    default: return 0;
    }
}

/* The digit of ESC [ n ~; 0 when it names no key. */
int tilde_key(int digit)
{
    switch (digit) {
    case '1': return HOST_VK_HOME;
    case '2': return HOST_VK_INSERT;
    case '3': return HOST_VK_DELETE;
    case '4': return HOST_VK_END;
    default: return 0;
    }
}

// Puts bytes read ahead back in front of those still held, to be decoded
// again: a held ESC may begin a sequence of its own.
void put_back(HostKeyDecoder *d, std::initializer_list<int> bytes)
{
    unsigned char kept[sizeof d->held];
    int n = 0;
    for (int c : bytes)
        if (c >= 0)
            kept[n++] = (unsigned char)c;
    for (int i = d->heldNext; i < d->heldCount; i++)
        kept[n++] = d->held[i];
    memcpy(d->held, kept, (size_t)n);
    d->heldNext = 0;
    d->heldCount = n;
}

int next_byte(HostKeyDecoder *d, HostByteSource source, void *data, int timeoutMs)
{
    if (d->heldNext < d->heldCount) {
        int c = d->held[d->heldNext++];
        if (d->heldNext == d->heldCount)
            d->heldNext = d->heldCount = 0;
        return c;
    }
    return source(data, timeoutMs);
}

// ESC [ n ; m ~ and ESC [ 1 ; m X: a navigation key held with Shift, Alt
// or Ctrl (m from 2). The Windows console reports it as the same key with
// its modifiers beside it, which callers leave unread; passed on byte by
// byte, its tail would be typed into the line as text. n and the ';' are
// read.
int modified_key(HostKeyDecoder *d, HostByteSource source, void *data, int n, HostKeyEvent *event)
{
    int m = next_byte(d, source, data, HOST_ESCAPE_WAIT_MS);
    if (m < '2' || m > '9') {
        put_back(d, {'[', n, ';', m});
        return 1;
    }
    int last = next_byte(d, source, data, HOST_ESCAPE_WAIT_MS);
    int vk = last == '~' ? tilde_key(n) : n == '1' ? letter_key(last) : 0;
    if (vk != 0)
        *event = key_event(0, vk);
    else
        put_back(d, {'[', n, ';', m, last});
    return 1;
}

} // namespace

extern "C" int host_key_decoder_holds(const HostKeyDecoder *d)
{
    return d->heldNext < d->heldCount;
}

extern "C" int host_key_decode(HostKeyDecoder *d, HostByteSource source, void *data, HostKeyEvent *event)
{
    int c = next_byte(d, source, data, -1);
    if (c < 0)
        return 0;
    *event = key_event(c, 0);
    if (c != 27)
        return 1;

    // Whatever does not complete a known sequence goes back behind the ESC,
    // which is handed on now as the Escape key.
    int introducer = next_byte(d, source, data, HOST_ESCAPE_WAIT_MS);
    if (introducer != '[' && introducer != 'O') {
        put_back(d, {introducer});
        return 1;
    }
    int next = next_byte(d, source, data, HOST_ESCAPE_WAIT_MS);
    if (int vk = letter_key(next)) {
        *event = key_event(0, vk);
        return 1;
    }
    if (introducer == '[' && tilde_key(next)) {
        int last = next_byte(d, source, data, HOST_ESCAPE_WAIT_MS);
        if (last == '~') {
            *event = key_event(0, tilde_key(next));
            return 1;
        }
        if (last == ';')
            return modified_key(d, source, data, next, event);
        put_back(d, {introducer, next, last});
        return 1;
    }
    put_back(d, {introducer, next});
    return 1;
}

/*
** Keys of the console and the type-ahead queue. Console reads go through
** the host layer, which gives Windows-style key records on both hosts; the
** terminal is kept in raw mode while keys are read and while statements
** run, so type-ahead is neither echoed nor held back as a line.
*/
#include "tavixterm/keys.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/console.h"
#include "tavixterm/state.h"

KeyQueue ttyKeyQueue = {nullptr, 0, 0, 0, 0};

namespace {

bool g_consoleEnded = false;

// Set while the console is waited on for a key, and nothing else is under
// way: a hangup then ends the run where the history ring and stdio are at
// rest, so that its handler may save the ring.
volatile sig_atomic_t g_waitingForKey = 0;

// Control characters of the virtual keys 35 to 46: End Ctrl-E, Home Ctrl-A,
// Left Ctrl-B, Up Ctrl-P, Right Ctrl-F, Down Ctrl-N, Insert Ctrl-V,
// Delete Ctrl-D.
const int kNavigationKeys[12] = {5, 1, 2, 16, 6, 14, 0, 0, 0, 0, 22, 4};

bool grow(KeyQueue &q)
{
    if (q.capacity > 0x3FFFFFFF)
        return false;
    int capacity = q.capacity == 0 ? KEY_QUEUE_FIRST_CAPACITY : q.capacity * 2;
    int64_t *cells = (int64_t *)malloc(sizeof(int64_t) * (size_t)capacity);
    if (cells == nullptr)
        return false;
    if (q.capacity > 0) {
        memcpy(cells, q.cells, sizeof(int64_t) * (size_t)q.capacity);
        memcpy(cells + q.capacity, q.cells, sizeof(int64_t) * (size_t)q.capacity);
        q.readIndex += q.capacity;
    }
    free(q.cells);
    q.cells = cells;
    q.capacity = capacity;
    return true;
}

// The oldest key; the queue holds one.
int take(KeyQueue &q)
{
    int key = (int)q.cells[q.readIndex];
    q.readIndex = (q.readIndex + 1) % q.capacity;
    q.count--;
    return key;
}

void clear(KeyQueue &q)
{
    q.count = q.readIndex = q.writeIndex = 0;
}

} // namespace

extern "C" int ttyReadKeyEvent(void)
{
    HostKeyEvent e;
    if (!host_console_read_event(&e))
        return -1;
    if (!e.keyEvent || !e.keyDown)
        return 0;
    if (e.character != 0)
        return e.character;
    if (e.virtualKey >= 35 && e.virtualKey <= 46)
        return kNavigationKeys[e.virtualKey - 35];
    return 0;
}

extern "C" void keyQueuePush(int key)
{
    KeyQueue &q = ttyKeyQueue;
    if (q.count == q.capacity && !grow(q))
        return;
    q.cells[q.writeIndex] = key;
    q.writeIndex = (q.writeIndex + 1) % q.capacity;
    q.count++;
}

extern "C" int ttyNextKey(void)
{
    fflush(stdout);
    for (;;) {
        while (ttyKeyQueue.count > 0) {
            int key = take(ttyKeyQueue);
            if (key == -1)
                continue;
            return key == TTY_KEY_CR ? TTY_KEY_LF : key;
        }
        host_console_raw_mode(1);
        int key;
        g_waitingForKey = 1;
        do
            key = ttyReadKeyEvent();
        while (key == 0);
        g_waitingForKey = 0;
        // A console that cannot be read stays so: asking again would spin.
        if (key == -1) {
            g_consoleEnded = true;
            return -1;
        }
        if (key == TTY_KEY_CTRL_C && ttyInterruptAllowed()) {
            ttyInterrupt();
            key = TTY_KEY_LF;
        }
        keyQueuePush(key);
    }
}

extern "C" int ttyWaitingForKey(void)
{
    return g_waitingForKey;
}

extern "C" int ttyConsoleEnded(void)
{
    return g_consoleEnded;
}

extern "C" int ttyPollKeys(void)
{
    if (ttyInputMode != TTY_INPUT_CONSOLE)
        return 0;
    host_console_raw_mode(1);
    int interrupt = 0;
    for (;;) {
        unsigned pending;
        if (!host_console_pending_events(&pending) || pending == 0)
            return interrupt;
        for (unsigned i = 0; i < pending; i++) {
            int key = ttyReadKeyEvent();
            // Pending input that cannot be read (the terminal's end) would
            // be pending again at once: leave it to the next poll.
            if (key == -1)
                return interrupt;
            if (key == TTY_KEY_CTRL_UNDERSCORE) {
                clear(ttyKeyQueue);
                interrupt = 1;
            } else if (key != 0) {
                keyQueuePush(key);
            }
        }
    }
}

extern "C" void keyQueueRecall(int n)
{
    keyQueuePush(TTY_KEY_CTRL_P);
    for (int i = 0; i < n - 2; i++)
        keyQueuePush(TTY_KEY_CTRL_F);
}

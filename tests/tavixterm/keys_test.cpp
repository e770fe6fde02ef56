// Keys: the type-ahead queue, the order ttyNextKey hands keys out in, and
// the terminal key decoder that stands in for console key records.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "driver_run.h"
#include "host/console.h"
#include "host/keydecoder.h"
#include "tavixterm/keys.h"
#include "tavixterm/state.h"

namespace {

// Takes every queued key through ttyNextKey (which reads the console only
// when the queue is empty, so the test never waits for one).
std::vector<int> TakeQueued()
{
    std::vector<int> keys;
    while (ttyKeyQueue.count > 0) {
        // Entries ttyNextKey passes over would leave it reading the console.
        bool onlySkipped = true;
        for (int i = 0; i < ttyKeyQueue.count; i++)
            if (ttyKeyQueue.cells[(ttyKeyQueue.readIndex + i) % ttyKeyQueue.capacity] != -1)
                onlySkipped = false;
        if (onlySkipped)
            break;
        keys.push_back(ttyNextKey());
    }
    return keys;
}

TEST(KeyQueue, TwoThousandKeysKeepTheirOrderAcrossTheDoubling)
{
    TakeQueued();
    // Start the ring off its first cell, so that the doubling meets a
    // wrapped ring.
    for (int i = 0; i < 500; i++)
        keyQueuePush('x');
    EXPECT_EQ(TakeQueued().size(), 500u);
    for (int i = 0; i < 2000; i++)
        keyQueuePush(100 + i);
    EXPECT_EQ(ttyKeyQueue.capacity, 2 * KEY_QUEUE_FIRST_CAPACITY);
    std::vector<int> keys = TakeQueued();
    ASSERT_EQ(keys.size(), 2000u);
    for (int i = 0; i < 2000; i++)
        ASSERT_EQ(keys[i], 100 + i) << "key " << i;
}

TEST(KeyQueue, CarriageReturnIsALineFeedAndFailedReadsArePassedOver)
{
    TakeQueued();
    for (int key : {13, -1, (int)'a', -1, -1, 10, 3})
        keyQueuePush(key);
    EXPECT_EQ(TakeQueued(), (std::vector<int>{10, 'a', 10, 3}));
}

TEST(KeyQueue, RecallTypesThePreviousLineAndMovesTheCursor)
{
    TakeQueued();
    keyQueueRecall(5);
    EXPECT_EQ(TakeQueued(), (std::vector<int>{16, 6, 6, 6}));
    keyQueueRecall(1);
    EXPECT_EQ(TakeQueued(), (std::vector<int>{16}));
}

TEST(KeyQueue, PollReadsNothingUnlessTheInputIsTheConsole)
{
    TakeQueued();
    keyQueuePush('k');
    for (int mode : {TTY_INPUT_FILE, TTY_INPUT_STDIN}) {
        ttyInputMode = mode;
        EXPECT_EQ(ttyPollKeys(), 0);
    }
    ttyInputMode = TTY_INPUT_CONSOLE;
    EXPECT_EQ(TakeQueued(), (std::vector<int>{'k'}));
}

// Without a console (empty standard input) the poll reads nothing and says
// no, and a key read ends at once instead of asking again without end.
TEST(ConsoleKeys, NoConsoleMeansNoKeysAndNoWait)
{
    const std::string dir = hosttest_temp_dir();
    EXPECT_EQ(RunDriver(dir, {"keys"}), "poll 0\nkey -1\n");
    hosttest_remove_tree(dir);
}

// --- the key decoder ---

// Bytes as a terminal sends them; kPause stands for a pause longer than the
// decoder waits for the rest of a sequence.
const int kPause = -100;

struct Script {
    std::vector<int> bytes;
    size_t next = 0;
};

int ScriptedByte(void *data, int timeoutMs)
{
    Script &s = *(Script *)data;
    if (s.next < s.bytes.size() && s.bytes[s.next] == kPause) {
        if (timeoutMs < 0)
            s.next++;
        else
            return HOST_BYTE_TIMEOUT;
    }
    if (s.next >= s.bytes.size())
        return HOST_BYTE_END;
    return s.bytes[s.next++];
}

// Keys as text: a character as itself, a virtual key as vkNN.
std::string Decode(std::vector<int> bytes)
{
    Script script{std::move(bytes)};
    HostKeyDecoder decoder{};
    HostKeyEvent e;
    std::string keys;
    while (host_key_decode(&decoder, ScriptedByte, &script, &e)) {
        EXPECT_TRUE(e.keyEvent && e.keyDown);
        if (!keys.empty())
            keys += ' ';
        keys += e.character ? (e.character == 27 ? std::string("ESC") : std::string(1, (char)e.character))
                            : "vk" + std::to_string(e.virtualKey);
    }
    return keys;
}

struct DecodeCase {
    std::vector<int> bytes;
    std::string keys;
    const char *why;
};

TEST(KeyDecoder, NavigationSequencesBecomeVirtualKeysAndTheRestPasses)
{
    const int E = 27;
    const std::vector<DecodeCase> cases = {
        {{E, '[', 'A'}, "vk38", "Up"},
        {{E, '[', 'B'}, "vk40", "Down"},
        {{E, '[', 'C'}, "vk39", "Right"},
        {{E, '[', 'D'}, "vk37", "Left"},
        {{E, '[', 'H'}, "vk36", "Home"},
        {{E, '[', 'F'}, "vk35", "End"},
        {{E, '[', '1', '~'}, "vk36", "Home as the console keypad sends it"},
        {{E, '[', '4', '~'}, "vk35", "End as the console keypad sends it"},
        {{E, '[', '2', '~'}, "vk45", "Insert"},
        {{E, '[', '3', '~'}, "vk46", "Delete"},
        {{E, 'O', 'A'}, "vk38", "Up in application mode"},
        {{E, 'O', 'F'}, "vk35", "End in application mode"},
        {{E}, "ESC", "a lone ESC at the end"},
        {{E, kPause, 'a'}, "ESC a", "a lone ESC, decided by the pause"},
        {{E, '3', 'x'}, "ESC 3 x", "ESC then 3x: the Escape key and two characters"},
        {{E, '[', '5', '~'}, "ESC [ 5 ~", "an unknown sequence passes byte by byte"},
        {{E, '[', '3', 'x'}, "ESC [ 3 x", "a broken Delete passes byte by byte"},
        {{E, '[', 'Z', 'q'}, "ESC [ Z q", "an unknown final letter"},
        {{E, '[', kPause, 'A'}, "ESC [ A", "a sequence cut by a pause is typed text"},
        {{E, E, '[', 'A'}, "ESC vk38", "ESC before a sequence"},
        {{'a', 31, 26, 13, 255}, "a \x1f \x1a \r \xff", "plain bytes are characters"},
        {{E, '[', '1', ';', '5', 'D'}, "vk37", "Ctrl-Left: a modifier after the key's number"},
        {{E, '[', '1', ';', '2', 'A'}, "vk38", "Shift-Up"},
        {{E, '[', '1', ';', '3', 'H'}, "vk36", "Alt-Home"},
        {{E, '[', '3', ';', '5', '~'}, "vk46", "Ctrl-Delete"},
        {{E, '[', '2', ';', '5', 'D'}, "ESC [ 2 ; 5 D", "only 1 takes a letter after its modifier"},
        {{E, '[', '1', ';', '5', 'x'}, "ESC [ 1 ; 5 x", "an unknown final passes byte by byte"},
        {{E, '[', '1', ';', 'x'}, "ESC [ 1 ; x", "no modifier"},
        {{E, '[', '1', ';', kPause, '5', 'D'}, "ESC [ 1 ; 5 D", "a modified key cut by a pause is typed text"},
        {{E, '[', '1', ';', E, '[', 'A'}, "ESC [ 1 ; vk38", "an ESC where the modifier was begins a sequence"},
        {{E, '[', '1', ';', '5', E, '[', 'A', E, '[', '1', ';', '5', 'C'}, "ESC [ 1 ; 5 vk38 vk39",
         "bytes put back meet bytes held"},
    };
    for (const DecodeCase &c : cases)
        EXPECT_EQ(Decode(c.bytes), c.keys) << c.why;
}

// An escape sequence cut short at a real terminal ends with its wait of 50 ms
// even while signals keep breaking the wait off (a window being resized, a
// profiler's timer): started again in full after each, it would never end,
// and the key typed would hang until the signals stopped.
TEST(ConsoleKeys, ASequenceCutShortEndsWithItsWaitHoweverOftenSignalsBreakItOff)
{
    struct Case {
        const char *typed;
        std::string keys;
        const char *why;
    };
    const Case cases[] = {
        {"\x1b", "ESC", "a lone Escape key"},
        {"\x1b[", "ESC [", "a sequence cut after its introducer"},
        {"\x1b[1;", "ESC [ 1 ;", "a modified key cut before its modifier"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        if (!hosttest_terminal_input_begin())
            GTEST_SKIP() << "no terminal of the test's own here";
        ASSERT_TRUE(hosttest_terminal_type(c.typed));
        if (!hosttest_interruptions_start(5, 3000)) {
            hosttest_terminal_input_end();
            GTEST_SKIP() << "signals break off no wait here";
        }
        auto start = std::chrono::steady_clock::now();
        std::string keys;
        HostKeyEvent e;
        for (size_t n = 0; n < c.keys.size(); n = keys.size()) {
            if (!host_console_read_event(&e))
                break;
            keys += (keys.empty() ? "" : " ") +
                    (e.character == 27 ? std::string("ESC") : std::string(1, (char)e.character));
        }
        auto took = std::chrono::steady_clock::now() - start;
        hosttest_interruptions_stop();
        hosttest_terminal_input_end();
        EXPECT_EQ(keys, c.keys);
        EXPECT_LT(took, std::chrono::milliseconds(2000)) << "the wait of 50 ms started again after each signal";
    }
}

} // namespace

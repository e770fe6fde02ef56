// The kernel wire protocol's writers and readers, byte for byte against a
// scripted peer on a loopback connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "connection/protocol.h"
#include "core/longstring.h"
#include "host/testing.h"
#include "core/uniquetab.h"
#include "tests/connection/loopback.h"
#include "tests/core/expression_area_fixture.h"

namespace {

/* Everything the peer receives until the client closes. */
std::string sent_by(const std::function<void(HostSocket)> &write)
{
    // The write runs to its end before the peer reads anything, so what it sends must fit in the
    // socket buffers, or it would block here. Closing the client then gives the peer its end of
    // stream, which lets the read return short of the 1 MB it asks for.
    Loopback link;
    write(link.client);
    host_socket_close(link.client);
    // The handle was closed by hand, so it is marked invalid to keep the link from using it again.
    link.client = HOST_INVALID_SOCKET;
    return peer_read(link.peer, 1 << 20);
}

// One writer call with its expected outcome: the lambda does the call, bytes is hex text that
// hex() turns into the raw bytes to compare.
struct WriterCase {
    const char *what;
    std::function<int(HostSocket)> write;
    // Success differs by writer: SendByte, SendInt32, SendWord and SendString give 1, while
    // SendAll and SendFramedBuffer give 0.
    int result;
    const char *bytes;
};

TEST(ProtocolWriters, SendExactlyTheGoldenBytes)
{
    const unsigned char evalPrefix[2] = {OP_EVALUATE, 1};
    const unsigned char answerPrefix[1] = {0};
    const WriterCase cases[] = {
        {"byte", [](HostSocket s) { return SendByte(s, 200); }, 1, "c8"},
        {"int32 is big-endian", [](HostSocket s) { return SendInt32(s, 0x01020304); }, 1, "01 02 03 04"},
        {"negative int32", [](HostSocket s) { return SendInt32(s, -2); }, 1, "ff ff ff fe"},
#if TVX_WORD_BITS == 64
        {"word is little-endian",
         [](HostSocket s) { return SendWord(s, (ALGEB)0x0102030405060708ull); }, 1,
         "08 07 06 05 04 03 02 01"},
#else
        {"word is zero-extended to 8 bytes",
         [](HostSocket s) { return SendWord(s, (ALGEB)0x81020304u); }, 1,
         "04 03 02 81 00 00 00 00"},
#endif
        {"string counts its NUL", [](HostSocket s) { return SendString(s, "hi", 3); }, 1,
         "00 00 00 03 68 69 00"},
        {"string of length 0 is the length alone", [](HostSocket s) { return SendString(s, "x", 0); },
         1, "00 00 00 00"},
        {"negative length sends no body", [](HostSocket s) { return SendString(s, "x", -5); }, 1,
         "ff ff ff fb"},
        {"SendAll of nothing succeeds", [](HostSocket s) { return SendAll(s, "abc", 0); }, 0, ""},
        {"SendAll", [](HostSocket s) { return SendAll(s, "abc", 3); }, 0, "61 62 63"},
        {"frame with a 2-byte prefix",
         [&](HostSocket s) {
             // The caller leaves room in front of its text for the header: 2 prefix bytes and 4
             // length bytes make the six dots, and the text starts at offset 6. The length passed
             // is 2, the length sent is 3 because it counts the NUL but not the prefix, which
             // gives 21 01, 00 00 00 03, 36 22 00.
             char buf[] = "......6\"";
             return SendFramedBuffer(s, buf, 2, evalPrefix, 2);
         },
         0, "21 01 00 00 00 03 36 22 00"},
        {"frame with a 1-byte prefix",
         [&](HostSocket s) {
             // With a 1-byte prefix the room shrinks to 1 + 4 = 5 bytes. Too many or too few dots
             // would shift the text against the header.
             char buf[] = ".....\"#z";
             return SendFramedBuffer(s, buf, 3, answerPrefix, 1);
         },
         0, "00 00 00 00 04 22 23 7a 00"},
        {"frame without prefix",
         [](HostSocket s) {
             char buf[] = "....6\"";
             return SendFramedBuffer(s, buf, 2, nullptr, 0);
         },
         0, "00 00 00 03 36 22 00"},
        {"frame of empty text",
         [](HostSocket s) {
             // Even an empty text sends its NUL, so the length is 1 and not 0.
             char buf[] = "....";
             return SendFramedBuffer(s, buf, 0, nullptr, 0);
         },
         0, "00 00 00 01 00"},
    };
    for (const WriterCase &c : cases) {
        // No case expects -99, so a writer that was never called cannot pass.
        int result = -99;
        std::string bytes = sent_by([&](HostSocket s) { result = c.write(s); });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(bytes, hex(c.bytes)) << c.what;
    }
}

// The derived name puts these tests in a suite of their own while they share the ExpressionArea
// fixture, which the tests that build expressions here run under.
class DAGFrames : public ExpressionArea {};

TEST_F(DAGFrames, ExpressionsGoOutWithTheirPrefixLengthAndNul)
{
    const unsigned char evalPrefix[2] = {OP_EVALUATE, 1};
    const unsigned char answerPrefix[1] = {0};
    // Each expected length is the text plus its NUL, with the prefix left out: the name x becomes
    // six characters, 49 22 78 47 36 22, so its length is 7. The last case pairs a null prefix
    // with length 5 to show that the pointer decides, and that no five bytes are read through it.
    const struct {
        const char *what;
        ALGEB expr;
        const unsigned char *prefix;
        int prefixLen;
        const char *bytes;
    } cases[] = {
        {"start-up evaluation of NULL", GetNULL(), evalPrefix, 2, "21 01 00 00 00 03 36 22 00"},
        {"answer 79", ImmInt(79), answerPrefix, 1, "00 00 00 00 04 22 23 7a 00"},
        {"a name in its attribute form, no prefix", naminstall("x"), nullptr, 0,
         "00 00 00 07 49 22 78 47 36 22 00"},
        {"a null prefix counts as none", GetNULL(), nullptr, 5, "00 00 00 03 36 22 00"},
    };
    for (const auto &c : cases) {
        // These calls pass a null buffer argument, so SendDAGFrame has to manage without a buffer
        // of the caller's. The next test covers the other way.
        int result = -99;
        std::string bytes =
            sent_by([&](HostSocket s) { result = SendDAGFrame(s, nullptr, c.expr, c.prefix, c.prefixLen); });
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_EQ(bytes, hex(c.bytes)) << c.what;
    }
}

TEST_F(DAGFrames, TheCallersBufferIsReusedAndFollowsItsMoves)
{
    // A text far longer than a new buffer's capacity makes the buffer move.
    std::string long_text(5000, 'a');
    ALGEB expr = strinstall(long_text.c_str());
    // The buffer belongs to the test, but SendDAGFrame gets its address so that it can store the
    // new pointer when the text outgrows it. The second send and DisposeString both rely on that
    // update, since the old pointer would be stale after a move.
    char *buffer = NewLongString();
    std::string first = sent_by([&](HostSocket s) { EXPECT_EQ(SendDAGFrame(s, &buffer, expr, nullptr, 0), 0); });
    std::string second =
        sent_by([&](HostSocket s) { EXPECT_EQ(SendDAGFrame(s, &buffer, GetNULL(), nullptr, 0), 0); });
    DisposeString(buffer);
    // 4 length bytes and 5000 letters make 5004, and at least a NUL comes on top. The check is an
    // ASSERT because the subtraction below would wrap round on a shorter result.
    ASSERT_GT(first.size(), 5004u);
    size_t n = first.size() - 4;
    // The big-endian length is built by hand, apart from the code under test. The top byte can be
    // a fixed 0 as n stays far below 2^24; an n of 5010, for example, would give 00 00 13 92.
    const char length[4] = {0, (char)(n >> 16), (char)(n >> 8), (char)n};
    EXPECT_EQ(first.substr(0, 4), std::string(length, 4)) << "the length counts text and NUL";
    EXPECT_NE(first.find(long_text), std::string::npos);
    EXPECT_EQ(first.back(), '\0');
    EXPECT_EQ(second, hex("00 00 00 03 36 22 00")) << "nothing of the longer text is left over";
}

TEST_F(DAGFrames, AWriterFailureSendsNothing)
{
    // A node the .m format has no form for: the cut-off text must not reach
    // the kernel as if it were an expression.
    ALGEB bad = new2(HDR(EXPSEQ), new2(HDR(CONTROL), ImmInt(1)));
    int result = 0;
    // An empty string means that not even a prefix or a length went out, so the stream stays in
    // step for the next frame.
    EXPECT_EQ(sent_by([&](HostSocket s) { result = SendDAGFrame(s, nullptr, bad, nullptr, 0); }), "");
    EXPECT_EQ(result, FRAME_NOT_SENT);
}

TEST(ProtocolWriters, SettingsBlockIsByteOneAndTheDefaults)
{
    RTableSettings block;
    // The fill makes a byte that RTableSettingsDefaults leaves unset, padding included, show up as
    // ab in the comparison with the golden bytes.
    std::memset(&block, 0xab, sizeof block);
    RTableSettingsDefaults(&block);
#if TVX_WORD_BITS == 64
    // After the leading 01 the block goes out as it lies in memory, 104 bytes here and 56 in the
    // 32-bit build. Its numbers are therefore little-endian, 04000000 being 4, unlike the
    // big-endian lengths of strings and frames. A change to the structure's layout changes the
    // wire format and fails here.
    const char *golden =
        "01"
        "00000000 00000000 0000000000000000 00000000 04000000"
        "ffffffffffffffff ffffffffffffffff"
        "0000000000000000 0000000000000000 0000000000000000"
        "ffffffffffffffff 1100000000000000"
        "0000000000000000 0000000000000000 0100000000000000";
#else
    const char *golden =
        "01"
        "00000000 00000000 00000000 04000000"
        "ffffffff ffffffff 00000000 00000000 00000000"
        "ffffffff 11000000 00000000 00000000 01000000";
#endif
    int result = -99;
    EXPECT_EQ(sent_by([&](HostSocket s) { result = SendSettingsBlock(s, &block); }), hex(golden));
    EXPECT_EQ(result, 1);
}

TEST(ProtocolWriters, PutInt32BEStoresFourBytes)
{
    // The nines on both sides are guards that show a store outside the four bytes. As an unsigned
    // 32-bit value -0x5ffffffe is 0xa0000002, so the middle must read a0 00 00 02.
    unsigned char b[6] = {9, 9, 9, 9, 9, 9};
    PutInt32BE(b + 1, -0x5ffffffe);
    EXPECT_EQ(std::string((char *)b, 6), hex("09 a0 00 00 02 09"));
}

TEST(ProtocolWriters, TextTooLongForOneFrameIsRefused)
{
    // The array is far smaller than the length claimed for it, so the refusal has to come before
    // the text is touched. With its NUL counted, the frame would be one byte over
    // KERNEL_STRING_MAX.
    char buf[8] = "....";
    Loopback link;
    EXPECT_EQ(SendFramedBuffer(link.client, buf, (size_t)KERNEL_STRING_MAX, nullptr, 0), FRAME_NOT_SENT);
}

TEST(ProtocolWriters, SendToAClosedPeerFailsWithoutEndingTheProcess)
{
    // A dead kernel must show as a failed send; a SIGPIPE would end the
    // front end (or MATLAB) instead.
    Loopback link;
    link.close_peer();
    // Small sends never fill the buffers: the first draws the peer's reset,
    // a later one meets it.
    std::string block(1024, 'x');
    int result = 0;
    // The loop ends at the first failed send, and after 200 tries of 5 ms, about a second, it
    // gives up and lets the check below fail.
    for (int i = 0; i < 200 && result == 0; i++) {
        result = SendAll(link.client, block.data(), (int64_t)block.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(result, 0);
    // Failure is 0 for these two, the opposite of SendAll, where 0 is success.
    EXPECT_EQ(SendByte(link.client, 1), 0);
    EXPECT_EQ(SendString(link.client, "abc", 4), 0);
}

TEST(ProtocolWriters, SendAllReachesASlowReaderOnANonBlockingSocket)
{
    // 12 MB: more than two pieces, and far more than the socket buffers
    // hold, so the writer meets would-block many times and must wait.
    const size_t size = 12 * 1000 * 1000;
    std::string data(size, '\0');
    // i * 7 alone would repeat every 256 bytes, and a lost or doubled block of such a size would
    // go unseen. The i / 251 term breaks that: byte 0 is 0, but byte 256 is 1792 + 1, which leaves
    // 1 after the mask.
    for (size_t i = 0; i < size; i++)
        data[i] = (char)((i * 7 + i / 251) & 255);
    Loopback link;
    ASSERT_EQ(SetSocketNonBlocking(link.client), 0);
    std::string received;
    // The reader needs its own thread, because SendAll cannot finish until somebody empties the
    // buffers. The 1 ms pause after each piece of at most 256 KB keeps it behind the writer.
    std::thread reader([&] {
        while (received.size() < size) {
            std::string piece = peer_read(link.peer, std::min<size_t>(256 * 1024, size - received.size()));
            if (piece.empty())
                break;
            received += piece;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(SendAll(link.client, data.data(), (int64_t)size), 0);
    // The join must come before received is looked at, as the reader thread changes it without a
    // lock.
    reader.join();
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 12 MB.
    EXPECT_TRUE(received == data) << "received " << received.size() << " bytes";
}

TEST(ProtocolWriters, UrgentByteArrivesBesideOrdinaryBytesInOrder)
{
    Loopback link;
    ASSERT_EQ(SendAll(link.client, "ab", 2), 0);
    ASSERT_EQ(SendOOB(link.client, "\x01", 1), 1);
    ASSERT_EQ(SendAll(link.client, "cd", 2), 0);
    // The wait returns a mask, so the urgent bit is picked out in case other bits are set with it.
    ASSERT_EQ(host_socket_wait(link.peer, HOST_WAIT_URGENT, 5000) & HOST_WAIT_URGENT, HOST_WAIT_URGENT);
    char urgent = 0;
    ptrdiff_t r = HOST_SOCK_WOULDBLOCK;
    // TCP can announce urgent data before the byte itself can be read, so the read is tried again
    // for up to about a second.
    for (int i = 0; i < 100 && r != 1; i++) {
        r = host_socket_recv(link.peer, &urgent, 1, HOST_SOCK_URGENT);
        if (r != 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(urgent, 1);
    // The urgent byte must not turn up inside the ordinary stream: the peer reads ab and cd
    // joined, with no 01 between them.
    EXPECT_EQ(peer_read(link.peer, 4), "abcd");
}

/* ---- readers ---- */

struct ByteCase {
    // Hex text of the one byte the peer writes.
    const char *sent;
    int expected;
};

TEST(ProtocolReaders, RecvByteIsSignedAndFailsAsMinusOne)
{
    // The byte comes back sign-extended, so c8, which is 200, reads as 200 - 256 = -56. A real ff
    // gives -1, the same value as a failure, so a caller cannot tell the two apart by the result
    // alone.
    const ByteCase cases[] = {{"00", 0}, {"7f", 127}, {"80", -128}, {"c8", -56}, {"ff", -1}};
    Loopback link;
    for (const ByteCase &c : cases) {
        peer_write(link.peer, hex(c.sent));
        EXPECT_EQ(RecvByte(link.client), c.expected) << c.sent;
    }
    link.close_peer();
    EXPECT_EQ(RecvByte(link.client), -1);
}

TEST(ProtocolReaders, NumbersAndWords)
{
    Loopback link;
    // Two 4-byte numbers and then two 8-byte words. Numbers are read big-endian and words
    // little-endian, so 88 77 ... 11 becomes 0x1122334455667788. Eight bytes are taken in both
    // builds, or the second word would start in the wrong place in the 32-bit one.
    peer_write(link.peer, hex("ff ff ff ff  80 00 00 00  88 77 66 55 44 33 22 11  ff ff ff ff ff ff ff ff"));
    int32_t v = 0;
    ASSERT_EQ(RecvInt32(link.client, &v), 1);
    EXPECT_EQ(v, -1) << "a real -1 is a value, not a failure";
    ASSERT_EQ(RecvInt32(link.client, &v), 1);
    EXPECT_EQ(v, INT32_MIN);
    ALGEB w = 0;
    ASSERT_EQ(RecvWord(link.client, &w), 1);
#if TVX_WORD_BITS == 64
    EXPECT_EQ(w, (ALGEB)0x1122334455667788ull);
#else
    EXPECT_EQ(w, (ALGEB)0x55667788u) << "the 32-bit build keeps the low 32 bits";
#endif
    ASSERT_EQ(RecvWord(link.client, &w), 1);
    EXPECT_EQ(w, (ALGEB)-1);
    peer_write(link.peer, hex("00 00"));
    link.close_peer();
    v = 42;
    EXPECT_EQ(RecvInt32(link.client, &v), 0) << "a close inside the number is a failure";
    EXPECT_EQ(RecvWord(link.client, &w), 0);
}

TEST(ProtocolReaders, RecvBytesReadsExactlyN)
{
    Loopback link;
    peer_write(link.peer, "abcdef");
    char buf[4] = {0};
    ASSERT_EQ(RecvBytes(link.client, buf, 4), 1);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    link.close_peer();
    EXPECT_EQ(RecvBytes(link.client, buf, 4), 0) << "two bytes and then a close";
}

TEST(ProtocolReaders, SettingsBlockDropsItsFirstByte)
{
    RTableSettings sent;
    RTableSettingsDefaults(&sent);
    // Two fields are moved off their defaults, so a reader that merely filled in the defaults
    // would not pass.
    sent.dataType = 6;
    sent.numDimensions = 2;
    Loopback link;
    // The first byte is 07 and not the 01 that SendSettingsBlock writes, which shows that the
    // reader skips it without checking its value.
    peer_write(link.peer, "\x07" + std::string((const char *)&sent, sizeof sent));
    RTableSettings got;
    std::memset(&got, 0, sizeof got);
    ASSERT_EQ(RecvSettingsBlock(link.client, &got), 1);
    EXPECT_EQ(std::memcmp(&got, &sent, sizeof sent), 0);
    // The first byte and a single byte of the block, then a close: a partly filled block has to
    // count as a failure.
    peer_write(link.peer, "\x01\x02");
    link.close_peer();
    EXPECT_EQ(RecvSettingsBlock(link.client, &got), 0);
}

struct StringCase {
    const char *what;
    int32_t n;      /* the length the writer is given */
    size_t size;    /* bytes of text made for it */
};

TEST(ProtocolStrings, RoundTripThroughWriterAndReader)
{
    const StringCase cases[] = {
        {"negative length: no string", -5, 0},
        {"length 0: no string", 0, 0},
        {"length 1: the empty string", 1, 0},
        {"typical", 12, 11},
        {"5 MB", 5 * 1000 * 1000, 5 * 1000 * 1000 - 1},
    };
    for (const StringCase &c : cases) {
        std::string text(c.size, '\0');
        // The text holds letters and no NUL, so the comparison through std::string(got) below
        // checks the contents and the place of the terminator together.
        for (size_t i = 0; i < c.size; i++)
            text[i] = (char)('a' + i % 26);
        Loopback link;
        int sendResult = 0;
        // The writer runs beside the reader because 5 MB would fill the socket buffers and block a
        // send that nobody reads.
        std::thread writer([&] { sendResult = SendString(link.peer, text.c_str(), c.n); });
        // Both outputs start with values no case expects, so the cases without a string prove that
        // RecvString itself stores null and 0.
        char *got = (char *)1;
        int32_t length = -1;
        int status = RecvString(link.client, &got, &length);
        writer.join();
        EXPECT_EQ(sendResult, 1) << c.what;
        EXPECT_EQ(status, 1) << c.what;
        if (c.n <= 0) {
            EXPECT_EQ(got, nullptr) << c.what;
            EXPECT_EQ(length, 0) << c.what;
        } else {
            ASSERT_NE(got, nullptr) << c.what;
            EXPECT_EQ(length, c.n) << c.what;
            EXPECT_TRUE(std::string(got) == text) << c.what;
        }
        // The caller owns the string and releases it with free, which accepts the null of the
        // cases without one.
        std::free(got);
        // Nothing of the string is left behind: the next byte is the next message.
        peer_write(link.peer, "\x2a");
        EXPECT_EQ(RecvByte(link.client), 42) << c.what;
    }
}

TEST(ProtocolStrings, ABodyWithoutItsNulStillEndsInOne)
{
    Loopback link;
    // The length normally counts the NUL, but here all 3 bytes are letters. The reader has to
    // supply a terminator in a fourth byte of its own, or the comparison would run past the
    // buffer.
    peer_write(link.peer, hex("00 00 00 03") + "abc");
    char *got = nullptr;
    ASSERT_EQ(RecvString(link.client, &got, nullptr), 1);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, "abc");
    std::free(got);
}

TEST(ProtocolStrings, OversizedOrCutShortFails)
{
    {
        Loopback link;
        // The peer stays open, so the failure must come from the length itself: a reader that went
        // on to wait for the body would not return on a close here.
        peer_write(link.peer, hex("7f ff ff ff") + "abc");
        char *got = (char *)1;
        EXPECT_EQ(RecvString(link.client, &got, nullptr), 0) << "a 2 GB length sizes nothing";
        EXPECT_EQ(got, nullptr);
    }
    {
        Loopback link;
        // The length claims 16 bytes and 3 arrive before the close. The pointer must be null
        // afterwards, so that the caller has nothing to free.
        peer_write(link.peer, hex("00 00 00 10") + "abc");
        link.close_peer();
        char *got = (char *)1;
        EXPECT_EQ(RecvString(link.client, &got, nullptr), 0);
        EXPECT_EQ(got, nullptr);
    }
}

/* ---- peers that stall midway ---- */

using Millis = std::chrono::milliseconds;

/* The bound the tests below give a value's rest: long against a loopback
   transfer, short against a test run. */
const int kValueBoundMs = 300;

// SetValueWaitLimit takes no socket, so its setting would outlast the test. The destructor puts it
// back to 0 on each way out, including an ASSERT that returns early.
struct ValueBound {
    ValueBound() { SetValueWaitLimit(kValueBoundMs); }
    ~ValueBound() { SetValueWaitLimit(0); }
};

/* Runs a read against a peer that has sent `bytes` and then stays silent
   without closing; the peer is closed after 10 s at the latest, so that a
   reader that waits without bound still comes back (late). Gives the read's
   result, how long it took and the most the heap grew meanwhile. */
struct StalledRead {
    int result = -99;
    Millis took{0};
    // Stays negative when the heap cannot be measured, and callers then skip their check of it.
    long long heapGrowth = -1;
};

StalledRead read_from_stalled_peer(const std::string &bytes, const std::function<int(HostSocket)> &read)
{
    Loopback link;
    StalledRead out;
    long long base = hosttest_heap_in_use();
    std::atomic<bool> done{false};
    // The send has its own thread because the bytes may exceed what the buffers hold while the
    // read has not begun or has already given up.
    std::thread writer([&] { peer_write(link.peer, bytes); });
    std::thread watch([&] {
        long long peak = base;
        auto start = std::chrono::steady_clock::now();
        while (!done) {
            peak = std::max(peak, hosttest_heap_in_use());
            // The writer is joined before the peer closes, so the socket does not vanish under a
            // running send. The test on link.peer keeps a later round from joining the writer a
            // second time once the handle is marked invalid.
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10) &&
                link.peer != HOST_INVALID_SOCKET) {
                writer.join();
                link.close_peer();
            }
            std::this_thread::sleep_for(Millis(10));
        }
        out.heapGrowth = base < 0 ? -1 : peak - base;
    });
    auto start = std::chrono::steady_clock::now();
    out.result = read(link.client);
    out.took = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
    // Whatever the peer still has to send now meets a closed end.
    host_socket_close(link.client);
    link.client = HOST_INVALID_SOCKET;
    // The order matters: the client is closed first, which frees a writer stuck in its send, then
    // the flag ends the watch, whose last act is to store the heap growth in out.
    done = true;
    watch.join();
    // The watch may have joined the writer already. Asking is sound here because the watch has
    // ended and no longer touches the thread object.
    if (writer.joinable())
        writer.join();
    return out;
}

/* Every reader gives up on a value whose first bytes came and whose rest
   does not, within the bound and not long before it. */
TEST(ProtocolStalls, AValueCutShortFailsWithinTheBound)
{
    ValueBound bound;
    unsigned char buffer[16];
    char *text = nullptr;
    RTableSettings block;
    ALGEB word;
    int32_t number;
    // Each case stops inside its value, at a different stage of the reading: within a number,
    // within a string's length, within its body, or between the settings block's first byte and
    // the rest.
    const struct {
        const char *what;
        std::string sent;
        std::function<int(HostSocket)> read;
    } cases[] = {
        {"int32, 3 of 4 bytes", hex("00 00 01"), [&](HostSocket s) { return RecvInt32(s, &number); }},
        {"word, 7 of 8 bytes", hex("01 02 03 04 05 06 07"), [&](HostSocket s) { return RecvWord(s, &word); }},
        {"bytes, 1 of 2", hex("13"), [&](HostSocket s) { return RecvBytes(s, buffer, 2); }},
        {"string, half its length", hex("00 00"), [&](HostSocket s) { return RecvString(s, &text, nullptr); }},
        {"string, 3 of 10 body bytes", hex("00 00 00 0a") + "abc",
         [&](HostSocket s) { return RecvString(s, &text, nullptr); }},
        {"settings block, its first byte", hex("01"), [&](HostSocket s) { return RecvSettingsBlock(s, &block); }},
    };
    for (const auto &c : cases) {
        StalledRead r = read_from_stalled_peer(c.sent, c.read);
        EXPECT_EQ(r.result, 0) << c.what;
        EXPECT_EQ(text, nullptr) << c.what;
        // The 50 ms allow for coarse timers. The upper limit of 5300 ms lies well under the 10 s
        // at which the peer is closed, so a reader that was saved by that close cannot pass.
        EXPECT_GE(r.took.count(), kValueBoundMs - 50) << c.what;
        EXPECT_LT(r.took.count(), kValueBoundMs + 5000) << c.what;
    }
}

/* A kernel may compute for long before it answers: the wait for a value's
   first byte has no bound, and a value that then comes whole is read. */
TEST(ProtocolStalls, TheFirstByteMayComeLate)
{
    ValueBound bound;
    Loopback link;
    std::thread late([&] {
        // 600 ms of silence, twice the bound. A limit counted from the call, not from the first
        // byte, would fail this read.
        std::this_thread::sleep_for(Millis(2 * kValueBoundMs));
        peer_write(link.peer, hex("00 00 00 2a"));
    });
    int32_t v = 0;
    EXPECT_EQ(RecvInt32(link.client, &v), 1);
    EXPECT_EQ(v, 42);
    late.join();
}

/* A long body that keeps coming earns its time: three times the bound in
   all, at a pace far below a loopback's but above a slow link's. */
TEST(ProtocolStalls, ABodyThatKeepsComingIsReadPastTheBound)
{
    ValueBound bound;
    // 15 chunks of 256 KB make 3,932,160 bytes, and the pause works out at 3 * 300 / 15 = 60 ms,
    // roughly 4 MB a second. Changing one of these numbers changes the pace that the reader has to
    // accept as progress.
    const int chunks = 15, chunk = 256 * 1024;
    const int pauseMs = 3 * kValueBoundMs / chunks;
    std::string body((size_t)chunks * chunk, 'b');
    // Marks are set every 4099 bytes, a step that does not divide the chunk size, so they sit at
    // different places in each chunk and a swapped or repeated one shows.
    for (size_t i = 0; i < body.size(); i += 4099)
        body[i] = (char)('a' + i % 26);
    Loopback link;
    std::thread writer([&] {
        std::string length(4, '\0');
        PutInt32BE(reinterpret_cast<unsigned char *>(&length[0]), (int32_t)body.size());
        peer_write(link.peer, length);
        for (int i = 0; i < chunks; i++) {
            peer_write(link.peer, body.substr((size_t)i * chunk, chunk));
            std::this_thread::sleep_for(Millis(pauseMs));
        }
    });
    char *got = nullptr;
    int32_t length = 0;
    EXPECT_EQ(RecvString(link.client, &got, &length), 1);
    writer.join();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(length, (int32_t)body.size());
    EXPECT_TRUE(std::string(got, (size_t)length) == body);
    std::free(got);
}

/* A string's claim allocates nothing ahead of its body: a gigabyte claimed
   and a little sent cost about what was sent, and the read ends with the
   bound. */
TEST(ProtocolStalls, AClaimedGigabyteCostsWhatArrived)
{
    ValueBound bound;
    const size_t sent[] = {0, 100, 300 * 1024};
    for (size_t n : sent) {
        char *text = (char *)1;
        StalledRead r = read_from_stalled_peer(hex("40 00 00 00") + std::string(n, 's'),
                                               [&](HostSocket s) { return RecvString(s, &text, nullptr); });
        EXPECT_EQ(r.result, 0) << n;
        EXPECT_EQ(text, nullptr) << n;
        EXPECT_LT(r.took.count(), kValueBoundMs + 5000) << n;
        if (r.heapGrowth >= 0) {
            // Twice the bytes sent leaves room for a buffer that grows by doubling, and the extra
            // megabyte covers the threads and other small costs. For 300 KB the limit is 1,662,976
            // bytes, far from the 1,073,741,824 claimed.
            EXPECT_LT(r.heapGrowth, (long long)(2 * n + 1024 * 1024)) << n << " bytes sent";
        }
    }
}

/* As a whole: the bound runs from the call, whether nothing or some came. */
TEST(ProtocolStalls, RecvBytesWithinBoundsTheWholeWait)
{
    // 0, 3 and 7 of the 8 bytes asked for. The empty case sets this reader apart from the others,
    // whose wait for a first byte has no bound.
    const std::string sent[] = {"", hex("00 00 00"), hex("00 00 00 01 00 00 10")};
    for (const std::string &bytes : sent) {
        unsigned char reply[8];
        StalledRead r =
            read_from_stalled_peer(bytes, [&](HostSocket s) { return RecvBytesWithin(s, reply, 8, kValueBoundMs); });
        EXPECT_EQ(r.result, 0) << bytes.size();
        EXPECT_GE(r.took.count(), kValueBoundMs - 50) << bytes.size();
        EXPECT_LT(r.took.count(), kValueBoundMs + 5000) << bytes.size();
    }
    Loopback link;
    // No ValueBound is needed, as the limit is an argument. The reply splits into two big-endian
    // numbers, 1 and 0x1092, which is 4242.
    peer_write(link.peer, hex("00 00 00 01 00 00 10 92"));
    unsigned char reply[8];
    ASSERT_EQ(RecvBytesWithin(link.client, reply, 8, kValueBoundMs), 1);
    EXPECT_EQ(GetInt32BE(reply), 1);
    EXPECT_EQ(GetInt32BE(reply + 4), 4242);
}

/* ---- frames read piece by piece ---- */

/* Feeds bytes one at a time; returns what each call of the reader gave. */
std::string feed_bytewise(Loopback &link, FramePartial &state, const std::string &bytes,
                          char **frame, int32_t *size)
{
    std::string results;
    for (char b : bytes) {
        peer_write(link.peer, std::string(1, b));
        // The reader does not wait, so this makes sure the byte has arrived before the call.
        // Otherwise a result could be pending merely because the byte was still under way.
        host_socket_wait(link.client, HOST_WAIT_READ, 5000);
        int r = RecvFramePartial(link.client, &state, frame, size);
        // Each result becomes one digit: 0 is pending, 1 failed and 2 done, so the string shows at
        // which byte the frame ended.
        results += (char)('0' + r);
        if (r == FRAME_DONE)
            break;
    }
    return results;
}

TEST(ProtocolFrames, PartialReaderFedOneByteAtATime)
{
    Loopback link;
    ASSERT_EQ(SetSocketNonBlocking(link.client), 0);
    FramePartial state = {};
    char *frame = nullptr;
    int32_t size = -1;
    EXPECT_EQ(RecvFramePartial(link.client, &state, &frame, &size), FRAME_PENDING)
        << "nothing has arrived";
    std::string wire = hex("00 00 00 05") + std::string("6#Q\"", 4) + std::string(1, '\0');
    // Four length bytes and five body bytes make nine calls, the first eight pending. The size
    // reported is 5, as it counts the NUL on the wire.
    EXPECT_EQ(feed_bytewise(link, state, wire, &frame, &size), "000000002");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::string(frame, 5), std::string("6#Q\"\0", 5));
    std::free(frame);
    // A finished frame leaves the state at phase 0, ready for the next one, and the buffer now
    // belongs to the caller, who frees it.
    EXPECT_EQ(state.phase, 0);

    // A frame of size 0 completes with an empty, terminated buffer.
    frame = nullptr;
    // The fourth length byte has to finish the frame in the same call, since no body byte will
    // follow to prompt another.
    EXPECT_EQ(feed_bytewise(link, state, hex("00 00 00 00"), &frame, &size), "0002");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(frame[0], 0);
    std::free(frame);
}

TEST(ProtocolFrames, CloseInTheMiddleFailsAndTheNextFrameStartsClean)
{
    // The state lives outside the inner block on purpose: the second connection goes on with what
    // the failure on the first left behind.
    FramePartial state = {};
    char *frame = nullptr;
    int32_t size = 0;
    {
        Loopback link;
        ASSERT_EQ(SetSocketNonBlocking(link.client), 0);
        EXPECT_EQ(feed_bytewise(link, state, hex("00 00 00 08") + "abc", &frame, &size), "0000000");
        link.close_peer();
        // Without the wait the close might not have arrived yet, and the call would report
        // pending.
        host_socket_wait(link.client, HOST_WAIT_READ, 5000);
        EXPECT_EQ(RecvFramePartial(link.client, &state, &frame, &size), FRAME_FAILED);
        EXPECT_EQ(state.phase, 0);
        EXPECT_EQ(state.buffer, nullptr) << "the partial body is released";
    }
    Loopback link;
    ASSERT_EQ(SetSocketNonBlocking(link.client), 0);
    EXPECT_EQ(feed_bytewise(link, state, hex("00 00 00 02") + "z" + std::string(1, '\0'), &frame, &size),
              "000002");
    ASSERT_NE(frame, nullptr);
    EXPECT_STREQ(frame, "z");
    std::free(frame);
}

TEST(ProtocolFrames, SizesOutsideTheBoundFailWithoutAllocating)
{
    // These are -1, the smallest int32 and 2^30 + 1. The last is one above the largest size let
    // through: a claim of exactly 2^30 is accepted in the next test.
    const char *lengths[] = {"ff ff ff ff", "80 00 00 00", "40 00 00 01"};
    for (const char *length : lengths) {
        Loopback link;
        ASSERT_EQ(SetSocketNonBlocking(link.client), 0);
        FramePartial state = {};
        char *frame = nullptr;
        int32_t size = 0;
        peer_write(link.peer, hex(length));
        std::string results;
        // The four bytes may arrive in pieces, so up to four calls are allowed, and the first
        // result that is not pending is recorded.
        for (int i = 0; i < 4; i++) {
            host_socket_wait(link.client, HOST_WAIT_READ, 1000);
            int r = RecvFramePartial(link.client, &state, &frame, &size);
            if (r != FRAME_PENDING) {
                results += (char)('0' + r);
                break;
            }
        }
        EXPECT_EQ(results, "1") << length;
        EXPECT_EQ(state.buffer, nullptr) << length;
        EXPECT_EQ(state.phase, 0) << length;
        // The reader is usable again afterwards.
        peer_write(link.peer, hex("00 00 00 00"));
        host_socket_wait(link.client, HOST_WAIT_READ, 1000);
        int r = FRAME_PENDING;
        for (int i = 0; i < 4 && r == FRAME_PENDING; i++)
            r = RecvFramePartial(link.client, &state, &frame, &size);
        EXPECT_EQ(r, FRAME_DONE) << length;
        std::free(frame);
    }
}

/* A frame's claim sizes nothing ahead of its body either. */
TEST(ProtocolFrames, AClaimedGigabyteGrowsOnlyWithItsBody)
{
    const int32_t sent = 100000;
    Loopback link;
    ASSERT_EQ(SetSocketNonBlocking(link.client), 0);
    FramePartial state = {};
    char *frame = nullptr;
    int32_t size = 0;
    long long base = hosttest_heap_in_use();
    peer_write(link.peer, hex("40 00 00 00") + std::string((size_t)sent, 'p'));
    // The loop runs until the state is in its body phase, 2, and has counted all the bytes sent.
    // The body is incomplete by far, so each call on the way must be pending.
    for (int i = 0; i < 1000 && !(state.phase == 2 && state.count == sent); i++) {
        host_socket_wait(link.client, HOST_WAIT_READ, 1000);
        ASSERT_EQ(RecvFramePartial(link.client, &state, &frame, &size), FRAME_PENDING);
    }
    ASSERT_EQ(state.count, sent);
    EXPECT_EQ(state.size, 1 << 30);
    // The buffer may hold at most twice what arrived, 200,000 bytes, although state.size already
    // says 2^30.
    EXPECT_LE(state.room, 2 * sent);
    if (base >= 0) {
        EXPECT_LT(hosttest_heap_in_use() - base, 1024 * 1024);
    }
    link.close_peer();
    host_socket_wait(link.client, HOST_WAIT_READ, 5000);
    EXPECT_EQ(RecvFramePartial(link.client, &state, &frame, &size), FRAME_FAILED);
    EXPECT_EQ(state.buffer, nullptr);
}

TEST(ProtocolFrames, PollByteNeverWaits)
{
    Loopback link;
    ASSERT_EQ(SetSocketNonBlocking(link.client), 0);
    int byte = 0;
    EXPECT_EQ(PollByte(link.client, &byte), POLL_NOTHING);
    peer_write(link.peer, hex("c8"));
    host_socket_wait(link.client, HOST_WAIT_READ, 5000);
    EXPECT_EQ(PollByte(link.client, &byte), POLL_BYTE);
    // The byte is sign-extended as in RecvByte, but it comes through the pointer with the status
    // apart, so a received ff cannot be taken for a failure.
    EXPECT_EQ(byte, -56);
    link.close_peer();
    host_socket_wait(link.client, HOST_WAIT_READ, 5000);
    EXPECT_EQ(PollByte(link.client, &byte), POLL_FAILED) << "a closed kernel is not an empty socket";
}

TEST(ProtocolReaders, BlockingReadersWaitOnANonBlockingSocket)
{
    Loopback link;
    ASSERT_EQ(SetSocketNonBlocking(link.client), 0);
    // For 50 ms the socket has nothing to give, and RecvString must wait for it instead of taking
    // would-block for an error.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer_write(link.peer, hex("00 00 00 02 41 00"));
    });
    char *got = nullptr;
    EXPECT_EQ(RecvString(link.client, &got, nullptr), 1);
    late.join();
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, "A");
    std::free(got);
}

/* ---- socket set-up ---- */

TEST(ProtocolConnect, NullHostMeansLocalhost)
{
    int port = 0;
    HostSocket listener = listen_loopback(&port);
    ASSERT_NE(listener, HOST_INVALID_SOCKET);
    const char *hosts[] = {nullptr, "localhost", "127.0.0.1"};
    for (const char *host : hosts) {
        HostSockAddr addr;
        char errorText[KERNEL_ERROR_TEXT_SIZE] = "untouched";
        ASSERT_EQ(InitSockAddr(&addr, host, port, errorText), 1) << (host ? host : "null");
        EXPECT_STREQ(errorText, "untouched");
        EXPECT_EQ(host_sockaddr_port(&addr), port);
        // The connection completes in the listener's queue, so connecting and then accepting works
        // within one thread.
        HostSocket s = ConnectSocket(&addr, errorText);
        ASSERT_NE(s, HOST_INVALID_SOCKET) << errorText;
        HostSocket accepted = host_socket_accept(listener);
        EXPECT_NE(accepted, HOST_INVALID_SOCKET);
        EXPECT_EQ(SendInt32(s, 7), 1);
        EXPECT_EQ(peer_read(accepted, 4), hex("00 00 00 07"));
        host_socket_close(accepted);
        host_socket_close(s);
    }
    host_socket_close(listener);
}

TEST(ProtocolConnect, FailuresCarryTheirTexts)
{
    // A port that was just free: nothing listens there any more.
    int port = 0;
    HostSocket listener = listen_loopback(&port);
    ASSERT_NE(listener, HOST_INVALID_SOCKET);
    host_socket_close(listener);
    HostSockAddr addr;
    ASSERT_EQ(InitSockAddr(&addr, "127.0.0.1", port, nullptr), 1);
    char errorText[KERNEL_ERROR_TEXT_SIZE] = "";
    EXPECT_EQ(ConnectSocket(&addr, errorText), HOST_INVALID_SOCKET);
    std::string expected = "could not connect socket to port " + std::to_string(port) + ": err = ";
    EXPECT_EQ(std::string(errorText).substr(0, expected.size()), expected);
    // The text ends in the system's error number, which differs by platform, so it is checked only
    // for being a number other than 0.
    EXPECT_NE(std::atoi(errorText + expected.size()), 0) << errorText;
    EXPECT_EQ(ConnectSocket(&addr, nullptr), HOST_INVALID_SOCKET) << "no text buffer is fine";

    // A label longer than 63 characters is refused by the resolver itself,
    // so this needs no name server.
    std::string bad = std::string(70, 'q') + ".invalid";
    EXPECT_EQ(InitSockAddr(&addr, bad.c_str(), 1, errorText), 0);
    EXPECT_EQ(std::string(errorText), "unable to get address of host, " + bad);
}

TEST(ProtocolConnect, APortBeyondSixteenBitsIsRefusedNotCutDown)
{
    // Cut down to 16 bits, these would become ports 0, 80, 65535 and 0, and a connection could
    // reach the wrong service without an error.
    for (int port : {65536, 65536 + 80, -1, INT32_MIN}) {
        HostSockAddr addr;
        char errorText[KERNEL_ERROR_TEXT_SIZE] = "";
        EXPECT_EQ(InitSockAddr(&addr, "127.0.0.1", port, errorText), 0) << port;
        EXPECT_EQ(std::string(errorText), "port " + std::to_string(port) + " is out of range");
    }
}

} // namespace

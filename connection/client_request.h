/*
** One request of the client API and its reply.
**
** The request's bytes are gathered and go out in one send (a small call
** then costs one packet, as a hand-written exchange would); only a large
** data block at its end is sent from the caller's memory instead of being
** copied. Any failure to send or to read the reply marks the connection
** dead, and a dead connection makes no further requests: its stream is out
** of step, so whatever it would answer would be read as something else.
*/
#ifndef TAVIX_CONNECTION_CLIENT_REQUEST_H
#define TAVIX_CONNECTION_CLIENT_REQUEST_H

#include <cstring>
#include <vector>

#include "connection/kernel.h"

namespace clientapi {

/* Whether a call may speak to the kernel through this record. */
inline bool Usable(const TavixKernel *k)
{
    return k != nullptr && k->state != KERNEL_DEAD && k->socket != HOST_INVALID_SOCKET;
}

/*
** Whether a request now would be answered out of step, and so must not go
** out: from a callback of the callback loop whose message the kernel awaits
** no answer to (it goes on with the evaluation, and its next messages would
** be read as the reply; errorCallBack hears why), or while the status poll
** reads an asynchronous evaluation's messages (they would be read as the
** reply, and the reply then as messages), unless the poll has just handed
** over a stream request, whose answer the kernel waits for.
*/
bool OutOfStep(TavixKernel *k);

/* The connection broke: false, for `return Broken(k)`. */
inline bool Broken(TavixKernel *k)
{
    SetKernelField(k->state, KERNEL_DEAD);
    return false;
}

/* Marks the one request that is a string alone. */
struct NoOpcode {};
constexpr NoOpcode kNoOpcode{};

class Request {
public:
    /* With offset, the opcode goes out with the protocol offset added. An
       unusable record gives a request that is false and sends nothing. */
    Request(TavixKernel *k, int opcode, bool offset = true) : k_(Usable(k) && !OutOfStep(k) ? k : nullptr)
    {
        if (k_ != nullptr)
            Byte(offset ? MRFOpcode(opcode) : opcode);
    }
    Request(TavixKernel *k, NoOpcode) : k_(Usable(k) && !OutOfStep(k) ? k : nullptr) {}
    explicit operator bool() const { return k_ != nullptr; }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    Request &Byte(int b)
    {
        unsigned char c = static_cast<unsigned char>(b);
        return Raw(&c, 1);
    }
    Request &Int32(int32_t v)
    {
        unsigned char b[4];
        PutInt32BE(b, v);
        return Raw(b, 4);
    }
    /* Eight bytes, little-endian, zero-extended from a 32-bit word. */
    Request &Word(ALGEB w)
    {
        uint64_t v = static_cast<uint64_t>(w);
        unsigned char b[8];
        for (int i = 0; i < 8; i++)
            b[i] = static_cast<unsigned char>(v >> (8 * i));
        return Raw(b, 8);
    }
    Request &Words(int n, const ALGEB *words)
    {
        for (int i = 0; i < n; i++)
            Word(words[i]);
        return *this;
    }
    /* Memory bytes as they are (a double, an int64). */
    Request &Raw(const void *p, size_t n)
    {
        if (n == 0)
            return *this;
        if (heap_.empty() && length_ + n <= sizeof inline_) {
            std::memcpy(inline_ + length_, p, n);
        } else {
            if (heap_.empty())
                heap_.assign(inline_, inline_ + length_);
            const unsigned char *b = static_cast<const unsigned char *>(p);
            heap_.insert(heap_.end(), b, b + n);
        }
        length_ += n;
        return *this;
    }
    /* A string with its NUL; null is no string (length 0). A text longer
       than a string carries makes the request one that is not sent. */
    Request &Text(const char *text)
    {
        if (text == nullptr)
            return Int32(0);
        size_t n = std::strlen(text) + 1;
        if (n > (size_t)KERNEL_STRING_MAX) {
            unsendable_ = true;
            return *this;
        }
        return Body(text, static_cast<int32_t>(n));
    }
    /* n bytes as a string, last in the request: a large body goes out from
       where it lies. */
    Request &Body(const void *p, int32_t n)
    {
        Int32(n);
        if (n <= 0)
            return *this;
        if ((size_t)n <= kCopiedBody)
            return Raw(p, (size_t)n);
        tail_ = p;
        tailLength_ = (size_t)n;
        return *this;
    }
    /* The byte 1 and the block. */
    Request &Settings(const RTableSettings *block)
    {
        Byte(1);
        return Raw(block, sizeof *block);
    }

    /* Sends everything gathered; false (the connection dead) on a failure,
       and false with nothing sent for a request that cannot be sent. */
    bool Send()
    {
        if (k_ == nullptr || unsendable_)
            return false;
        const unsigned char *bytes = heap_.empty() ? inline_ : heap_.data();
        if (SendAll(k_->socket, bytes, (int64_t)length_) != 0)
            return Broken(k_);
        if (tail_ != nullptr && SendAll(k_->socket, tail_, (int64_t)tailLength_) != 0)
            return Broken(k_);
        return true;
    }

    /* ---- the reply; each false with the connection dead on a failure ---- */
    bool Reply(void *p, size_t n) { return RecvBytes(k_->socket, p, (int64_t)n) || Broken(k_); }
    bool ReplyWord(ALGEB *w) { return RecvWord(k_->socket, w) || Broken(k_); }
    bool ReplyInt32(int32_t *v) { return RecvInt32(k_->socket, v) || Broken(k_); }
    /* The byte as 0..255. */
    bool ReplyByte(int *b)
    {
        unsigned char c;
        if (!Reply(&c, 1))
            return false;
        *b = c;
        return true;
    }
    /* A string (null for none). */
    bool ReplyString(char **text, int32_t *length = nullptr)
    {
        return RecvString(k_->socket, text, length) || Broken(k_);
    }
    TavixKernel *Kernel() const { return k_; }

private:
    /* Bodies up to this size are copied, so that the request is one send. */
    static constexpr size_t kCopiedBody = 64 * 1024;

    TavixKernel *k_;
    unsigned char inline_[256];
    size_t length_ = 0;
    std::vector<unsigned char> heap_;
    const void *tail_ = nullptr;
    size_t tailLength_ = 0;
    bool unsendable_ = false;
};

/* A request whose reply is one word: the word, or 0 after a failure. */
inline ALGEB WordReply(Request &r)
{
    ALGEB w = 0;
    return r.Send() && r.ReplyWord(&w) ? w : 0;
}

} // namespace clientapi

#endif

/*
** Sending evaluation requests.
**
** The first byte of each call's request is the evaluation opcode with the
** protocol offset as it stood when that call was first used: a kernel
** started with one offset keeps being spoken to with it.
*/
#include "connection/evaluate.h"

#include <cstring>

#include "connection/status_poll.h"

namespace {

/* Sends [first, option] and expr as a frame; 0 or the error number, with
   the kernel dead after a failed send. A statement the .m writer refuses
   (nested past its limit) leaves the kernel as it was: nothing of it went
   out, and a console session must not end as if the kernel had gone. */
int SendEvaluation(TavixKernel *k, unsigned char first, int option, ALGEB expr)
{
    const unsigned char prefix[2] = {first, static_cast<unsigned char>(option)};
    int result = SendDAGFrame(k->socket, &k->lineBuffer, expr, prefix, 2);
    if (result != 0 && result != FRAME_NOT_SENT)
        SetKernelField(k->state, KERNEL_DEAD);
    return result;
}

/* Whether the evaluation's messages would be read by a loop already
   running: the callback loop after a message the kernel goes on from, or,
   for an evaluation left to the status poll, any synchronous loop. And
   whether the status poll follows an evaluation whose messages this one's
   would be taken for: the reply loop may nest in a request the poll handed
   over, as in one of its own, but a second evaluation left to the poll
   would end the first at its own end tag, and one sent at any other time
   would read the first's messages, a frame of them perhaps half read. */
bool ReadByAnother(const TavixKernel *k, int wait)
{
    if (PollFollowsEvaluation(k) && (!wait || !PollRequestOpen(k)))
        return true;
    return k->kernelGoesOn == KERNEL_GOES_ON_READING_NOTHING || (!wait && k->loopDepth > 0);
}

/* A waiting evaluation nested in a request the status poll handed over
   waits on a blocking socket; once it is over, however it ends, the poll
   takes up the outer evaluation again and must find the socket as it left
   it, or its next read waits for a kernel that waits for the answer. */
class PollSocketKept {
public:
    explicit PollSocketKept(TavixKernel *k) : k_(k), poll_(PollFollowsEvaluation(k) && k->socketMode == 0) {}
    PollSocketKept(const PollSocketKept &) = delete;
    PollSocketKept &operator=(const PollSocketKept &) = delete;
    ~PollSocketKept()
    {
        if (poll_ && k_->socket != HOST_INVALID_SOCKET && PollFollowsEvaluation(k_) && k_->socketMode == 1 &&
            SetSocketNonBlocking(k_->socket) == 0)
            SetKernelField(k_->socketMode, 0);
    }

private:
    TavixKernel *k_;
    bool poll_;
};

} // namespace

int TavixEvaluateDAG(TavixKernel *k, ALGEB expr, int option, int wait, StreamTable *table, void *data,
                     QueryInterruptProc queryInterrupt)
{
    static const unsigned char first = static_cast<unsigned char>(MRFOpcode(OP_EVALUATE));
    if (k == nullptr || ReadByAnother(k, wait))
        return -1;
    int result = SendEvaluation(k, first, option, expr);
    if (result != 0)
        return result;
    if (wait) {
        // Held here as well, so that a quit inside the loop frees the record
        // only after the socket is put back.
        KernelLoopHold hold(k);
        PollSocketKept kept(k);
        if (k->socketMode == 0 && SetSocketBlocking(k->socket) == 0)
            SetKernelField(k->socketMode, 1);
        ProcessDAGReplies(k, table, data, queryInterrupt);
        return 0;
    }
    if (k->socketMode == 1 && SetSocketNonBlocking(k->socket) == 0)
        SetKernelField(k->socketMode, 0);
    k->pollPhase = 0;
    k->partial.phase = 0;
    SetKernelField(k->state, KERNEL_BUSY);
    return 0;
}

void TavixEvaluateDAG2Dotm(TavixKernel *k, ALGEB expr, int option, int wait, StreamTable *table, void *data,
                           QueryInterruptProc queryInterrupt)
{
    static const unsigned char first = static_cast<unsigned char>(MRFOpcode(OP_EVALUATE));
    if (k == nullptr || ReadByAnother(k, wait) || SendEvaluation(k, first, option, expr) != 0)
        return;
    if (wait)
        ProcessDAGReplies(k, table, data, queryInterrupt);
}

void TavixEvaluateText2Dotm(TavixKernel *k, const char *text, int wait, StreamTable *table, void *data,
                            QueryInterruptProc queryInterrupt)
{
    if (k == nullptr || ReadByAnother(k, wait))
        return;
    if (text == nullptr)
        text = "";
    bool sent = SendByte(k->socket, MRFOpcode(OP_EVALUATE_TEXT)) && SendByte(k->socket, 0) &&
                SendString(k->socket, text, static_cast<int32_t>(std::strlen(text) + 1));
    if (!sent) {
        SetKernelField(k->state, KERNEL_DEAD);
        return;
    }
    if (wait)
        ProcessDAGReplies(k, table, data, queryInterrupt);
}

/*
** The client API's rtable calls: creating rtables from a value or a data
** block, reading their settings, bounds and data, copying them.
**
** The caller's settings block says how many bound words its bounds array
** holds, and the kernel's count says how many it sends back. Neither is
** taken on trust where it sizes memory: more dimensions than an rtable can
** have send nothing, a data block whose size overflows or exceeds what a
** string carries sends nothing, and a kernel count that does not fit the
** bounds array writes nothing into it (the stream is then out of step and
** the connection dead).
*/
#include "connection/client_api.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "connection/client_request.h"
#include "connection/kernel.h"

using clientapi::Request;
using clientapi::WordReply;

namespace {

/* A kernel count beyond this many words is not read past: the connection is
   dead anyway, and reading would only wait on a peer that claims much. */
const SWORD kDrainWordsMax = SWORD{1} << 20;

/* Bound words of a settings block's dimensions: none for 0 or fewer, -1 for
   more than an rtable has. */
int BoundWords(const RTableSettings *settings)
{
    SWORD dims = settings->numDimensions;
    if (dims <= 0)
        return 0;
    return dims > RTABLE_MAX_DIMENSIONS ? -1 : (int)(2 * dims);
}

/* The settings block and the bounds, when both are there and usable. */
bool BoundsUsable(const RTableSettings *settings, const SWORD *bounds, int *words)
{
    if (settings == nullptr)
        return false;
    *words = BoundWords(settings);
    return *words >= 0 && (*words == 0 || bounds != nullptr);
}

/* The bytes of the data block: 0 when an extent is 0 or less; false when the
   count or the bytes overflow or exceed a string. */
bool DataBytes(const SWORD *bounds, int words, SWORD typeIndex, uint64_t *bytes)
{
    for (int i = 0; i < words; i += 2) {
        if (bounds[i + 1] < bounds[i]) {
            *bytes = 0;
            return true;
        }
    }
    uint64_t count = 1;
    for (int i = 0; i < words; i += 2) {
        uint64_t extent = (uint64_t)(int64_t)bounds[i + 1] - (uint64_t)(int64_t)bounds[i] + 1;
        if (extent == 0 || __builtin_mul_overflow(count, extent, &count))
            return false;
    }
    return !__builtin_mul_overflow(count, (uint64_t)RTableTypeIndexBytes(typeIndex), bytes) &&
           *bytes <= (uint64_t)KERNEL_STRING_MAX;
}

ALGEB CopyWith(int opcode, TavixKernel *k, const RTableSettings *settings, ALGEB rtable)
{
    if (settings == nullptr)
        return 0;
    Request r(k, opcode);
    r.Settings(settings).Word(rtable);
    return WordReply(r);
}

} // namespace

unsigned RTableTypeIndexBytes(SWORD typeIndex)
{
#if TVX_WORD_BITS == 64
    static const unsigned char sizes[12] = {8, 16, 1, 2, 4, 8, 8, 16, 4, 1, 2, 4};
    return typeIndex >= 1 && typeIndex <= 11 ? sizes[typeIndex] : 8;
#else
    static const unsigned char sizes[13] = {4, 8, 1, 2, 4, 8, 8, 16, 4, 1, 2, 4, 8};
    return typeIndex >= 1 && typeIndex <= 12 ? sizes[typeIndex] : 4;
#endif
}

SWORD *TavixClientRTableBounds(TavixKernel *k, ALGEB rtable, SWORD *bounds)
{
    Request r(k, OP_RTABLE_BOUNDS);
    r.Word(rtable);
    ALGEB claim = 0;
    if (!r.Send() || !r.ReplyWord(&claim))
        return nullptr;
    SWORD n = static_cast<SWORD>(claim);
    unsigned char raw[8 * RTABLE_MAX_BOUND_WORDS];
    if (n < 0 || n > RTABLE_MAX_BOUND_WORDS || n % 2 != 0) {
        const SWORD piece = RTABLE_MAX_BOUND_WORDS;
        for (SWORD left = n < kDrainWordsMax ? n : kDrainWordsMax; left > 0; left -= piece)
            if (!r.Reply(raw, 8 * (size_t)(left < piece ? left : piece)))
                break;
        clientapi::Broken(k);
        return nullptr;
    }
    if (!r.Reply(raw, 8 * (size_t)n))
        return nullptr;
    if (bounds == nullptr)
        return nullptr;
    for (SWORD i = 0; i < n; i++) {
        uint64_t w = 0;
        for (int b = 7; b >= 0; b--)
            w = (w << 8) | raw[8 * i + b];
        bounds[i] = static_cast<SWORD>(static_cast<ALGEB>(w));
    }
    return bounds;
}

SWORD TavixClientRTableUpperBound(TavixKernel *k, ALGEB rtable, int32_t dimension)
{
    Request r(k, OP_RTABLE_UPPER_BOUND);
    r.Word(rtable).Int32(dimension);
    return static_cast<SWORD>(WordReply(r));
}

int TavixClientRTableGetSettings(TavixKernel *k, RTableSettings *settings, ALGEB rtable)
{
    if (settings == nullptr)
        return 0;
    Request r(k, OP_RTABLE_GET_SETTINGS);
    r.Word(rtable);
    unsigned char reply[1 + sizeof(RTableSettings)];
    if (!r.Send() || !r.Reply(reply, sizeof reply))
        return 0;
    std::memcpy(settings, reply + 1, sizeof *settings);
    return 1;
}

void TavixClientRTableGetDefaults(TavixKernel *, RTableSettings *settings)
{
    if (settings != nullptr)
        RTableSettingsDefaults(settings);
}

ALGEB TavixClientRTableCreateFromALGEB(TavixKernel *k, const RTableSettings *settings, ALGEB value,
                                       const SWORD *bounds)
{
    int words;
    if (!BoundsUsable(settings, bounds, &words))
        return 0;
    Request r(k, OP_RTABLE_FROM_ALGEB);
    r.Word(value).Settings(settings);
    for (int i = 0; i < words; i++)
        r.Word(static_cast<ALGEB>(bounds[i]));
    return WordReply(r);
}

ALGEB TavixClientRTableCreateFromDataBlock(TavixKernel *k, const RTableSettings *settings, const SWORD *bounds,
                                           const void *data, SWORD typeIndex)
{
    int words;
    uint64_t bytes;
    if (!BoundsUsable(settings, bounds, &words) || !DataBytes(bounds, words, typeIndex, &bytes) ||
        (bytes > 0 && data == nullptr))
        return 0;
    Request r(k, OP_RTABLE_FROM_DATA_BLOCK);
    r.Settings(settings).Word(static_cast<ALGEB>(typeIndex));
    for (int i = 0; i < words; i++)
        r.Word(static_cast<ALGEB>(bounds[i]));
    if (bytes == 0)
        r.Text("");
    else
        r.Body(data, static_cast<int32_t>(bytes));
    return WordReply(r);
}

void *TavixClientRTableData(TavixKernel *k, ALGEB rtable)
{
    Request r(k, OP_RTABLE_DATA);
    r.Word(rtable);
    int first = 0;
    if (!r.Send() || !r.ReplyByte(&first) || first == RTABLE_NO_DATA)
        return nullptr;
    char *data = nullptr;
    return r.ReplyString(&data) ? data : nullptr;
}

ALGEB TavixClientRTableCopy(TavixKernel *k, const RTableSettings *settings, ALGEB rtable)
{
    return CopyWith(OP_RTABLE_COPY, k, settings, rtable);
}

ALGEB TavixClientRTableCopyImPart(TavixKernel *k, const RTableSettings *settings, ALGEB rtable)
{
    return CopyWith(OP_RTABLE_COPY_IM_PART, k, settings, rtable);
}

ALGEB TavixClientRTableCopyRealPart(TavixKernel *k, const RTableSettings *settings, ALGEB rtable)
{
    return CopyWith(OP_RTABLE_COPY_REAL_PART, k, settings, rtable);
}

ALGEB TavixClientRTableZipReIm(TavixKernel *k, const RTableSettings *settings, ALGEB re, ALGEB im)
{
    if (settings == nullptr)
        return 0;
    Request r(k, OP_RTABLE_ZIP_RE_IM);
    r.Settings(settings).Word(re).Word(im);
    return WordReply(r);
}

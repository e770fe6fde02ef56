// What xppMetafile hands a graphical front end for whatever the .m reader
// accepts: classic or enhanced pages (the first byte picks), at odd page
// widths and heights, paginated or not. Besides crashes and leaks, a
// finding is a page a metafile player would refuse or misread: a record
// chain that does not end exactly at the end, with an end record last;
// header counts (size, records, largest record, object table) that are not
// those of the records; an object selected or deleted that was never
// created; a text record whose characters or advances lie outside it; page
// numbers or sizes outside what the callback is promised. The expression
// read is the same afterwards.
//
// Input: byte 0 (bits 0-2 width, bits 3-4 height, bit 5 enhanced, bit 6
// paginate), then the .m text.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "host/metafile.h"
#include "layout/afm.h"
#include "layout/metafile_device.h"
#include "tests/fuzz/fuzz_dotm_input.h"

namespace {

using Bytes = std::vector<unsigned char>;

[[noreturn]] void refuse(size_t at, const char *why)
{
    fprintf(stderr, "metafile page refused at byte %zu: %s\n", at, why);
    abort();
}

uint32_t u16(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t u32(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

// The object table as a player keeps it: created objects take the lowest
// free slot (classic) or the slot the record names (enhanced).
struct Table {
    std::vector<bool> used;
    size_t high = 0;
    void create(size_t slot, size_t at)
    {
        if (slot >= used.size()) used.resize(slot + 1, false);
        if (used[slot]) refuse(at, "object created in a slot in use");
        used[slot] = true;
        high = std::max(high, slot + 1);
    }
    void check(size_t slot, size_t at) const
    {
        if (slot >= used.size() || !used[slot]) refuse(at, "object used that was never created");
    }
    size_t lowestFree() const
    {
        size_t s = 0;
        while (s < used.size() && used[s]) s++;
        return s;
    }
};

void checkWmf(const Bytes &b)
{
    if (b.size() < 18 + 6 || b.size() % 2) refuse(0, "classic page too short or odd");
    if (u16(b, 2) != 9 || u16(b, 4) != 0x300 || u16(b, 16) != 0) refuse(0, "classic header fields");
    if (u32(b, 6) != b.size() / 2) refuse(6, "classic size is not the bytes");
    Table table;
    uint32_t largest = 0;
    size_t at = 18;
    bool ended = false;
    while (at < b.size()) {
        if (ended) refuse(at, "records after the end record");
        if (at + 6 > b.size()) refuse(at, "record header cut");
        const uint32_t words = u32(b, at);
        const uint32_t function = u16(b, at + 4);
        if (words < 3 || at + size_t(words) * 2 > b.size()) refuse(at, "record size");
        largest = std::max(largest, words);
        const size_t params = at + 6, end = at + size_t(words) * 2;
        switch (function) {
        case 0x0000:
            if (words != 3) refuse(at, "end record size");
            ended = true;
            break;
        case 0x02FA: case 0x02FB:
            table.create(table.lowestFree(), at);
            break;
        case 0x012D:
            if (params + 2 > end) refuse(at, "select without index");
            table.check(u16(b, params), at);
            break;
        case 0x01F0:
            if (params + 2 > end) refuse(at, "delete without index");
            table.check(u16(b, params), at);
            table.used[u16(b, params)] = false;
            break;
        case 0x0521: {
            if (params + 2 > end) refuse(at, "text without count");
            const size_t count = u16(b, params);
            if (params + 2 + (count + 1) / 2 * 2 + 4 != end) refuse(at, "text count is not the record");
            break;
        }
        default:
            break;
        }
        at = end;
    }
    if (!ended) refuse(at, "no end record");
    if (u32(b, 12) != largest) refuse(12, "largest record");
    if (u16(b, 10) < table.high) refuse(10, "object table smaller than its objects");
}

void checkEmf(const Bytes &b)
{
    if (b.size() < 108 || b.size() % 4) refuse(0, "enhanced page too short or unaligned");
    if (u32(b, 0) != 1 || u32(b, 40) != 0x464D4520) refuse(0, "enhanced header fields");
    if (u32(b, 48) != b.size()) refuse(48, "enhanced size is not the bytes");
    const size_t handles = u16(b, 56);
    Table table;
    table.create(0, 0);   // the metafile itself
    uint32_t records = 0;
    size_t at = 0;
    bool ended = false;
    while (at < b.size()) {
        if (ended) refuse(at, "records after the end record");
        if (at + 8 > b.size()) refuse(at, "record header cut");
        const uint32_t type = u32(b, at), size = u32(b, at + 4);
        if (size < 8 || size % 4 || at + size > b.size()) refuse(at, "record size");
        if ((type == 1) != (at == 0)) refuse(at, "header record not first and alone");
        records++;
        const size_t end = at + size;
        auto field = [&](size_t offset) {
            if (at + offset + 4 > end) refuse(at, "record shorter than its fields");
            return u32(b, at + offset);
        };
        switch (type) {
        case 14:
            ended = true;
            break;
        case 38: case 82:
            table.create(field(8), at);
            break;
        case 37: {
            const uint32_t index = field(8);
            if (!(index & 0x80000000u)) table.check(index, at);
            break;
        }
        case 40: {
            const uint32_t index = field(8);
            table.check(index, at);
            if (index == 0) refuse(at, "the metafile deleted");
            table.used[index] = false;
            break;
        }
        case 84: {
            const uint64_t count = field(44), text = field(48), dx = field(72);
            if (text + count * 2 > size || dx + count * 4 > size || (count && (text < 76 || dx < 76)))
                refuse(at, "text or advances outside the record");
            break;
        }
        default:
            break;
        }
        at = end;
    }
    if (!ended) refuse(at, "no end record");
    if (u32(b, 52) != records) refuse(52, "record count");
    if (handles < table.high) refuse(56, "object table smaller than its objects");
}

struct Seen {
    bool enhanced;
    int pages = 0;
};

int onPage(void *data, const MetafilePage *page)
{
    Seen &seen = *static_cast<Seen *>(data);
    if (page->page != seen.pages || page->pages < 1 || page->pages > 128 || page->page >= page->pages ||
        page->width < 0 || page->width > 32767 || page->height < 0 || page->height > 32767)
        refuse(0, "page record");
    seen.pages++;
    const HostMfPage handle = page->metafile.handle;
    if (!handle) refuse(0, "no page");
    if (host_mf_page_kind(handle) != (seen.enhanced ? HOST_MF_EMF : HOST_MF_WMF)) refuse(0, "page kind");
    Bytes bytes(host_mf_page_bytes(handle, nullptr, 0));
    host_mf_page_bytes(handle, bytes.data(), uint32_t(bytes.size()));
    host_mf_delete_page(handle);
    if (seen.enhanced) checkEmf(bytes);
    else checkWmf(bytes);
    return 0;
}

const int kWidths[] = {0, 1, 9, 55, 468, 3000, -40, 40000};
const int kHeights[] = {0, 1, 30, 700};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        AFMSetSearchPath(TAVIX_AFM_ROOT "/adobe");
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 8192) return 0;
    FuzzExpressionArea area;
    ALGEB x = FuzzExpressionArea::read(data + 1, size - 1);
    if (!x) return 0;
    const std::string before = FuzzExpressionArea::written(x);
    XPPArgs args;
    DefaultXPPArgs(4, &args, nullptr);
    args.pageWidth = kWidths[data[0] & 7];
    args.pageHeight = kHeights[(data[0] >> 3) & 3];
    MetafileRequest request{};
    request.size = sizeof request;
    request.flags = (data[0] & 0x20) ? MF_ENHANCED : MF_PLACEABLE_HEADER;
    request.paginate = (data[0] & 0x40) != 0;
    request.textColour = 0x0000FF;
    Seen seen{(data[0] & 0x20) != 0};
    const int code = xppMetafile(PrintDenormalize(x), &args, &request, onPage, &seen);
    if (code == XPP_OK && seen.pages == 0) refuse(0, "done without a page");
    if (code != XPP_OK && code != XPP_OUT_OF_MEMORY && code != XPP_TOO_LARGE &&
        code != XPP_INTERNAL_ERROR)
        abort();
    if (FuzzExpressionArea::written(x) != before) abort();
    return 0;
}

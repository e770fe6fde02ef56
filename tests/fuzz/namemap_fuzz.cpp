// Any bytes, split into name-map lines and looked up again: a line is
// accepted or refused whole, and no line or lookup reads past its text.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "layout/layout.h"
#include "layout/namemap.h"

namespace {

/* A typeset device, where names are mapped; the lookup reads only its kind. */
XPPDevice typesetDevice()
{
    XPPDevice device{};
    device.kind = XPP_DEVICE_LATEX;
    return device;
}
XPPDevice g_typeset = typesetDevice();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    FmtInfo *ctx = newFmtInfo(&g_typeset);
    if (!ctx) return 0;
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        XPPNameMapAddLine(line.c_str());
        std::string name = line.substr(0, line.find(' '));
        const char *text;
        int style;
        for (int use : {XPP_NAME_FUNCTION, XPP_NAME_VARIABLE})
            XPPNameMapLookup(ctx, name.c_str(), use, &text, &style);
        start = end + 1;
    }
    deleteFmtInfo(ctx);
    XPPFreeNameMap();
    return 0;
}

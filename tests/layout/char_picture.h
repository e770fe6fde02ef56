// The character-cell picture of a display-form expression at a page width,
// as text, with a failing xppChar's code appended where the picture stops:
// what the hand-run layout tools print and compare.
#pragma once

#include <string>

#include "layout/chardevice.h"

namespace layout_tools {

inline int appendChar(void *data, int ch)
{
    static_cast<std::string *>(data)->push_back((char)ch);
    return 0;
}

inline std::string picture(ALGEB d, int width)
{
    XPPArgs args;
    DefaultXPPArgs(1, &args, nullptr);
    args.pageWidth = width;
    std::string out;
    int code = xppChar(d, &args, appendChar, nullptr, 0, &out);
    if (code)
        out += "<xppChar " + std::to_string(code) + ">";
    return out;
}

} // namespace layout_tools

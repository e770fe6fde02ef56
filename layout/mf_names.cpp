/*
** The names of the files xppMetafile writes, made from the caller's base
** name by hand rather than by a formatting call: a base name is a path a
** user typed, and a "%s" or "%n" in it must stay a name, never become a
** conversion that reads or writes memory. Only the first "%d" or "%0Nd"
** (N from 1 to 9) takes the page index.
*/
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/utf8.h"
#include "host/platform.h"
#include "layout/metafile_device.h"

namespace {

constexpr size_t kLongestBase = 259;

bool isSeparator(char c) { return c == '/' || c == HOST_DIR_SEPARATOR; }

} // namespace

std::string metafileBaseName(const char *name)
{
    std::string base(name, utf8Cut(name, strlen(name), kLongestBase));
    for (char &c : base)
        if (isSeparator(c)) c = HOST_DIR_SEPARATOR;
    const size_t dot = base.rfind('.');
    const size_t separator = base.rfind(HOST_DIR_SEPARATOR);
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator)) base.resize(dot);
    return base;
}

std::string metafilePageName(const std::string &base, int index, int pages, bool enhanced)
{
    std::string name;
    bool placed = false;
    for (size_t i = 0; i < base.size(); i++) {
        const char c = base[i];
        if (c != '%' || placed) {
            name += c;
            continue;
        }
        const char *rest = base.c_str() + i + 1;
        int digits = -1, taken = 0;
        if (rest[0] == 'd') {
            digits = 0;
            taken = 1;
        } else if (rest[0] == '0' && rest[1] >= '1' && rest[1] <= '9' && rest[2] == 'd') {
            digits = rest[1] - '0';
            taken = 3;
        } else if (rest[0] == '%') {
            /* "%%" is two literal signs, never the start of a conversion. */
            name += "%%";
            i++;
            continue;
        }
        if (digits < 0) {
            name += c;
            continue;
        }
        char number[16];
        snprintf(number, sizeof number, "%0*d", digits, index);
        name += number;
        placed = true;
        i += (size_t)taken;
    }
    if (!placed && pages > 1) {
        char number[16];
        snprintf(number, sizeof number, "%03d", index);
        name += number;
    }
    name += enhanced ? ".emf" : ".wmf";
    return name;
}

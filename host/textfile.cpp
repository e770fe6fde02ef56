/*
** The part of the text files that is the same on both hosts: the name of
** the new file written beside the one it replaces. A folder entry holds at
** most 255 bytes (255 UTF-16 units on Windows, never more than the UTF-8
** bytes), so a name already near that length leaves no room for the
** suffix: the name is cut instead, or a history file with a long, legal
** name could never be saved.
*/
#include "host/textfile.h"

#include "host/platform.h"

namespace {

const size_t kEntryLimit = 255;

bool is_separator(char c)
{
    return c == '/' || c == HOST_DIR_SEPARATOR;
}

bool continues_character(char c)
{
    return ((unsigned char)c & 0xC0) == 0x80;
}

} // namespace

std::string host_text_temp_name(const std::string &target, unsigned long long process, unsigned long long counter,
                                unsigned long long clock)
{
    std::string suffix =
        ".tmp" + std::to_string(process) + "-" + std::to_string(counter) + "-" + std::to_string(clock);
    size_t start = target.size();
    while (start > 0 && !is_separator(target[start - 1]))
        start--;
    size_t room = kEntryLimit - suffix.size();
    size_t end = target.size();
    if (end - start > room) {
        end = start + room;
        while (end > start && continues_character(target[end]))
            end--;
    }
    return target.substr(0, end) + suffix;
}

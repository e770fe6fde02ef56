/*
** Names for the help fuzz targets taken from the input's own tail, so that
** the calls meet keys the mutated database already holds.
*/
#ifndef TAVIX_TESTS_FUZZ_FUZZ_NAMES_H
#define TAVIX_TESTS_FUZZ_FUZZ_NAMES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

/* Up to 24 bytes before the last byte (which says how many), cut at a NUL;
   the fallback for short inputs. */
inline std::string fuzz_name_from_tail(const uint8_t *data, size_t size, const char *fallback)
{
    std::string name = fallback;
    if (size > 8) {
        size_t n = 1 + data[size - 1] % 24;
        if (n < size - 1)
            name.assign(reinterpret_cast<const char *>(data + size - 1 - n), n);
        name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
    }
    return name;
}

#endif

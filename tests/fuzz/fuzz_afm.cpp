// Any bytes as an AFM file, read with every combination of parts (the first
// byte chooses them): the parse ends with one of its four results, never
// reads or writes out of bounds, and everything it made is freed.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "layout/afm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    int parts = data[0] & 63;
    FILE *file = fmemopen(const_cast<uint8_t *>(data + 1), size - 1, "rb");
    if (!file) return 0;
    AFMFontInfo *info = nullptr;
    int result = AFMParse(file, &info, parts);
    fclose(file);
    if (result < AFM_NO_MEMORY || result > AFM_OK) __builtin_trap();
    AFMFreeFontInfo(info);
    return 0;
}

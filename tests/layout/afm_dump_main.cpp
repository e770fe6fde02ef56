// afm_dump PARTS FILE: the reader's result and what it read, for the check
// against an independent AFM reader (afm_check.py).
#include <cstdio>
#include <cstdlib>

#include "host/utf8.h"
#include "tests/layout/afm_dump.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: afm_dump PARTS FILE\n");
        return 2;
    }
    FILE *file = fopenUTF8(argv[2], "rb");
    if (!file) {
        std::perror(argv[2]);
        return 2;
    }
    AFMFontInfo *info = nullptr;
    int result = AFMParse(file, &info, std::atoi(argv[1]));
    std::fclose(file);
    std::printf("result %d\n%s", result, afmDump(info).c_str());
    AFMFreeFontInfo(info);
    return 0;
}

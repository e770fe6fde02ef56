// Any bytes, parsed statement after statement as a front end would: every
// error is reported through the callbacks and ends one statement; nothing
// crashes, leaks or reads past the text. The first byte picks the flags and
// whether an error hook lets the parse recover.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "core/constants.h"
#include "core/uniquetab.h"
#include "tests/core/parser_fixture.h"

static int64_t recover(int64_t, const char *) { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        CreateDAGArea();
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;
    int mode = data[0];
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    {
        TextParser tp(text, mode & 8);
        if (mode & 16)
            tp.P.errorHook = recover;
        tp.source.labels = {0, naminstall("x"), new3(HDR(SUM), naminstall("a"), ImmInt(1))};
        readStatements(tp, mode & 7, 256, [](ALGEB x, bool) { dump(x); });
    }
    FreeDAGArea();
    lumoEngineState.nametab = 0;
    lumoEngineState.strtab = 0;
    return 0;
}

// Any bytes, lexed as interactive console input: the lexer reports errors
// through its callbacks and never crashes or reads past the text.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "core/constants.h"
#include "tests/core/lexer_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        CreateDAGArea();
        return true;
    }();
    (void)ready;
    std::string text(reinterpret_cast<const char *>(data), size);
    {
        LexParse lp(text, size > 0 && (data[0] & 1), size > 0 && (data[0] & 2));
        lexAll(lp, true, 1 << 20);
        // what the parser does with numbers
        ParseToken *t = NewToken(nullptr, nullptr, ImmInt(12));
        JoinDecimal(t->value, ImmInt(5));
        TokenLocation(t);
    }
    FreeDAGArea();
    lumoEngineState.nametab = 0;
    lumoEngineState.strtab = 0;
    return 0;
}

// Source input under arbitrary bytes: the first byte chooses between a
// script file read to its end through srcNextChar (any byte order, line
// forms, continuation lines) and a path through srcNormalizePath (one
// interned name per path). Every
// character handed out must be a real one (1..255): 0 and -1 would end the
// parser's input early.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/ifvars.h"
#include "tavixterm/input_sources.h"
#include "tavixterm/preprocessor.h"

namespace {

int noShell(char *) { return 0; }

void readScript(const uint8_t *data, size_t size)
{
    FILE *f = tmpfile();
    if (!f)
        return;
    fwrite(data, 1, size, f);
    rewind(f);
    static InputContext ctx;
    srcInitContext(&ctx);
    if (srcPushStream(&ctx, f, "fuzz.txt") != SRC_OK)
        return;   // the push closed the file it refused
    // The preprocessor may grow each line to its expansion bound.
    size_t lines = 1;
    for (size_t i = 0; i < size; i++)
        lines += data[i] == '\n' || data[i] == '\r';
    size_t most = 6 * size + 64 + lines * (size_t)PP_EXPANSION_LIMIT;
    for (size_t n = 0;; n++) {
        int c = srcNextChar(&ctx);
        if (c == -1)
            break;
        if (c < 1 || c > 255 || n > most)
            abort();
    }
    ppCommandLine(&ctx, 0, nullptr, 1);   // the sources, and the macros the script defined
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    defaultLumoVariables.quiet = 1;
    defaultLumoVariables.historySize = 100;   // a ring, but never a history file
    defaultLumoVariables.historyFile[0] = 0;
    lineBufCallsys = noShell;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        // Names are interned for the whole run: keep them short.
        std::string path((const char *)data + 1, size - 1 < 64 ? size - 1 : 64);
        const char *name = srcNormalizePath(path.c_str());
        if (!name || srcNormalizePath(path.c_str()) != name)
            abort();
    } else {
        readScript(data + 1, size - 1);
    }
    return 0;
}

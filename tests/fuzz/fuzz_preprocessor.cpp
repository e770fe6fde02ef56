// Script lines through ppProcessLine with a few macros from -D: whatever the
// bytes, a processed line stays within the expansion bound, the tables stay
// within theirs, and a line that fails leaves nothing behind. Included files
// are looked for in an empty temporary folder (the working directory and
// the only -I directory), so the bytes cannot make the target read around.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/ifvars.h"
#include "core/errors.h"
#include "host/testing.h"
#include "host/utf8.h"
#include "tavixterm/input_sources.h"
#include "tavixterm/preprocessor.h"

namespace {

InputContext ctx;
std::string folder;

ALGEB ignoreError(const char *, void *) { return 0; }

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    defaultLumoVariables.quiet = 1;
    defaultLumoVariables.historySize = 0;
    defaultLumoVariables.historyFile[0] = 0;
    folder = hosttest_temp_dir();
    if (folder.empty() || chdirUTF8(folder.c_str()) != 0)
        abort();
    srcInitContext(&ctx);
    PushParamErrorProc_e(ignoreError, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *args[] = {"tavixterm", "-D", "N=10", "-D", "A=B+B", "-D", "B=N*N", "-DE", "-D", "S=\"(*\"",
                          "-I",        folder.c_str()};
    ppCommandLine(&ctx, (int)(sizeof args / sizeof *args), const_cast<char **>(args), 1);
    FILE *f = tmpfile();
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    rewind(f);
    if (srcPushStream(&ctx, f, "fuzz.txt") != SRC_OK)
        return 0;
    for (int lines = 0; lines < 4096; lines++) {
        InputSource *s = srcTop(&ctx);
        int code = lineBufReadLine(&s->line, &s->reader);
        if (code == SRC_END && ctx.count > 1) {
            ppReportUnterminated(&ctx, 1, 1);
            continue;
        }
        if (code != SRC_OK)
            break;
        size_t before = (size_t)s->line.length;
        if (ppProcessLine(&ctx) != 1)
            break;
        size_t after = (size_t)s->line.length;
        check(after <= (before * 2 > PP_EXPANSION_LIMIT ? before * 2 : (size_t)PP_EXPANSION_LIMIT));
        check(s->line.cursor == 0 && s->line.text[after] == 0 && strlen(s->line.text) == after);
        check(ctx.pp.conditionalDepth >= 0 && ctx.pp.conditionalDepth <= PP_CONDITIONAL_DEPTH);
        check(ctx.count >= 1 && ctx.count <= INPUT_SOURCE_SLOTS);
        check(s->commentDepth >= 0);
    }
    srcCloseAll(&ctx);
    return 0;
}

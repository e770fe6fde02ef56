// The line printer on whatever the .m reader accepts: procedures, modules,
// records and rtables straight from outside, with indices, lengths and
// counts that no parse would give. Printing never crashes and never changes
// the object (its .m text is the same before and after), under every option
// that picks a different path. Module members come from the module's own
// words, as without a kernel, so that records and member printing are
// reached too.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "connection/ifvars.h"
#include "core/constants.h"
#include "core/dotm_reader.h"
#include "core/dotm_writer.h"
#include "core/hashtab.h"
#include "core/lineprinter_internal.h"
#include "core/memarea.h"

namespace {

void ignore_end(void *, int64_t) {}
void ignore_error(void *, int64_t, const char *) {}
void put(void *user, int ch) { static_cast<std::string *>(user)->push_back((char)ch); }
void ignore_write_error(void *, const char *) {}
void count(void *user, int) { ++*static_cast<size_t *>(user); }
void ignore_print_error(void *, const char *) {}

ALGEB words_of(ALGEB module, int kind)
{
    if (IsNode(module) && (ALGEB)kind < DAGLength(module))
        return DAGElem(module, (ALGEB)kind);
    return GetNULL();
}

std::string written(ALGEB x)
{
    std::string out;
    if (PrintDotM(x, put, ignore_write_error, 0, 0, 0, 0, 0, &out) < 0)
        out = "(refused)";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        initializeLumoVariables(nullptr, nullptr);
        return true;
    }();
    (void)ready;
    CreateDAGArea();
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    InitializeOpenTavixAPI();
    DotMText t{reinterpret_cast<const char *>(data), size, 0};
    ALGEB x = ParseDotM(DotMTextGetChar, ignore_end, ignore_error, nullptr, 0, nullptr, 0, nullptr, nullptr,
                        &t, nullptr);
    if (x != 0 && !IsNodeOfType(x, ERROR)) {
        std::string before = written(x);
        static const int FLAGS[] = {0, 1 << PRINT_INDENT_SHIFT, PRINT_ELIDE_BODIES | PRINT_COLOURS,
                                    PRINT_ATTRIBUTES | PRINT_PROTECT | PRINT_LONG_DELIMITERS,
                                    PRINT_RAW_NAMES | (9 << PRINT_INDENT_SHIFT)};
        for (int members = 0; members < 2; members++) {
            SetModuleMembersSource(members ? words_of : nullptr);
            for (int flags : FLAGS) {
                size_t n = 0;
                PrintTavix(x, count, ignore_print_error, 30, flags, 0, &n);
            }
        }
        SetModuleMembersSource(nullptr);
        if (written(x) != before)
            abort();
    }
    FreeDAGArea();
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    puttab = 0;
    return 0;
}

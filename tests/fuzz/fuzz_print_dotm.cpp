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

#include "core/lineprinter_internal.h"
#include "tests/fuzz/fuzz_dotm_input.h"

namespace {

void count(void *user, int) { ++*static_cast<size_t *>(user); }
void ignore_print_error(void *, const char *) {}

ALGEB words_of(ALGEB module, int kind)
{
    if (IsNode(module) && (ALGEB)kind < DAGLength(module))
        return DAGElem(module, (ALGEB)kind);
    return GetNULL();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzExpressionArea area;
    if (ALGEB x = FuzzExpressionArea::read(data, size)) {
        std::string before = FuzzExpressionArea::written(x);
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
        if (FuzzExpressionArea::written(x) != before)
            abort();
    }
    return 0;
}

// Worksheet bytes rendered as text at widths 0, 40 and 79, with the first
// byte choosing the section filter, under an error procedure that throws as
// text-mode help's does. Besides crashes, leaks and hangs, a finding is a
// rendering that leaves a prompt or an open object list behind, or an
// attribute other than plain, emphasis and link.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "core/constants.h"
#include "core/errors.h"
#include "core/exceptions.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "help/worksheet.h"

namespace {

struct Run {
    const uint8_t *data;
    size_t size;
    size_t at;
    std::string out;
};

int source(void *d)
{
    Run *r = static_cast<Run *>(d);
    return r->at < r->size ? r->data[r->at++] : -1;
}

int64_t put(void *d, int ch)
{
    static_cast<Run *>(d)->out += (char)ch;
    return 0;
}

int64_t attribute(void *, int a)
{
    if (a != WORKSHEET_PLAIN && a != WORKSHEET_EMPHASIS && a != WORKSHEET_LINK)
        abort();
    return 0;
}

ALGEB throwing(const char *, void *) { throw orvandel::tavix::help_error(); }

const char *const kFilters[] = {nullptr, "info", "examples", "seealso"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    CreateDAGArea();
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    const char *filter = kFilters[data[0] % 4];
    for (int width : {0, 40, 79}) {
        Run run{data + 1, size - 1, 0, {}};
        {
            ErrorProcGuard guard(throwing, nullptr);
            try {
                renderWorksheetText(filter, source, put, attribute, width, &run);
            } catch (const orvandel::tavix::help_error &) {
            }
        }
        if (g_worksheetState.prompt != nullptr || g_worksheetState.nesting != 0)
            abort();
    }
    FreeDAGArea();
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    puttab = 0;
    return 0;
}

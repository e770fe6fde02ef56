// Worksheet bytes rendered as text at widths 0, 40 and 79, with the first
// byte choosing the section filter, and as HTML, under an error procedure
// that throws as text-mode help's does. Besides crashes, leaks and hangs, a
// finding is a rendering that leaves a prompt or an open object list
// behind, an attribute that is no colour slot, or HTML with a
// "<" that opens no tag of the renderer's own (page text turned markup).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "connection/ifvars.h"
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
    /* Laid-out math passes on the character device's colour slots. */
    if (a < 0 || a >= IF_COLOUR_SLOTS)
        abort();
    return 0;
}

ALGEB throwing(const char *, void *) { throw orvandel::tavix::help_error(); }

const char *const kFilters[] = {nullptr, "info", "examples", "seealso"};

bool isOwnTag(const std::string &html, size_t at)
{
    static const char *const kTags[] = {"HTML", "TITLE", "BODY", "DL", "DD", "P", "A NAME=", "A HREF=",
                                        "BLOCKQUOTE", "UL", "OL", "LI", "TABLE", "TR", "TD", "BR", "br", "I",
                                        "B", "H1", "H2", "H3", "FONT", "TT", "U", "PRE", "A"};
    size_t start = at + 1 + (html.compare(at + 1, 1, "/") == 0);
    for (const char *tag : kTags) {
        size_t n = strlen(tag);
        if (html.compare(start, n, tag) != 0)
            continue;
        if (tag[n - 1] == '=' || (start + n < html.size() && (html[start + n] == ' ' || html[start + n] == '>')))
            return true;
    }
    return false;
}

void renderHTML(const uint8_t *data, size_t size)
{
    Run run{data, size, 0, {}};
    {
        ErrorProcGuard guard(throwing, nullptr);
        try {
            renderWorksheetHTML("t", nullptr, source, put, "p\"<", ">\"s", 79, &run);
        } catch (const orvandel::tavix::help_error &) {
        }
    }
    if (g_worksheetState.prompt != nullptr || g_worksheetState.nesting != 0)
        abort();
    for (size_t at = run.out.find('<'); at != std::string::npos; at = run.out.find('<', at + 1))
        if (!isOwnTag(run.out, at)) {
            fprintf(stderr, "page text as markup: %s\n", run.out.substr(at, 60).c_str());
            abort();
        }
}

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
    renderHTML(data + 1, size - 1);
    FreeDAGArea();
    lumoEngineState.nametab = lumoEngineState.strtab = 0;
    puttab = 0;
    return 0;
}

// Writes the metafile corpus into a folder through the build's host layer:
// every item as a classic page (NAME.wmf), an enhanced one (NAME.emf) and a
// classic page with the placeable header (NAME_p.wmf), and items.txt with
// one line per file: file, width, height, units per inch, then the texts to
// find and those drawn highlighted, in hex, comma-separated.
// Usage: metafile_device_corpus FOLDER [AFM_FOLDER]
#include <stdio.h>

#include <string>

#include "core/constants.h"
#include "core/memarea.h"
#include "host/platform.h"
#include "layout/afm.h"
#include "layout/metafile_device.h"
#include "tests/core/parser_fixture.h"
#include "tests/layout/metafile_device_corpus.h"

namespace {

std::string hexList(const std::vector<std::string> &texts)
{
    std::string out;
    for (const std::string &t : texts) {
        if (!out.empty()) out += ",";
        for (unsigned char c : t) {
            char h[3];
            snprintf(h, sizeof h, "%02x", c);
            out += h;
        }
    }
    return out.empty() ? "-" : out;
}

struct Written {
    FILE *list;
    const MetafileCorpusItem *item;
};

int note(void *data, const MetafilePage *page)
{
    const Written &w = *static_cast<Written *>(data);
    if (!page->metafile.fileName) return 1;
    fprintf(w.list, "%s %d %d %u %s %s\n", page->metafile.fileName, page->width, page->height,
            page->unitsPerInch, hexList(w.item->texts).c_str(), hexList(w.item->highlighted).c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: metafile_device_corpus FOLDER [AFM_FOLDER]\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (argc > 2) AFMSetSearchPath(argv[2]);
    CreateDAGArea();
    InitializeOpenTavixAPI();
    FILE *list = fopen((folder + HOST_DIR_SEPARATOR + "items.txt").c_str(), "w");
    if (!list) return 1;
    int failures = 0;
    for (const MetafileCorpusItem &item : metafileCorpus()) {
        const struct {
            const char *suffix;
            uint16_t flags;
        } kinds[] = {{"", MF_WRITE_FILES}, {"", MF_WRITE_FILES | MF_ENHANCED},
                     {"_p", MF_WRITE_FILES | MF_PLACEABLE_HEADER}};
        for (const auto &kind : kinds) {
            const std::string base = folder + HOST_DIR_SEPARATOR + item.name + kind.suffix;
            MetafileRequest request{};
            request.size = sizeof request;
            request.flags = kind.flags;
            request.fileName = base.c_str();
            request.textColour = kCorpusColour;
            Written w{list, &item};
            const XPPErrorCode result = xppMetafile(parseOne(item.text), nullptr, &request, note, &w);
            if (result) {
                fprintf(stderr, "%s%s: xppMetafile gave %u\n", item.name, kind.suffix, result);
                failures++;
            }
        }
    }
    xppMetafileFini();
    // The list's lines wait in its buffer: a full disk shows at the close.
    if (ferror(list) | fclose(list)) {
        fprintf(stderr, "items.txt could not be written\n");
        failures++;
    }
    return failures ? 1 : 0;
}

// metafile_script AFM_FOLDER OUT_FOLDER: records the script as OUT/script.wmf
// and OUT/script.emf with the layer, and lists what it drew in
// OUT/items.txt (one item a line: kind, font or width, colour, the points,
// then the text as hex of its bytes and of what a classic page shows), for
// the checks with libwmf, emf2svg and LibreOffice (metafile_consumers.py).
#include <cstdio>
#include <string>

#include "host/utf8.h"
#include "layout/afm.h"
#include "tests/host/metafile_script.h"

namespace {

bool save(const std::string &path, const std::vector<unsigned char> &bytes)
{
    FILE *f = fopenUTF8(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::string hex(const std::string &text)
{
    std::string out;
    char buffer[3];
    for (unsigned char c : text) {
        std::snprintf(buffer, sizeof buffer, "%02x", c);
        out += buffer;
    }
    return out.empty() ? "-" : out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: metafile_script AFM_FOLDER OUT_FOLDER\n");
        return 2;
    }
    AFMSetSearchPath(argv[1]);
    std::string out = argv[2];
    HostMfObject fonts[kScriptFonts];
    if (!makeScriptFonts(kLayerOps, fonts)) {
        std::fprintf(stderr, "the fonts cannot be made (AFM files in %s?)\n", argv[1]);
        return 1;
    }
    HostMfDC reference = host_mf_screen_context();
    int status = 0;
    for (int kind : {HOST_MF_WMF, HOST_MF_EMF}) {
        std::string failed;
        HostMfPage page = recordScript(kLayerOps, kind, reference, fonts, &failed);
        std::string name = out + (kind == HOST_MF_WMF ? "/script.wmf" : "/script.emf");
        if (!page || !save(name, pageBytes(kLayerOps, page))) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), failed.c_str());
            status = 1;
        }
        if (page) host_mf_delete_page(page);
    }
    host_mf_delete_context(reference);
    deleteScriptFonts(kLayerOps, fonts);
    std::string items;
    for (const ScriptItem &item : scriptItems()) {
        static const char *const kinds[] = {"text", "line", "polyline"};
        items += std::string(kinds[item.kind]) + " " + std::to_string(item.font) + " " +
                 std::to_string(item.colour);
        for (const HostMfPoint &p : item.points) items += " " + std::to_string(p.x) + "," + std::to_string(p.y);
        items += " " + hex(item.text) + " " + hex(item.wmfText) + "\n";
    }
    if (!save(out + "/items.txt", std::vector<unsigned char>(items.begin(), items.end()))) status = 1;
    return status;
}

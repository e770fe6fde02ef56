// worksheet_render: renders worksheet pages in a process of its own.
//
//   worksheet_render WIDTH FILTER OUT FILE...
//                                           renders each file in turn (FILTER
//                                           "-" for none) and writes the
//                                           golden form of the last one to OUT
//   worksheet_render html OUT FILE          writes the HTML of FILE (links
//                                           "help:TARGET.html") to OUT
//   worksheet_render goldens FOLDER         writes every golden rendering of
//                                           the fixtures in FOLDER into
//                                           FOLDER/golden
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/help/worksheet_support.h"

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "goldens") {
        std::string folder = argv[2];
        int written = 0;
        bool math = wstest::layoutDrawsText();
        for (const wstest::GoldenCase &c : wstest::goldenCases()) {
            if (c.math && !math)
                continue;   // their goldens wait for laid-out math
            std::string page = wstest::pageText(c, folder);
            for (int width : {79, 40}) {
                wstest::Rendered r = wstest::render(page, c.filter.empty() ? nullptr : c.filter.c_str(), width);
                if (!wstest::writeFile(folder + "/golden/" + wstest::goldenName(c, width), r.golden()))
                    return 1;
                written++;
            }
        }
        std::printf("%d goldens written\n", written);
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "html") {
        wstest::Rendered r = wstest::renderHTML(wstest::readFile(argv[3]), argv[3], "help:", ".html");
        if (!r.error.empty())
            std::fprintf(stderr, "%s\n", r.error.c_str());
        return wstest::writeFile(argv[2], r.out) ? 0 : 1;
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: worksheet_render WIDTH FILTER OUT FILE... | html OUT FILE | goldens FOLDER\n");
        return 2;
    }
    std::string filter = argv[2];
    wstest::Rendered r;
    for (int i = 4; i < argc; i++)
        r = wstest::render(wstest::readFile(argv[i]), filter == "-" ? nullptr : filter.c_str(), std::atoi(argv[1]));
    return wstest::writeFile(argv[3], r.golden()) ? 0 : 1;
}

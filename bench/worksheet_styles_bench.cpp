// Help pages that define many styles, rendered as HTML: a page of N
// character styles, N paragraph styles and N paragraphs, each paragraph of
// a defined style holding one run of a style the page never defines (its
// look-up passes every definition when definitions are searched in turn)
// and one of the first style defined. The cost of a paragraph at 4N beside
// the cost at N is 1 when a look-up costs the same however many styles
// came before it, and 4 when it costs their number; the target is 1.5 or
// less. Median of three runs each.
// Usage: worksheet_styles_bench [N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/errors.h"
#include "help/worksheet.h"

namespace {

const double kTarget = 1.5;

struct Page {
    std::string text;
    size_t at = 0;
    uint64_t written = 0;
};

int next_byte(void *data)
{
    Page *p = static_cast<Page *>(data);
    return p->at < p->text.size() ? (unsigned char)p->text[p->at++] : -1;
}

int64_t count_char(void *data, int)
{
    static_cast<Page *>(data)->written++;
    return 0;
}

std::string page_of(int n)
{
    std::string page = "{VERSION 4 0 \"HELP\" \"4.0\"}\n{USTYLETAB ";
    for (int i = 0; i < n; i++) {
        std::string k = std::to_string(1000 + i);
        page += "{CSTYLE \"c" + k + "\" -1 " + k + " \"Times\" 0 1 0 0 0 1 0 0 0 0 0 0 0 0 0}";
        page += "{PSTYLE \"p" + k + "\" -1 " + k + " 1 {CSTYLE \"\" -1 -1 \"Times\" 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0}"
                " 0 0 0 -1 -1 -1 0 0 0 0 0 0 -1 0}";
    }
    page += "}\n{SECT 0 ";
    for (int i = 0; i < n; i++)
        page += "{PARA " + std::to_string(1000 + i % 7) + " \"\" 0 \"\" {TEXT 999 0 \"w\"}{TEXT 1000 0 \"v\"}}";
    return page + "}\n";
}

ALGEB stop_on_error(const char *message, void *)
{
    fprintf(stderr, "worksheet_styles_bench: %s\n", message);
    exit(1);
}

double seconds_per_paragraph(int n)
{
    Page page;
    page.text = page_of(n);
    std::vector<double> times;
    for (int k = 0; k < 3; k++) {
        page.at = 0;
        page.written = 0;
        auto start = std::chrono::steady_clock::now();
        renderWorksheetHTML("styles", nullptr, next_byte, count_char, "", "", 79, &page);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (page.written < (uint64_t)n) {
            fprintf(stderr, "worksheet_styles_bench: the page was not rendered\n");
            exit(1);
        }
    }
    std::sort(times.begin(), times.end());
    return times[1] / n;
}

} // namespace

int main(int argc, char **argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 5000;
    if (n < 1)
        return 1;
    ErrorProcGuard guard(stop_on_error, nullptr);
    double small = seconds_per_paragraph(n), large = seconds_per_paragraph(4 * n);
    printf("HTML of pages defining N styles of each kind, N paragraphs (median of 3)\n");
    printf("%-36s %10.3f us a paragraph\n", ("N = " + std::to_string(n)).c_str(), small * 1e6);
    printf("%-36s %10.3f us a paragraph  %5.2fx (target %.1fx)\n", ("N = " + std::to_string(4 * n)).c_str(),
           large * 1e6, large / small, kTarget);
    return 0;
}

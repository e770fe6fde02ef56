// The pager's search over long output: 10 MB of output lines of 1,000 "a"
// through ttyPrintChar while the pager searches for a 100-character text
// that never occurs ("a" 99 times, then "b": every character matches 99
// and then fails, the worst case for the fallback), beside the same output
// with paging off written to a file (the anchor), in one run; and the same
// search for a 10-character text, which costs the same when the search is
// linear in the output whatever the text's length. Median of three runs
// each.
// Usage: pager_bench [MEGABYTES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connection/ifvars.h"
#include "host/tempfile.h"
#include "host/utf8.h"
#include "tavixterm/pager.h"
#include "tavixterm/stream_output.h"

namespace {

const int kLine = 1000;
const std::string kText = std::string(99, 'a') + "b";
std::string g_text = kText;

size_t g_typed = 0;
int search_prompt(void) { return 1; }
int search_key(void) { return '/'; }
int search_char(void)
{
    return g_typed < g_text.size() ? (unsigned char)g_text[g_typed++] : '\n';
}

void output(long bytes)
{
    int context = 0;
    for (long sent = 0; sent < bytes;) {
        for (int i = 0; i < kLine; i++)
            ttyPrintChar(&context, 'a');
        ttyPrintChar(&context, '\n');
        sent += kLine + 1;
    }
}

double seconds_of(void (*run)(long), long bytes)
{
    std::vector<double> times;
    for (int k = 0; k < 3; k++) {
        auto start = std::chrono::steady_clock::now();
        run(bytes);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[1];
}

void paging_off(long bytes)
{
    defaultLumoVariables.paging = 0;
    output(bytes);
    fflush(w_unit);
}

// The search starts at the prompt after the first line: "/" and the text.
void searching(long bytes)
{
    defaultLumoVariables.paging = 1;
    defaultLumoVariables.screenHeight = 3;
    g_typed = 0;
    pagerConsole = {search_prompt, search_key, search_char};
    pagerReset();
    output(bytes);
    if (pagerState.searchCount != 1 || pagerState.skipped < bytes / (kLine + 1) - 2) {
        fprintf(stderr, "the search did not run over the output\n");
        exit(1);
    }
    pagerReset();
}

void searching_short(long bytes)
{
    g_text = std::string(9, 'a') + "b";
    searching(bytes);
    g_text = kText;
}

} // namespace

int main(int argc, char **argv)
{
    long megabytes = argc > 1 ? atol(argv[1]) : 10;
    long bytes = megabytes * 1000 * 1000;
    initializeLumoVariables(nullptr, nullptr);
    std::string path;
    if (!host_create_temp_file("pagerbench", path))
        return 1;
    w_unit = fopenUTF8(path.c_str(), "wb");
    if (w_unit == nullptr)
        return 1;
    printf("%ld MB of output in lines of %d \"a\"; an absent text of %zu characters (median of 3)\n", megabytes,
           kLine, kText.size());
    double anchor = seconds_of(paging_off, bytes);
    double search = seconds_of(searching, bytes);
    double shorter = seconds_of(searching_short, bytes);
    printf("%-44s %8.3fs\n", "paging off, written to a file (anchor)", anchor);
    printf("%-44s %8.3fs  %5.2fx the anchor (target 1.5x)\n", "paging on, searching", search, search / anchor);
    printf("%-44s %8.3fs  %5.2fx the anchor\n", "paging on, searching for 10 characters", shorter,
           shorter / anchor);
    fclose(w_unit);
    w_unit = stdout;
    unlinkUTF8(path.c_str());
    return 0;
}

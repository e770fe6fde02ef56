// The command history at its largest: a file of 10^6 entries loaded into a
// ring of 10^6 (historysize's maximum) and saved again, beside the plain
// way of doing the same (std::getline into a vector of strings, then an
// ofstream writing every line), in one run. Each run is a child process of
// its own, so that its peak resident memory is its own; runs of the two
// alternate, and the figures are the median of three. Peak memory is set
// against the file's size plus the ring (its records and the texts'
// buffers).
// Usage: history_bench [ENTRIES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "connection/ifvars.h"
#include "host/command.h"
#include "host/filesys.h"
#include "host/memory.h"
#include "host/tempfile.h"
#include "host/utf8.h"
#include "tavixterm/history.h"

namespace {

// A negative load marks a failed run, so a default-constructed Figures serves as the failure value
// throughout. Times are in seconds, peak and ring in bytes; ring stays 0 for the anchor, which has
// none.
struct Figures {
    double load = -1, save = -1;
    double peak = 0, ring = 0;
};

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Load and save both find their file through defaultLumoVariables.historyFile, so the name is
// switched from in to out between the two timings. That leaves the input as it was for the runs
// that follow.
Figures RunRing(const std::string &in, const std::string &out, long entries)
{
    Figures f;
    initializeLumoVariables(nullptr, nullptr);
    // Has to be set before historyResize(), the call timed as the load.
    defaultLumoVariables.historySize = entries;
    snprintf(defaultLumoVariables.historyFile, sizeof defaultLumoVariables.historyFile, "%s", in.c_str());
    auto start = std::chrono::steady_clock::now();
    historyResize();
    f.load = Since(start);
    // A load that kept fewer entries than the file holds would look fast, so it counts as a
    // failure.
    if (historyRing.count != entries)
        return Figures();
    snprintf(defaultLumoVariables.historyFile, sizeof defaultLumoVariables.historyFile, "%s", out.c_str());
    start = std::chrono::steady_clock::now();
    historySave(nullptr);
    f.save = Since(start);
    f.ring = (double)historyRing.capacity * sizeof(HistoryEntry);
    // Walks every slot up to capacity, not just count, so buffers held by unused slots are
    // included too.
    for (int i = 0; i < historyRing.capacity; i++)
        f.ring += historyRing.entries[i].capacity;
    return f;
}

Figures RunAnchor(const std::string &in, const std::string &out, long entries)
{
    Figures f;
    auto start = std::chrono::steady_clock::now();
    // Declared outside the block because the save below writes from it; only the stream ends with
    // the block.
    std::vector<std::string> lines;
    {
        std::ifstream file(in);
        for (std::string line; std::getline(file, line);)
            lines.push_back(std::move(line));
    }
    f.load = Since(start);
    if ((long)lines.size() != entries)
        return Figures();
    start = std::chrono::steady_clock::now();
    {
        // The stream's destructor flushes and closes the file at the end of this block, so f.save
        // includes that last write.
        std::ofstream file(out);
        for (const std::string &line : lines)
            file << line << '\n';
    }
    f.save = Since(start);
    return f;
}

// Each column is sorted by itself, so the median load and the median save may come from different
// runs. Loads of 0.3, 0.1 and 0.2 sort to 0.1, 0.2, 0.3, and index 3 / 2 = 1 picks 0.2. The list
// must not be empty.
Figures Median(const std::vector<Figures> &runs)
{
    std::vector<double> load, save, peak;
    for (const Figures &r : runs) {
        load.push_back(r.load);
        save.push_back(r.save);
        peak.push_back(r.peak);
    }
    std::sort(load.begin(), load.end());
    std::sort(save.begin(), save.end());
    std::sort(peak.begin(), peak.end());
    size_t m = runs.size() / 2;
    return {load[m], save[m], peak[m], runs[0].ring};
}

// Runs this program again as "child MODE IN OUT ENTRIES RESULT" and reads the figures back from
// the temporary result file. Whatever goes wrong, the caller gets a negative load.
Figures Child(const std::string &self, const char *mode, const std::string &in, const std::string &out, long entries)
{
    std::string result;
    Figures f;
    if (!host_create_temp_file("histbench", result))
        return f;
    std::string command = host_shell_quote(self.c_str()) + " child " + mode + " " + host_shell_quote(in.c_str()) +
                          " " + host_shell_quote(out.c_str()) + " " + std::to_string(entries) + " " +
                          host_shell_quote(result.c_str());
    if (host_shell_run(command.c_str()) == 0) {
        if (FILE *r = fopenUTF8(result.c_str(), "r")) {
            // A short read may already have filled some fields, so all of them are reset.
            if (fscanf(r, "%lf %lf %lf %lf", &f.load, &f.save, &f.peak, &f.ring) != 4)
                f = Figures();
            fclose(r);
        }
    }
    unlinkUTF8(result.c_str());
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // The seven arguments match the command line that Child() builds.
    if (argc == 7 && strcmp(argv[1], "child") == 0) {
        long entries = atol(argv[5]);
        Figures f = strcmp(argv[2], "ring") == 0 ? RunRing(argv[3], argv[4], entries)
                                                 : RunAnchor(argv[3], argv[4], entries);
        // The peak is a high-water mark, so it still covers memory the run has already released.
        f.peak = (double)host_peak_resident_bytes();
        FILE *r = fopenUTF8(argv[6], "w");
        if (r == nullptr)
            return 1;
        // Field order must match the fscanf in Child().
        fprintf(r, "%.6f %.6f %.0f %.0f\n", f.load, f.save, f.peak, f.ring);
        fclose(r);
        // A failed run exits with 1, which makes Child() ignore the result file.
        return f.load < 0;
    }

    long entries = argc > 1 ? atol(argv[1]) : 1000000;
    char *exe = host_executable_path();
    const std::string self = exe ? exe : argv[0];
    free(exe);
    std::string in;
    if (!host_create_temp_file("histbench_in", in))
        return 1;
    const std::string out = in + ".out";
    double fileSize = 0;
    {
        // Statements of 20 to 60 characters, as typed.
        FILE *f = fopenUTF8(in.c_str(), "w");
        if (f == nullptr)
            return 1;
        for (long i = 0; i < entries; i++) {
            // Gives 0 to 40 characters of the tail string, cut by %.*s. For i = 1, 7919 % 41 = 6,
            // so the line is "x1 := sin(31)+cos(y;".
            int extra = (int)(i * 7919 % 41);
            fprintf(f, "x%ld := sin(%ld)%.*s;\n", i, i * 31 % 1000, extra, "+cos(y)*z^2+cos(y)*z^2+cos(y)*z^2+cos(y)*z^2+cos(");
        }
        fileSize = (double)ftell(f);
        fclose(f);
    }

    std::vector<Figures> ring, anchor;
    for (int k = 0; k < 3; k++) {
        anchor.push_back(Child(self, "anchor", in, out, entries));
        ring.push_back(Child(self, "ring", in, out, entries));
    }
    unlinkUTF8(in.c_str());
    unlinkUTF8(out.c_str());
    // One failed run spoils the whole comparison: its -1 would sort first and shift the median.
    // The temporary files are already gone by now.
    for (const std::vector<Figures> *runs : {&anchor, &ring})
        for (const Figures &f : *runs)
            if (f.load < 0) {
                fprintf(stderr, "a run failed\n");
                return 1;
            }
    Figures a = Median(anchor), r = Median(ring);
    const double mb = 1024.0 * 1024.0;
    printf("%ld entries, file %.1f MB (median of 3, each run a process of its own)\n", entries, fileSize / mb);
    printf("%-34s %8s %8s %8s %10s\n", "", "load", "save", "both", "peak RSS");
    printf("%-34s %7.3fs %7.3fs %7.3fs %7.1f MB\n", "getline + ofstream (anchor)", a.load, a.save, a.load + a.save,
           a.peak / mb);
    printf("%-34s %7.3fs %7.3fs %7.3fs %7.1f MB\n", "historyLoad + historySave", r.load, r.save, r.load + r.save,
           r.peak / mb);
    // Ratios below 1 mean the ring was faster than the anchor.
    printf("%-34s %7.2fx %7.2fx %7.2fx\n", "ring / anchor", r.load / a.load, r.save / a.save,
           (r.load + r.save) / (a.load + a.save));
    printf("ring %.1f MB (records and buffers); peak RSS / (file + ring) = %.2f\n", r.ring / mb,
           r.peak / (fileSize + r.ring));
    return 0;
}

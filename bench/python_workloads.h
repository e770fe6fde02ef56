// Workloads written by a Python program (SymPy makes them, and times its own
// printer on them in the same run) and read back as typed statements; shared
// by the layout benchmarks that set our printers beside SymPy's.
#ifndef TAVIX_BENCH_PYTHON_WORKLOADS_H
#define TAVIX_BENCH_PYTHON_WORKLOADS_H

#include <stdio.h>

#include <string>
#include <vector>

#include "bench/python_reference.h"
#include "core/constants.h"
#include "core/parser.h"

struct PythonWorkloadText {
    std::string text;
    size_t next = 0;
};

inline int pythonWorkloadChar(void *user)
{
    PythonWorkloadText *in = static_cast<PythonWorkloadText *>(user);
    return in->next < in->text.size() ? (unsigned char)in->text[in->next++] : -1;
}

// Runs the program with the path of a new temporary file as its argument; it
// writes statements there and prints count figures. The statements come back
// parsed, in order; on failure the benchmark is marked skipped with the
// reason and false comes back.
inline bool ReadPythonWorkloads(benchmark::State &state, const std::string &program, size_t count,
                                std::vector<double> &figures, std::vector<ALGEB> &statements)
{
    std::string path;
    if (!host_create_temp_file("tavix_workloads", path)) {
        state.SkipWithError("no temporary file");
        return false;
    }
    if (!RunPythonReference(state, program, host_shell_quote(path.c_str()), count, figures)) {
        remove(path.c_str());
        return false;
    }
    PythonWorkloadText in;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) in.text.append(buffer, n);
        fclose(f);
    }
    remove(path.c_str());
    ParseTavixData parser{};
    MakeParseTavixData(&parser, pythonWorkloadChar, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    statements.clear();
    for (;;) {
        ALGEB x = ParseTavix(&parser, PARSE_NO_TRACKING, nullptr, &in);
        if (x == 0 || IsNodeOfType(x, CONTROL)) break;
        statements.push_back(x);
    }
    ClearMParseData(&parser);
    return true;
}

#endif

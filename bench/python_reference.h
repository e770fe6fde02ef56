// Runs a reference written in Python (SymPy, from Debian's python3-sympy)
// and reads the figures it prints on one line; shared by the benchmarks that
// set our code beside it.
#ifndef TAVIX_BENCH_PYTHON_REFERENCE_H
#define TAVIX_BENCH_PYTHON_REFERENCE_H

#include <benchmark/benchmark.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "host/command.h"
#include "host/tempfile.h"

// Runs python3 -c program with the arguments (already quoted for the shell)
// and reads count numbers from its output. On failure the benchmark is
// marked skipped with the reason and false comes back.
inline bool RunPythonReference(benchmark::State &state, const std::string &program,
                               const std::string &arguments, size_t count, std::vector<double> &figures)
{
    std::string result;
    if (!host_create_temp_file("tavix_python", result)) {
        state.SkipWithError("no temporary file");
        return false;
    }
    std::string command = "/usr/bin/python3 -c " + host_shell_quote(program.c_str()) + " " + arguments +
                          " > " + host_shell_quote(result.c_str()) + " 2>/dev/null";
    bool ran = host_shell_run(command.c_str()) == 0;
    figures.assign(count, 0);
    FILE *r = ran ? fopen(result.c_str(), "r") : nullptr;
    size_t read = 0;
    while (r && read < count && fscanf(r, "%lf", &figures[read]) == 1)
        read++;
    if (r)
        fclose(r);
    remove(result.c_str());
    if (!ran)
        state.SkipWithError("python3 with sympy did not run (scripts/deps.sh installs python3-sympy)");
    else if (read != count)
        state.SkipWithError("no figures from sympy");
    return ran && read == count;
}

#endif

// Asks SymPy (Debian's python3-sympy) whether pairs of expressions written
// in the language's arithmetic are equal: simplify(a - b) == 0.
#ifndef TAVIX_TESTS_LAYOUT_SYMPY_CHECK_H
#define TAVIX_TESTS_LAYOUT_SYMPY_CHECK_H

#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/command.h"
#include "host/tempfile.h"

// The indexes of the pairs SymPy finds unequal; false with the reason in
// *error when SymPy could not be asked.
inline bool sympyUnequal(const std::vector<std::pair<std::string, std::string>> &pairs, std::vector<size_t> &unequal,
                         std::string *error)
{
    static const char kProgram[] =
        "import sys\n"
        "from sympy import simplify, sympify\n"
        "for i, line in enumerate(open(sys.argv[1])):\n"
        "    a, b = line.rstrip('\\n').split('\\t')\n"
        "    d = sympify(a.replace('^', '**')) - sympify(b.replace('^', '**'))\n"
        "    if simplify(d) != 0:\n"
        "        print(i)\n"
        "print('done')\n";
    std::string in, out;
    if (!host_create_temp_file("tavix_sympy_in", in) || !host_create_temp_file("tavix_sympy_out", out)) {
        *error = "no temporary file";
        return false;
    }
    if (FILE *f = fopen(in.c_str(), "w")) {
        for (const auto &p : pairs) fprintf(f, "%s\t%s\n", p.first.c_str(), p.second.c_str());
        fclose(f);
    }
    std::string command = "/usr/bin/python3 -c " + host_shell_quote(kProgram) + " " + host_shell_quote(in.c_str()) +
                          " > " + host_shell_quote(out.c_str()) + " 2>&1";
    int status = host_shell_run(command.c_str());
    std::string output;
    if (FILE *f = fopen(out.c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, f)) output += line;
        fclose(f);
    }
    remove(in.c_str());
    remove(out.c_str());
    if (status != 0 || output.find("done") == std::string::npos) {
        *error = "python3 with sympy did not run (scripts/deps.sh installs python3-sympy): " + output;
        return false;
    }
    size_t at = 0;
    while (at < output.size() && output.compare(at, 4, "done") != 0) {
        unequal.push_back((size_t)std::stoul(output.substr(at)));
        at = output.find('\n', at) + 1;
    }
    return true;
}

// Fails the test for each pair (original, shown) SymPy finds unequal.
inline void expectSympyEqual(const std::vector<std::pair<std::string, std::string>> &pairs)
{
    std::vector<size_t> unequal;
    std::string error;
    ASSERT_TRUE(sympyUnequal(pairs, unequal, &error)) << error;
    for (size_t i : unequal) ADD_FAILURE() << pairs[i].first << " shown as " << pairs[i].second;
}

#endif

// The large expression the .m benchmarks write and read: a sum of 10^5
// products of names, integers and floats, with shared names and numbers,
// about 10 MB of .m text (64-bit build).
#ifndef TAVIX_BENCH_DOTM_BENCH_EXPRESSION_H
#define TAVIX_BENCH_DOTM_BENCH_EXPRESSION_H

#include <string>
#include <vector>

#include "core/dag.h"
#include "core/uniquetab.h"

inline ALGEB big_expression()
{
    const int terms = 100000;
    std::vector<ALGEB> shared;
    for (int i = 0; i < 500; i++)
        shared.push_back(naminstall(("coefficient_" + std::to_string(i)).c_str()));
    ALGEB sum = newl2(terms + 1, HDR(SUM));
    for (int i = 0; i < terms; i++) {
        std::string own = "variable_number_" + std::to_string(i);
        ALGEB mantissa = ImmInt(123456789 + 7919 * (SWORD)i);
        double d = 1.0 + i / 7.0;
        ALGEB product = new10(HDR(PROD), naminstall(own.c_str()), shared[i % 500],
                              ImmInt(1000003 * (SWORD)(i % 977)), newFLOAT(mantissa, ImmInt(-9)),
                              shared[(i * 7) % 500], ImmInt(i % 10),
                              naminstall(("index_" + std::to_string(i % 5000)).c_str()),
                              HFloatToWord(d), newFLOAT(ImmInt(31 * (SWORD)i + 17), ImmInt(i % 40 - 20)));
        DAGWords(sum)[i + 1] = product;
    }
    return sum;
}

#endif

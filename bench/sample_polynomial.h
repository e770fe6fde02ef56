// The small message body the stream benchmarks send over and over: the sum
// x^2 + 3*x - 1, built as the kernel would send it (a SUM of a PROD).
#ifndef TAVIX_BENCH_SAMPLE_POLYNOMIAL_H
#define TAVIX_BENCH_SAMPLE_POLYNOMIAL_H

#include "core/dag.h"
#include "core/uniquetab.h"

inline ALGEB sample_polynomial()
{
    ALGEB x = naminstall("x");
    ALGEB square = newl2(3, HDR(PROD));
    DAGWords(square)[1] = x;
    DAGWords(square)[2] = ImmInt(2);
    ALGEB sum = newl2(7, HDR(SUM));
    const ALGEB terms[6] = {square, ImmInt(1), x, ImmInt(3), ImmInt(1), ImmInt(-1)};
    for (int i = 0; i < 6; i++)
        DAGWords(sum)[i + 1] = terms[i];
    return sum;
}

#endif

/*
** The arguments of a kernel stream as the result handler reads them: the
** kernel sends a sequence, but a lone expression is a sequence of one, so
** that no handler reads the words of another kind of node as elements.
*/
#ifndef TAVIX_CONNECTION_STREAM_ARGUMENTS_H
#define TAVIX_CONNECTION_STREAM_ARGUMENTS_H

#include <stddef.h>

#include "core/dag.h"

namespace streamargs {

struct Elements {
    ALGEB seq;
    size_t count;
    explicit Elements(ALGEB x)
        : seq(x), count(IsNodeOfType(x, EXPSEQ) ? (size_t)DAGLength(x) - 1 : x != 0 ? 1 : 0)
    {
    }
    ALGEB operator[](size_t i) const { return IsNodeOfType(seq, EXPSEQ) ? DAGElem(seq, i + 1) : seq; }
};

/* The text of a NAME or STRING, else null. */
inline const char *TextOf(ALGEB x)
{
    return IsNodeOfType(x, STRING) || IsNodeOfType(x, NAME) ? NodeText(x) : nullptr;
}

} // namespace streamargs

#endif

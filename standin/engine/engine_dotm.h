/*
** The stand-in's side of the .m format: reading the statements a client
** sends and writing the values it answers with.
**
** The reader is the stand-in's own and knows only the objects its evaluator
** understands (numbers, names, strings, sums, products, powers, calls,
** sequences, lists, equations, assignments, statement sequences, STOP); it
** stays until frontcore's reader can take its place. Values are written by
** frontcore's writer.
*/
#ifndef TAVIX_STANDIN_ENGINE_DOTM_H
#define TAVIX_STANDIN_ENGINE_DOTM_H

#include <string>

#include "core/dag.h"

/* The expression of one top-level object, or 0 with the reason in *error. */
ALGEB StandinReadDotM(const char *text, std::string *error);

/* The .m text of an expression; false when the writer failed. */
bool StandinWriteDotM(ALGEB expr, std::string *out);

#endif

/*
** The stand-in's side of the .m format: reading the statements a client
** sends and writing the values it answers with, both through frontcore.
*/
#ifndef TAVIX_STANDIN_ENGINE_DOTM_H
#define TAVIX_STANDIN_ENGINE_DOTM_H

#include <string>

#include "core/dag.h"

/* The expression of the first object of a received frame, or 0 with the
** reason in *error (a format error, the frame ending early, or a missing
** word where a statement was expected). What follows the object is ignored. */
ALGEB StandinReadDotM(const std::string &frame, std::string *error);

/* The .m text of an expression; false when the writer failed. */
bool StandinWriteDotM(ALGEB expr, std::string *out);

#endif

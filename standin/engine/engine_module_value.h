/*
** standin_module(depth): a module value of the stand-in's own, for front ends
** that print modules and so ask the kernel for their members.
*/
#ifndef TAVIX_STANDIN_ENGINE_MODULE_VALUE_H
#define TAVIX_STANDIN_ENGINE_MODULE_VALUE_H

#include "core/dag.h"

/* A MODULE whose definition has no body, the static local s and the static
** export e; the module holds s = 1 and e = "leaf", or, for a depth above 1,
** e = the module of one depth less. 0 with *error for a depth that is not a
** small positive integer. */
ALGEB StandinModule(ALGEB args, const char **error);

#endif

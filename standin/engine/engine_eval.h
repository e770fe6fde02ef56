/*
** The stand-in's evaluator: integers, rationals and floats with + - * / ^,
** names and assignment. Anything else comes back unevaluated (its operands
** evaluated where it is a sum, product or power).
*/
#ifndef TAVIX_STANDIN_ENGINE_EVAL_H
#define TAVIX_STANDIN_ENGINE_EVAL_H

#include <string>
#include <vector>

#include "core/dag.h"

/* The value of expr, or 0 with the message in *error (division by zero,
** nesting too deep). */
ALGEB StandinEvaluate(ALGEB expr, std::string *error);

/* Forgets every assignment. */
void StandinForgetAssignments(void);

/* The names that have a value, in no particular order. */
std::vector<std::string> StandinAssignedNames(void);

/* The value of a statement in the language's text form (numbers, names,
** + - * / ^, parentheses, :=, an ending ; or :), as text: the value printed
** when it is a number, the statement itself otherwise; false with *out the
** message on an error. */
bool StandinEvaluateText(const char *statement, std::string *out);

#endif

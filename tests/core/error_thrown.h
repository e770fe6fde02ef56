/*
** An error procedure that unwinds with the message, for tests that look at
** what a refused request says: the core's own error paths go on after the
** procedure returns, so a test that must stop there throws instead.
*/
#ifndef TAVIX_TESTS_CORE_ERROR_THROWN_H
#define TAVIX_TESTS_CORE_ERROR_THROWN_H

#include <string>

#include "core/dag.h"

struct ErrorThrown {
    std::string message;
};

inline ALGEB throwErrorMessage(const char *msg, void *)
{
    throw ErrorThrown{msg};
}

#endif

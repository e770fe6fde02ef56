/*
** Error procedures and fatal exits.
**
** userror hands a message to the innermost error procedure; the procedure
** decides what follows (frontcore's own procedures always throw). Callers push
** a procedure around work that may fail and pop it on every way out:
** ErrorProcGuard does both.
*/
#ifndef TAVIX_CORE_ERRORS_H
#define TAVIX_CORE_ERRORS_H

#include "core/dag.h"

typedef ALGEB (*ErrorProc)(const char *message, void *data);

/* Entries the stack holds in place; it grows beyond that. */
enum { ERROR_PROC_STACK_ENTRIES = 64 };
/* Longest message _userror2 formats, the NUL not counted. */
enum { USERROR2_MESSAGE_MAX = 511 };

#ifdef __cplusplus
extern "C" {
#endif

FRONTCORE_API void initLocalProcStack(void);
FRONTCORE_API void PushParamErrorProc_e(ErrorProc procedure, void *data);
FRONTCORE_API void PopErrorProc_e(void);
FRONTCORE_API ALGEB userror(const char *message);
FRONTCORE_API ALGEB _userror2(const char *format, const char *argument);
[[noreturn]] FRONTCORE_API void FatalError(const char *text);
[[noreturn]] FRONTCORE_API void notimpl(const char *text);

#ifdef __cplusplus
}
#endif

/* Number of procedures pushed on the calling thread's stack. */
int ErrorProcDepth(void);

/* Pushes a procedure for the guard's lifetime, so that an exception passing
   through pops it as surely as a return. */
class ErrorProcGuard {
public:
    ErrorProcGuard(ErrorProc procedure, void *data) { PushParamErrorProc_e(procedure, data); }
    ~ErrorProcGuard() { PopErrorProc_e(); }
    ErrorProcGuard(const ErrorProcGuard &) = delete;
    ErrorProcGuard &operator=(const ErrorProcGuard &) = delete;
};

#endif

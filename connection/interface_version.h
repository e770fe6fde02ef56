/*
** The interface version: the text with which a front end announces itself
** ("Command-line Interface, ..." for tavixterm), which the kernel reads as
** the interface variable `version`.
**
** Whether the front end is a command-line interface decides where the reply
** loop builds the kernel's messages (a fresh area per message, freed after
** its handler) and whether the layout keeps copies of displayed expressions.
** That answer is taken once, at its first use, and holds for the life of
** the process: expressions already handed out must not change owner.
*/
#ifndef TAVIX_CONNECTION_INTERFACE_VERSION_H
#define TAVIX_CONNECTION_INTERFACE_VERSION_H

#include "core/frontcore_api.h"

/* Bytes kept of the text, its NUL included; a longer text is cut at a
   character boundary. */
enum { INTERFACE_VERSION_SIZE = 512 };

#ifdef __cplusplus
extern "C" {
#endif

/* Copies text (null: none) as the process's interface version. */
FRONTCORE_API void SetInterfaceVersion(const char *text);

/* The interface version; when none was set, the default
   "Tavix 2026, <platform>, <build id of defaultLumoVariables or unknown>". */
FRONTCORE_API const char *GetInterfaceVersion(void);

/* Non-zero when the interface version, as it stood at the first call,
   begins with "Command-line Interfac". */
FRONTCORE_API int ShouldFreeDisplayedDAGS(void);

#ifdef __cplusplus
}
#endif

/* Tests only: the next ShouldFreeDisplayedDAGS looks at the text again. */
void ForgetShouldFreeDisplayedDAGS(void);

#endif

/*
** FRONTCORE_API marks what frontcore exports. Objects compiled into the
** library see the export form; callers see the import form; the static copy
** that unit tests link sees neither.
*/
#ifndef TAVIX_FRONTCORE_API_H
#define TAVIX_FRONTCORE_API_H

#include "host/api.h"

#if defined(FRONTCORE_BUILD)
#define FRONTCORE_API TVX_EXPORT
#elif defined(FRONTCORE_STATIC)
#define FRONTCORE_API
#else
#define FRONTCORE_API TVX_IMPORT
#endif

#endif

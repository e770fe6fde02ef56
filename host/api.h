/*
** Export and import markers for the shared libraries of the system.
** Each library defines its own NAME_API from these, so that a header reads
** the same whether it is compiled into the library or used by a caller.
*/
#ifndef TAVIX_HOST_API_H
#define TAVIX_HOST_API_H

#if defined(_WIN32)
#define TVX_EXPORT __declspec(dllexport)
#define TVX_IMPORT __declspec(dllimport)
#else
#define TVX_EXPORT __attribute__((visibility("default")))
#define TVX_IMPORT __attribute__((visibility("default")))
#endif

/*
** Calls whose objects several binaries link: frontcore exports them, while
** kernhost and guilaunch carry the same objects statically. The objects are
** compiled with TVX_SHARED_OBJECTS_BUILD; callers see plain declarations,
** which resolve against the shared library and the static copy alike.
*/
#if defined(TVX_SHARED_OBJECTS_BUILD)
#define TVX_SHARED_API TVX_EXPORT
#else
#define TVX_SHARED_API
#endif

#endif

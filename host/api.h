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

#endif

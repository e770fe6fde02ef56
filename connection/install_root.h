/*
** The install-root locator: which directory is the installation, and its bin
** directory, from the environment (TAVIX, then TAVIX_ROOT), the running
** program's own location, the installation's registry key, a caller's hint
** and a default, in that order. A directory is an installation root when the
** engine library lies in its bin folder ("internal" and then the bin folder
** for a root named by TAVIX_ROOT). Texts are UTF-8 with the platform's
** separators.
**
** A candidate that cannot be examined (no permission, a loop of links) is
** simply not the installation: the search goes on and always ends with a
** root, the default at worst; nothing is thrown.
*/
#ifndef TAVIX_CONNECTION_INSTALL_ROOT_H
#define TAVIX_CONNECTION_INSTALL_ROOT_H

#include <wchar.h>

#include "host/api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the search with an optional hint (a path inside the bin directory,
** such as argv[0]) and replaces the cached root and bin directory. */
TVX_SHARED_API void LocateInstallRoot(const char *hint);

/* The cached root and bin directory, searching once (without a hint) when
** nothing is cached; owned by the locator. */
TVX_SHARED_API const char *GetInstallRoot(void);
TVX_SHARED_API const char *GetBinDir(void);

/* Non-zero when path is an existing directory whose bin directory holds the
** engine library. */
TVX_SHARED_API int IsValidInstallRoot(const char *path, int internal);

/* A new text: root, "internal" when internal is set, and the bin folder. */
TVX_SHARED_API char *MakeBinDirPath(const char *root, int internal);

/* The root whose bin directory contains path (a new text; null when path is
** empty or its folder cannot be resolved), with *found telling whether that
** root is an installation root. */
TVX_SHARED_API char *RootFromBinPath(const char *path, int internal, int *found);

/* A new UTF-8 copy of a wide path. */
TVX_SHARED_API char *WidePathToUTF8(const wchar_t *path);

/* Free the cached texts; registered as exit handlers. */
TVX_SHARED_API void FreeCachedInstallRoot(void);
TVX_SHARED_API void FreeCachedBinDir(void);

#ifdef __cplusplus
}
#endif

#endif

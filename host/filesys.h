/*
** What the install-root locator asks of the file system: the kind of a path
** (links followed), its canonical form and the running program's own path.
** Paths are UTF-8; new texts come from malloc.
*/
#ifndef TAVIX_HOST_FILESYS_H
#define TAVIX_HOST_FILESYS_H

#ifdef __cplusplus
extern "C" {
#endif

enum HostPathKind {
    HOST_PATH_ERROR = -1,  /* it exists or may exist, but cannot be examined */
    HOST_PATH_MISSING = 0, /* not found, or a component is not a directory */
    HOST_PATH_FILE = 1,    /* anything that is not a directory */
    HOST_PATH_DIRECTORY = 2
};

enum HostPathKind host_path_kind(const char *path);

/* The absolute path with links resolved and no "." or ".." left, or null. */
char *host_canonical_path(const char *path);

/* The full path of the running program's executable, or null. */
char *host_executable_path(void);

/* A string value of the installation's registry key under the local
** machine, read into at most maxBytes bytes as the system stores it (UTF-16
** there): null when the key or value is missing, not a string, or longer.
** POSIX has no registry: always null. */
char *host_registry_string(const char *key, const char *value, unsigned maxBytes);

#ifdef __cplusplus
}
#endif

#endif

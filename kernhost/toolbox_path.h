/*
** Making the native libraries of installed toolboxes findable before the
** engine loads: the bin folders of toolboxes under the user's folder and the
** installation root are added to PATH (those that ask for it in front of the
** others), and the probe of paths the search uses.
*/
#ifndef TAVIX_KERNHOST_TOOLBOX_PATH_H
#define TAVIX_KERNHOST_TOOLBOX_PATH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest path the probe examines, in characters (UTF-16 units, as the
** system counts them). */
#define PATH_PROBE_MAX 259

/* The folder of this release under each toolbox base. */
#define TOOLBOX_YEAR_FOLDER "2026"

typedef struct PathProbe {
    int exists;
    int isDirectory;
    int64_t size;
    int64_t modifyTime;
    int64_t accessTime; /* 0 after a quick probe */
    int64_t changeTime; /* 0 after a quick probe */
} PathProbe;

/*
** Handles --env-setup and extends PATH with the toolbox list. The arguments
** after the program name are looked at: every "--env-setup" among them is
** removed (*argc lowered, the vector stays null-terminated, the texts are
** not freed) and PATH is left alone; an argument "-b" or "-bVALUE" (a
** library folder named explicitly) without an argument naming B leaves it
** alone too. binDir is not used.
*/
void SetupToolboxPath(const char *root, const char *binDir, int *argc, char **argv);

/* A new list of the toolboxes' bin folders joined by separator (empty when
** there are none); null only when memory runs out. */
char *BuildToolboxPath(const char *root, const char *binFolder, const char *separator);

/* A new null-terminated list of new texts: the toolbox bases under the
** user's folder (when its variable is set) and under root (when given),
** each first with the year folder and then without. */
char **ToolboxBaseDirs(const char *root);
void FreeToolboxBaseDirs(char **dirs);

/* Adds the toolboxes found under base to list (capacity bytes, grown as
** needed) and returns the list, which may have moved; null when memory ran
** out (the old list is then freed). */
char *ScanToolboxDir(const char *base, const char *binFolder, char *list, size_t *capacity,
                     const char *separator);

/* Whether path exists, with *out filled; a path longer than PATH_PROBE_MAX
** characters is refused (false) rather than probed cut short. quick clears the access
** and change times. */
int StatPath(const char *path, PathProbe *out, int quick);

#ifdef __cplusplus
}
#endif

#endif

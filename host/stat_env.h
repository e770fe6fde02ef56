/*
** The two UTF-8 wrappers that kernhost and the worksheet launcher need
** besides those of utf8.h: the status of a path and setting an environment
** variable. frontcore has neither, so they are not among its exports.
*/
#ifndef TAVIX_HOST_STAT_ENV_H
#define TAVIX_HOST_STAT_ENV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The part of a file's status record that callers use; the mode bits have
** the values both C libraries give them. */
typedef struct HostStat {
    uint32_t mode;
    int64_t size;
    int64_t accessTime;
    int64_t modifyTime;
    int64_t changeTime;
} HostStat;

#define HOST_STAT_TYPE_MASK 0xF000u
#define HOST_STAT_DIRECTORY 0x4000u

/* 0 with *record filled, or -1 when the path does not exist, cannot be
** examined or converted, or memory runs out. */
int statUTF8(const char *path, HostStat *record);

/* Sets the variable from a "NAME=value" text, removing it when the value is
** empty (as the Windows call does); the text is copied. 0, or -1 when the
** text has no name or cannot be converted, or memory runs out. */
int putenvUTF8(const char *assignment);

#ifdef __cplusplus
}
#endif

#endif

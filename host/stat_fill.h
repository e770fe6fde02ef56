/*
** The status record of either C library copied into the host's own; the
** two hosts' records differ in type, not in the fields used.
*/
#ifndef TAVIX_HOST_STAT_FILL_H
#define TAVIX_HOST_STAT_FILL_H

#include <sys/stat.h>

#include "host/stat_env.h"

template <typename SystemStat>
void host_fill_stat(const SystemStat &st, HostStat *record)
{
    record->mode = (uint32_t)st.st_mode;
    record->size = (int64_t)st.st_size;
    record->accessTime = (int64_t)st.st_atime;
    record->modifyTime = (int64_t)st.st_mtime;
    record->changeTime = (int64_t)st.st_ctime;
}

#endif

/*
** The local time as text, in the C locale: stamps written into files that
** people and programs read back (the command history's "## " lines) keep
** English day and month names whatever language the system speaks.
*/
#ifndef TAVIX_HOST_LOCALTIME_H
#define TAVIX_HOST_LOCALTIME_H

#include <stddef.h>

/* strftime of the current local time into buffer (size bytes, the NUL
** included); false, with buffer empty, when it does not fit or the time
** cannot be read. */
bool host_local_time_text(const char *format, char *buffer, size_t size);

#endif

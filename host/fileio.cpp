/*
** The table of descriptor calls in use: the system's, or a test's.
*/
#include "host/fileio.h"

extern const HostFileOps host_file_system_table;

static const HostFileOps *g_ops = &host_file_system_table;

extern "C" const HostFileOps *host_file_ops(void) { return g_ops; }
extern "C" const HostFileOps *host_file_system_ops(void) { return &host_file_system_table; }

extern "C" const HostFileOps *host_file_set_ops(const HostFileOps *ops)
{
    const HostFileOps *old = g_ops;
    g_ops = ops ? ops : &host_file_system_table;
    return old;
}

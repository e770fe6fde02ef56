/*
 * Loads shared libraries and looks up their symbols through the dl calls. A failed open or lookup
 * copies the loader's message into a per-thread buffer that host_dynlib_error reads later, so the
 * message must be fetched on the thread that failed.
 */
#include "host/dynlib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#include "host/filesys.h"

namespace {
/* dlerror forgets its text once read: keep the last one per thread. */
thread_local char g_lastError[512];

void remember_error()
{
    const char *e = dlerror();
    std::snprintf(g_lastError, sizeof g_lastError, "%s", e ? e : "unknown loader error");
}
}

/* A bare name that lies in the program's own folder, as a path there. */
static std::string beside_program(const char *name)
{
    if (std::strchr(name, '/') != nullptr)
        return name;
    char *exe = host_executable_path();
    std::string path = exe ? exe : "";
    std::free(exe);
    size_t cut = path.rfind('/');
    if (cut == std::string::npos)
        return name;
    path = path.substr(0, cut + 1) + name;
    // When no such file lies there, the bare name goes back to dlopen, which then searches its
    // usual library paths.
    return access(path.c_str(), F_OK) == 0 ? path : std::string(name);
}

extern "C" void *host_dynlib_open(const char *name)
{
    void *lib = dlopen(beside_program(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr)
        remember_error();
    return lib;
}

extern "C" void *host_dynlib_symbol(void *library, const char *name)
{
    // Drops any error still pending, so that a message remembered below comes from this lookup.
    dlerror();
    void *p = dlsym(library, name);
    if (p == nullptr)
        remember_error();
    return p;
}

extern "C" void host_dynlib_close(void *library)
{
    if (library != nullptr)
        dlclose(library);
}

extern "C" void host_dynlib_error(char *buffer, size_t size)
{
    if (size > 0)
        std::snprintf(buffer, size, "%s", g_lastError);
}

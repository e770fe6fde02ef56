#include "host/dynlib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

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

/* A bare name as a path in the program's own folder. */
static std::string beside_program(const char *name)
{
    if (std::strchr(name, '/') != nullptr)
        return name;
    char *exe = host_executable_path();
    std::string path = exe ? exe : "";
    std::free(exe);
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string(name) : path.substr(0, cut + 1) + name;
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

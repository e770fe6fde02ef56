#include "host/tempfile.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

bool host_create_temp_file(const char *prefix, std::string &path)
{
    const char *dir = std::getenv("TMPDIR");
    std::string name = dir && *dir ? dir : "/tmp";
    if (name.back() != '/')
        name += '/';
    name += prefix;
    name += "XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    // Room for the name before the file is made: storing it cannot then
    // run out of memory and leave a file that nobody knows of.
    path.reserve(buffer.size());
    int fd = mkstemp(buffer.data());
    if (fd < 0)
        return false;
    close(fd);
    path = buffer.data();
    return true;
}

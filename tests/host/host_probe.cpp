// The child that the process and locator tests start: it writes what it
// received and found into the file named by its second argument, one record
// a line, so the parent compares them with what it meant to pass.
//   host_probe args OUT ARG...   the working directory, then every ARG
//   host_probe env OUT NAME...   "=value" or "unset" for every NAME
//   host_probe fds OUT FD...     "open" or "closed" for every descriptor
//   host_probe locate OUT        the install root and the bin directory
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "connection/install_root.h"
#include "host/testing.h"
#include "host/utf8.h"

int main(int argc, char **argv)
{
    std::vector<std::string> args = hosttest_arguments(argc, argv);
    if (args.size() < 3)
        return 2;
    // Descriptors are looked at before the output file takes the lowest
    // free number, which may be one of theirs.
    std::vector<bool> open;
    if (args[1] == "fds")
        for (size_t i = 3; i < args.size(); i++)
            open.push_back(hosttest_descriptor_open(std::atoi(args[i].c_str())));
    FILE *out = fopenUTF8(args[2].c_str(), "wb");
    if (out == nullptr)
        return 3;
    const std::string &mode = args[1];
    if (mode == "args") {
        char cwd[4096];
        std::fprintf(out, "%s\n", getcwdUTF8(cwd, sizeof cwd) ? cwd : "?");
        for (size_t i = 3; i < args.size(); i++)
            std::fprintf(out, "[%s]\n", args[i].c_str());
    } else if (mode == "env") {
        for (size_t i = 3; i < args.size(); i++) {
            char *value = getenvUTF8(args[i].c_str());
            std::fprintf(out, value ? "=%s\n" : "unset\n", value);
            std::free(value);
        }
    } else if (mode == "fds") {
        for (bool o : open)
            std::fprintf(out, "%s\n", o ? "open" : "closed");
    } else if (mode == "locate") {
        std::fprintf(out, "%s\n%s\n", GetInstallRoot(), GetBinDir());
    }
    return std::fclose(out) == 0 ? 0 : 4;
}

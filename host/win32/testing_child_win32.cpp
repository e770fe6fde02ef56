/*
 * Starts a test's child process with its output and errors sent to files and its input read from
 * the null device, then waits for it or polls it. A successful start stores the process handle in
 * the child record; the wait closes that handle and puts -1 in its place, which later calls take
 * as no process.
 */
#include "host/testing_child.h"

#include <windows.h>

#include "host/spawn.h"
#include "host/win32/wide.h"

namespace {
HANDLE open_inheritable(const std::string &name, bool write)
{
    // TRUE makes the handle inheritable; without it the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    WideText w(utf8_to_wide(name.c_str()));
    if (!w)
        return INVALID_HANDLE_VALUE;
    return CreateFileW(w.get(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
}

bool hosttest_child_start(const std::vector<std::string> &argv, const std::string &outFile,
                          const std::string &errFile, const std::vector<int> &, HostTestChild *child)
{
    std::vector<const char *> args;
    for (const std::string &a : argv)
        args.push_back(a.c_str());
    // The pointers borrow argv's text, and the null marks the end, since no count is passed.
    args.push_back(nullptr);
    HANDLE out = open_inheritable(outFile, true);
    HANDLE err = open_inheritable(errFile, true);
    HANDLE in = open_inheritable("NUL", false);
    HostStartupInfo si = {};
    si.cb = sizeof si;
    si.flags = STARTF_USESTDHANDLES;
    si.stdInput = in;
    si.stdOutput = out;
    si.stdError = err;
    HostProcessInfo info = {};
    bool ok = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
              CreateProcessUTF8(nullptr, args.data(), nullptr, nullptr, 1, 0, nullptr, nullptr, &si, nullptr, &info);
    // A started child holds its own inherited copies by now, so the parent's are closed either
    // way.
    for (HANDLE h : {out, err, in})
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    if (!ok)
        return false;
    CloseHandle(reinterpret_cast<HANDLE>(info.thread));
    child->process = info.process;
    return true;
}

int hosttest_child_wait(HostTestChild *child, int timeoutMs)
{
    HANDLE h = reinterpret_cast<HANDLE>(child->process);
    if (child->process == -1)
        return -1;
    DWORD code = (DWORD)-1;
    int result;
    if (WaitForSingleObject(h, (DWORD)timeoutMs) == WAIT_OBJECT_0) {
        result = GetExitCodeProcess(h, &code) ? (int)code : -1;
    } else {
        // Past the time limit the child is ended, given up to five seconds to go, and reported as
        // -1000.
        TerminateProcess(h, 1);
        WaitForSingleObject(h, 5000);
        result = -1000;
    }
    CloseHandle(h);
    child->process = -1;
    return result;
}

bool hosttest_child_running(HostTestChild *child)
{
    return child->process != -1 &&
           WaitForSingleObject(reinterpret_cast<HANDLE>(child->process), 0) == WAIT_TIMEOUT;
}

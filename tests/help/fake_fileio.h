/*
** Replacements of the host layer's descriptor calls for tests: one that
** makes the n-th read, write or seek fail, and files held in memory.
*/
#ifndef TAVIX_TESTS_FAKE_FILEIO_H
#define TAVIX_TESTS_FAKE_FILEIO_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/fileio.h"

enum FaultKind { FAULT_READ, FAULT_WRITE, FAULT_SEEK, FAULT_KINDS };

/* Puts the failing calls in use for its lifetime: the call of the kind whose
   number (from 1) is fail_at fails without moving a byte. */
class FaultInjection {
public:
    FaultInjection(FaultKind kind, int64_t fail_at);
    ~FaultInjection();
    /* Calls of each kind so far. */
    static int64_t calls(FaultKind kind);
    static bool fired();

private:
    const HostFileOps *previous_;
};

/* Serves descriptors from byte vectors for its lifetime; lock always works.
   Files given a name can be opened by it, as often as wanted, and keep what
   was written to them; opening a missing name with HOST_FILE_CREATE makes it. */
class MemoryFiles {
public:
    MemoryFiles();
    ~MemoryFiles();
    /* A descriptor reading and writing a copy of the bytes. */
    int open(const std::vector<unsigned char> &bytes);
    std::vector<unsigned char> &bytes(int fd);
    void add(const std::string &name, const std::vector<unsigned char> &bytes);
    std::vector<unsigned char> &named(const std::string &name);
    /* Lets descriptors of the named file be mapped. A view is a copy of the
       bytes as they are when mapped, in a block of exactly the size asked
       for (so that AddressSanitizer sees a read past it): enough for files
       nobody writes while they are mapped. */
    void allow_views(const std::string &name);

private:
    const HostFileOps *previous_;
};

/* Passes every call to the system's and counts the descriptors that opens
   handed out and closes have not taken back, for its lifetime. */
class OpenFiles {
public:
    OpenFiles();
    ~OpenFiles();
    static int64_t open_now();

private:
    const HostFileOps *previous_;
};

#endif

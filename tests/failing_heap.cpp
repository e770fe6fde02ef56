// The replaced operators new and delete behind FailingHeap. Every form that
// is not aligned is replaced, and all of them stay on malloc and free, so
// that a block never meets a delete of another allocator (the sanitizers'
// own operators would report the mismatch).
#include "tests/failing_heap.h"

#include <stdlib.h>

#include <new>

namespace {
long g_left = -1; // requests still served; -1: all of them
bool g_ranOut = false;

void *take(size_t n)
{
    if (g_left == 0) {
        g_ranOut = true;
        return nullptr;
    }
    if (g_left > 0) g_left--;
    return malloc(n ? n : 1);
}

void *take_or_throw(size_t n)
{
    if (void *p = take(n)) return p;
    throw std::bad_alloc();
}
} // namespace

void *operator new(size_t n) { return take_or_throw(n); }
void *operator new[](size_t n) { return take_or_throw(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return take(n); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return take(n); }

void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }

FailingHeap::FailingHeap(long grant)
{
    g_ranOut = false;
    g_left = grant;
}

FailingHeap::~FailingHeap() { g_left = -1; }

bool FailingHeap::ran_out() const { return g_ranOut; }

FailingHeap::Served::Served() : left_(g_left) { g_left = -1; }

FailingHeap::Served::~Served() { g_left = left_; }

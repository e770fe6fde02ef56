// How much stack a call takes, for the tests of the nesting limits: each
// limit must stop its recursion long before a thread's stack runs out, and
// Windows gives a thread one megabyte by default. The stack below the caller
// is painted, the call made, and the paint it overwrote measured.
#ifndef TAVIX_TESTS_CORE_STACK_USE_H
#define TAVIX_TESTS_CORE_STACK_USE_H

#include <stddef.h>
#include <stdint.h>

// What a recursion at its nesting limit may take: well inside a megabyte,
// with room for the callers above it (a front end's loops and handlers).
constexpr size_t kNestingStackBudget = 640 * 1024;

namespace stack_use {

constexpr size_t kPainted = 1024 * 1024;
constexpr unsigned char kPaint = 0xA5;

// The lowest address painted. From the top down, as Windows commits a
// stack one page at a time.
[[gnu::noinline]] inline uintptr_t paint()
{
    volatile unsigned char area[kPainted];
    for (size_t i = kPainted; i-- > 0;)
        area[i] = kPaint;
    return (uintptr_t)&area[0];
}

} // namespace stack_use

// The bytes of stack call() took below this frame (at most about the
// painted megabyte). 0 under AddressSanitizer, whose frames are padded and
// may live off the stack, so that there the measure means nothing.
template <class Call> size_t StackUsedBy(Call &&call)
{
#if defined(__SANITIZE_ADDRESS__)
    call();
    return 0;
#else
    volatile char top = 0;
    const uintptr_t low = stack_use::paint();
    call();
    const volatile unsigned char *painted = reinterpret_cast<const volatile unsigned char *>(low);
    size_t kept = 0;
    while (kept < stack_use::kPainted && painted[kept] == stack_use::kPaint)
        kept++;
    return (size_t)((uintptr_t)&top - (low + kept));
#endif
}

#endif

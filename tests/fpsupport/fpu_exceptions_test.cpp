// Exception flags by event number, and masking that nests and stays with
// its thread. Traps are checked for real in child processes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>

#include "fpsupport/fpsupport.h"
#include "host/fpu.h"

namespace {

volatile double v_zero = 0.0, v_one = 1.0, v_two = 2.0, v_three = 3.0, v_four = 4.0;
volatile double v_max = DBL_MAX, v_tiny = 1e-200;

// Each result is stored to a volatile double: on x87 overflow and underflow
// are raised only when the extended result is rounded to a double.
volatile double v_sink;

constexpr unsigned E(int n) { return 1u << n; }

TEST(FPUFlags, EachOperationRaisesItsEvents)
{
    const struct {
        const char *what;
        void (*op)();
        unsigned events; // bit n set: event n expected
        unsigned status; // the same in the status-word format
    } cases[] = {
        {"1/0", [] { v_sink = v_one / v_zero; }, E(2), HOST_SW_ZERODIVIDE},
        {"0/0", [] { v_sink = v_zero / v_zero; }, E(1), HOST_SW_INVALID},
        {"DBL_MAX*2", [] { v_sink = v_max * v_two; }, E(3) | E(5), HOST_SW_OVERFLOW | HOST_SW_INEXACT},
        {"1e-200*1e-200", [] { v_sink = v_tiny * v_tiny; }, E(4) | E(5), HOST_SW_UNDERFLOW | HOST_SW_INEXACT},
        {"1/3", [] { v_sink = v_one / v_three; }, E(5), HOST_SW_INEXACT},
        {"4/2", [] { v_sink = v_four / v_two; }, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ClearFPUExceptions();
        c.op();
        unsigned seen = 0;
        for (unsigned n = 0; n <= 7; n++)
            if (ExceptionByEventNumber(n))
                seen |= 1u << n;
        EXPECT_EQ(seen, c.events);
        EXPECT_EQ(ClearFPUExceptions() & 0x1Fu, c.status) << "the flags before clearing";
        EXPECT_EQ(ClearFPUExceptions() & 0x1Fu, 0u) << "nothing left after clearing";
    }
}

TEST(FPUFlags, NumbersOutsideOneToFiveNeverReport)
{
    ClearFPUExceptions();
    v_sink = v_one / v_zero;
    v_sink = v_zero / v_zero;
    v_sink = v_max * v_two;
    v_sink = v_tiny * v_tiny;
    for (unsigned n : {0u, 6u, 16u, 0x10u, 0x80000u, ~0u})
        EXPECT_EQ(ExceptionByEventNumber(n), 0) << n;
    for (unsigned n = 1; n <= 5; n++)
        EXPECT_EQ(ExceptionByEventNumber(n), 1) << n;
    ClearFPUExceptions();
}

TEST(FPUFlags, RestoreClearsWhatTheMaskedCodeRaised)
{
    ClearFPUExceptions();
    DisableFPUExceptions();
    v_sink = v_one / v_zero;
    EXPECT_EQ(ExceptionByEventNumber(2), 1);
    RestoreFPUExceptions();
    EXPECT_EQ(ExceptionByEventNumber(2), 0);
}

// A caller that runs with division-by-zero traps on and rounding upward,
// then a sequence of Disable (D) and Restore (R).
struct MaskCase {
    const char *ops;
    bool zero_divide_masked; // afterwards
};

const MaskCase mask_cases[] = {
    {"D", true},
    {"DR", false},
    {"DDR", true},     // the inner pair is undone, the outer one still holds
    {"DDRR", false},   // the caller's own traps come back
    {"DRDR", false},
    {"R", false},      // nothing to restore: the mask stays as it was
    {"DRR", false},
};

constexpr unsigned kCallerMask = 0x1Fu & ~HOST_EM_ZERODIVIDE;

void enter_caller_state()
{
    host_fp_clear();
    host_fp_set_control(kCallerMask | 0x200u, (HOST_MCW_EM & 0x1Fu) | HOST_MCW_RC);
}

// Returns what remains disabled, so the next case starts at depth zero.
int run_ops(const char *ops)
{
    int depth = 0;
    for (const char *p = ops; *p; p++) {
        if (*p == 'D') {
            DisableFPUExceptions();
            depth++;
        } else {
            RestoreFPUExceptions();
            depth -= depth > 0;
        }
    }
    return depth;
}

TEST(FPUMasks, DisableAndRestoreNest)
{
    const unsigned original = host_fp_get_control();
    for (const MaskCase &c : mask_cases) {
        SCOPED_TRACE(c.ops);
        enter_caller_state();
        int open = run_ops(c.ops);
        unsigned after = host_fp_get_control();
        while (open-- > 0)
            RestoreFPUExceptions();
        // Back to all masked before anything else runs.
        host_fp_set_control(original, HOST_MCW_EM | HOST_MCW_RC);
        EXPECT_EQ(after & 0x1Fu, c.zero_divide_masked ? 0x1Fu : kCallerMask);
        EXPECT_EQ(after & HOST_MCW_RC, 0x200u) << "rounding is written back unchanged";
    }
}

TEST(FPUMasks, ReturnValuesAreTheWordsWritten)
{
    const unsigned original = host_fp_get_control();
    enter_caller_state();
    unsigned disabled = DisableFPUExceptions();
    unsigned restored = RestoreFPUExceptions();
    host_fp_set_control(original, HOST_MCW_EM | HOST_MCW_RC);
    EXPECT_EQ(disabled & 0x31Fu, 0x21Fu);
    EXPECT_EQ(restored & 0x31Fu, 0x200u | kCallerMask);
}

TEST(FPUMasks, SavedMaskBelongsToTheThread)
{
    const unsigned original = host_fp_get_control();
    enter_caller_state();
    DisableFPUExceptions();
    // Another thread's Disable, left open, must neither replace this
    // thread's saved mask nor keep this thread's Restore from applying it.
    unsigned other = 0;
    std::thread t([&] { other = DisableFPUExceptions(); });
    t.join();
    RestoreFPUExceptions();
    unsigned after = host_fp_get_control();
    host_fp_set_control(original, HOST_MCW_EM | HOST_MCW_RC);
    EXPECT_EQ(other & 0x1Fu, 0x1Fu);
    EXPECT_EQ(after & 0x1Fu, kCallerMask);
}

// Child processes: a real division by zero with the trap unmasked ends the
// process (a signal on POSIX, an exception code on Windows, an error exit
// under a sanitizer); masked, it returns infinity and the child exits 0.
bool trapped(int status)
{
    return !testing::ExitedWithCode(0)(status);
}

// A death-test predicate that accepts any end and notes whether it was a trap.
struct RecordTrap {
    bool *trapped_out;
    bool operator()(int status) const
    {
        *trapped_out = trapped(status);
        return true;
    }
};

[[noreturn]] void divide_and_exit()
{
    std::fputs("dividing\n", stderr);
    std::fflush(stderr);
    v_sink = v_one / v_zero;
    std::exit(0);
}

TEST(FPUTraps, DisableSuppressesAndRestoreBringsBack)
{
    // Outcomes are recorded and judged after every child has run: where a
    // death test re-runs the test program (Windows), the child reaches its
    // statement only if nothing before it depends on what the parent saw.
    bool platform_traps = false;
    bool child_trapped[std::size(mask_cases)] = {};
    EXPECT_EXIT(
        {
            enter_caller_state();
            divide_and_exit();
        },
        RecordTrap{&platform_traps}, "dividing");
    for (size_t i = 0; i < std::size(mask_cases); i++)
        EXPECT_EXIT(
            {
                enter_caller_state();
                run_ops(mask_cases[i].ops);
                divide_and_exit();
            },
            RecordTrap{&child_trapped[i]}, "dividing")
            << mask_cases[i].ops;

    if (!platform_traps)
        GTEST_SKIP() << "this platform does not deliver floating-point traps "
                        "(user-mode emulation); the masks are checked by FPUMasks";
    for (size_t i = 0; i < std::size(mask_cases); i++)
        EXPECT_EQ(child_trapped[i], !mask_cases[i].zero_divide_masked) << mask_cases[i].ops;
}

} // namespace

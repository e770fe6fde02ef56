// The error-procedure stack, userror and the fatal exits.
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "core/exceptions.h"

namespace {

struct Seen {
    std::string message;
    int calls = 0;
};

// The cast is unchecked, so whoever pushes this procedure must pass a Seen as its data. Returning
// the running count lets a test recognise this procedure's answer in userror's result.
ALGEB remember(const char *message, void *data)
{
    Seen *s = static_cast<Seen *>(data);
    s->message = message;
    s->calls++;
    return ImmInt(s->calls);
}

TEST(ErrorProcedures, InnermostProcedureReceivesItsOwnData)
{
    // The stack holds the addresses of these locals, so both entries must be popped before the
    // test returns.
    Seen outer, inner;
    PushParamErrorProc_e(remember, &outer);
    PushParamErrorProc_e(remember, &inner);
    EXPECT_EQ(userror("first"), ImmInt(1)) << "a returning procedure's value comes back";
    EXPECT_EQ(inner.message, "first");
    EXPECT_EQ(outer.calls, 0);
    PopErrorProc_e();
    userror("second");
    EXPECT_EQ(outer.message, "second");
    EXPECT_EQ(inner.calls, 1);
    PopErrorProc_e();
    EXPECT_EQ(ErrorProcDepth(), 0);
}

ALGEB throw_print_error(const char *, void *)
{
    throw orvandel::tavix::print_error();
}

TEST(ErrorProcedures, GuardPopsWhenAnExceptionPasses)
{
    // Comparing with the depth at entry keeps the check independent of entries pushed earlier.
    int depth = ErrorProcDepth();
    try {
        // Declared inside the try block, so unwinding destroys the guard before the handler runs.
        ErrorProcGuard g(throw_print_error, nullptr);
        userror("boom");
        FAIL() << "userror returned";
    } catch (const orvandel::tavix::print_error &e) {
        EXPECT_STREQ(e.what(), "print error");
    }
    EXPECT_EQ(ErrorProcDepth(), depth);
}

TEST(ErrorProcedures, DeepNestingBeyondSixtyFourEntries)
{
    // Sized once and never grown, because a reallocation would leave the pushed pointers dangling.
    std::vector<Seen> seen(100);
    for (Seen &s : seen)
        PushParamErrorProc_e(remember, &s);
    // Popping from the top, each userror must reach seen[i] alone; a lost or misplaced entry would
    // leave some count other than 1.
    for (int i = 99; i >= 0; i--) {
        userror("x");
        EXPECT_EQ(seen[i].calls, 1) << i;
        PopErrorProc_e();
    }
    PopErrorProc_e();   // a pop too many is ignored
    EXPECT_EQ(ErrorProcDepth(), 0);
}

TEST(ErrorProcedures, UserrorWithoutProcedureReportsAndReturns)
{
    testing::internal::CaptureStderr();
    // Needs an empty stack: a procedure left pushed would take the message and stderr would stay
    // empty.
    EXPECT_EQ(userror("nobody listens"), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error, nobody listens\n");
}

TEST(ErrorProcedures, FormattedMessageIsCutNotOverflowed)
{
    Seen s;
    ErrorProcGuard g(remember, &s);
    _userror2("bad option %s", "width");
    EXPECT_EQ(s.message, "bad option width");
    // Uncut, the text would be 11 + 5000 + 5 = 5016 characters; the checks below expect exactly
    // the maximum, with the front kept.
    std::string huge(5000, 'q');
    _userror2("bad option %s here", huge.c_str());
    EXPECT_EQ(s.message.size(), (size_t)USERROR2_MESSAGE_MAX);
    EXPECT_EQ(s.message.substr(0, 11), "bad option ");
}

TEST(Exceptions, AllSixAreRuntimeErrorsWithFixedTexts)
{
    using namespace orvandel::tavix;
    // Catching by base reference proves the derivation and avoids slicing; an unrelated type would
    // escape and fail the test.
    auto text = [](auto make) -> std::string {
        try {
            throw make();
        } catch (const std::runtime_error &e) {
            return e.what();
        }
    };
    EXPECT_EQ(text([] { return parse_error(); }), "parse error");
    EXPECT_EQ(text([] { return eof_error(); }), "eof error");
    EXPECT_EQ(text([] { return print_error(); }), "print error");
    EXPECT_EQ(text([] { return plot_error(); }), "plot error");
    EXPECT_EQ(text([] { return help_error(); }), "help error");
    EXPECT_EQ(text([] { return output_error(); }), "output error");
}

TEST(FatalExits, StatusAndMessage)
{
    // EXPECT_EXIT runs the call in a child process, so the exit spares the test program, and
    // matches the text against the child's stderr.
    EXPECT_EXIT(notimpl("out of memory"), testing::ExitedWithCode(1),
                "tavix: system error, out of memory");
    // Status -1: 255 once a POSIX parent reads it, -1 itself on Windows.
    auto minusOne = [](int status) {
        return testing::ExitedWithCode(255)(status) || testing::ExitedWithCode(-1)(status);
    };
    EXPECT_EXIT(FatalError("during open of x - broken"), minusOne,
                "Fatal error: during open of x - broken");
}

} // namespace

// The report an uncaught exception leaves on standard output before the
// run ends: which kind it was and its text.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/exceptions.h"
#include "tavixterm/spine.h"

namespace {

// Shares no base with the standard exceptions, so a handler can match it only by this type or with
// a catch-all.
struct Unlisted {};

// Starts and ends with a newline, so a body that ends in its own newline is followed by a blank
// line before the closing stars.
const std::string kStars = "\n" + std::string(80, '*') + "\n";

// The handler's report while the exception thrown by raise is in flight
// (none when raise is empty).
std::string Report(const std::function<void()> &raise)
{
    testing::internal::CaptureStdout();
    if (raise) {
        try {
            raise();
        } catch (...) {
            // Must run inside the catch block: the exception is current only until the block ends.
            // The handler has to return here, or the capture would never be collected.
            orvandel::tavix::terminate_handler();
        }
    } else {
        orvandel::tavix::terminate_handler();
    }
    return testing::internal::GetCapturedStdout();
}

TEST(TerminateHandler, IsInstalledBeforeMain)
{
    EXPECT_EQ(std::get_terminate(), &orvandel::tavix::terminate_handler);
}

TEST(TerminateHandler, NamesTheKindAndItsText)
{
    struct Case {
        const char *name;
        std::function<void()> raise;
        // What is expected between the "called" line and the closing stars. An exception with
        // empty text leaves out the tabbed line, so runtime_error("") gives just
        // "std::runtime_error\n".
        std::string body;
    } cases[] = {
        {"unknown type", [] { throw 42; }, "unknown exception\n"},
        {"a class of no known kind", [] { throw Unlisted{}; }, "unknown exception\n"},
        {"frontcore's parse error", [] { throw orvandel::tavix::parse_error(); },
         "orvandel::tavix::parse_error\n\t" + std::string(orvandel::tavix::parse_error().what()) + "\n"},
        {"frontcore's output error", [] { throw orvandel::tavix::output_error(); },
         "orvandel::tavix::output_error\n\t" + std::string(orvandel::tavix::output_error().what()) + "\n"},
        {"a runtime error", [] { throw std::runtime_error("disk full"); }, "std::runtime_error\n\tdisk full\n"},
        {"another standard exception", [] { throw std::logic_error("bad order"); }, "std::exception\n\tbad order\n"},
        {"a runtime error without text", [] { throw std::runtime_error(""); }, "std::runtime_error\n"},
        {"no exception", nullptr, ""},
    };
    // A mismatch doesn't stop the loop, and the case's name tells which one failed.
    for (const Case &c : cases)
        EXPECT_EQ(Report(c.raise), kStars + "orvandel::tavix::terminate_handler called\n" + c.body + kStars) << c.name;
}

} // namespace

// Links the shared frontcore: its exported classes and functions work from
// another module, and exceptions unwind through it and are caught by type.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/exceptions.h"
#include "core/memarea.h"

namespace {

ALGEB throw_output_error(const char *, void *)
{
    throw orvandel::tavix::output_error();
}

TEST(LibraryBoundary, OutputErrorUnwindsThroughFrontcore)
{
    PushParamErrorProc_e(throw_output_error, nullptr);
    bool caught = false;
    try {
        userror("system command failed");
    } catch (const orvandel::tavix::output_error &e) {
        caught = true;
        EXPECT_STREQ(e.what(), "output error");
        orvandel::tavix::output_error copy(e);
        orvandel::tavix::output_error assigned;
        assigned = copy;
        EXPECT_STREQ(assigned.what(), "output error");
    }
    PopErrorProc_e();
    EXPECT_TRUE(caught);
}

TEST(LibraryBoundary, ExportedAreasAndNodes)
{
    CreateDAGArea();
    ALGEB x = new3(HDR(LIST), ImmInt(1), ImmInt(2));
    EXPECT_EQ(DAGLength(x), 3u);
    MemArea *a = area_create(0, "boundary");
    EXPECT_NE(WordAlloc(a, 10), nullptr);
    area_dispose(a);
    FreeDAGArea();
}

} // namespace

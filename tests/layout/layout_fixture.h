// A fresh expression area with the core's tables and constants for each
// layout test, optionally a context, and a switch that makes the layout's
// memory requests fail.
#ifndef TAVIX_TESTS_LAYOUT_LAYOUT_FIXTURE_H
#define TAVIX_TESTS_LAYOUT_LAYOUT_FIXTURE_H

#include <stdlib.h>

#include <gtest/gtest.h>

#include "core/constants.h"
#include "layout/layout_internal.h"
#include "tests/core/expression_area_fixture.h"

class LayoutTest : public ExpressionArea {
protected:
    void SetUp() override
    {
        ExpressionArea::SetUp();
        InitializeOpenTavixAPI();
    }
    void TearDown() override
    {
        setLayoutFailureExit(nullptr);
        ExpressionArea::TearDown();
    }
};

// A layout test with a context on the character device.
class ContextTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        ctx = newFmtInfo(nullptr);
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override
    {
        deleteFmtInfo(ctx);
        LayoutTest::TearDown();
    }
    FmtInfo *ctx = nullptr;
};

// While it lives, the layout's area or heap requests fail after `grant`
// more of them have been served; ran_out() tells whether one was refused.
class FailingMemory {
public:
    explicit FailingMemory(long grant) : saved_(layoutMemory)
    {
        left_ = grant;
        layoutMemory.areaWords = [](MemArea *area, ALGEB n) -> ALGEB * {
            return left_-- > 0 ? WordAlloc(area, n) : nullptr;
        };
        layoutMemory.heapWords = [](size_t n) -> void * { return left_-- > 0 ? calloc(n, 8) : nullptr; };
    }
    ~FailingMemory() { layoutMemory = saved_; }
    FailingMemory(const FailingMemory &) = delete;
    FailingMemory &operator=(const FailingMemory &) = delete;
    bool ran_out() const { return left_ < 0; }

private:
    LayoutMemory saved_;
    static inline long left_;
};

#endif

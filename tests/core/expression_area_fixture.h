// A fresh expression area and no unique tables in force for each test, so
// that no node or table of one test reaches the next.
#ifndef TAVIX_TESTS_CORE_EXPRESSION_AREA_FIXTURE_H
#define TAVIX_TESTS_CORE_EXPRESSION_AREA_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "core/constants.h"
#include "core/hashtab.h"
#include "core/memarea.h"

class ExpressionArea : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDAGArea();
        forget_tables();
    }
    void TearDown() override
    {
        FreeDAGArea();
        forget_tables();
    }
    static void forget_tables()
    {
        lumoEngineState.nametab = 0;
        lumoEngineState.strtab = 0;
        puttab = 0;
        // The predefined names lived in the area as well; without them each
        // is installed on demand into the tables then in force.
        std::fill(std::begin(lumoNamesState), std::end(lumoNamesState), ALGEB(0));
    }
};

#endif

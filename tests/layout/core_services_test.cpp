// What the layout relies on in the expression core, pinned where a change
// of the core would quietly change the layout: the shapes of the calls it
// makes and the answers it reads.
#include <stdexcept>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "core/copydag.h"
#include "core/errors.h"
#include "core/hashtab.h"
#include "core/lineprinter.h"
#include "core/numbers.h"
#include "tests/core/expr_builders.h"
#include "tests/core/lineprinter_fixture.h"
#include "tests/layout/layout_fixture.h"

namespace {

static_assert(std::is_same_v<decltype(&PrintTavix),
                             void (*)(ALGEB, PrintPutCharProc, PrintErrorProc, int, int, ALGEB, void *)>,
              "the printer takes the width and the flags before the procedure context");
static_assert(std::is_same_v<decltype(&hashinsert), ALGEB *(*)(ALGEB, ALGEB, ALGEB)>,
              "key, value, table");
static_assert(std::is_same_v<decltype(&CopyDAG), ALGEB (*)(ALGEB, DAGAllocator, void *)>);
static_assert(std::is_same_v<decltype(&HFloatToString), char *(*)(double, int, char *)>);
static_assert(COPY_FAILED == 2, "a failed copy is the word 2");

class CoreServices : public LayoutTest {};

struct RaisedError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Never returns: the throw carries the message out of IntegerValue, so the ADD_FAILURE after that
// call runs only when no error was raised.
ALGEB raise(const char *message, void *) { throw RaisedError(message); }

TEST_F(CoreServices, IntegerValueTakesWordsAndNodesUpToSixtyFourBits)
{
    EXPECT_EQ(IntegerValue(I(-5)), -5);
    // The magnitude of INT64_MIN, 2^63, is one more than the largest positive 64-bit value, so
    // reading it back exercises the very edge of the range.
    ALGEB big = NewInteger(INT64_MIN);
    ASSERT_TRUE(IsNode(big)) << "beyond the immediates a node";
    EXPECT_EQ(IntegerValue(big), INT64_MIN);
    // 10^27 needs four limbs of 10^9
    ALGEB huge = node(INTPOS, {0, 0, 0, 1});
    ErrorProcGuard guard(raise, nullptr);
    try {
        IntegerValue(huge);
        ADD_FAILURE() << "no error raised";
    } catch (const RaisedError &e) {
        EXPECT_STREQ(e.what(), "integer too large in context");
    }
}

// An allocator that serves no request, so the copy of f(x) has to give up as soon as it asks for
// memory.
ALGEB *refuse(void *, ALGEB) { return nullptr; }

TEST_F(CoreServices, ACopyThatCannotBeMadeIsTheFailureWord)
{
    EXPECT_EQ(CopyDAG(call("f", {N("x")}), refuse, nullptr), COPY_FAILED);
    EXPECT_EQ(CopyDAG(node(SDPOLY, {I(1)}), nullptr, nullptr), COPY_FAILED);
}

TEST_F(CoreServices, NodeConstructorsTakeHeaderTypeValues)
{
    ALGEB e = new3(HDR(EQUATION), N("x"), I(1));
    EXPECT_EQ(DAGTypeOf(e), EQUATION);
    EXPECT_EQ(DAGLength(e), 3u);
    EXPECT_EQ(naminstall("x"), DAGElem(e, 1)) << "names are unique";
}

TEST_F(CoreServices, ThePrinterWritesOneLineOfLanguageText)
{
    // A sum holds term and coefficient in turn, a product base and exponent. The words x, 1, y^2,
    // -3 therefore print as x-3*y^2, with the minus sign taken from the coefficient.
    Printed p = printTavix(sum({N("x"), I(1), prod({N("y"), I(2)}), I(-3)}));
    EXPECT_EQ(p.text, "x-3*y^2");
    EXPECT_TRUE(p.errors.empty());
}

TEST_F(CoreServices, HashTablesFindByWordAndForget)
{
    ALGEB table = newhashtab(256);
    ALGEB key = N("k");
    hashinsert(key, I(7), table);
    // The pointer leads to the entry's words, with the value in the second one. A missing key is
    // reported as HASH_NOT_FOUND, so compare with that before reading through the pointer.
    ALGEB *pair = search(key, table);
    ASSERT_NE(pair, HASH_NOT_FOUND);
    EXPECT_EQ(pair[1], I(7));
    hashdelete(key, table);
    EXPECT_EQ(search(key, table), HASH_NOT_FOUND);
}

TEST_F(CoreServices, AreasCountTheWordsTheyHandOutAndZeroThem)
{
    MemArea area;
    initarea(&area, 0, "count");
    ALGEB *w = WordAlloc(&area, 3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(area.total, 3u);
    // The three words joined by OR give 0 only if each of them is 0.
    EXPECT_EQ(w[0] | w[1] | w[2], 0u);
    freearea(&area);
    EXPECT_EQ(area.total, 0u);
}

} // namespace

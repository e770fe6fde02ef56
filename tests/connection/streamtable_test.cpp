// Stream-handler tables: bucket counts, the dispatch order, the unwrapping
// of kernel stream calls, and the names the tables keep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection/streamtable.h"
#include "core/errors.h"
#include "tests/core/expression_area_fixture.h"

namespace {

/* What the handlers saw: "handler:name:arguments" per call. */
struct Log {
    // One entry per handler call or reported error, in the order they happened, so a test can
    // check both who was called and how often.
    std::vector<std::string> calls;
    ALGEB lastArguments = 0;
};

// Writes an argument word as short text by walking it recursively: ImmInt(7) gives 7, a sequence
// of 1 and x gives (1,x), and a call of f on x gives f(x) because the sequence brings its own
// parentheses.
std::string word_text(ALGEB x)
{
    if (IsImmInt(x))
        return std::to_string((long long)ImmValue(x));
    if (IsNodeOfType(x, EXPSEQ)) {
        std::string s = "(";
        // Word 0 is the header and DAGLength counts it, so the elements run from 1 to the length
        // less one.
        for (ALGEB i = 1; i < DAGLength(x); i++)
            s += (i > 1 ? "," : "") + word_text(DAGElem(x, i));
        return s + ")";
    }
    if (IsNodeOfType(x, NAME))
        return NodeText(x);
    if (IsNodeOfType(x, FUNCTION))
        return word_text(DAGElem(x, 1)) + word_text(DAGElem(x, 2));
    // Any other type shows as a question mark, which makes a comparison fail visibly.
    return "?";
}

// Shared by all the handlers below. A handler that is not told the stream's name passes null,
// logged as a dash, so "gn:WARN:7" and "main:-:7" also show which kind of signature was used.
ALGEB record(void *data, const char *handler, const char *name, ALGEB arguments, int result)
{
    Log *log = static_cast<Log *>(data);
    log->calls.push_back(std::string(handler) + ":" + (name ? name : "-") + ":" + word_text(arguments));
    log->lastArguments = arguments;
    return ImmInt(result);
}

// The five handlers return the distinct numbers 1 to 5, so a dispatch's return value alone tells
// which one ran.
ALGEB mainHandler(void *d, ALGEB a) { return record(d, "main", nullptr, a, 1); }
ALGEB printHandler(void *d, ALGEB a) { return record(d, "print", nullptr, a, 2); }
ALGEB namedHandler(void *d, const char *n, ALGEB a) { return record(d, "gn", n, a, 3); }
ALGEB defaultHandler(void *d, ALGEB a) { return record(d, "default", nullptr, a, 4); }
ALGEB genericHandler(void *d, const char *n, ALGEB a) { return record(d, "generic", n, a, 5); }

// Puts an error in the same list as the calls, which lets a table row expect it like any handler.
// It returns 0, and the dispatch that failed gives 0 too.
ALGEB rememberError(const char *message, void *data)
{
    static_cast<Log *>(data)->calls.push_back(std::string("error:") + message);
    return 0;
}

class StreamTables : public ExpressionArea {
protected:
    // A kernel started by another test of this program leaves the result
    // handler's default table behind.
    void SetUp() override
    {
        ExpressionArea::SetUp();
        DeleteDefaultStreamTable();
        // Deleting empties the table but leaves the pointer set, so it is cleared by hand to reach
        // the state in which no default table exists.
        DefaultStreamTable = nullptr;
    }
    void TearDown() override
    {
        // Done before the base class takes down the expression area, in the reverse order of
        // SetUp.
        DeleteDefaultStreamTable();
        DefaultStreamTable = nullptr;
        ExpressionArea::TearDown();
    }
    static ALGEB name(const char *text) { return newLocalName(text, 0, GetNULL()); }
    // The number in new2 and new3 counts words with the header, so one element needs new2 and two
    // need new3.
    static ALGEB seq(ALGEB a) { return new2(HDR(EXPSEQ), a); }
    static ALGEB seq(ALGEB a, ALGEB b) { return new3(HDR(EXPSEQ), a, b); }
    static ALGEB call(const char *head, ALGEB args) { return newFUNCTION(name(head), args); }
};

TEST(StreamTableBuckets, PowersOfTwoFromSixteenUpToTwoToThe30)
{
    const struct {
        SWORD requested, buckets;
    } cases[] = {
        {-3, 16}, {0, 16}, {16, 16}, {17, 32}, {30, 32}, {50, 64},
        {(SWORD)1 << 30, (SWORD)1 << 30}, {0x7fffffff, (SWORD)1 << 30},
    };
    // Requests are rounded up to a power of two, so 17 gives 32 and 50 gives 64, with 16 as the
    // least. Rounding 0x7fffffff up would give two to the 31st, and the result is held at two to
    // the 30th.
    for (const auto &c : cases)
        EXPECT_EQ(StreamTableBuckets(c.requested), c.buckets) << c.requested;
}

TEST_F(StreamTables, TablesAreMadeWithTheRoundedBucketCount)
{
    EXPECT_EQ(CreateDefaultStreamTable(30)->main->buckets, 32);
    StreamTable *own = NewStreamTable(0);
    ASSERT_NE(own, nullptr);
    // A request for 0 buckets still gives a usable table, and one that is separate from the
    // default, so the test deletes it itself.
    EXPECT_EQ(own->main->buckets, 16);
    EXPECT_NE(own, DefaultStreamTable);
    DeleteStreamTable(own);
}

struct DispatchCase {
    const char *what;
    // Which of the five places are filled. Each row empties one more than the row before, while
    // the later places stay filled, so the expected winner has to be preferred over them.
    bool inMain, inGN, withDefault, withGeneric, withPrint;
    const char *expected;
};

TEST_F(StreamTables, DispatchTriesEachPlaceInTurn)
{
    const DispatchCase cases[] = {
        {"main table first", true, true, true, true, true, "main:-:7"},
        {"then the generic-name table, with the name", false, true, true, true, true, "gn:WARN:7"},
        {"then the default handler", false, false, true, true, true, "default:-:7"},
        {"then the generic handler, with the name", false, false, false, true, true, "generic:WARN:7"},
        {"then the PRINT handler", false, false, false, false, true, "print:-:7"},
        {"then an error", false, false, false, false, false,
         "error:no PRINT stream handler installed"},
    };
    for (const DispatchCase &c : cases) {
        StreamTable *table = NewStreamTable(16);
        if (c.inMain)
            AddStreamHandler(table, "WARN", mainHandler);
        if (c.inGN)
            AddGNStreamHandler(table, "WARN", namedHandler);
        if (c.withDefault)
            SetDefaultStreamHandler(table, defaultHandler);
        if (c.withGeneric)
            SetGenericStreamHandler(table, genericHandler);
        // The last resort is an ordinary entry of the main table under the name PRINT. It is found
        // only by a second lookup, since the stream dispatched is WARN.
        if (c.withPrint)
            AddStreamHandler(table, "PRINT", printHandler);
        // Declared before the guard, so that the guard is destroyed first and the error procedure
        // no longer points at the log when it goes.
        Log log;
        ErrorProcGuard guard(rememberError, &log);
        DispatchStream(table, "WARN", ImmInt(7), &log);
        // Fatal, because the next line reads the first entry. Exactly one call also shows that
        // dispatching stops at the first place that has a handler.
        ASSERT_EQ(log.calls.size(), 1u) << c.what;
        EXPECT_EQ(log.calls[0], c.expected) << c.what;
        DeleteStreamTable(table);
    }
}

TEST_F(StreamTables, NullTableMeansTheDefaultAndNullNameMeansPrint)
{
    Log log;
    {
        ErrorProcGuard guard(rememberError, &log);
        // With no default table, adding gives null and reports nothing; the single error in the
        // expected list comes from the dispatch below.
        EXPECT_EQ(AddStreamHandler(nullptr, "PRINT", printHandler), nullptr) << "no default table yet";
        EXPECT_EQ(DispatchStream(nullptr, "PRINT", ImmInt(1), &log), 0u);
    }
    CreateDefaultStreamTable(50);
    AddStreamHandler(nullptr, "PRINT", printHandler);
    AddStreamHandler(nullptr, "WARN", mainHandler);
    EXPECT_EQ(DispatchStream(nullptr, nullptr, ImmInt(2), &log), ImmInt(2));
    // The INTERFACE_ prefix is taken off before the lookup, and a name without it is used as it
    // stands, so both calls reach the WARN handler.
    EXPECT_EQ(DispatchInterfaceStream(nullptr, "INTERFACE_WARN", ImmInt(3), &log), ImmInt(1));
    EXPECT_EQ(DispatchInterfaceStream(nullptr, "WARN", ImmInt(4), &log), ImmInt(1));
    const std::vector<std::string> expected = {"error:no PRINT stream handler installed",
                                                "print:-:2", "main:-:3", "main:-:4"};
    EXPECT_EQ(log.calls, expected);
}

TEST_F(StreamTables, NamesAreCopiedAndReplacedInPlace)
{
    StreamTable *table = NewStreamTable(16);
    std::string temporary = "STATUS";
    const char *stored = AddStreamHandler(table, temporary.c_str(), mainHandler);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, temporary.c_str());
    // The new text has the same length, so it overwrites the characters in place. A table that had
    // kept the caller's pointer would now find its entry under XXXXXX.
    temporary.assign("XXXXXX");
    EXPECT_EQ(LookUpStreamHandler(table, "STATUS"), mainHandler);
    EXPECT_EQ(LookUpStreamHandler(table, "XXXXXX"), nullptr);

    EXPECT_EQ(AddStreamHandler(table, "STATUS", printHandler), stored) << "replacing keeps the copy";
    EXPECT_EQ(LookUpStreamHandler(table, "STATUS"), printHandler);
    // A null handler removes the entry: 1 says there was one, and the repeated call gives 0
    // because nothing is left.
    EXPECT_EQ(ReplaceStreamHandler(table, "STATUS", nullptr), 1u);
    EXPECT_EQ(LookUpStreamHandler(table, "STATUS"), nullptr);
    EXPECT_EQ(ReplaceStreamHandler(table, "STATUS", nullptr), 0u);
    EXPECT_NE(ReplaceStreamHandler(table, "STATUS", mainHandler), (ALGEB)0) << "a fresh copy";
    EXPECT_EQ(LookUpStreamHandler(table, "STATUS"), mainHandler);
    DeleteStreamTable(table);
}

TEST_F(StreamTables, RecreatingTheDefaultTableStartsEmpty)
{
    CreateDefaultStreamTable(16);
    AddStreamHandler(nullptr, "PRINT", printHandler);
    AddGNStreamHandler(nullptr, "ZKR", namedHandler);
    SetDefaultStreamHandler(nullptr, defaultHandler);
    // Creating the table again clears all three kinds of handler, not just the main table, and
    // DefaultStreamTable points at the result.
    StreamTable *again = CreateDefaultStreamTable(16);
    EXPECT_EQ(again, DefaultStreamTable);
    EXPECT_EQ(LookUpStreamHandler(nullptr, "PRINT"), nullptr);
    EXPECT_EQ(again->generic, nullptr);
    EXPECT_EQ(again->defaultHandler, nullptr);
    DeleteDefaultStreamTable();
    // After deletion the structure can still be read but has no main table, and adding to it gives
    // null, as when no default table was ever made.
    EXPECT_EQ(DefaultStreamTable->main, nullptr);
    EXPECT_EQ(AddStreamHandler(nullptr, "PRINT", printHandler), nullptr);
}

TEST_F(StreamTables, StreamDAGUnwrapsTheKernelsCalls)
{
    CreateDefaultStreamTable(16);
    // The only handler installed, and one that is told the stream's name, so the log shows which
    // name the unwrapping arrived at.
    SetGenericStreamHandler(nullptr, genericHandler);
    ALGEB x = name("x");
    const struct {
        const char *what;
        ALGEB expression;
        const char *expected;
    } cases[] = {
        {"a plain expression is PRINT of itself", x, "generic:PRINT:x"},
        {"PRINT of one plain element keeps its sequence", call("INTERFACE_PRINT", seq(x)),
         "generic:PRINT:(x)"},
        {"RESULT of one stream call is that stream",
         call("INTERFACE_RESULT", seq(call("INTERFACE_WARN", seq(ImmInt(1), x)))), "generic:WARN:(1,x)"},
        {"nesting goes on through PRINT and RESULT",
         call("INTERFACE_PRINT", seq(call("INTERFACE_RESULT", seq(call("INTERFACE_CHAR", seq(x)))))),
         "generic:CHAR:(x)"},
        {"RESULT of two arguments is not unwrapped",
         call("INTERFACE_RESULT", seq(call("INTERFACE_WARN", seq(x)), x)), "generic:RESULT:(INTERFACE_WARN(x),x)"},
        {"other streams are not unwrapped", call("INTERFACE_WARN", seq(call("INTERFACE_PRINT", seq(x)))),
         "generic:WARN:(INTERFACE_PRINT(x))"},
        {"a call of another name is a plain expression", call("f", seq(x)), "generic:PRINT:f(x)"},
    };
    for (const auto &c : cases) {
        Log log;
        // A PRINT holding a RESULT holding a CHAR of x is peeled twice and arrives as CHAR with
        // (x). Peeling stops when the sequence has more than one element, when that element is no
        // stream call, or when the outer stream is neither PRINT nor RESULT.
        StreamDAG(nullptr, c.expression, &log);
        ASSERT_EQ(log.calls.size(), 1u) << c.what;
        EXPECT_EQ(log.calls[0], c.expected) << c.what;
    }
}

} // namespace

// Memory that runs out anywhere in a call that shows a result or reads one:
// the character device at a width and in program text, the LaTeX device,
// the text of a selection, the display conversion, the parser and the .m
// reader, each over inputs that reach most of their code. Each request in
// turn is made to fail, first those of the layout's own allocator, then those
// of what C++ allocates, until a call makes no more. The call then ends with
// its documented error, no exception leaves it, nothing it leaves behind
// (error procedures, the separator, caches, tables) changes the next call,
// which gives the whole result again. After each sweep nothing is leaked,
// where the sanitizer can tell; freed memory used is its to find.
//
// Left out: memory of expression nodes and memory areas, whose exhaustion
// ends the process by design, and what the parser takes with malloc (its
// tokens and stacks), which no switch here refuses.
#include <stdlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dotm_reader.h"
#include "layout/latex.h"
#include "tests/core/expr_builders.h"
#include "tests/failing_heap.h"
#include "tests/layout/latex_run.h"
#include "tests/layout/layout_fixture.h"
#include "tests/layout/layout_run.h"

#if defined(__SANITIZE_ADDRESS__)
#define TAVIX_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVIX_LEAK_CHECKS 1
#endif
#endif
#ifdef TAVIX_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Whether memory is leaked now, where the sanitizer can tell (its report
// names the blocks); the check at the program's end would not say which case.
bool leaking()
{
#ifdef TAVIX_LEAK_CHECKS
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

// What one call gave: its code (0 when it has none), its text, the errors it
// reported.
struct Outcome {
    int code = 0;
    std::string text;
    std::vector<std::string> errors;
    bool null = false;

    bool operator==(const Outcome &o) const
    {
        return code == o.code && text == o.text && errors == o.errors && null == o.null;
    }
};

std::string show(const Outcome &o)
{
    std::string s = "code " + std::to_string(o.code) + (o.null ? ", null" : "") + ", text \"" + o.text + "\"";
    for (const std::string &e : o.errors) s += ", error \"" + e + "\"";
    return s;
}

struct Input {
    const char *name;
    std::string statement;
    const char *shows;   // what its rows on the character device hold
    ALGEB (*build)() = nullptr;   // the expression, when the parser would not share its parts
};

const char *const sharedText = "g(\"sssssssssssssssssssss\")";

std::vector<Input> allInputs()
{
    std::string longSum = "x1^2";
    for (int i = 2; i <= 30; i++) longSum += " + x" + std::to_string(i) + "^2";
    const std::string shared = sharedText;
    return {
        {"a fraction", "(a + b)/(c - d)", "-----\n"},
        {"a sum that breaks over lines", longSum, "\n         + x23"},
        {"a matrix", "MATRIX([[1/2, x], [y, 3]])", "[ y     3]"},
        {"a piecewise", "PIECEWISE([x, x < 0], [-x, 0 <= x])", "{"},
        {"a procedure", "proc(x) local y; y := x^2; if 1 < y then y else 0 end if end proc", "end proc"},
        {"a labelled result with shared parts", "h(" + shared + ", " + shared + ", " + shared + ", " + shared + ")",
         "%1 :=", [] {
             const ALGEB s = parsed(sharedText);
             return call("h", {s, s, s, s});
         }},
        {"an integral with bounds", "Int(f(x)/(1 + x^2), x = 0 .. infinity)", "infinity"},
    };
}

int collect(void *data, int ch)
{
    FailingHeap::Served served;
    static_cast<std::string *>(data)->push_back((char)ch);
    return 0;
}

// A colour slot change, as a mark in the text.
int collectColour(void *data, int slot)
{
    FailingHeap::Served served;
    *static_cast<std::string *>(data) += "<" + std::to_string(slot) + ">";
    return 0;
}

Outcome cells(ALGEB expr, int width, bool colour = false)
{
    XPPArgs args;
    DefaultXPPArgs(1, &args, nullptr);
    args.pageWidth = width;
    Outcome o;
    std::string text;
    o.code = xppChar(expr, &args, collect, collectColour, colour, &text);
    FailingHeap::Served served;
    o.text = text;
    return o;
}

Outcome latex(ALGEB expr)
{
    XPPArgs args;
    DefaultXPPArgs(3, &args, nullptr);
    args.pageWidth = 200;
    Outcome o;
    std::string text;
    o.code = xppLaTeX(expr, &args, 0, collect, &text);
    FailingHeap::Served served;
    o.text = text;
    return o;
}

// The text of a selection of all of the result, laid out beforehand.
Outcome regionText(FmtInfo *ctx)
{
    ctx->selectionRect = {0, 0, 100000, 100000};
    char *t = xpp_render_as_text(ctx);
    FailingHeap::Served served;
    Outcome o;
    o.null = !t;
    if (t) o.text = t;
    free(t);
    return o;
}

Outcome denormalized(ALGEB expr)
{
    ALGEB shown = PrintDenormalize(expr);
    FailingHeap::Served served;
    Outcome o;
    o.text = dotMOf(shown);
    return o;
}

void servedLexError(void *user, int64_t position, const char *message)
{
    FailingHeap::Served served;
    lexError(user, position, message);
}

Outcome parsedText(const std::string &statement)
{
    TextParser *tp;
    {
        FailingHeap::Served served;
        tp = new TextParser(statement + ";");
        tp->P.error = servedLexError;
    }
    ALGEB x = tp->next();
    FailingHeap::Served served;
    Outcome o;
    o.null = !x;
    if (x) o.text = dotMOf(x);
    o.errors = tp->source.errors;
    delete tp;
    return o;
}

Outcome readDotM(const std::string &text)
{
    struct Source {
        DotMText text;
        std::vector<std::string> errors;
    } s{{text.data(), text.size(), 0}, {}};
    auto onError = [](void *data, int64_t, const char *message) {
        FailingHeap::Served served;
        static_cast<Source *>(data)->errors.push_back(message);
    };
    int64_t counter = 0, position = 0;
    ALGEB x = ParseDotM(DotMTextGetChar, [](void *, int64_t) {}, onError, nullptr, 0, nullptr, 0, &counter,
                        &position, &s.text, &s);
    FailingHeap::Served served;
    Outcome o;
    o.null = !x;
    if (IsNodeOfType(x, ERROR)) o.text = std::string("ERROR: ") + NodeText(DAGElem(x, 1));
    else if (x) o.text = dotMOf(x);
    o.errors = s.errors;
    return o;
}

class ExhaustedMemory : public LatexTest {};

// What an entry is called on: the expression, its statement, its .m text,
// and a context that holds its layout.
struct Subject {
    ALGEB expr;
    std::string statement, dotm;
    FmtInfo *laidOut;
};

// One entry: the call, and whether an outcome of a call that ran out is
// what its documentation allows.
struct Entry {
    const char *name;
    std::function<Outcome(const Subject &)> call;
    std::function<bool(const Outcome &got, const Outcome &whole)> allowed;
    bool firstInputOnly = false;   // the same work whatever the input
};

bool prefixOf(const std::string &part, const std::string &whole) { return whole.compare(0, part.size(), part) == 0; }

TEST_F(ExhaustedMemory, EveryRequestThatFailsEndsTheCallAsDocumentedAndTheNextCallIsWhole)
{
    const auto outOfMemoryOr = [](const Outcome &got, const Outcome &whole) {
        return got == whole || (got.code == XPP_OUT_OF_MEMORY && prefixOf(got.text, whole.text));
    };
    const std::vector<Entry> entries = {
        {"cells at width 79", [](const Subject &s) { return cells(s.expr, 79); }, outOfMemoryOr},
        {"cells at width 79 in colour",
         [](const Subject &s) { return cells(s.expr, 79, true); },
         outOfMemoryOr},
        {"cells at width -79", [](const Subject &s) { return cells(s.expr, -79); }, outOfMemoryOr},
        /* The writer's own records are made as the lines are written: what
           was written before one failed stays written, as after a stop. */
        {"LaTeX", [](const Subject &s) { return latex(s.expr); },
         outOfMemoryOr},
        /* Fonts that could not be read, for want of memory too, are read
           again by the next call. */
        {"LaTeX reading its fonts",
         [](const Subject &s) {
             latexForgetFonts();
             return latex(s.expr);
         },
         [](const Outcome &got, const Outcome &whole) {
             return got == whole || (got.code == XPP_FONTS_UNAVAILABLE && got.text.empty()) ||
                    (got.code == XPP_OUT_OF_MEMORY && prefixOf(got.text, whole.text));
         },
         true},
        {"region text", [](const Subject &s) { return regionText(s.laidOut); },
         [](const Outcome &got, const Outcome &whole) { return got == whole || (got.null && got.text.empty()); }},
        {"display conversion", [](const Subject &s) { return denormalized(s.expr); },
         [](const Outcome &got, const Outcome &whole) { return got == whole; }},
        {"parser", [](const Subject &s) { return parsedText(s.statement); },
         [](const Outcome &got, const Outcome &whole) {
             return got == whole ||
                    (got.null && got.errors.size() == 1 &&
                     (got.errors[0] == "memory exhausted" || got.errors[0] == "could not allocate memory for parser" ||
                      got.errors[0] == "could not allocate memory for tokens in parser"));
         }},
        {".m reader", [](const Subject &s) { return readDotM(s.dotm); },
         [](const Outcome &got, const Outcome &whole) {
             return got == whole ||
                    (got.errors == std::vector<std::string>{"out of memory"} && got.text == "ERROR: out of memory");
         }},
    };
    const int depth = ErrorProcDepth();
    const std::vector<Input> inputs = allInputs();
    for (const Input &input : inputs) {
        const ALGEB expr = input.build ? input.build() : parsed(input.statement);
        ASSERT_NE(expr, 0u) << input.name;
        const std::string before = dotMOf(expr);
        FmtInfo *ctx = newFmtInfo(nullptr);
        ASSERT_EQ(FormatDAG(ctx, expr, nullptr), (XPPErrorCode)XPP_OK) << input.name;
        const Subject subject{expr, input.statement, before, ctx};
        for (const Entry &entry : entries) {
            if (entry.firstInputOnly && &input != &inputs.front()) continue;
            entry.call(subject);   /* what is made once in the process, made */
            const Outcome whole = entry.call(subject);
            ASSERT_TRUE(whole.code == 0 && !whole.null && whole.errors.empty()) << input.name << ", " << entry.name
                                                                                << ": " << show(whole);
            if (entry.name == std::string("cells at width 79")) {
                EXPECT_NE(whole.text.find(input.shows), std::string::npos) << input.name << ": " << whole.text;
            }
            for (bool heap : {false, true}) {
                for (long grant = 0;; grant++) {
                    const std::string at = std::string(input.name) + ", " + entry.name + ", " +
                                           (heap ? "C++ heap" : "layout memory") + " after " +
                                           std::to_string(grant) + " requests";
                    Outcome got;
                    bool thrown = false, ranOut;
                    {
                        std::optional<FailingHeap> failingHeap;
                        std::optional<FailingMemory> failingLayout;
                        if (heap) failingHeap.emplace(grant);
                        else failingLayout.emplace(grant);
                        try {
                            got = entry.call(subject);
                        } catch (...) {
                            thrown = true;
                        }
                        ranOut = heap ? failingHeap->ran_out() : failingLayout->ran_out();
                    }
                    EXPECT_FALSE(thrown) << at << ": an exception left the call";
                    EXPECT_EQ(ErrorProcDepth(), depth) << at;
                    EXPECT_EQ(getSeqSeparator(), 153) << at;
                    if (!ranOut) {
                        EXPECT_EQ(got, whole) << at << ": " << show(got);
                        break;
                    }
                    EXPECT_TRUE(entry.allowed(got, whole)) << at << ": " << show(got) << "\nwhole: " << show(whole);
                    const Outcome again = entry.call(subject);
                    EXPECT_EQ(again, whole) << at << ", called again: " << show(again);
                    if (HasFailure()) return;
                    ASSERT_LT(grant, 200000) << at;
                }
                ASSERT_FALSE(leaking()) << input.name << ", " << entry.name << ", "
                                        << (heap ? "C++ heap" : "layout memory");
            }
        }
        deleteFmtInfo(ctx);
        EXPECT_EQ(dotMOf(expr), before) << input.name;
    }
}

} // namespace

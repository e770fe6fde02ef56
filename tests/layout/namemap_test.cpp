/*
 * Checks how names are turned into a style and a text: which map lines are accepted, what the
 * default map holds, how decorated names are rebuilt, and when entries are replaced or forgotten.
 * Tests fill the map by loading the defaults or adding single lines, then mostly read it back
 * through one helper that folds return code, style and text into a string a table can hold. The
 * map outlives a single test and belongs to no context, so the fixture empties it on both sides of
 * each one.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layout/namemap.h"
#include "tests/host/scoped_locale.h"
#include "tests/layout/test_devices.h"

namespace {

enum { GRAPHIC = PROBE_KIND };

// Holds one context with a probe device and one built on a null device, since the same name can be
// mapped for one and not for the other.
struct NameMapTest : ::testing::Test {
    TestContext graphic{&MetricProbeDevice};
    TestContext chars{nullptr};
    void SetUp() override { XPPFreeNameMap(); }
    void TearDown() override { XPPFreeNameMap(); }
    /* "style:text", or "-1:text" / "-1" for not mapped. */
    std::string Look(const char *name, int use, int device = GRAPHIC)
    {
        const char *text = nullptr;
        // No expected string uses style 99, so a lookup that succeeds without setting the style
        // shows up as "99:" in the failure.
        int style = 99;
        FmtInfo *ctx = device == XPP_DEVICE_CHAR ? chars.get() : graphic.get();
        int r = XPPNameMapLookup(ctx, name, use, &text, &style);
        // A text alongside a failure means the name has an entry, but not for this use: after
        // "foo,fn SYM f" the variable side gives "-1:foo", while an unknown name gives plain "-1".
        if (r != 0) return text ? "-1:" + std::string(text) : "-1";
        return std::to_string(style) + ":" + text;
    }
};

// Case matters ("Pi" gives p, "PI" gives P). A leading underscore and trailing digits or tilde are
// carried over to the mapped text, so "alpha12~" becomes "a12~", but other trailing letters make a
// different name, as in "alphabet". The character device refuses "alpha" yet still maps the
// INTERFACE_ names, and a use of 3 matches neither side.
TEST_F(NameMapTest, DefaultLookups)
{
    EXPECT_EQ(XPPLoadDefaultNameMap(), 0);
    const int F = XPP_NAME_FUNCTION, V = XPP_NAME_VARIABLE;
    struct Case {
        const char *name;
        int use;
        int device;
        const char *expect;
    } cases[] = {
        {"alpha", V, GRAPHIC, "2:a"},
        {"sin", F, GRAPHIC, "0:sin"},
        {"Pi", V, GRAPHIC, "2:p"},
        {"PI", V, GRAPHIC, "2:P"},
        {"Zeta", V, GRAPHIC, "2:z"},
        {"aleph", V, GRAPHIC, "2:\xC0"},
        {"Re", F, GRAPHIC, "2:\xC2"},
        {"UNKNOWN", V, GRAPHIC, "3:?"},
        {"%??", V, GRAPHIC, "3:?"},
        {"%?", F, GRAPHIC, "0:?"},
        {"alpha~", V, GRAPHIC, "2:a~"},
        {"_beta2", V, GRAPHIC, "2:_b2"},
        {"alpha12~", F, GRAPHIC, "2:a12~"},
        {"_sin", F, GRAPHIC, "0:_sin"},
        {"x", V, GRAPHIC, "-1"},
        {"x1", V, GRAPHIC, "-1"},
        {"12", V, GRAPHIC, "-1"},
        {"_", V, GRAPHIC, "-1"},
        {"~", V, GRAPHIC, "-1"},
        {"alphabet", V, GRAPHIC, "-1"},
        {"alpha", V, XPP_DEVICE_CHAR, "-1"},
        {"alpha", 3, GRAPHIC, "-1"},
        {"INTERFACE_PLOT", V, XPP_DEVICE_CHAR, "0:PLOT"},
        {"INTERFACE_PLOT3D", F, XPP_DEVICE_CHAR, "0:PLOT3D"},
        {"INTERFACE_PLOT3D", V, GRAPHIC, "0:PLOT3D"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Look(c.name, c.use, c.device), c.expect) << c.name << " use " << c.use << " device " << c.device;
}

TEST_F(NameMapTest, LongNamesAreNotMapped)
{
    // 64 bytes is the longest name that can be found. The longer line is still accepted, so a zero
    // from adding does not prove that the name will map.
    std::string name64(64, 'q'), name65(65, 'q');
    ASSERT_EQ(XPPNameMapAddLine((name64 + " BOLD").c_str()), 0);
    ASSERT_EQ(XPPNameMapAddLine((name65 + " BOLD").c_str()), 0);
    EXPECT_EQ(Look(name64.c_str(), XPP_NAME_VARIABLE), "3:" + name64);
    EXPECT_EQ(Look(name65.c_str(), XPP_NAME_VARIABLE), "-1");
}

// A line is a name, an optional use after a comma, a style word and an optional text that defaults
// to the name. Only the last comma can introduce a use, so "a,b,fn" names "a,b", and a comma in
// first place belongs to the name. An octal escape takes at most three digits: "\1012" is A
// followed by 2. Zero and 777, which is 511 and too big for a byte, refuse the whole line.
TEST_F(NameMapTest, LineSyntax)
{
    struct Case {
        const char *line;
        int accepted;
        const char *name;      /* looked up afterwards, or null */
        const char *asFunction;
        const char *asVariable;
    } cases[] = {
        {"", 1, nullptr, nullptr, nullptr},
        {"   # a comment", 1, nullptr, nullptr, nullptr},
        {"foo,fn SYM f", 1, "foo", "2:f", "-1:foo"},
        {"goo,function ital g", 1, "goo", "1:g", "-1:goo"},
        {"hoo,var Normal h", 1, "hoo", "-1:hoo", "0:h"},
        {"ioo,variable VARIABLE", 1, "ioo", "-1:ioo", "1:ioo"},
        {"joo,fun SYM j", 0, "joo", "-1", "-1"},
        {"koo", 0, "koo", "-1", "-1"},
        {"  koo   ", 0, "koo", "-1", "-1"},
        {"loo plain l", 0, "loo", "-1", "-1"},
        {"moo BOLD", 1, "moo", "3:moo", "3:moo"},
        {"noo BOLD   \t", 1, "noo", "3:noo", "3:noo"},
        {"\t ooo NUM \\101\\\\x\\qy  ", 1, "ooo", "0:A\\xy", "0:A\\xy"},
        {"poo SYM \\1012", 1, "poo", "2:A2", "2:A2"},
        {"qoo SYM \\0", 0, "qoo", "-1", "-1"},
        {"roo SYM \\777", 0, "roo", "-1", "-1"},
        {",a BOLD", 1, ",a", "3:,a", "3:,a"},
        {"a,b,fn BOLD", 1, "a,b", "3:a,b", "-1:a,b"},
        {"soo sym two words", 1, "soo", "2:two words", "2:two words"},
    };
    for (const Case &c : cases) {
        // The table's flag is 1 for accepted, whereas the function returns 0 for it, hence the
        // comparison on both sides.
        EXPECT_EQ(XPPNameMapAddLine(c.line) == 0, c.accepted != 0) << c.line;
        if (!c.name) continue;
        EXPECT_EQ(Look(c.name, XPP_NAME_FUNCTION), c.asFunction) << c.line;
        EXPECT_EQ(Look(c.name, XPP_NAME_VARIABLE), c.asVariable) << c.line;
    }
}

/* The style word folds by ASCII, whatever locale the embedding program
   chose: in Turkish, tolower('I') is a dotless i (or I itself in UTF-8),
   and a map written as "ITALIC" would lose every such line. */
TEST_F(NameMapTest, StyleWordsFoldAlikeInEveryLocale)
{
    struct Case {
        const char *line;
        const char *name;
        const char *expect;
    } cases[] = {
        {"qa ITALIC", "qa", "1:qa"},
        {"qb Ital", "qb", "1:qb"},
        {"qc VARIABLE", "qc", "1:qc"},
        {"qd NORMAL", "qd", "0:qd"},
        {"qe SYMBOL e", "qe", "2:e"},
        {"qf BOLD", "qf", "3:qf"},
    };
    const std::vector<const char *> locales = testlocale::Available();
    if (locales.empty()) GTEST_SKIP() << "no foreign locale on this host";
    for (const char *locale : locales) {
        testlocale::Scoped scope(locale);
        // Entries left from the previous locale would answer the lookups below even if this
        // locale's lines had stored nothing.
        XPPFreeNameMap();
        for (const Case &c : cases) {
            EXPECT_EQ(XPPNameMapAddLine(c.line), 0) << c.line << " in " << locale;
            EXPECT_EQ(Look(c.name, XPP_NAME_VARIABLE), c.expect) << c.line << " in " << locale;
        }
    }
}

TEST_F(NameMapTest, LaterLinesOverrideOneSide)
{
    ASSERT_EQ(XPPLoadDefaultNameMap(), 0);
    // A line with a use replaces that side alone, so the variable keeps its default; the later
    // line without one replaces both, and its missing text falls back to the name.
    ASSERT_EQ(XPPNameMapAddLine("alpha,fn BOLD A"), 0);
    EXPECT_EQ(Look("alpha", XPP_NAME_FUNCTION), "3:A");
    EXPECT_EQ(Look("alpha", XPP_NAME_VARIABLE), "2:a");
    ASSERT_EQ(XPPNameMapAddLine("alpha NORM"), 0);
    EXPECT_EQ(Look("alpha", XPP_NAME_FUNCTION), "0:alpha");
    EXPECT_EQ(Look("alpha", XPP_NAME_VARIABLE), "0:alpha");
}

TEST_F(NameMapTest, LoadOnceUntilFreed)
{
    EXPECT_EQ(XPPLoadDefaultNameMap(), 0);
    ASSERT_EQ(XPPNameMapAddLine("alpha BOLD"), 0);
    // Loading again reports success but leaves the map alone, so the BOLD line survives; only
    // freeing makes the next load read the defaults again.
    EXPECT_EQ(XPPLoadDefaultNameMap(), 0);
    EXPECT_EQ(Look("alpha", XPP_NAME_VARIABLE), "3:alpha") << "a second load must not reload";
    XPPFreeNameMap();
    EXPECT_EQ(Look("alpha", XPP_NAME_VARIABLE), "-1");
    EXPECT_EQ(XPPLoadDefaultNameMap(), 0);
    EXPECT_EQ(Look("alpha", XPP_NAME_VARIABLE), "2:a");
}

TEST_F(NameMapTest, DecoratedTextsAreBuiltInTheAskingContext)
{
    ASSERT_EQ(XPPLoadDefaultNameMap(), 0);
    // Read after the load, so that only the lookups can move the total.
    ALGEB before = graphic->fmtArea.total;
    EXPECT_EQ(Look("alpha", XPP_NAME_VARIABLE), "2:a");
    EXPECT_EQ(graphic->fmtArea.total, before) << "an exact name gives the map's own text";
    EXPECT_EQ(Look("beta12", XPP_NAME_VARIABLE), "2:b12");
    EXPECT_GT(graphic->fmtArea.total, before);

    const char *text = nullptr;
    int style = 0;
    // An exact name needs no context, because its text comes straight from the map.
    EXPECT_EQ(XPPNameMapLookup(nullptr, "alpha", XPP_NAME_VARIABLE, &text, &style), 0);
    EXPECT_STREQ(text, "a");
    EXPECT_EQ(XPPNameMapLookup(nullptr, "beta12", XPP_NAME_VARIABLE, &text, &style), -1)
        << "without a context there is no area for the rebuilt text";
}

TEST_F(NameMapTest, HashTakesBytesAsSigned)
{
    EXPECT_EQ(NameMapHash(""), 0u);
    // Each step shifts the hash left by one and xors in the next byte: 194 ^ 98 = 160.
    EXPECT_EQ(NameMapHash("ab"), (97u << 1) ^ 98u);
    // The byte is widened with its sign, so 0xC0 counts as -64; an unsigned reading would give
    // 0xC0 instead.
    EXPECT_EQ(NameMapHash("\xC0"), 0xFFFFFFC0u);
    /* a byte above 127 still finds its own entry */
    ASSERT_EQ(XPPNameMapAddLine("\xC0 BOLD x"), 0);
    EXPECT_EQ(Look("\xC0", XPP_NAME_VARIABLE), "3:x");
}

/* Names are turned away by their first and last bytes before any hashing:
   whatever those bytes, an added name is found, exactly and decorated, and
   a name that only shares them is not; freeing forgets them all. */
TEST_F(NameMapTest, EveryAddedNameIsFoundByItsEnds)
{
    ASSERT_EQ(XPPNameMapAddLine("q BOLD Q"), 0);
    ASSERT_EQ(XPPNameMapAddLine("\xC3\xA9t\xC3\xA9 BOLD e"), 0);
    ASSERT_EQ(XPPNameMapAddLine("\x7F\xFF BOLD f"), 0);
    ASSERT_EQ(XPPNameMapAddLine("Ab_c BOLD g"), 0);
    // Decorated names must be judged by the ends of the bare name: "_q12~" starts and ends with
    // other bytes than "q". 0xC1 differs from 'A' (0x41) by 128. Some literals are split because a
    // following hex digit, such as the b after \xC1, would be read as part of the escape.
    struct Case {
        const char *name;
        const char *expect;
    } cases[] = {
        {"q", "3:Q"},
        {"_q12~", "3:_Q12~"},
        {"\xC3\xA9t\xC3\xA9", "3:e"},
        {"\xC3\xA9t\xC3\xA9" "2", "3:e2"},
        {"\x7F\xFF", "3:f"},
        {"Ab_c", "3:g"},
        {"_Ab_c3", "3:_g3"},
        {"\xC3\xA9\xC3\xA9", "-1"},   /* the same ends, another name */
        {"\xC1" "b_c", "-1"},          /* a first byte equal modulo 128 */
        {"Ab_", "-1"},
        {"b_c", "-1"},
    };
    for (const Case &c : cases) EXPECT_EQ(Look(c.name, XPP_NAME_VARIABLE), c.expect) << c.name;
    XPPFreeNameMap();
    EXPECT_EQ(Look("q", XPP_NAME_VARIABLE), "-1");
    // Adding to the emptied map must bring back only the new name, not the one freed before it.
    ASSERT_EQ(XPPNameMapAddLine("r BOLD R"), 0);
    EXPECT_EQ(Look("q", XPP_NAME_VARIABLE), "-1");
    EXPECT_EQ(Look("r", XPP_NAME_VARIABLE), "3:R");
}

} // namespace

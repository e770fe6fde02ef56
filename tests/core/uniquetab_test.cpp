// The unique name and string tables.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/uniquetab.h"
#include "tests/core/expression_area_fixture.h"

namespace {

// The tests install texts as names and strings and check that equal texts of one kind lead to one
// node, while different texts, kinds or hashes lead to different ones. naminstall, strinstall and
// InstallText begin from a text, InstallNode enters a node already made, and InstallUnique takes
// the hash from its caller, so that collisions can be forced. The exact entry counts rely on the
// tables being empty when a test starts. The per-thread test stands outside this fixture, because
// its switch cannot be undone within the process.
class UniqueTables : public ExpressionArea {};

TEST_F(UniqueTables, OneNodePerTextAndType)
{
    ALGEB n = naminstall("x");
    EXPECT_EQ(naminstall("x"), n);
    EXPECT_EQ(InstallText("x", HDR(NAME)), n);
    // InstallText accepts either a shifted header word or the bare type number.
    EXPECT_EQ(InstallText("x", NAME), n);
    ALGEB s = strinstall("x");
    EXPECT_NE(s, n) << "names and strings have tables of their own";
    EXPECT_EQ(strinstall("x"), s);
    EXPECT_EQ(InstallText("x", HDR(STRING)), s);
    EXPECT_EQ(InstallText("x", HDR(FUNCTION)), s) << "any type but NAME means STRING";
    EXPECT_EQ(DAGTypeOf(n), NAME);
    EXPECT_EQ(DAGTypeOf(s), STRING);
    EXPECT_EQ(getNametab(), lumoEngineState.nametab);
    EXPECT_EQ(getStrtab(), lumoEngineState.strtab);
    // The repeated installs above must have found the one entry rather than added another.
    EXPECT_EQ(hashcount(getNametab()), 1u);
    EXPECT_EQ(hashcount(getStrtab()), 1u);
}

TEST_F(UniqueTables, NodeLayoutAndLength)
{
    // Three words come first: header, value and attributes. The text follows with its ending NUL,
    // rounded up to whole words. With 64-bit words, seven letters and the NUL fill one word, for a
    // length of 4; the eighth letter pushes the NUL into a second, for 5.
    struct Case { const char *text; ALGEB length; } cases[] = {
        {"", 4},
#if TVX_WORD_BITS == 64
        {"abcdefg", 4}, {"abcdefgh", 5}, {"abcdefghijklmno", 5}, {"abcdefghijklmnop", 6},
#else
        {"abc", 4}, {"abcd", 5}, {"abcdefg", 5}, {"abcdefgh", 6},
#endif
    };
    for (const Case &c : cases) {
        for (ALGEB x : {naminstall(c.text), strinstall(c.text)}) {
            EXPECT_EQ(DAGLength(x), c.length) << c.text;
            EXPECT_EQ(DAGElem(x, 1), 0u) << "no value";
            EXPECT_EQ(DAGElem(x, 2), GetNULL()) << "no attributes";
            EXPECT_STREQ(NodeText(x), c.text);
        }
    }
}

TEST_F(UniqueTables, UniqueAndEnvironmentBits)
{
    // The environment bit goes by the first four characters, so "_EnvX" has it and "_Enq" does
    // not. Strings get neither bit, whatever their text.
    struct Case { const char *text; bool env; } cases[] = {
        {"_Env", true}, {"_EnvX", true}, {"_Enq", false}, {"_En", false}, {"Env", false}, {"x", false},
    };
    for (const Case &c : cases) {
        ALGEB n = naminstall(c.text);
        EXPECT_TRUE(TestHeaderBit(n, HB_UNIQUE)) << c.text;
        EXPECT_EQ(TestHeaderBit(n, HB_ENV), c.env) << c.text;
        ALGEB s = strinstall(c.text);
        EXPECT_FALSE(TestHeaderBit(s, HB_UNIQUE)) << c.text;
        EXPECT_FALSE(TestHeaderBit(s, HB_ENV)) << c.text;
        // InstallNode marks the nodes it enters the same way as naminstall.
        forget_tables();
        // The tables were emptied just before this, or InstallNode would find the name installed
        // above and return that instead of entering the local one.
        ALGEB local = newLocalName(c.text, 0, GetNULL());
        EXPECT_EQ(InstallNode(local), local);
        EXPECT_TRUE(TestHeaderBit(local, HB_UNIQUE)) << c.text;
        EXPECT_EQ(TestHeaderBit(local, HB_ENV), c.env) << c.text;
        EXPECT_EQ(naminstall(c.text), local) << "the entered node is the unique one";
    }
}

TEST_F(UniqueTables, InstallNodeReturnsTheExistingNode)
{
    ALGEB n = naminstall("alpha");
    ALGEB other = newLocalName("alpha", 0, GetNULL());
    // Callers must go on with the node returned, not the one passed in: when the text is already
    // there, the two differ.
    EXPECT_EQ(InstallNode(other), n);
    EXPECT_FALSE(TestHeaderBit(other, HB_UNIQUE)) << "a node not entered is not marked";

    // A STRING node goes to the string table.
    ALGEB str = newLocalName("alpha", 0, GetNULL());
    // newLocalName makes a NAME, so the header is rewritten to turn it into a STRING. Names and
    // strings share one layout, which is why the length can be kept.
    DAGWords(str)[0] = HDR(STRING) | DAGLength(str);
    EXPECT_EQ(InstallNode(str), str);
    EXPECT_EQ(strinstall("alpha"), str);

    // Only texts have a place in the tables.
    ALGEB f = newFUNCTION(n, GetNULL());
    EXPECT_EQ(InstallNode(f), f);
    EXPECT_EQ(InstallNode(ImmInt(3)), ImmInt(3));
    EXPECT_EQ(hashcount(getStrtab()), 1u);
}

TEST_F(UniqueTables, LookupsMakeNothing)
{
    UniqueLookup r;
    // The lookup fills the caller's struct and returns its address. Unlike the installs, it does
    // not make a table when there is none.
    EXPECT_EQ(NametabLookup(&r, "beta"), &r);
    EXPECT_EQ(r.found, 0u) << "no table yet";
    EXPECT_EQ(r.node, 0u);
    ALGEB b = naminstall("beta");
    ALGEB s = strinstall("beta");
    NametabLookup(&r, "beta");
    EXPECT_EQ(r.found, 1u);
    EXPECT_EQ(r.node, b);
    NametabLookup(&r, "gamma");
    EXPECT_EQ(r.found, 0u);
    StrtabLookup(&r, "beta", 0);
    EXPECT_EQ(r.node, s) << "hash 0 means: compute it";
    StrtabLookup(&r, "beta", hashstring("beta"));
    EXPECT_EQ(r.node, s);
    // A nonzero hash is used as given and not checked against the text, so a caller passing a
    // wrong one misses a text that is there.
    StrtabLookup(&r, "beta", hashstring("beta") + 1);
    EXPECT_EQ(r.found, 0u) << "a wrong hash finds nothing";
    // The misses above, among them the one for gamma, have entered nothing.
    EXPECT_EQ(hashcount(getNametab()), 1u);
    EXPECT_EQ(hashcount(getStrtab()), 1u);
}

TEST_F(UniqueTables, EqualHashesKeepTextsApart)
{
    // Texts forced onto one hash share a chain and are told apart by text.
    ALGEB t = newhashtab(UNIQUE_TABLE_BUCKETS);
    std::vector<ALGEB> nodes;
    for (int i = 0; i < 12; i++)
        nodes.push_back(InstallUnique(42, ("t" + std::to_string(i)).c_str(), HDR(NAME), t));
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(InstallUnique(42, ("t" + std::to_string(i)).c_str(), HDR(NAME), t), nodes[i]);
    EXPECT_EQ(std::set<ALGEB>(nodes.begin(), nodes.end()).size(), 12u);
    EXPECT_EQ(hashcount(t), 12u);
}

TEST_F(UniqueTables, InstallsFindEveryPairOfALongChain)
{
    // One bucket: every text shares one chain, and each is found wherever it
    // stands in it; texts sharing a hash with an earlier one are told apart.
    ALGEB t = newhashtab(1);
    // The table is marked before the first install; the chain made in it carries the same mark, as
    // checked below.
    SetHeaderBit(t, HB_UNIQUE);
    struct Entry { ALGEB hash; std::string text; ALGEB node; };
    std::vector<Entry> entries;
    std::vector<ALGEB> lengths;
    for (int i = 0; i < 27; i++) {
        // Entries 8, 17 and 26 all get hash 3, and the others 100 + i, so the chain holds both
        // distinct hashes and repeated ones.
        ALGEB hash = i % 9 == 8 ? 3 : (ALGEB)(100 + i);
        std::string text = "text" + std::to_string(i);
        entries.push_back({hash, text, InstallUnique(hash, text.c_str(), HDR(NAME), t)});
        // With one bucket the chain is always in word 1. It is read again after each install, as
        // growth changes it.
        ALGEB chain = DAGElem(t, 1);
        if (lengths.empty() || lengths.back() != DAGLength(chain))
            lengths.push_back(DAGLength(chain));
        // After its header the chain holds pairs of words, so the last pair starts two words
        // before the end. Seven words are three pairs, of which two may be used; the third install
        // therefore finds the chain full and it grows to 17.
        EXPECT_EQ(DAGElem(chain, DAGLength(chain) - 2), 0u) << "the last pair slot stays empty";
        // Pair i starts at word 2 * i + 1 with its hash: the first at word 1, the second at word
        // 3.
        EXPECT_EQ(DAGElem(chain, 2 * (ALGEB)i + 1), hash) << "appended after the pairs before";
    }
    EXPECT_EQ(lengths, (std::vector<ALGEB>{7, 17, 29, 43, 61})) << "chains grow as hashinsert grows them";
    EXPECT_TRUE(TestHeaderBit(DAGElem(t, 1), HB_UNIQUE));
    for (const Entry &e : entries)
        EXPECT_EQ(InstallUnique(e.hash, e.text.c_str(), HDR(NAME), t), e.node) << e.text;
    EXPECT_EQ(hashcount(t), 27u);
    // text0 was entered under hash 100. Under hash 3 it counts as a new text, so this check adds
    // an entry and must follow the count of 27.
    EXPECT_NE(InstallUnique(3, "text0", HDR(NAME), t), entries[0].node) << "same text, other hash";
    EXPECT_EQ(hashcount(t), 28u);
}

TEST_F(UniqueTables, ManyNamesStayUnique)
{
    const int n = 50000;
    std::vector<ALGEB> nodes;
    for (int i = 0; i < n; i++)
        nodes.push_back(naminstall(("name" + std::to_string(i)).c_str()));
    EXPECT_EQ(std::set<ALGEB>(nodes.begin(), nodes.end()).size(), (size_t)n);
    for (int i = 0; i < n; i += 7)
        ASSERT_EQ(naminstall(("name" + std::to_string(i)).c_str()), nodes[i]);
    EXPECT_EQ(hashcount(getNametab()), (ALGEB)n);
    // The number of buckets stays fixed however many names there are; the chains take up the
    // growth.
    EXPECT_EQ(DAGLength(getNametab()), (ALGEB)UNIQUE_TABLE_BUCKETS + 1);
    EXPECT_TRUE(TestHeaderBit(getNametab(), HB_UNIQUE));
}

// Switching to per-thread tables lasts for the rest of the process, so this
// runs in a child process of its own.
void per_thread_tables()
{
    // No fixture runs in the child, so the expression area must be created here before anything is
    // installed.
    CreateDAGArea();
    initLocalTables();
    ALGEB mine = naminstall("shared");
    // The exit code tells which step failed: 1 for this thread's own table, 2 for the separation
    // between threads, 3 for clearing.
    if (getNametab() == 0 || naminstall("shared") != mine)
        exit(1);
    ALGEB theirs = 0, theirTable = 0;
    std::thread other([&] {
        theirs = naminstall("shared");
        theirTable = getNametab();
    });
    // The thread writes to these locals by reference, so they may be read only after the join. Its
    // table is still read after the thread has ended.
    other.join();
    if (theirs == mine || theirTable == getNametab() || DAGLength(theirTable) != UNIQUE_TABLE_BUCKETS + 1)
        exit(2);
    // Clearing forgets this thread's names, so the same text must then give a new node.
    clearLocalTables();
    if (naminstall("shared") == mine)
        exit(3);
    // The test expects the process to exit, so returning from here would count as a failure.
    exit(0);
}

TEST(UniqueTablesDeathTest, EachThreadHasItsOwnTables)
{
    EXPECT_EXIT(per_thread_tables(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

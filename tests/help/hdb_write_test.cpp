/*
** The writing calls seen through the dump of the trees they fill: each row
** runs a few calls on a new database with ids drawn from a fixed start, then
** compares every tree and the messages delivered. The rows cover the records
** each call writes, its refusals, and the faults it must not have.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "corpus/hdb_dump.h"
#include "hdb_check.h"
#include "hdb_write_support.h"
#include "help/fields.h"

namespace {

using Lines = std::vector<std::string>;

struct Row {
    const char *name;
    std::function<void(const char *db)> steps;
    std::map<int, Lines> trees;   /* trees 1-14 not named must be empty; tree 0 is checked when named */
    Lines messages;
};

// One byte past the 492 that the key length messages allow.
const std::string kLong493(493, 'k');

void create(const char *db, int replaceable = 1, const char *copyright = nullptr)
{
    tvxhelp_create(db, replaceable, copyright, record_message);
}

// Takes the version record out of tree 0, which the writing calls then report as an incorrect file
// version. The key length 7 leaves out the terminating null.
void drop_version(const char *db)
{
    with_store(db, [](mbtree *h) { mbtree_delete(h, HDB_ATTRIBUTES, 7, "version"); });
}

// Needs a database that create has already made, since with_store opens an existing file.
void set_read_only(const char *db)
{
    with_store(db, [](mbtree *h) { mbtree_set_attributes(h, 1); });
}

// Each row starts from its own new file, so the order of rows does not matter. An expected line is
// what the dump prints for one record, with an id shown as # and its topic's name. Some rows build
// strings from kLong493 during static initialisation, so that constant has to stay defined above.
const Row kRows[] = {
    {"create replaceable holds only the version",
     [](const char *db) { create(db); },
     {{0, {R"("version" = "2\x00")"}}},
     {}},
    {"create for production marks it and keeps the copyright",
     [](const char *db) { create(db, 0, "(c) Tavix"); },
     {{0, {R"("copyright" = "(c) Tavix\x00")", R"("noreplace" = "\x00")", R"("version" = "2\x00")"}}},
     {}},
    {"insert writes every index of a topic",
     [](const char *db) {
         create(db);
         // The alias LA/Det is stored with a comma, as LA,Det. Tree 6 lists the name and both
         // aliases, while tree 7 holds the reversed form of just those with a comma: Det,LA as an
         // alias and Det,LinearAlgebra as the topic's own name. The plain alias Det gets no
         // reversed entry.
         insert_topic(db, {"LinearAlgebra,Det", "det body", {{"determin", 2}, {"matrix", 1}}, {"Det", "LA/Det"},
                           "LinearAlgebra", "the determinant", 1});
     },
     {{1, {R"("LinearAlgebra,Det" -> #LinearAlgebra,Det active 1)"}},
      {2, {R"(#LinearAlgebra,Det "LinearAlgebra,Det" "the determinant")"}},
      {3, {R"(#LinearAlgebra,Det "det body")"}},
      {4, {R"(#LinearAlgebra,Det "LinearAlgebra")"}},
      {5, {R"("determin" total 2: #LinearAlgebra,Det 2)", R"("matrix" total 1: #LinearAlgebra,Det 1)"}},
      {6, {R"("Det": #LinearAlgebra,Det "the determinant")", R"("LA,Det": #LinearAlgebra,Det "the determinant")",
           R"("LinearAlgebra,Det": #LinearAlgebra,Det "the determinant")"}},
      {7, {R"("Det,LA": #LinearAlgebra,Det alias)", R"("Det,LinearAlgebra": #LinearAlgebra,Det own)"}},
      {8, {R"(#LinearAlgebra,Det "determin" "matrix")"}},
      {10, {R"(#LinearAlgebra,Det "Det" "LA,Det")"}}},
     {}},
    {"replacing a topic leaves nothing of the old id",
     [](const char *db) {
         create(db);
         insert_topic(db, {"plot", "one", {{"curv", 2}, {"plott", 1}}, {"graph", "a/b"}, "graphics", "Plot"});
         // The second insert names no parent, so tree 4 must end empty, and so must tree 7, where
         // the alias a/b had a reversed entry. The total of curv must be 1, not 2 + 1 = 3, and
         // plott must go.
         insert_topic(db, {"plot", "two", {{"curv", 1}}, {"draw"}, "", "Plot2"});
     },
     {{1, {R"("plot" -> #plot active 0)"}},
      {2, {R"(#plot "plot" "Plot2")"}},
      {3, {R"(#plot "two")"}},
      {5, {R"("curv" total 1: #plot 1)"}},
      {6, {R"("draw": #plot "Plot2")", R"("plot": #plot "Plot2")"}},
      {8, {R"(#plot "curv")"}},
      {10, {R"(#plot "draw")"}}},
     {}},
    {"a word of two topics: ids ascending, counts summed",
     [](const char *db) {
         create(db);
         insert_topic(db, {"a", "x", {{"plot", 2}, {"curv", 1}}});
         insert_topic(db, {"b", "y", {{"plot", 3}}});
     },
     {{1, {R"("a" -> #a active 0)", R"("b" -> #b active 0)"}},
      {2, {R"(#a "a" "")", R"(#b "b" "")"}},
      {3, {R"(#a "x")", R"(#b "y")"}},
      {5, {R"("curv" total 1: #a 1)", R"("plot" total 5: #a 2 #b 3)"}},
      {6, {R"("a": #a "")", R"("b": #b "")"}},
      {8, {R"(#a "plot" "curv")", R"(#b "plot")"}}},
     {}},
    {"deleting one of them leaves the other's count as the total",
     [](const char *db) {
         create(db);
         insert_topic(db, {"a", "x", {{"plot", 2}, {"curv", 1}}});
         insert_topic(db, {"b", "y", {{"plot", 3}}});
         // The total of plot falls from 5 to 3. curv belonged to a alone, so its record goes
         // rather than staying with a total of 0.
         tvxhelp_delete(db, "a", record_message);
     },
     {{1, {R"("b" -> #b active 0)"}},
      {2, {R"(#b "b" "")"}},
      {3, {R"(#b "y")"}},
      {5, {R"("plot" total 3: #b 3)"}},
      {6, {R"("b": #b "")"}},
      {8, {R"(#b "plot")"}}},
     {}},
    {"deleting both removes the word",
     [](const char *db) {
         create(db);
         insert_topic(db, {"a,b,c", "x", {{"plot", 2}}, {"p/q"}});
         insert_topic(db, {"b", "y", {{"plot", 3}}});
         tvxhelp_delete(db, "b", record_message);
         tvxhelp_delete(db, "a,b,c", record_message);
         tvxhelp_delete(db, "a,b,c", record_message);
     },
     {},
     {"during delete of a,b,c - topic not found"}},
    {"a comma name is indexed reversed with flag 1",
     [](const char *db) {
         create(db);
         insert_topic(db, {"plot,options"});
     },
     {{1, {R"("plot,options" -> #plot,options active 0)"}},
      {2, {R"(#plot,options "plot,options" "")"}},
      {3, {R"(#plot,options "body")"}},
      {6, {R"("plot,options": #plot,options "")"}},
      {7, {R"("options,plot": #plot,options own)"}}},
     {}},
    {"production: no replace, no per-topic lists, no delete",
     [](const char *db) {
         create(db, 0);
         insert_topic(db, {"sin", "s", {{"sine", 1}}, {"sine"}});
         // Refused because sin exists, so its content stays s. Trees 8 and 10 are empty although
         // the first insert had a word and an alias; trees 5 and 6 still index both.
         insert_topic(db, {"sin", "t"});
         tvxhelp_delete(db, "sin", record_message);
     },
     {{1, {R"("sin" -> #sin active 0)"}},
      {2, {R"(#sin "sin" "")"}},
      {3, {R"(#sin "s")"}},
      {5, {R"("sine" total 1: #sin 1)"}},
      {6, {R"("sin": #sin "")", R"("sine": #sin "")"}}},
     {"during insert of sin - cannot update topic in production help file",
      "during delete of sin - cannot delete from production help file"}},
    {"a path of three components makes two counted folders",
     [](const char *db) {
         create(db);
         // 9 is the browser tree and 5 the sort order, which the folders made on the way take as
         // well. The number in front of each path is its depth: a is at 1, a/b at 2. Tree 11 leads
         // from the topic back to its path.
         tvxhelp_addtobrowser(db, 9, "a/b/c", "plot", "Plotting", record_message, 5);
     },
     {{9, {R"(1 "a" folder children 1 sort 5)", R"(2 "a/b" folder children 1 sort 5)",
           R"(3 "a/b/c" topic "plot" "Plotting" sort 5)"}},
      {11, {R"("plot" = "a/b/c")"}}},
     {}},
    {"removing it again removes the folders",
     [](const char *db) {
         create(db);
         tvxhelp_addtobrowser(db, 13, "a/b/c", "plot", nullptr, record_message, 5);
         // Taking away c leaves a/b with no children, so it goes, and then a for the same reason.
         // No tree is named below, so trees 1 to 14 must all be empty.
         tvxhelp_deletefrombrowser(db, 13, "a/b/c", record_message);
     },
     {},
     {}},
    {"an escaped slash stays inside its component",
     [](const char *db) {
         create(db);
         tvxhelp_addtobrowser(db, 9, "a\\/b", nullptr, nullptr, record_message, 1);
         tvxhelp_addtobrowser(db, 9, "x\\\\/y", nullptr, nullptr, record_message, 2);
     },
     {{9, {R"(1 "a\\/b" folder children 0 sort 1)", R"(1 "x\\\\" folder children 1 sort 2)",
           R"(2 "x\\\\/y" folder children 0 sort 2)"}}},
     {}},
    {"a topic entry cannot hold entries, and a refused add changes nothing",
     [](const char *db) {
         create(db);
         tvxhelp_addtobrowser(db, 9, "a/t", "topic", nullptr, record_message, 0);
         tvxhelp_addtobrowser(db, 9, "a/t/u/v", nullptr, nullptr, record_message, 0);
         // Both directions are refused: a path cannot pass through the topic a/t, and the folder a
         // cannot become a topic. The child count of a stays 1, so a refusal has to come before
         // the first write.
         tvxhelp_addtobrowser(db, 9, "a", "other", nullptr, record_message, 0);
     },
     {{9, {R"(1 "a" folder children 1 sort 0)", R"(2 "a/t" topic "topic" "" sort 0)"}},
      {11, {R"("topic" = "a/t")"}}},
     {"during addtobrowser of a/t/u/v - browser entry prefix contains a help topic",
      "during addtobrowser of a - browser entry prefix contains a help topic"}},
    {"re-adding a path counts it once and keeps a folder's count",
     [](const char *db) {
         create(db);
         tvxhelp_addtobrowser(db, 9, "a/b/c", "plot", nullptr, record_message, 0);
         tvxhelp_addtobrowser(db, 9, "a/b/c", "plot", "again", record_message, 3);
         // Adding a folder that exists changes its sort order, to 7 here, but must carry over the
         // child count; starting again at 0 would lose track of a/b.
         tvxhelp_addtobrowser(db, 9, "a", nullptr, nullptr, record_message, 7);
         tvxhelp_addtobrowser(db, 9, "a/b", nullptr, nullptr, record_message, 8);
     },
     {{9, {R"(1 "a" folder children 1 sort 7)", R"(2 "a/b" folder children 1 sort 8)",
           R"(3 "a/b/c" topic "plot" "again" sort 3)"}},
      {11, {R"("plot" = "a/b/c")"}}},
     {}},
    {"re-adding a path with another topic moves its location",
     [](const char *db) {
         create(db);
         tvxhelp_addtobrowser(db, 9, "a/b", "old", nullptr, record_message, 0);
         tvxhelp_addtobrowser(db, 9, "a/b", "new", nullptr, record_message, 0);
         // If the add of new had left the location of old behind, this delete would remove new's
         // alone and old would still show in tree 11, which must be empty.
         tvxhelp_deletefrombrowser(db, 9, "a/b", record_message);
         tvxhelp_addtobrowser(db, 9, "a/b", nullptr, nullptr, record_message, 0);
     },
     {{9, {R"(1 "a" folder children 1 sort 0)", R"(2 "a/b" folder children 0 sort 0)"}}},
     {}},
    {"deleting a missing entry leaves its folders alone",
     [](const char *db) {
         create(db);
         tvxhelp_addtobrowser(db, 9, "a/b/c", nullptr, nullptr, record_message, 0);
         tvxhelp_deletefrombrowser(db, 9, "a/b/x", record_message);
         tvxhelp_deletefrombrowser(db, 9, "a/b/c/d", record_message);
     },
     {{9, {R"(1 "a" folder children 1 sort 0)", R"(2 "a/b" folder children 1 sort 0)",
           R"(3 "a/b/c" folder children 0 sort 0)"}}},
     {"during deletefrombrowser of a/b/x - not found", "during deletefrombrowser of a/b/c/d - not found"}},
    {"one topic under two paths keeps the other path's location",
     [](const char *db) {
         create(db);
         tvxhelp_addtobrowser(db, 9, "x", "plot", nullptr, record_message, 0);
         tvxhelp_addtobrowser(db, 9, "y", "plot", nullptr, record_message, 0);
         tvxhelp_addtobrowser(db, 9, "z", "plot", nullptr, record_message, 0);
         // plot has three records under one key in tree 11, so the delete must match the path as
         // well as the topic. It removes y, which has a neighbour on each side.
         tvxhelp_deletefrombrowser(db, 9, "y", record_message);
     },
     {{9, {R"(1 "x" topic "plot" "" sort 0)", R"(1 "z" topic "plot" "" sort 0)"}},
      {11, {R"("plot" = "x")", R"("plot" = "z")"}}},
     {}},
    {"descriptions are cut at a character boundary",
     [](const char *db) {
         create(db);
         // The two bytes of the character before tail are bytes 80 and 81, so a cut after 80 would
         // split it. Tree 6 therefore ends after 79 bytes, while tree 2 keeps the whole
         // description.
         std::string d = std::string(79, 'd') + "\xC3\xA9" + "tail";
         insert_topic(db, {"t", "", {}, {}, "", d});
     },
     {{1, {R"("t" -> #t active 0)"}},
      {2, {R"(#t "t" ")" + std::string(79, 'd') + R"(\xC3\xA9tail")"}},
      {3, {R"(#t "")"}},
      {6, {R"("t": #t ")" + std::string(79, 'd') + "\""}}},
     {}},
    {"a refused alias writes nothing",
     [](const char *db) {
         create(db);
         // The alias fine is good and comes before the bad one, so every key has to be checked
         // before the first write, or fine would be left in tree 6.
         insert_topic(db, {"t", "body", {{"word", 1}}, {"fine", kLong493}});
         insert_topic(db, {"u", "body", {{kLong493, 1}}});
         insert_topic(db, {""});
     },
     {},
     {"during insert of t - key too long (at most 492 bytes)", "during insert of u - key too long (at most 492 bytes)",
      "during insert of  - empty key"}},
    {"over-long names and paths are refused, never cut",
     [](const char *db) {
         create(db);
         // Holds 491 bytes. With the depth byte in front the key is 492 long, the most allowed, so
         // this path is accepted and the one with q added is refused.
         std::string path492(491, 'p');
         tvxhelp_addtobrowser(db, 9, path492.c_str(), nullptr, nullptr, record_message, 0);
         tvxhelp_addtobrowser(db, 9, (path492 + "q").c_str(), nullptr, nullptr, record_message, 0);
         tvxhelp_addtowizard(db, kLong493.c_str(), "v", record_message);
         insert_topic(db, {kLong493});
     },
     {{9, {"1 \"" + std::string(491, 'p') + "\" folder children 0 sort 0"}}},
     {"during addtobrowser of " + std::string(492, 'p').replace(491, 1, "q") + " - key too long (at most 492 bytes)",
      "during addtowizard of " + kLong493 + " - key too long (at most 492 bytes)",
      "during insert of " + kLong493 + " - key too long (at most 492 bytes)"}},
    {"a path of more components than a depth byte counts is refused",
     [](const char *db) {
         create(db);
         // 254 slashes part 255 empty components, the most a byte can count; 255 slashes give 256.
         // The delete has to take the folders of all those depths away again.
         tvxhelp_addtobrowser(db, 9, std::string(254, '/').c_str(), nullptr, nullptr, record_message, 0);
         tvxhelp_deletefrombrowser(db, 9, std::string(254, '/').c_str(), record_message);
         tvxhelp_addtobrowser(db, 9, std::string(255, '/').c_str(), nullptr, nullptr, record_message, 0);
     },
     {},
     {"during addtobrowser of " + std::string(255, '/') + " - browser path has too many components"}},
    {"word counts saturate",
     [](const char *db) {
         create(db);
         // A count of 70000 is held at 65535, the most two bytes carry, and -4 is raised to 1.
         insert_topic(db, {"a", "", {{"w", 70000}, {"z", -4}}});
         with_store(db, [](mbtree *h) {
             unsigned char rec[7];
             // A total near its three-byte limit: 16777200 + 100 would be 16777300, so the insert
             // of b must stop at 16777215. The planted id 65535 has no topic, hence #?65535 in the
             // dump, and b's lower id goes in front of it.
             put_u24(rec, 0xFFFFF0);
             put_u16(rec + 3, 0xFFFF);
             put_u16(rec + 5, 0xFFFF);
             mbtree_insert(h, HDB_WORD_INDEX, 1, "y", 7, rec);
         });
         insert_topic(db, {"b", "", {{"y", 100}}});
     },
     {{1, {R"("a" -> #a active 0)", R"("b" -> #b active 0)"}},
      {2, {R"(#a "a" "")", R"(#b "b" "")"}},
      {3, {R"(#a "")", R"(#b "")"}},
      {5, {R"("w" total 65535: #a 65535)", R"("y" total 16777215: #b 100 #?65535 65535)", R"("z" total 1: #a 1)"}},
      {6, {R"("a": #a "")", R"("b": #b "")"}},
      {8, {R"(#a "w" "z")", R"(#b "y")"}}},
     {}},
    {"replacing a topic whose records were lost keeps the new ones",
     [](const char *db) {
         create(db);
         // Just the index entry is planted, so the name leads to an id with no description or
         // content. The insert has to clear up after that id, and its own records must survive the
         // clearing.
         with_store(db, [](mbtree *h) { mbtree_insert(h, HDB_TOPIC_INDEX, 1, "t", 4, "\x01\x01\x00\x00"); });
         insert_topic(db, {"t", "new"});
     },
     {{1, {R"("t" -> #t active 0)"}},
      {2, {R"(#t "t" "")"}},
      {3, {R"(#t "new")"}},
      {6, {R"("t": #t "")"}}},
     {}},
    {"wizard entries are set, replaced and removed",
     [](const char *db) {
         create(db);
         tvxhelp_addtowizard(db, "one", "1", record_message);
         tvxhelp_addtowizard(db, "two", "2", record_message);
         tvxhelp_addtowizard(db, "one", "uno", record_message);
         tvxhelp_addtowizard(db, "two", nullptr, record_message);
         tvxhelp_addtowizard(db, "", "x", record_message);
     },
     {{12, {R"("one" = "uno")"}}},
     {"during addtowizard of  - empty key"}},
    {"version 1 refuses every change",
     [](const char *db) {
         create(db);
         drop_version(db);
         insert_topic(db, {"t"});
         tvxhelp_delete(db, "t", record_message);
         tvxhelp_addtobrowser(db, 9, "a", nullptr, nullptr, record_message, 0);
         tvxhelp_deletefrombrowser(db, 9, "a", record_message);
         tvxhelp_addtowizard(db, "w", "v", record_message);
     },
     {{0, {}}},
     {"during insert of t - incorrect .hdb file version - cannot update old versions",
      "during delete of t - incorrect .hdb file version", "during addtobrowser of a - incorrect .hdb file version",
      "during deletefrombrowser of a - incorrect .hdb file version",
      "during addtowizard of w - incorrect .hdb file version"}},
    {"a read-only database refuses every change",
     [](const char *db) {
         create(db);
         set_read_only(db);
         insert_topic(db, {"t"});
         tvxhelp_delete(db, "t", record_message);
         tvxhelp_addtobrowser(db, 9, "a", nullptr, nullptr, record_message, 0);
         tvxhelp_addtowizard(db, "w", "v", record_message);
     },
     {},
     {"during insert of t - attempt to insert into read only help file",
      "during delete of t - cannot delete from read only help file",
      "during addtobrowser of a - attempt to insert into read only help file",
      "during addtowizard of w - attempt to insert into read only help file"}},
    {"missing files and bad trees",
     [](const char *db) {
         std::string missing = std::string(db) + ".missing";
         insert_topic(missing, {"t"});
         create(db);
         tvxhelp_addtobrowser(db, 3, "a", nullptr, nullptr, record_message, 0);
     },
     {},
     {"during insert of t - could not open help database", "during addtobrowser of a - no such tree"}},
};

class WriteEdges : public ::testing::TestWithParam<size_t> {};

TEST_P(WriteEdges, Dump)
{
    const Row &row = kRows[GetParam()];
    SCOPED_TRACE(row.name);
    FixedIdStart ids(0x100);
    TempPath db("edge.hdb");
    // The vector is global and may still hold what another row delivered in the same process.
    g_messages.clear();
    row.steps(db.c_str());
    EXPECT_EQ(g_messages, row.messages);
    if (std::filesystem::exists(db.str())) {
        HdbDump dump = hdb_dump_file(db.str());
        ASSERT_EQ(dump.error, "");
        for (int t = 0; t < 15; t++) {
            auto it = row.trees.find(t);
            // create puts a version record in tree 0, so rows that do not name the tree are spared
            // listing it. Naming it with no lines, as the version 1 row does, demands that it be
            // empty.
            if (t == 0 && it == row.trees.end())
                continue;
            EXPECT_EQ(dump.trees[t], it == row.trees.end() ? Lines{} : it->second) << "tree " << t;
        }
        HdbCheck check = hdb_check_file(db.str(), hdb_compare_table, false);
        EXPECT_EQ(check.error, "");
    }
}

// The end of the range is exclusive and counted from the array, so a new row is run without a
// change here.
INSTANTIATE_TEST_SUITE_P(Rows, WriteEdges, ::testing::Range<size_t>(0, sizeof kRows / sizeof kRows[0]));

}  // namespace

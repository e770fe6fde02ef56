// Source input: the reader over byte fixtures and encoder-made scripts, path
// names, the line buffer, srcNextChar feeding the real parser, and what file
// input reports (through a recording stream table).
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "connection/ifvars.h"
#include "connection/streamtable.h"
#include "core/constants.h"
#include "core/errors.h"
#include "core/hashtab.h"
#include "core/memarea.h"
#include "core/numbers.h"
#include "core/uniquetab.h"
#include "host/platform.h"
#include "host/stat_env.h"
#include "host/tempfile.h"
#include "host/utf8.h"
#include "tavixterm/history.h"
#include "tavixterm/input_sources.h"
#include "tavixterm/messages.h"
#include "tavixterm/preprocessor.h"
#include "tavixterm/source_reports.h"
#include "tests/core/parser_fixture.h"
#include "tests/tavixterm/test_files.h"

namespace {

// Tests append "/" and a file name to this folder, so the value needs no separator at its end.
const std::string kFixtures = SOURCE_FIXTURES;

// A temporary file holding bytes, removed with the object.
struct TempFile {
    std::string path;
    // The checks here are EXPECT and not ASSERT because gtest's fatal checks cannot be used in a
    // constructor. The test therefore goes on after a failure, which is why the stream is tested
    // again before it is written.
    explicit TempFile(const std::string &bytes)
    {
        EXPECT_TRUE(host_create_temp_file("srcin", path));
        // Binary mode keeps the bytes as given. In text mode Windows would turn each LF into CR LF
        // and spoil the cases about line ends.
        FILE *f = fopenUTF8(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            // Written by size and not as a C string, so NUL bytes inside a fixture, such as those
            // of two-byte files, reach the disk.
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
    }
    // Runs when the object leaves its scope, and the result is ignored. Where the host refuses to
    // remove an open file, the reader has to be closed first for the file to go.
    ~TempFile() { unlinkUTF8(path.c_str()); }
};

// What the reader hands out: the characters up to the first code other
// than 1, and that code.
struct ReadResult {
    int open;
    std::string chars;
    // Stays -1 when the file did not open, since then no character was asked for. The tables below
    // expect that value beside each open code other than SRC_OK.
    int last;
};

// Opens the file, takes characters until the first code that is not SRC_OK, and closes the reader
// before returning, so the caller's TempFile can be removed. A failed open returns at once with no
// characters.
ReadResult readAll(const std::string &path)
{
    SourceReader r{};
    ReadResult out{srcReaderOpen(&r, path.c_str()), "", -1};
    if (out.open != SRC_OK)
        return out;
    int c = 0, code;
    // The loop ends on a clean end and on a failure alike. Keeping the code is what lets a case
    // tell SRC_END from, say, SRC_WIDE_CHAR after the same characters.
    while ((code = srcReaderGetChar(&r, &c)) == SRC_OK)
        out.chars += (char)c;
    out.last = code;
    srcReaderClose(&r);
    return out;
}

TEST(SourceReader, ByteCases)
{
    using std::string;
    struct Case {
        const char *what;
        // Fixtures with NUL bytes give their length, because a plain literal would stop at the
        // first NUL. In the first case the 8 bytes are the mark FF FE and the pairs x, CR and LF.
        // The mark is dropped and CR LF becomes one line feed, so "x\n" is read.
        string bytes;
        int open;
        string chars;
        int last;
    } cases[] = {
        {"little-endian pairs", string("\xFF\xFEx\0\r\0\n\0", 8), SRC_OK, "x\n", SRC_END},
        {"big-endian pairs", string("\xFE\xFF\0x\0\r\0\n", 8), SRC_OK, "x\n", SRC_END},
        {"a bell first", "\x07x;\n", SRC_NOT_TEXT, "", -1},
        {"byte 200 first", "\xC8x;\n", SRC_NOT_TEXT, "", -1},
        {"empty", "", SRC_EMPTY, "", -1},
        {"half a mark", string("\xFF\0x", 3), SRC_NOT_TEXT, "", -1},
        {"mark alone: zero lines", "\xFF\xFE", SRC_OK, "", SRC_END},
        {"a pair above 255", string("\xFF\xFEx\0\x01\x01y\0", 8), SRC_OK, "x", SRC_WIDE_CHAR},
        {"ends inside a pair", string("\xFF\xFEx\0y", 5), SRC_OK, "x", SRC_HALF_CHAR},
        {"CR at the very end of a pair file", string("\xFF\xFE\r\0", 4), SRC_OK, "\n", SRC_END},
        {"CR then half a pair", string("\xFF\xFE\r\0y", 5), SRC_OK, "\n", SRC_HALF_CHAR},
        {"CR LF and CR", "a\r\nb\rc", SRC_OK, "a\nb\nc", SRC_END},
        {"CR CR", "a\r\rb", SRC_OK, "a\n\nb", SRC_END},
        {"a UTF-8 mark is skipped", "\xEF\xBB\xBFx;\n", SRC_OK, "x;\n", SRC_END},
        {"not a whole UTF-8 mark", "\xEF\xBBx", SRC_NOT_TEXT, "", -1},
        {"a NUL in the middle", string("ab\0c", 4), SRC_OK, "ab", SRC_NUL_CHAR},
        {"a NUL pair in the middle", string("\xFF\xFEx\0\0\0", 6), SRC_OK, "x", SRC_NUL_CHAR},
        {"byte 255 in the middle", "a\xFF" "b", SRC_OK, "a\xFF" "b", SRC_END},
        {"a two-byte UTF-8 letter first", "\xCE\xB1 := 1;\n", SRC_OK, "\xCE\xB1 := 1;\n", SRC_END},
        {"a three-byte character first", "\xE6\xBC\xA2;", SRC_OK, "\xE6\xBC\xA2;", SRC_END},
        {"a four-byte character alone", "\xF0\x9F\x99\x82", SRC_OK, "\xF0\x9F\x99\x82", SRC_END},
        {"a lead byte cut short", "\xE6\xBCx", SRC_NOT_TEXT, "", -1},
        {"a lead byte alone", "\xCE", SRC_NOT_TEXT, "", -1},
        {"a continuation byte first", "\xB1x", SRC_NOT_TEXT, "", -1},
        {"a lead byte beyond UTF-8", "\xF8\x80\x80\x80", SRC_NOT_TEXT, "", -1},
        {"Ctrl-Z ending the file (DOS)", "a;\r\n\x1a", SRC_OK, "a;\n", SRC_END},
        {"Ctrl-Z right after the last character", "a;\x1a", SRC_OK, "a;", SRC_END},
        {"Ctrl-Z after a lone CR", "a;\r\x1a", SRC_OK, "a;\n", SRC_END},
        {"Ctrl-Z in the middle is a character", "a\x1a" "b\n", SRC_OK, "a\x1a" "b\n", SRC_END},
        {"Ctrl-Z before Ctrl-Z", "a\x1a\x1a", SRC_OK, "a\x1a", SRC_END},
    };
    // The file is made anew for each case and outlives the reader, which readAll has closed by the
    // time the file is removed at the end of the pass.
    for (const Case &c : cases) {
        TempFile f(c.bytes);
        ReadResult r = readAll(f.path);
        EXPECT_EQ(r.open, c.open) << c.what;
        EXPECT_EQ(r.chars, c.chars) << c.what;
        EXPECT_EQ(r.last, c.last) << c.what;
    }
    SourceReader r{};
    // A path that does not exist has a code of its own, apart from SRC_EMPTY and SRC_NOT_TEXT,
    // which mean that the file was opened and its contents turned down.
    EXPECT_EQ(srcReaderOpen(&r, (kFixtures + "/no such file").c_str()), SRC_CANNOT_OPEN);
}

TEST(SourceReader, StandardInputByteCases)
{
    // A UTF-8 mark at the start of a pipe is passed over as in a file (else
    // its bytes would begin the first name); the bytes of anything else that
    // begins like one come through as they are. Standard input is opened in
    // text mode, as a program's is given to it on Windows, where that mode
    // would end the input at the first Ctrl-Z: a file piped in reads as the
    // same file named on the command line.
    using std::string;
    struct Case {
        const char *what;
        string bytes;
        string chars;
    } cases[] = {
        {"a UTF-8 mark is skipped", "\xEF\xBB\xBFx := 1;\r\n", "x := 1;\n"},
        {"a mark alone", "\xEF\xBB\xBF", ""},
        {"two bytes of a mark", "\xEF\xBBx", "\xEF\xBBx"},
        {"one byte of a mark", "\xEFx", "\xEFx"},
        {"the first byte of a mark at the end", "\xEF", "\xEF"},
        {"the first two at the end", "\xEF\xBB", "\xEF\xBB"},
        {"a mark's bytes after the start", "x\xEF\xBB\xBF", "x\xEF\xBB\xBF"},
        {"no mark", "ab\rc", "ab\nc"},
        {"Ctrl-Z in the middle", "a\x1a" "b;\r\nc;\r\n", "a\x1a" "b;\nc;\n"},
        {"Ctrl-Z ending the input (DOS)", "a;\r\n\x1a", "a;\n"},
        {"a mark, then Ctrl-Z alone", "\xEF\xBB\xBF\x1a", ""},
    };
    for (const Case &c : cases) {
        TempFile f(c.bytes);
        ASSERT_NE(freopen(f.path.c_str(), "r", stdin), nullptr) << c.what;
        SourceReader r{};
        ASSERT_EQ(srcReaderAttach(&r, stdin, nullptr), SRC_OK) << c.what;
        string chars;
        int ch = 0, code;
        // Holds the position of the first character only, and -1 until there is one. A mark that
        // was skipped but still counted would show here as 3 instead of 0.
        int64_t firstPosition = -1;
        while ((code = srcReaderGetChar(&r, &ch)) == SRC_OK) {
            if (chars.empty())
                firstPosition = r.charPosition;
            chars += (char)ch;
        }
        EXPECT_EQ(chars, c.chars) << c.what;
        EXPECT_EQ(code, SRC_END) << c.what;
        // Inputs that give no characters, such as a mark alone, have no first position to compare.
        if (!chars.empty()) {
            EXPECT_EQ(firstPosition, 0) << c.what << ": the mark is not a character of the line";
        }
        srcReaderClose(&r);
    }
}

TEST(SourceReader, LinesAndPositions)
{
    // A CR LF pair counts two positions, a lone CR one; in a two-byte file a
    // pair counts once.
    struct Case {
        std::string bytes;
        std::vector<std::vector<int64_t>> seen;   // line, position, line start per character
    } cases[] = {
        {"a\r\nb\rc", {{1, 0, 0}, {1, 2, 0}, {2, 3, 3}, {2, 4, 3}, {3, 5, 5}}},
        {std::string("\xFF\xFE" "a\0\r\0\n\0b\0\r\0c\0", 14), {{1, 0, 0}, {1, 2, 0}, {2, 3, 3}, {2, 4, 3}, {3, 5, 5}}},
    };
    for (const auto &c : cases) {
        TempFile f(c.bytes);
        SourceReader r{};
        ASSERT_EQ(srcReaderOpen(&r, f.path.c_str()), SRC_OK);
        std::vector<std::vector<int64_t>> seen;
        // The three counters are read after each successful call, so they describe the character
        // just handed out and not the one to come.
        for (int ch = 0; srcReaderGetChar(&r, &ch) == SRC_OK;)
            seen.push_back({r.lineNumber, r.charPosition, r.lineStart});
        EXPECT_EQ(seen, c.seen);
        EXPECT_TRUE(r.atEnd);
        srcReaderClose(&r);
        // Closing also resets the reader: the file pointer is null and the line number is back at
        // 0, so no count is left over from the closed file.
        EXPECT_EQ(r.file, nullptr);
        EXPECT_EQ(r.lineNumber, 0);
    }
}

TEST(SourceReader, SetPositionAndSkipToEnd)
{
    TempFile f("a\nb\nc\n");
    SourceReader r{};
    ASSERT_EQ(srcReaderOpen(&r, f.path.c_str()), SRC_OK);
    int c = 0;
    srcReaderSetPosition(&r, 40, 1000);
    ASSERT_EQ(srcReaderGetChar(&r, &c), SRC_OK);
    EXPECT_EQ(r.lineNumber, 40);
    EXPECT_EQ(r.charPosition, 1000);
    // One of the six characters has been read here. The other five are passed over, and the next
    // call answers SRC_END as it would after an ordinary read to the end.
    srcReaderSkipToEnd(&r);
    EXPECT_EQ(srcReaderGetChar(&r, &c), SRC_END);
    srcReaderClose(&r);
}

// A ".." removes the folder before it, but stays when there is none left to remove. So "s/../../t"
// loses s to the first "..", keeps the second and gives "../t". Empty parts and "." vanish,
// trailing separators go, and three leading slashes come down to the two of a server path.
TEST(SourcePaths, Normalize)
{
    // Each case has a name of its own: the table keeps the first spelling.
    // A backslash separates folders only on Windows; on POSIX it is a
    // character of the name like any other.
    struct Case {
        const char *path, *name;
    } cases[] = {
        {"C:\\x\\.\\y\\..\\z\\", HOST_IS_WINDOWS ? "C:/x/z" : "C:\\x\\.\\y\\..\\z\\"},
        {"\\\\\\server\\share", HOST_IS_WINDOWS ? "//server/share" : "\\\\\\server\\share"},
        {"back\\slash/x.mpl", HOST_IS_WINDOWS ? "back/slash/x.mpl" : "back\\slash/x.mpl"},
        {"///server/share", "//server/share"},
        {"./a/./b", "a/b"},
        {"../a/../b", "../b"},
        {"../../x", "../../x"},
        {"p/q/../r", "p/r"},
        {"k/l/..", "k"},
        {"././../m", "../m"},
        {"/usr//lib/./n/", "/usr/lib/n"},
        {"d:/o/p/.", "d:/o/p"},
        {"..hidden/q", "..hidden/q"},
        {"s/../../t", "../t"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(srcNormalizePath(c.path), c.name) << c.path;
}

// Spellings of one file share the name met first; where the host tells
// names apart by letter case or takes a backslash for a character of a
// name, each spelling is a file of its own and keeps its own name, or a
// message would name another file.
TEST(SourcePaths, SpellingsOfOneFileShareTheFirstName)
{
    // This pointer is the identity of the file for the rest of the test. Later spellings of the
    // same file must return this very address, not just equal text.
    const char *first = srcNormalizePath("Some/Dir/File.TXT");
    // Fatal, because the comparisons below mean nothing if another spelling of this name was met
    // earlier in the same process. A new test must not use this path in other letter case.
    ASSERT_STREQ(first, "Some/Dir/File.TXT");
    struct Case {
        const char *path;
        bool sameFile;
        const char *ownName; // when it is another file
    } cases[] = {
        {"Some/./Dir//File.TXT", true, nullptr},
        {"SOME/./DIR/FILE.txt", HOST_FILE_NAMES_FOLD_CASE != 0, "SOME/DIR/FILE.txt"},
        {"some\\dir\\file.txt", HOST_IS_WINDOWS != 0, "some\\dir\\file.txt"},
        {"Some/Dir/File.TX", false, "Some/Dir/File.TX"},
        {"Some/Dir/File.TXTX", false, "Some/Dir/File.TXTX"},
        // only ASCII letters fold: an accented capital is another name
        {"caf\xc3\x89", false, "caf\xc3\x89"},
        {"caf\xc3\xa9", false, "caf\xc3\xa9"},
    };
    for (const Case &c : cases) {
        const char *name = srcNormalizePath(c.path);
        // EXPECT_EQ on two char pointers compares addresses and so proves that the entry is
        // shared. EXPECT_STREQ compares the text, which is what matters when the spelling is a
        // file of its own.
        if (c.sameFile)
            EXPECT_EQ(name, first) << c.path;
        else
            EXPECT_STREQ(name, c.ownName) << c.path;
    }
    // a name found first stays the one found, however many come after it
    // (as many as a script of $file directives names)
    for (int i = 0; i < 20000; i++)
        ASSERT_STREQ(srcNormalizePath(("gen/part" + std::to_string(i)).c_str()), ("gen/part" + std::to_string(i)).c_str());
    // After 20000 more names the first must still be found at the same address with its text
    // unchanged. Growth of the table may therefore not move the names, since callers hold on to
    // the pointers.
    EXPECT_EQ(srcNormalizePath("Some/Dir/File.TXT"), first);
    EXPECT_STREQ(first, "Some/Dir/File.TXT");
}

// The root is cut off only at a folder boundary. With the root D:/work/root,
// "D:/work/root/lib/a.txt" is shown as ">lib/a.txt", while "D:/work/rootless/a.txt" merely begins
// with the same letters and stays whole. The root folder itself is not shortened either.
TEST(SourcePaths, DisplayNameUnderTheInstallRoot)
{
    // The root matches letter case aside only where file names do.
    struct Case {
        const char *path, *name;
    } cases[] = {
        {"D:/work/root/lib/a.txt", ">lib/a.txt"},
        {"D:/Work/Root/lib/a.txt", HOST_FILE_NAMES_FOLD_CASE ? ">lib/a.txt" : "D:/Work/Root/lib/a.txt"},
        {"D:/work/rootless/a.txt", "D:/work/rootless/a.txt"},
        {"D:/work/root", "D:/work/root"},
    };
    // The root is given with a separator at its end, and on Windows with backslashes, while the
    // paths below use forward slashes. A match therefore shows that both were brought to one form.
    ASSERT_EQ(putenvUTF8(HOST_IS_WINDOWS ? "TAVIX_ROOT=D:\\work\\root\\" : "TAVIX_ROOT=D:/work/root/"), 0);
    // Has to follow each change of TAVIX_ROOT. Otherwise a root remembered from an earlier lookup
    // could be used in place of the new value.
    srcForgetInstallRoot();
    SourceReader r{};
    for (const Case &c : cases) {
        srcDisplayName(&r, c.path);
        EXPECT_STREQ(r.displayName, c.name) << c.path;
    }
    // A null path leaves the reader without a display name, even though the loop before had given
    // it one.
    srcDisplayName(&r, nullptr);
    EXPECT_EQ(r.displayName, nullptr);
    // An empty value counts as no root, so a path under the former root is shown in full. It also
    // leaves later tests in this process without an install root.
    ASSERT_EQ(putenvUTF8("TAVIX_ROOT="), 0);
    srcForgetInstallRoot();
    srcDisplayName(&r, "D:/work/root/lib/b.txt");
    EXPECT_STREQ(r.displayName, "D:/work/root/lib/b.txt");
}

TEST(LineBuffer, GrowsPastItsOwnAreaAndKeepsItsText)
{
    LineBuffer b;
    lineBufInit(&b);
    // The capacity includes the terminating zero: 127 characters and the zero fill the 128 bytes
    // of the inline area exactly. The 128th character is the first that needs memory of its own,
    // and the capacity then doubles to 256.
    EXPECT_EQ(b.capacity, 128);
    for (int i = 0; i < 127; i++)
        lineBufPush(&b, 'a' + i % 26);
    EXPECT_EQ(b.text, b.inlineArea);
    lineBufPush(&b, '!');
    EXPECT_NE(b.text, b.inlineArea);
    EXPECT_EQ(b.capacity, 256);
    EXPECT_EQ(b.length, 128);
    EXPECT_EQ(b.text[127], '!');
    EXPECT_EQ(b.text[128], 0);
    int c = 0;
    // The cursor moves from 0 to 1 here. The peek after it shows 'b' without moving, the first
    // step back returns to 0, and the second finds nothing before the start and answers 0.
    EXPECT_EQ(lineBufNext(&b, &c), 1);
    EXPECT_EQ(c, 'a');
    lineBufPeek(&b, &c);
    EXPECT_EQ(c, 'b');
    EXPECT_EQ(lineBufBack(&b), 1);
    EXPECT_EQ(lineBufBack(&b), 0);
    EXPECT_EQ(lineBufAt(&b, 127, &c), 1);
    EXPECT_EQ(c, '!');
    // Index 128 holds the terminating zero. It exists in memory but is not part of the line, so it
    // counts as out of range.
    EXPECT_EQ(lineBufAt(&b, 128, &c), 0);
    lineBufSkipRest(&b);
    EXPECT_EQ(lineBufNext(&b, &c), 0);
    // At the end of the line a peek stores 0, so the caller does not see the character left in c
    // by an earlier call.
    lineBufPeek(&b, &c);
    EXPECT_EQ(c, 0);
    lineBufRewind(&b);
    EXPECT_EQ(b.cursor, 0);
    std::string long_(100, 'z');
    lineBufSetText(&b, (long_ + "0123456789").c_str());
    // The source lies inside the buffer that is being overwritten. The text is 110 characters long
    // and the piece starts at 100, so the ten digits must survive being moved to the front of
    // their own buffer.
    lineBufSetBytes(&b, b.text + 100, 10);   // a piece of its own text
    EXPECT_STREQ(b.text, "0123456789");
    lineBufSetBytes(&b, "x\xFFy", 3);
    EXPECT_EQ(lineBufAt(&b, 1, &c), 1);
    // The byte comes back as 255. Taken as a signed char it would be -1, which srcNextChar uses
    // for the end of input.
    EXPECT_EQ(c, 0xFF);
    lineBufRelease(&b);
    // After the release the buffer points to its inline area again, so nothing refers to the
    // memory that was given back.
    EXPECT_EQ(b.text, b.inlineArea);
}

// The first line has 1048576 letters and a line feed, 1048577 characters in all. With the
// terminating zero that is past 2^20, so doubling from 128 ends at 2^21.
TEST(LineBuffer, AMegabyteLineAndJoinedLines)
{
    std::string big(1 << 20, 'q');
    TempFile f(big + "\nend\\\nmore\\\n\\\nlast");
    SourceReader r{};
    ASSERT_EQ(srcReaderOpen(&r, f.path.c_str()), SRC_OK);
    LineBuffer b;
    lineBufInit(&b);
    ASSERT_EQ(lineBufReadLine(&b, &r), SRC_OK);
    EXPECT_EQ(b.length, (1 << 20) + 1);
    EXPECT_EQ(b.capacity, 1 << 21);
    EXPECT_EQ(std::string(b.text, (size_t)b.length), big + "\n");
    EXPECT_EQ(b.startLine, 1);
    ASSERT_EQ(lineBufReadLine(&b, &r), SRC_OK);
    EXPECT_EQ(b.startLine, 2);
    // The buffer holds the line "end\" at this point. Joining drops the backslash and line end and
    // takes in "more\", then the line that is only a backslash, then "last". The file has no line
    // end after "last", yet the joined text gets one.
    EXPECT_EQ(lineBufJoinContinued(&b, &r), SRC_OK);
    EXPECT_STREQ(b.text, "endmorelast\n");
    EXPECT_EQ(lineBufReadLine(&b, &r), SRC_END);
    lineBufRelease(&b);
    srcReaderClose(&r);
}

TEST(LineBuffer, LinesReadInRunsMatchCharacterByCharacter)
{
    // Line ends, NULs and wide pairs where the reader's block ends, in both
    // kinds of file: whole lines and counts must be what single characters give.
    std::string tail = "\r\nb\rc\r";
    // With SRC_BLOCK_BYTES - 1 letters in front, the CR is the last byte of the first block's
    // worth and its LF the first byte after it. A reader that forgot the CR between blocks would
    // count two line ends.
    std::string eight = std::string(SRC_BLOCK_BYTES - 1, 'a') + tail + std::string(SRC_BLOCK_BYTES, 'd') + "\n\ne\n";
    std::string wide = "\xFF\xFE";
    // The mark takes 2 bytes and the SRC_BLOCK_BYTES / 2 - 2 letters take two each, so the CR pair
    // fills the last two bytes of the first block's worth and the LF pair comes after them. Each
    // character is written low byte first, as the mark FF FE announces.
    for (char c : std::string(SRC_BLOCK_BYTES / 2 - 2, 'a') + tail + std::string(70000, 'd') + "\r\n")
        wide += std::string(1, c) + '\0';
    // Ends the wide file with an x and the pair 01 01, which is 257 and so above 255. Reading
    // stops in the middle of a line, and both ways of reading must then agree on the failure as
    // well.
    wide += std::string("x\0\x01\x01", 4);
    // A first character of two UTF-8 bytes waits in the block ahead of the
    // stream's bytes.
    std::string utf8First = "\xCE\xB1" + std::string(SRC_BLOCK_BYTES, 'a') + "\r\nb\n";
    for (const std::string &bytes : {eight, wide, utf8First}) {
        TempFile f(bytes);
        SourceReader byChar{}, byLine{};
        ASSERT_EQ(srcReaderOpen(&byChar, f.path.c_str()), SRC_OK);
        ASSERT_EQ(srcReaderOpen(&byLine, f.path.c_str()), SRC_OK);
        std::string chars, lines;
        int c = 0, charCode, lineCode;
        while ((charCode = srcReaderGetChar(&byChar, &c)) == SRC_OK)
            chars += (char)c;
        LineBuffer b;
        lineBufInit(&b);
        // Lines are appended by length and not as C strings, so the comparison covers exactly what
        // the buffer claims to hold.
        while ((lineCode = lineBufReadLine(&b, &byLine)) == SRC_OK) {
            lines.append(b.text, (size_t)b.length);
        }
        lines.append(b.text, (size_t)b.length);   // the part read before a failure
        // A plain comparison with the two sizes as message, since EXPECT_EQ would print texts of
        // many thousand characters when they differ.
        EXPECT_TRUE(lines == chars) << lines.size() << " characters in lines, " << chars.size() << " one by one";
        if (bytes == utf8First) {
            // Agreement between the two readers would not show a mistake that both make, so this
            // file is also checked against the text worked out by hand.
            EXPECT_TRUE(chars == "\xCE\xB1" + std::string(SRC_BLOCK_BYTES, 'a') + "\nb\n") << chars.size();
        }
        EXPECT_EQ(lineCode, charCode);
        // Reading a whole line at once must leave the counters where single characters leave them,
        // because messages take their line numbers from them.
        EXPECT_EQ(byLine.lineNumber, byChar.lineNumber);
        EXPECT_EQ(byLine.charPosition, byChar.charPosition);
        EXPECT_EQ(byLine.lineStart, byChar.lineStart);
        lineBufRelease(&b);
        srcReaderClose(&byChar);
        srcReaderClose(&byLine);
    }
}

// The command the shell escape was given, instead of running it.
std::vector<std::string> shellCommands;
// Takes the place of the system shell through lineBufCallsys. The text is copied, since the
// pointer may lead into a line buffer that is reused, and 0 is returned as for a command that
// succeeded.
int recordCommand(char *command)
{
    shellCommands.push_back(command);
    return 0;
}

TEST(LineBuffer, ShellAndHelpLines)
{
    struct Case {
        const char *line;
        // The shell result is 1 when a command ran. The help result is 0 in each case, also where
        // the line was rewritten, so only the text afterwards shows the rewriting.
        int shell, help;
        const char *after;    // the text after both
        const char *command;  // "" when none ran
    } cases[] = {
        {" !dir\n", 1, 0, " !dir\n", "dir\n"},
        {"\t!\n", 1, 0, "\t!\n", "\n"},
        {"x := 1; !y\n", 0, 0, "x := 1; !y\n", ""},
        {"  ?int\n", 0, 0, "help(\"int\");", ""},
        {"??int\r\n", 0, 0, "usage(\"int\");", ""},
        {"???a\"b\n", 0, 0, "example(\"a\\\"b\");", ""},
        {"????x\n", 0, 0, "example(\"?x\");", ""},
        {"?a\\b\n", 0, 0, "help(\"a\\\\b\");", ""},
        {"?a\\\n", 0, 0, "help(\"a\\\\\");", ""},
        {"?\n", 0, 0, "help(\"\");", ""},
        {"x?\n", 0, 0, "x?\n", ""},
    };
    // The hook is a global shared with the other tests. It is put back after the loop, which uses
    // only non-fatal checks and so cannot leave the test early.
    auto saved = lineBufCallsys;
    lineBufCallsys = recordCommand;
    for (const Case &c : cases) {
        shellCommands.clear();
        LineBuffer b;
        lineBufInit(&b);
        lineBufSetText(&b, c.line);
        // Starts with the cursor in mid-line: both calls have to look at the line from its
        // beginning, wherever the cursor stands.
        b.cursor = 2;
        EXPECT_EQ(lineBufShellEscape(&b), c.shell) << c.line;
        EXPECT_EQ(lineBufHelpRewrite(&b), c.help) << c.line;
        EXPECT_STREQ(b.text, c.after) << c.line;
        EXPECT_EQ(shellCommands.empty() ? std::string() : shellCommands[0], c.command) << c.line;
        lineBufRelease(&b);
    }
    lineBufCallsys = saved;
}

// Input settings of a test, put back afterwards; frontcore's expressions for
// the parser and the stream calls.
class SourceInput : public ::testing::Test {
protected:
    // The settings and hooks are globals. SetUp copies them before it changes anything, so
    // TearDown can give the next test the values it would have had.
    IFVars saved;
    SourceInputHooks savedHooks;
    InputContext ctx;

    void SetUp() override
    {
        saved = defaultLumoVariables;
        savedHooks = srcInputHooks;
        // The area for expressions comes before the API's start. TearDown frees it again, so an
        // expression made in one test must not be kept for another.
        CreateDAGArea();
        InitializeOpenTavixAPI();
        defaultLumoVariables.quiet = 1;
        defaultLumoVariables.errorBreak = 0;
        defaultLumoVariables.historySize = 0;      // no ring, and never the user's history file
        defaultLumoVariables.historyFile[0] = 0;
        srcInitContext(&ctx);
    }
    void TearDown() override
    {
        // The sources are closed first, while the hooks and settings they were read under are
        // still in place.
        srcCloseAll(&ctx);
        srcInputHooks = savedHooks;
        defaultLumoVariables = saved;
        FreeDAGArea();
        // These tables go with the area just freed. Setting them to 0 keeps the next SetUp from
        // starting out with tables that belonged to it.
        lumoEngineState.nametab = lumoEngineState.strtab = 0;
        puttab = 0;
    }
};

// Bridges the parser's callback and the source stack. The user pointer is the last argument given
// to ParseTavix, so that argument has to be an InputContext.
int nextChar(void *user) { return srcNextChar(static_cast<InputContext *>(user)); }

struct ParserMessages {
    std::vector<std::string> errors;
};
ParserMessages parserMessages;
// The first parameter is the input context and has no room for a list of messages, hence the
// global parserMessages. The statements function empties it before each parse.
void parserError(void *, int64_t, const char *message) { parserMessages.errors.push_back(message); }

// Every statement the parser reads from the context, dumped, until the end
// of input; errors as "ERROR: message".
std::vector<std::string> statements(InputContext *ctx)
{
    ParseTavixData P{};
    MakeParseTavixData(&P, nextChar, nullptr, parserError, nullptr, nullptr, nullptr, nullptr, 0);
    std::vector<std::string> out;
    // The bound keeps a parser that makes no progress from hanging the test. The fixtures are far
    // shorter.
    for (int i = 0; i < 1000; i++) {
        parserMessages.errors.clear();
        ALGEB x = ParseTavix(&P, PARSE_NO_TRACKING, nullptr, ctx);
        if (x != 0 && IsNodeOfType(x, CONTROL))
            break;
        // Null alone is ambiguous, as a faulty statement gives null too. Only null without a
        // message means that there is nothing more to read, which is why the messages are cleared
        // before each parse.
        if (x == 0 && parserMessages.errors.empty())
            break;
        out.push_back(x ? dump(x) : "ERROR: " + parserMessages.errors.back());
    }
    ClearMParseData(&P);
    return out;
}

TEST_F(SourceInput, EveryEncodingGivesTheSameStatements)
{
    // This file sets the standard: its five statements are what the other encodings are compared
    // with. The context can be used again right away because reading to the end has taken the file
    // off the stack.
    ASSERT_EQ(srcPushFile(&ctx, (kFixtures + "/lf.txt").c_str()), SRC_OK);
    std::vector<std::string> expected = statements(&ctx);
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(expected[1], "ASSIGN(s, \"caf\xE9 au lait\")") << "the byte above 127 reaches the parser";
    for (const char *name : {"crlf.txt", "cr.txt", "utf16le.txt", "utf16be_crlf.txt", "utf8bom.txt", "dos.txt"}) {
        ASSERT_EQ(srcPushFile(&ctx, (kFixtures + "/" + name).c_str()), SRC_OK) << name;
        EXPECT_EQ(statements(&ctx), expected) << name;
        EXPECT_EQ(ctx.failed, 0) << name;
    }
    // Standard input: 8-bit text read a byte at a time, never closed here.
    for (const char *name : {"lf.txt", "crlf.txt", "cr.txt", "utf8bom.txt", "dos.txt"}) {
        // Opened in binary mode, so the reader itself has to deal with CR, the UTF-8 mark and the
        // other endings, whatever the host's text mode would do.
        ASSERT_NE(freopen((kFixtures + "/" + name).c_str(), "rb", stdin), nullptr);
        ASSERT_EQ(srcPushStream(&ctx, stdin, nullptr), SRC_OK) << name;
        // Standard input gets no block buffer. Reading ahead would take bytes that something else
        // reading the same input still needs.
        EXPECT_EQ(srcTop(&ctx)->reader.block, nullptr);
        EXPECT_EQ(statements(&ctx), expected) << "standard input from " << name;
        srcCloseAll(&ctx);
    }
}

TEST_F(SourceInput, AFailureInMidFileIsReportedAndMarked)
{
    struct Case {
        const char *name;
        int code;
        const char *message;
    } cases[] = {
        {"utf16_wide.txt", SRC_WIDE_CHAR, "at line 2: a character above 255"},
        {"utf16_half.txt", SRC_HALF_CHAR, "at line 2: the file ends inside a two-byte character"},
        {"zero_byte.txt", SRC_NUL_CHAR, "at line 2: a NUL character"},
    };
    for (const Case &c : cases) {
        // A failure stays recorded in the context and keeps its input ended, so the next case
        // needs a context without it.
        srcInitContext(&ctx);
        std::string path = kFixtures + "/" + c.name;
        ASSERT_EQ(srcPushFile(&ctx, path.c_str()), SRC_OK) << c.name;
        // The message is written while the statements are being read, so the capture has to begin
        // before the first parse.
        testing::internal::CaptureStderr();
        std::vector<std::string> seen = statements(&ctx);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(ctx.failed, c.code) << c.name;
        // The message shows the normalized path. On Windows that has forward slashes, so the
        // expected text goes through the same function.
        EXPECT_NE(err.find("tavix: error reading \"" + std::string(srcNormalizePath(path.c_str())) + "\" "),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(srcNextChar(&ctx), -1) << "input stays ended";
        srcCloseAll(&ctx);
    }
}

// A backslash at the end joins "x := 1 +" with "2;" into one statement, but it does not continue a
// help line: "?c\" gives its own help call and "w;" is read separately. Byte 255 in the last
// string must arrive as a character and not end the input as -1 would.
TEST_F(SourceInput, LineFormsReachTheParserRewritten)
{
    TempFile f("x := 1 +\\\n2;\n  ?int\n???a\"b\n?a\\b\ny;\n?c\\\nw;\ns := \"\xFF\";\n");
    ASSERT_EQ(srcPushFile(&ctx, f.path.c_str()), SRC_OK);
    // The lone quote of the "???" line is inside the help call the parser
    // reads: no string is left open at the end of the file.
    EXPECT_EQ(statements(&ctx),
              (std::vector<std::string>{"ASSIGN(x, SUM(1, 1, 2, 1))", "help(\"int\")", "example(\"a\"b\")", "help(\"a\\b\")", "y",
                                        "help(\"c\\\")", "w", "ASSIGN(s, \"\xFF\")"}));
}

// A "!" or "?" line with a lone quote or backquote: the lines after it are
// read as if it were not there, macros expanded and nothing left open.
TEST_F(SourceInput, ShellAndHelpLinesLeaveTheLinesAfterThemAlone)
{
    struct Case {
        const char *script;
        // In the last case the comment was opened before the shell line and is still open after
        // it. It is closed by the "*)" on the next line, and the N behind that expands to 5.
        std::vector<std::string> read;
    } cases[] = {
        {"$define N 5\n!echo \"x\nN;\n", {"5"}},
        {"$define N 5\n  !echo `x\nN;\n", {"5"}},
        {"$define N 5\n?a\"b\nN;\n", {"help(\"a\"b\")", "5"}},
        {"$define N 5\n??a`b\nN;\n", {"usage(\"a`b\")", "5"}},
        {"$define N 5\n(* open\n!echo \"x\n*) N;\n", {"5"}},
    };
    auto saved = lineBufCallsys;
    lineBufCallsys = recordCommand;
    for (const Case &c : cases) {
        srcInitContext(&ctx);
        TempFile f(c.script);
        ASSERT_EQ(srcPushFile(&ctx, f.path.c_str()), SRC_OK);
        EXPECT_EQ(statements(&ctx), c.read) << c.script;
        ppCommandLine(&ctx, 0, nullptr, 1);   // the sources closed, the macros gone
    }
    lineBufCallsys = saved;
}

TEST_F(SourceInput, TheShellEscapeRunsThroughTheSystemShell)
{
    TempFile out("");
    // The hook is left alone here, so a real shell writes the file. No blank stands before ">", as
    // the Windows echo would write it out too.
    TempFile script("!echo from-the-script> " + out.path + "\nz;\n");
    ASSERT_EQ(srcPushFile(&ctx, script.path.c_str()), SRC_OK);
    EXPECT_EQ(statements(&ctx), std::vector<std::string>{"z"});
    std::string written = WithoutCR(ReadFile(out.path));
    // Cuts off trailing blanks and line ends, which differ between shells. If nothing was written,
    // find_last_not_of gives npos, adding 1 wraps to 0, and the comparison fails with an empty
    // text rather than an exception.
    EXPECT_EQ(written.substr(0, written.find_last_not_of(" \n") + 1), "from-the-script");
}

TEST_F(SourceInput, TheEchoGoesToStandardOutput)
{
    defaultLumoVariables.quiet = 0;
    defaultLumoVariables.echo = 1;
    // Without this the echo could carry colour sequences, and the comparison is with plain text.
    defaultLumoVariables.ansiColour = 0;
    strcpy(defaultLumoVariables.prompt, "> ");
    TempFile f("x := 1;\n# note\n\ny;\n");
    for (int numbered : {0, 1}) {
        defaultLumoVariables.numberLines = numbered;
        ASSERT_EQ(srcPushFile(&ctx, f.path.c_str()), SRC_OK);
        testing::internal::CaptureStdout();
        while (srcNextChar(&ctx) != -1) {
        }
        fflush(stdout);
        // With numbers on, the empty third line is printed without one but still counted, so y has
        // 4. With numbers off, the prompt stands before the two statements only, not before the
        // comment line or the empty one.
        EXPECT_EQ(WithoutCR(testing::internal::GetCapturedStdout()),
                  numbered ? "(*1*) x := 1;\n(*2*) # note\n\n(*4*) y;\n" : "> x := 1;\n# note\n\n> y;\n");
    }
}

TEST_F(SourceInput, EveryLineGoesToTheHistory)
{
    defaultLumoVariables.historySize = 10;
    TempFile f("a;\n\n?b\n!c\n");
    auto saved = lineBufCallsys;
    lineBufCallsys = recordCommand;
    ASSERT_EQ(srcPushFile(&ctx, f.path.c_str()), SRC_OK);
    while (srcNextChar(&ctx) != -1) {
    }
    lineBufCallsys = saved;
    std::vector<std::string> newest;
    // historyGet counts backwards, so 1 is the line entered last. "?b" comes back as typed and not
    // as the help call it was rewritten to.
    for (int n = 1; n <= 4; n++)
        newest.push_back(historyGet(n) ? historyGet(n) : "(none)");
    EXPECT_EQ(newest, (std::vector<std::string>{"!c", "?b", "", "a;"})) << "as typed, empty lines too";
    defaultLumoVariables.historySize = 0;
    // Applies the size 0 now, so the ring with this test's lines does not last into later tests.
    historyResize();
}

// Stream calls as "NAME: arguments".
std::vector<std::string> streamCalls;
// The arguments are dumped to text at once, so the record stays readable whatever happens to the
// expressions. The null expression is returned as the answer of a stream without a result.
ALGEB recordStream(void *, const char *name, ALGEB arguments)
{
    streamCalls.push_back(std::string(name) + ": " + dump(arguments));
    return lumoEngineState.null;
}

class SourceReports : public SourceInput {
protected:
    void SetUp() override
    {
        // The base class goes first, because the table is built on the API and expression area it
        // sets up. TearDown takes them down in the opposite order.
        SourceInput::SetUp();
        streamCalls.clear();
        CreateDefaultStreamTable(16);
        SetGenericStreamHandler(DefaultStreamTable, recordStream);
    }
    void TearDown() override
    {
        DeleteDefaultStreamTable();
        SourceInput::TearDown();
    }
    // Reads characters until the top source is on the given line.
    void readToLine(int64_t line)
    {
        // A line is loaded only when one of its characters is asked for, so on return the first
        // character of the wanted line has already been read. That is why some expected texts
        // below begin one character late, such as "1;" for "m1;". The check stops the loop if the
        // input ends too soon.
        while (srcTop(&ctx) && srcTop(&ctx)->line.startLine < line)
            ASSERT_NE(srcNextChar(&ctx), -1);
    }
    std::string rest()
    {
        std::string s;
        for (int c; (c = srcNextChar(&ctx)) != -1;)
            s += (char)c;
        return s;
    }
};

TEST_F(SourceReports, SyntaxErrorOnANamedLine)
{
    std::string text;
    for (int i = 1; i < 12; i++)
        text += "a" + std::to_string(i) + ";\n";
    TempFile f(text + "\tab cd;\nnext;\n");
    ASSERT_EQ(srcPushFile(&ctx, f.path.c_str()), SRC_OK);
    readToLine(12);
    // The caret stands two columns before the cursor, as the parser has by then read one character
    // past the fault. Cursor 7 gives column 5, the d of "cd". The tab in front is copied into the
    // caret line, so both lines are indented alike on any terminal.
    srcTop(&ctx)->line.cursor = 7;
    srcSyntaxError(&ctx, "unexpected name");
    std::string name = srcNormalizePath(f.path.c_str());
    EXPECT_EQ(streamCalls,
              (std::vector<std::string>{
                  "EXCEPT: (2, \"on line %1 of \"%2\", syntax error, unexpected name:\", 12, \"" +
                      name + "\")",
                  "CHAR: (\"\tab cd;\n\")", "CHAR: (\"\t    ^\n\")"}));
    EXPECT_EQ(rest(), "next;\n") << "errorbreak 0 drops only the rest of the line";
}

// Two files whose names differ only in letter case: on POSIX two files, and
// the error on a line of the second is reported with that file's name, not
// with the first one's; where names fold case they are one file.
TEST_F(SourceReports, SyntaxErrorNamesTheFileThatHoldsTheLine)
{
    // Only lends its unique name. The two files made from it are not removed by this object, so
    // they are unlinked at the end of the test.
    TempFile base("");
    const std::string upper = base.path + "-Case.mpl", lower = base.path + "-case.mpl";
    for (const std::string &path : {upper, lower}) {
        FILE *f = fopenUTF8(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        fputs("a b;\n", f);
        fclose(f);
    }
    ASSERT_EQ(srcPushFile(&ctx, upper.c_str()), SRC_OK);
    // Reading the first file through records its spelling in the table of names before the second
    // is opened, which is the order the test depends on.
    rest();
    ASSERT_EQ(srcPushFile(&ctx, lower.c_str()), SRC_OK);
    readToLine(1);
    srcTop(&ctx)->line.cursor = 2;
    srcSyntaxError(&ctx, "m");
    // Where case is folded both paths share the spelling met first, the upper one. The loop after
    // this turns the host's separator into the slash of a normalized name.
    std::string shown = HOST_FILE_NAMES_FOLD_CASE ? upper : lower;
    for (char &c : shown)
        if (c == HOST_DIR_SEPARATOR)
            c = '/';
    ASSERT_FALSE(streamCalls.empty());
    EXPECT_EQ(streamCalls[0], "EXCEPT: (2, \"on line %1 of \"%2\", syntax error, m:\", 1, \"" + shown + "\")");
    unlinkUTF8(upper.c_str());
    unlinkUTF8(lower.c_str());
}

TEST_F(SourceReports, SyntaxErrorFormats)
{
    // An unnamed stream, a string source, a cursor below 3, the end of the file.
    TempFile f("ab;\nc\n");
    FILE *stream = fopenUTF8(f.path.c_str(), "rb");
    ASSERT_EQ(srcPushStream(&ctx, stream, nullptr), SRC_OK);
    readToLine(1);
    srcTop(&ctx)->line.cursor = 2;
    srcSyntaxError(&ctx, "m");
    EXPECT_EQ(streamCalls, (std::vector<std::string>{"EXCEPT: (2, \"on line %1, syntax error, m:\", 1)",
                                                      "CHAR: (\"ab;\n\")", "CHAR: (\"^\n\")"}));
    rest();
    streamCalls.clear();
    srcSyntaxError(&ctx, "at the end");
    EXPECT_EQ(streamCalls,
              (std::vector<std::string>{"EXCEPT: (2, \"on line %1, syntax error, at the end\", 3)"}));
    streamCalls.clear();
    // Text pushed as a string has neither a file nor a line of its own, so the report leaves out
    // the "on line" part.
    srcPushString(&ctx, "quit\n");
    srcSyntaxError(&ctx, "s");
    EXPECT_EQ(streamCalls.at(0), "EXCEPT: (2, \"syntax error, s:\")");
}

// Unlike parserError, this hands the parser's message to the source stack, so the report, the
// caret and the choice of what is read next take place as in real use.
void reportToSource(void *user, int64_t, const char *message)
{
    srcSyntaxError(static_cast<InputContext *>(user), message);
}

// The caret of a file's syntax error, where the parser leaves its cursor:
// one column for each character before the fault, whatever bytes it takes.
TEST_F(SourceReports, CaretStandsUnderTheFaultyCharacter)
{
    // In the Greek case twelve characters stand before the star: x, a blank, the colon, the equals
    // sign, a blank, a quote, three letters, a quote, a blank and the plus. The caret is at column
    // 12, where counting bytes would put it at 15.
    struct Case {
        const char *line;
        const char *caret;
        const char *why;
    } cases[] = {
        {"ab +* 2;\n", "    ^\n", "ASCII"},
        {"x := \"\xce\xb1\xce\xb2\xce\xb3\" +* 2;\n", "            ^\n", "three Greek letters in a string, two bytes each"},
        {"`\xe6\xbc\xa2\xe5\xad\x97` := 1 +* 2;\n", "           ^\n", "a quoted name of two three-byte characters"},
        {"\t\xce\xb1 +* 2;\n", "\t   ^\n", "a tab stays a tab"},
        {"a\xe9 +* 2;\n", "    ^\n", "a Latin-1 byte of an 8-bit file is a character of its own"},
        {"s := \"\xf0\x9f\x99\x82\" +* 2;\n", "          ^\n", "a four-byte character"},
    };
    for (const Case &c : cases) {
        streamCalls.clear();
        srcInitContext(&ctx);
        TempFile f(c.line);
        ASSERT_EQ(srcPushFile(&ctx, f.path.c_str()), SRC_OK);
        ParseTavixData P{};
        MakeParseTavixData(&P, nextChar, nullptr, reportToSource, nullptr, nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(ParseTavix(&P, PARSE_NO_TRACKING, nullptr, &ctx), (ALGEB)0) << c.why;
        ClearMParseData(&P);
        // A report with a line consists of three calls: the message, the line and the caret. The
        // count is checked first because the next check reads the third.
        ASSERT_EQ(streamCalls.size(), 3u) << c.why;
        EXPECT_EQ(streamCalls[2], std::string("CHAR: (\"") + c.caret + "\")") << c.why;
        srcCloseAll(&ctx);
    }
}

// Under errorbreak 0 the rest of a faulty line is dropped, and with it any
// string, quoted name or comment it opened: the next line's macros expand,
// and nothing is left open at the end.
TEST_F(SourceReports, TheDroppedRestOfALineOpensNothing)
{
    struct Case {
        const char *script;
        // In the fourth case a string runs across two lines before the fault, and the dropped rest
        // opens another. In the fifth, the "N;" on the faulty line goes with it, so a single 5 is
        // read.
        std::vector<std::string> read;
    } cases[] = {
        {"$define N 5\n1 +* \"abc\nN;\n", {"ERROR", "5"}},
        {"$define N 5\n1 +* `abc\nN;\n", {"ERROR", "5"}},
        {"$define N 5\n1 +* (* abc\nN;\n", {"ERROR", "5"}},
        {"$define N 5\ns := \"a\nb\" +* \"c\nN;\n", {"ERROR", "5"}},
        {"$define N 5\n1 +* \"x\"; N;\nN;\n", {"ERROR", "5"}},
    };
    defaultLumoVariables.errorBreak = 0;
    for (const Case &c : cases) {
        streamCalls.clear();
        srcInitContext(&ctx);
        TempFile f(c.script);
        ASSERT_EQ(srcPushFile(&ctx, f.path.c_str()), SRC_OK);
        ParseTavixData P{};
        MakeParseTavixData(&P, nextChar, nullptr, reportToSource, nullptr, nullptr, nullptr, nullptr, 0);
        std::vector<std::string> read;
        for (int flags = PARSE_NO_TRACKING, i = 0; i < 10; i++) {
            ALGEB x = ParseTavix(&P, flags, nullptr, &ctx);
            if (x != 0 && IsNodeOfType(x, CONTROL))
                break;
            read.push_back(x ? dump(x) : "ERROR");
            // After a faulty statement the parser is told to reset, so what it had half read does
            // not run into the next line. Here null stands for an error, never for the end, which
            // comes as a CONTROL node.
            flags = PARSE_NO_TRACKING | (x ? 0 : PARSE_RESET);
        }
        ClearMParseData(&P);
        EXPECT_EQ(read, c.read) << c.script;
        for (const std::string &call : streamCalls)
            EXPECT_EQ(call.find("end of input"), std::string::npos) << c.script << call;
        ppCommandLine(&ctx, 0, nullptr, 1);
    }
}

TEST_F(SourceReports, ErrorbreakDecidesWhatFollows)
{
    struct Case {
        // With 0 only the rest of the faulty line is lost, so "b;" and "c;" are still read. With 1
        // and 2 nothing follows. With 3 the file is replaced by the single statement "tracelast;".
        int errorbreak;
        const char *after;         // what the parser reads after the first error
        const char *afterSecond;   // ... after a second one
    } cases[] = {
        {0, "b;\nc;\n", ""},
        {1, "", ""},
        {2, "", ""},
        {3, "tracelast;\n", ""},
    };
    for (const Case &c : cases) {
        // Needed for each case, because the context remembers that the end was reported and that
        // tracelast was fed.
        srcInitContext(&ctx);
        defaultLumoVariables.errorBreak = c.errorbreak;
        TempFile f("a; x;\nb;\nc;\n");
        ASSERT_EQ(srcPushFile(&ctx, f.path.c_str()), SRC_OK);
        readToLine(1);
        srcSyntaxError(&ctx, "e");
        EXPECT_EQ(rest(), c.after) << c.errorbreak;
        srcSyntaxError(&ctx, "e");
        EXPECT_EQ(rest(), c.afterSecond) << c.errorbreak << ": tracelast is fed once";
        EXPECT_EQ(ctx.endReported, 1);
        srcCloseAll(&ctx);
    }
}

// Three sources are stacked, and each warning speaks for the one on top: the named file gives line
// and name, the unnamed stream the line alone, the string neither. Only the form with a name has a
// colon after the message.
TEST_F(SourceReports, Warnings)
{
    TempFile f("a;\n");
    ASSERT_EQ(srcPushFile(&ctx, f.path.c_str()), SRC_OK);
    readToLine(1);
    srcSyntaxWarning(&ctx, "careful");
    std::string name = srcNormalizePath(f.path.c_str());
    FILE *stream = fopenUTF8(f.path.c_str(), "rb");
    ASSERT_EQ(srcPushStream(&ctx, stream, nullptr), SRC_OK);
    readToLine(1);
    srcSyntaxWarning(&ctx, "careful");
    srcPushString(&ctx, "x;\n");
    srcSyntaxWarning(&ctx, "careful");
    EXPECT_EQ(streamCalls, (std::vector<std::string>{
                               "WARN: (3, \"on line %1 of \"%2\", careful:\", 1, \"" + name + "\")",
                               "WARN: (3, \"on line %1, careful\", 1)", "WARN: (3, careful)"}));
}

// What a report shows, as the message formatter fills its template.
std::vector<ALGEB> reportPayloads;
// Keeps the expressions themselves, as shownText needs the template and its arguments. They live
// in the area that TearDown frees, so they may be used only within the test that recorded them.
ALGEB recordPayload(void *, const char *, ALGEB arguments)
{
    reportPayloads.push_back(arguments);
    return lumoEngineState.null;
}

std::string shownText(ALGEB payload)
{
    MessageText m;
    msgInit(&m);
    formatMessage(&m, payload, nullptr);
    // Copied before msgDispose, which gives up the memory that m.text points to.
    std::string text = m.text;
    msgDispose(&m);
    return text;
}

// The parser's message is text, not a template: a name from the script in
// it (the file of a $include that failed) keeps its percent signs, where
// "%1" and "%2" would otherwise show the line and the file name, "%%" one
// sign and "%0" the arguments.
TEST_F(SourceReports, APercentSignInTheMessageShowsAsItIs)
{
    const char *const messages[] = {
        "cannot open $include file: data%1.txt", "x%2y", "100%%", "p%0q", "%-1 %+2 %{1..} %{1|a|b|c}", "ends in %",
    };
    TempFile f("a;\n");
    const std::string name = srcNormalizePath(f.path.c_str());
    struct Source {
        const char *kind;
        std::string error;     // the error's text before the message
        std::string warning;   // the warning's
    } sources[] = {
        {"named file", "on line 1 of \"" + name + "\", syntax error, ", "on line 1 of \"" + name + "\", "},
        {"unnamed stream", "on line 1, syntax error, ", "on line 1, "},
        {"string", "syntax error, ", ""},
    };
    // Replaces the recorder that SetUp installed, since a dump would show the template and not the
    // text made from it.
    SetGenericStreamHandler(DefaultStreamTable, recordPayload);
    for (const Source &source : sources) {
        for (const char *message : messages) {
            srcInitContext(&ctx);
            if (strcmp(source.kind, "named file") == 0) {
                ASSERT_EQ(srcPushFile(&ctx, f.path.c_str()), SRC_OK);
                readToLine(1);
            } else if (strcmp(source.kind, "unnamed stream") == 0) {
                ASSERT_EQ(srcPushStream(&ctx, fopenUTF8(f.path.c_str(), "rb"), nullptr), SRC_OK);
                readToLine(1);
            } else {
                srcPushString(&ctx, "a;\n");
            }
            reportPayloads.clear();
            // The warning comes first because it leaves the line in place, while the error drops
            // the rest of it. That also fixes the order of the payloads: 0 is the warning and 1
            // the error.
            srcSyntaxWarning(&ctx, message);
            srcSyntaxError(&ctx, message);
            ASSERT_GE(reportPayloads.size(), 2u) << source.kind;
            // Warnings have a colon only for a named file, errors for all three kinds. So "100%%"
            // on a string source is shown as "100%%" in the warning and as "syntax error, 100%%:"
            // in the error, with both signs kept.
            const std::string colon = strcmp(source.kind, "named file") == 0 ? ":" : "";
            EXPECT_EQ(shownText(reportPayloads[0]), source.warning + message + colon + "\n")
                << source.kind << ": " << message;
            EXPECT_EQ(shownText(reportPayloads[1]), source.error + message + ":\n") << source.kind << ": " << message;
            srcCloseAll(&ctx);
        }
    }
}

std::vector<std::string> userErrors;
// Returns instead of leaving through an error jump, so reading goes on after the report and the
// test can see what follows.
ALGEB recordUserError(const char *message, void *)
{
    userErrors.push_back(message);
    return 0;
}

TEST_F(SourceReports, UnterminatedConstructsAtTheEndOfASource)
{
    struct Case {
        // At most one construct is reported for a source, the conditional before the comment and
        // the comment before the quote. The third case has a string and a comment open and names
        // the comment; the fourth has all three and names the conditional.
        int quote, comment, conditional;
        const char *message;
    } cases[] = {
        {SRC_QUOTE_STRING, 0, 0, "unexpected end of input in string"},
        {SRC_QUOTE_NAME, 0, 0, "unexpected end of input in quoted name"},
        {SRC_QUOTE_STRING, 2, 0, "unexpected end of input in multi-line comment beginning on line 4"},
        {SRC_QUOTE_NAME, 1, 1, "unexpected end of input in $ifdef or $ifndef beginning on line 9"},
        {SRC_QUOTE_NONE, 0, 0, ""},
    };
    ErrorProcGuard guard(recordUserError, nullptr);
    for (const Case &c : cases) {
        userErrors.clear();
        TempFile main("m1;\nm2;\n"), nested("n;\n");
        ASSERT_EQ(srcPushFile(&ctx, main.path.c_str()), SRC_OK);
        readToLine(1);
        // an included file, as the preprocessor pushes one
        InputSource *s = &ctx.sources[2];
        memset(s, 0, sizeof *s);
        lineBufInit(&s->line);
        ASSERT_EQ(srcReaderOpen(&s->reader, nested.path.c_str()), SRC_OK);
        // Taken before the depth is raised below. The level then belongs to the included file, and
        // restoring this value at its end removes it.
        s->savedConditionalDepth = ctx.pp.conditionalDepth;
        ctx.count = 2;
        s->quoteState = c.quote;
        s->commentDepth = c.comment;
        s->commentLine = 4;
        ctx.pp.conditionalDepth += c.conditional;
        ctx.pp.conditionalLine[0] = 9;
        // The open level has to be an active one, or the file's text would be skipped and "n;"
        // would not be read.
        ctx.pp.conditionalValue[0] = PP_ACTIVE;
        EXPECT_EQ(rest(), "n;\n1;\nm2;\n") << c.message;
        EXPECT_EQ(userErrors, c.message[0] ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_EQ(ctx.pp.conditionalDepth, 0) << "the depth saved with the include comes back";
        srcCloseAll(&ctx);
    }
}

// A recording double of the exception display and of the kernel's answer.
std::vector<std::string> shownExceptions;
int readUnit = 0;
ALGEB recordException(void *, ALGEB payload)
{
    shownExceptions.push_back(dump(payload));
    return lumoEngineState.null;
}
// Stands in for the kernel's answer and returns whatever the running case has put in readUnit.
int answerReadUnit(TavixKernel *) { return readUnit; }

TEST_F(SourceReports, ExceptSkipsTheFileUnderErrorbreak)
{
    srcInputHooks.ttyFormatException = recordException;
    srcInputHooks.GetRUnit0 = answerReadUnit;
    struct Case {
        int errorbreak, unit;
        // The "a" has been read before the error, so a file that goes on continues with "; x;".
        // Under errorbreak 2 it is skipped only when the read unit is 0: with unit 1 the same
        // error leaves the file alone.
        const char *after, *afterSecond;
    } cases[] = {
        {1, 0, "; x;\nb;\nc;\n", ""},
        {2, 0, "", ""},
        {2, 1, "; x;\nb;\nc;\n", ""},
        {3, 0, "tracelast;\n", ""},
    };
    for (const Case &c : cases) {
        shownExceptions.clear();
        srcInitContext(&ctx);
        defaultLumoVariables.errorBreak = c.errorbreak;
        readUnit = c.unit;
        TempFile f("a; x;\nb;\nc;\n");
        ASSERT_EQ(srcPushFile(&ctx, f.path.c_str()), SRC_OK);
        readToLine(1);
        ALGEB payload = new3(HDR(EXPSEQ), NewInteger(0), strinstall("oops"));
        EXPECT_EQ(srcExceptHandler(&ctx, payload), lumoEngineState.null);
        EXPECT_EQ(rest(), c.after) << c.errorbreak << " " << c.unit;
        // A second exception after the end of input is still displayed, which makes two entries in
        // shownExceptions, but it does not feed "tracelast;" again.
        srcExceptHandler(&ctx, payload);
        EXPECT_EQ(rest(), c.afterSecond);
        EXPECT_EQ(shownExceptions, (std::vector<std::string>{"(0, \"oops\")", "(0, \"oops\")"}));
        srcCloseAll(&ctx);
    }
}

// Under errorbreak 2 an error ends the file it came from; what that file
// had open at the error (a $ifdef it closes later, a comment, a string) goes
// with the skipped rest. Reported as an unexpected end of input, it became a
// syntax error that ended the includer too.
TEST_F(SourceReports, ExceptSkipsTheFileWithWhatItLeftOpen)
{
    srcInputHooks.ttyFormatException = recordException;
    srcInputHooks.GetRUnit0 = answerReadUnit;
    readUnit = 0;
    defaultLumoVariables.errorBreak = 2;
    struct Case {
        bool included;   // else the main file itself
        const char *text;
        const char *after;   // what the parser reads after the error
    } cases[] = {
        {true, "$ifndef A\ne;\nx;\n$endif\n", "m3;\n"},
        {true, "$ifndef A\n$ifdef B\n$else\ne;\n$endif\n$endif\n", "m3;\n"},
        {true, "e; (* note\n*) x;\n", "m3;\n"},
        {true, "e; \"ab\ncd\";\n", "m3;\n"},
        {true, "e; `ab\ncd`;\n", "m3;\n"},
        {false, "$ifndef A\ne;\nx;\n$endif\n", ""},
        {false, "e; (* note\n*) x;\n", ""},
    };
    ErrorProcGuard guard(recordUserError, nullptr);
    for (const Case &c : cases) {
        userErrors.clear();
        srcInitContext(&ctx);
        TempFile inner(c.text);
        TempFile main(c.included ? "m1;\n$include \"" + inner.path + "\"\nm3;\n" : std::string(c.text));
        ASSERT_EQ(srcPushFile(&ctx, main.path.c_str()), SRC_OK);
        // Reads up to the statement that is taken to fail. This works because neither "m1;" nor
        // anything handed out before it holds an e: directive lines are consumed and not returned.
        for (int ch = 0; ch != 'e';)
            ASSERT_NE(ch = srcNextChar(&ctx), -1) << c.text;
        srcExceptHandler(&ctx, new3(HDR(EXPSEQ), NewInteger(0), strinstall("oops")));
        EXPECT_EQ(rest(), c.after) << c.text;
        // No "unexpected end of input" may be raised for what the skipped file had open, and the
        // conditional depth has to be back at 0 as well.
        EXPECT_EQ(userErrors, std::vector<std::string>{}) << c.text;
        EXPECT_EQ(ctx.pp.conditionalDepth, 0) << c.text;
        srcCloseAll(&ctx);
    }
}

// tavixterm's own stream table sends the EXCEPT of a file's syntax error to
// srcExceptHandler, which under errorbreak 2 and above skips the file (and
// under 3 puts "tracelast;" in its place) while the error is being shown.
ALGEB recordStreamThroughExcept(void *context, const char *name, ALGEB arguments)
{
    recordStream(context, name, arguments);
    if (strcmp(name, "EXCEPT") == 0)
        return srcExceptHandler(static_cast<InputContext *>(context), arguments);
    return lumoEngineState.null;
}

TEST_F(SourceReports, SyntaxErrorShowsItsOwnLineWhileTheHandlerEndsTheFile)
{
    SetGenericStreamHandler(DefaultStreamTable, recordStreamThroughExcept);
    srcInputHooks.ttyFormatException = recordException;
    srcInputHooks.GetRUnit0 = answerReadUnit;
    readUnit = 0;
    struct Case {
        int errorbreak;
        const char *after;   // what the parser reads after the error
    } cases[] = {
        {1, ""},
        {2, ""},
        {3, "tracelast;\n"},
    };
    for (const Case &c : cases) {
        streamCalls.clear();
        srcInitContext(&ctx);
        defaultLumoVariables.errorBreak = c.errorbreak;
        TempFile f("a;\nb +;\nc;\n");
        ASSERT_EQ(srcPushFile(&ctx, f.path.c_str()), SRC_OK);
        readToLine(2);
        srcTop(&ctx)->line.cursor = 4;
        srcSyntaxError(&ctx, "e");
        // The handler has already ended the file when the line and caret are sent, so both must
        // have been taken from the source before the EXCEPT call. Cursor 4 puts the caret at
        // column 2, under the plus.
        ASSERT_EQ(streamCalls.size(), 3u) << c.errorbreak;
        EXPECT_EQ(streamCalls[1], "CHAR: (\"b +;\n\")") << c.errorbreak;
        EXPECT_EQ(streamCalls[2], "CHAR: (\"  ^\n\")") << c.errorbreak;
        EXPECT_EQ(rest(), c.after) << c.errorbreak;
        srcCloseAll(&ctx);
    }
}

std::string lastEchoPrefix;
std::vector<std::string> echoed;
// Returns the state plus 1, so a test can see in the next record whether the returned value was
// stored and passed on.
int recordEcho(const char *prefix, const char *line, int lineNumber, int, SrcCharWriter, char *, int, int state, void *)
{
    echoed.push_back(std::string(prefix) + "|" + line + "|" + std::to_string(lineNumber) + "|" +
                     std::to_string(state));
    return state + 1;
}

TEST_F(SourceInput, EchoOfInputLines)
{
    srcInputHooks.syntaxEchoLine = recordEcho;
    struct Case {
        // The line number is passed on only with numberLines set, otherwise 0 is given. An empty
        // line is echoed only in test mode, and text without even a line end is not echoed.
        int quiet, echo, testMode, numberLines;
        const char *text;
        const char *seen;   // "" when nothing reaches the echo
    } cases[] = {
        {0, 1, 0, 0, "a;\n", "> |a;\n|0|0"},
        {0, 2, 0, 1, "a;\n", "> |a;\n|7|0"},
        {1, 1, 0, 0, "a;\n", ""},
        {0, 0, 0, 0, "a;\n", ""},
        {0, 3, 0, 0, "a;\n", ""},
        {0, 1, 0, 0, "", ""},
        {0, 1, 0, 0, "\n", ""},
        {0, 1, 1, 0, "\n", "> |\n|0|0"},
    };
    for (const Case &c : cases) {
        echoed.clear();
        defaultLumoVariables.quiet = c.quiet;
        defaultLumoVariables.echo = c.echo;
        defaultLumoVariables.testMode = c.testMode;
        defaultLumoVariables.numberLines = c.numberLines;
        ctx.echoState = 0;
        srcEchoLine(7, c.text, "> ", &ctx);
        EXPECT_EQ(echoed.empty() ? std::string() : echoed[0], c.seen) << c.text;
        EXPECT_EQ(ctx.echoState, echoed.empty() ? 0 : 1) << "the state is carried to the next line";
    }
    // Through srcNextChar: each line with its number, "!" once for a shell line.
    auto saved = lineBufCallsys;
    lineBufCallsys = recordCommand;
    defaultLumoVariables.quiet = 0;
    defaultLumoVariables.echo = 1;
    defaultLumoVariables.testMode = 0;
    defaultLumoVariables.numberLines = 1;
    strcpy(defaultLumoVariables.prompt, "> ");
    echoed.clear();
    ctx.echoState = 0;
    TempFile f("a;\n!b\n");
    ASSERT_EQ(srcPushFile(&ctx, f.path.c_str()), SRC_OK);
    while (srcNextChar(&ctx) != -1) {
    }
    // The state runs 0, 1, 2 over the three calls. The shell line is echoed as typed with its
    // number and then adds a bare "!" with an empty prefix and number 0.
    EXPECT_EQ(echoed, (std::vector<std::string>{"> |a;\n|1|0", "> |!b\n|2|1", "|!\n|0|2"}));
    lineBufCallsys = saved;
}

TEST_F(SourceReports, ReadlineAnswersTheNextLineOfTheFile)
{
    auto saved = lineBufCallsys;
    lineBufCallsys = recordCommand;
    shellCommands.clear();
    TempFile f("r := readline();\nplain ?line\n?x\n!cmd\nafter\nlast\n");
    ASSERT_EQ(srcPushFile(&ctx, f.path.c_str()), SRC_OK);
    readToLine(1);
    // The argument selects the mode: 1 answers the line as it stands, while 0 treats it as input,
    // so "?x" is rewritten and "!cmd" is run and passed over for the line after it.
    ALGEB ordinary = new2(HDR(EXPSEQ), NewInteger(1));
    ALGEB special = new2(HDR(EXPSEQ), NewInteger(0));
    EXPECT_EQ(dump(srcReadline(&ctx, ordinary)), "plain ?line\n");
    EXPECT_EQ(dump(srcReadline(&ctx, special)), "help(\"x\");");
    EXPECT_EQ(dump(srcDebugReadline(&ctx, special)), "after\n");
    EXPECT_EQ(shellCommands, std::vector<std::string>{"cmd\n"});
    EXPECT_EQ(dump(srcReadline(&ctx, lumoEngineState.null)), "last\n");
    // At the end of the file the answer is a null pointer, which is not the null expression. An
    // empty line would still hold its line feed.
    EXPECT_EQ(srcReadline(&ctx, special), ALGEB(0));
    EXPECT_EQ(rest(), " := readline();\n") << "the rest of the statement line stays where it was";
    lineBufCallsys = saved;

    struct Case {
        // Any numeric zero selects the special mode: an integer, a float with mantissa 0 whatever
        // its exponent, -0.0, and a complex number whose parts are all zero. A nonzero imaginary
        // part, 0.5 or the string "0" does not.
        ALGEB first;
        bool special;
    } cases[] = {
        {NewInteger(0), true},
        {newFLOAT(ImmInt(0), ImmInt(5)), true},
        {NewHFloat(-0.0), true},
        {new3(HDR(COMPLEX), NewHFloat(0.0), newFLOAT(ImmInt(0), ImmInt(1))), true},
        {new2(HDR(COMPLEX), NewHFloat(0.0)), true},
        {new3(HDR(COMPLEX), NewHFloat(0.0), NewInteger(1)), false},
        {NewHFloat(0.5), false},
        {strinstall("0"), false},
    };
    for (const Case &c : cases) {
        TempFile g("line\n");
        ASSERT_EQ(srcPushFile(&ctx, g.path.c_str()), SRC_OK);
        defaultLumoVariables.quiet = 0;
        defaultLumoVariables.echo = 1;
        strcpy(defaultLumoVariables.prompt, "P> ");
        srcInputHooks.syntaxEchoLine = [](const char *prefix, const char *, int, int, SrcCharWriter, char *, int,
                                          int state, void *) {
            lastEchoPrefix = prefix;
            return state;
        };
        // Emptied before the call, so a prefix from the case before cannot pass for this one. The
        // mode shows in the echo: the prompt is the prefix only in special mode.
        lastEchoPrefix.clear();
        srcReadline(&ctx, new2(HDR(EXPSEQ), c.first));
        EXPECT_EQ(lastEchoPrefix, c.special ? "P> " : "") << dump(c.first);
        defaultLumoVariables.quiet = 1;
    }
}

} // namespace

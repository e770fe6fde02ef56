// The AFM reader: tokens, the header and every section, the errors a
// hostile or broken file must give, the search folder, and the real fonts
// of Debian's packages (linked into the build tree under the names the
// devices open, never copied into the project).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/platform.h"
#include "host/testing.h"
#include "host/utf8.h"
#include "layout/afm.h"
#include "tests/layout/afm_dump.h"

namespace {

// A file holding text, read from its start.
struct TextFile {
    // Null when no temporary file could be made: the token tests assert on it, and Parsed then
    // skips the parse.
    FILE *file;
    explicit TextFile(const std::string &text) : file(hosttest_tmpfile())
    {
        if (!file) return;
        std::fwrite(text.data(), 1, text.size(), file);
        // Writing leaves the position at the end, and C requires a reposition before a stream that
        // was written to is read.
        std::rewind(file);
    }
    ~TextFile()
    {
        if (file) std::fclose(file);
    }
};

// One parse of a text, together with the font it produced, which it owns until the end of the
// scope. The result stays 99 if the parse never ran, so a failed temporary file shows up as a
// wrong result.
struct Parsed {
    int result = 99;
    AFMFontInfo *info = nullptr;
    Parsed(const std::string &text, int parts)
    {
        // The file is closed when the constructor ends, so the tests look at the font after its
        // source is gone. A parse that reports an error can still fill info, and the outcome tests
        // dump it in that case too.
        TextFile f(text);
        if (f.file) result = AFMParse(f.file, &info, parts);
    }
    ~Parsed() { AFMFreeFontInfo(info); }
    // A copy would share info, and both destructors would free it.
    Parsed(const Parsed &) = delete;
};

// AFM_CHAR_WIDTHS is left out on purpose of the expected lines: with ALL characters appear as
// "char" records, with WIDTHS as "width" lines by code. The same entry can also end differently,
// since "W 722 10" is accepted with ALL while a W entry is an error with WIDTHS.
const int ALL = AFM_GLOBAL_INFO | AFM_CHAR_METRICS | AFM_KERN_PAIRS | AFM_TRACK_KERNS | AFM_COMPOSITES;
const int WIDTHS = AFM_GLOBAL_INFO | AFM_CHAR_WIDTHS;

// Wraps the pieces in the opening and closing lines of a font. Cases about a missing
// EndFontMetrics can't use it and spell out their text.
std::string font(const std::string &header, const std::string &chars, const std::string &rest = "")
{
    return "StartFontMetrics 4.1\n" + header + chars + rest + "EndFontMetrics\n";
}

// The count is passed separately from the entries and never checked against them, so a case can
// claim 3 characters and supply 2, or claim -1.
std::string charSection(int count, const std::string &entries)
{
    return "StartCharMetrics " + std::to_string(count) + "\n" + entries + "EndCharMetrics\n";
}

// Puts a carriage return before each newline: "a\nb\n" becomes "a\r\nb\r\n". Text that already has
// CR LF endings would get CR CR LF, which must also read as white space.
std::string crlf(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(AfmTokens, SeparatorsAndTerminators)
{
    struct Case {
        const char *input;
        std::vector<std::string> tokens;
        const char *why;
    } cases[] = {
        {"C 32 ; WX 250 ;", {"C", "32", "WX", "250"}, "blanks and semicolons separate"},
        {" ,;\t\n\r x", {"x"}, "separators before a token are skipped"},
        {"a,b c", {"a,b", "c"}, "a comma inside a token is part of it"},
        {"a:b", {"a", "b"}, "a colon ends a token and is consumed"},
        {" : x", {":", "x"}, "a colon alone is a token"},
        {"x\r\ny\rz", {"x", "y", "z"}, "carriage returns are white space"},
        {"last", {"last"}, "the end of the file ends a token"},
        {"", {}, "an empty file has no token"},
    };
    for (const Case &c : cases) {
        TextFile f(c.input);
        ASSERT_TRUE(f.file);
        // A null token marks the end of the file and stops the loop, so the empty input leaves
        // this list empty. Each token is copied into a string before the next call.
        std::vector<std::string> got;
        while (const char *t = AFMNextToken(f.file)) got.push_back(t);
        EXPECT_EQ(got, c.tokens) << c.why;
    }
}

TEST(AfmTokens, LongTokenIsCutNeverOverrun)
{
    // Of the 5000 bytes the token keeps the first 4095. The other 905 must be thrown away, or the
    // second call would return more x's in place of "next".
    TextFile f(std::string(5000, 'x') + " next");
    ASSERT_TRUE(f.file);
    const char *t = AFMNextToken(f.file);
    ASSERT_TRUE(t);
    EXPECT_EQ(std::strlen(t), size_t(AFM_TOKEN_MAX));
    EXPECT_STREQ(AFMNextToken(f.file), "next") << "the rest of the long token is consumed";
}

// What a file gives as a whole: the result, and one value that shows the
// rest of the file was still read (or the dump line that must be there).
TEST(AfmParse, Outcomes)
{
    // With WIDTHS this entry dumps as "width 65 722 15": the code, the WX value and the left edge
    // of the B box. Entries without a B give 0 as the last number.
    const std::string chars1 = charSection(1, "C 65 ; WX 722 ; N A ; B 15 0 706 674 ;\n");
    // Longer than the 4095 bytes a token may have, so as a name or a line value it must give an
    // error while the Weight line after it is still read.
    const std::string big(5000, 'x');
    struct Case {
        std::string text;
        int parts;
        int result;
        const char *line;  // a dump line that must be present ("" for none)
        const char *why;
    } cases[] = {
        {font("FontName Good\n", chars1), WIDTHS, AFM_OK, "width 65 722 15", "a clean file"},
        {"StartFontMetrics 4.1\nFontName Cut\n" + chars1, WIDTHS, AFM_EARLY_EOF, "",
         "no EndFontMetrics"},
        {"StartFontMetrics 4.1\nStartCharMetrics 1\nC 65 ; WX 7", WIDTHS, AFM_EARLY_EOF, "",
         "the file ends inside an entry"},
        {font("Foundry Someone\nFontName Known\n", chars1), WIDTHS, AFM_OK,
         "global FontName Known", "an unknown word is skipped"},
        {font("KPX A V -80\nFontName Later\n", chars1), WIDTHS, AFM_PARSE_ERROR,
         "global FontName Later", "a keyword of another section: an error, the rest still read"},
        {font("", charSection(3, "C -1 ; WX 500 ; N a ;\nC 300 ; WX 600 ; N b ;\nC 66 ; WX 667 ;\n")),
         WIDTHS, AFM_OK, "width 66 667 0", "unencoded and out-of-range codes store nothing"},
        {font("IsFixedPitch false\n", chars1), WIDTHS, AFM_OK, "global IsFixedPitch 0",
         "only false clears the flag"},
        {font("IsFixedPitch False\n", chars1), WIDTHS, AFM_OK, "global IsFixedPitch 1",
         "any other value sets it"},
        {font("Comment StartCharMetrics EndFontMetrics KPX\n", chars1), WIDTHS, AFM_OK, "width 65 722 15",
         "a comment's keywords are not read"},
        {font("FontName " + std::string(AFM_TOKEN_MAX, 'n') + "\n", chars1), WIDTHS, AFM_OK,
         "width 65 722 15", "a token of 4095 bytes fits"},
        {font("FontName " + big + "\nWeight Bold\n", chars1), WIDTHS, AFM_PARSE_ERROR,
         "global Weight Bold", "a 5000-byte token"},
        {font("Notice " + big + "\nWeight Bold\n", chars1), WIDTHS, AFM_PARSE_ERROR,
         "global Weight Bold", "a 5000-byte line value"},
        {font("", charSection(-1, "")), WIDTHS, AFM_PARSE_ERROR, "", "a negative count"},
        {font("", charSection(2, "C 65 ; WX 722 ;\n")), WIDTHS, AFM_PARSE_ERROR, "width 65 722 0",
         "fewer characters than the count"},
        {font("", charSection(1, "C 65 ; WX 722 ;\nC 66 ; WX 667 ;\n")), ALL, AFM_PARSE_ERROR,
         "char (none) 65 722 0 0 0 0 0", "more characters than the count"},
        {font("", charSection(1, "C 65 ; WX 722 ;\n"), "StartKernPairs 2147483647\nKPX A V -80\nEndKernPairs\n"),
         ALL, AFM_PARSE_ERROR, "kern A V -80 0", "a count larger than the file holds"},
        {font("", charSection(1, "C 65 ; WX 722 ;\n"), "StartKernPairs 99999999999\nEndKernPairs\n"), ALL,
         AFM_PARSE_ERROR, "", "a count beyond 32 bits"},
        {font("", chars1, "StartComposites 1\nCC Aacute 1 ; PCC A 0 0 ; PCC acute 200 220 ;\nEndComposites\n"),
         ALL, AFM_PARSE_ERROR, "part A 0 0", "a part beyond its composite's count"},
        {font("", chars1, "StartComposites 1\nCC Aacute 2 ; PCC A 0 0 ;\nEndComposites\n"), ALL,
         AFM_PARSE_ERROR, "composite Aacute 1", "a composite with fewer parts than it claims"},
        {font("", chars1, "StartComposites 1\nCC Aacute -2 ;\nEndComposites\n"), ALL, AFM_PARSE_ERROR,
         "composite Aacute 0", "a negative part count"},
        {font("", chars1, "StartComposites 1\nPCC A 0 0 ;\nCC Aacute 1 ; PCC A 0 0 ;\nEndComposites\n"), ALL,
         AFM_PARSE_ERROR, "composite Aacute 1", "a part before any composite"},
        {font("", charSection(1, "C 65 ; W 722 0 ;\n")), WIDTHS, AFM_PARSE_ERROR, "",
         "W cannot be a width by code"},
        {font("", charSection(1, "C 65 ; W 722 10 ;\n")), ALL, AFM_OK, "char (none) 65 722 10 0 0 0 0",
         "W sets both widths of a record"},
        {font("", charSection(1, "C 65 ; WX 722.9 ;\n")), WIDTHS, AFM_OK, "width 65 722 0",
         "a fractional width is kept whole"},
        {font("", charSection(1, "C 65 ; WX 7x2 ;\n")), WIDTHS, AFM_PARSE_ERROR, "",
         "a width that is no number"},
        {font("", charSection(1, "C 65 ; WX 3000000000 ;\n")), WIDTHS, AFM_PARSE_ERROR, "",
         "a width beyond 32 bits"},
        {font("ItalicAngle 1e39\nWeight Bold\n", chars1), WIDTHS, AFM_PARSE_ERROR, "global Weight Bold",
         "an angle beyond a float"},
        {font("", chars1, "StartTrackKern 1\nTrackKern -1 6 1e40 72 -1.5\nEndTrackKern\n"), ALL,
         AFM_PARSE_ERROR, "", "a track kern beyond a float"},
        {font("", charSection(1, "C 65 ; WX 722 ;\nEndFontMetrics\n")), WIDTHS, AFM_PARSE_ERROR, "",
         "the font ends inside the character section"},
        {font("", chars1, "StartKernPairs 1\nKPX A V -80\n"), ALL, AFM_PARSE_ERROR, "kern A V -80 0",
         "the font ends inside a kern section"},
        {font("", chars1, "StartKernData\nStartKernPairs 1\nKPX A V -80\nEndKernData\n"), ALL, AFM_OK,
         "kern A V -80 0", "EndKernData closes the pairs"},
        {font("", chars1, "StartKernPairs 1\nComment KPX A W -1\nKPX A V -80\nEndKernPairs\n"), ALL, AFM_OK,
         "kern A V -80 0", "a comment inside a section"},
        {font("", chars1, "StartKernPairs 1\nKPX A V -80\nEndKernPairs\n"), WIDTHS, AFM_OK, "",
         "sections not asked for are read and dropped"},
        {font("", chars1, "StartKernPairs 2\nKPX A V -80\nEndKernPairs\n"), WIDTHS, AFM_PARSE_ERROR, "",
         "a dropped section's count is still checked"},
        {font("", chars1, "StartKernPairs 1\nC 3\nKPX A V -80\nEndKernPairs\n"), ALL, AFM_PARSE_ERROR,
         "kern A V -80 0", "a character entry inside the kern pairs"},
    };
    for (const Case &c : cases) {
        Parsed p(c.text, c.parts);
        EXPECT_EQ(p.result, c.result) << c.why;
        std::string dump = afmDump(p.info);
        // The line is searched for even when an error is expected, which checks that the reader
        // keeps what it had read. The newline added to the pattern pins the end of the line, so
        // "width 65 722 1" wouldn't match "width 65 722 15".
        if (*c.line) {
            EXPECT_NE(dump.find(std::string(c.line) + "\n"), std::string::npos) << c.why << "\n" << dump;
        }
        // The same text with CR LF endings must give the same result and the same dump, error
        // cases included, so line endings can't change which values survive.
        Parsed again(crlf(c.text), c.parts);
        EXPECT_EQ(again.result, c.result) << "CR LF: " << c.why;
        EXPECT_EQ(afmDump(again.info), dump) << "CR LF: " << c.why;
    }
}

// Every section and every field, asked for all at once and then piece by
// piece, the way a file with all of them reads.
const char kEveryField[] =
    "StartFontMetrics 4.1\n"
    "Comment A hand-made font with every section\n"
    "FontName Handmade-Regular\n"
    "FullName   Hand Made Regular  \n"
    "FamilyName Hand Made\n"
    "Weight Medium\n"
    "ItalicAngle -12.5\n"
    "IsFixedPitch true\n"
    "FontBBox -10 -250 1100 900\n"
    "UnderlinePosition -100\n"
    "UnderlineThickness 50\n"
    "Version 001.002\n"
    "Notice Free for tests; with a semicolon: and a colon\n"
    "EncodingScheme FontSpecific\n"
    "CapHeight 700\n"
    "XHeight 450\n"
    "Ascender 720\n"
    "Descender -230\n"
    "StartCharMetrics 4\n"
    "C 102 ; WX 333 ; N f ; B 20 0 383 683 ; L i fi ; L l fl ;\n"
    "C 105 ; WX 278 ; N i ; B 16 0 253 683 ;\n"
    "C 255 ; W 500 20 ; N ydieresis ; B 10 -218 475 623 ;\n"
    "C -1 ; WX 444 ; N eacute ; B 25 -10 424 678 ;\n"
    "EndCharMetrics\n"
    "StartKernData\n"
    "StartTrackKern 2\n"
    "TrackKern -1 6 0.5 72 -1.5\n"
    "TrackKern -2 8 0.25 36 -2\n"
    "EndTrackKern\n"
    "StartKernPairs 3\n"
    "KPX f i -20\n"
    "KP i f 15 -5\n"
    "KPX f f 10\n"
    "EndKernPairs\n"
    "EndKernData\n"
    "StartComposites 2\n"
    "CC eacute 2 ; PCC e 0 0 ; PCC acute 111 0 ;\n"
    "CC fi 0 ;\n"
    "EndComposites\n"
    "EndFontMetrics\n";

TEST(AfmParse, EverySection)
{
    Parsed all(kEveryField, ALL);
    ASSERT_EQ(all.result, AFM_OK);
    // The whole dump is compared, so an extra or misplaced line fails as well. FullName loses the
    // blanks before its value but keeps the two after it. KPX leaves the y amount at 0, while "KP
    // i f 15 -5" sets both.
    EXPECT_EQ(afmDump(all.info),
              "global StartFontMetrics 4.1\n"
              "global FontName Handmade-Regular\n"
              "global FullName Hand Made Regular  \n"
              "global FamilyName Hand Made\n"
              "global Weight Medium\n"
              "global ItalicAngle -12.5\n"
              "global IsFixedPitch 1\n"
              "global FontBBox -10 -250 1100 900\n"
              "global UnderlinePosition -100\n"
              "global UnderlineThickness 50\n"
              "global Version 001.002\n"
              "global Notice Free for tests; with a semicolon: and a colon\n"
              "global EncodingScheme FontSpecific\n"
              "global CapHeight 700\n"
              "global XHeight 450\n"
              "global Ascender 720\n"
              "global Descender -230\n"
              "char f 102 333 0 20 0 383 683\n"
              "lig f i fi\n"
              "lig f l fl\n"
              "char i 105 278 0 16 0 253 683\n"
              "char ydieresis 255 500 20 10 -218 475 623\n"
              "char eacute -1 444 0 25 -10 424 678\n"
              "track -1 6 0.5 72 -1.5\n"
              "track -2 8 0.25 36 -2\n"
              "kern f i -20 0\n"
              "kern i f 15 -5\n"
              "kern f f 10 0\n"
              "composite eacute 2\n"
              "part e 0 0\n"
              "part acute 111 0\n"
              "composite fi 0\n");

    // Each part alone keeps only itself. Widths by code cannot take "W".
    struct Case {
        int parts;
        int result;
        const char *first;
        // The number of dump lines. Metrics give 6, from four characters and two ligatures;
        // composites give 4, from two composites and two parts. Widths give 3: the entry with code
        // -1 has no slot, while code 255, whose W is refused, still gets a line through its left
        // bearing of 10.
        int lines;
    } cases[] = {
        {AFM_GLOBAL_INFO, AFM_OK, "global StartFontMetrics 4.1", 17},
        {AFM_CHAR_WIDTHS, AFM_PARSE_ERROR, "width 102 333 20", 3},
        {AFM_CHAR_METRICS, AFM_OK, "char f 102 333 0 20 0 383 683", 6},
        {AFM_TRACK_KERNS, AFM_OK, "track -1 6 0.5 72 -1.5", 2},
        {AFM_KERN_PAIRS, AFM_OK, "kern f i -20 0", 3},
        {AFM_COMPOSITES, AFM_OK, "composite eacute 2", 4},
        {0, AFM_OK, "", 0},
    };
    for (const Case &c : cases) {
        Parsed p(kEveryField, c.parts);
        EXPECT_EQ(p.result, c.result) << c.parts;
        // With parts 0 the dump must be empty rather than "(no font)", so the reader has to hand
        // back a font object even when nothing was asked for.
        std::string dump = afmDump(p.info);
        EXPECT_EQ(dump.substr(0, dump.find('\n')), c.first) << c.parts;
        EXPECT_EQ(int(std::count(dump.begin(), dump.end(), '\n')), c.lines) << c.parts << "\n" << dump;
    }
}

// The search folder: the path is folder + separator + name.
struct AfmSearchPath : ::testing::Test {
    // googletest builds a new fixture object for each test, so each one gets its own folder before
    // SetUp runs.
    std::string dir = hosttest_temp_dir();
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        // Binary mode keeps Windows from turning the newlines into CR LF, so the file holds
        // exactly the bytes of text.
        FILE *f = fopenUTF8((dir + HOST_DIR_SEPARATOR + "f.afm").c_str(), "wb");
        ASSERT_TRUE(f);
        std::string text = font("FontName InFolder\n", charSection(1, "C 65 ; WX 722 ;\n"));
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    void TearDown() override
    {
        // The search path is state of the reader that outlives a test, so it is put back to empty
        // before the folder it may name is removed.
        AFMSetSearchPath("");
        hosttest_remove_tree(dir);
    }
    // Takes over the font and frees it, so the caller must not use info afterwards. The name is
    // copied into a string first because it belongs to the font. A font that failed to open gives
    // "(none)", which makes the comparison fail without a crash.
    static std::string fontName(AFMFontInfo *info)
    {
        std::string name = info && info->gfi && info->gfi->fontName ? info->gfi->fontName : "(none)";
        AFMFreeFontInfo(info);
        return name;
    }
};

TEST_F(AfmSearchPath, FolderSeparatorAndName)
{
    AFMSetSearchPath(dir.c_str());
    AFMFontInfo *info = AFMOpenFont("f.afm");
    ASSERT_TRUE(info);
    // The width has to be checked before fontName, which frees the font.
    EXPECT_EQ(info->cwi[65], 722);
    EXPECT_EQ(fontName(info), "InFolder");
    EXPECT_EQ(AFMOpenFont("missing.afm"), nullptr);
}

TEST_F(AfmSearchPath, EmptyFolderStartsThePathWithTheSeparator)
{
    // The folder's own path without its drive and first separator, from
    // inside it (on Windows a leading separator means the current drive's
    // root).
    char here[4096];
    ASSERT_TRUE(getcwdUTF8(here, sizeof here));
    ASSERT_EQ(chdirUTF8(dir.c_str()), 0);
    // For "/tmp/x" the first separator is at 0 and rest becomes "tmp/x/f.afm"; for "C:\\tmp\\x" it
    // is at 2 and the drive goes too. The empty folder plus the separator then puts back the
    // leading one that was cut off here.
    size_t root = dir.find(HOST_DIR_SEPARATOR);
    ASSERT_NE(root, std::string::npos);
    std::string rest = dir.substr(root + 1) + HOST_DIR_SEPARATOR + "f.afm";
    AFMSetSearchPath("");
    EXPECT_EQ(fontName(AFMOpenFont(rest.c_str())), "InFolder");
    // Leaves the folder before TearDown removes it, since Windows refuses to delete a process's
    // working folder.
    EXPECT_EQ(chdirUTF8(here), 0);
}

TEST_F(AfmSearchPath, LongFolderIsCutTo511)
{
    // The first 511 bytes name the folder ("./" steps pad it), the rest is
    // a name that does not exist.
    std::string padded = dir;
    while (padded.size() + 2 <= AFM_SEARCH_PATH_MAX) padded += std::string(1, HOST_DIR_SEPARATOR) + ".";
    // The loop adds two bytes at a time and stops at 510 or 511. A 20-byte folder ends at 510 and
    // gets one more separator here; a 21-byte one reaches 511 by itself. The folder must be no
    // longer than 511 to begin with, or this would cut its name.
    padded.resize(AFM_SEARCH_PATH_MAX, HOST_DIR_SEPARATOR);
    // 511 bytes of valid path and 89 z's make 600. The font opens only if the z's are dropped,
    // since no folder has that longer name.
    AFMSetSearchPath((padded + std::string(89, 'z')).c_str());
    EXPECT_EQ(fontName(AFMOpenFont("f.afm")), "InFolder");
    // Now bytes 510 and 511 are z's as well, so what is left after the cut names a folder that
    // doesn't exist and the open must fail.
    AFMSetSearchPath((padded.substr(0, AFM_SEARCH_PATH_MAX - 2) + "zz" + std::string(10, 'z')).c_str());
    EXPECT_EQ(AFMOpenFont("f.afm"), nullptr) << "the cut keeps the 511th byte";
}

// The real fonts: URW's (fonts-urw-base35) and Adobe's (python-matplotlib-data),
// linked as the four names the devices open.
struct RealFont {
    // The subfolder of the font root. Both sets use the same four file names, so this alone
    // selects which font is opened.
    const char *set;
    const char *file;
    const char *fontName;
    int code;
    int width;
};
// The two sets agree in the widths checked here, for example 500 for x in both roman fonts. Only
// the font name shows that the right set was opened.
const RealFont kRealFonts[] = {
    {"urw", "tmr.afm", "NimbusRoman-Regular", 'x', 500},
    {"urw", "tmi.afm", "NimbusRoman-Italic", 'x', 444},
    {"urw", "tmb.afm", "NimbusRoman-Bold", 'x', 500},
    {"urw", "sym.afm", "StandardSymbolsPS", 'a', 631},
    {"adobe", "tmr.afm", "Times-Roman", 'x', 500},
    {"adobe", "tmi.afm", "Times-Italic", 'x', 444},
    {"adobe", "tmb.afm", "Times-Bold", 'x', 500},
    {"adobe", "sym.afm", "Symbol", 'a', 631},
};

std::string realFolder(const char *set) { return std::string(TAVIX_AFM_ROOT) + HOST_DIR_SEPARATOR + set; }

// Gives an empty string when the file can't be opened, which the caller asserts against. The bytes
// are read in binary mode, so crlf works on the endings the file really has.
std::string readWhole(const std::string &path)
{
    std::string text;
    FILE *f = fopenUTF8(path.c_str(), "rb");
    if (!f) return text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

TEST(AfmRealFonts, OpenAndMeasure)
{
    for (const RealFont &r : kRealFonts) {
        // Set again for each row because the table moves from one set to the other.
        AFMSetSearchPath(realFolder(r.set).c_str());
        AFMFontInfo *info = AFMOpenFont(r.file);
        // A font that can't be opened ends the whole test here, before info is used.
        ASSERT_TRUE(info) << r.set << "/" << r.file << " (install fonts-urw-base35 and python-matplotlib-data)";
        EXPECT_STREQ(info->gfi->fontName, r.fontName);
        EXPECT_EQ(info->cwi[r.code], r.width) << r.fontName;
        EXPECT_EQ(info->cwi[' '], 250) << r.fontName;
        EXPECT_GT(info->gfi->fontBBox.top, 800) << r.fontName;
        EXPECT_LT(info->gfi->fontBBox.bottom, -200) << r.fontName;
        AFMFreeFontInfo(info);
    }
    AFMSetSearchPath("");
}

TEST(AfmRealFonts, EverySectionAndCrLfCopiesReadAlike)
{
    for (const RealFont &r : kRealFonts) {
        std::string text = readWhole(realFolder(r.set) + HOST_DIR_SEPARATOR + r.file);
        ASSERT_FALSE(text.empty()) << r.set << "/" << r.file;
        // WIDTHS and ALL store characters in different ways, so both are run. The plain and the CR
        // LF copy must each succeed before their dumps are compared; equal dumps alone could come
        // from two equally failed reads.
        for (int parts : {WIDTHS, ALL}) {
            Parsed plain(text, parts);
            EXPECT_EQ(plain.result, AFM_OK) << r.fontName << " parts " << parts;
            Parsed copy(crlf(text), parts);
            EXPECT_EQ(copy.result, AFM_OK) << r.fontName << " parts " << parts;
            EXPECT_EQ(afmDump(copy.info), afmDump(plain.info)) << r.fontName << " parts " << parts;
            // Character records are kept only when AFM_CHAR_METRICS is asked for, so the count
            // means something with ALL but not with WIDTHS. The lower bound catches a read that
            // succeeds but stores few characters.
            if (parts == ALL) {
                EXPECT_GT(plain.info->numOfChars, 180) << r.fontName;
            }
        }
    }
}

} // namespace

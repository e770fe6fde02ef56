// xppMetafile through the host layer of the build (our recorder with AFM
// metrics on POSIX, GDI under Wine): the request check, units by mapping
// mode, file names, the placeable header, pagination and its limits, the
// callback, and the faults it must not have (a base name used as a format,
// a header before enhanced bytes, oversized paginated pages, a file that
// cannot be made reported as success, exhausted memory let out of the call).
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/platform.h"
#include "layout/afm.h"
#include "layout/metafile_device.h"
#include "tests/failing_heap.h"
#include "tests/layout/layout_run.h"

namespace fs = std::filesystem;


namespace {

const uint32_t kRed = 0x0000FF;

// What the callback saw.
struct Seen {
    std::vector<MetafilePage> pages;
    std::vector<std::string> names;            // with files: the name, "<none>" for none
    std::vector<std::vector<unsigned char>> bytes; // without files: the page's bytes
    int stopAt = -1;
};

// A page as a caller takes it: the file's name when files are written,
// else the page's bytes, the page then deleted.
void takePage(const MetafilePage *page, std::vector<std::string> &names,
              std::vector<std::vector<unsigned char>> &pages)
{
    if (page->flags & MF_WRITE_FILES) {
        names.push_back(page->metafile.fileName ? page->metafile.fileName : "<none>");
    } else {
        const uint32_t size = host_mf_page_bytes(page->metafile.handle, nullptr, 0);
        std::vector<unsigned char> bytes(size);
        host_mf_page_bytes(page->metafile.handle, bytes.data(), size);
        pages.push_back(bytes);
        host_mf_delete_page(page->metafile.handle);
    }
}

int collect(void *data, const MetafilePage *page)
{
    Seen &seen = *static_cast<Seen *>(data);
    seen.pages.push_back(*page);
    takePage(page, seen.names, seen.bytes);
    return page->page == seen.stopAt;
}

MetafileRequest request(uint16_t flags, const char *name = nullptr)
{
    MetafileRequest r{};
    r.size = sizeof r;
    r.flags = flags;
    r.fileName = name;
    r.textColour = kRed;
    return r;
}

XPPArgs metafileArgs()
{
    XPPArgs args;
    DefaultXPPArgs(4, &args, nullptr);
    return args;
}

// x1 + x2 + ... + xn.
std::string sumText(int n)
{
    std::string s;
    for (int i = 1; i <= n; i++) s += (i > 1 ? " + x" : "x") + std::to_string(i);
    return s + ";";
}

// A string of n lines: each line break is forced, whatever the metrics.
std::string linesText(int n)
{
    std::string s = "\"";
    for (int i = 1; i <= n; i++) s += (i > 1 ? "\\nline" : "line") + std::to_string(i);
    return s + "\";";
}

// Every line a page of its own.
XPPArgs linePages()
{
    XPPArgs args;
    DefaultXPPArgs(4, &args, nullptr);
    args.pageHeight = 1;
    return args;
}

std::vector<unsigned char> fileBytes(const std::string &path)
{
    std::ifstream in(fs::u8path(path), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned le16(const std::vector<unsigned char> &b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t le32(const std::vector<unsigned char> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// A layout on the metafile device as xppMetafile makes it, for the line
// values a test compares the pages with.
struct DeviceLayout {
    FmtInfo *ctx = newFmtInfo(&MetafileDevice);
    HostMfDC reference = host_mf_screen_context();
    DeviceLayout()
    {
        host_mf_set_map_mode(reference, HOST_MM_LOMETRIC);
        metafileDeviceStart(ctx, nullptr, reference, HOST_MM_LOMETRIC, 0);
    }
    ~DeviceLayout()
    {
        metafileDeviceRestoreReference();
        deleteFmtInfo(ctx);
        host_mf_delete_context(reference);
    }
    bool layOut(ALGEB expr, const XPPArgs &args)
    {
        return FormatDAG(ctx, expr, &args) == XPP_OK && LineBreak(ctx) == XPP_OK;
    }
};

class Metafile : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        AFMSetSearchPath((std::string(TAVIX_AFM_ROOT) + HOST_DIR_SEPARATOR + "adobe").c_str());
        dir = fs::temp_directory_path() / ("tvx_metafile_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        xppMetafileFini();
        AFMSetSearchPath("");
        host_mf_force_platform(-1);
        metafileForgetPlatform();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        LayoutTest::TearDown();
    }
    XPPErrorCode run(const std::string &text, const MetafileRequest &r, Seen *seen, const XPPArgs *args = nullptr)
    {
        return xppMetafile(parsed(text), args, &r, collect, seen);
    }
    std::string in(const std::string &name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(Metafile, ARequestOfAnotherSizeIsRefused)
{
    Seen seen;
    MetafileRequest r = request(0);
    for (uint16_t size : {0, 24, 40, 41, 65535}) {
        if (size == sizeof(MetafileRequest)) continue;
        r.size = size;
        EXPECT_EQ(run("x;", r, &seen), 1u) << size;
    }
    EXPECT_EQ(xppMetafile(parsed("x;"), nullptr, nullptr, collect, &seen), 1u);
    EXPECT_TRUE(seen.pages.empty());
    r.size = sizeof r;
    EXPECT_EQ(run("x;", r, &seen), 0u);
    EXPECT_EQ(seen.pages.size(), 1u);
}

TEST_F(Metafile, UnitsFollowTheMappingMode)
{
    struct Case {
        const char *name;
        int platform;
        int mode;
        double unitsPerPoint;
        unsigned unitsPerInch;
    } cases[] = {
        {"default on current systems", HOST_MF_PLATFORM_NT, 0, 3.528, 254},
        {"default on the 95 family", HOST_MF_PLATFORM_WIN95, 0, 20, 1440},
        {"default when the version is unknown", HOST_MF_PLATFORM_UNKNOWN, 0, 20, 1440},
        {"MM_HIMETRIC", HOST_MF_PLATFORM_NT, HOST_MM_HIMETRIC, 35.28, 2540},
        {"MM_LOENGLISH", HOST_MF_PLATFORM_NT, HOST_MM_LOENGLISH, 1.389, 100},
        {"MM_HIENGLISH", HOST_MF_PLATFORM_NT, HOST_MM_HIENGLISH, 13.89, 1000},
        {"MM_TWIPS", HOST_MF_PLATFORM_WIN95, HOST_MM_TWIPS, 20, 1440},
    };
    int32_t lometricWidth = 0;
    for (const Case &c : cases) {
        host_mf_force_platform(c.platform);
        metafileForgetPlatform();
        Seen seen;
        MetafileRequest r = request(0);
        r.mappingMode = c.mode;
        ASSERT_EQ(run("p + q/r;", r, &seen), 0u) << c.name;
        ASSERT_EQ(seen.pages.size(), 1u) << c.name;
        EXPECT_DOUBLE_EQ(metafileDeviceUnits(), c.unitsPerPoint) << c.name;
        EXPECT_EQ(seen.pages[0].unitsPerInch, c.unitsPerInch) << c.name;
        // The picture is as wide in inches whatever the units.
        if (c.unitsPerInch == 254 && !lometricWidth) lometricWidth = seen.pages[0].width;
        const double inches = (double)seen.pages[0].width / c.unitsPerInch;
        EXPECT_NEAR(inches, (double)lometricWidth / 254, 0.06 * inches) << c.name;
    }
}

TEST_F(Metafile, TheDefaultPlatformIsReadOncePerProcess)
{
    host_mf_force_platform(HOST_MF_PLATFORM_NT);
    metafileForgetPlatform();
    EXPECT_EQ(metafileDefaultMode(), HOST_MM_LOMETRIC);
    host_mf_force_platform(HOST_MF_PLATFORM_WIN95);
    EXPECT_EQ(metafileDefaultMode(), HOST_MM_LOMETRIC) << "kept from the first reading";
    metafileForgetPlatform();
    EXPECT_EQ(metafileDefaultMode(), HOST_MM_TWIPS);
}

// The names alone, as the driver makes them.
TEST_F(Metafile, PageNamesAreMadeByHand)
{
    const std::string sep(1, HOST_DIR_SEPARATOR);
    struct Case {
        const char *base;
        int index, pages;
        bool enhanced;
        std::string name;
    } cases[] = {
        {"eq", 0, 1, true, "eq.emf"},
        {"eq", 2, 3, true, "eq002.emf"},
        {"eq", 0, 1, false, "eq.wmf"},
        {"eq%d", 1, 3, true, "eq1.emf"},
        {"eq%d", 0, 1, true, "eq0.emf"},
        {"eq%03d_x", 7, 9, false, "eq007_x.wmf"},
        {"eq%09d", 5, 9, false, "eq000000005.wmf"},
        {"a%sb%dc%d", 4, 9, true, "a%sb4c%d.emf"},
        {"%s%n%999999d", 0, 1, true, "%s%n%999999d.emf"},
        {"%s%n%999999d", 1, 2, true, "%s%n%999999d001.emf"},
        {"%%d", 3, 5, true, "%%d003.emf"},
        {"eq%", 0, 2, true, "eq%000.emf"},
        {"eq%10d", 1, 2, true, "eq%10d001.emf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(metafilePageName(c.base, c.index, c.pages, c.enhanced), c.name) << c.base;

    struct Base {
        const char *given;
        std::string base;
    } bases[] = {
        {"eq", "eq"},
        {"eq.tex", "eq"},
        {"dir/eq.tex", "dir" + sep + "eq"},
        {"d.x/eq", "d.x" + sep + "eq"},
        {"a.b.c", "a.b"},
        {".hidden", ""},
    };
    for (const Base &b : bases) EXPECT_EQ(metafileBaseName(b.given), b.base) << b.given;
    // 259 bytes at most, and no character cut: "é" is two bytes.
    const std::string longName(258, 'a');
    EXPECT_EQ(metafileBaseName((longName + "xyz").c_str()).size(), 259u);
    EXPECT_EQ(metafileBaseName((longName + "\xC3\xA9").c_str()), longName);
}

// Files as they land: each page's name as the callback saw it.
TEST_F(Metafile, FilesAreNamedFromTheBaseName)
{
    const XPPArgs narrow = linePages();
    struct Case {
        const char *base;
        uint16_t flags;
        bool paginate;
        std::vector<std::string> files;
    } cases[] = {
        {"eq", 0x12, false, {"eq.emf"}},
        {"eq", 0x12, true, {"eq000.emf", "eq001.emf", "eq002.emf"}},
        {"eq%d", 0x12, true, {"eq0.emf", "eq1.emf", "eq2.emf"}},
        {"eq", 0x11, false, {"eq.wmf"}},
        {"eq", 0x10, false, {"eq.wmf"}},
        {"sub/eq.tex", 0x12, false, {"sub" + std::string(1, HOST_DIR_SEPARATOR) + "eq.emf"}},
        {"%s%n%999999d", 0x12, false, {"%s%n%999999d.emf"}},
    };
    fs::create_directories(dir / "sub");
    for (const Case &c : cases) {
        Seen seen;
        const std::string base = in(c.base);
        MetafileRequest r = request(c.flags, base.c_str());
        r.paginate = c.paginate;
        ASSERT_EQ(run(linesText(3), r, &seen, c.paginate ? &narrow : nullptr), 0u) << c.base;
        ASSERT_EQ(seen.names.size(), c.files.size()) << c.base;
        for (size_t i = 0; i < c.files.size(); i++) {
            EXPECT_EQ(seen.names[i], in(c.files[i])) << c.base;
            EXPECT_TRUE(fs::exists(fs::u8path(seen.names[i]))) << seen.names[i];
            EXPECT_EQ(seen.pages[i].pages, (int16_t)c.files.size());
            EXPECT_EQ(seen.pages[i].page, (int16_t)i);
        }
        for (const std::string &name : seen.names) fs::remove(fs::u8path(name));
    }
}

TEST_F(Metafile, WithoutABaseNamePagesGoToTemporaryFiles)
{
    Seen seen;
    MetafileRequest r = request(0x12);
    const XPPArgs narrow = linePages();
    r.paginate = 1;
    ASSERT_EQ(run(linesText(3), r, &seen, &narrow), 0u);
    ASSERT_EQ(seen.names.size(), 3u);
    std::set<std::string> distinct(seen.names.begin(), seen.names.end());
    EXPECT_EQ(distinct.size(), 3u);
    for (const std::string &name : seen.names) {
        EXPECT_EQ(fs::u8path(name).filename().string().rfind(HOST_MF_TEMP_PREFIX, 0), 0u) << name;
        const std::vector<unsigned char> bytes = fileBytes(name);
        ASSERT_GE(bytes.size(), 88u) << name;
        EXPECT_EQ(le32(bytes, 0), 1u) << "an EMF header record";
        EXPECT_EQ(le32(bytes, 40), 0x464D4520u) << "the EMF signature";
        fs::remove(fs::u8path(name));
    }
}

// The header before classic bytes, never before enhanced ones, and the
// extension after the kind of bytes.
TEST_F(Metafile, ThePlaceableHeaderGoesOnlyBeforeClassicBytes)
{
    struct Case {
        uint16_t flags;
        const char *file;
        bool header;
        bool enhanced;
    } cases[] = {
        {0x11, "eq.wmf", true, false},
        {0x10, "eq.wmf", false, false},
        {0x12, "eq.emf", false, true},
        {0x13, "eq.emf", false, true},
    };
    for (const Case &c : cases) {
        Seen seen;
        const std::string base = in("eq");
        ASSERT_EQ(run("(a + b)/c;", request(c.flags, base.c_str()), &seen), 0u) << c.flags;
        ASSERT_EQ(seen.names.size(), 1u);
        ASSERT_EQ(seen.names[0], in(c.file)) << c.flags;
        const std::vector<unsigned char> b = fileBytes(seen.names[0]);
        ASSERT_GE(b.size(), 40u);
        const size_t body = c.header ? 22 : 0;
        if (c.header) {
            const MetafilePage &p = seen.pages[0];
            EXPECT_EQ(le32(b, 0), 0x9AC6CDD7u);
            EXPECT_EQ(le16(b, 4), 0u);
            EXPECT_EQ(le16(b, 6), 0u);
            EXPECT_EQ(le16(b, 8), 0u);
            EXPECT_EQ(le16(b, 10), (unsigned)p.width);
            EXPECT_EQ(le16(b, 12), (unsigned)p.height);
            EXPECT_EQ(le16(b, 14), (unsigned)p.unitsPerInch);
            EXPECT_EQ(le32(b, 16), 0u);
            EXPECT_EQ(le16(b, 20), (0x5711u ^ (unsigned)p.width ^ (unsigned)p.height ^ p.unitsPerInch) & 0xFFFF);
        }
        if (c.enhanced) {
            EXPECT_EQ(le32(b, 0), 1u) << "EMR_HEADER first, flags " << c.flags;
        } else {
            EXPECT_EQ(le16(b, body), 1u) << "a memory metafile's header";
            EXPECT_EQ(le16(b, body + 2), 9u);
            EXPECT_EQ(le32(b, body + 6) * 2, b.size() - body) << "the metafile's own size";
        }
        fs::remove(fs::u8path(seen.names[0]));
    }
}

TEST_F(Metafile, AFileThatCannotBeMadeIsReportedWithoutANameAndFails)
{
    Seen seen;
    const std::string base = in("missing/eq");
    const XPPArgs narrow = linePages();
    MetafileRequest r = request(0x12, base.c_str());
    r.paginate = 1;
    EXPECT_EQ(run(linesText(3), r, &seen, &narrow), 5u);
    EXPECT_EQ(seen.names, (std::vector<std::string>{"<none>", "<none>", "<none>"})) << "every page still reported";
}

TEST_F(Metafile, PagesWithoutFilesAreHandedOver)
{
    for (uint16_t flags : {0x00, 0x02, 0x01, 0x03}) {
        Seen seen;
        ASSERT_EQ(run("sqrt(x + 1)/(y - 1);", request(flags), &seen), 0u);
        ASSERT_EQ(seen.bytes.size(), 1u);
        const std::vector<unsigned char> &b = seen.bytes[0];
        ASSERT_GE(b.size(), 40u);
        if (flags & MF_ENHANCED)
            EXPECT_EQ(le32(b, 0), 1u) << flags;
        else
            EXPECT_EQ(le16(b, 0), 1u) << flags;
    }
    // No callback: the pages are not lost to nobody (the run is clean under
    // the leak checker).
    MetafileRequest r = request(0x02);
    EXPECT_EQ(xppMetafile(parsed("a/b;"), nullptr, &r, nullptr, nullptr), 0u);
}

TEST_F(Metafile, PaginationKeepsEveryPageWithinThePageHeight)
{
    Seen one;
    ASSERT_EQ(run("x;", request(0), &one), 0u);
    const int32_t lineExtra = one.pages[0].height / 6 + 1;
    for (int pageHeight : {40, 60, 100}) {
        Seen seen;
        XPPArgs args = metafileArgs();
        args.pageWidth = 150;
        args.pageHeight = pageHeight;
        MetafileRequest r = request(0);
        r.paginate = 1;
        ASSERT_EQ(run(sumText(150), r, &seen, &args), 0u);
        ASSERT_GT(seen.pages.size(), 2u) << pageHeight;
        const double units = metafileDeviceUnits();
        for (const MetafilePage &p : seen.pages) {
            EXPECT_LE(p.height, (int32_t)(pageHeight * units) + lineExtra) << pageHeight << " page " << p.page;
            EXPECT_EQ(p.pages, (int16_t)seen.pages.size());
            EXPECT_EQ(p.baseline, 0);
        }
    }
    // Unpaginated, the same sum is one page as tall as all of them.
    Seen all;
    XPPArgs args = metafileArgs();
    args.pageWidth = 150;
    ASSERT_EQ(run(sumText(150), request(0), &all, &args), 0u);
    ASSERT_EQ(all.pages.size(), 1u);
}

TEST_F(Metafile, TooManyOrTooLargePagesAreRefusedBeforeAnyIsMade)
{
    const XPPArgs oneLinePages = linePages();
    XPPArgs wide = metafileArgs();
    wide.pageWidth = 20000; // points: far over 32767 units on one line
    // Any int a caller passes: one character is taller than a page can be.
    XPPArgs hugeFont = metafileArgs();
    hugeFont.fontSize = INT32_MAX;
    struct Case {
        const char *name;
        std::string text;
        const XPPArgs *args;
        bool paginate;
        XPPErrorCode result;
    } cases[] = {
        {"129 pages", linesText(129), &oneLinePages, true, 4},
        {"128 pages", linesText(128), &oneLinePages, true, 0},
        {"too tall unpaginated", linesText(1200), &oneLinePages, false, 4},
        {"too wide paginated", sumText(1500), &wide, true, 4},
        {"too wide unpaginated", sumText(1500), &wide, false, 4},
        {"the largest point size", "x;", &hugeFont, false, 4},
        {"the largest point size paginated", "x;", &hugeFont, true, 4},
    };
    for (const Case &c : cases) {
        Seen seen;
        MetafileRequest r = request(0);
        r.paginate = c.paginate;
        EXPECT_EQ(run(c.text, r, &seen, c.args), c.result) << c.name;
        if (c.result) EXPECT_TRUE(seen.pages.empty()) << c.name;
        else EXPECT_EQ(seen.pages.size(), 128u) << c.name;
    }
}

TEST_F(Metafile, TheCallbackStopsTheOutput)
{
    const XPPArgs narrow = linePages();
    MetafileRequest r = request(0);
    r.paginate = 1;
    Seen all;
    ASSERT_EQ(run(linesText(3), r, &all, &narrow), 0u);
    ASSERT_EQ(all.pages.size(), 3u);
    Seen stopped;
    stopped.stopAt = 0;
    EXPECT_EQ(run(linesText(3), r, &stopped, &narrow), 6u);
    EXPECT_EQ(stopped.pages.size(), 1u);
}

// What a call gave: its result, and each page's name ("<none>" for none)
// or bytes, and the files it left in the folder.
struct Outcome {
    XPPErrorCode result = 0;
    std::vector<std::string> names;
    std::vector<std::vector<unsigned char>> pages;
    std::map<std::string, std::vector<unsigned char>> files;
};

// Pages alike: byte for byte from our own writer; from GDI by size alone,
// whose font records carry bytes it never set (Wine's do), so that two
// recordings of one page differ.
#ifdef _WIN32
std::vector<size_t> pageShape(const std::vector<std::vector<unsigned char>> &pages)
{
    std::vector<size_t> sizes;
    for (const auto &p : pages) sizes.push_back(p.size());
    return sizes;
}
#define EXPECT_SAME_PAGES(a, b) EXPECT_EQ(pageShape(a), pageShape(b))
#define EXPECT_SAME_PAGE(a, b) EXPECT_EQ((a).size(), (b).size())
#else
#define EXPECT_SAME_PAGES(a, b) EXPECT_EQ(a, b)
#define EXPECT_SAME_PAGE(a, b) EXPECT_EQ(a, b)
#endif

// The callback of a call whose heap may run out: it takes what it is
// handed with the heap served again, as a caller's own code would.
int collectServed(void *data, const MetafilePage *page)
{
    FailingHeap::Served served;
    Outcome &out = *static_cast<Outcome *>(data);
    takePage(page, out.names, out.pages);
    return 0;
}

TEST_F(Metafile, ExhaustedMemoryEndsTheCallWithAnErrorAndNoIncompletePage)
{
    XPPArgs narrow = metafileArgs();
    narrow.pageWidth = 60;
    narrow.pageHeight = 30;
    struct Case {
        const char *name;
        uint16_t flags;
        bool named;
    } cases[] = {
        {"classic pages to files with a header", 0x12, true},
        {"enhanced pages to files", 0x11, true},
        {"enhanced pages to temporary files", 0x11, false},
        {"classic pages handed over", 0x00, false},
        {"enhanced pages handed over", 0x01, false},
    };
    for (const Case &c : cases) {
        const std::string base = in("eq");
        MetafileRequest r = request(c.flags, c.named ? base.c_str() : nullptr);
        r.paginate = 1;
        const ALGEB expr = parsed("sqrt(x + 1)/(y - 1) + sin(a/b) + x^2;");
        bool ranOut = false;
        auto call = [&](long grant) {
            Outcome out;
            for (const fs::directory_entry &e : fs::directory_iterator(dir)) fs::remove(e.path());
            {
                FailingHeap heap(grant);
                try {
                    out.result = xppMetafile(expr, &narrow, &r, collectServed, &out);
                } catch (...) {
                    out.result = 99;
                }
                ranOut = heap.ran_out();
            }
            if (out.result == 99)
                ADD_FAILURE() << c.name << ", " << grant << " requests served: an exception left the call";
            for (std::string &name : out.names) {
                if (name == "<none>") continue;
                out.files[name] = fileBytes(name);
                if (!c.named) fs::remove(fs::u8path(name));
            }
            for (const fs::directory_entry &e : fs::directory_iterator(dir))
                if (!out.files.count(e.path().string())) out.files[e.path().string()] = {};
            return out;
        };
        const Outcome whole = call(-1);
        ASSERT_EQ(whole.result, 0u) << c.name;
        ASSERT_GT(whole.names.size() + whole.pages.size(), 1u) << c.name << ": more than one page";
        bool failedOnce = false;
        for (long grant = 0;; grant++) {
            const Outcome out = call(grant);
            if (!ranOut) {
                EXPECT_EQ(out.result, 0u) << c.name;
                break;
            }
            failedOnce = true;
            const std::string at = std::string(c.name) + ", " + std::to_string(grant) + " requests served";
            if (out.result == 0) {
                // Done is done: every page whole, none missing.
                EXPECT_EQ(out.names.size(), whole.names.size()) << at;
                EXPECT_SAME_PAGES(out.pages, whole.pages) << at;
            } else {
                // Out of memory, fonts that could not be made, or a page
                // that could not be made.
                EXPECT_TRUE(out.result == 2 || out.result == 3 || out.result == 5) << at << ": " << out.result;
                EXPECT_LE(out.pages.size(), whole.pages.size()) << at;
                for (size_t i = 0; i < out.pages.size(); i++) EXPECT_SAME_PAGE(out.pages[i], whole.pages[i]) << at;
            }
            // A file is there only under a name the caller was given, and
            // holds the whole page.
            for (const auto &[name, bytes] : out.files) {
                auto given = std::find(out.names.begin(), out.names.end(), name);
                EXPECT_NE(given, out.names.end()) << at << ": " << name << " left unreported";
                if (given == out.names.end()) continue;
                const size_t page = size_t(given - out.names.begin());
                ASSERT_LT(page, whole.names.size()) << at;
                EXPECT_SAME_PAGE(bytes, whole.files.at(whole.names[page])) << at << ": " << name;
            }
            if (HasFailure()) break;
            ASSERT_LT(grant, 100000) << c.name;
        }
        EXPECT_TRUE(failedOnce) << c.name;
        // With memory back, the same call makes the same pages.
        const Outcome again = call(-1);
        EXPECT_EQ(again.result, 0u) << c.name;
        EXPECT_SAME_PAGES(again.pages, whole.pages) << c.name;
        EXPECT_EQ(again.names.size(), whole.names.size()) << c.name;
    }
}

TEST_F(Metafile, OnlyAOneLineResultHasABaseline)
{
    // Its value: the line's height less its ascent, and the half height
    // less the ascent of the upright font.
    int32_t expected;
    {
        DeviceLayout d;
        ASSERT_TRUE(d.layOut(parsed("a/b;"), metafileArgs()));
        ASSERT_EQ(d.ctx->layout->lineCount, 1);
        const XPPLine *line = d.ctx->layout->lines[0];
        expected = line->height - line->baseline + MetafileDevice.fontMetric(d.ctx, 0, 0, 1) -
                   MetafileDevice.fontMetric(d.ctx, 0, 0, 2);
    }

    Seen one;
    ASSERT_EQ(run("a/b;", request(0), &one), 0u);
    EXPECT_EQ(one.pages[0].baseline, expected);
    Seen two;
    ASSERT_EQ(run(linesText(2), request(0), &two), 0u);
    EXPECT_EQ(two.pages[0].baseline, 0);
}

// The texts of a classic page: (x, baseline y) and bytes of every TEXTOUT
// and EXTTEXTOUT record.
struct PageText {
    int x, y;
    std::string text;
};
std::vector<PageText> wmfTexts(const std::vector<unsigned char> &b)
{
    std::vector<PageText> at;
    for (size_t pos = 18; pos + 6 <= b.size();) {
        const size_t words = le32(b, pos);
        const unsigned function = le16(b, pos + 4);
        if (words < 3 || pos + 2 * words > b.size()) break;
        auto s16 = [&](size_t k) { return (int)(int16_t)le16(b, pos + 6 + 2 * k); };
        if (function == 0x0521) { // TEXTOUT: count, the bytes in words, y, x
            const size_t n = (size_t)s16(0), skip = (n + 1) / 2;
            at.push_back({s16(2 + skip), s16(1 + skip), std::string(b.begin() + pos + 8, b.begin() + pos + 8 + n)});
        } else if (function == 0x0A32) { // EXTTEXTOUT: y, x, count, options, [rectangle], bytes
            const size_t n = (size_t)s16(2), text = pos + 6 + 8 + ((s16(3) & 0x06) ? 8 : 0);
            at.push_back({s16(1), s16(0), std::string(b.begin() + text, b.begin() + text + n)});
        }
        pos += 2 * words;
    }
    return at;
}

// Every line starts at the left margin plus its own x offset: the indent of
// an indented layout (already in the offsets) shows once, not twice.
TEST_F(Metafile, LinesStartAtTheirOffsetAndAreIndentedOnce)
{
    const std::string text = "proc(x) local y; if 0 < x then y := x else y := -x end if; y end proc;";
    XPPArgs args = metafileArgs();
    args.pageWidth = 120;
    struct Band {
        int top, bottom, left, level;
    };
    std::vector<Band> bands;
    {
    DeviceLayout d;
    ASSERT_TRUE(d.layOut(parsed(text), args));
    FmtInfo *ctx = d.ctx;
    const XPPLayout *layout = ctx->layout;
    ASSERT_GE(layout->lineCount, 4);
    ASSERT_EQ(layout->alignMode, XPP_ALIGN_INDENTED);
    const int ml = MetafileDevice.charWidth(ctx, 'l', 0, 0);
    const int indent = 4 * MetafileDevice.charWidth(ctx, 'x', 0, 0);
    int g = layout->lines[0]->xOffset, deepest = 0;
    for (int i = 0; i < layout->lineCount; i++) g = std::min(g, layout->lines[i]->xOffset);
    for (int i = 0; i < layout->lineCount; i++) {
        const XPPLine *line = layout->lines[i];
        const int top = line->y - layout->lines[0]->y;
        bands.push_back({top, top + line->height, ml - g + line->xOffset, line->indentLevel});
        deepest = std::max(deepest, (int)line->indentLevel);
        EXPECT_EQ(line->xOffset - g, (line->indentLevel - layout->lines[0]->indentLevel) * indent) << "line " << i;
    }
    ASSERT_GE(deepest, 2);
    }

    Seen seen;
    ASSERT_EQ(run(text, request(0), &seen, &args), 0u);
    ASSERT_EQ(seen.bytes.size(), 1u);
    const auto texts = wmfTexts(seen.bytes[0]);
    for (size_t i = 0; i < bands.size(); i++) {
        int left = INT32_MAX;
        for (const PageText &t : texts)
            if (t.y > bands[i].top && t.y <= bands[i].bottom) left = std::min(left, t.x);
        EXPECT_EQ(left, bands[i].left) << "line " << i << ", indent level " << bands[i].level;
    }
}

// A number longer than a line is drawn in pieces, each but the last
// followed by a backslash right after it, and the pieces make the number.
TEST_F(Metafile, ASplitNumberShowsWhereItGoesOn)
{
    std::string digits;
    for (int i = 0; i < 40; i++) digits += "1234567890";
    Seen seen;
    ASSERT_EQ(run(digits + ";", request(0), &seen), 0u);
    ASSERT_EQ(seen.bytes.size(), 1u);
    std::string joined;
    int pieces = 0, marks = 0;
    const auto texts = wmfTexts(seen.bytes[0]);
    for (size_t i = 0; i < texts.size(); i++) {
        if (texts[i].text == "\\") {
            marks++;
            ASSERT_GT(i, 0u);
            EXPECT_EQ(texts[i].y, texts[i - 1].y) << "on the piece's baseline";
            EXPECT_GT(texts[i].x, texts[i - 1].x) << "after the piece";
            continue;
        }
        pieces++;
        joined += texts[i].text;
    }
    EXPECT_EQ(joined, digits);
    EXPECT_GE(pieces, 3);
    EXPECT_EQ(marks, pieces - 1);
}

// A sign set between spaces is drawn alone, a space of its own font clear
// of either operand: a classic metafile keeps no advances, and a reader
// without the Symbol font gave the spaces drawn with the sign its own
// width, which pushed "+" or "<>" onto the operand after it.
TEST_F(Metafile, SignsAreDrawnWithoutTheSpacesAroundThem)
{
    const struct {
        const char *text, *sign;
        int style;
    } cases[] = {
        {"a + b;", "+", XPP_STYLE_SYMBOL},
        {"a = b;", "=", XPP_STYLE_SYMBOL},
        {"a <> b;", "\xB9", XPP_STYLE_SYMBOL},
        {"a <= b;", "\xA3", XPP_STYLE_SYMBOL},
        {"a -> b;", "\xAE", XPP_STYLE_SYMBOL},
        {"a and b;", "and", XPP_STYLE_BOLD},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int space, a, sign;
        {
            DeviceLayout d;
            space = MetafileDevice.charWidth(d.ctx, ' ', c.style, 0);
            a = MetafileDevice.charWidth(d.ctx, 'a', XPP_STYLE_ITALIC, 0);
            Box box{};
            MetafileDevice.stringExtent(d.ctx, c.sign, c.style, 0, &box);
            sign = box.width;
        }
        Seen seen;
        ASSERT_EQ(run(c.text, request(0), &seen), 0u);
        ASSERT_EQ(seen.bytes.size(), 1u);
        const auto texts = wmfTexts(seen.bytes[0]);
        const PageText *left = nullptr, *middle = nullptr, *right = nullptr;
        for (const PageText &t : texts) {
            EXPECT_TRUE(t.text.empty() || (t.text.front() != ' ' && t.text.back() != ' ')) << '"' << t.text << '"';
            if (t.text == "a") left = &t;
            if (t.text == c.sign) middle = &t;
            if (t.text == "b") right = &t;
        }
        ASSERT_TRUE(left && middle && right);
        EXPECT_EQ(middle->y, left->y) << "on the operands' baseline";
        EXPECT_NEAR(middle->x - (left->x + a), space, 1) << "a space after the left operand";
        EXPECT_NEAR(right->x - (middle->x + sign), space, 1) << "a space before the right operand";
    }
}

// The device's caches keep the host layer's measurements to a few per
// leaf: each text once, digits and glyphs once per call.
TEST_F(Metafile, MeasurementsStayFewPerLeaf)
{
    Seen seen;
    MetafileRequest r = request(0);
    r.paginate = 1;
    ASSERT_EQ(run(sumText(400), r, &seen), 0u);
    EXPECT_LE(metafileMeasurements(), 2 * 400);
}

TEST_F(Metafile, FontsThatCannotBeMadeGiveTwo)
{
    if (HOST_DIR_SEPARATOR == '\\') GTEST_SKIP() << "GDI maps every face to some font";
    AFMSetSearchPath((dir / "no-fonts").string().c_str());
    Seen seen;
    EXPECT_EQ(run("x;", request(0), &seen), 2u);
    EXPECT_TRUE(seen.pages.empty());
    AFMSetSearchPath((std::string(TAVIX_AFM_ROOT) + HOST_DIR_SEPARATOR + "adobe").c_str());
    EXPECT_EQ(run("x;", request(0), &seen), 0u) << "the next call tries again";
}

// The second call releases what the first kept, and a face and size of the
// caller's change the picture.
TEST_F(Metafile, FaceAndSizeComeFromTheArguments)
{
    XPPArgs args = metafileArgs();
    Seen normal, large;
    ASSERT_EQ(run("a + b;", request(0), &normal, &args), 0u);
    args.fontSize = 24;
    args.fontFace = "Arial";
    ASSERT_EQ(run("a + b;", request(0), &large, &args), 0u);
    EXPECT_NEAR(large.pages[0].width, 2.0 * normal.pages[0].width, 0.15 * large.pages[0].width);
    EXPECT_NEAR(large.pages[0].height, 2.0 * normal.pages[0].height, 0.15 * large.pages[0].height);
}

} // namespace

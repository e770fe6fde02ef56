// The Windows build under Wine: xppMetafile records the corpus through real
// GDI, and Wine's players (PlayMetaFile, PlayEnhMetaFile) draw every page
// into a white bitmap, which must then show ink, some of it in the text
// colour, and, for the inert calls, black ink from the highlighted piece.
// A page whose viewport or window were wrong would play as a dot or
// nothing at all.
#include <string>

#include <gtest/gtest.h>

#include "layout/metafile_device.h"
#include "tests/layout/layout_run.h"
#include "tests/layout/metafile_device_corpus.h"
#include "tests/layout/metafile_device_wine_play.h"

namespace {

struct Played {
    bool enhanced = false;
    int pages = 0;
    bool refused = false;
    PlayedInk ink{};
};

int playEach(void *data, const MetafilePage *page)
{
    Played &p = *static_cast<Played *>(data);
    p.pages++;
    if (!playPageForInk(page->metafile.handle, p.enhanced, page->width, page->height, page->unitsPerInch, &p.ink))
        p.refused = true;
    return 0;
}

class MetafileUnderWine : public LayoutTest {
protected:
    void TearDown() override
    {
        xppMetafileFini();
        LayoutTest::TearDown();
    }
};

TEST_F(MetafileUnderWine, GdiPagesPlayWithInk)
{
    for (const MetafileCorpusItem &item : metafileCorpus()) {
        for (bool enhanced : {false, true}) {
            const std::string what = std::string(item.name) + (enhanced ? " EMF" : " WMF");
            MetafileRequest request{};
            request.size = sizeof request;
            request.flags = enhanced ? MF_ENHANCED : 0;
            request.textColour = kCorpusColour;
            Played played;
            played.enhanced = enhanced;
            ASSERT_EQ(xppMetafile(parsed(item.text), nullptr, &request, playEach, &played), 0u) << what;
            ASSERT_EQ(played.pages, 1) << what;
            EXPECT_FALSE(played.refused) << what;
            EXPECT_GT(played.ink.ink, 40) << what;
            EXPECT_GT(played.ink.red, 20) << what << ": texts in the text colour";
            if (item.highlighted.empty())
                EXPECT_LT(played.ink.black, played.ink.ink / 10) << what << ": nothing highlighted";
            else
                EXPECT_GT(played.ink.black, 5) << what << ": the highlighted piece in black"; // Wine has no Symbol face: a small box
        }
    }
}

} // namespace

/*
 * Checks the progress arrow drawn into the Dock icon by inspecting recorded drawing commands
 * instead of pixels. A test sets preferences and locale, obtains the shared progress object, gives
 * it a value, and reads the image either from the Dock tile or straight from createProgressImage.
 * The layers are compared in painting order: icon, bar, icon with an arrow-shaped hole, shadow,
 * and the flag if shown. Preferences and locale come first because the flag setting depends on
 * both.
 */
#include "ui/util/QXTavroDockProgress.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSDockTile.h>
#include <AppKit/NSImageView.h>
#include <AppKit/NSStringDrawing.h>
#include <QXCore/QXPreferences.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Kind = NSDrawingCommand::Kind;
constexpr NSRect fullIcon{{0, 0}, {256, 256}};

// Commands without an image give an empty name, so a wrong kind of command fails a comparison
// instead of dereferencing null.
std::string nameOf(const NSDrawingCommand& command) {
    return command.image ? command.image->name() : "";
}

// The image the Dock tile shows now: its content view's, or the plain icon's.
std::shared_ptr<const NSImage> tileImage() {
    auto& list = NSApp()->dockTile()->displayList();
    // ASSERT can't be used in a function that returns a value, so an empty list is recorded as a
    // failure here and answered with null below.
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? nullptr : list[0].image;
}

class TavroDockProgressTest : public ::testing::Test {
protected:
    // An English locale leaves the flag off by default, so a test that wants it has to store the
    // preference.
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            setenv(name, "en_US.UTF-8", 1);
    }
};

struct TileCase {
    double progress;
    bool drawsBar;
    NSRect bar; // non-flipped
};
void PrintTo(const TileCase& c, std::ostream* os) {
    *os << "p " << c.progress;
}

class TavroDockTile : public TavroDockProgressTest, public ::testing::WithParamInterface<TileCase> {};

// The bar is painted before the cutout, which covers it everywhere but in the arrow-shaped hole.
// That is why a plain rectangle can fill an arrow.
TEST_P(TavroDockTile, FillsTheArrowFromItsTopTowardsItsTip) {
    QXPreferences::shared()->setBoolean(true, "QXShowSolidarityWithUkraine");
    auto dock = QXTavroDockProgress::tavroDockIconProgress();
    dock->setProgressValue(GetParam().progress);

    auto image = tileImage();
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->isFlipped());
    EXPECT_EQ(image->size(), (NSSize{256, 256}));
    auto list = image->recordedDrawing();

    // The list without a bar: icon, cutout, shadow, flag. The bar goes in at index 1, directly
    // above the icon.
    std::vector<Kind> expectedKinds{Kind::image, Kind::image, Kind::image, Kind::text};
    if (GetParam().drawsBar)
        expectedKinds.insert(expectedKinds.begin() + 1, Kind::fill);
    std::vector<Kind> kinds;
    for (auto& command : list)
        kinds.push_back(command.kind);
    // Has to stop the test on a mismatch, because the indexes used below rely on this exact length
    // and order.
    ASSERT_EQ(kinds, expectedKinds);

    EXPECT_EQ(nameOf(list[0]), NSImage::applicationIconName);
    EXPECT_EQ(list[0].rect, fullIcon);
    // Index of the cutout: 1 without a bar, 2 with one.
    std::size_t next = 1;
    if (GetParam().drawsBar) {
        EXPECT_EQ(list[1].rect, GetParam().bar);
        EXPECT_EQ(list[1].color, NSColor::white());
        next = 2;
    }
    auto& cutout = list[next];
    auto& shadow = list[next + 1];
    auto& flag = list[next + 2];
    EXPECT_TRUE(cutout.image->isFlipped());
    EXPECT_EQ(cutout.rect, fullIcon);
    EXPECT_EQ(nameOf(shadow), "DockIconArrowShadow");
    EXPECT_EQ(shadow.rect, fullIcon);
    // The two regional indicators U and A, which together form the Ukrainian flag.
    EXPECT_EQ(flag.text, "\U0001F1FA\U0001F1E6");
    EXPECT_EQ(flag.font, NSFont::systemFont(196));
    EXPECT_EQ(flag.alignment, NSDrawingCommand::TextAlignment::centered);
    // One cluster of the 196-point font, centred on the icon.
    auto flagSize = NSStringSize(flag.text, {NSFont::systemFont(196)});
    EXPECT_EQ(flag.rect, NSMakeRect((256 - flagSize.width) / 2, (256 - flagSize.height) / 2, flagSize.width,
                                    flagSize.height));
}

// The bar hangs from y = 168 and is 112 high when full: 0.5 gives height 56 from y = 168 - 56 =
// 112, and 0.25 gives 28 from y = 140. Both ends of the range and the negative value draw no bar,
// yet the tile keeps its custom image because the flag is on.
INSTANTIATE_TEST_SUITE_P(Progress, TavroDockTile,
                         ::testing::Values(TileCase{0.5, true, NSMakeRect(72, 112, 112, 56)},
                                           TileCase{0.25, true, NSMakeRect(72, 140, 112, 28)},
                                           TileCase{0.0, false, {}}, TileCase{1.0, false, {}},
                                           TileCase{-1.0, false, {}}));

TEST_F(TavroDockProgressTest, CutsTheArrowOutOfTheIconOnceAndKeepsIt) {
    auto dock = QXTavroDockProgress::tavroDockIconProgress();
    auto first = dock->createProgressImage()->recordedDrawing();
    auto second = dock->createProgressImage()->recordedDrawing();
    // The cutout is recognised by being flipped, as it has no position that holds both with and
    // without a bar.
    auto findCutout = [](const std::vector<NSDrawingCommand>& list) {
        for (auto& command : list)
            if (command.image && command.image->isFlipped())
                return command.image;
        return std::shared_ptr<const NSImage>();
    };
    auto cutout = findCutout(first);
    // Without this, two missing cutouts would compare equal and the test would pass.
    ASSERT_TRUE(cutout);
    EXPECT_EQ(cutout, findCutout(second));

    auto list = cutout->recordedDrawing();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, Kind::clip);
    // The outline runs arrow first, then the border; the clip is that outline reversed.
    std::vector<NSPoint> outline{{76, 151.5},  {128, 196},    {180, 151.5}, {156.5, 151.5}, {156.5, 93.5},
                                 {99.5, 93.5}, {99.5, 151.5}, {76, 151.5},  {0, 151.5},     {0, 0},
                                 {256, 0},     {256, 256},    {0, 256},     {0, 151.5}};
    // Arrow and border form one polygon, joined along y = 151.5, and run in opposite directions,
    // so the arrow becomes a hole in the icon. The y values grow downwards here: the tip at 196
    // lies 60 above the icon's lower edge.
    std::reverse(outline.begin(), outline.end());
    EXPECT_EQ(list[0].points, outline);
    EXPECT_EQ(list[1].kind, Kind::image);
    EXPECT_EQ(nameOf(list[1]), NSImage::applicationIconName);
    EXPECT_EQ(list[1].rect, fullIcon);
}

TEST_F(TavroDockProgressTest, AnImageKeepsTheProgressItWasCreatedWith) {
    QXPreferences::shared()->setBoolean(false, "QXShowSolidarityWithUkraine");
    auto dock = QXTavroDockProgress::tavroDockIconProgress();
    dock->setProgressValue(0.5);
    auto image = dock->createProgressImage();
    // If the image read the progress while drawing, its bar would now be 100.8 high instead of 56.
    dock->setProgressValue(0.9);
    auto list = image->recordedDrawing();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].rect, NSMakeRect(72, 112, 112, 56));
    EXPECT_EQ(image->recordedDrawing().size(), 4u); // drawn again alike
}

TEST_F(TavroDockProgressTest, WithoutTheFlagAndWithoutProgressTheTileShowsThePlainIcon) {
    QXPreferences::shared()->setBoolean(false, "QXShowSolidarityWithUkraine");
    auto dock = QXTavroDockProgress::tavroDockIconProgress();
    dock->setProgressValue(0.5);
    EXPECT_TRUE(NSApp()->dockTile()->contentView());
    // A negative value means no progress. With the flag off as well, nothing custom is left to
    // draw, so the content view has to go.
    dock->setProgressValue(-1);
    EXPECT_FALSE(NSApp()->dockTile()->contentView());
    auto image = tileImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->name(), NSImage::applicationIconName);
}

// Without a stored value the locale decides.
struct FlagCase {
    const char* lang;
    std::optional<bool> stored;
    bool showFlag;
};
void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << c.lang << " stored " << (c.stored ? (*c.stored ? "true" : "false") : "none");
}

// Doesn't use the fixture above, since each case sets its own locale.
class DockFlagSetting : public ::testing::TestWithParam<FlagCase> {};

TEST_P(DockFlagSetting, AStoredValueWinsOverTheLocale) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        setenv(name, GetParam().lang, 1);
    if (GetParam().stored)
        QXPreferences::shared()->setBoolean(*GetParam().stored, "QXShowSolidarityWithUkraine");
    auto dock = QXTavroDockProgress::tavroDockIconProgress();
    EXPECT_EQ(dock->showFlag(), GetParam().showFlag);
    // The flag has to be visible without a download too, so showing it calls for a custom icon at
    // any progress.
    EXPECT_EQ(dock->providesCustomIconEvenWithNoProgress(), GetParam().showFlag);
}

// In the last two cases the stored value contradicts what the locale would give, so they pass only
// if it takes precedence.
INSTANTIATE_TEST_SUITE_P(Locales, DockFlagSetting,
                         ::testing::Values(FlagCase{"ru_RU.UTF-8", std::nullopt, true},
                                           FlagCase{"en_US.UTF-8", std::nullopt, false},
                                           FlagCase{"ru_RU.UTF-8", false, false},
                                           FlagCase{"en_US.UTF-8", true, true}));

} // namespace

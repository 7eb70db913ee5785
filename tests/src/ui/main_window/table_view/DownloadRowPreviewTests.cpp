// The row's preview image: shown on a layer rounded along its top edge, cleared when
// previews are off, loaded from the engine's link, and left as the placeholder when a load
// brings nothing or comes too late.
#include "EngineTestSupport.h"
#include "RowTestSupport.h"

#include "ui/main_window/table_view/QXThumbnailImageView.h"

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <Foundation/RunLoop.h>
#include <QXCore/QXPreferences.h>
#include <QuartzCore/CALayer.h>
#include <TavroCore/QXPreviewImages.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>
#include <testing/SystemVersion.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using platform::testing::runMainLoopUntil;
using Kind = NSDrawingCommand::Kind;

// Works with a hand-driven clock and bare rows. Each test binds a download to a row, then looks at
// the preview view from three sides: its image property, its layer, and what the whole row records
// when displayed.
class RowPreviewTest : public ::testing::Test {
protected:
    void SetUp() override { platform::testing::ManualClock::install(); }
    std::shared_ptr<RowDownloader> withMetadata(std::function<void(QXDownloader::Metadata&)> fill,
                                                const std::string& link = "https://media.example/Clip.mp4") {
        // The metadata is a copy, so the edit reaches the download only through setMetadata. This
        // happens before a row is bound, which makes setDownloader and not an update callback the
        // path that brings the image in.
        auto d = RowDownloader::make(link);
        auto metadata = d->metadata();
        fill(metadata);
        d->setMetadata(metadata);
        return d;
    }
    // Each call makes a new object, so the tests can tell two pictures apart by pointer even
    // though both are 160 by 90.
    static std::shared_ptr<NSImage> picture() {
        return std::make_shared<NSImage>(NSSize{160, 90}, false, [](NSRect) { return true; });
    }
    // What the preview view adds to the row's display list.
    static std::vector<NSDrawingCommand> previewCommands(QXDownloadCollectionViewItem& row) {
        auto preview = row._backgroundImageView.lock();
        std::vector<NSDrawingCommand> commands;
        // The whole row is recorded and then filtered by the address of the source view, since the
        // row's own background and other views draw into the same list.
        for (auto& command : row.view()->recordDisplay())
            if (command.source == preview.get())
                commands.push_back(command);
        return commands;
    }
};

TEST_F(RowPreviewTest, AnImageLiesOnALayerBehindTheRowRoundedAlongItsTopEdge) {
    // The order matters. The radius is fixed on first use, so when this test runs alone the first
    // pass sets it and the second pass must still see 10.0.
    for (auto version : {OperatingSystemVersion{26, 0, 0}, OperatingSystemVersion{15, 0, 0}}) {
        platform::testing::SystemVersion::install(version);
        auto image = picture();
        auto row = makeRow();
        auto d = withMetadata([&](auto& m) { m.previewImage = image; });
        row->setDownloader(d);
        auto view = row->_backgroundImageView.lock();
        EXPECT_EQ(view->downloader(), d);
        EXPECT_EQ(view->image(), image);
        ASSERT_TRUE(view->layer());
        auto& layer = *view->layer();
        EXPECT_TRUE(view->wantsLayer());
        EXPECT_EQ(layer.contentsAs<NSImage>(), image);
        EXPECT_EQ(layer.contentsGravity(), CALayer::gravityResizeAspectFill);
        EXPECT_EQ(layer.bounds(), view->bounds());
        EXPECT_TRUE(layer.masksToBounds());
        // Fixed on first use, so it stays what the first system said.
        EXPECT_EQ(layer.cornerRadius(), QXThumbnailImageView::cornerRadius());
        EXPECT_EQ(layer.cornerRadius(), 10.0);
        EXPECT_EQ(layer.maskedCorners(),
                  (CACornerMask{CACornerMask::layerMinXMaxYCorner | CACornerMask::layerMaxXMaxYCorner}));
        EXPECT_EQ(layer.zPosition(), -100.0);

        // On the display list: the image first of all, rounded at the top, under every other view.
        auto list = row->view()->recordDisplay();
        auto drawn = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.image == image; });
        // Stops the test here if the image was never drawn; the lines below dereference the
        // iterator.
        ASSERT_NE(drawn, list.end());
        EXPECT_TRUE(drawn->fromLayer);
        EXPECT_EQ(drawn->maskedCorners,
                  CACornerMask::layerMinXMaxYCorner | CACornerMask::layerMaxXMaxYCorner);
        EXPECT_EQ(drawn->xRadius, 10.0);
        EXPECT_EQ(drawn->contentsGravity, CALayer::gravityResizeAspectFill);
        for (auto it = list.begin(); it != drawn; ++it)
            EXPECT_EQ(it->source, row->view().get()) << "only the row's own background lies below";

        // A newer image from the engine replaces it at once.
        auto newer = picture();
        auto metadata = d->metadata();
        metadata.previewImage = newer;
        // The new image is stored in the download and also handed to the row, because the test
        // plays the engine's part in calling the callback.
        d->setMetadata(metadata);
        row->downloaderDidUpdateMetadata(d, metadata);
        // The layer is fetched from the view again, so the check holds whether the view kept its
        // layer or made another.
        EXPECT_EQ(view->layer()->contentsAs<NSImage>(), newer);
    }
}

TEST_F(RowPreviewTest, WithPreviewsOffOrNothingToShowThePlaceholderShows) {
    auto row = makeRow();
    // A picture is bound first, so that switching previews off has something to clear.
    row->setDownloader(withMetadata([&](auto& m) { m.previewImage = picture(); }));
    QXPreferences::shared()->setBoolean(true, "QXDisableThumbnails");
    row->toggleThumbnail();
    auto view = row->_backgroundImageView.lock();
    EXPECT_FALSE(view->image());
    EXPECT_FALSE(view->layer());
    EXPECT_TRUE(view->needsDisplay());
    auto commands = previewCommands(*row);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].kind, Kind::fill);
    EXPECT_EQ(commands[0].color, NSColor::black());
    EXPECT_EQ(commands[1].text, ""); // without a name when previews are off

    // With the switch back to false, the empty preview that follows comes from metadata without an
    // image. That is the case in which the placeholder does carry the name.
    QXPreferences::shared()->setBoolean(false, "QXDisableThumbnails");
    auto plain = withMetadata([](auto&) {});
    row->setDownloader(plain);
    EXPECT_FALSE(view->layer());
    commands = previewCommands(*row);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1].text, plain->displayName());
}

TEST_F(RowPreviewTest, ALoadThatEndsLateOrOffTheMainThreadLandsOnlyOnTheRowStillShowingItsDownload) {
    auto row = makeRow();
    auto view = row->_backgroundImageView.lock();
    auto first = withMetadata([](auto&) {});
    auto second = withMetadata([](auto&) {});
    row->setDownloader(first);
    // The completion is made for the first download while the row shows it, and called only after
    // the row has moved on to the second.
    auto late = row->_previewImageCompletion(first);
    row->setDownloader(second);
    late(picture());
    // Runs whatever the late call may have queued, so a wrongly delivered picture would be there
    // before the checks.
    NSRunLoop::main().runPending();
    EXPECT_FALSE(view->image());
    EXPECT_EQ(view->downloader(), second);

    auto image = picture();
    // The thread is joined at once, so the call has ended before the wait begins. The wait is
    // still needed, as the result reaches the view by way of the main loop.
    std::thread([completion = row->_previewImageCompletion(second), image] { completion(image); }).join();
    ASSERT_TRUE(runMainLoopUntil([&] { return view->layer() != nullptr; }));
    EXPECT_EQ(view->image(), image);
    EXPECT_EQ(view->layer()->contentsAs<NSImage>(), image);

    // A load that brings nothing clears the preview; one for a row that is gone does nothing.
    row->_previewImageCompletion(second)(nullptr);
    // No turn of the main loop lies between the call and this check: on the main thread the
    // completion has to act at once.
    EXPECT_FALSE(view->image());
    EXPECT_FALSE(view->layer());
    auto orphan = row->_previewImageCompletion(second);
    // Drops the row while its completion is still held. Nothing is expected afterwards; the test
    // passes by getting through the call and the pending work.
    row.reset();
    orphan(picture());
    NSRunLoop::main().runPending();
}

TEST_F(RowPreviewTest, TheEnginesLinkIsLoadedAndAnUndecodableImageLeavesThePlaceholder) {
    MediaSite site;
    // The site does serve these bytes, so this load fails at decoding and not at fetching. The
    // space after the last escape ends it, since a hex escape takes in every hex digit that
    // follows.
    site.files["/broken.jpg"] = "\xFF\xD8\xFF\xE0 not really a picture";
    auto good = makeRow(), broken = makeRow();
    good->setDownloader(withMetadata([&](auto& m) { m.previewImageURL = site.url("/poster.jpg"); }));
    broken->setDownloader(withMetadata([&](auto& m) { m.previewImageURL = site.url("/broken.jpg"); },
                                       "https://media.example/Broken.mp4"));
    auto goodView = good->_backgroundImageView.lock(), brokenView = broken->_backgroundImageView.lock();
    EXPECT_FALSE(goodView->image()); // cleared while it loads
    ASSERT_TRUE(runMainLoopUntil([&] { return goodView->layer() != nullptr; }));
    EXPECT_EQ(goodView->layer()->contentsAs<NSImage>(), goodView->image());
    EXPECT_EQ(goodView->image()->size(), (NSSize{8, 6}));

    // The placeholder looks the same before and after a failed load, so the arrival of the data is
    // what shows that the load took place.
    ASSERT_TRUE(runMainLoopUntil([&] { return QXPreviewImages::data(site.url("/broken.jpg")).has_value(); }));
    // The condition is never true, so this simply runs the main loop for 0.3 seconds to let a
    // wrong result land; the return value means nothing here.
    runMainLoopUntil([] { return false; }, 0.3);
    EXPECT_FALSE(brokenView->image());
    EXPECT_FALSE(brokenView->layer());
    auto commands = previewCommands(*broken);
    ASSERT_EQ(commands.size(), 2u);
    // The placeholder's text is the last path component of the link given to this download, so the
    // row names it without any title in the metadata.
    EXPECT_EQ(commands[1].text, "Broken.mp4");
}

} // namespace

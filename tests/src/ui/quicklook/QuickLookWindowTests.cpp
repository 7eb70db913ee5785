/*
 * Checks the Quick Look window from opening to closing: its size, its player and title, stepping
 * between downloads, and the fading title bar. The fixture's show() points the shared controller
 * at a download, reloads the media and shows the window, and the tests then read the player and
 * title label through the controller's weak views. Time moves only when a test advances the manual
 * clock, which drives the title bar's hiding and the release of a closed controller. Since the
 * controller is shared, the fixture closes it after a test so that the next one starts without a
 * window.
 */
#include "ui/quicklook/QXPlayerView.h"
#include "ui/quicklook/QXQuickLookWindowController.h"

#include "RowTestSupport.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSTextField.h>
#include <QXCoreUI/QXViewAnimation.h>
#include <TavroCore/QXDownloadsController.h>

#include <testing/ManualClock.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A download the engine previews at this size, titled after it.
std::shared_ptr<RowDownloader> previewed(int width, int height, const std::string& title) {
    auto d = RowDownloader::make("https://media.example/" + title + ".mp4");
    d->offer({{std::make_shared<QXVideoQuality>(URL::fromString("https://media.example/" + title + ".mp4"),
                                                QXVideoQuality::Format::mp4, width, height)},
              {}},
             0);
    // This is a copy, so the new title counts only once setMetadata hands it back.
    auto metadata = d->metadata();
    metadata.title = title;
    d->setMetadata(metadata);
    return d;
}

class QuickLookTest : public ::testing::Test {
protected:
    void SetUp() override { platform::testing::ManualClock::install(); }
    void TearDown() override {
        // A closed controller gives up _shared only after some clock time, so the advance that
        // follows is part of the cleanup. Without it the next test could be handed this test's
        // controller.
        if (auto open = QXQuickLookWindowController::_shared)
            open->close();
        platform::testing::advance(0.1);
    }

    // What the row's Quick Look command does.
    std::shared_ptr<QXQuickLookWindowController> show(const std::shared_ptr<QXDownloader>& d) {
        // The downloader must be set before _reloadMedia(), which takes the picture, title and
        // size from it.
        auto controller = QXQuickLookWindowController::shared();
        controller->downloader = d;
        controller->_reloadMedia();
        controller->showWindow();
        return controller;
    }
    // Null when the download has nothing to preview and after the window has closed.
    std::shared_ptr<AVPlayer> player(QXQuickLookWindowController& c) {
        return c._playerView.lock()->player();
    }
    std::string title(QXQuickLookWindowController& c) { return c._titleLabel.lock()->stringValue(); }
};

} // namespace

TEST_F(QuickLookTest, TheWindowTakesThePicturesSizeHalvedAboveAWidthOf2048) {
    struct Case {
        int width, height;
        NSSize content;
    };
    // Only the width decides: 2049 is halved to 1024.5 by 500, while 2048 and a height of 3000
    // stay as they are. The last two rows have a side of zero and expect the size of the 1080x3000
    // row before them. The rows share one open window, so their order matters.
    const std::vector<Case> cases{{3840, 2160, {1920, 1080}},  {2048, 1152, {2048, 1152}},
                                  {2049, 1000, {1024.5, 500}}, {1080, 3000, {1080, 3000}},
                                  {0, 0, {1080, 3000}},        {1920, 0, {1080, 3000}}};
    for (const auto& c : cases) {
        auto d = previewed(c.width, c.height, "clip");
        auto controller = show(d);
        EXPECT_EQ(controller->window()->frame().size, c.content) << c.width << "x" << c.height;
        ASSERT_TRUE(player(*controller));
        EXPECT_TRUE(player(*controller)->isPlaying());
        EXPECT_EQ(player(*controller)->url(), *d->selectedQuality()->url());
        EXPECT_EQ(title(*controller), "clip");
    }
}

// Steps follow the order in which the downloads were added: first, nothing, last. The button is
// passed as the sender, and it is the view that wobbles when there is no neighbour on that side.
TEST_F(QuickLookTest, SteppingWobblesAtTheEndsAndStopsOnceTheDownloadIsGone) {
    auto engine = QXDownloadsController::shared();
    auto first = previewed(640, 360, "first");
    auto nothing = RowDownloader::make("https://media.example/page"); // no quality to preview
    auto last = previewed(1280, 720, "last");
    for (auto& d : {first, nothing, last})
        d->setPriority(QXDownloader::Priority::manual);
    engine->addDownloaders({first, nothing, last});
    auto button = std::make_shared<NSButton>("");

    auto controller = show(first);
    controller->previous(button);
    EXPECT_EQ(controller->downloader, first);
    EXPECT_EQ(recordedAnimations(*button), std::vector{QXViewAnimation::Record::wobble()});

    controller->next(button);
    // A download without a quality is not skipped: the window moves to it with an empty title and
    // no player, and the next step goes on from there.
    EXPECT_EQ(controller->downloader, nothing);
    EXPECT_EQ(title(*controller), "");
    EXPECT_FALSE(player(*controller));

    controller->next(button);
    EXPECT_EQ(controller->downloader, last);
    EXPECT_EQ(title(*controller), "last");
    controller->next(button);
    EXPECT_EQ(controller->downloader, last);
    EXPECT_EQ(recordedAnimations(*button).size(), 2u);

    // The controller still holds the removed download, but it has no place in the list any more.
    // Neither direction moves, and neither wobbles, so the count stays at the two wobbles from the
    // ends.
    engine->removeDownloaders({last});
    controller->previous(button);
    controller->next(button);
    EXPECT_EQ(controller->downloader, last);
    EXPECT_EQ(recordedAnimations(*button).size(), 2u);
}

TEST_F(QuickLookTest, ClosingPausesAndTheNextOpeningMakesAFreshWindow) {
    auto controller = show(previewed(640, 360, "clip"));
    // Keeps the player alive past the close, so that its pause can be seen after the view has let
    // go of it.
    auto playing = player(*controller);
    EXPECT_EQ(controller->window()->appearance()->name(), NSAppearance::vibrantDark);
    EXPECT_TRUE(controller->window()->isMovableByWindowBackground());

    controller->window()->performClose();
    EXPECT_FALSE(playing->isPlaying());
    EXPECT_FALSE(controller->_playerView.lock()->player());
    // The view loses its player at once, but the shared controller goes only when the clock moves
    // on.
    platform::testing::advance(0.1);
    EXPECT_FALSE(QXQuickLookWindowController::_shared);

    auto again = show(previewed(640, 360, "other"));
    // The local pointer still owns the old controller, so the new one cannot reuse its address and
    // the comparison is sound.
    EXPECT_NE(again, controller);
    EXPECT_EQ(title(*again), "other");
}

// Two delays apply: 3 seconds after opening, and 1.5 seconds after the pointer moves (1.0 still
// shows the bar, 0.5 more starts the fade). The bar counts as hidden only when the fade has ended,
// so fadeDuration is added to both waits.
TEST_F(QuickLookTest, TheTitleBarHidesWhileThePointerRests) {
    auto controller = show(previewed(640, 360, "clip"));
    auto view = controller->_playerView.lock();
    auto titleBar = view->_titleBarView.lock();
    EXPECT_FALSE(titleBar->isHidden());
    platform::testing::advance(3.0 + QXViewAnimation::fadeDuration);
    EXPECT_TRUE(titleBar->isHidden());

    view->mouseMoved(NSEvent::mouseEvent(NSEvent::EventType::mouseMoved, {10, 10}));
    EXPECT_FALSE(titleBar->isHidden());
    platform::testing::advance(1.0);
    EXPECT_FALSE(titleBar->isHidden());
    platform::testing::advance(0.5 + QXViewAnimation::fadeDuration);
    EXPECT_TRUE(titleBar->isHidden());
}

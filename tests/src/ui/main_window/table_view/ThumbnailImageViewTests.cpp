/*
 * Checks what a download's preview draws and what it does when pressed and held. The drawing tests
 * record the display commands and compare the placeholder, the owner's layer and the truncated
 * name. The hold tests run on a manual clock: a test first posts a release into scripted events,
 * then presses, and the preview waits inside that press until the release, a drag's end or its
 * removal. The row behind the preview keeps a journal of passed-on clicks, and a recorder keeps
 * the drags. Clock, events, keys and drag destinations are global, so TearDown clears them.
 */
#include "ui/main_window/table_view/QXThumbnailImageView.h"

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSWindow.h>
#include <Foundation/RunLoop.h>
#include <Foundation/Timer.h>
#include <QXCore/QXPreferences.h>
#include <QuartzCore/CALayer.h>
#include <TavroCore/CustomIntegrationDownloadable.h>
#include <TavroCore/QXDownloader.h>
#include <testing/HeldKeys.h>
#include <testing/ManualClock.h>
#include <testing/RecordingDrags.h>
#include <testing/ScriptedEvents.h>
#include <testing/SystemVersion.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using State = QXDownloader::State;
using Type = NSEvent::EventType;
using Kind = NSDrawingCommand::Kind;

// A download whose state, file and error the test sets; it transfers nothing.
class FakeDownload : public QXDownloader {
public:
    explicit FakeDownload(const std::string& name)
        : QXDownloader(*URL::fromString("http://127.0.0.1/files/" + name), QXDownloadQualities::empty()) {}

    void setFile(const std::string& path) { didChooseFileURL(URL::fileURL(path)); }
    void setState(State state) { didUpdateState(state); }
    void finish(std::optional<QXError> error = std::nullopt) { didFinish(std::move(error)); }

protected:
    std::string typeName() const override { return "FakeDownload"; }
    void beginTransfer() override {}
    void interruptTransfer(Interruption) override {}
};

class IntegrationDownload final : public FakeDownload, public CustomIntegrationDownloadable {
public:
    using FakeDownload::FakeDownload;
    // The placeholder shows this name in place of the file's or the page's.
    std::string integrationName() const override { return "Archive Rule"; }
};

// The row behind the preview: it notes the clicks that the preview passes on.
struct RowBackground : NSView {
    using NSView::NSView;
    // Neither handler calls its base class, so the journal is the end of the line for a click.
    void mouseDown(const NSEvent&) override { journal.push_back("down"); }
    void mouseUp(const NSEvent&) override { journal.push_back("up"); }
    std::vector<std::string> journal;
};

// Keeps the drawing order, so at(0) of the result is the first command of that kind.
std::vector<NSDrawingCommand> ofKind(const std::vector<NSDrawingCommand>& list, Kind kind) {
    std::vector<NSDrawingCommand> found;
    for (const auto& command : list)
        if (command.kind == kind)
            found.push_back(command);
    return found;
}

class ThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Time stands still from here unless a test or the waiting preview advances it, which
        // makes the measured holds exact.
        platform::testing::ManualClock::install();
        window->setContentView(std::make_shared<NSView>(NSMakeRect(0, 0, 400, 200)));
        window->contentView()->addSubview(row);
        row->addSubview(thumbnail);
    }
    void TearDown() override {
        platform::Clock::setCurrent(nullptr);
        NSEvent::setEventSource(nullptr);
        NSEvent::setKeyboardState(nullptr);
        platform::DragDestinations::setCurrent(nullptr);
    }

    static std::shared_ptr<FakeDownload> finishedDownload() {
        auto download = std::make_shared<FakeDownload>("clip.mp4");
        // The file is set before the download finishes; dragging needs both a finished download
        // and a file.
        download->setFile("/downloads/clip.mp4");
        download->finish();
        return download;
    }
    // Presses the button at (50, 40) of the window: (40, 30) in the preview.
    void press() {
        // Noted first because sendEvent() returns only when the hold is over, with the clock
        // already moved on.
        pressedAt = Date::now();
        window->sendEvent(NSEvent::mouseEvent(Type::leftMouseDown, {50, 40}, {}, window));
    }
    // Clock time since the last press. Read right after press(), it is the time the hold took.
    TimeInterval heldFor() const { return Date::now().timeIntervalSince(pressedAt); }

    std::shared_ptr<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 400, 200));
    std::shared_ptr<RowBackground> row = std::make_shared<RowBackground>(NSMakeRect(0, 0, 300, 100));
    std::shared_ptr<QXThumbnailImageView> thumbnail =
        std::make_shared<QXThumbnailImageView>(NSMakeRect(10, 10, 160, 90));
    // These three are installed while the fixture is built, before SetUp() runs, and stay in place
    // until TearDown() or a test replaces them.
    std::shared_ptr<platform::testing::ScriptedEvents> events = platform::testing::ScriptedEvents::install();
    std::shared_ptr<platform::testing::RecordingDrags> drags = platform::testing::RecordingDrags::install();
    std::shared_ptr<platform::testing::HeldKeys> keys = platform::testing::HeldKeys::install();
    Date pressedAt;
};

TEST_F(ThumbnailTest, StartsEmptyAndTakesTheFirstClickOfAnInactiveWindow) {
    EXPECT_FALSE(thumbnail->downloader());
    EXPECT_FALSE(thumbnail->downloaderName());
    EXPECT_FALSE(thumbnail->image());
    EXPECT_FALSE(thumbnail->isHolding());
    // The click that activates the window also reaches the preview, so a hold can begin with it.
    EXPECT_TRUE(thumbnail->acceptsFirstMouse(nullptr));
}

TEST_F(ThumbnailTest, ThePlaceholderNamesTheDownloadOrTheIntegrationThatMadeIt) {
    auto titled = std::make_shared<FakeDownload>("watch?v=1");
    // The metadata is a copy, so the new title counts only once it is set back on the download.
    auto metadata = titled->metadata();
    metadata.title = "My Clip";
    titled->setMetadata(metadata);
    struct Case {
        const char* name;
        std::shared_ptr<QXDownloader> download;
        bool thumbnailsDisabled;
        std::optional<std::string> shown;
    };
    const std::vector<Case> cases{
        {"title", titled, false, "My Clip"},
        {"file name without title", finishedDownload(), false, "clip.mp4"},
        {"custom integration", std::make_shared<IntegrationDownload>("page.html"), false, "Archive Rule"},
        {"thumbnails off", titled, true, std::nullopt},
        {"no download", nullptr, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "thumbnails off" case reuses the titled download, so the preference alone takes its
        // name away. The preference is shared, and the last case sets it to false again.
        QXPreferences::shared()->setBoolean(c.thumbnailsDisabled, "QXDisableThumbnails");
        thumbnail->setDownloader(c.download);
        EXPECT_EQ(thumbnail->downloader(), c.download);
        EXPECT_EQ(thumbnail->downloaderName(), c.shown);

        auto list = thumbnail->recordDisplay();
        // The background and the text are both drawn even when there is no name; the text is then
        // empty.
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].kind, Kind::fill);
        EXPECT_EQ(list[0].rect, NSMakeRect(0, 0, 160, 90));
        EXPECT_EQ(list[0].color, NSColor::black());
        EXPECT_EQ(list[1].kind, Kind::text);
        auto text = c.shown.value_or("");
        EXPECT_EQ(list[1].text, text);
        EXPECT_EQ(list[1].color, NSColor::calibratedWhite(1.0, 1.0));
        EXPECT_EQ(list[1].font, NSFont::systemFont(24));
        // Centred by its measured size: 12 points a cluster, 28.8 a line at 24 points.
        CGFloat width = 12.0 * static_cast<CGFloat>(text.size());
        // The preview is 160 wide, so its middle is 80. "My Clip" has 7 characters, is 84 points
        // wide and runs from 38 to 122. Counting bytes works here because these names are plain
        // ASCII.
        EXPECT_EQ(list[1].rect.midX(), 80);
        EXPECT_EQ(list[1].rect.width(), width);
    }
}

TEST_F(ThumbnailTest, WithAnImageOnlyTheOwnersLayerShowsIt) {
    thumbnail->setDownloader(finishedDownload());
    auto image = std::make_shared<NSImage>(NSSize{640, 360}, false, nullptr);
    thumbnail->setImage(image);
    // The preview has an image but no layer yet, and draws neither the image nor the placeholder.
    EXPECT_TRUE(thumbnail->recordDisplay().empty());

    auto layer = CALayer::layer();
    layer->setContents(image);
    layer->setContentsGravity(CALayer::gravityResizeAspectFill);
    layer->setBounds(thumbnail->bounds());
    layer->setMasksToBounds(true);
    layer->setCornerRadius(QXThumbnailImageView::cornerRadius());
    thumbnail->setLayer(layer);
    auto list = thumbnail->recordDisplay();
    // The single command comes from the layer; the view adds no black fill and no name beneath it.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, Kind::image);
    EXPECT_EQ(list[0].image, image);
    EXPECT_EQ(list[0].contentsGravity, CALayer::gravityResizeAspectFill);
    EXPECT_EQ(list[0].xRadius, QXThumbnailImageView::cornerRadius());

    // Taking the image away brings the placeholder back, over the empty layer.
    thumbnail->setImage(nullptr);
    // The test made the layer and filled it, so it also empties it.
    layer->setContents({});
    EXPECT_EQ(ofKind(thumbnail->recordDisplay(), Kind::text).at(0).text, "clip.mp4");
}

TEST_F(ThumbnailTest, ANameFarWiderThanThePreviewIsCutAtItsTailOnAClusterBoundary) {
    // Letters with combining marks, family emoji and flags, 10,000 clusters in all.
    const std::vector<std::string> clusters{"e\u0301", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
                                            "\U0001F1EB\U0001F1F7", "a", "\u0915\u094D\u0937"};
    std::string name;
    // The five clusters take turns, so each appears 2,000 times. All but "a" consist of several
    // code points, which a careless cut would break.
    for (int i = 0; i < 10000; ++i)
        name += clusters[i % clusters.size()];
    thumbnail->setDownloaderName(name);
    auto text = ofKind(thumbnail->recordDisplay(), Kind::text).at(0);
    const std::string ellipsis = "\u2026";
    ASSERT_GT(text.text.size(), ellipsis.size());
    ASSERT_EQ(text.text.substr(text.text.size() - ellipsis.size()), ellipsis);
    auto kept = text.text.substr(0, text.text.size() - ellipsis.size());
    // The kept part has to be an unchanged start of the name, and its length in bytes one of the
    // name's cluster boundaries.
    EXPECT_EQ(name.compare(0, kept.size(), kept), 0);
    auto boundaries = NSGraphemeClusterBoundaries(name);
    EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), kept.size()), boundaries.end());
    // The shortened text, ellipsis included, has to fit the preview's 160 points and must not
    // begin left of its edge.
    EXPECT_LE(text.rect.width(), 160);
    EXPECT_GE(text.rect.minX(), 0);
}

class CornerRadiusTest : public ::testing::TestWithParam<std::pair<OperatingSystemVersion, CGFloat>> {};

// The first answer sticks, so each parameter needs a process in which nothing has asked for the
// radius before.
TEST_P(CornerRadiusTest, IsFixedOnFirstUseByTheSystemVersion) {
    platform::testing::SystemVersion::install(GetParam().first);
    EXPECT_EQ(QXThumbnailImageView::cornerRadius(), GetParam().second);
    // Switches to the other look, 26 to 15 or 15 to 26, to show that the radius no longer follows
    // the version.
    platform::testing::SystemVersion::install({GetParam().first.majorVersion == 26 ? 15 : 26, 0, 0});
    EXPECT_EQ(QXThumbnailImageView::cornerRadius(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(BothLooks, CornerRadiusTest,
                         ::testing::Values(std::pair{OperatingSystemVersion{15, 5, 0}, 3.0},
                                           std::pair{OperatingSystemVersion{26, 0, 0}, 10.0}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must differ within the suite.
                             return info.param.first.majorVersion == 26 ? "FromMacOS26" : "BeforeMacOS26";
                         });

// Press and hold: what the preview does with a press, released after `release` seconds.
TEST_F(ThumbnailTest, HoldingAFinishedDownloadsPreviewForASecondDragsItsFile) {
    struct Case {
        const char* name;
        // A function, not a download, so that each case builds its own when its turn comes.
        std::function<std::shared_ptr<QXDownloader>()> download;
        TimeInterval release;
        bool option;
        std::optional<std::uint64_t> drag; // the operation offered outside, when it drags
        std::vector<std::string> passedOn;
    };
    auto withFile = [](State state) {
        // The state is captured by value because the inner function runs long after withFile() has
        // returned.
        return [state]() -> std::shared_ptr<QXDownloader> {
            auto download = std::make_shared<FakeDownload>("clip.mp4");
            download->setFile("/downloads/clip.mp4");
            download->setState(state);
            return download;
        };
    };
    auto failed = []() -> std::shared_ptr<QXDownloader> {
        // This one has a file and has ended, but with an error, which is enough to rule out a
        // drag.
        auto download = std::make_shared<FakeDownload>("clip.mp4");
        download->setFile("/downloads/clip.mp4");
        download->finish(QXError{QXError::ErrorType::network, "offline"});
        return download;
    };
    // The drag starts after one second, so 1.5 is long enough and 0.9 is not. A preview that takes
    // the press keeps the "down" to itself and passes on the "up" that ends the hold. One that
    // does not take it passes on the "down" alone, since the release is still waiting in the
    // script.
    const std::vector<Case> cases{
        {"held", finishedDownload, 1.5, false, NSDragOperation::move, {"up"}},
        {"held with Option", finishedDownload, 1.5, true, NSDragOperation::copy, {"up"}},
        {"released too early", finishedDownload, 0.9, false, std::nullopt, {"up"}},
        {"running", withFile(State::downloading), 1.5, false, std::nullopt, {"down"}},
        {"paused", withFile(State::paused), 1.5, false, std::nullopt, {"down"}},
        {"failed", failed, 1.5, false, std::nullopt, {"down"}},
        {"no download", [] { return std::shared_ptr<QXDownloader>(); }, 1.5, false, std::nullopt, {"down"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder and script for each case: the drag is then at index 0, and a release
        // left waiting by the case before does not end this hold.
        drags = platform::testing::RecordingDrags::install();
        events = platform::testing::ScriptedEvents::install();
        row->journal.clear();
        keys->releaseAll();
        if (c.option)
            keys->hold(NSEventModifierFlags::option());
        auto download = c.download();
        thumbnail->setDownloader(download);
        // Posted before the press, because press() does not return until the hold has ended and
        // nothing could be posted in between.
        events->post(NSEvent::mouseEvent(Type::leftMouseUp, {52, 41}, {}, window), c.release);

        press();
        EXPECT_EQ(row->journal, c.passedOn);
        EXPECT_FALSE(thumbnail->isHolding());
        if (c.passedOn == std::vector<std::string>{"down"}) {
            EXPECT_EQ(heldFor(), 0); // handled by the base class alone, at once
            EXPECT_EQ(events->pendingCount(), 1u);
        } else {
            // The hold lasts until the release and not just until the drag begins: 1.5 seconds for
            // "held", although its drag starts after one.
            EXPECT_NEAR(heldFor(), c.release, 1e-6);
        }
        // In the case released at 0.9 this passes the one-second mark, where a timer left running
        // would still start a drag.
        platform::testing::advance(2); // nothing left to fire
        ASSERT_EQ(drags->drags().size(), c.drag ? 1u : 0u);
        if (!c.drag)
            continue;
        const auto& drag = drags->drags()[0];
        EXPECT_EQ(drag.allowedOutside, NSDragOperation{*c.drag});
        EXPECT_EQ(drag.session->view(), thumbnail);
        // The session carries the press that began the hold, at the point where the button went
        // down.
        EXPECT_EQ(drag.session->event().type(), Type::leftMouseDown);
        EXPECT_EQ(drag.session->event().locationInWindow(), (NSPoint{50, 40}));
        ASSERT_EQ(drag.session->items().size(), 1u);
        // With the pointer at (40, 30) and an icon of 32 by 32 points, the frame's origin is 40 -
        // 32 = 8 and 30 - 32 = -2.
        const auto& item = drag.session->items()[0];
        EXPECT_EQ(std::get<URL>(item.item()), URL::fileURL("/downloads/clip.mp4"));
        EXPECT_EQ(item.image()->fileURL(), URL::fileURL("/downloads/clip.mp4"));
        // The icon's upper right corner at the pointer, (40, 30) in the preview.
        EXPECT_EQ(item.draggingFrame(), NSMakeRect(8, -2, 32, 32));
        EXPECT_EQ(NSURLFromPasteboard(*NSPasteboard::dragging()), URL::fileURL("/downloads/clip.mp4"));
        drags->endLast({*c.drag});
    }
}

TEST_F(ThumbnailTest, TheHoldEndsWithTheDragWhenTheDesktopEndsItBeforeTheRelease) {
    platform::DragDestinations::setCurrent(nullptr); // the desktop ends each drag at once
    thumbnail->setDownloader(finishedDownload());
    events->post(NSEvent::mouseEvent(Type::leftMouseUp, {50, 40}, {}, window), 5.0);
    press();
    EXPECT_FALSE(thumbnail->isHolding());
    // The drag begins after a full second and ends at once, and the hold with it, long before the
    // release due at 5 seconds.
    EXPECT_GE(heldFor(), 1.0);
    EXPECT_LT(heldFor(), 1.5);
    EXPECT_EQ(events->pendingCount(), 1u); // the release is not waited for
}

TEST_F(ThumbnailTest, TheHoldEndsWhenThePreviewLeavesItsWindow) {
    thumbnail->setDownloader(finishedDownload());
    events->post(NSEvent::mouseEvent(Type::leftMouseUp, {50, 40}, {}, window), 5.0);
    // The queue drops the row while the button is held, just before the second is up, and
    // with it the last reference.
    auto removal = Timer::make(Date::now() + 0.95, 0, false, [this](Timer&) {
        // This runs while the preview is still inside its own press, and resetting the fixture's
        // pointer gives up the last outside reference. The hold therefore has to keep the preview
        // alive until it returns.
        thumbnail->removeFromSuperview();
        thumbnail.reset();
    });
    // The common modes include event tracking, so the timer also fires while the preview waits for
    // the release.
    NSRunLoop::main().addTimer(removal, NSRunLoop::Mode::common);
    press();
    EXPECT_FALSE(thumbnail);
    // The hold ends with the removal at 0.95 seconds; it waits neither for the release at 5 nor
    // for a drag.
    EXPECT_GE(heldFor(), 0.95);
    EXPECT_LT(heldFor(), 1.1);
    // Moves past the moment when the drag would have begun, to show that the removal cancelled it.
    platform::testing::advance(2);
    EXPECT_TRUE(drags->drags().empty());
    EXPECT_EQ(events->pendingCount(), 1u);
}

TEST_F(ThumbnailTest, TheHoldEndsAtOnceWhenNoEventCanCome) {
    thumbnail->setDownloader(finishedDownload());
    press(); // the script is empty
    // With no event to wait for, the hold gives up without moving the clock.
    EXPECT_EQ(heldFor(), 0);
    EXPECT_FALSE(thumbnail->isHolding());
    platform::testing::advance(2);
    EXPECT_TRUE(drags->drags().empty());
    // The press was taken by the preview and no release came, so the row sees neither.
    EXPECT_TRUE(row->journal.empty());
}

TEST_F(ThumbnailTest, AMouseUpOrTheEndOfADragOutsideTheHoldChangesNothingButPassesOn) {
    // Called directly with no press before it, so there is no hold to end and the row simply gets
    // the "up".
    thumbnail->mouseUp(NSEvent::mouseEvent(Type::leftMouseUp, {50, 40}, {}, window));
    EXPECT_EQ(row->journal, std::vector<std::string>{"up"});
    EXPECT_FALSE(thumbnail->isHolding());
}

} // namespace

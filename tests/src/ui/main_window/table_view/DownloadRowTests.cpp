// The row's structure and life: its set-up on both looks of the system, binding and
// re-binding, the notifications it follows, reuse, teardown and the pointer.
#include "RowTestSupport.h"

#include "ui/main_window/table_view/QXDownloadCollectionViewItemBackgroundView.h"
#include "ui/main_window/table_view/QXDownloadProgressView.h"
#include "ui/main_window/table_view/QXDownloadTitleTextField.h"
#include "ui/main_window/table_view/QXThumbnailImageView.h"
#include "ui/preferences/QXFilePreferencesViewController.h"
#include "ui/preferences/QXPreferences+UI.h"

#include <AppKit/NSAnimationContext.h>
#include <AppKit/NSGlassEffectView.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSNib.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSTextField.h>
#include <Foundation/RunLoop.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/QXView.h>
#include <QuartzCore/CALayer.h>
#include <SornelUI/SRAppDelegate.h>
#include <SornelUI/SRTooltipButton.h>
#include <TavroCore/QXEngineNotifications.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/ManualClock.h>
#include <testing/SystemVersion.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using State = QXDownloader::State;
using ErrorType = QXError::ErrorType;
using Attribute = NSLayoutConstraint::Attribute;
using platform::testing::advance;

// Fixture of the row tests. The manager and the engine are fetched while the fixture is
// constructed, before SetUp installs the manual clock. Both are shared instances that outlive a
// single test, so a registration a row left behind in the manager would still be there for the
// next one.
class DownloadRowTest : public ::testing::Test {
protected:
    void SetUp() override { clock = platform::testing::ManualClock::install(); }
    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<QXProgressManager> manager = QXProgressManager::shared();
    std::shared_ptr<QXDownloadsController> engine = QXDownloadsController::shared();
};

// Looks through the direct subviews of the row's view and gives the first glass view, without
// searching deeper. Null is an ordinary answer here: the set-up test expects it for the look
// before macOS 26.
std::shared_ptr<NSGlassEffectView> glassOf(QXDownloadCollectionViewItem& row) {
    for (const auto& subview : row.view()->subviews())
        if (auto glass = std::dynamic_pointer_cast<NSGlassEffectView>(subview))
            return glass;
    return nullptr;
}

struct SystemLook {
    const char* name;
    OperatingSystemVersion version;
};

// GoogleTest finds this function by the type of its argument, so it has to stay in the same
// namespace as SystemLook. With it a failing parameter is reported by its name instead of as raw
// bytes.
void PrintTo(const SystemLook& look, std::ostream* os) {
    *os << look.name;
}

class RowSetUp : public DownloadRowTest, public ::testing::WithParamInterface<SystemLook> {};

TEST_P(RowSetUp, TheViewIsSetUpForTheSystemsLook) {
    // The version has to be in place before makeRow, because the view is set up for the system in
    // force at that time.
    platform::testing::SystemVersion::install(GetParam().version);
    // The major version alone decides: 15.4 gives the older expectations and 26.0 the glass ones.
    bool tahoe = GetParam().version.majorVersion >= 26;
    auto row = makeRow();
    RowParts parts(*row);
    auto root = std::dynamic_pointer_cast<QXDownloadCollectionViewItemBackgroundView>(row->view());
    ASSERT_TRUE(root);
    auto statusBar = row->_statusBarView.lock();

    EXPECT_EQ(QXDownloadCollectionViewItem::reuseIdentifier, "QXDownloadCollectionViewItem");
    EXPECT_EQ(root->cornerRadius(), tahoe ? 14.0 : 5.0);
    // The two looks are opposites here: the 5 point corners come with clipping by the layer, the
    // 14 point corners without it.
    EXPECT_EQ(root->layer()->masksToBounds(), !tahoe);
    EXPECT_EQ(row->_leadingTopConstraint.lock()->constant(), tahoe ? 14.0 : 12.0);
    EXPECT_EQ(row->_leadingBottomConstraint.lock()->constant(), tahoe ? 10.0 : 8.0);
    EXPECT_EQ(row->_trailingBottomConstraint.lock()->constant(), tahoe ? 9.0 : 8.0);

    auto glass = glassOf(*row);
    EXPECT_EQ(glass != nullptr, tahoe);
    if (tahoe) {
        // The status bar sits in glass 4 points in from the sides and the bottom.
        EXPECT_EQ(glass->contentView(), statusBar);
        EXPECT_EQ(glass->cornerRadius(), 12.0);
        EXPECT_FALSE(glass->translatesAutoresizingMaskIntoConstraints());
        // The 4 points on both sides take 8 from the width: in a view 320 wide the glass starts at
        // x 4 and is 312 wide. Its height is that of the status bar it holds.
        EXPECT_EQ(glass->frame(), NSMakeRect(4, 4, root->frame().width() - 8, statusBar->frame().height()));
        // Each entry is matched literally, as first item, second item and constant. A constraint
        // means first = second + constant, so the order settles the sign: the root's trailing edge
        // is the glass's plus 4, while the glass's bottom is the root's minus 4. The same layout
        // written with its items swapped would not be found.
        std::vector<std::tuple<Attribute, NSView*, NSView*, CGFloat>> expected{
            {Attribute::leading, glass.get(), root.get(), 4.0},
            {Attribute::trailing, root.get(), glass.get(), 4.0},
            {Attribute::bottom, glass.get(), root.get(), -4.0},
            {Attribute::trailing, root.get(), parts.stop.get(), 4.0}};
        for (auto& [attribute, first, second, constant] : expected) {
            bool found = false;
            for (auto& c : root->constraints())
                found |= c->firstAttribute() == attribute && c->firstItem().get() == first &&
                         c->secondItem().get() == second && c->constant() == constant;
            EXPECT_TRUE(found) << static_cast<int>(attribute) << " " << constant;
        }
        EXPECT_EQ(statusBar->backgroundColor(), NSColor::clear());
        // The first subview is drawn behind its siblings. Being first and as large as the bounds,
        // the progress bar forms the background of the whole status bar, with the text and buttons
        // over it.
        EXPECT_EQ(statusBar->subviews().front(), parts.bar);
        EXPECT_EQ(parts.bar->frame(), statusBar->bounds());
        EXPECT_EQ(statusBar->alphaValue(), 0.7);
        EXPECT_EQ(parts.status->textColor()->alphaComponent, 1.0);
    } else {
        EXPECT_EQ(statusBar->alphaValue(), 1.0);
    }
    for (auto& button : {parts.start, parts.subtitles, parts.options})
        EXPECT_EQ(button->tintAlpha(), 1.0); // the file's own value before macOS 26
    for (auto& popUp : {parts.qualities, parts.postprocessing})
        EXPECT_EQ(popUp->prefersCompactControlSizeMetrics(), tahoe);

    EXPECT_EQ(root->parentController.lock(), row);
    EXPECT_EQ(parts.stop->image()->symbolName(), "xmark.circle");
    EXPECT_EQ(parts.stop->image()->accessibilityDescription(), "Stop");
    EXPECT_EQ(parts.subtitles->image()->symbolName(), "captions.bubble");
    EXPECT_EQ(parts.subtitles->image()->accessibilityDescription(), "Subtitles");
    // The views have different static types, so the list names its element type to bring them to a
    // common base. What is read is the appearance set on each view itself, which is null where a
    // view merely inherits one; hence the check before its name is used.
    for (std::shared_ptr<NSView> view :
         std::vector<std::shared_ptr<NSView>>{root, parts.start, parts.stop, parts.options, parts.subtitles,
                                              parts.qualities, parts.postprocessing, parts.spinner}) {
        ASSERT_TRUE(view->appearance());
        EXPECT_EQ(view->appearance()->name(), NSAppearance::vibrantDark);
    }
    auto title = row->_titleLabel.lock();
    // A double click in the title sends renameDownload: to the row itself, so the row has to be
    // the target and the selector has to match exactly.
    EXPECT_EQ(title->target(), row);
    EXPECT_EQ(title->doubleAction().name(), "renameDownload:");
    EXPECT_EQ(parts.status->font(), NSFont::monospacedDigitSystemFont(11.0, NSFont::Weight::regular));

    // The background view is dark whatever is set on it, opaque, and sized as it is told.
    root->setAppearance(NSAppearance::named(NSAppearance::aqua));
    // Aqua was set just before, so a dark answer here cannot simply be the stored value handed
    // back. The details field shows that a view inside the row gets the dark look as well.
    EXPECT_EQ(root->effectiveAppearance()->name(), NSAppearance::vibrantDark);
    EXPECT_EQ(parts.details->effectiveAppearance()->name(), NSAppearance::vibrantDark);
    EXPECT_FALSE(root->allowsVibrancy());
    EXPECT_TRUE(root->isOpaque());
    EXPECT_FALSE(parts.spinner->allowsVibrancy());
    EXPECT_TRUE(parts.spinner->isOpaque());
    EXPECT_FALSE(parts.stop->allowsVibrancy());
    EXPECT_FALSE(parts.qualities->allowsVibrancy());
    // The forced size has to win over both the intrinsic size and the one computed from the
    // constraints.
    root->forcedIntrinsicContentSize = {320, 90};
    // The outer parentheses keep the preprocessor from taking the comma between the braces as the
    // start of another macro argument.
    EXPECT_EQ(root->intrinsicContentSize(), (NSSize{320, 90}));
    EXPECT_EQ(root->fittingSize(), (NSSize{320, 90}));
    EXPECT_TRUE(row->isAccessibilityElement());
}

// The name of each look becomes the end of the test's name, as in
// Looks/RowSetUp.TheViewIsSetUpForTheSystemsLook/macOS15. GoogleTest accepts only letters, digits
// and underscores there and needs the names to be unique, which is why they have no space or dot.
INSTANTIATE_TEST_SUITE_P(Looks, RowSetUp,
                         ::testing::Values(SystemLook{"macOS15", {15, 4, 0}},
                                           SystemLook{"macOS26", {26, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each case registers an interface under its own name, builds a row from it and expects the
// process to end with the given message when the view is first asked for. The death is played out
// in a child process, so the loop goes on to the next case. The message is matched as a regular
// expression, somewhere in the error output.
TEST_F(DownloadRowTest, AnInterfaceFileThatLeavesAnOutletOutStopsTheRow) {
    struct Broken {
        const char* name;
        std::function<void(QXDownloadCollectionViewItem&)> breakRow;
        const char* message;
    };
    std::vector<Broken> cases{
        {"NoStatusBar", [](QXDownloadCollectionViewItem& row) { row._statusBarView.reset(); },
         "Unconnected outlet _statusBarView."},
        {"NoSubtitlesButton", [](QXDownloadCollectionViewItem& row) { row._subtitlesButton.reset(); },
         "Unconnected outlet _subtitlesButton."},
        {"NoLayer", [](QXDownloadCollectionViewItem& row) { row.view()->setLayer(nullptr); },
         "Nil view layer."},
    };
    for (const auto& broken : cases) {
        NSNib::registerBuilder(broken.name,
                               [breakRow = broken.breakRow](const std::shared_ptr<NSObject>& owner) {
                                   // The whole interface is built first and then one piece is
                                   // taken away, so that nothing else can be the reason the row
                                   // stops. The function is captured by copy because the builder
                                   // stays registered after this turn of the loop.
                                   auto objects = QXDownloadCollectionViewItem::_buildInterface(owner);
                                   breakRow(*std::static_pointer_cast<QXDownloadCollectionViewItem>(owner));
                                   return objects;
                               });
        auto row = std::make_shared<QXDownloadCollectionViewItem>(broken.name);
        EXPECT_DEATH(row->view(), broken.message) << broken.name;
    }
}

// The download situations a row is re-bound through.
struct Situation {
    const char* name;
    std::function<std::shared_ptr<RowDownloader>()> make;
};

// Makes a download with one MP4 quality of 1280x720 and, on request, English subtitles. The title
// also becomes the file name in the address. The details line is checked against these values
// later: 61 seconds appear there as 01:01.
std::shared_ptr<RowDownloader> titled(const char* title, bool subtitles = false) {
    auto d = RowDownloader::make(std::string("https://media.example/") + title + ".mp4");
    QXDownloader::Metadata metadata;
    metadata.title = title;
    metadata.duration = 61;
    d->setMetadata(metadata);
    QXDownloadQualities qualities{
        {std::make_shared<QXVideoQuality>(std::nullopt, QXVideoQuality::Format::mp4, 1280, 720)}, {}};
    if (subtitles)
        qualities.subtitleQualities.push_back(std::make_shared<QXSubtitleQuality>(
            *URL::fromString("https://media.example/en.vtt"), QXSubtitleFormat::webVTT(), "English", "en"));
    d->offer(qualities, 0);
    return d;
}

// Takes a download through downloading and some progress before it ends, so it arrives with
// figures a row could wrongly keep on show. Without a kind it succeeds; with one it fails, and a
// cancellation counts as a failure too.
std::shared_ptr<RowDownloader> finished(const char* title, std::optional<ErrorType> kind) {
    auto d = titled(title);
    d->setState(State::downloading);
    d->setProgress({300, 1000, 50});
    if (kind)
        d->fail(*kind);
    else
        d->succeed();
    return d;
}

// The order matters, since the reuse test binds one row to these in turn. No two failures are
// neighbours, so an error look left over from one would show on the download after it. Downloads
// are made only when an entry is called, which gives every caller new ones.
std::vector<Situation> situations() {
    auto preview = std::make_shared<NSImage>(NSSize{160, 90}, false, [](NSRect) { return true; });
    return {
        {"finished, kind 13", [] { return finished("Cancelled", ErrorType::cancelled); }},
        {"prepared", [] { return titled("Prepared", true); }},
        {"finished, kind 5", [] { return finished("Offline", ErrorType::network); }},
        {"preparing",
         [] {
             auto d = RowDownloader::make("https://media.example/page");
             d->setState(State::preparing);
             return d;
         }},
        {"finished, kind 17", [] { return finished("Locked", ErrorType::drmProtected); }},
        {"running",
         [] {
             auto d = titled("Running");
             d->setState(State::downloading);
             d->setProgress({456, 1000, 10});
             return d;
         }},
        {"finished, kind 12", [] { return finished("Nowhere", ErrorType::destinationFolderUnavailable); }},
        {"queued for preparation", [] { return RowDownloader::make("https://media.example/queued"); }},
        {"finished",
         [preview] {
             auto d = finished("Done", std::nullopt);
             auto metadata = d->metadata();
             // This is the only situation with a preview. The interrupted download that follows
             // has none, so a picture left in the reused row would make it differ from the fresh
             // one.
             metadata.previewImage = preview;
             d->setMetadata(metadata);
             return d;
         }},
        {"finished, kind 14", [] { return finished("Interrupted", ErrorType::connectionInterrupted); }},
        {"paused",
         [] {
             auto d = titled("Paused", true);
             d->setState(State::downloading);
             d->setProgress({800, 1000, 0});
             d->setState(State::paused);
             return d;
         }},
        {"finished, kind 16", [] { return finished("Guided", ErrorType::openedInUserGuidedExtraction); }},
        {"postprocessing",
         [] {
             auto d = titled("Converting");
             d->makeLive();
             d->setState(State::postprocessing);
             return d;
         }},
    };
}

// The fresh row is the measure: whatever the reused row still carries from earlier downloads
// appears as a difference between the two. Names of both the current and the previous situation go
// into the message, because such a fault depends on the pair.
TEST_F(DownloadRowTest, AReusedRowShowsEachDownloadAsAFreshRowWouldAndHearsOnlyIt) {
    auto reused = makeRow();
    std::shared_ptr<QXDownloader> previous;
    std::string previousName = "nothing";
    for (const auto& situation : situations()) {
        auto d = situation.make();
        // The collection view keeps this order too: an item is prepared for reuse first and given
        // its new content afterwards.
        reused->prepareForReuse();
        reused->setDownloader(d);
        auto fresh = makeRow();
        fresh->setDownloader(d);
        // Preparing for reuse starts a fade on the row, so the manual clock is moved on before the
        // two looks are compared.
        advance(2);
        EXPECT_EQ(RowLook::of(*reused), RowLook::of(*fresh)) << situation.name << " after " << previousName;
        // The new download's events reach both alike.
        manager->downloadsControllerDownloaderDidUpdateState(*engine, d, d->state());
        advance(2);
        EXPECT_EQ(RowLook::of(*reused), RowLook::of(*fresh)) << situation.name << " after " << previousName;
        // Only the first nine characters, "Download " with its space, are common to all
        // situations.
        EXPECT_EQ(reused->accessibilityLabel().substr(0, 9), "Download ");

        // The first turn has no earlier download, so thirteen situations give twelve of these
        // checks. The old download is kept alive by previous, and its events go through the shared
        // manager as real ones would; a registration not removed on re-binding would let them
        // change the look taken just before.
        if (previous) {
            // Nothing the old download does reaches the row any more.
            auto before = RowLook::of(*reused);
            manager->downloadsControllerDownloaderDidBegin(*engine, previous);
            manager->downloadsControllerDownloaderDidUpdateProgress(*engine, previous, {1, 2, 3});
            manager->downloadsControllerDownloaderDidUpdateState(*engine, previous, State::paused);
            manager->downloadsControllerDownloaderDidUpdateMetadata(*engine, previous, previous->metadata());
            manager->downloadsControllerDownloaderDidFinish(*engine, previous);
            advance(2);
            EXPECT_EQ(RowLook::of(*reused), before) << situation.name << " after " << previousName;
        }
        previous = d;
        previousName = situation.name;
    }
}

// The bar is hidden for the three situations before any downloading and visible for the other six.
// A cancelled download sets both flags: it has the error state and, in addition, the cancelled
// one.
TEST_F(DownloadRowTest, BindingShowsTheBarOnlyFromPausedOnAndTheLookOfTheError) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<RowDownloader>()> make;
        bool barHidden;
        bool error;
        bool cancelled;
    };
    std::vector<Case> cases{
        {"preparing",
         [] {
             auto d = RowDownloader::make();
             d->setState(State::preparing);
             return d;
         },
         true, false, false},
        {"prepared", [] { return titled("A"); }, true, false, false},
        {"queued", [] { return RowDownloader::make(); }, true, false, false},
        {"paused",
         [] {
             auto d = titled("B");
             d->setState(State::paused);
             return d;
         },
         false, false, false},
        {"running",
         [] {
             auto d = titled("C");
             d->setState(State::downloading);
             return d;
         },
         false, false, false},
        {"postprocessing",
         [] {
             auto d = titled("D");
             d->setState(State::postprocessing);
             return d;
         },
         false, false, false},
        {"finished", [] { return finished("E", std::nullopt); }, false, false, false},
        {"failed", [] { return finished("F", ErrorType::fileNotFound); }, false, true, false},
        {"cancelled", [] { return finished("G", ErrorType::cancelled); }, false, true, true},
    };
    for (const auto& c : cases) {
        auto row = makeRow();
        auto d = c.make();
        row->setDownloader(d);
        RowParts parts(*row);
        EXPECT_EQ(parts.bar->isHidden(), c.barHidden) << c.name;
        EXPECT_EQ(parts.bar->isDisplayingErrorState(), c.error) << c.name;
        EXPECT_EQ(parts.bar->isDisplayingCancelledState(), c.cancelled) << c.name;
        // Each case has its own new download, so the answer depends on this row alone: binding
        // registers it as an observer, and binding null has to remove it again.
        EXPECT_TRUE(manager->hasDownloaderProgressObservers(d));
        row->setDownloader(nullptr);
        EXPECT_FALSE(manager->hasDownloaderProgressObservers(d)) << c.name;
    }
}

TEST_F(DownloadRowTest, TheFourNotificationsRefreshTheirParts) {
    auto list = RowList::make(1);
    auto d = titled("Clip");
    list->append(d);
    auto row = list->row(0);
    RowParts parts(*row);
    auto& center = NotificationCenter::defaultCenter();

    // A change of postprocessing shows in the details line once it is announced.
    d->setPostprocessingOption(QXDownloader::PostProcessingOption::audio);
    // The option has already been changed, yet the line still shows plain MP4: the setter alone
    // does not refresh the row, only the notification does.
    EXPECT_EQ(parts.details->stringValue(), "media.example – MP4 – 1280x720 – 01:01");
    center.post(PostprocessingOptionsDidChange);
    EXPECT_EQ(parts.details->stringValue(), "media.example – MP4 → M4A – 1280x720 – 01:01");
    QXPreferencesTavroCore::setAudioFormatPreference(QXAudioFormatPreference::mp3); // the engine announces it
    // The announcement comes by way of the main run loop, so pending work has to run before the
    // line is read.
    NSRunLoop::main().runPending();
    EXPECT_EQ(parts.details->stringValue(), "media.example – MP4 → MP3 – 1280x720 – 01:01");

    // The file-name template reloads the title.
    auto metadata = d->metadata();
    metadata.title = "Renamed";
    d->setMetadata(metadata);
    center.post(QXFilePreferencesViewController::fileNameFormatDidChangeNotification);
    EXPECT_EQ(parts.title->stringValue(), "Renamed");
    EXPECT_EQ(QXFilePreferencesViewController::fileNameFormatDidChangeNotification,
              "QXFilePreferencesViewController.fileNameFormatDidChangeNotification");

    // Switching previews off clears the one shown, switching them on shows it again.
    metadata.previewImage = std::make_shared<NSImage>(NSSize{16, 9}, false, [](NSRect) { return true; });
    d->setMetadata(metadata);
    row->downloaderDidUpdateMetadata(d, metadata);
    ASSERT_TRUE(parts.preview->layer());
    // The preference has to change before the notification is posted, because the row looks it up
    // when it is told. It is set back further down, since the shared preferences outlive this
    // test.
    QXPreferences::shared()->setBoolean(true, "QXDisableThumbnails");
    center.post(QXNotificationName::thumbnailsDisabledDidChange);
    EXPECT_FALSE(parts.preview->layer());
    EXPECT_FALSE(parts.preview->image());
    QXPreferences::shared()->setBoolean(false, "QXDisableThumbnails");
    center.post(QXNotificationName::thumbnailsDisabledDidChange);
    EXPECT_EQ(parts.preview->image(), metadata.previewImage);

    // Placed in the window, the whole buttons' bar took the dark look; the appearance
    // setting gives it again, in a window only.
    ASSERT_TRUE(parts.status->appearance());
    EXPECT_EQ(parts.status->appearance()->name(), NSAppearance::vibrantDark);
    // A different appearance is planted first, so that finding the dark one afterwards proves it
    // was given again.
    parts.spinner->setAppearance(NSAppearance::named(NSAppearance::aqua));
    center.post(SRAppDelegate::AppearanceSettingsDidChange);
    EXPECT_EQ(parts.spinner->appearance()->name(), NSAppearance::vibrantDark);
    // This row is in no window. Neither a direct call nor viewDidAppear may touch its views, so
    // the planted aqua stays and the status field has no appearance of its own.
    auto alone = makeRow();
    RowParts aloneParts(*alone);
    aloneParts.spinner->setAppearance(NSAppearance::named(NSAppearance::aqua));
    alone->updateAppearance();
    alone->viewDidAppear();
    EXPECT_EQ(aloneParts.spinner->appearance()->name(), NSAppearance::aqua);
    EXPECT_FALSE(aloneParts.status->appearance());
}

TEST_F(DownloadRowTest, AReusedRowFadesInAndATornDownRowLeavesNoRegistration) {
    auto d = titled("Clip");
    auto row = makeRow();
    row->setDownloader(d);
    row->prepareForReuse();
    // The clock has not been moved since the row was prepared, so the fade is still among the
    // running animations and its two end values can be read.
    auto fades = NSAnimationContext::runningAnimations(row->view().get());
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0].key, "alphaValue");
    EXPECT_EQ(std::get<CGFloat>(fades[0].fromValue), 0);
    EXPECT_EQ(std::get<CGFloat>(fades[0].toValue), 1);
    EXPECT_EQ(row->downloader(), d); // kept until the next binding

    // The weak pointer expires only if nobody else owns the row. It shows that neither the manager
    // nor the notification centre keeps it alive, and the post that follows would reach a
    // destroyed row if its registration had stayed.
    std::weak_ptr<QXDownloadCollectionViewItem> gone = row;
    row.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(manager->hasDownloaderProgressObservers(d));
    NotificationCenter::defaultCenter().post(PostprocessingOptionsDidChange);

    // A row that never had a download only leaves the notifications.
    makeRow().reset();
    NotificationCenter::defaultCenter().post(SRAppDelegate::AppearanceSettingsDidChange);
}

// Adds a list in a window, through which pointer movements reach the rows. The base SetUp is
// hidden by this one and must be called first, so that the manual clock is in place before the
// list is built.
class PointerTest : public DownloadRowTest {
protected:
    void SetUp() override {
        DownloadRowTest::SetUp();
        list = RowList::make(3);
    }
    std::shared_ptr<RowDownloader> running(const char* title) {
        auto d = titled(title);
        d->setState(State::downloading);
        return d;
    }
    // Reads the background view's count of areas the pointer is in. An entry into the row or one
    // of its tracking buttons raises it and an exit lowers it; for a running download the strip
    // stays up while it is above zero.
    long insideCount(long index) {
        return std::static_pointer_cast<QXDownloadCollectionViewItemBackgroundView>(list->row(index)->view())
            ->_insideCount;
    }
    // Strip and status line share one place, so exactly one of them may be visible. That rule is
    // checked at every call, whatever the caller expects of the answer.
    bool stripShown(long index) {
        RowParts parts(*list->row(index));
        EXPECT_NE(parts.strip->isHidden(), parts.status->isHidden());
        return !parts.strip->isHidden();
    }
    std::shared_ptr<RowList> list;
};

TEST_F(PointerTest, TheStripShowsFromTheFirstEntryToTheLastExitAcrossTheButtons) {
    list->append(running("One"));
    list->append(running("Two"));
    RowParts parts(*list->row(0));
    struct Step {
        const char* where;
        NSPoint location;
        long count;
        bool shown;
    };
    // Each step starts where the last one ended. Entering the start button adds its own area to
    // the row's, 1 to 2; moving on to the options button takes one away and adds one, so it stays
    // 2. Back on the row it is 1, and only the next row brings it to 0. As it never touches 0 in
    // between, the strip does not flicker.
    std::vector<Step> steps{
        {"row", list->middleOfRow(0), 1, true},
        {"start button", RowList::middleOf(*parts.start), 2, true},
        {"options button", RowList::middleOf(*parts.options), 2, true},
        {"back on the row", list->middleOfRow(0), 1, true},
        {"stop button", RowList::middleOf(*parts.stop), 1, true}, // a plain button, which tracks nothing
        {"the next row", list->middleOfRow(1), 0, false},
    };
    for (const auto& step : steps) {
        list->movePointer(step.location);
        EXPECT_EQ(insideCount(0), step.count) << step.where;
        EXPECT_EQ(stripShown(0), step.shown) << step.where;
    }
    EXPECT_TRUE(stripShown(1));

    // A finished download or one with an error shows no strip.
    auto done = finished("Three", std::nullopt);
    auto failed = running("Four");
    failed->fail(ErrorType::fileNotFound);
    list->append(done);
    list->movePointer(list->middleOfRow(2));
    // The entry is counted as usual; it is the finished state that keeps the strip hidden, not a
    // missed event.
    EXPECT_EQ(insideCount(2), 1);
    EXPECT_FALSE(stripShown(2));
    list->row(2)->setDownloader(failed);
    // The row was re-bound with the pointer already over it, so the pointer goes to the neighbour
    // and back to make a new entry for the failed download.
    list->movePointer(list->middleOfRow(1));
    list->movePointer(list->middleOfRow(2));
    EXPECT_FALSE(stripShown(2));
}

TEST_F(PointerTest, ARowPlacedUnderTheRestingPointerShowsItsStripOnTheNextEntry) {
    list->movePointer({200, 250}); // where the first row will be
    list->append(running("One"));
    // Makes sure the resting point really lies in the first row; otherwise the hidden strip
    // checked next would prove nothing.
    ASSERT_EQ(
        list->collection->indexPathForItem(list->collection->convertFromView(NSPoint{200, 250}, nullptr)),
        (IndexPath{0, 0}));
    EXPECT_FALSE(stripShown(0));

    list->movePointer({200, 150}); // it leaves without having entered
    // An exit without an entry must leave the count at 0. If it fell to -1, the next entry would
    // only bring it back to 0 and the strip would stay hidden.
    EXPECT_EQ(insideCount(0), 0);
    list->movePointer({200, 250});
    EXPECT_EQ(insideCount(0), 1);
    EXPECT_TRUE(stripShown(0));
    list->movePointer({200, 150});
    EXPECT_FALSE(stripShown(0));
}

TEST_F(PointerTest, AFinishingDownloadPutsTheStripAwayAndTheRowsOwnExitsShowTheStatusLine) {
    auto d = running("One");
    list->append(d);
    auto row = list->row(0);
    list->movePointer(list->middleOfRow(0));
    ASSERT_TRUE(stripShown(0));
    d->succeed();
    // The row is told directly of the end while the pointer is still over it, so the strip has to
    // go without any exit.
    row->downloaderDidFinish(d);
    EXPECT_FALSE(stripShown(0));
    EXPECT_EQ(RowParts(*row).status->stringValue(), "Finished.");

    // A finished download would keep the strip hidden, so it is restarted before the next entry.
    // From here the events are handed to the row itself and the pointer stays put, which tests its
    // own handlers: _hideMouseOverlay and mouseExited each have to bring the status line back.
    d->restart();
    row->mouseEntered(NSEvent::mouseEvent(NSEvent::EventType::mouseEntered, {}));
    ASSERT_TRUE(stripShown(0));
    row->_hideMouseOverlay(nullptr);
    EXPECT_FALSE(stripShown(0));
    row->mouseEntered(NSEvent::mouseEvent(NSEvent::EventType::mouseEntered, {}));
    row->mouseExited(NSEvent::mouseEvent(NSEvent::EventType::mouseExited, {}));
    EXPECT_FALSE(stripShown(0));
}

} // namespace

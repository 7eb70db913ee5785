// The empty queue's drop zone: what a drag over it shows and leaves, what a drop hands to
// the intake, what it draws, and its context menu.
#include "ProgressTestSupport.h"

#include "QXAppDelegate.h"
#include "ui/main_window/QXDropZoneView.h"

#include <AppKit/NSDraggingSession.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSWindow.h>
#include <Foundation/RunLoop.h>
#include <SornelUI/QXPreferences+SornelUI.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/HeldWorkerPool.h>
#include <testing/ManualClock.h>
#include <testing/MenuLines.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Mode = SRDropZoneView::Mode;
using State = QXDownloader::State;
using Type = NSPasteboard::PasteboardType;
using Lines = std::vector<std::string>;
using Fill = std::function<void(NSPasteboard&)>;

const std::string helpText = "Drag & drop a link here to start.";

// Leaves the pasteboard cleared; an empty std::function would throw when called.
const Fill nothing = [](NSPasteboard&) {};
// The link sits inside a sentence, so it has to be found in the text rather than read as the whole
// string.
const Fill linkText = [](NSPasteboard& p) { p.setString("see https://example.com/a.mp4", Type::string); };
// Offers the older type alone, with no plain text to fall back on.
const Fill olderLinkType = [](NSPasteboard& p) {
    p.setPropertyList(
        PropertyListValue::Array{PropertyListValue("https://example.com/b.mp4"), PropertyListValue("")},
        Type::url);
};
// Has an accepted type but no link: the drag is welcomed, yet its drop yields nothing.
const Fill proseText = [](NSPasteboard& p) { p.setString("no link in here", Type::string); };
// Carries neither of the two types the zone registers for.
const Fill imageOnly = [](NSPasteboard& p) { p.setData(Data{0x89, 'P', 'N', 'G'}, {"public.png"}); };

// Puts a drop zone that fills a 400 by 300 window in front of the shared downloads controller.
// Tests reach it by simulated drags or right clicks and then look at its mode, its recorded
// drawing, the preference that remembers taken content, and whether the controller is processing
// links.
class DropZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::testing::ManualClock::install();
        presenter = platform::testing::ScriptedPresenter::install();
        // Link processing waits here, so a handed-on link shows as processing.
        workers = platform::testing::HeldWorkerPool::install();
        QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
        window->setContentView(content);
        content->addSubview(zone);
        // The general pasteboard is shared, so content from elsewhere could otherwise make a
        // context menu appear.
        NSPasteboard::general()->clearContents();
    }

    // A separate pasteboard for each drag, so that dragging leaves the general one, which the
    // context menu reads, untouched.
    static std::shared_ptr<NSPasteboard> pasteboardWith(const Fill& fill) {
        auto pasteboard = NSPasteboard::withUniqueName();
        pasteboard->clearContents();
        fill(*pasteboard);
        return pasteboard;
    }
    // Stays true only while the pool holds the work, so check it before running the held jobs.
    bool linksWereHandedOn() const { return engine->isProcessingLinks(); }
    void add(State state, bool failed = false) {
        auto d = TestDownloader::make();
        // Added first and moved to its state afterwards, unlike a download that arrives with its
        // state set. `failed` matters only for finished, which is reached through fail() or
        // succeed() and not by setting the state.
        engine->addDownloaders({d});
        NSRunLoop::main().runPending();
        if (state == State::finished)
            failed ? d->fail(QXError::ErrorType::network) : d->succeed();
        else
            d->setState(state);
    }
    // A right click in the zone; the menu it pops up, if any, as its lines.
    std::optional<Lines> rightClick() {
        // The presenter keeps a running list of menus, so a new one is recognised by the count
        // having grown.
        auto shown = presenter->shownMenus().size();
        window->sendEvent(NSEvent::mouseEvent(NSEvent::EventType::rightMouseDown, {200, 150}, {}, window));
        if (presenter->shownMenus().size() == shown)
            return std::nullopt;
        return platform::testing::menuLines(*presenter->shownMenus().back().menu);
    }
    std::vector<NSDrawingCommand> drawn(NSDrawingCommand::Kind kind) {
        // Records afresh on each call, so the result reflects the zone's mode and preferences at
        // that moment.
        auto list = zone->recordDisplay();
        std::erase_if(list, [&](const auto& c) { return c.kind != kind; });
        return list;
    }

    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
    std::shared_ptr<platform::testing::HeldWorkerPool> workers;
    // The same controller serves the whole process; downloads added to it stay until they are
    // removed.
    std::shared_ptr<QXDownloadsController> engine = QXDownloadsController::shared();
    std::shared_ptr<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 400, 300));
    std::shared_ptr<NSView> content = std::make_shared<NSView>(NSMakeRect(0, 0, 400, 300));
    std::shared_ptr<QXDropZoneView> zone = std::make_shared<QXDropZoneView>(NSMakeRect(0, 0, 400, 300));
};

TEST_F(DropZoneTest, EnteringTheWindowRegistersTheOlderLinkTypeThenPlainText) {
    EXPECT_EQ(zone->registeredDraggedTypes(), (std::vector<Type>{Type::url, Type::string}));
    // Never added to a window, so it has registered no types.
    auto outside = std::make_shared<QXDropZoneView>(NSMakeRect(0, 0, 10, 10));
    EXPECT_TRUE(outside->registeredDraggedTypes().empty());
}

TEST_F(DropZoneTest, ADragOfTextOrALinkHoversAndItsDropGoesToTheIntake) {
    struct Case {
        const char* name;
        Fill fill;
        std::uint64_t offered;
        bool drops; // else the drag leaves again
        bool taken;
    };
    // Being offered a copy does not mean the drop succeeds: text without a link is offered one and
    // hovers, but its drop returns false and leaves the preference unset. Image data is refused at
    // once, so the mode stays empty throughout.
    for (const auto& c : std::vector<Case>{
             {"text with a link, dropped", linkText, NSDragOperation::copy, true, true},
             {"only the older link type, dropped", olderLinkType, NSDragOperation::copy, true, true},
             {"text without a link, dropped", proseText, NSDragOperation::copy, true, false},
             {"text with a link, taken away", linkText, NSDragOperation::copy, false, false},
             {"bare image data, dropped", imageOnly, NSDragOperation::none, true, false},
         }) {
        SCOPED_TRACE(c.name);
        // The preference outlasts a case, so a successful drop before this one would hide a
        // missing or wrong write.
        QXPreferencesSornelUI::setDropZoneDidProcessAnyContent(false);
        platform::IncomingDrag drag(pasteboardWith(c.fill));
        EXPECT_EQ(drag.moveTo(window, {100, 100}).rawValue, c.offered);
        auto over = c.offered == NSDragOperation::none ? Mode::empty : Mode::hovering;
        EXPECT_EQ(zone->mode(), over);
        // A second move inside the zone checks that the answer and the mode hold while the drag
        // continues, not just on entry.
        EXPECT_EQ(drag.moveTo(window, {120, 110}).rawValue, c.offered);
        EXPECT_EQ(zone->mode(), over);
        if (c.drops)
            EXPECT_EQ(drag.drop(), c.taken);
        else
            drag.exit();
        EXPECT_EQ(zone->mode(), Mode::empty);
        NSRunLoop::main().runPending();
        // Checked after the main queue has run, since the links may be handed on from there, and
        // before the held work is released.
        EXPECT_EQ(linksWereHandedOn(), c.taken);
        EXPECT_EQ(QXPreferencesSornelUI::dropZoneDidProcessAnyContent(), c.taken);
        // Finishes the processing, so the next case does not find the controller still busy with
        // these links.
        while (workers->heldCount() > 0)
            workers->runNext();
        NSRunLoop::main().runPending();
    }
}

TEST_F(DropZoneTest, ADownloadArrivingDuringADragKeepsTheZoneBehindTheList) {
    platform::IncomingDrag drag(pasteboardWith(linkText));
    drag.moveTo(window, {100, 100});
    ASSERT_EQ(zone->mode(), Mode::hovering);
    // Stands for the list taking over in the middle of a drag. Leaving normally sets the mode to
    // empty; doing that here would bring the zone back in front of the list.
    zone->setMode(Mode::behindContent);
    EXPECT_TRUE(zone->isHidden());
    drag.exit();
    EXPECT_EQ(zone->mode(), Mode::behindContent);
    // Hidden behind the list, it takes no drag.
    platform::IncomingDrag another(pasteboardWith(linkText));
    EXPECT_EQ(another.moveTo(window, {100, 100}).rawValue, NSDragOperation::none);
    EXPECT_EQ(zone->mode(), Mode::behindContent);
}

TEST_F(DropZoneTest, TheZoneDrawsTheOutlinedIconTheHelpUntilContentWasTakenAndAnOutlineWhileHovering) {
    QXPreferencesSornelUI::setDropZoneDidProcessAnyContent(false);
    auto images = drawn(NSDrawingCommand::Kind::image);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].image, NSImage::imageNamed("TavroIconOutline"));
    // The 120-point icon is centred across, (400 - 120) / 2 = 140. Alone it would sit at (300 -
    // 120) / 2 = 90; the help text beneath raises it by 15 to 105.
    EXPECT_EQ(images[0].rect, NSMakeRect(140, 105, 120, 120)); // over the text, centred together
    EXPECT_LT(images[0].opacity, 0.5);
    auto texts = drawn(NSDrawingCommand::Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, helpText);
    EXPECT_NEAR(texts[0].rect.midX(), 200, 0.5);
    // The view's y axis points up, so text below the icon has the smaller values.
    EXPECT_LT(texts[0].rect.maxY(), images[0].rect.minY());
    EXPECT_TRUE(drawn(NSDrawingCommand::Kind::stroke).empty());

    platform::IncomingDrag drag(pasteboardWith(linkText));
    drag.moveTo(window, {100, 100});
    auto strokes = drawn(NSDrawingCommand::Kind::stroke);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].shape, NSDrawingCommand::Shape::roundedRect);
    // The zone's bounds inset by 10 on each side: 400 - 20 by 300 - 20.
    EXPECT_EQ(strokes[0].rect, NSMakeRect(10, 10, 380, 280));
    EXPECT_GT(drawn(NSDrawingCommand::Kind::image).at(0).opacity, 0.5);
    // This successful drop sets the preference that removes the help text, so the checks after it
    // depend on it.
    EXPECT_TRUE(drag.drop());

    // Once anything was taken the zone stops explaining itself; the icon stays, centred.
    EXPECT_TRUE(drawn(NSDrawingCommand::Kind::text).empty());
    EXPECT_TRUE(drawn(NSDrawingCommand::Kind::stroke).empty());
    EXPECT_EQ(drawn(NSDrawingCommand::Kind::image).at(0).rect, NSMakeRect(140, 90, 120, 120));
    while (workers->heldCount() > 0)
        workers->runNext();
}

TEST_F(DropZoneTest, TheContextMenuOffersThePasteboardAndClearingFinishedDownloads) {
    const Lines addOnly{"<plus> Add From Pasteboard"};
    const Lines addAndClear{"<plus> Add From Pasteboard", "---", "<xmark.circle> Clear Finished Downloads"};
    struct Case {
        const char* name;
        Fill pasteboard;
        std::vector<std::pair<State, bool>> queue; // state, failed
        std::optional<Lines> menu;                 // none: the zone shows no menu of its own
    };
    // What the pasteboard holds decides whether there is a menu at all: without text or a link
    // type none appears, even with a finished download to clear. The clear item needs at least one
    // finished download, and a failed one counts.
    for (const auto& c : std::vector<Case>{
             {"an empty pasteboard", nothing, {{State::finished, false}}, std::nullopt},
             {"only an image", imageOnly, {{State::finished, false}}, std::nullopt},
             {"text, empty queue", proseText, {}, addOnly},
             {"the older link type, nothing finished", olderLinkType, {{State::prepared, false}}, addOnly},
             {"text, one finished",
              linkText,
              {{State::prepared, false}, {State::finished, false}},
              addAndClear},
             {"text, one failed", linkText, {{State::finished, true}}, addAndClear},
             {"text, two finished",
              linkText,
              {{State::finished, false}, {State::finished, true}},
              addAndClear},
         }) {
        SCOPED_TRACE(c.name);
        // Empties the shared queue, so each case sees only the downloads it lists.
        engine->removeDownloaders(engine->downloaders());
        NSRunLoop::main().runPending();
        for (auto [state, failed] : c.queue)
            add(state, failed);
        NSPasteboard::general()->clearContents();
        c.pasteboard(*NSPasteboard::general());
        // An answer is scripted only when a menu is due, so none is left over for a later case.
        if (c.menu)
            presenter->dismissNextMenu();
        EXPECT_EQ(rightClick(), c.menu);
    }
}

TEST_F(DropZoneTest, ClearFinishedDownloadsRemovesThoseThatFinishedWithoutError) {
    auto delegate = QXAppDelegate::make();
    delegate->awakeFromNib();
    add(State::finished);
    add(State::finished, true);
    add(State::prepared);
    // Without text on the pasteboard the zone would show no menu to choose from.
    proseText(*NSPasteboard::general());
    presenter->chooseInNextMenu({"Clear Finished Downloads"});
    ASSERT_TRUE(rightClick());
    NSRunLoop::main().runPending();
    std::vector<std::pair<State, bool>> left;
    for (const auto& d : engine->downloaders())
        left.emplace_back(d->state(), d->error().has_value());
    // A failed download is in the finished state too but carries an error, so it stays, and the
    // remaining order is kept.
    EXPECT_EQ(left, (std::vector<std::pair<State, bool>>{{State::finished, true}, {State::prepared, false}}));
}

TEST_F(DropZoneTest, AddFromPasteboardHandsTheGeneralPasteboardToTheIntake) {
    linkText(*NSPasteboard::general());
    presenter->chooseInNextMenu({"Add From Pasteboard"});
    ASSERT_TRUE(rightClick());
    NSRunLoop::main().runPending();
    // The held pool keeps the links in processing, which is what makes the hand-over visible here.
    EXPECT_TRUE(linksWereHandedOn());
    EXPECT_TRUE(QXPreferencesSornelUI::dropZoneDidProcessAnyContent());
    while (workers->heldCount() > 0)
        workers->runNext();
}

} // namespace

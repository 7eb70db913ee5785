/*
 * Checks how files leave the queue by dragging and how links enter it from the pasteboard. The
 * drag tests build four rows in different states, send mouse events to the list and read what a
 * recording drag service caught, then ask the controller's delegate methods directly. The add
 * button tests fill the general pasteboard, activate the application and press the button,
 * expecting either processed links or the empty sheet. Both rest on the queue fixture, whose
 * wake() must run after the outlets a test needs are set.
 */
#include "QueueManagerTestSupport.h"

#include "QXAppDelegate.h"
#include "ui/main_window/QXOpenURLsController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSTextView.h>
#include <Foundation/RunLoop.h>
#include <SornelUI/QXPreferences+SornelUI.h>
#include <SornelUI/SRTooltipButton.h>
#include <testing/RecordingDrags.h>

#include <functional>

namespace {

using State = QXDownloader::State;
using Type = NSEvent::EventType;

class QueueDragOut : public QueueManagerTest {
protected:
    // Installs the drag recorder before waking the controller, then adds the rows in a fixed
    // order: 0 done, 1 failed, 2 running, 3 finished without a file. The tests name rows by these
    // numbers.
    void SetUp() override {
        QueueManagerTest::SetUp();
        drags = platform::testing::RecordingDrags::install();
        wake();
        list->setSelectable(true);
        list->setAllowsMultipleSelection(true);
        done = finished("/tmp/done.mp4");
        failed = add("failed", State::finished, 0, true);
        running = add("running", State::downloading, 0.5);
        unknownFile = add("no file", State::finished);
        list->layoutSubtreeIfNeeded();
    }
    // Drag destinations are shared by the process, so the current one is cleared before the next
    // test.
    void TearDown() override { platform::DragDestinations::setCurrent(nullptr); }

    // A finished download with a file, titled with its path so titles() shows which one it is.
    // Running the pending work delivers the addition to the controller before this returns.
    std::shared_ptr<TestDownloader> finished(const std::string& path) {
        auto d = TestDownloader::make();
        d->setCustomTitle(path);
        d->setFile(path);
        d->succeed();
        engine->addDownloaders({d});
        NSRunLoop::main().runPending();
        return d;
    }
    // Clicks the list at the rows (Command held after the first), then drags from the first.
    // The list hears the events itself: the rows' own controls take presses on them.
    void selectAndDrag(const std::vector<long>& items) {
        // Needs at least one item, as the drag starts from items[0]. A null view converts the
        // row's origin to window coordinates, where y grows upward, so taking 20 from y moves down
        // into the row.
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto point = list->convertToView(list->frameForItem({0, items[i]}).origin, nullptr);
            point.x += 20;
            point.y -= 20;
            NSEvent::ModifierFlags flags =
                i == 0 ? NSEvent::ModifierFlags{} : NSEvent::ModifierFlags::command();
            list->mouseDown(NSEvent::mouseEvent(Type::leftMouseDown, point, flags, window));
            list->mouseUp(NSEvent::mouseEvent(Type::leftMouseUp, point, flags, window));
        }
        // The second press on the first row carries no modifier. The row is already selected, so
        // the whole selection stays and the drag is about all of it.
        auto start = list->convertToView(list->frameForItem({0, items[0]}).origin, nullptr);
        start.x += 20;
        start.y -= 20;
        list->mouseDown(NSEvent::mouseEvent(Type::leftMouseDown, start, {}, window));
        // Moves 30 points sideways from the press, enough for the list to take it as a drag and
        // not a click.
        list->mouseDragged(NSEvent::mouseEvent(Type::leftMouseDragged, {start.x + 30, start.y}, {}, window));
    }

    std::shared_ptr<platform::testing::RecordingDrags> drags;
    std::shared_ptr<TestDownloader> done, failed, running, unknownFile;
};

TEST_F(QueueDragOut, OnlyFilesThatFinishedWithoutErrorCanBeDraggedOut) {
    ASSERT_EQ(titles(), (std::vector<std::string>{"/tmp/done.mp4", "failed", "running", "no file"}));
    // The failed row bars the drag for the good file beside it too: nothing is dragged, not even a
    // part of the selection, and the selection stays.
    selectAndDrag({0, 1});
    EXPECT_TRUE(drags->drags().empty());
    EXPECT_EQ(list->selectionIndexPaths(), (IndexPathSet{{0, 0}, {0, 1}}));

    list->deselectAll();
    selectAndDrag({0});
    ASSERT_EQ(drags->drags().size(), 1u);
    EXPECT_EQ(NSURLFromPasteboard(*NSPasteboard::dragging()), URL::fileURL("/tmp/done.mp4"));

    NSEvent event = NSEvent::mouseEvent(Type::leftMouseDragged, {0, 0});
    // Asks the delegate directly, which reaches sets the mouse can't produce. An empty set may be
    // dragged, while one bad row spoils a set: rows 0 and 4 together are refused because the queue
    // ends at row 3. A negative row is refused as well.
    struct Case {
        IndexPathSet items;
        bool draggable;
    };
    for (const auto& c : {Case{{}, true}, Case{{{0, 0}}, true}, Case{{{0, 2}}, false}, Case{{{0, 3}}, false},
                          Case{{{0, 0}, {0, 4}}, false}, Case{{{0, -1}}, false}})
        EXPECT_EQ(manager->collectionViewCanDragItemsAt(*list, c.items, event), c.draggable)
            << c.items.size() << " items from " << (c.items.empty() ? 0 : c.items.begin()->item);
    EXPECT_EQ(manager->collectionViewPasteboardWriterForItemAt(*list, {0, 0}),
              NSPasteboardWriting{URL::fileURL("/tmp/done.mp4")});
    // Failed, running, without a file and past the end: each gives no writer at all.
    for (long item : {1L, 2L, 3L, 4L})
        EXPECT_EQ(manager->collectionViewPasteboardWriterForItemAt(*list, {0, item}), std::nullopt) << item;
}

// What is put on the pasteboard, the tooltip expected once the application is active again, and
// whether the button then opens the sheet.
struct PasteboardCase {
    const char* name;
    std::function<void(NSPasteboard&)> fill;
    const char* tooltip;
    bool opensSheet;
};

void PrintTo(const PasteboardCase& c, std::ostream* os) {
    *os << c.name;
}

class AddButton : public QueueManagerTest, public ::testing::WithParamInterface<PasteboardCase> {};

TEST_P(AddButton, TakesThePasteboardsLinksOrOpensTheEmptySheet) {
    const auto& c = GetParam();
    auto delegate = QXAppDelegate::make();
    delegate->awakeFromNib();
    auto sheet = std::make_shared<QXOpenURLsController>();
    sheet->_mainWindow = window;
    // The sheet controller gets its outlets by hand. The text set here shows later whether opening
    // the sheet cleared it.
    sheet->_openWindow = std::make_shared<NSWindow>(NSMakeRect(0, 0, 400, 200));
    sheet->_textView = std::make_shared<NSTextView>();
    sheet->_textView->setString("typed before");
    delegate->openURLsController = sheet;
    auto button = std::make_shared<SRTooltipButton>();
    manager->_loadFromPasteboardButton = button;
    // Activating counts only as a change from the inactive state, so the application is made
    // inactive first, and the pasteboard is emptied so the first tooltip depends on nothing left
    // over.
    NSApplication::shared()->deactivate();
    NSPasteboard::general()->clearContents();
    wake();
    EXPECT_EQ(button->userTooltip(), "Add...");

    c.fill(*NSPasteboard::general());
    EXPECT_EQ(button->userTooltip(), "Add..."); // until the application becomes active
    NSApplication::shared()->activate();
    EXPECT_EQ(button->userTooltip(), c.tooltip);

    // With links the press handles them at once: no sheet, the typed text untouched and the
    // preference set. Without links the sheet is attached with its text cleared and the preference
    // stays false.
    manager->loadFromPasteboard(nullptr);
    EXPECT_EQ(window->attachedSheet() == sheet->_openWindow, c.opensSheet);
    EXPECT_EQ(sheet->_textView->string(), c.opensSheet ? "" : "typed before");
    EXPECT_EQ(QXPreferencesSornelUI::dropZoneDidProcessAnyContent(), !c.opensSheet);
}

INSTANTIATE_TEST_SUITE_P(
    QueueManager, AddButton,
    ::testing::Values(PasteboardCase{"ACopiedWebAddress",
                                     [](NSPasteboard& p) {
                                         p.writeObjects({*URL::fromString("https://example.com/v.mp4")});
                                     },
                                     "Add From Pasteboard", false},
                      PasteboardCase{"OnlyTheOlderLinkType",
                                     [](NSPasteboard& p) {
                                         // Writes a property list under the url type and no URL
                                         // object, so the link has to be read from the first
                                         // string of the array.
                                         p.setPropertyList(
                                             PropertyListValue::Array{
                                                 PropertyListValue("https://example.com/v.mp4"),
                                                 PropertyListValue("")},
                                             NSPasteboard::PasteboardType::url);
                                     },
                                     "Add From Pasteboard", false},
                      PasteboardCase{"OnlyAnImage",
                                     [](NSPasteboard& p) {
                                         // The pasteboard isn't empty here but holds no link, so
                                         // the result is the same as for an empty one.
                                         p.setData(Data{0x89, 'P', 'N', 'G'}, {"public.png"});
                                     },
                                     "Add...", true},
                      PasteboardCase{"Nothing", [](NSPasteboard&) {}, "Add...", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

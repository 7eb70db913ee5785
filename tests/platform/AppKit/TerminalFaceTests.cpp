/*
 * Checks TerminalFace by the bytes a terminal would receive from it. The fixture puts one side of
 * a pseudo-terminal in place of standard input and output, and a thread collects what arrives at
 * the other side into a buffer it shares with the test under a mutex. A test changes the views or
 * the queue, moves the manual clock on, takes the new text with output() and has lastFrame() turn
 * the escape sequences back into lines. Apart from the first frame, a resize and an answered
 * question, the clock must be advanced before a new frame is expected, because redraws are spaced
 * in time.
 */
#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSCollectionView.h>
#include <AppKit/NSCollectionViewFlowLayout.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSStatusBar.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Presenter.h>
#include <AppKit/TerminalFace.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/NotificationCenter.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using platform::TerminalFace;
namespace testing_ = platform::testing;

namespace {

// A row's bar that can say how its download ended.
struct Bar : NSProgressIndicator {
    using NSProgressIndicator::NSProgressIndicator;
    std::string description;
    std::string accessibilityValueDescription() const override { return description; }
};

// The tests fill this by position, as in {"Half", "12 of 20 MB", "MP4 1080p", 58.0, ""}, so the
// order of the fields must stay.
struct Download {
    std::string title;
    std::string status;
    std::string details;
    std::optional<double> percent; // none: unknown length
    // Empty while the bar itself tells the state; otherwise the line shows this word where the bar
    // and the percentage would be.
    std::string ended;             // "failed", "cancelled"
};

// The rows of a small queue, 40 points each: title over details, then a strip with the bar
// and the status at the bottom, as a download row lays them out.
struct Queue : NSObject, NSCollectionViewDataSource {
    std::vector<Download> downloads;
    long collectionViewNumberOfItemsInSection(NSCollectionView&, long) override {
        return static_cast<long>(downloads.size());
    }
    std::shared_ptr<NSCollectionViewItem>
    collectionViewItemForRepresentedObjectAt(NSCollectionView& view, const IndexPath& path) override {
        // "Row" has to be the name buildWindow() registers makeRow() under.
        auto item = view.makeItem("Row", path);
        bind(*item, downloads.at(static_cast<std::size_t>(path.item)));
        return item;
    }
    // Finds the views by position, with unchecked casts: title, details and strip in the root,
    // then bar and status in the strip. makeRow() has to add them in exactly that order.
    static void bind(NSCollectionViewItem& item, const Download& download) {
        auto& root = *item.view();
        auto& strip = *root.subviews()[2];
        std::static_pointer_cast<NSTextField>(root.subviews()[0])->setStringValue(download.title);
        std::static_pointer_cast<NSTextField>(root.subviews()[1])->setStringValue(download.details);
        auto bar = std::static_pointer_cast<Bar>(strip.subviews()[0]);
        // Without a percentage the bar becomes indeterminate, and the 0 set next is only a filler.
        bar->setIndeterminate(!download.percent);
        bar->setDoubleValue(download.percent.value_or(0));
        bar->description = download.ended;
        std::static_pointer_cast<NSTextField>(strip.subviews()[1])->setStringValue(download.status);
    }
    static std::shared_ptr<NSCollectionViewItem> makeRow() {
        auto item = std::make_shared<NSCollectionViewItem>();
        auto root = std::make_shared<NSView>(NSMakeRect(0, 0, 400, 40));
        auto label = [](NSRect frame) {
            auto field = NSTextField::labelWithString("");
            field->setFrame(frame);
            return field;
        };
        // Y grows upwards here: the title covers 28 to 40, the details 16 to 28 and the strip 0 to
        // 14. In the strip the bar lies at 12 to 14, over the status at 0 to 12.
        root->addSubview(label(NSMakeRect(8, 28, 300, 12)));
        root->addSubview(label(NSMakeRect(8, 16, 300, 12)));
        auto strip = std::make_shared<NSView>(NSMakeRect(0, 0, 400, 14));
        strip->addSubview(std::make_shared<Bar>(NSMakeRect(0, 12, 400, 2)));
        strip->addSubview(label(NSMakeRect(8, 0, 300, 12)));
        root->addSubview(strip);
        item->setView(root);
        return item;
    }
};

// Standard output goes to a pseudo-terminal whose other side the test reads.
class TerminalFaceTest : public ::testing::Test {
protected:
    // The redirection has to be complete before a test calls start(), because
    // TerminalFace::start() gives no face when standard output is not a terminal.
    void SetUp() override {
        testing_::ManualClock::install();
        // The expected frames are worked out from these 12 lines of 80 columns.
        struct winsize size {};
        size.ws_row = 12;
        size.ws_col = 80;
        ASSERT_EQ(::openpty(&_master, &_slave, nullptr, nullptr, &size), 0);
        // Text still buffered belongs to the real output; without the flush it would come out in
        // the terminal under test.
        std::fflush(stdout);
        _savedStdout = ::dup(STDOUT_FILENO);
        _savedStdin = ::dup(STDIN_FILENO);
        ::dup2(_slave, STDOUT_FILENO);
        ::dup2(_slave, STDIN_FILENO);
        // Reads all the time, so that a long frame cannot fill the terminal's buffer and block the
        // test in its own write.
        _reader = std::thread([this] {
            char buffer[4096];
            for (;;) {
                // The read fails or returns 0 once the last descriptor of the slave side is
                // closed, and that is how the thread ends.
                auto n = ::read(_master, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                std::lock_guard lock(_mutex);
                _output.append(buffer, static_cast<std::size_t>(n));
            }
        });
        NSApp()->setPresenter(std::make_shared<platform::TerminalPresenter>());
        buildWindow();
    }
    // The order matters. The face stops while standard output is still the terminal, then the
    // copies of the slave side on descriptors 0 and 1 go, then _slave itself. Only then does the
    // reader's read end, so a join placed earlier would wait for ever.
    void TearDown() override {
        if (_face)
            _face->stop();
        restoreStdout();
        ::close(_slave);
        _slave = -1;
        if (_reader.joinable())
            _reader.join();
        ::close(_master);
        // The reader has been joined, so _output can be read here without the lock.
        if (HasFailure())
            std::fprintf(stderr, "terminal saw: %s\n", escaped(_output).c_str());
        // Ends what ManualClock::install() began in SetUp(), so that the manual clock does not
        // outlast the test.
        platform::Clock::setCurrent(nullptr);
    }
    // A negative _savedStdout means that nothing was redirected or that it has already been put
    // back, so a call then does nothing. This also covers a SetUp() that gave up at openpty().
    void restoreStdout() {
        if (_savedStdout < 0)
            return;
        // Flushed before the switch, so that text meant for the terminal still goes there and not
        // to the real output.
        std::fflush(stdout);
        ::dup2(_savedStdout, STDOUT_FILENO);
        ::close(_savedStdout);
        _savedStdout = -1;
        ::dup2(_savedStdin, STDIN_FILENO);
        ::close(_savedStdin);
    }

    // The masks keep the two header lines at a fixed distance from the top edge and give the list
    // the height that is left. A change of the window's height therefore changes how many rows the
    // list realises.
    void buildWindow() {
        auto content = std::make_shared<NSView>(NSMakeRect(0, 0, 400, 300));
        window->setContentView(content);
        statistics->setFrame(NSMakeRect(0, 284, 400, 16));
        statistics->setAutoresizingMask({NSView::AutoresizingMask::minYMargin});
        content->addSubview(statistics);
        auto indicator = std::make_shared<NSView>(NSMakeRect(0, 264, 400, 16));
        indicator->setAutoresizingMask({NSView::AutoresizingMask::minYMargin});
        spinner->setFrame(NSMakeRect(0, 0, 16, 16));
        spinner->setStyle(NSProgressIndicator::Style::spinning);
        // A stopped spinner is hidden, so tests that never start it get no line for the indicator:
        // the first row follows the statistics directly.
        spinner->setDisplayedWhenStopped(false);
        indicator->addSubview(spinner);
        processing->setFrame(NSMakeRect(20, 0, 300, 16));
        indicator->addSubview(processing);
        content->addSubview(indicator);
        scroll->setAutoresizingMask({NSView::AutoresizingMask::width | NSView::AutoresizingMask::height});
        content->addSubview(scroll);
        scroll->setDocumentView(list);
        list->registerClass(&Queue::makeRow, "Row");
        // With 40 points a row and no spacing, the number of rows that fit is the list's height
        // divided by 40.
        layout->setItemSize({400, 40});
        layout->setMinimumLineSpacing(0);
        list->setCollectionViewLayout(layout);
        list->setDataSource(queue);
        list->reloadData();
        window->makeKeyAndOrderFront();
    }
    void setDownloads(std::vector<Download> downloads) {
        queue->downloads = std::move(downloads);
        list->reloadData();
    }
    // Changes a download as its row shows it, without reloading the list.
    void update(std::size_t index, const Download& download) {
        // The queue is changed as well as the row, so a row realised later shows the same values.
        // A row that is not realised has no item, and then only the queue changes.
        queue->downloads[index] = download;
        if (auto item = list->item(IndexPath::forItem(static_cast<long>(index))))
            Queue::bind(*item, download);
    }

    void start() {
        _face = TerminalFace::start();
        ASSERT_TRUE(_face);
    }
    // Everything written so far.
    std::string output() {
        // Returns the text since the previous call. A numbered mark is written behind it, and the
        // reader's buffer is polled until the mark turns up, for about two seconds at least before
        // failing. The counter is static so that no mark repeats, and the closing bracket keeps
        // mark 1 from matching inside mark 10.
        static int marks = 0;
        auto mark = "<mark " + std::to_string(++marks) + ">";
        // The mark bypasses the buffer of stdout, so that buffer has to be emptied first or the
        // mark would overtake the text it should follow.
        std::fflush(stdout);
        EXPECT_EQ(::write(STDOUT_FILENO, mark.data(), mark.size()), static_cast<ssize_t>(mark.size()));
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard lock(_mutex);
                auto at = _output.find(mark);
                if (at != std::string::npos) {
                    std::string seen = _output.substr(_seen, at - _seen);
                    // Skips the mark too, so that it never shows up in the text a test compares.
                    _seen = at + mark.size();
                    return seen;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "the terminal never got the mark";
        return {};
    }
    static std::size_t frameCount(const std::string& text) {
        std::size_t count = 0;
        for (auto at = text.find(frameStart); at != std::string::npos; at = text.find(frameStart, at + 1))
            ++count;
        return count;
    }
    // The lines of the last frame in the text, top down, as the terminal shows them.
    static std::vector<std::string> lastFrame(const std::string& text) {
        auto at = text.rfind(frameStart);
        if (at == std::string::npos)
            return {};
        std::vector<std::string> lines;
        // Matches a move to column 1 of a row, the clearing of that row, and the text up to the
        // next escape character.
        static const std::regex line("\x1b\\[(\\d+);1H\x1b\\[2K([^\x1b]*)");
        auto frame = text.substr(at);
        for (std::sregex_iterator it(frame.begin(), frame.end(), line), end; it != end; ++it) {
            auto row = std::stoul((*it)[1]);
            // The row number in the sequence decides the place, whatever the order of writing. Row
            // 3 alone would give three lines, the first two empty.
            lines.resize(std::max(lines.size(), row));
            lines[row - 1] = (*it)[2];
        }
        // Rows cleared but left blank at the bottom do not count, so the size of the result is the
        // number of the last row with text.
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }
    // Makes escape characters readable in failure messages; printed raw, they would act on the
    // terminal that shows the test's results.
    static std::string escaped(const std::string& text) {
        std::string out;
        for (unsigned char c : text)
            out += c == 0x1b ? std::string("\\e") : std::string(1, static_cast<char>(c));
        return out;
    }
    std::size_t realisedRows() const { return list->indexPathsForVisibleItems().size(); }

    // Saves the cursor, then hides it; the face begins a frame this way. The literal is split
    // because a 7 directly after \x1b would be read as one more hexadecimal digit.
    static inline const std::string frameStart = "\x1b"
                                                 "7\x1b[?25l";

    std::shared_ptr<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 400, 300));
    std::shared_ptr<NSTextField> statistics = NSTextField::labelWithString("");
    std::shared_ptr<NSTextField> processing = NSTextField::labelWithString("");
    std::shared_ptr<NSProgressIndicator> spinner = std::make_shared<NSProgressIndicator>();
    std::shared_ptr<NSScrollView> scroll = std::make_shared<NSScrollView>(NSMakeRect(0, 0, 400, 260));
    std::shared_ptr<NSCollectionView> list = std::make_shared<NSCollectionView>();
    std::shared_ptr<NSCollectionViewFlowLayout> layout = std::make_shared<NSCollectionViewFlowLayout>();
    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    std::shared_ptr<TerminalFace> _face;

    // What is written to this side reaches standard input as if it had been typed.
    int _masterForAnswers() const { return _master; }

private:
    int _master = -1;
    int _slave = -1;
    int _savedStdout = -1;
    int _savedStdin = -1;
    std::thread _reader;
    // Guards _output, which the reader appends to while output() searches it. _seen needs no
    // guard, as only the test's thread uses it.
    std::mutex _mutex;
    std::string _output;
    // Offset in _output just behind the last mark found.
    std::size_t _seen = 0;
};

TEST_F(TerminalFaceTest, DrawsTheHeaderThenOneLinePerRowWithItsBar) {
    statistics->setStringValue("5 downloads, 1.2 MB/s");
    processing->setStringValue("Processing links…");
    spinner->startAnimation();
    setDownloads({{"Zero", "Waiting", "example.org", 0.0, ""},
                  {"Half", "12 of 20 MB", "MP4 1080p", 58.0, ""},
                  {"Live", "Connecting", "", std::nullopt, ""},
                  {"Broken", "Server error", "", 30.0, "failed"},
                  {"Stopped", "", "", 30.0, "cancelled"}});
    start();
    auto frame = lastFrame(output());
    // The title column takes two fifths of the 80 columns.
    ASSERT_EQ(frame.size(), 7u);
    EXPECT_EQ(frame[0], "5 downloads, 1.2 MB/s");
    EXPECT_EQ(frame[1], "| Processing links…");
    // The title fills 32 cells and two more separate it from the bar. The percentage is set right
    // in five cells, then two spaces lead to the status, and the details come last.
    EXPECT_EQ(frame[2], "Zero                              [..........]   0%  Waiting  example.org");
    EXPECT_EQ(frame[3], "Half                              [######....]  58%  12 of 20 MB  MP4 1080p");
    // An unknown length leaves the five cells of the percentage blank, which with the gap of two
    // makes seven spaces. Where the filled cells stand depends on the time, so the pattern accepts
    // any mix.
    EXPECT_TRUE(std::regex_match(frame[4], std::regex("Live {30}\\[[.#]{10}\\] {7}Connecting"))) << frame[4];
    // The word fills the 17 cells of bar and percentage, so the status keeps its column: 6 letters
    // and 13 spaces make the same 19 cells as bar, percentage and gap.
    EXPECT_EQ(frame[5], "Broken                            failed             Server error");
    EXPECT_EQ(frame[6], "Stopped                           cancelled");
    EXPECT_EQ(realisedRows(), 5u);

    // The bar of unknown length moves with time; the spinner turns.
    testing_::advance(0.1);
    auto next = lastFrame(output());
    // Stops the test here if the frame is too short for the index 4 used below.
    ASSERT_GE(next.size(), 5u);
    EXPECT_NE(next[4], frame[4]);
    EXPECT_EQ(next[1], "/ Processing links…");
}

// Titles count from 0, so the last of 20 is "Video 19". Each has 10 percent, which draws one
// filled cell of ten.
std::vector<Download> numbered(int count) {
    std::vector<Download> downloads;
    for (int i = 0; i < count; ++i)
        downloads.push_back({"Video " + std::to_string(i), "", "", 10.0, ""});
    return downloads;
}

TEST_F(TerminalFaceTest, TheListRealisesTheRowsDrawnAndCountsTheRestAfterAResize) {
    statistics->setStringValue("20 downloads");
    setDownloads(numbered(20));
    start();
    // 12 lines: 9 for the window (statistics, 7 rows, "… 13 more"), 3 for the log.
    auto frame = lastFrame(output());
    ASSERT_EQ(frame.size(), 9u);
    EXPECT_EQ(frame[1].substr(0, 7), "Video 0");
    EXPECT_EQ(frame[7].substr(0, 7), "Video 6");
    EXPECT_EQ(frame[8], "… 13 more");
    // The 13 downloads that are only counted get no item from the list.
    EXPECT_EQ(realisedRows(), 7u);

    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = 80;
    // The new size is set on the terminal, but this process does not have it as its controlling
    // terminal, so the kernel sends no signal and the test raises SIGWINCH itself.
    ASSERT_EQ(::ioctl(STDOUT_FILENO, TIOCSWINSZ, &size), 0);
    ::raise(SIGWINCH);
    // 24 lines: 18 for the window, so 16 rows and "… 4 more".
    ASSERT_TRUE(testing_::runMainLoopUntil([&] { return realisedRows() == 16; }));
    auto text = output();
    EXPECT_NE(text.find("\x1b[19;24r"), std::string::npos) << "the log scrolls below the window";
    frame = lastFrame(text);
    ASSERT_EQ(frame.size(), 18u);
    EXPECT_EQ(frame[16].substr(0, 8), "Video 15");
    EXPECT_EQ(frame[17], "… 4 more");

    // All fit once there are fewer: no count line.
    setDownloads(numbered(3));
    testing_::advance(0.1);
    frame = lastFrame(output());
    // One line of statistics and three rows.
    EXPECT_EQ(frame.size(), 4u);
    EXPECT_EQ(realisedRows(), 3u);
}

// A status item's view that draws a text, as the application's item draws its percentage.
struct PercentView : NSView {
    using NSView::NSView;
    std::string text;
    // The text is in no text field, so it can reach the header only through the command recorded
    // here. An empty text records nothing.
    void draw(NSRect) override {
        if (auto context = NSGraphicsContext::current(); context && !text.empty())
            context->record(NSDrawingCommand::drawnText(text, bounds(), NSColor::black(), std::nullopt,
                                                        NSDrawingCommand::TextAlignment::centered));
    }
};

TEST_F(TerminalFaceTest, TheMenuBarsTextLeadsTheHeaderAndTheShownPopoverStandsInForAHiddenWindow) {
    statistics->setStringValue("2 downloads");
    setDownloads(numbered(2));
    auto item = NSStatusBar::system()->statusItem(NSSquareStatusItemLength);
    auto percent = std::make_shared<PercentView>(NSMakeRect(0, 0, 22, 22));
    percent->text = "50%";
    item->setView(percent);
    start();
    auto frame = lastFrame(output());
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_EQ(frame[0], "Menu bar: 50%");
    EXPECT_EQ(frame[1], "2 downloads");

    // The main window leaves the screen; the popover's content is drawn in its place.
    window->orderOut();
    auto content = std::make_shared<NSViewController>();
    auto label = NSTextField::labelWithString("In the popover");
    label->setFrame(NSMakeRect(0, 0, 200, 16));
    content->view()->setFrame(NSMakeRect(0, 0, 200, 100));
    content->view()->addSubview(label);
    NSPopover popover;
    popover.setContentViewController(content);
    // The popover is attached to the status item's view, which is still in the bar although the
    // main window has gone.
    popover.show({}, percent, NSRectEdge::maxY);
    testing_::advance(0.1);
    frame = lastFrame(output());
    ASSERT_EQ(frame.size(), 2u);
    EXPECT_EQ(frame[0], "Menu bar: 50%");
    EXPECT_EQ(frame[1], "In the popover");

    // The item leaves the bar: its line goes.
    NSStatusBar::system()->removeStatusItem(item);
    testing_::advance(0.1);
    frame = lastFrame(output());
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0], "In the popover");
    popover.close();
}

TEST_F(TerminalFaceTest, RedrawsAtMostTenTimesASecondAndOnlyAfterAChange) {
    setDownloads(numbered(2));
    start();
    // Takes the first frame out of the way, so that the count below covers only the redraws caused
    // by the changes.
    output();
    // A hundred changes in a second of manual time.
    for (int i = 1; i <= 100; ++i) {
        update(0, {"Video 0", "", "", static_cast<double>(i), ""});
        testing_::advance(0.01);
    }
    // The hundredth change is made at 0.99 seconds. This extra twentieth of a second lets a redraw
    // that is still due come through.
    testing_::advance(0.05);
    auto text = output();
    // 1.05 seconds at one frame per tenth leave room for ten frames; nine are accepted too,
    // because the start of the first interval is not fixed.
    EXPECT_GE(frameCount(text), 9u);
    EXPECT_LE(frameCount(text), 10u);
    auto frame = lastFrame(text);
    ASSERT_EQ(frame.size(), 2u);
    // The last frame has to carry the last value: holding redraws back may skip values in between
    // but not the final one.
    EXPECT_NE(frame[0].find("[##########] 100%"), std::string::npos) << frame[0];

    // Nothing here moves by itself, neither a spinner nor a bar of unknown length, so two idle
    // seconds must bring no frame.
    testing_::advance(2);
    EXPECT_EQ(frameCount(output()), 0u);
}

TEST_F(TerminalFaceTest, AQuestionTakesTheScreenUntilItIsAnswered) {
    setDownloads(numbered(1));
    start();
    output();
    platform::PresentedAlert question;
    question.messageText = "Quit now?";
    question.buttons = {{"Quit", "\r"}, {"Cancel", "\033"}};
    std::optional<std::size_t> chosen;
    NSApp()->presenter()->presentAlert(question, [&](std::size_t index) { chosen = index; });

    // A change made during the question has to wait: a second passes and no frame may be drawn
    // over the question.
    update(0, {"Changed while asking", "", "", 50.0, ""});
    testing_::advance(1);
    auto asked = output();
    EXPECT_EQ(frameCount(asked), 0u);
    EXPECT_NE(asked.find("\x1b[r"), std::string::npos) << "the scroll region is given back";
    EXPECT_NE(asked.find("Choose 1-2"), std::string::npos);

    // Choices are typed counting from 1 and handed on counting from 0, so "2" arrives as index 1.
    ASSERT_EQ(::write(_masterForAnswers(), "2\n", 2), 2);
    ASSERT_TRUE(testing_::runMainLoopUntil([&] { return chosen.has_value(); }));
    EXPECT_EQ(chosen, 1u);
    // The clock has not moved since the answer, so this frame comes with the answer itself and
    // already holds the change made meanwhile.
    auto frame = lastFrame(output());
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].substr(0, 20), "Changed while asking");
}

TEST_F(TerminalFaceTest, APopUpButtonShowsByNumberAndTypingTheNumberOpensItsMenu) {
    statistics->setStringValue("1 download");
    // Placed at the same height as the statistics, yet it is expected on a line of its own,
    // numbered and named by its accessibility label.
    auto popUp = std::make_shared<NSPopUpButton>(NSMakeRect(200, 284, 200, 16));
    popUp->setAutoresizingMask({NSView::AutoresizingMask::minYMargin});
    popUp->setAccessibilityLabel("Folder");
    popUp->addItems({"Downloads", "Movies"});
    window->contentView()->addSubview(popUp);
    setDownloads(numbered(1));
    EXPECT_FALSE(TerminalFace::handleLine("1")); // no face yet
    start();
    auto frame = lastFrame(output());
    ASSERT_GE(frame.size(), 2u);
    EXPECT_EQ(frame[0], "1 download");
    EXPECT_EQ(frame[1], "[1] Folder: Downloads \u25BE");

    // The typed lines as the menu key hands them on: only a shown pop-up's number is taken,
    // and its menu is asked as a question.
    for (const char* other : {"", "2", "0", "x", "1x", "12345"})
        EXPECT_FALSE(TerminalFace::handleLine(other)) << other;
    // Spaces around the number are ignored. The call only opens the question; the choice is the
    // separate line written next.
    EXPECT_TRUE(TerminalFace::handleLine(" 1 "));
    ASSERT_EQ(::write(_masterForAnswers(), "2\n", 2), 2);
    ASSERT_TRUE(testing_::runMainLoopUntil([&] { return popUp->titleOfSelectedItem() == "Movies"; }));
    auto asked = output();
    // The terminal turns each newline written to it into \r\n, hence the pairs in the expected
    // text.
    EXPECT_NE(asked.find("  1) Downloads\r\n  2) Movies\r\nChoose 1-2 (Return: none): "), std::string::npos);
    testing_::advance(0.2);
    frame = lastFrame(output());
    ASSERT_GE(frame.size(), 2u);
    EXPECT_EQ(frame[1], "[1] Folder: Movies \u25BE");

    // Out of the window, its number names nothing any more.
    popUp->removeFromSuperview();
    testing_::advance(0.2);
    // The row moves up into the line the pop-up had. at() throws if that line is not there, where
    // an index would read past the end.
    EXPECT_EQ(lastFrame(output()).at(1), "Video 0                           [#.........]  10%");
    EXPECT_FALSE(TerminalFace::handleLine("1"));
}

TEST_F(TerminalFaceTest, TitlesCannotMoveTheCursorAndAreCutByTheirWidth) {
    // The title holds two escape sequences, a bell, the one-character control U+009B and a delete
    // character, each of which a terminal could act on.
    setDownloads({{"Evil\x1b]0;owned\x07\x1b[2J\u009b1m\x7f title", "", "", 10.0, ""},
                  {"東京の夜景東京の夜景東京の夜景東京の夜景東京の夜景", "", "", 10.0, ""}});
    start();
    auto text = output();
    auto frame = lastFrame(text);
    ASSERT_EQ(frame.size(), 2u);
    // Each control character becomes one U+FFFD and the harmless rest stays. That makes 28 cells,
    // and four spaces fill the column of 32. The search needs the two spaces before the bracket
    // because the title itself contains "[".
    EXPECT_EQ(frame[0].substr(0, frame[0].find("  [")),
              "Evil\uFFFD]0;owned\uFFFD\uFFFD[2J\uFFFD1m\uFFFD title    ");
    // Thirty-two cells: fifteen wide characters and the ellipsis, then a space.
    EXPECT_EQ(frame[1].substr(0, frame[1].find("  [")), "東京の夜景東京の夜景東京の夜景… ");
    // Looks at the raw text, because lastFrame() ends a line at an escape character and would hide
    // one that slipped through.
    EXPECT_EQ(text.find("\x1b]"), std::string::npos);
    EXPECT_EQ(text.find("\x1b[2J"), std::string::npos);

    struct Case {
        std::string text;
        int columns;
        std::string fitted;
    };
    // Widths count cells, not bytes or characters. In 5 cells two wide characters take 4 and the
    // ellipsis 1, while a combining accent takes none. Line breaks and tabs become spaces, and
    // each invalid byte becomes one U+FFFD.
    for (const auto& c : std::vector<Case>{{"short", 10, "short"},
                                           {"exactly 10", 10, "exactly 10"},
                                           {"eleven char", 10, "eleven ch…"},
                                           {"日本語", 6, "日本語"},
                                           {"日本語", 5, "日本…"},
                                           {"e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301e\u0301"},
                                           {"a\nb\tc", 10, "a b c"},
                                           {"bad \xff\xfe bytes", 20, "bad \uFFFD\uFFFD bytes"}})
        EXPECT_EQ(TerminalFace::fittedLine(c.text, c.columns), c.fitted) << c.text;
    // Three wide characters make 6 cells, the space and two letters 3 more.
    EXPECT_EQ(TerminalFace::displayWidth("日本語 ok"), 9);
    EXPECT_EQ(TerminalFace::displayWidth("\U0001F600"), 2);
}

// No face is started here, so the output should hold no escape character at all, and a single
// search for one is enough.
TEST_F(TerminalFaceTest, QuestionsAndNoticesPrintedBelowItCannotMoveTheCursorEither) {
    platform::PresentedNotification notice;
    notice.title = "Finished \x1b]0;owned\x07";
    NSApp()->presenter()->presentNotification(notice, nullptr);
    platform::PresentedAlert question;
    question.messageText = "Download \x1b[2J?";
    // A newline in this text stays a line break, while the carriage return, which would take the
    // cursor back to the start of the line, becomes a space.
    question.informativeText = "From\nexample.org\r";
    question.buttons = {{"OK\x9b", "\r"}};
    bool answered = false;
    NSApp()->presenter()->presentAlert(question, [&](std::size_t) { answered = true; });
    auto text = output();
    ASSERT_EQ(::write(_masterForAnswers(), "\n", 1), 1);
    ASSERT_TRUE(testing_::runMainLoopUntil([&] { return answered; }));
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << escaped(text);
    EXPECT_NE(text.find("[Notification] Finished \uFFFD]0;owned\uFFFD"), std::string::npos);
    EXPECT_NE(text.find("Download \uFFFD[2J?\r\nFrom\r\nexample.org \r\n  1) OK\uFFFD"), std::string::npos)
        << escaped(text);
}

TEST_F(TerminalFaceTest, TheTerminalIsLeftCleanWhenTheApplicationTerminates) {
    setDownloads(numbered(1));
    start();
    output();
    NotificationCenter::defaultCenter().post(NSApplication::willTerminateNotification);
    auto text = output();
    // Saves the cursor, resets the scroll region, restores the cursor and shows it again. The
    // saving is needed because resetting the region moves the cursor to the top left corner.
    EXPECT_EQ(text, "\x1b"
                    "7\x1b[r\x1b"
                    "8\x1b[?25h");
    // After the notification the face must stay silent, even when time goes on.
    testing_::advance(1);
    EXPECT_EQ(output(), "");
}

// A pipe stands in for redirected output. The test uses no fixture, since the fixture would
// provide a terminal.
TEST(TerminalFaceWithoutTerminal, WritesNothing) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    auto face = TerminalFace::start();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(pipeEnds[1]);
    // Checked only after standard output is back, so that a failure message does not end up in the
    // pipe.
    EXPECT_FALSE(face);
    char buffer[16];
    // Returns 0, the end of the data, only if nothing was written. Both write ends had to be
    // closed first, or an empty pipe would make this read wait for ever.
    EXPECT_EQ(::read(pipeEnds[0], buffer, sizeof buffer), 0);
    ::close(pipeEnds[0]);
}

} // namespace

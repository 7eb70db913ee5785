#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSCollectionView.h>
#include <AppKit/NSCollectionViewFlowLayout.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSScrollView.h>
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

struct Download {
    std::string title;
    std::string status;
    std::string details;
    std::optional<double> percent; // none: unknown length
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
        auto item = view.makeItem("Row", path);
        bind(*item, downloads.at(static_cast<std::size_t>(path.item)));
        return item;
    }
    static void bind(NSCollectionViewItem& item, const Download& download) {
        auto& root = *item.view();
        auto& strip = *root.subviews()[2];
        std::static_pointer_cast<NSTextField>(root.subviews()[0])->setStringValue(download.title);
        std::static_pointer_cast<NSTextField>(root.subviews()[1])->setStringValue(download.details);
        auto bar = std::static_pointer_cast<Bar>(strip.subviews()[0]);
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
    void SetUp() override {
        testing_::ManualClock::install();
        struct winsize size {};
        size.ws_row = 12;
        size.ws_col = 80;
        ASSERT_EQ(::openpty(&_master, &_slave, nullptr, nullptr, &size), 0);
        std::fflush(stdout);
        _savedStdout = ::dup(STDOUT_FILENO);
        ::dup2(_slave, STDOUT_FILENO);
        _reader = std::thread([this] {
            char buffer[4096];
            for (;;) {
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
    void TearDown() override {
        if (_face)
            _face->stop();
        restoreStdout();
        ::close(_slave);
        _slave = -1;
        if (_reader.joinable())
            _reader.join();
        ::close(_master);
        if (HasFailure())
            std::fprintf(stderr, "terminal saw: %s\n", escaped(_output).c_str());
        platform::Clock::setCurrent(nullptr);
    }
    void restoreStdout() {
        if (_savedStdout < 0)
            return;
        std::fflush(stdout);
        ::dup2(_savedStdout, STDOUT_FILENO);
        ::close(_savedStdout);
        _savedStdout = -1;
    }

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
        spinner->setDisplayedWhenStopped(false);
        indicator->addSubview(spinner);
        processing->setFrame(NSMakeRect(20, 0, 300, 16));
        indicator->addSubview(processing);
        content->addSubview(indicator);
        scroll->setAutoresizingMask({NSView::AutoresizingMask::width | NSView::AutoresizingMask::height});
        content->addSubview(scroll);
        scroll->setDocumentView(list);
        list->registerClass(&Queue::makeRow, "Row");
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
        static int marks = 0;
        auto mark = "<mark " + std::to_string(++marks) + ">";
        std::fflush(stdout);
        EXPECT_EQ(::write(STDOUT_FILENO, mark.data(), mark.size()), static_cast<ssize_t>(mark.size()));
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard lock(_mutex);
                auto at = _output.find(mark);
                if (at != std::string::npos) {
                    std::string seen = _output.substr(_seen, at - _seen);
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
        static const std::regex line("\x1b\\[(\\d+);1H\x1b\\[2K([^\x1b]*)");
        auto frame = text.substr(at);
        for (std::sregex_iterator it(frame.begin(), frame.end(), line), end; it != end; ++it) {
            auto row = std::stoul((*it)[1]);
            lines.resize(std::max(lines.size(), row));
            lines[row - 1] = (*it)[2];
        }
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }
    static std::string escaped(const std::string& text) {
        std::string out;
        for (unsigned char c : text)
            out += c == 0x1b ? std::string("\\e") : std::string(1, static_cast<char>(c));
        return out;
    }
    std::size_t realisedRows() const { return list->indexPathsForVisibleItems().size(); }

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

private:
    int _master = -1;
    int _slave = -1;
    int _savedStdout = -1;
    std::thread _reader;
    std::mutex _mutex;
    std::string _output;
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
    EXPECT_EQ(frame[2], "Zero                              [..........]   0%  Waiting  example.org");
    EXPECT_EQ(frame[3], "Half                              [######....]  58%  12 of 20 MB  MP4 1080p");
    EXPECT_TRUE(std::regex_match(frame[4], std::regex("Live {30}\\[[.#]{10}\\] {7}Connecting"))) << frame[4];
    EXPECT_EQ(frame[5], "Broken                            failed             Server error");
    EXPECT_EQ(frame[6], "Stopped                           cancelled");
    EXPECT_EQ(realisedRows(), 5u);

    // The bar of unknown length moves with time; the spinner turns.
    testing_::advance(0.1);
    auto next = lastFrame(output());
    ASSERT_GE(next.size(), 5u);
    EXPECT_NE(next[4], frame[4]);
    EXPECT_EQ(next[1], "/ Processing links…");
}

} // namespace

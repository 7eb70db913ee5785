/*
 * Tests the search pane as it is used in its popover: the hint, the table's cells, the keys, the
 * buttons and the hand-over of a chosen link. The fixture shows the pane before a test and closes
 * it afterwards, because the pane takes keys and typed lines only while it is shown. Most tests
 * push results straight into the pane's search controller and read the cells back; one runs a real
 * search against a loopback site. A chosen link is processed later, so tests wait for that before
 * reading the recorder that LinkTest provides. The last test opens the pane through the app
 * delegate instead.
 */
#include "../util/links/LinkTestSupport.h"

#include <QXAppDelegate.h>
#include <ui/main_window/table_view/QXThumbnailImageView.h>
#include <ui/search/QXSearchAndTopDownloadsViewController.h>

#include <AppKit/NSAppearance.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSSearchField.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NotificationCenter.h>
#include <QuartzCore/CALayer.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXCompletedDownloadsController.h>
#include <TavroCore/QXEngineNotifications.h>
#include <TavroCore/QXSearchEngine.h>
#include <TavroCore/QXSearchResult.h>
#include <TavroCore/QXWebSearchEngine.h>
#include <testing/LoopbackSite.h>
#include <testing/RecordingWorkspace.h>

#include <thread>

namespace {

using Results = std::vector<std::shared_ptr<QXSearchResult>>;

// Without a link the result has no URL, which is a case of its own for choosing and for the
// title's weight.
std::shared_ptr<QXSearchResult> result(const std::string& title, const std::optional<std::string>& link) {
    return std::make_shared<QXSearchResult>(title, link ? URL::fromString(*link) : std::nullopt);
}

struct SearchPaneTest : LinkTest {
    void SetUp() override {
        LinkTest::SetUp();
        // The popover needs its content before it is shown, since showing it is what brings the
        // pane to life.
        popover.setContentViewController(pane);
        popover.show({}, nullptr, NSRectEdge::minY);
    }
    void TearDown() override {
        popover.close();
        LinkTest::TearDown();
    }

    // Skips the field, the typing pause and the engines, and fills the table as a finished search
    // would.
    void show(Results results) { pane->_searchController->setSearchResults(std::move(results)); }
    std::shared_ptr<NSTableView> table() { return pane->tableView.lock(); }
    // The final true makes the table create the cell if it has none yet. The result is null if the
    // column holds another kind of cell.
    template <class Cell> std::shared_ptr<Cell> cell(const std::string& column, long row) {
        return std::dynamic_pointer_cast<Cell>(
            table()->view(table()->columnWithIdentifier(column), row, true));
    }
    std::shared_ptr<NSTextField> nameLabel(long row) {
        return cell<QXSearchResultNameCellView>(QXSearchAndTopDownloadsViewController::nameColumn, row)
            ->nameLabel.lock();
    }
    // Goes through the application and not to the table or the field, so the key takes the same
    // way as a real one, past whatever has the focus.
    static void press(unsigned short keyCode) {
        NSApplication::shared()->sendEvent(NSEvent::keyEvent(NSEvent::EventType::keyDown, "", keyCode));
    }

    std::shared_ptr<QXSearchAndTopDownloadsViewController> pane =
        std::make_shared<QXSearchAndTopDownloadsViewController>();
    NSPopover popover;
};

TEST_F(SearchPaneTest, TheHintAsksForTextThenReportsNoResultsAndHidesBehindResults) {
    // The two halves are independent: the field's text alone picks the wording, and the results
    // alone decide whether it is hidden. That is why the last two rows expect a text even for a
    // hidden hint.
    struct Case {
        std::string text;
        std::size_t results;
        std::string hint;
        bool hidden;
    } cases[] = {
        {"", 0, "Type to Search", false},
        {"cats", 0, "No Search Results", false},
        {"cats", 2, "No Search Results", true},
        {"", 1, "Type to Search", true},
    };
    auto hint = pane->_noSearchResultsLabel.lock();
    for (const auto& c : cases) {
        pane->searchField.lock()->setStringValue(c.text);
        Results results;
        for (std::size_t i = 0; i < c.results; ++i)
            results.push_back(result("r", "https://site.test/r"));
        pane->_updateNoResultsLabel(results);
        EXPECT_EQ(hint->stringValue(), c.hint) << c.text << " " << c.results;
        EXPECT_EQ(hint->isHidden(), c.hidden) << c.text << " " << c.results;
    }
}

TEST_F(SearchPaneTest, TheTypeLineNamesDetailOriginAndDuration) {
    auto engine = std::make_shared<QXWebSearchEngine>("tube", "Tube", "https://tube.test/?q=%@");
    QXDownloaderClass direct{"Direct", {}, {}};
    // Up to three parts joined by " - ": detail, origin, duration. The engine's name goes before
    // the downloader class, which serves as origin only when there is no engine. 75 seconds give
    // 01:15, and 3725 are 1 hour, 2 minutes and 5 seconds, so 1:02:05. Zero and negative durations
    // are left out.
    struct Case {
        bool withEngine;
        std::optional<std::string> detail;
        double duration;
        std::string line;
    } cases[] = {
        {true, std::nullopt, 0, "Tube"},
        {false, std::nullopt, 0, "Direct"},
        {true, "12 views", 0, "12 views - Tube"},
        {true, std::nullopt, 75, "Tube - 01:15"},
        {false, "HD", 3725, "HD - Direct - 1:02:05"},
        {true, std::nullopt, -3, "Tube"},
    };
    for (const auto& c : cases) {
        auto r = result("Title", "https://tube.test/v");
        if (c.withEngine)
            r->searchEngine = engine;
        r->downloaderClass = direct;
        r->detailText = c.detail;
        r->duration = c.duration;
        EXPECT_EQ(QXSearchResultNameCellView::typeLine(*r), c.line);
    }
}

TEST_F(SearchPaneTest, TitlesOfDownloadedOrQueuedLinksAreRegularOthersBold) {
    QXCompletedDownloadsController::shared()->addCompletedDownload(std::make_shared<HTTPDirectDownloader>(
        *URL::fromString("https://site.test/done.mp4"), QXDownloadQualities::empty()));
    QXDownloadsController::shared()->addDownloaders({std::make_shared<HTTPDirectDownloader>(
        *URL::fromString("https://site.test/queued.mp4"), QXDownloadQualities::empty())});
    // The order matters: row 3, a link not seen before, is used again below for the download
    // button.
    struct Case {
        std::optional<std::string> link;
        bool bold;
    } cases[] = {
        {"https://site.test/done.mp4", false},      {"https://site.test/queued.mp4", false},
        {"https://site.test/queued.mp4?x=1", true}, // not exactly the queued link
        {"https://site.test/new.mp4", true},        {std::nullopt, true},
    };
    Results results;
    for (const auto& c : cases)
        results.push_back(result("T", c.link));
    show(results);
    for (long row = 0; row < static_cast<long>(std::size(cases)); ++row) {
        auto label = nameLabel(row);
        EXPECT_EQ(label->stringValue(), "T");
        EXPECT_EQ(label->effectiveFont().weight == NSFont::Weight::bold, cases[row].bold) << row;
    }

    // The download button hands the link on and makes the title regular at once.
    auto actions =
        cell<QXSearchResultActionsCellView>(QXSearchAndTopDownloadsViewController::actionsColumn, 3);
    actions->addDownload(nullptr);
    // Checked before the wait, because the title must change with the click and not once the link
    // has been processed.
    EXPECT_NE(nameLabel(3)->effectiveFont().weight, NSFont::Weight::bold);
    ASSERT_TRUE(waitForProcessing());
    EXPECT_EQ(recorder->added.back(), "https://site.test/new.mp4");
}

TEST_F(SearchPaneTest, ArrowKeysMoveTheSelectionAndReturnChoosesEvenWhileTheFieldEdits) {
    // With nothing selected (-1) either arrow picks row 0. At the ends the selection stays put and
    // does not wrap around, and an empty table keeps -1.
    struct Case {
        long rows;
        long selected;
        unsigned short key;
        long expected;
    } cases[] = {
        {3, -1, QXApp::downArrowKeyCode, 0},  {3, 0, QXApp::downArrowKeyCode, 1},
        {3, 2, QXApp::downArrowKeyCode, 2},   {3, -1, QXApp::upArrowKeyCode, 0},
        {3, 0, QXApp::upArrowKeyCode, 0},     {3, 2, QXApp::upArrowKeyCode, 1},
        {0, -1, QXApp::downArrowKeyCode, -1}, {0, -1, QXApp::upArrowKeyCode, -1},
    };
    auto field = pane->searchField.lock();
    // The field has the focus throughout the table of cases, so the arrows must reach the results
    // without it.
    ASSERT_EQ(popover.window()->firstResponder(), field);
    for (const auto& c : cases) {
        Results results;
        for (long i = 0; i < c.rows; ++i)
            results.push_back(result("r" + std::to_string(i), "https://site.test/" + std::to_string(i)));
        show(results);
        if (c.selected >= 0)
            table()->selectRowIndexes({c.selected}, false);
        else
            table()->deselectAll();
        press(c.key);
        EXPECT_EQ(table()->selectedRow(), c.expected) << c.rows << " " << c.selected << " " << c.key;
        // Moving replaces the selection; a second selected row would show here even if
        // selectedRow() were right.
        EXPECT_EQ(table()->numberOfSelectedRows(), c.expected < 0 ? 0 : 1);
    }

    show({result("a", "https://site.test/a.mp4"), result("b", "https://site.test/b.mp4")});
    field->setStringValue("a");
    // The last case left an empty table, so nothing is selected: the first press picks "a", the
    // second "b". Return then hands on "b", empties the field and takes the focus from it.
    press(QXApp::downArrowKeyCode);
    press(QXApp::downArrowKeyCode);
    press(QXApp::returnKeyCode);
    EXPECT_EQ(field->stringValue(), "");
    EXPECT_NE(popover.window()->firstResponder(), field);
    ASSERT_TRUE(waitForProcessing());
    EXPECT_EQ(recorder->added, std::vector<std::string>{"https://site.test/b.mp4"});

    // Closed, the pane no longer takes the keys.
    popover.close();
    // Cleared first, so that a key still reaching the pane would select row 0 and be noticed.
    table()->deselectAll();
    press(QXApp::downArrowKeyCode);
    EXPECT_EQ(table()->selectedRow(), -1);
    // Shown again so that TearDown finds the popover open, as after SetUp.
    popover.show({}, nullptr, NSRectEdge::minY);
}

// The two refusals differ. Without a selection nothing happens and the typed text stays; with a
// selected row the choice counts and the field is emptied, though there is no link to pass on.
TEST_F(SearchPaneTest, ChoosingWithoutSelectionOrLinkHandsNothingOn) {
    show({result("no link", std::nullopt)});
    pane->searchField.lock()->setStringValue("q");
    pane->select(nullptr);
    EXPECT_EQ(pane->searchField.lock()->stringValue(), "q");
    table()->selectRowIndexes({0}, false);
    pane->select(nullptr);
    EXPECT_EQ(pane->searchField.lock()->stringValue(), "");
    // Lets pending work finish first, so that the zero does not merely mean "not yet".
    settle();
    EXPECT_EQ(recorder->processingStarted, 0);
}

TEST_F(SearchPaneTest, TheOpenButtonOpensOnlyWebLinks) {
    auto workspace = platform::testing::RecordingWorkspace::install();
    // Only the http and https schemes may leave the app. The other three must reach no other
    // program, and the refusal is logged.
    std::vector<std::string> links = {"http://site.test/a", "https://site.test/b", "file:///etc/passwd",
                                      "tavro-support://report", "ftp://site.test/c"};
    Results results;
    for (const auto& link : links)
        results.push_back(result("r", link));
    show(results);
    for (long row = 0; row < static_cast<long>(links.size()); ++row)
        cell<QXSearchResultActionsCellView>(QXSearchAndTopDownloadsViewController::actionsColumn, row)
            ->openInBrowser(nullptr);
    std::vector<std::string> opened;
    for (const auto& url : workspace->openedURLs())
        opened.push_back(url.absoluteString());
    EXPECT_EQ(opened, (std::vector<std::string>{"http://site.test/a", "https://site.test/b"}));
    EXPECT_TRUE(log->contains({"Not opening the search result link"}));
}

// A cell reacts only to a notification about the very object it shows. The image must also reach
// the view on the main thread, wherever the notification was posted.
TEST_F(SearchPaneTest, ALatePreviewImageChangesOnlyTheCellOfItsOwnResult) {
    auto first = result("first", "https://site.test/1");
    auto second = result("second", "https://site.test/2");
    show({first, second});
    auto thumbnail = [&](long row) {
        return cell<QXSearchResultThumbnailCellView>(QXSearchAndTopDownloadsViewController::thumbnailColumn,
                                                     row)
            ->thumbnailImageView.lock();
    };
    // The view gets its layer along with its first image, so a missing layer stands for "no image
    // yet" in this test.
    EXPECT_FALSE(thumbnail(0)->layer());
    auto image = NSImage::imageWithSize({16, 9}, false, [](NSRect) { return true; });
    second->setPreviewImage(image);
    // An equal result is not the same one.
    auto lookalike = result("second", "https://site.test/2");
    // The join guarantees that both posts are done before the next check, so a layer missing there
    // shows that the change was put off to the main thread and not that the post was late.
    std::thread([&] {
        NotificationCenter::defaultCenter().post(QXSearchResultDidLoadPreviewImage, lookalike);
        NotificationCenter::defaultCenter().post(QXSearchResultDidLoadPreviewImage, second);
    }).join();
    EXPECT_FALSE(thumbnail(1)->layer()); // not before the main thread gets to it
    settle();
    // Row 0 shows another result and must stay untouched by both posts.
    EXPECT_FALSE(thumbnail(0)->layer());
    ASSERT_TRUE(thumbnail(1)->layer());
    EXPECT_EQ(thumbnail(1)->image(), image);
    EXPECT_EQ(thumbnail(1)->layer()->zPosition(), -100.0);
}

// The whole path in one go: a typed query, a page fetched over HTTP, its links as rows, and a
// chosen row handed on for download.
TEST_F(SearchPaneTest, SearchingALoopbackSiteAndChoosingAResultDownloadsIt) {
    platform::testing::LoopbackSite site;
    site.serve("/search?q=cats", "text/html",
               "<html><body><a href=\"/files/cat.mp4\">Cat video</a>"
               "<a href=\"/files/dog.mp4\">Dog video</a></body></html>");
    site.serve("/files/cat.mp4", "video/mp4", "cat");
    site.serve("/files/dog.mp4", "video/mp4", "dog");
    // The engine puts the query in place of %@, which gives the address served above for "cats".
    // The port comes from the running site, so it is read here and not fixed.
    QXSearchEngine::setAvailableSearchEngines({std::make_shared<QXWebSearchEngine>(
        "site", "Site", "http://127.0.0.1:" + std::to_string(site.port()) + "/search?q=%@")});
    // The person types into the pane through the presenter: a query, then a row's number.
    ASSERT_TRUE(presenter->shownLineInput());
    EXPECT_EQ(presenter->shownLineInput()->title, "Search");
    ASSERT_TRUE(presenter->typeLine("cats"));
    EXPECT_EQ(pane->searchField.lock()->stringValue(), "cats");
    // Lets the typing pause run out on the test's clock. The page itself is fetched for real,
    // hence the wait on the main loop that follows.
    platform::testing::advance(0.5);
    ASSERT_TRUE(platform::testing::runMainLoopUntil([&] { return pane->results.size() == 2; }));
    EXPECT_EQ(nameLabel(0)->stringValue(), "Cat video");
    EXPECT_TRUE(pane->_noSearchResultsLabel.lock()->isHidden());
    ASSERT_FALSE(presenter->shownWindowContents().empty());
    EXPECT_EQ(presenter->shownWindowContents().back().windowTitle, "Search");
    // The text form of the table: row number, title and engine name. The numbers are what the next
    // typed line refers to.
    EXPECT_EQ(presenter->shownWindowContents().back().tree, "1) Cat video (Site)\n2) Dog video (Site)\n");
    ASSERT_TRUE(presenter->typeLine("2"));
    EXPECT_EQ(pane->searchField.lock()->stringValue(), "");
    ASSERT_TRUE(waitForProcessing());
    // The page gives only a path in its link; what is handed on is the full address, resolved
    // against the site.
    EXPECT_EQ(recorder->added, std::vector<std::string>{site.url("/files/dog.mp4").absoluteString()});

    // Closed, the pane takes no more lines.
    popover.close();
    EXPECT_FALSE(presenter->typeLine("3"));
    popover.show({}, nullptr, NSRectEdge::minY);
}

TEST_F(LinkTest, TheDelegatesSearchActionTogglesOnePaneInATransientPopover) {
    auto delegate = QXAppDelegate::make();
    delegate->_searchButton = std::make_shared<NSButton>();
    delegate->_statusBarView = std::make_shared<NSView>();
    // A fixed dark appearance on the status bar view makes the later comparison mean something:
    // the popover has to take its look from there.
    delegate->_statusBarView->setAppearance(NSAppearance::named(NSAppearance::darkAqua));
    delegate->search(nullptr);
    // Stays valid across the toggles below, since the delegate keeps one popover and only shows or
    // closes it.
    auto& popover = *delegate->_searchPopover;
    ASSERT_TRUE(popover.isShown());
    auto pane =
        std::dynamic_pointer_cast<QXSearchAndTopDownloadsViewController>(popover.contentViewController());
    ASSERT_TRUE(pane);
    EXPECT_EQ(popover.behavior(), NSPopover::Behavior::transient);
    EXPECT_EQ(popover.appearance(), delegate->_statusBarView->effectiveAppearance());
    EXPECT_EQ(popover.positioningView(), delegate->_searchButton);
    EXPECT_EQ(popover.window()->firstResponder(), pane->searchField.lock());
    pane->searchField.lock()->setStringValue("kept");
    delegate->search(nullptr);
    EXPECT_FALSE(popover.isShown());
    // Closing must also release the observer for the arrow keys, or the hidden pane would go on
    // taking them from the rest of the app.
    EXPECT_FALSE(QXApp::shared().arrowKeyEventsObserver());
    delegate->search(nullptr);
    // The pane is kept and not rebuilt, so the text typed before closing is still in the field.
    EXPECT_EQ(popover.contentViewController(), pane);
    EXPECT_EQ(pane->searchField.lock()->stringValue(), "kept");
    // This test runs on LinkTest, whose fixture knows nothing of the popover, so it closes the
    // popover itself.
    popover.close();
}

} // namespace

// The reading-list import, on bookmarks files written here in both property-list formats.
#include "../ui/util/links/LinkTestSupport.h"

#include "QXAppDelegate.h"

#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSWindow.h>
#include <Foundation/PropertyList.h>
#include <testing/ScriptedFileChooser.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

using Format = PropertyListSerialization::PropertyListFormat;
using Dictionary = PropertyListValue::Dictionary;
using Array = PropertyListValue::Array;

// These texts serve twice: they are given to the presenter with the scripted answer, and the table
// test checks that the alert's message starts with them.
const char* const unreadable = "Tavro is unable to locate or read Safari bookmarks.";
const char* const noReadingList = "Cannot find reading list in bookmark data.";
const char* const noLinks = "There are no links on the reading list.";

// The link sits directly under URLString. The title is the same for every item, so tests tell
// items apart by link alone.
PropertyListValue item(const std::string& link) {
    return Dictionary{{"URLString", link}, {"Title", "Page"}};
}
PropertyListValue folder(const std::string& title, Array children) {
    return Dictionary{{"Title", title}, {"Children", std::move(children)}};
}
// A reading list is an ordinary folder with this special title, so a test can misplace or damage
// one just by building the dictionary differently.
PropertyListValue readingList(Array items) {
    return folder("com.apple.ReadingList", std::move(items));
}
// The root carries no title, just its children, and the import looks for the reading list among
// these direct children.
PropertyListValue bookmarks(Array topLevel) {
    return Dictionary{{"Children", std::move(topLevel)}};
}
// Built from iterators rather than a C string, because the binary format can contain zero bytes
// that would cut the text short.
std::string file(const PropertyListValue& root, Format format = Format::xml) {
    auto data = PropertyListSerialization::data(root, format);
    return std::string(data.begin(), data.end());
}

// Drives the import through the application delegate with a scripted file panel. Alerts and queued
// links are observed through the presenter and recorder that come from the base fixture.
struct ReadingListTest : LinkTest {
    void SetUp() override {
        LinkTest::SetUp();
        chooser = platform::testing::ScriptedFileChooser::install();
        delegate = QXAppDelegate::make();
        delegate->awakeFromNib();
        // The window is created but not shown. Tests that leave it hidden get free-standing
        // alerts, and a test that wants sheets has to order it front first.
        window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 800, 600));
        delegate->setWindow(window);
    }
    void TearDown() override {
        // A choice left over here means that an import which should have opened the file panel
        // never asked for a file.
        EXPECT_EQ(chooser->unusedChoices(), 0u);
        LinkTest::TearDown();
    }
    // The user picks a bookmarks file with these contents.
    void import(const std::string& contents) {
        // The choice is queued before the import starts, so that it is waiting when the panel
        // asks. Settling afterwards lets the follow-up work and its alert run before the test
        // looks at them.
        chooser->chooseNext({writeFile("Safari/Bookmarks.plist", contents)});
        delegate->importLinksFromSafariReadingList(nullptr);
        settle();
    }

    std::shared_ptr<platform::testing::ScriptedFileChooser> chooser;
    std::shared_ptr<QXAppDelegate> delegate;
    std::shared_ptr<NSWindow> window;
};

} // namespace

TEST_F(ReadingListTest, OnlyLowercaseWebLinksCountAndOKHandsThemToTheEngineInOrder) {
    // The panel starts in the real home of the user database, whatever the environment says.
    ::setenv("HOME", (home() + "/elsewhere").c_str(), 1);
    // Two of the five links count. bar.mp4 lies outside the reading list, and the capital HTTP
    // scheme and the ftp scheme are passed over, which leaves one.mp4 and two.mp4 and the "2
    // links" in the question.
    auto list =
        bookmarks({folder("BookmarksBar", {item("https://example.com/bar.mp4")}),
                   readingList({item("https://example.com/one.mp4"), item("HTTP://example.com/caps.mp4"),
                                item("ftp://example.com/file.mp4"), item("http://example.com/two.mp4")})});
    // The number of processing runs adds up over both formats, so the XML round waits for 1 and
    // the binary round for 2.
    int round = 0;
    for (auto format : {Format::xml, Format::binary}) {
        SCOPED_TRACE(format == Format::xml ? "XML" : "binary");
        presenter->answerNextAlert("There are 2 links on the reading list. Do you want to open them?", "OK");
        import(file(list, format));
        ASSERT_TRUE(waitForProcessing(++round));
        const auto& question = presenter->shownAlerts().back();
        EXPECT_FALSE(question.isSheet()); // the main window is hidden
        EXPECT_EQ(question.alert.informativeText, "Tavro will now process them.");
        EXPECT_EQ(question.buttonTitles(), (std::vector<std::string>{"OK", "Cancel"}));
    }
    // The recorder keeps both rounds, so the same pair appears twice. Importing a list again does
    // not drop links that were queued before.
    EXPECT_EQ(recorder->added,
              (std::vector<std::string>{"https://example.com/one.mp4", "http://example.com/two.mp4",
                                        "https://example.com/one.mp4", "http://example.com/two.mp4"}));
    // Imported links get no special treatment: postprocessing follows the preference and no custom
    // destination folder is set.
    for (const auto& downloader : recorder->addedDownloaders) {
        EXPECT_EQ(downloader->postprocessingOption(), QXDownloader::PostProcessingOption::followPreference);
        EXPECT_FALSE(downloader->customDestinationFolderURL());
    }

    ASSERT_EQ(chooser->requests().size(), 2u);
    const auto& request = chooser->requests()[0];
    // getpwuid reads the user database and ignores HOME, so the folder expected here is unaffected
    // by the setenv at the top of the test.
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_TRUE(user);
    EXPECT_EQ(request.directoryURL, URL::fileURL(std::string(user->pw_dir) + "/Library/Safari", true));
    EXPECT_EQ(request.message, "Please select the Bookmarks.plist file to grant Tavro access to it:");
    EXPECT_EQ(request.allowedContentTypes, (std::vector<std::string>{NSOpenPanel::contentTypePropertyList}));
    EXPECT_FALSE(request.sheetParent);
    // Three near misses the panel must refuse: the right name in lower case, the right name with a
    // further suffix, and another property list from the same application. The folder checked
    // after them is refused as well.
    for (const char* path : {"/srv/bookmarks.plist", "/srv/Bookmarks.plist.bak", "/srv/History.plist"})
        EXPECT_FALSE(request.shouldEnableURL(URL::fileURL(path))) << path;
    EXPECT_FALSE(request.shouldEnableURL(URL::fileURL("/srv/Safari", true)));
}

TEST_F(ReadingListTest, OnTheVisibleMainWindowEveryAlertIsASheetAndOnlyOKQueues) {
    // Being visible is what turns the alerts into sheets on this window. The test before this one
    // leaves it hidden and expects the opposite.
    window->makeKeyAndOrderFront();
    chooser->cancelNext(); // a cancelled panel says nothing
    delegate->importLinksFromSafariReadingList(nullptr);
    settle();
    EXPECT_TRUE(presenter->shownAlerts().empty());

    auto oneLink = file(bookmarks({readingList({item("https://example.com/one.mp4")})}));
    presenter->answerNextAlert("There are 1 links on the reading list.", "Cancel");
    import(oneLink);
    presenter->answerNextAlert(unreadable, "OK");
    import("not a property list");
    // Checked after both the declined question and the unreadable file, so neither of them may
    // have started any processing.
    EXPECT_EQ(recorder->processingStarted, 0);
    presenter->answerNextAlert("There are 1 links on the reading list.", "OK");
    import(oneLink);
    ASSERT_TRUE(waitForProcessing());

    // Four imports but three alerts, because the cancelled panel shows none. In order they are the
    // declined question, the unreadable file and the accepted question.
    ASSERT_EQ(presenter->shownAlerts().size(), 3u);
    for (const auto& shown : presenter->shownAlerts())
        EXPECT_EQ(shown.alert.sheetParent, window) << shown.alert.messageText;
    // Index 1 is the error about the unreadable file. It offers nothing to decide, so it has a
    // single button, unlike the question with OK and Cancel.
    EXPECT_EQ(presenter->shownAlerts()[1].buttonTitles(), (std::vector<std::string>{"OK"}));
    EXPECT_EQ(recorder->added, (std::vector<std::string>{"https://example.com/one.mp4"}));
}

TEST_F(ReadingListTest, TheFileDecidesWhichAlertComes) {
    // This list has two links where the competing ones have one, so the number in the alert shows
    // which list was read: "There are 1 links" means the first was taken.
    auto twoLinks = readingList({item("https://example.com/b.mp4"), item("https://example.com/c.mp4")});
    // A binary property list keeps its trailer, which locates the objects, at the very end. Half
    // of the file therefore begins with a valid header but cannot be parsed.
    auto binary = file(bookmarks({readingList({item("https://example.com/a.mp4")})}), Format::binary);
    // One file and the alert it must lead to. The answer defaults to OK, which suits the error
    // alerts. Cases with a usable link answer Cancel instead, so that no download starts.
    struct Case {
        const char* name;
        std::string contents;
        std::string message;
        const char* answer = "OK";
    };
    // Similar cases differ on purpose. An empty dictionary before the list is skipped and the list
    // is still found, while a plain string in the same place makes the import report no reading
    // list, even though twoLinks follows it. An empty list gives the "no links" message, but a
    // list whose Children is missing or is no array counts as no list.
    const std::vector<Case> cases{
        {"a reading list inside a bookmark folder is not one",
         file(bookmarks({folder("BookmarksMenu", {readingList({item("https://example.com/a.mp4")})})})),
         noReadingList},
        {"a folder inside the list is skipped",
         file(bookmarks({readingList(
             {folder("Old", {item("https://example.com/x.mp4")}), item("https://example.com/a.mp4")})})),
         "There are 1 links", "Cancel"},
        {"of two lists the first, after an empty entry",
         file(bookmarks({Dictionary{}, readingList({item("https://example.com/a.mp4")}), twoLinks})),
         "There are 1 links", "Cancel"},
        {"no list", file(bookmarks({folder("BookmarksBar", {})})), noReadingList},
        {"no top-level entries", file(Dictionary{{"WebBookmarkFileVersion", 1}}), noReadingList},
        {"a top-level entry that is no dictionary", file(bookmarks({"com.apple.ReadingList", twoLinks})),
         noReadingList},
        {"a list without items", file(bookmarks({Dictionary{{"Title", "com.apple.ReadingList"}}})),
         noReadingList},
        {"a list whose items are no array",
         file(bookmarks({Dictionary{{"Title", "com.apple.ReadingList"}, {"Children", "none"}}})),
         noReadingList},
        {"an empty list", file(bookmarks({readingList({})})), noLinks},
        {"a list of unusable items",
         file(
             bookmarks({readingList({Dictionary{}, Dictionary{{"URLString", 42}}, item("ftp://example.com/a"),
                                     item("http://exa mple.com/"), Dictionary{{"Title", "no link"}}})})),
         noLinks},
        {"a truncated binary file", binary.substr(0, binary.size() / 2), unreadable},
        {"an array at the top", file(Array{twoLinks}), unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shown alerts pile up over the cases, so the test compares with the count before the
        // import. Exactly one more is allowed, which also rules out a second alert after the
        // first.
        auto shownBefore = presenter->shownAlerts().size();
        presenter->answerNextAlert(c.message, c.answer);
        import(c.contents);
        ASSERT_EQ(presenter->shownAlerts().size(), shownBefore + 1);
        EXPECT_TRUE(presenter->shownAlerts().back().alert.messageText.starts_with(c.message));
    }
    // Covers the whole table: the errors, and the questions answered with Cancel, must have queued
    // nothing.
    EXPECT_EQ(recorder->processingStarted, 0);
}

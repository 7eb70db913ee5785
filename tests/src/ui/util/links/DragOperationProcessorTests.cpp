// The funnel: what a pasteboard yields, and how links are handed to the engine.
#include "LinkTestSupport.h"

#include "QXAppDelegate.h"
#include "ui/util/QXDragOperationProcessor.h"

#include <AppKit/NSPasteboard.h>
#include <SornelUI/QXPreferences+SornelUI.h>
#include <testing/ManualClock.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Type = NSPasteboard::PasteboardType;

std::vector<std::string> texts(const std::optional<std::vector<URL>>& urls) {
    std::vector<std::string> result;
    if (urls)
        for (const auto& url : *urls)
            result.push_back(url.absoluteString());
    return result;
}

// The processor is a member and is therefore built before SetUp runs, so its construction can't
// count on the recorders installed there.
struct DragOperationProcessorTest : LinkTest {
    QXDragOperationProcessor processor;
};

} // namespace

// Runs a table of pasteboards through extractURLs. The order it fixes is that a file hides the
// text beside it and a link hides the text beside it; free text is searched only when neither is
// there.
TEST_F(DragOperationProcessorTest, PasteboardsYieldTheirLinksInTheDesignedOrder) {
    auto webloc = writeFile("Clip.webloc", R"(<?xml version="1.0"?><plist version="1.0"><dict>
<key>URL</key><string>https://example.com/from-webloc</string></dict></plist>)");
    // The suffix in capitals is no web-location file: it is read as text, comment and all.
    auto capitalWebloc = writeFile("Clip.WEBLOC", R"(<?xml version="1.0"?><!-- https://example.com/comment -->
<plist version="1.0"><dict><key>URL</key><string>https://example.com/from-webloc</string></dict></plist>)");
    // Three ways for a web-location file to yield nothing: it can't be parsed, its top is an
    // array, or its dictionary has no URL. The first two are also expected in the log.
    auto brokenWebloc = writeFile("Broken.webloc", "not a property list");
    auto arrayWebloc =
        writeFile("Array.webloc", R"(<?xml version="1.0"?><plist version="1.0"><array/></plist>)");
    auto noURLWebloc =
        writeFile("Empty.webloc", R"(<?xml version="1.0"?><plist version="1.0"><dict/></plist>)");
    auto text = writeFile("notes.txt", "see https://example.com/a and https://example.com/b.");

    // The name serves as pasteboard name and as failure message. An empty expected list stands for
    // no answer at all.
    struct Case {
        const char* name;
        std::function<void(NSPasteboard&)> fill;
        std::vector<std::string> expected;
    };
    // The lambdas capture the file URLs above by reference, so those have to outlive the table.
    // For the glued text, the leading x makes the scheme "xhttps" and the link is returned whole,
    // whereas the bullet isn't a letter and is dropped.
    std::vector<Case> cases = {
        {"a link and a text: only the link",
         [](auto& p) {
             p.setString("https://example.com/link", Type::URL);
             p.setString("https://example.com/text", Type::string);
         },
         {"https://example.com/link"}},
        {"text with links in prose, duplicates kept",
         [](auto& p) {
             // The comma after the first link and the bracketed word after the second must not
             // become part of either.
             p.setString("Watch https://example.com/1, then https://example.com/1 (again).", Type::string);
         },
         {"https://example.com/1", "https://example.com/1"}},
        {"a bulleted link is cut at its http",
         [](auto& p) { p.setString("\u2022https://example.com/bullet", Type::string); },
         {"https://example.com/bullet"}},
        {"a text that begins with a letter is never cut",
         [](auto& p) { p.setString("xhttps://example.com/glued", Type::string); },
         {"xhttps://example.com/glued"}},
        {"text without a link", [](auto& p) { p.setString("nothing to see", Type::string); }, {}},
        {"an empty pasteboard", [](auto&) {}, {}},
        {"a web-location file",
         [&](auto& p) { p.setString(webloc.absoluteString(), Type::fileURL); },
         {"https://example.com/from-webloc"}},
        {"a web-location suffix in capitals is read as text",
         [&](auto& p) { p.setString(capitalWebloc.absoluteString(), Type::fileURL); },
         {"https://example.com/comment", "https://example.com/from-webloc"}},
        {"an unreadable web-location file",
         [&](auto& p) { p.setString(brokenWebloc.absoluteString(), Type::fileURL); },
         {}},
        {"a web-location file whose top is no dictionary",
         [&](auto& p) { p.setString(arrayWebloc.absoluteString(), Type::fileURL); },
         {}},
        {"a web-location file without a link",
         [&](auto& p) { p.setString(noURLWebloc.absoluteString(), Type::fileURL); },
         {}},
        {"a text file: every link in it",
         [&](auto& p) { p.setString(text.absoluteString(), Type::fileURL); },
         {"https://example.com/a", "https://example.com/b"}},
        {"a file that is not there",
         [](auto& p) { p.setString("file:///nonexistent/notes.txt", Type::fileURL); },
         {}},
        {"a file wins over the text beside it",
         [&](auto& p) {
             p.setString(text.absoluteString(), Type::fileURL);
             p.setString("https://example.com/ignored", Type::string);
         },
         {"https://example.com/a", "https://example.com/b"}},
    };
    for (const auto& c : cases) {
        // The names differ from case to case, so no case sees what an earlier one put on its
        // pasteboard.
        NSPasteboard pasteboard(c.name);
        c.fill(pasteboard);
        auto urls = processor.extractURLs(pasteboard);
        EXPECT_EQ(texts(urls), c.expected) << c.name;
        // texts() turns a missing answer into an empty list, so the comparison above can't tell
        // the two apart; this check can.
        if (urls) {
            EXPECT_FALSE(urls->empty()) << c.name << ": an empty list is never answered";
        }
    }
    EXPECT_TRUE(log->contains({"Can't process ", "Broken.webloc", " due to "}));
    EXPECT_TRUE(log->contains({"Can't process ", "Array.webloc", " due to "}));
    EXPECT_EQ(recorder->processingStarted, 0); // extracting hands nothing on
}

// The link stays at the start of the big file, so it would be found if the file were read. The
// missing answer therefore comes from the size alone, which is one byte over the limit.
TEST_F(DragOperationProcessorTest, ADroppedFileBeyondSixteenMebibytesIsNotRead) {
    auto small = writeFile("small.log", "https://example.com/small");
    auto big = writeFile("video.mov", "https://example.com/big");
    // Sparse: the size is there, the bytes are not.
    ASSERT_EQ(::truncate(big.path().c_str(), QXDragOperationProcessor::maximumTextFileSize + 1), 0);
    NSPasteboard pasteboard("files");
    pasteboard.setString(small.absoluteString(), Type::fileURL);
    EXPECT_EQ(texts(processor.extractURLs(pasteboard)),
              std::vector<std::string>{"https://example.com/small"});
    // Removes the small file's URL first, so that the second answer can't come from it.
    pasteboard.clearContents();
    pasteboard.setString(big.absoluteString(), Type::fileURL);
    EXPECT_FALSE(processor.extractURLs(pasteboard));
}

// Covers the CSV and XML lists, whose suffixes are recognised in any mix of capitals, unlike that
// of a web-location file.
TEST_F(DragOperationProcessorTest, DroppedListsQueueTheirDownloadsDirectlyAndCountAsTaken) {
    struct Case {
        const char* file;
        std::string contents;
        std::vector<std::string> queued;
    };
    // The CSV holds three records but queues two, because its last one is a page that no
    // downloader takes.
    std::vector<Case> cases = {
        {"links.CSV", threeRecordCSV(), {"https://example.com/clip.mp4", "https://example.com/photo.PNG"}},
        {"links.Xml",
         "<downloads><download><url>https://example.com/x.mp3</url><title>X</title></download></downloads>",
         {"https://example.com/x.mp3"}},
    };
    for (const auto& c : cases) {
        // One recorder serves both cases, so the links of the first have to go before the second
        // is compared. The downloaders are kept, which is why the front one after the loop is
        // still the CSV's first record, "Clip".
        recorder->added.clear();
        NSPasteboard pasteboard(c.file);
        pasteboard.setString(writeFile(c.file, c.contents).absoluteString(), Type::fileURL);
        // A list that queued something is not a refused drop.
        EXPECT_TRUE(processor.handlePasteboardContent(pasteboard)) << c.file;
        // Downloads may be added by blocks queued for the main thread, so these get to run before
        // the recorder is read.
        settle();
        EXPECT_EQ(recorder->added, c.queued) << c.file;
    }
    EXPECT_EQ(recorder->processingStarted, 0); // lists never pass processURLs
    ASSERT_FALSE(recorder->addedDownloaders.empty());
    EXPECT_TRUE(recorder->addedDownloaders.front()->metadata().hasCustomTitle);
    EXPECT_EQ(recorder->addedDownloaders.front()->metadata().title, "Clip");
}

// A list that is read but holds only a page and a list that can't be read are both refused, yet
// they leave different messages in the log.
TEST_F(DragOperationProcessorTest, ListsWithoutDownloadsAreRefusedAndUnreadableOnesLogged) {
    NSPasteboard pasteboard("lists");
    pasteboard.setString(
        writeFile("pages.csv", "url,title\nhttps://example.com/watch?v=1,Page\n").absoluteString(),
        Type::fileURL);
    EXPECT_FALSE(processor.handlePasteboardContent(pasteboard));
    EXPECT_TRUE(log->contains({"Found nothing. "}));

    pasteboard.clearContents();
    pasteboard.setString("file:///nonexistent/list.xml", Type::fileURL);
    EXPECT_FALSE(processor.handlePasteboardContent(pasteboard));
    EXPECT_TRUE(log->contains({"Ignoring file:///nonexistent/list.xml due to error: "}));
    // Gives a late addition time to arrive; checked at once, the empty list would prove little.
    settle();
    EXPECT_TRUE(recorder->added.empty());
}

TEST_F(DragOperationProcessorTest, ARecordsPathChoosesTheFolderOnlyWhenItIsAbsoluteAndPlain) {
    // The first path is absolute and free of "..", so it is used. The second is relative, and the
    // third is absolute but climbs out of its folder with "..", so both are ignored.
    for (auto [path, expected] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"/tmp/x", "/tmp/x"}, {"../../.ssh", std::nullopt}, {"/tmp/../etc", std::nullopt}}) {
        // Makes the front downloader below the one from this round's list.
        recorder->addedDownloaders.clear();
        NSPasteboard pasteboard(path);
        // The path goes into the first record only, and that record is the one examined. Each
        // round overwrites the same file.
        pasteboard.setString(writeFile("paths.csv", threeRecordCSV(path)).absoluteString(), Type::fileURL);
        processor.handlePasteboardContent(pasteboard);
        settle();
        // Holds for the refused paths too: a bad path costs the record its folder, not its
        // download.
        ASSERT_FALSE(recorder->addedDownloaders.empty()) << path;
        auto folder = recorder->addedDownloaders.front()->customDestinationFolderURL();
        EXPECT_EQ(folder ? std::optional(folder->path()) : std::nullopt, expected) << path;
        if (!expected) {
            EXPECT_TRUE(log->contains({"Ignoring the destination path", path})) << path;
        }
    }
}

// What a user drops may be private, so the log may name the types and their sizes but not the
// data.
TEST_F(DragOperationProcessorTest, NothingFoundIsLoggedWithSizesNeverContent) {
    NSPasteboard pasteboard("password");
    pasteboard.setString("hunter2-secret", Type::string);
    // Seven zero bytes under a type of its own give a second line in the log, next to the 14 bytes
    // of "hunter2-secret".
    pasteboard.setData(Data(7, 0), NSPasteboard::PasteboardType{"com.example.private"});
    EXPECT_FALSE(processor.handlePasteboardContent(pasteboard));
    EXPECT_TRUE(log->contains({"Found nothing. [public.utf8-plain-text, com.example.private]",
                               "\tpublic.utf8-plain-text: 14 bytes", "\tcom.example.private: 7 bytes"}));
    // Looks through every message logged so far, as the text could have slipped into one other
    // than the summary.
    for (const auto& message : log->messages())
        EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;

    NSPasteboard empty("empty");
    EXPECT_FALSE(processor.handlePasteboardContent(empty));
    EXPECT_TRUE(log->contains({"Found nothing. nil"}));
}

// The inner link is percent-encoded: %3F is its question mark and %26 the ampersand before b.
// Decoded too early, b=2 would become a parameter of the outer link beside version=2 and be lost
// from the inner one.
TEST_F(DragOperationProcessorTest, LinksGoToTheEngineUnchangedAndMarkTheDropZone) {
    NSPasteboard pasteboard("links");
    pasteboard.setString("tavro://QXOpenLink?url=https%3A%2F%2Fexample.com%2Fv.mp4%3Fa%3D1%26b%3D2&version=2",
                         Type::string);
    // Read before the drop as well, so that the later true is known to come from this drop.
    EXPECT_FALSE(QXPreferencesSornelUI::dropZoneDidProcessAnyContent());
    EXPECT_TRUE(processor.handlePasteboardContent(pasteboard));
    EXPECT_TRUE(QXPreferencesSornelUI::dropZoneDidProcessAnyContent());
    // The call above only hands the links over; the engine adds the download later, so the
    // recorder can be read only after this wait.
    ASSERT_TRUE(waitForProcessing());
    // The engine unwraps the hand-off link, its own query intact.
    EXPECT_EQ(recorder->added, std::vector<std::string>{"https://example.com/v.mp4?a=1&b=2"});
}

// Neither the engine nor the drop zone's flag may notice an empty list. The flag is read by its
// key here, straight from the preferences.
TEST_F(DragOperationProcessorTest, AnEmptyListIsRefusedWithoutTouchingAnything) {
    EXPECT_FALSE(processor.processURLs({}));
    settle();
    EXPECT_EQ(recorder->processingStarted, 0);
    EXPECT_FALSE(
        QXPreferences::shared()->value<bool>(QXPreferencesSornelUI::dropZoneDidProcessAnyContentKey));
}

// The update check comes before the check for an empty list: the empty call raises the alert as
// well, which makes two, although without pending updates it is refused silently.
TEST_F(DragOperationProcessorTest, SeveralUpdatesBehindEveryCallIsRefusedWithTheAlert) {
    messages->setSeveralUpdatesBehind(true);
    // The answers are lined up in advance, one for each of the two calls below.
    presenter->answerNextAlert("You are several updates behind", "Cancel");
    presenter->answerNextAlert("You are several updates behind", "Cancel");
    EXPECT_FALSE(processor.processURLs({*URL::fromString("https://example.com/a.mp4")}));
    EXPECT_FALSE(processor.processURLs({}));
    settle();
    EXPECT_EQ(recorder->processingStarted, 0);
    ASSERT_EQ(presenter->shownAlerts().size(), 2u);
    const auto& alert = presenter->shownAlerts().front();
    EXPECT_FALSE(alert.isSheet());
    // This build is updated by the package manager: there is nothing to update from here.
    EXPECT_EQ(alert.buttonTitles(), std::vector<std::string>{"Cancel"});
    EXPECT_NE(alert.alert.informativeText.find("from its webpage (https://www.quarnby.com/tavro/). If you"),
              std::string::npos);
    // Dismissing the alert must not start an update check.
    EXPECT_EQ(updateChannel->checks, 0);
}

namespace {
// Repeats the fixture for a build that updates itself. The property list has to be written before
// the base SetUp, as the bundle may be read from there on and a later change would come too late.
struct SelfUpdatingBuildTest : DragOperationProcessorTest {
    void SetUp() override {
        useDirectDistributionBuild();
        DragOperationProcessorTest::SetUp();
    }
};
} // namespace

TEST_F(SelfUpdatingBuildTest, TheUpdateAlertOffersToUpdate) {
    auto delegate = QXAppDelegate::make();
    delegate->awakeFromNib();
    messages->setSeveralUpdatesBehind(true);
    presenter->answerNextAlert("You are several updates behind", "Update");
    presenter->answerNextAlert("You are several updates behind", "Cancel");
    // Refused even though the answer is "Update": the links are dropped, not held back until the
    // update is done.
    EXPECT_FALSE(processor.processURLs({*URL::fromString("https://example.com/a.mp4")}));
    EXPECT_EQ(presenter->shownAlerts().at(0).buttonTitles(), (std::vector<std::string>{"Update", "Cancel"}));
    // The address in the alert is the product page from the property list written in SetUp, not
    // the one the package-managed build shows.
    EXPECT_NE(presenter->shownAlerts().at(0).alert.informativeText.find("(https://tavro.example/)"),
              std::string::npos);
    EXPECT_EQ(updateChannel->checks, 1);
    EXPECT_FALSE(processor.processURLs({*URL::fromString("https://example.com/a.mp4")}));
    // Still 1: the first alert's "Update" started the one check, and the second alert's "Cancel"
    // added none.
    EXPECT_EQ(updateChannel->checks, 1);
}

// Rows in a collection view, bound as the engine adds downloads, follow real downloads
// from a loopback server through their lives.
#include "EngineTestSupport.h"
#include "RowTestSupport.h"

#include "QXAppDelegate.h"
#include "ui/main_window/table_view/QXDownloadProgressView.h"
#include "ui/main_window/table_view/QXThumbnailImageView.h"
#include "ui/support/QXURLReportingController.h"

#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSGlassEffectView.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSTextField.h>
#include <QXCoreUI/NSView+QXCoreUI.h>
#include <QuartzCore/CALayer.h>
#include <SornelUI/SRScheduledTask.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <SornelUI/SRTooltipButton.h>
#include <TavroCore/HLSDownloader.h>
#include <TavroCore/HTML5MediaDownloader.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <testing/FreeDiskSpace.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>
#include <testing/RecordingWorkspace.h>
#include <testing/ScriptedFileChooser.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

namespace {

using State = QXDownloader::State;
using platform::testing::advance;
using platform::testing::runMainLoopUntil;

// What a row showed after each event of its download, heard right after the row.
class LookRecorder final : public QXDownloaderProgressObserver,
                           public QXQueueStateObserver,
                           public std::enable_shared_from_this<LookRecorder> {
public:
    explicit LookRecorder(std::shared_ptr<RowList> list) : _list(std::move(list)) {}

    // Follows the download from the moment it is added and records one look at once, so a history
    // starts with what the row showed before its first progress event. shared_from_this() needs
    // the recorder to be owned by a shared_ptr already, which is why SetUp creates it with
    // make_shared.
    void queueDidAddDownloader(const std::shared_ptr<QXDownloader>& downloader) override {
        QXProgressManager::shared()->addDownloaderProgressObserver(shared_from_this(), downloader);
        record(downloader);
    }
    // Nothing is dropped on removal: the looks stay readable after the download has left the
    // queue.
    void queueDidRemoveDownloader(const std::shared_ptr<QXDownloader>&) override {}
    void queueDidFinishDownload(const std::shared_ptr<QXDownloader>&) override {}
    void downloaderDidBegin(const std::shared_ptr<QXDownloader>& d) override { record(d); }
    void downloaderDidFinish(const std::shared_ptr<QXDownloader>& d) override { record(d); }
    void downloaderDidUpdateMetadata(const std::shared_ptr<QXDownloader>& d,
                                     const QXDownloader::Metadata&) override {
        record(d);
    }
    void downloaderDidUpdateProgress(const std::shared_ptr<QXDownloader>& d,
                                     const QXDownloader::Progress&) override {
        record(d);
    }
    void downloaderDidUpdateState(const std::shared_ptr<QXDownloader>& d, State) override { record(d); }

    // Keyed by the bare address, which serves as identity only and keeps no download alive. A test
    // that reads it must hold the download itself.
    std::map<const QXDownloader*, std::vector<RowLook>> looks;

private:
    // Finds the download's row by pointer identity in the list's current order. A download that is
    // not listed, or whose row the list does not give, leaves no look, so a history can miss early
    // events or be empty.
    void record(const std::shared_ptr<QXDownloader>& d) {
        for (long i = 0; i < static_cast<long>(_list->downloaders.size()); ++i)
            if (_list->downloaders[static_cast<std::size_t>(i)] == d)
                if (auto row = _list->row(i))
                    looks[d.get()].push_back(RowLook::of(*row));
    }
    std::shared_ptr<RowList> _list;
};

// A page with a video, a poster and a subtitle track whose answer waits until it is let
// through, so that its download can be seen preparing.
class GatedPageSite {
public:
    // The routes are registered and the port is bound before the thread starts, so url() already
    // knows its port and no request can meet a half-built site.
    GatedPageSite() {
        // Eight by six pixels at four bytes each, 192 bytes in one flat value. The unusual size is
        // what the test later looks for in the row's preview.
        auto bitmap = std::make_shared<NSImageBitmap>();
        bitmap->width = 8;
        bitmap->height = 6;
        bitmap->rgba.assign(8 * 6 * 4, 200);
        auto jpeg = *NSBitmapImageRep(bitmap).representation(NSBitmapImageRep::FileType::jpeg);
        _poster.assign(jpeg.begin(), jpeg.end());
        // Runs on a server thread and blocks there, not on the main loop, so rows keep updating
        // meanwhile. The predicate covers a gate opened before the request came as well as a
        // spurious wakeup.
        _server.Get("/page", [this](const httplib::Request&, httplib::Response& r) {
            std::unique_lock lock(_mutex);
            _opened.wait(lock, [this] { return _open; });
            // The 95 seconds given here come back in the row's details as 01:35, and the title as
            // the row's title.
            r.set_content("<!doctype html><html><head><title>My Clip</title>"
                          "<meta property=\"og:video:duration\" content=\"95\"></head><body>"
                          "<video poster=\"/poster.jpg\">"
                          "<source src=\"/clip.mp4\" type=\"video/mp4\" width=\"1280\" height=\"720\">"
                          "<track kind=\"subtitles\" src=\"/subs.vtt\" srclang=\"en\" label=\"English\">"
                          "</video></body></html>",
                          "text/html; charset=utf-8");
        });
        _server.Get("/poster.jpg", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(_poster, "image/jpeg");
        });
        // The body and the poster are filled before the server thread starts and do not change
        // afterwards, so the handlers read them without the lock.
        _server.Get("/clip.mp4", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(_video, "video/mp4");
        });
        _server.Get("/subs.vtt", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(mediaSiteWebVTT, "text/vtt");
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // Waits until the server accepts requests, so that a test can use the address at once and
        // the destructor's stop() meets a running server.
        while (!_server.is_running())
            std::this_thread::yield();
    }
    // The gate has to open first. A handler still waiting in "/page" would otherwise never return,
    // and the join would hang when a test ends early on a failed assertion.
    ~GatedPageSite() {
        open();
        _server.stop();
        _thread.join();
    }
    // Sets the flag under the lock, so a handler between its check and its wait cannot miss the
    // notification. The gate does not close again; later requests pass straight through.
    void open() {
        std::lock_guard lock(_mutex);
        _open = true;
        _opened.notify_all();
    }
    // The path follows the port directly, so it must begin with a slash.
    URL url(const std::string& path) const {
        return *URL::fromString("http://127.0.0.1:" + std::to_string(_port) + path);
    }

private:
    httplib::Server _server;
    int _port = 0;
    // Assigned only in the constructor's body, when the mutex and condition declared below already
    // exist, and joined in the destructor's body, before they are destroyed.
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _opened;
    bool _open = false;
    std::string _poster;
    std::string _video = makeBody(100 * 1024 + 5);
};

class RowEndToEndTest : public ::testing::Test {
protected:
    // The order matters. The scripted clock, disk space, presenter and workspace are in place
    // before the app delegate wakes up, and the row list exists before the recorder that reads it.
    // The last assertion stops a test before its body if the engine does not report to the
    // progress manager, since the recorder would then hear nothing.
    void SetUp() override {
        platform::testing::ManualClock::install();
        frameworks::testing::FreeDiskSpace::install();
        presenter = platform::testing::ScriptedPresenter::install();
        workspace = platform::testing::RecordingWorkspace::install();
        delegate = QXAppDelegate::make();
        delegate->awakeFromNib();
        list = RowList::make(3, true);
        recorder = std::make_shared<LookRecorder>(list);
        QXProgressManager::shared()->addQueueStateObserver(recorder);
        ASSERT_EQ(engine->delegate(), QXProgressManager::shared());
    }
    // Null while the download is not in the list or has no row yet. The tests therefore call it
    // again inside their polling loops.
    std::shared_ptr<QXDownloadCollectionViewItem> rowOf(const std::shared_ptr<QXDownloader>& d) {
        for (long i = 0; i < static_cast<long>(list->downloaders.size()); ++i)
            if (list->downloaders[static_cast<std::size_t>(i)] == d)
                return list->row(i);
        return nullptr;
    }
    // Gives the first download with this address, or null while the engine has not created one.
    std::shared_ptr<QXDownloader> downloadOf(const URL& url) {
        for (auto& d : engine->downloaders())
            if (d->url() == url)
                return d;
        return nullptr;
    }

    std::shared_ptr<QXDownloadsController> engine = QXDownloadsController::shared();
    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
    std::shared_ptr<platform::testing::RecordingWorkspace> workspace;
    std::shared_ptr<QXAppDelegate> delegate;
    std::shared_ptr<RowList> list;
    std::shared_ptr<LookRecorder> recorder;
};

// Two downloads overlap here. The page is held in preparation by its gate while the file stops at
// its half, so both unfinished looks can be checked without a race; then both gates open and the
// finished looks are compared.
TEST_F(RowEndToEndTest, RowsFollowAPageAndAFileFromPreparingToFinished) {
    GatedPageSite site;
    // Two million bytes make the texts round: half is "1 MB of 2 MB" and 50%.
    TestServer server(makeBody(2'000'000));
    auto page = site.url("/page");
    auto file = *URL::fromString(server.url("/gate/video.mp4"));

    // The page is queued for preparation, as the list import queues it, and prepares while
    // its server keeps it waiting.
    engine->addDownloaders({std::make_shared<HTML5MediaDownloader>(page, QXDownloadQualities::empty())});
    auto pageDownload = engine->downloaders().at(0);
    std::shared_ptr<QXDownloadCollectionViewItem> pageRow;
    // The row is fetched anew on every pass because it may be bound later than the download is
    // added. The closed gate keeps "Preparing..." standing once it appears.
    ASSERT_TRUE(runMainLoopUntil([&] {
        pageRow = rowOf(pageDownload);
        return pageRow && RowParts(*pageRow).status->stringValue() == "Preparing...";
    }));
    RowParts pageParts(*pageRow);
    EXPECT_TRUE(pageParts.bar->isHidden());
    EXPECT_TRUE(pageParts.start->isHidden());
    EXPECT_FALSE(pageParts.spinner->isHidden());
    EXPECT_TRUE(pageParts.spinner->isAnimating());

    engine->processLinks({file}, std::nullopt, QXDownloader::PostProcessingOption::followPreference);
    // The file stops halfway, the page downloads on.
    std::shared_ptr<QXDownloader> running;
    std::shared_ptr<QXDownloadCollectionViewItem> row;
    // Speed and remaining time depend on the machine, so only their form is fixed. "50% - 1 MB of
    // 2 MB (3.4 MB/s, 1 second left)" would match.
    const std::regex halfway(R"(50% - 1 MB of 2 MB \(\d+(\.\d+)? [KMG]B/s, \d+ seconds? left\))");
    // The engine may create the download after processLinks returns, so it is looked up on every
    // pass. Waiting for the server's half as well as the text makes sure that the transfer really
    // stands still.
    ASSERT_TRUE(runMainLoopUntil([&] {
        running = downloadOf(file);
        row = running ? rowOf(running) : nullptr;
        return row && server.halfSent() && std::regex_match(RowParts(*row).status->stringValue(), halfway);
    })) << (row ? RowParts(*row).status->stringValue() : "no row");
    RowParts parts(*row);
    EXPECT_FALSE(parts.bar->isHidden());
    // Exact comparison is fine: 1,000,000 of 2,000,000 is 0.5 without rounding.
    EXPECT_EQ(parts.bar->progressValue(), 0.5);
    EXPECT_FALSE(parts.bar->isIndeterminate());
    EXPECT_EQ(parts.start->title(), "Pause");
    EXPECT_EQ(parts.start->image()->symbolName(), "pause");
    EXPECT_TRUE(parts.spinner->isHidden());

    // The bar glides to the value in ticks of a hundredth of a second.
    double before = parts.bar->animatedProgress();
    // The manual clock has kept the glide from arriving; without this gap the next checks would
    // prove nothing.
    ASSERT_LT(before, 0.5);
    double step = parts.bar->animationStep();
    // One tick moves the bar by one step. The minimum covers a step larger than the distance left,
    // which has to stop at 0.5 and not run past it.
    advance(0.01);
    EXPECT_NEAR(parts.bar->animatedProgress(), std::min(0.5, before + step), 1e-9);
    // Three seconds are 300 ticks, enough to arrive, and the bar must then rest exactly on the
    // value.
    advance(3);
    EXPECT_EQ(parts.bar->animatedProgress(), 0.5);

    site.open();
    server.open();
    ASSERT_TRUE(waitUntilAllFinished(*engine, 2));
    // The engine can count a download as finished before its row has heard of it, so the text is
    // polled separately.
    ASSERT_TRUE(runMainLoopUntil([&] { return parts.status->stringValue() == "Finished."; }));

    // Until it was prepared, the page's row had the spinner and no bar.
    auto& seen = recorder->looks[pageDownload.get()];
    // The lookup creates an empty history for an unknown download, so a recorder that saw nothing
    // shows up here and not as a loop that checks nothing.
    ASSERT_FALSE(seen.empty());
    // Preparation may begin before the first look is taken, so either text is right.
    EXPECT_TRUE(seen.front().status == "Queued for preparation..." || seen.front().status == "Preparing...")
        << seen.front();
    // Only the leading run of looks counts. The first other status ends the loop, because the bar
    // may appear from then on.
    for (const auto& look : seen) {
        if (look.status != "Queued for preparation..." && look.status != "Preparing...")
            break;
        EXPECT_TRUE(look.barHidden);
        EXPECT_TRUE(look.startHidden);
        EXPECT_FALSE(look.spinnerHidden);
    }

    // Done: a full bar in the done look, and the start button shows the file.
    EXPECT_EQ(parts.bar->progressValue(), 1.0);
    // The colour sits on the glass view around the bar, not on the bar, so the test climbs to it.
    auto glass = enclosingView<NSGlassEffectView>(*parts.bar);
    ASSERT_TRUE(glass);
    EXPECT_EQ(glass->tintColor(), QXDownloadProgressView::_doneColor().withAlphaComponent(0.3));
    EXPECT_EQ(parts.start->title(), "Show in Finder");
    EXPECT_EQ(parts.start->image()->symbolName(), "magnifyingglass");
    EXPECT_EQ(parts.details->stringValue(), "127.0.0.1 – MP4 – 2 MB");
    // The list must hold exactly one path, so a click that revealed the file twice would fail as
    // well.
    parts.start->performClick();
    EXPECT_EQ(workspace->revealedPaths(), std::vector<std::string>{running->fileURL()->path()});

    // The page's row: its title, details and the poster behind it.
    EXPECT_EQ(pageParts.title->stringValue(), "My Clip");
    // Each row hears of its own finish on the main loop, in no fixed order.
    ASSERT_TRUE(runMainLoopUntil([&] { return pageParts.status->stringValue() == "Finished."; }))
        << pageParts.status->stringValue();
    EXPECT_FALSE(pageParts.subtitles->isHidden());
    EXPECT_TRUE(pageParts.details->stringValue().starts_with("127.0.0.1 – MP4 – "))
        << pageParts.details->stringValue();
    // 95 seconds are one minute and 35 seconds.
    EXPECT_TRUE(pageParts.details->stringValue().find(" – 01:35 – ") != std::string::npos);
    ASSERT_TRUE(runMainLoopUntil([&] { return pageParts.preview->layer() != nullptr; }));
    // Eight by six proves that the picture is the site's poster. The next line asks for the same
    // image object in the view and its layer.
    EXPECT_EQ(pageParts.preview->layer()->contentsAs<NSImage>()->size(), (NSSize{8, 6}));
    EXPECT_EQ(pageParts.preview->image(), pageParts.preview->layer()->contentsAs<NSImage>());
}

TEST_F(RowEndToEndTest, AMissingFileEndsInTheErrorLookAndItsReportOpensTheSupportDialog) {
    TestServer server("never sent");
    auto link = *URL::fromString(server.url("/missing/clip.mp4"));
    engine->addDownloaders({std::make_shared<HTTPDirectDownloader>(link, QXDownloadQualities::empty())});
    // A failed download counts as finished here, otherwise this wait could not end.
    ASSERT_TRUE(waitUntilAllFinished(*engine, 1));
    auto d = engine->downloaders().at(0);
    auto row = rowOf(d);
    ASSERT_TRUE(row);
    RowParts parts(*row);
    ASSERT_TRUE(runMainLoopUntil([&] { return parts.status->stringValue().starts_with("Error: "); }));
    EXPECT_EQ(parts.status->stringValue(), "Error: " + d->error()->localizedDescription);
    EXPECT_TRUE(parts.bar->isDisplayingErrorState());
    EXPECT_FALSE(parts.bar->isDisplayingCancelledState());
    auto glass = enclosingView<NSGlassEffectView>(*parts.bar);
    ASSERT_TRUE(glass);
    EXPECT_EQ(glass->tintColor(), QXDownloadProgressView::_errorColor().withAlphaComponent(0.3));
    EXPECT_EQ(parts.start->title(), "Report Issue");

    parts.start->performClick();
    auto& requests = SRSupportDialogWindowController::shared()->requests();
    ASSERT_EQ(requests.size(), 1u);
    // The cast gives null for any other kind of pane, which the assertion catches before the pane
    // is read.
    auto report = std::dynamic_pointer_cast<QXURLReportingController>(requests[0].pane);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->url(), link);
    EXPECT_EQ(report->error(), d->error());
    // The failure is told in the row and the support dialog alone; no alert may interrupt the
    // person.
    EXPECT_TRUE(presenter->shownAlerts().empty());
}

// A live stream that never ends: each reading of "/live.m3u8" moves its window of five
// two-second segments on by one.
class LiveStreamServer {
public:
    LiveStreamServer() {
        // Reading n lists segments n to n + 4 under media sequence n: the first gives c0 to c4,
        // the second c1 to c5. The text carries no end tag, which is what makes a playlist live in
        // HLS.
        _server.Get("/live.m3u8", [this](const httplib::Request&, httplib::Response& r) {
            // Atomic because the server may answer requests on several threads; two readings still
            // get different windows.
            int n = _readings++;
            std::string text = fmt::format("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:{}\n", n);
            for (int i = n; i < n + 5; ++i)
                text += fmt::format("#EXTINF:2.0,\n/c{}.ts\n", i);
            r.set_content(text, "application/vnd.apple.mpegurl");
        });
        // The pattern admits digits only, so the number conversion is not handed other text.
        _server.Get(R"(/c(\d+)\.ts)", [](const httplib::Request& q, httplib::Response& r) {
            r.set_content(segment(std::stoi(q.matches[1])), "video/mp2t");
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running())
            std::this_thread::yield();
    }
    ~LiveStreamServer() {
        _server.stop();
        _thread.join();
    }
    URL url() const { return *URL::fromString(fmt::format("http://127.0.0.1:{}/live.m3u8", _port)); }
    // Length and letter follow from the index, so neighbouring segments differ. Segment 30 is 1002
    // bytes of 'e': 30 % 7 is 2 and 30 % 26 is 4.
    static std::string segment(int i) {
        return std::string(1000 + static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26));
    }

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
    std::atomic<int> _readings = 0;
};

TEST_F(RowEndToEndTest, ALiveStreamStartsAtItsStartDateAndEndsAtItsStopDateKeepingWhatItRecorded) {
    LiveStreamServer stream;
    // With automatic starts on, the download could run as soon as it was prepared, and the
    // scheduled start could not be told apart from it. The setting must come before the download
    // is added.
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    engine->addDownloaders({std::make_shared<HLSDownloader>(stream.url(), QXDownloadQualities::empty())});
    auto live = engine->downloaders().at(0);
    std::shared_ptr<QXDownloadCollectionViewItem> row;
    ASSERT_TRUE(runMainLoopUntil([&] {
        row = rowOf(live);
        return row && live->state() == State::prepared;
    }));
    ASSERT_TRUE(live->selectedQuality() && live->selectedQuality()->isLive());
    RowParts parts(*row);
    const char* const startQuestion = "Select date when to start:";

    // A start scheduled and cancelled leaves the download waiting at normal priority.
    presenter->answerNextAlert(startQuestion, "OK", Date::now() + 600);
    row->_setStartDate();
    EXPECT_EQ(parts.status->stringValue(), "Scheduled to start");
    // Manual priority marks the download as waiting for its date. Cancelling the task has to undo
    // both parts, the priority and the task itself.
    EXPECT_EQ(live->priority(), QXDownloader::Priority::manual);
    live->delayedStartTask()->cancel();
    EXPECT_EQ(live->priority(), QXDownloader::Priority::normal);
    EXPECT_FALSE(live->delayedStartTask());

    presenter->answerNextAlert(startQuestion, "OK", Date::now() + 60);
    row->_setStartDate();
    // At 59 of 60 seconds nothing may have happened; the last second fires the task. The state
    // then changes through the main loop, hence the polling.
    advance(59);
    EXPECT_EQ(live->state(), State::prepared);
    advance(1);
    ASSERT_TRUE(runMainLoopUntil([&] { return live->state() == State::downloading; }));

    // The stop picker opens half an hour ahead; a stop date a minute ahead ends the recording.
    auto asked = Date::now();
    presenter->answerNextAlert("stop live stream recording", "OK", asked + 60);
    row->_setStopDate();
    // Read from the latest alert: the date the picker offered, not the one the script answered
    // with.
    auto opened = *presenter->shownAlerts().back().shownDate;
    EXPECT_GE(opened, asked + 1800); // the worker moves manual time on as it waits
    EXPECT_LE(opened, Date::now() + 1800);
    ASSERT_TRUE(runMainLoopUntil([&] { return live->state() == State::finished; }, 30));
    // Reaching the stop date is a normal end, not a failure. The message after the assertion is
    // evaluated only when an error exists, so it does not dereference null.
    ASSERT_FALSE(live->error()) << live->error()->localizedDescription;
    auto recorded = readFile(live->fileURL()->path());
    EXPECT_FALSE(recorded.empty());
    EXPECT_GE(Date::now(), *live->automaticStopDate());
}

// A page title full of path parts drives the file names. "../../.x/Clip: 1" becomes "-..-.x-Clip:
// 1": slashes turn into hyphens, the leading dots go and the colon stays. The video and its tracks
// must share that name and folder.
TEST_F(RowEndToEndTest, ATrackChosenInTheRowsMenuIsSavedBesideTheVideoUnderASafeName) {
    MediaSite site;
    const std::string french = "WEBVTT\n\n00:00.000 --> 00:01.000\nBonjour\n";
    const std::string german = "<tt xmlns=\"http://www.w3.org/ns/ttml\"><body><p>Hallo</p></body></tt>";
    site.files["/fr.vtt"] = french;
    site.files["/de.ttml"] = german;
    site.page = "<!doctype html><html><head><title>../../.x/Clip: 1</title></head><body><video>"
                "<source src=\"/v480.mp4\" type=\"video/mp4\" label=\"480p\">"
                "<track kind=\"subtitles\" src=\"/fr.vtt\" srclang=\"fr\" label=\"French\" default>"
                "<track kind=\"subtitles\" src=\"/de.ttml\" srclang=\"de\" label=\"German\">"
                "</video></body></html>";
    auto chooser = platform::testing::ScriptedFileChooser::install();
    engine->processLinks({site.url("/page")}, std::nullopt,
                         QXDownloader::PostProcessingOption::followPreference);
    std::shared_ptr<QXDownloader> d;
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            // The engine's list can still be empty on the first passes, so the index is guarded.
            d = engine->downloaders().empty() ? nullptr : engine->downloaders()[0];
            return d && d->state() == State::finished && rowOf(d);
        },
        30));
    ASSERT_FALSE(d->error()) << d->error()->localizedDescription;
    auto folder = d->fileURL()->deletingLastPathComponent().path();
    auto row = rowOf(d);

    struct Case {
        const char* track;
        bool keepOriginal;
        const char* name;
        std::string contents;
    };
    // The French track rewritten as SubRip: a cue number in front, hours in both times, and a
    // comma before the milliseconds.
    const std::string frenchSubRip = "1\n00:00:00,000 --> 00:00:01,000\nBonjour\n\n";
    // Keeping the original changes only the German case. The French WebVTT track becomes SubRip
    // under either setting, while the TTML text is saved byte for byte with its own extension.
    for (const auto& c : {Case{"French", false, "-..-.x-Clip: 1.srt", frenchSubRip},
                          Case{"French", true, "-..-.x-Clip: 1.srt", frenchSubRip},
                          Case{"German", true, "-..-.x-Clip: 1.ttml", german}}) {
        SCOPED_TRACE(std::string(c.track) + (c.keepOriginal ? ", original kept" : ""));
        QXPreferencesTavroCore::setKeepOriginalSubtitlesFormat(c.keepOriginal);
        auto saved = folder + "/" + c.name;
        std::filesystem::remove(saved); // the track the download saved itself, by the same rule
        // The save panel proposes the name; the person puts the file beside the video.
        chooser->saveNext(URL::fileURL(saved));
        // Both answers, the file and the menu path, have to be queued before the click, which uses
        // them up.
        presenter->chooseInNextMenu({"Download Subtitles", c.track});
        RowParts(*row).subtitles->performClick();
        EXPECT_EQ(chooser->saveRequests().back().nameFieldStringValue, c.name);
        // Saving ends after the click has returned, and a file can exist before it is complete, so
        // the contents are compared on every pass too.
        ASSERT_TRUE(runMainLoopUntil(
            [&] { return std::filesystem::exists(saved) && readFile(saved) == c.contents; }, 30))
            << readFile(saved);
    }
    // The exact listing shows that the tracks landed beside the video and that the rounds left no
    // further file there.
    EXPECT_EQ(folderContents(folder),
              (std::vector<std::string>{"-..-.x-Clip: 1.mp4", "-..-.x-Clip: 1.srt", "-..-.x-Clip: 1.ttml"}));
}

} // namespace

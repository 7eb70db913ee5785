/*
 * Follows links to web pages from link processing to the files on disk, with a small local media
 * site as the server. The controller asks the server what a link is, picks a downloader class,
 * prepares it with the qualities and tracks of the page and starts it; the delegate's counts tell
 * a test when a stage is over. Further tests cover pages that never end, subtitle files, preview
 * images and restoring the queue. The last two need no server and check how a quality is chosen
 * and how formats are read.
 */
#include "EngineTestSupport.h"

#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSImage.h>
#include <Foundation/FileManager.h>
#include <Foundation/MainThread.h>
#include <Foundation/Paths.h>
#include <TavroCore/HTML5MediaDownloader.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXLinkProbe.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXQueueStore.h>
#include <testing/MainLoopWait.h>
#include <testing/ScriptedPresenter.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using platform::testing::runMainLoopUntil;
using Format = QXVideoQuality::Format;
using State = QXDownloader::State;

namespace {

// What the site's WebVTT track must become as SubRip: cues numbered from 1, a comma before the
// milliseconds and a blank line after each cue. The bold tag is kept.
const char* const subRip =
    "1\n00:00:00,000 --> 00:00:01,500\nHello <b>there</b>\n\n2\n00:00:02,000 --> 00:00:03,000\nBye\n\n";

using Site = MediaSite;

// The start preference is left alone, so links processed here go on to download by themselves, and
// tests wait for the finish without calling start.
class PageDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = QXDownloadsController::shared();
        controller->setDelegate(delegate);
    }
    std::vector<std::string> downloaded() const {
        return folderContents(platform::Paths::downloadsDirectory());
    }
    std::shared_ptr<QXDownloadsController> controller;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(PageDownloadTest, APageBecomesADownloadOfTheChosenSizeWithItsSubtitles) {
    Site site;
    // Set before the link is processed, because the quality is chosen while the downloader is
    // being prepared.
    QXPreferencesTavroCore::setQualitySelectionPreference(QXQualitySelectionPreference::p720);
    controller->processLinks({site.url("/page")}, std::nullopt,
                             QXDownloader::PostProcessingOption::followPreference);
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("finish") == 1; }, 30));
    auto d = controller->downloaders().at(0);
    ASSERT_FALSE(d->error()) << d->error()->localizedDescription;
    EXPECT_EQ(d->metadata().title, "My Clip");
    EXPECT_EQ(d->metadata().duration, 95.0);
    EXPECT_EQ(d->metadata().previewImageURL, site.url("/poster.jpg"));
    EXPECT_EQ(d->refererURL(), site.url("/page"));

    // The tallest at or below 720 lines: the 480 file, named after the page's title.
    ASSERT_EQ(d->qualities().size(), 2u);
    ASSERT_TRUE(d->selectedQuality());
    EXPECT_EQ(d->selectedQuality()->height(), 480);
    EXPECT_EQ(d->fileURL()->lastPathComponent(), "My Clip.mp4");
    // Comparing digests keeps a failure message short; comparing the contents would print two
    // whole videos.
    EXPECT_EQ(sha256(readFile(d->fileURL()->path())), sha256(site.files["/v480.mp4"]));
    EXPECT_EQ(readFile(platform::Paths::downloadsDirectory() + "/My Clip.srt"), subRip);
    EXPECT_EQ(downloaded(), (std::vector<std::string>{"My Clip.mp4", "My Clip.srt"}));
    EXPECT_EQ(d->sizeInformation().byteCount, static_cast<std::int64_t>(site.files["/v480.mp4"].size()));

    // The queue keeps the qualities, the selection among them and the track.
    auto next = std::make_shared<QXDownloadsController>();
    // A second controller reads the store that the first one wrote. The test asks for no save, so
    // the queue must have been stored in the course of the download.
    next->restorePreviousSessionOrResetQueue();
    auto restored = next->downloaders().at(0);
    ASSERT_EQ(restored->qualities().size(), 2u);
    EXPECT_EQ(restored->selectedQuality(), restored->qualities()[1]); // the same object, found again
    ASSERT_EQ(restored->subtitleQualities().size(), 1u);
    EXPECT_EQ(restored->subtitleQualities()[0]->title(), "English");
    EXPECT_EQ(restored->metadata().previewImageURL, site.url("/poster.jpg"));
}

TEST_F(PageDownloadTest, LinksAreToldApartByWhatTheServerSends) {
    Site site;
    auto page = site.url("/page"), stream = site.url("/stream"), empty = site.url("/empty"),
         missing = site.url("/missing");
    // Nothing is known of them before link processing looks.
    EXPECT_FALSE(QXDownloader::downloaderClass(page));
    controller->processLinks({page, stream, empty, missing}, std::nullopt,
                             QXDownloader::PostProcessingOption::followPreference);
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("links end") == 1; }, 30));
    // The lookup that found nothing for the page before now gives a class: processing has
    // remembered what the server sent.
    EXPECT_EQ(QXDownloader::downloaderClass(page)->name, "HTML5MediaDownloader");
    EXPECT_EQ(QXDownloader::downloaderClass(stream)->name, "HTTPDirectDownloader");
    EXPECT_FALSE(QXDownloader::downloaderClass(empty));
    // Of four links two become downloaders and two fail, and both lists keep the order in which
    // the links were given.
    ASSERT_EQ(controller->numberOfDownloaders(), 2u);
    EXPECT_NE(std::dynamic_pointer_cast<HTML5MediaDownloader>(controller->downloaders()[0]), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<HTTPDirectDownloader>(controller->downloaders()[1]), nullptr);
    ASSERT_EQ(delegate->failedLinks.size(), 2u);
    EXPECT_EQ(delegate->failedLinks[0].url, empty);
    EXPECT_EQ(delegate->failedLinks[1].url, missing);
}

TEST_F(PageDownloadTest, AnEndlessPageIsReadOnlyUpToItsBound) {
    httplib::Server server;
    std::atomic<std::size_t> sent = 0;
    server.Get(R"(/endless)", [&](const httplib::Request&, httplib::Response& r) {
        // The provider is called again after each chunk, until the write fails because the client
        // has closed the connection.
        r.set_chunked_content_provider("text/html", [&](size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, 'x');
            // Counted before the write, so the total includes the chunk that could not be sent and
            // is never too low.
            sent += chunk.size();
            return sink.write(chunk.data(), chunk.size());
        });
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::yield();
    auto link = *URL::fromString(fmt::format("http://127.0.0.1:{}/endless", port));
    controller->processLinks({link}, std::nullopt, QXDownloader::PostProcessingOption::followPreference);
    // Kept in a variable and asserted only after the join. A fatal assertion here would leave the
    // test with the thread still joinable, and its destructor would then end the whole process.
    bool ended = runMainLoopUntil([&] { return delegate->count("links end") == 1; }, 30);
    server.stop();
    thread.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(controller->numberOfDownloaders(), 0u);
    ASSERT_EQ(delegate->failedLinks.size(), 1u);
    EXPECT_LT(sent.load(), std::size_t{64} * 1024 * 1024); // it stopped reading (socket buffers hold some)
}

TEST_F(PageDownloadTest, ASavedTrackTakesTheFormatItsNameSaysAndAFailureIsShownOnMain) {
    Site site;
    auto presenter = platform::testing::ScriptedPresenter::install();
    controller->processLinks({site.url("/page")}, std::nullopt,
                             QXDownloader::PostProcessingOption::followPreference);
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("finish") == 1; }, 30));
    auto d = controller->downloaders().at(0);
    auto track = d->subtitleQualities().at(0);
    auto folder = platform::Paths::downloadsDirectory();

    // The extension decides the format, whatever its case: .VTT keeps the track's bytes as the
    // server sent them, and .srt has them converted.
    d->downloadSubtitlesWithUIFeedback(track, URL::fileURL(folder + "/kept.VTT"));
    d->downloadSubtitlesWithUIFeedback(track, URL::fileURL(folder + "/converted.srt"));
    // The two downloads run independently and may end in either order, so the wait is for both
    // files.
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return fs::exists(folder + "/kept.VTT") && fs::exists(folder + "/converted.srt"); }, 30));
    EXPECT_EQ(readFile(folder + "/kept.VTT"), mediaSiteWebVTT);
    EXPECT_EQ(readFile(folder + "/converted.srt"), subRip);
    // This call is synchronous, unlike the two above: the file is read on the next line without
    // running the main loop.
    d->downloadSubtitlesToFile(URL::fileURL(folder + "/selected.srt"));
    EXPECT_EQ(readFile(folder + "/selected.srt"), subRip);

    // The answer is queued before the download begins, so that it is ready when the alert comes
    // up.
    presenter->answerNextAlert("", "OK");
    auto missing = std::make_shared<QXSubtitleQuality>(site.url("/gone.vtt"), QXSubtitleFormat::webVTT(),
                                                       "Gone", std::nullopt);
    d->downloadSubtitlesWithUIFeedback(missing, URL::fileURL(folder + "/gone.srt"));
    ASSERT_TRUE(runMainLoopUntil([&] { return !presenter->shownAlerts().empty(); }, 30));
    // The failed download must leave no file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(folder + "/gone.srt"));
}

TEST_F(PageDownloadTest, SubtitlesOnlyAskForTracks) {
    Site site;
    QXPreferencesTavroCore::setDownloadSubtitlesOnly(true);
    // The page has a track and ends with that file alone. The direct link has no tracks to offer,
    // so under this setting it fails, although its video exists.
    auto page = std::make_shared<HTML5MediaDownloader>(site.url("/page"), QXDownloadQualities::empty());
    auto direct = std::make_shared<HTTPDirectDownloader>(site.url("/v480.mp4"), QXDownloadQualities::empty());
    controller->addDownloaders({page, direct});
    ASSERT_TRUE(waitUntilAllFinished(*controller, 2));
    ASSERT_FALSE(page->error());
    EXPECT_EQ(page->fileURL()->lastPathComponent(), "My Clip.srt");
    ASSERT_TRUE(direct->error());
    EXPECT_EQ(direct->error()->type, QXError::ErrorType::noMediaFound);
    EXPECT_EQ(downloaded(), std::vector<std::string>{"My Clip.srt"});
}

TEST_F(PageDownloadTest, ThePreviewImageLoadsOnTheMainThreadAndBecomesTheThumbnail) {
    Site site;
    QXDownloader::Metadata m;
    m.previewImageURL = site.url("/poster.jpg");
    std::shared_ptr<NSImage> loaded;
    bool onMain = false, called = false;
    // The callback writes to local variables by reference, so the test must not go on before it
    // has run; the wait below sees to that.
    m.loadPreviewImage([&](std::shared_ptr<NSImage> image) {
        loaded = image;
        onMain = platform::isMainThread();
        called = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return called; }));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(loaded->size().width, 8);

    auto d = std::make_shared<HTTPDirectDownloader>(site.url("/v480.mp4"), QXDownloadQualities::empty());
    // The downloader is never started. The thumbnail is made from the preview image that its
    // metadata names.
    d->setMetadata(m);
    auto target = URL::fileURL(platform::Paths::downloadsDirectory() + "/thumb.jpg");
    // The outer optional tells whether the callback has run, the inner one holds its error. A
    // filled outer with an empty inner therefore means success.
    std::optional<std::optional<NSError>> result;
    d->writeThumbnailJPEG(target, [&](std::optional<NSError> error) { result = error; });
    ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    // Reading the file back as an image shows that it can be decoded, and the height of 6 belongs
    // to the same picture as the width of 8 above.
    auto reread = NSImage::imageWithData(*FileManager::defaultManager()->contents(target.path()));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->size().height, 6);
}

// The choice at preparing, over a page with the usual sizes and an audio file.
TEST(QualityChoice, FollowsThePreference) {
    // The width follows from the height in whole numbers, so 720 gives 1280 and 480 gives 853.
    // Height 0 stands for audio, which has a bit rate of 128 instead of a size.
    auto quality = [](int height, Format format = Format::mp4) {
        return std::make_shared<QXVideoQuality>(URL::fromString(fmt::format("https://h/{}.mp4", height)),
                                                format, height * 16 / 9, height, height == 0 ? 128 : 0);
    };
    // Out of order on purpose of the check: the choice may not rely on the largest or smallest
    // standing first.
    std::vector<QXVideoQualityRef> offered = {quality(480), quality(2160), quality(720),
                                              quality(0, Format::m4a), quality(1080)};
    struct Case {
        QXQualitySelectionPreference preference;
        QXCustomSizeLimit limit;
        int height;
    };
    using P = QXQualitySelectionPreference;
    // The tallest video within the limit wins, so p4000 gives 2160. If none fits, as for p360 or a
    // limit of 100 by 100, the smallest video is taken and not the audio, although its height of 0
    // would fit. A 0 in a custom limit leaves that side open: 1280 wide admits 720, and 1000 high
    // rules out 1080.
    for (auto c : {Case{P::best, {}, 2160}, Case{P::p4000, {}, 2160}, Case{P::p1080, {}, 1080},
                   Case{P::p720, {}, 720}, Case{P::p360, {}, 480}, Case{P::p144, {}, 480},
                   Case{P::smallest, {}, 480}, Case{P::custom, {1280, 0}, 720},
                   Case{P::custom, {0, 1000}, 720}, Case{P::custom, {100, 100}, 480}}) {
        SCOPED_TRACE(static_cast<int>(c.preference));
        auto chosen = QXDownloader::chooseQuality(offered, c.preference, c.limit);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->height(), c.height);
    }
    // Audio alone is chosen when it is all there is; nothing from nothing.
    EXPECT_EQ(QXDownloader::chooseQuality({quality(0, Format::m4a)}, P::p720, {})->format(), Format::m4a);
    // With nothing offered the result is empty, so a caller has to test it before use.
    EXPECT_FALSE(QXDownloader::chooseQuality({}, P::best, {}));
}

TEST(QualityFormats, AreReadFromExtensionsAndTypesAndOrdered) {
    struct Case {
        const char* text;
        Format format;
    };
    // Case does not matter, and what follows a semicolon in a type is ignored. The part before the
    // slash does count: webm is a different format as audio than as video.
    for (auto c : {Case{"mp4", Format::mp4}, Case{"MP3", Format::mp3}, Case{"video/webm", Format::webm},
                   Case{"audio/webm", Format::webmAudio}, Case{"audio/mpeg", Format::mp3},
                   Case{"application/x-mpegURL", Format::hls}, Case{"video/mp4; codecs=avc1", Format::mp4},
                   Case{"m4a", Format::m4a}, Case{"exe", Format::unknown}, Case{"", Format::unknown}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QXVideoQuality::formatWithString(c.text), c.format);
    }
    // Pins the numbers of the audio formats, so renumbering the enumeration would fail here.
    for (int raw = 0; raw <= 22; ++raw)
        EXPECT_EQ(QXVideoQuality::isAudioFormat(static_cast<Format>(raw)),
                  raw == 2 || raw == 3 || raw == 4 || raw == 6 || raw == 7 || raw == 9 || raw == 15 ||
                      raw == 16)
            << raw;
    // Audio sorts below video even with a bit rate set, and the smaller picture sorts below the
    // larger one.
    QXVideoQuality audio(std::nullopt, Format::m4a, 0, 0, 256), small(std::nullopt, Format::webm, 640, 360),
        large(std::nullopt, Format::mp4, 1920, 1080);
    EXPECT_TRUE(audio < small);
    EXPECT_TRUE(small < large);
    EXPECT_FALSE(large < small);
    auto parts = large.titleParts();
    EXPECT_EQ(parts.back(), (std::pair<std::string, bool>{"MP4", true}));
}

} // namespace

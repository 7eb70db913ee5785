#pragma once

#include "../../../app/AppTestSupport.h"

#include <Foundation/FileManager.h>
#include <Renovo/ZRUpdateProvider.h>
#include <TavroCore/QXDownloadsControllerDelegate.h>
#include <testing/MainLoopWait.h>
#include <testing/RecordingLogSink.h>
#include <testing/TestMessageSource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// What the engine heard of the links handed to it.
class LinkRecorder final : public QXDownloadsControllerDelegate {
public:
    int processingStarted = 0;
    int processingEnded = 0;
    std::vector<std::string> added; // links of the added downloads, in order
    std::vector<std::shared_ptr<QXDownloader>> addedDownloaders;
    std::vector<std::string> failed;

    void downloadsControllerDownloaderDidBegin(QXDownloadsController&,
                                               const std::shared_ptr<QXDownloader>&) override {}
    void downloadsControllerDownloaderDidFinish(QXDownloadsController&,
                                                const std::shared_ptr<QXDownloader>&) override {}
    void downloadsControllerDownloaderDidUpdateMetadata(QXDownloadsController&,
                                                        const std::shared_ptr<QXDownloader>&,
                                                        const QXDownloader::Metadata&) override {}
    void downloadsControllerDownloaderDidUpdateProgress(QXDownloadsController&,
                                                        const std::shared_ptr<QXDownloader>&,
                                                        const QXDownloader::Progress&) override {}
    void downloadsControllerDownloaderDidUpdateState(QXDownloadsController&,
                                                     const std::shared_ptr<QXDownloader>&,
                                                     QXDownloader::State) override {}
    void downloadsControllerDidAddDownloader(QXDownloadsController&,
                                             const std::shared_ptr<QXDownloader>& d) override {
        added.push_back(d->url().absoluteString());
        addedDownloaders.push_back(d);
    }
    void downloadsControllerDidRemoveDownloader(QXDownloadsController&,
                                                const std::shared_ptr<QXDownloader>&) override {}
    void downloadsControllerWillStartProcessingLinks(QXDownloadsController&) override { ++processingStarted; }
    void downloadsControllerDidEndProcessingLinks(QXDownloadsController&,
                                                  const std::vector<QXProcessedURL>& links) override {
        ++processingEnded;
        for (const auto& link : links)
            failed.push_back(link.url.absoluteString());
    }
};

// Counts the user's update checks.
class CountingUpdateChannel final : public ZRUpdateChannel {
public:
    int checks = 0;
    bool isDownloadingOrInstallingUpdate() const override { return false; }
    void checkForUpdates() override { ++checks; }
};

// A test of links on their way to the engine: the engine's events recorded, the log
// kept, the maker's messages and the update channel under the test's control.
struct LinkTest : AppTest {
    void SetUp() override {
        AppTest::SetUp();
        log = platform::testing::RecordingLogSink::install();
        messages = frameworks::testing::TestMessageSource::install();
        updateChannel = std::make_shared<CountingUpdateChannel>();
        ZRUpdateProvider::shared()->setChannel(updateChannel);
        recorder = std::make_shared<LinkRecorder>();
        QXDownloadsController::shared()->setDelegate(recorder);
    }

    static std::string home() { return std::getenv("TAVRO_HOME"); }

    // Writes a file under the test's home and returns its URL.
    static URL writeFile(const std::string& name, const std::string& contents) {
        auto path = home() + "/files/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << contents;
        return URL::fileURL(path);
    }

    // Waits until the engine has processed `count` hand-offs.
    bool waitForProcessing(int count = 1) {
        return platform::testing::runMainLoopUntil([&] { return recorder->processingEnded >= count; });
    }
    // Lets every block that is already queued for the main thread run.
    static void settle() {
        platform::testing::runMainLoopUntil([] { return false; }, 0.05);
    }

    // Makes Info.plist say this build updates itself; must run before the bundle is first read.
    static void useDirectDistributionBuild() {
        auto resources = home() + "/resources";
        std::filesystem::create_directories(resources);
        std::ofstream(resources + "/Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.quarnby.Tavro-4</string>
<key>QXBuildType</key><string>direct</string>
<key>QXProductWebPage</key><string>https://tavro.example/</string>
</dict></plist>)";
        ::setenv("TAVRO_RESOURCES", resources.c_str(), 1);
    }

    std::shared_ptr<platform::testing::RecordingLogSink> log;
    std::shared_ptr<frameworks::testing::TestMessageSource> messages;
    std::shared_ptr<CountingUpdateChannel> updateChannel;
    std::shared_ptr<LinkRecorder> recorder;
};

// A CSV list with one direct link, one image link and one page no downloader takes.
inline std::string threeRecordCSV(const std::string& path = "") {
    return "title,url,path\n"
           "Clip,https://example.com/clip.mp4," +
           path +
           "\n"
           "Photo,https://example.com/photo.PNG,\n"
           "Page,https://example.com/watch?v=1,\n";
}

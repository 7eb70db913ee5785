#pragma once

#include <AppKit/NSApplication.h>
#include <Foundation/UserDefaults.h>
#include <QXCore/QXPreferences.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/ManualClock.h>
#include <testing/ScriptedPresenter.h>
#include <testing/TestUpdateChannel.h>

#include <gtest/gtest.h>

#include <filesystem>

// A download that only holds the state a test gives it.
class StubDownloader final : public QXDownloader {
public:
    explicit StubDownloader(State state)
        : QXDownloader(*URL::fromString("https://example.com/stub.mp4"), {}) {
        didUpdateState(state);
    }
    void setState(State state) { didUpdateState(state); }

protected:
    std::string typeName() const override { return "StubDownloader"; }
    void beginTransfer() override {}
    void interruptTransfer(Interruption) override { didPause(); }
};

// A user who met the introduction at an earlier launch: launching asks nothing of it.
inline void markIntroductionShown() {
    UserDefaults::standard()->set(PropertyListValue(true), "QXTavro4FirstLaunch");
}

// Manual time, a scripted person at the keyboard, and a queue that starts nothing by itself.
struct AppTest : ::testing::Test {
    void SetUp() override {
        clock = platform::testing::ManualClock::install();
        presenter = platform::testing::ScriptedPresenter::install();
        updates = frameworks::testing::TestUpdateChannel::install();
        QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    }
    void TearDown() override { EXPECT_TRUE(presenter->unusedAnswers().empty()); }

    std::shared_ptr<StubDownloader> queueDownload(QXDownloader::State state) {
        auto downloader = std::make_shared<StubDownloader>(state);
        QXDownloadsController::shared()->addDownloaders({downloader});
        return downloader;
    }

    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
    std::shared_ptr<frameworks::testing::TestUpdateChannel> updates;
};

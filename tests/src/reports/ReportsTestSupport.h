#pragma once

#include "QXAppDelegate.h"

#include <Foundation/DispatchQueue.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/MainLoopWait.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// A download that holds whatever state, error, progress and file a test gives it.
class FakeDownloader final : public QXDownloader {
public:
    explicit FakeDownloader(std::string link = "https://example.com/clip.mp4")
        : QXDownloader(*URL::fromString(link), {}) {}

    static std::shared_ptr<FakeDownloader> failed(QXError::ErrorType type) {
        auto downloader = std::make_shared<FakeDownloader>();
        downloader->finish(QXError{type, "failed"});
        return downloader;
    }
    void finish(std::optional<QXError> error) { didFinish(std::move(error)); }
    void setState(State state) { didUpdateState(state); }
    void setProgress(Progress progress) { didUpdateProgress(progress); }
    void setFile(const URL& file) { didChooseFileURL(file); }

protected:
    std::string typeName() const override { return "FakeDownloader"; }
    void beginTransfer() override {}
    void interruptTransfer(Interruption) override { didPause(); }
};

inline std::shared_ptr<QXAppDelegate> wokenDelegate() {
    auto delegate = QXAppDelegate::make();
    delegate->awakeFromNib();
    return delegate;
}

// Waits in real time, without running the main loop, for work of other threads.
inline bool waitOffMainLoop(const std::function<bool()>& condition, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Runs the main queue up to a block enqueued now, `turns` times: work that hops to the
// main queue once per turn has then run.
inline void settleMainQueue(int turns = 2) {
    for (int turn = 0; turn < turns; ++turn) {
        auto reached = std::make_shared<std::atomic<bool>>(false);
        DispatchQueue::main().async([reached] { *reached = true; });
        EXPECT_TRUE(platform::testing::runMainLoopUntil([&] { return reached->load(); }));
    }
}

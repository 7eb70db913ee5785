/*
 * Supplies the download and the observer that progress and queue tests drive by hand. The download
 * passes each value the test sets to the reporting methods of its base class, so observers hear of
 * it with no transfer behind it. The observer turns each callback into a line of text in a log
 * that several observers can share, so comparing one vector checks both what was reported and in
 * what order.
 */
#pragma once

#include "ui/main_window/QXProgressManager.h"

#include <memory>
#include <string>
#include <vector>

// A download whose state, progress and file the test sets; it transfers nothing.
class TestDownloader final : public QXDownloader {
public:
    static std::shared_ptr<TestDownloader> make(const std::string& name = "clip.mp4");

    void setState(State state) { didUpdateState(state); }
    void setProgress(std::int64_t completed, std::int64_t total) { didUpdateProgress({completed, total, 0}); }
    void setFile(const std::string& path) { didChooseFileURL(URL::fileURL(path)); }
    // Ends the download with an error; succeed() ends it through the same call with none, so the
    // error alone tells the two outcomes apart.
    void fail(QXError::ErrorType kind) { didFinish(QXError{kind, "failed"}); }
    void succeed() { didFinish(std::nullopt); }
    void makeLive() {
        setSelectedQuality(
            std::make_shared<QXVideoQuality>(std::nullopt, QXVideoQuality::Format::ts, 0, 0, 0, true));
    }

    explicit TestDownloader(URL url) : QXDownloader(std::move(url), QXDownloadQualities::empty()) {}

protected:
    std::string typeName() const override { return "TestDownloader"; }
    // Empty, so the download itself brings no progress and no end; the test does that with the
    // calls above.
    void beginTransfer() override {}
    void interruptTransfer(Interruption) override {}
};

// Hears every kind of observer event and writes each as one line into a shared log, so
// the order across observers shows.
class RecordingObserver final : public QXDownloaderProgressObserver,
                                public QXQueueStateObserver,
                                public QXLinkProcessingProgressObserver,
                                public QXOverallProgressObserver,
                                public std::enable_shared_from_this<RecordingObserver> {
public:
    // The log must not be null, because record() writes through it without a check.
    RecordingObserver(std::string name, std::shared_ptr<std::vector<std::string>> log)
        : name(std::move(name)), log(std::move(log)) {}

    void downloaderDidBegin(const std::shared_ptr<QXDownloader>&) override { record("begin"); }
    void downloaderDidFinish(const std::shared_ptr<QXDownloader>&) override { record("finish"); }
    void downloaderDidUpdateMetadata(const std::shared_ptr<QXDownloader>&,
                                     const QXDownloader::Metadata&) override {
        record("metadata");
    }
    void downloaderDidUpdateProgress(const std::shared_ptr<QXDownloader>&,
                                     const QXDownloader::Progress&) override {
        record("progress");
    }
    void downloaderDidUpdateState(const std::shared_ptr<QXDownloader>&, QXDownloader::State state) override {
        // Logs the numeric value of the state, so expected lines depend on the order of the
        // enumerators.
        record("state " + std::to_string(static_cast<int>(state)));
    }
    void queueDidAddDownloader(const std::shared_ptr<QXDownloader>& downloader) override;
    void queueDidRemoveDownloader(const std::shared_ptr<QXDownloader>&) override { record("queue remove"); }
    void queueDidFinishDownload(const std::shared_ptr<QXDownloader>&) override { record("queue finish"); }
    void linkProcessingDidBegin() override { record("links begin"); }
    void linkProcessingDidEnd(const std::vector<QXDownloadsController::ProcessedURL>& failed) override {
        record("links end " + std::to_string(failed.size()));
    }
    void setOverallProgress(double progress) override {
        // The value goes into its own vector and the log line stays a plain "overall", which keeps
        // fractions out of the comparisons of order.
        overallProgress.push_back(progress);
        record("overall");
    }

    // When set, an added download gets this observer as its per-download observer, as a
    // queue controller does.
    bool followsAddedDownloads = false;
    std::vector<double> overallProgress;
    std::string name;
    std::shared_ptr<std::vector<std::string>> log;

private:
    // With the name "a", a begin is logged as "a: begin"; with an empty name it is just "begin".
    void record(const std::string& event) { log->push_back(name.empty() ? event : name + ": " + event); }
};

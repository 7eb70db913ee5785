#pragma once

#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXQueueStore.h>

#include <httplib.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback HTTP server that serves one body under several behaviours:
//   /range/<name>      with Content-Length and range support
//   /norange/<name>    chunked, without ranges
//   /drop/<name>       the first answer to a range request breaks off after an eighth;
//                      later ones honour ranges
//   /gate/<name>       sends half, then waits until open() before sending the rest
//   /missing/<name>    404
//   /named/<name>      with a Content-Disposition header naming the file `disposition`
class TestServer {
public:
    explicit TestServer(std::string body);
    ~TestServer();

    std::string url(const std::string& path) const;
    const std::string& body() const { return _body; }
    // The Range headers the server received, in order ("" for none).
    std::vector<std::string> ranges() const;
    void open();
    bool halfSent() const { return _halfSent.load(); }

    std::string disposition = "attachment; filename=\"served.mp4\"";

private:
    void serve(const httplib::Request& request, httplib::Response& response, bool gated);

    std::string _body;
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::condition_variable _gate;
    bool _open = false;
    std::atomic<bool> _halfSent = false;
    std::atomic<int> _dropRequests = 0;
    std::vector<std::string> _ranges;
};

// A site on loopback: "/page" embeds two sizes of one video ("/v1080.mp4", "/v480.mp4")
// with a WebVTT track ("/subs.vtt") and a poster ("/poster.jpg"), titled "My Clip";
// "/stream" is a file served as video under a name that says nothing; "/empty" a page
// without media.
class MediaSite {
public:
    MediaSite();
    ~MediaSite();
    URL url(const std::string& path) const;

    std::map<std::string, std::string> files;
    std::string page;

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
};

// A small JPEG image, 8 by 6.
std::string jpegBytes();

// The WebVTT track of the site.
extern const char* const mediaSiteWebVTT;

// Records every delegate event as a line of text, in the order delivered.
class RecordingDelegate final : public QXDownloadsControllerDelegate {
public:
    std::vector<std::string> events;
    std::vector<QXProcessedURL> failedLinks;
    int progressEvents = 0;
    bool mainThreadOnly = true;

    void downloadsControllerDownloaderDidBegin(QXDownloadsController&, const std::shared_ptr<QXDownloader>&) override;
    void downloadsControllerDownloaderDidFinish(QXDownloadsController&, const std::shared_ptr<QXDownloader>&) override;
    void downloadsControllerDownloaderDidUpdateMetadata(QXDownloadsController&, const std::shared_ptr<QXDownloader>&,
                                                        const QXDownloader::Metadata&) override;
    void downloadsControllerDownloaderDidUpdateProgress(QXDownloadsController&, const std::shared_ptr<QXDownloader>&,
                                                        const QXDownloader::Progress&) override;
    void downloadsControllerDownloaderDidUpdateState(QXDownloadsController&, const std::shared_ptr<QXDownloader>&,
                                                     QXDownloader::State) override;
    void downloadsControllerDidAddDownloader(QXDownloadsController&, const std::shared_ptr<QXDownloader>&) override;
    void downloadsControllerDidRemoveDownloader(QXDownloadsController&, const std::shared_ptr<QXDownloader>&) override;
    void downloadsControllerWillStartProcessingLinks(QXDownloadsController&) override;
    void downloadsControllerDidEndProcessingLinks(QXDownloadsController&, const std::vector<QXProcessedURL>&) override;

    std::size_t count(const std::string& event) const;
    // Whether `expected` occurs in `events` in this order (other events may come between).
    bool containsInOrder(const std::vector<std::string>& expected) const;

private:
    void record(std::string event);
};

std::string sha256(const std::string& bytes);
std::string readFile(const std::string& path);
// The names in a folder, sorted; none when it does not exist.
std::vector<std::string> folderContents(const std::string& folder);
// A body of `size` bytes that is not the same from block to block.
std::string makeBody(std::size_t size);
// Whether the queue holds `downloader` in state 6.
bool isFinished(const std::shared_ptr<QXDownloader>& downloader);
// Waits (running the main loop) until the engine's queue has `count` downloads that all finished.
bool waitUntilAllFinished(QXDownloadsController& controller, std::size_t count, double seconds = 30);
// Starts this test executable again to run the one test `test` ("Suite.Name"), with
// these "NAME=value" variables added to the environment; its pid, or 0.
pid_t spawnChildTest(const std::string& test, std::vector<std::string> variables);
// A child that downloads `link` in this test's TAVRO_HOME until it is killed
// (EngineChild.DownloadsUntilKilled).
pid_t spawnEngineChild(const std::string& link);
// The downloads the queue's store holds, in queue order, as another process would read them.
std::vector<QXQueueRecord> storedRecords();
// The stored record of one download, if there is one.
std::optional<QXQueueRecord> storedRecord(const std::string& uuid);

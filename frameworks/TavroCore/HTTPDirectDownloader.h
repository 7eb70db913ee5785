#pragma once

#include <TavroCore/QXDownloader.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// Fetches one file over http, https or file with libcurl, on a thread of its own. The
// file is written under "<name>.part" beside its destination and renamed when complete;
// after an interruption (a pause, a dropped connection, the end of the process) it
// continues with a range request when the server allows it.
class HTTPDirectDownloader final : public QXDownloader {
public:
    HTTPDirectDownloader(URL url, QXDownloadQualities qualities);
    HTTPDirectDownloader(URL url, QXDownloadQualities qualities, std::string uuid);

    // Logs what the class would work from: itself, the link, the source's format and the
    // links in the source.
    static void performTest(const URL& url, const std::string& source, QXParsedSource::Format format);

protected:
    std::string typeName() const override { return "HTTPDirectDownloader"; }
    void beginTransfer() override;
    void interruptTransfer(Interruption interruption) override;
    void discardPartialFile() override;
    // A direct link stays valid: a restored download needs no new preparation.
    bool preparesAgainAfterRestore() const override { return false; }

private:
    struct Attempt;
    enum class Outcome { completed, interrupted, transient, restartWithoutRange, failed };

    void run(std::uint64_t generation);
    Outcome attempt(std::uint64_t generation, const std::string& folder, bool withoutRange,
                    std::optional<QXError>& error, std::int64_t& bytesWritten);
    bool isInterrupted(std::uint64_t generation) const;

    std::mutex _transferMutex; // held by the worker for its whole run
    // Guards whether a worker runs, so that a discarded partial file is deleted after it.
    mutable std::mutex _fileMutex;
    bool _workerActive = false;
    bool _discardWhenDone = false;

    std::atomic<std::uint64_t> _generation = 0;
    std::atomic<int> _interruption = 0;
    std::mutex _waitMutex;
    std::condition_variable _wake;
};

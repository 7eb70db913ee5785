#pragma once

#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXFileTransfer.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QXPostprocessor;

// A download of one file: fetched over http, https or file with libcurl on a thread of its
// own into "<name>.part" beside its destination and renamed when complete; after an
// interruption (a pause, a dropped connection, the end of the process) it continues with a
// range request when the server allows it. Then its subtitles are saved beside it and it
// is postprocessed (state 5) as its option says. Every step is recorded before it is taken.
class QXFileDownloader : public QXDownloader {
protected:
    QXFileDownloader(URL url, QXDownloadQualities qualities);
    QXFileDownloader(URL url, QXDownloadQualities qualities, std::string uuid);

    // What is fetched: the selected quality's file, else the link itself.
    virtual URL transferURL() const;
    // The name a file takes when nothing better is known (the link's last path component).
    virtual std::string fallbackFileName() const;
    // Whether the file is named after the download's title rather than the served name.
    virtual bool namesFileAfterTitle() const { return false; }

    // Readies what the transfer needs, before the file is named (a stream reads its
    // playlist); an error ends the download. Runs on the download's worker.
    virtual std::optional<QXError> willBeginTransfer(std::uint64_t) { return std::nullopt; }
    // Fetches the file into its recorded partial file, blocking the worker; an interruption
    // (interruptTransfer) ends it with `interrupted`, keeping what is on disk.
    virtual QXFileTransfer::Result transferFile(std::uint64_t generation, const std::string& partialPath);

    void beginTransfer() override;
    void interruptTransfer(Interruption interruption) override;
    void discardPartialFile() override;
    bool hasWorkAfterDownload() const override;
    // Whether the run of `generation` was interrupted or superseded.
    bool isInterrupted(std::uint64_t generation) const;

private:
    void run(std::uint64_t generation);
    // Names a fresh download's file in the folder (numbered when taken), records it and
    // creates its partial file.
    std::optional<QXError> chooseFile(const std::string& folder);
    // Subtitles and postprocessing, once the file is complete; the error that ends the
    // download, if any.
    std::optional<QXError> finishDownloadedFile(std::uint64_t generation);
    std::vector<QXSubtitleQualityRef> subtitlesToSave() const;
    // Saves one track under `name` in `folder` (numbered when taken); its path, or none.
    std::optional<std::string> saveSubtitle(const QXSubtitleQuality& track, const std::string& folder,
                                            const std::string& name);
    void saveSubtitles(const URL& mediaFile);
    std::optional<QXError> saveSubtitlesOnly(const std::string& folder);
    std::optional<QXError> postprocess(std::uint64_t generation, const URL& mediaFile);

    std::mutex _transferMutex; // held by the worker for its whole run
    // Guards whether a worker runs, so that a discarded partial file is deleted after it.
    mutable std::mutex _fileMutex;
    bool _workerActive = false;
    bool _discardWhenDone = false;
    std::shared_ptr<QXFileTransfer> _transfer;
    std::shared_ptr<QXPostprocessor> _postprocessor;

    std::atomic<std::uint64_t> _generation = 0;
    std::atomic<int> _interruption = 0;
};

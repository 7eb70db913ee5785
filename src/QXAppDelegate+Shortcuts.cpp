/*
 * Answers the download intents that arrive from Shortcuts. applicationHandlerFor returns a handler
 * for the two known intent types; its handle methods draw the links from the intent and pass them
 * to _handle, which queues what it can build a downloader for and leaves the rest to link
 * processing. The outcome returns through a callback, which each handle method turns into the
 * response type of its intent.
 */
#include "QXAppDelegate.h"

#include "intents/QXDownloadURLsInTextIntent.h"
#include "intents/QXDownloadURLsIntent.h"

#include <QXCore/QXLog.h>
#include <TavroCore/QXCompletedDownloadsController.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/String+URLs.h>

#include <algorithm>

// Serves both download intents; one instance per request, holding nothing between them.
class QXAppDelegate::DownloadURLsHandler final : public NSObject,
                                                 public QXDownloadURLsIntentHandling,
                                                 public QXDownloadURLsInTextIntentHandling {
public:
    void handle(const std::shared_ptr<QXDownloadURLsIntent>& intent,
                QXDownloadURLsIntentHandling::Completion completion) override {
        using Code = QXDownloadURLsIntentResponseCode;
        auto urls = intent->urls();
        if (!urls || urls->empty())
            return completion(QXDownloadURLsIntentResponse::make(Code::failure, std::nullopt));
        // Capturing by reference works because _handle calls this before it returns. If it ever
        // answered later, completion would have to be captured by value.
        _handle(*urls, intent->postprocessing(), destinationURL(intent->destination()), [&](Outcome outcome) {
            auto response = QXDownloadURLsIntentResponse::make();
            response->setCode(outcome == Outcome::queued ? Code::success : Code::inProgress);
            response->setUserActivity(std::nullopt);
            completion(response);
        });
    }

    void handle(const std::shared_ptr<QXDownloadURLsInTextIntent>& intent,
                QXDownloadURLsInTextIntentHandling::Completion completion) override {
        using Code = QXDownloadURLsInTextIntentResponseCode;
        auto text = intent->text();
        if (!text)
            return completion(QXDownloadURLsInTextIntentResponse::make(Code::failure, std::nullopt));
        // Only missing text is a failure. Text without links gives an empty list, for which 0
        // built plus 0 skipped equals 0 links, so the outcome is queued.
        _handle(allURLs(*text), intent->postprocessing(), destinationURL(intent->destination()),
                [&](Outcome outcome) {
                    auto response = QXDownloadURLsInTextIntentResponse::make();
                    response->setCode(outcome == Outcome::queued ? Code::success : Code::inProgress);
                    response->setUserActivity(std::nullopt);
                    completion(response);
                });
    }

private:
    // queued: every link was skipped or queued as a downloader; processing: the others
    // went to the engine's link processing.
    enum class Outcome { queued, processing };

    static std::optional<URL> destinationURL(const std::shared_ptr<INFile>& destination) {
        return destination ? destination->fileURL() : std::nullopt;
    }

    void _handle(const std::vector<URL>& urls, QXPostprocessing postprocessing,
                 const std::optional<URL>& customDestination,
                 const std::function<void(Outcome)>& completion) {
        // Converts by number, so both enumerations must keep the same values for the same options.
        auto option = static_cast<QXDownloader::PostProcessingOption>(postprocessing);
        std::size_t skipped = 0;
        std::vector<std::shared_ptr<QXDownloader>> built;
        for (const auto& url : urls) {
            if (QXCompletedDownloadsController::shared()->shouldSkipDownload(url)) {
                ++skipped;
                continue;
            }
            auto downloaderClass = QXDownloader::downloaderClass(url);
            // A link without a downloader class is counted neither as skipped nor as built, and
            // this gap is what the comparison below detects.
            if (!downloaderClass)
                continue;
            auto downloader = downloaderClass->make(url, QXDownloadQualities::empty());
            downloader->setPostprocessingOption(option);
            downloader->setCustomDestinationFolderURL(customDestination);
            built.push_back(downloader);
        }
        QXDownloadsController::shared()->addDownloaders(built);
        // With five links, one skipped and three built, 4 differs from 5, so two links go on to
        // link processing: the skipped one and the one without a class.
        if (built.size() + skipped == urls.size())
            return completion(Outcome::queued);
        // Skipped links go along too: they have no built downloader.
        std::vector<URL> remaining;
        for (const auto& url : urls)
            if (std::none_of(built.begin(), built.end(), [&](const auto& d) { return d->url() == url; }))
                remaining.push_back(url);
        QXDownloadsController::shared()->processLinks(remaining, customDestination, option);
        completion(Outcome::processing);
    }
};

// A null result tells the system that the application does not handle this intent.
std::shared_ptr<NSObject> QXAppDelegate::applicationHandlerFor(NSApplication&,
                                                               const std::shared_ptr<INIntent>& intent) {
    QXLog([&] { return "Received intent: " + intent->description(); });
    if (std::dynamic_pointer_cast<QXDownloadURLsIntent>(intent) ||
        std::dynamic_pointer_cast<QXDownloadURLsInTextIntent>(intent))
        return std::make_shared<DownloadURLsHandler>();
    return nullptr;
}

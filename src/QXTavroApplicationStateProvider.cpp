/*
 * Gathers the application's state into a list of titled items for a support report. stateItems
 * reads the shared downloads controller, the integration registry, the extraction engine and the
 * settings file afresh on each call, and appends what it finds to the general items of the base
 * class. describe renders one download as an indented block, using the helpers above it for state,
 * error and debug details, and stateItems joins those blocks into a single item. Nothing is cached
 * between calls.
 */
#include "QXTavroApplicationStateProvider.h"

#include <TavroCore/CustomIntegrationRegistry.h>
#include <TavroCore/UGECore.h>

#include <Foundation/FileManager.h>
#include <Foundation/Paths.h>
#include <QXCore/QXAppSetup.h>
#include <QXCore/QXLocalizationCenter.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXDownloadsController.h>

#include <ctime>

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a state added
// later. A value outside the enumerators falls through to "unknown".
std::string stateName(QXDownloader::State state) {
    switch (state) {
    case QXDownloader::State::preparing:
        return "preparing";
    case QXDownloader::State::prepared:
        return "prepared";
    case QXDownloader::State::queuedForPreparation:
        return "queuedForPreparation";
    case QXDownloader::State::paused:
        return "paused";
    case QXDownloader::State::downloading:
        return "downloading";
    case QXDownloader::State::postprocessing:
        return "postprocessing";
    case QXDownloader::State::finished:
        return "finished";
    }
    return "unknown";
}

// Gives the enumerator's own spelling, not a localized message, so reports read the same in each
// language. "unknown" stands both for that enumerator and for a value that matches no case.
std::string errorName(QXError::ErrorType type) {
    switch (type) {
    case QXError::ErrorType::unknown:
        return "unknown";
    case QXError::ErrorType::unsupportedURL:
        return "unsupportedURL";
    case QXError::ErrorType::noMediaFound:
        return "noMediaFound";
    case QXError::ErrorType::extractionFailed:
        return "extractionFailed";
    case QXError::ErrorType::httpError:
        return "httpError";
    case QXError::ErrorType::network:
        return "network";
    case QXError::ErrorType::insufficientDiskSpace:
        return "insufficientDiskSpace";
    case QXError::ErrorType::fileWriteFailed:
        return "fileWriteFailed";
    case QXError::ErrorType::accessDenied:
        return "accessDenied";
    case QXError::ErrorType::fileNotFound:
        return "fileNotFound";
    case QXError::ErrorType::worthTryingAgain:
        return "worthTryingAgain";
    case QXError::ErrorType::postprocessingFailed:
        return "postprocessingFailed";
    case QXError::ErrorType::destinationFolderUnavailable:
        return "destinationFolderUnavailable";
    case QXError::ErrorType::cancelled:
        return "cancelled";
    case QXError::ErrorType::connectionInterrupted:
        return "connectionInterrupted";
    case QXError::ErrorType::loginRequired:
        return "loginRequired";
    case QXError::ErrorType::openedInUserGuidedExtraction:
        return "openedInUserGuidedExtraction";
    case QXError::ErrorType::drmProtected:
        return "drmProtected";
    case QXError::ErrorType::requiresNewerOS:
        return "requiresNewerOS";
    }
    return "unknown";
}

// What support needs to retrace a download: where it writes and how it was set up.
std::string downloadDebugInfo(const QXDownloader& downloader) {
    // Progress is fetched once, so that both byte counts come from the same reading.
    auto progress = downloader.progress();
    auto file = downloader.fileURL();
    // Missing values stay visible: without a file or a known total the text starts "file: nil,
    // bytes: 512/?". Postprocessing and priority appear as the raw numbers of their enums.
    return "file: " + (file ? file->path() : std::string("nil")) +
           ", bytes: " + std::to_string(progress.completedBytes) + "/" +
           (progress.totalBytes ? std::to_string(*progress.totalBytes) : std::string("?")) +
           ", postprocessing: " + std::to_string(static_cast<int>(downloader.postprocessingOption())) +
           ", priority: " + std::to_string(static_cast<int>(downloader.priority()));
}

// The date in the user's short style, without the time.
std::string shortDate(const Date& date) {
    auto seconds = static_cast<std::time_t>(date.timeIntervalSince1970());
    std::tm local{};
    // Converts to the local time zone, so the day shown can differ from the UTC day. localtime_r
    // fills the caller's struct and does not share a static buffer between threads.
    localtime_r(&seconds, &local);
    char buffer[64];
    // %x follows the process's LC_TIME locale; in the "C" locale 9 March 2024 reads "03/09/24".
    std::strftime(buffer, sizeof buffer, "%x", &local);
    return buffer;
}

} // namespace

// The first line identifies the download and each further field starts with a newline and a tab,
// which keeps the block together when several are joined. Referrer and error lines appear only
// when there is such a value. A download half done shows as "State: downloading [0.50]".
std::string QXTavroApplicationStateProvider::describe(const QXDownloader& downloader) {
    std::string text = "<QXDownloader " + downloader.uuid() + " \"" + downloader.displayName() + "\">";
    text += "\n\t" + downloader.url().absoluteString();
    if (auto referer = downloader.refererURL())
        text += "\n\tReferred from: " + referer->absoluteString();
    // "%0.2f" through QXFormat, which writes numbers the same in every locale.
    text += "\n\tState: " + stateName(downloader.state()) + " [" +
            QXFormat("%0.2f", std::vector<QXFormatArgument>{downloader.progress().fractionCompleted()}) + "]";
    if (auto error = downloader.error())
        text += "\n\tError: " + errorName(error->type);
    text += "\n\tDebug Info: " + downloadDebugInfo(downloader);
    return text;
}

std::vector<QXApplicationStateItem> QXTavroApplicationStateProvider::stateItems() const {
    auto controller = QXDownloadsController::shared();
    auto downloaders = controller->downloaders();
    std::vector<std::string> texts;
    // The descriptions are made up front and placed in the list near the end, after the queue
    // items.
    for (const auto& downloader : downloaders)
        texts.push_back(describe(*downloader));

    std::vector<QXApplicationStateItem> items;
    auto settingsFile = platform::Paths::preferencesDirectory() + "/" + QXAppSetup::application() + ".plist";
    // If the attributes can't be read, as when no settings file has been written yet, the item is
    // left out and the rest of the report still appears.
    try {
        auto created = FileManager::defaultManager()->attributesOfItem(settingsFile).creationDate;
        items.push_back({"Preferences File Creation", shortDate(created), false});
    } catch (const NSError&) {
    }

    auto integrations = CustomIntegrationRegistry::shared()->availableIntegrations();
    if (integrations.empty()) {
        items.push_back({"Custom Integrations", "None", false});
    } else {
        // Each integration goes on its own tabbed line, the pattern in quotes so that spaces at
        // its ends can be seen. The last member of an item is true here for values that span lines
        // and false for those on one line.
        std::string value;
        for (const auto& integration : integrations)
            value += "\n\t" + integration->name + ": '" + integration->urlRegex + "'";
        items.push_back({"Custom Integrations", value, true});
    }

    for (auto& item : QXDownloadsController::shared()->applicationStateItemsDescribingQueues())
        items.push_back(std::move(item));

    if (texts.empty()) {
        items.push_back({"Downloaders", "None", false});
    } else {
        std::string value;
        // One newline sets the first block below the title and a blank line parts the others: A
        // and B become "\nA\n\nB".
        for (const auto& text : texts)
            value += (value.empty() ? "\n" : "\n\n") + text;
        items.push_back({"Downloaders", value, true});
    }

    // Inserting at the second place is valid because the list already holds at least the
    // integrations and downloaders items, which are added even when there is nothing to list.
    // Moving this step up would break that.
    if (auto page = UGECore::shared()->currentURL())
        items.insert(items.begin() + 1, {"User-Guided Extraction URL", page->absoluteString(), false});

    // The qualified call runs the base version; an unqualified one would recurse. Its items come
    // first in the report.
    auto result = QXBasicApplicationStateProvider::stateItems();
    result.insert(result.end(), items.begin(), items.end());
    return result;
}

/*
 * Collects links from a pasteboard and hands them to the download controller. One source is used
 * per pasteboard, in the order link, file, plain string, and a file is read as a web location, a
 * CSV or XML list, or text. Links gather in one vector that goes on to processURLs(). List files
 * bypass it: their downloads are queued during extraction and only counted, and the count travels
 * by reference so that handlePasteboardContent() can report success when a list left no links
 * behind.
 */
#include "ui/util/QXDragOperationProcessor.h"

#include "QXAppDelegate.h"
#include "ui/import/ImportFromFileViewController.h"
#include <QXCore/URL+QXRedaction.h>
#include "ui/warnings/SiteWarningView.h"

#include <AppKit/NSAlert.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/FileManager.h>
#include <Foundation/NSDataDetector.h>
#include <Foundation/PropertyList.h>
#include <Foundation/StringEncoding.h>
#include <QXCore/QXAppSetup.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/QXMessageCenter.h>
#include <SornelUI/QXPreferences+SornelUI.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/String+URLs.h>

#include <algorithm>
#include <cctype>

namespace {

std::string lowercased(std::string text) {
    // The parameter is unsigned because std::tolower is undefined for negative values, which bytes
    // from 0x80 up would have as a signed char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A list's records become downloads here and go to the queue directly; the count of
// downloads is what the caller learns.
std::size_t queueList(const URL& file, const std::string& extension) {
    std::vector<ImportFromFileViewController::URLToImport> records;
    // Parsing is complete before a download is made, so a list that fails here has queued nothing
    // and counts as 0.
    try {
        ImportFromFileViewController::Parser parser{file};
        records = extension == "csv" ? parser._importsInCSV(file) : parser._importsInXML(file);
    } catch (const NSError& error) {
        QXLog("Ignoring " + file.absoluteString() + " due to error: " + error.localizedDescription());
        return 0;
    }
    std::vector<std::shared_ptr<QXDownloader>> downloaders;
    // A record that yields no downloader is skipped and not counted: three records of which one
    // yields none return 2. Each record's settings are applied before its download joins the
    // queue.
    for (const auto& record : records)
        if (auto downloader = record._downloader()) {
            record._apply(*downloader);
            downloaders.push_back(downloader);
        }
    QXDownloadsController::shared()->addDownloaders(downloaders);
    return downloaders.size();
}

} // namespace

bool QXDragOperationProcessor::handlePasteboardContent(const NSPasteboard& pasteboard) const {
    QXLog("Processing " + pasteboard.description());
    std::size_t listDownloads = 0;
    auto urls = _extractURLs(pasteboard, listDownloads);
    if (urls && !urls->empty()) {
        QXLog(
            [&] { return "Found " + std::to_string(urls->size()) + " URLs: " + redactedDescription(*urls); });
        bool processed = processURLs(*urls);
        return processed || listDownloads > 0;
    }
    // Reached when extraction gave no links. The list's downloads are already queued, so there is
    // nothing left to hand on.
    if (listDownloads > 0) {
        QXLog("Found {} downloads in a link list.", listDownloads);
        return true;
    }
    // Sizes only: the pasteboard may hold a copied password.
    QXLog([&] {
        auto types = pasteboard.types();
        std::string line = "Found nothing. ";
        if (!types)
            return line + "nil";
        std::string names;
        for (const auto& type : *types)
            names += (names.empty() ? "" : ", ") + type.rawValue;
        line += "[" + names + "]";
        for (const auto& type : *types) {
            auto data = pasteboard.data(type);
            line += "\n\t" + type.rawValue + ": " + (data ? std::to_string(data->size()) + " bytes" : "nil");
        }
        return line;
    });
    return false;
}

std::optional<std::vector<URL>> QXDragOperationProcessor::extractURLs(const NSPasteboard& pasteboard) const {
    // The count is dropped here. For a pasteboard with only a list file the caller gets no links,
    // although the list's downloads have been queued.
    std::size_t listDownloads = 0;
    return _extractURLs(pasteboard, listDownloads);
}

std::optional<std::vector<URL>> QXDragOperationProcessor::_extractURLs(const NSPasteboard& pasteboard,
                                                                       std::size_t& listDownloads) const {
    auto plainString = pasteboard.string(NSPasteboard::PasteboardType::string);
    std::optional<std::string> linkString, filePath;
    // At most one of the two strings is set. Either one rules out the plain string, even if the
    // link or file then yields nothing.
    if (auto url = NSURLFromPasteboard(pasteboard)) {
        if (url->isFileURL())
            filePath = url->path();
        else
            linkString = url->absoluteString();
    }
    if (!linkString && !filePath && !plainString)
        return std::nullopt;

    std::vector<URL> result;
    if (linkString) {
        if (!linkString->empty()) {
            // A link spelled as a file address is read from disk like a dropped file and is not
            // itself handed on as a link.
            if (linkString->starts_with("file://")) {
                if (auto file = URL::fromString(*linkString))
                    _handleFile(*file, result, listDownloads);
            } else if (auto link = URL::fromString(*linkString)) {
                result.push_back(*link);
            }
        }
    } else if (filePath) {
        if (filePath->ends_with(".webloc")) {
            if (auto link = _urlInWebLoc(URL::fileURL(*filePath)))
                result.push_back(*link);
        } else {
            _handleFile(URL::fileURL(*filePath), result, listDownloads);
        }
    } else {
        // Only a text whose first byte lies outside ASCII is cut. "• http…" loses 4 bytes, 3 for
        // the bullet in UTF-8 and 1 for the space, while "see http…" reaches the detector whole.
        std::string text = *plainString;
        // A pasted list item ("• https://…") is cut at its link, so the bullet is not taken as part of it.
        if (!text.empty() && static_cast<unsigned char>(text.front()) >= 0x80)
            if (auto start = text.find("http"); start != std::string::npos)
                text.erase(0, start);
        // Held in an optional because the constructor can throw. It then stays empty, which
        // selects the fallbacks below.
        std::optional<NSDataDetector> detector;
        try {
            detector.emplace(NSTextCheckingResult::link);
        } catch (const NSError& error) {
            QXLog("Failed to use data detector: " + error.localizedDescription());
        }
        // The fallbacks depend on the detector being absent, not on its finding nothing. Without
        // it the text is first tried as a single link, and only if that fails is it scanned for
        // links inside it.
        if (detector) {
            for (const auto& match : detector->matches(text))
                if (match.url)
                    result.push_back(*match.url);
        } else if (auto whole = URL::fromString(text)) {
            result.push_back(*whole);
        } else {
            for (auto& link : allURLs(text))
                result.push_back(link);
        }
    }
    // An empty result becomes std::nullopt, so callers see "no links" in the same form as "no
    // usable content".
    if (result.empty())
        return std::nullopt;
    return result;
}

void QXDragOperationProcessor::_handleFile(const URL& file, std::vector<URL>& result,
                                           std::size_t& listDownloads) const {
    // Lowercased so that "LIST.CSV" is taken as a list too. Lists return early, because their
    // links must not also be collected as text.
    auto extension = lowercased(file.pathExtension());
    if (extension == "csv" || extension == "xml") {
        listDownloads += queueList(file, extension);
        return;
    }
    std::string text;
    try {
        // A file that cannot be read within the size limit adds no links, and the error goes no
        // further.
        text = stringWithContentsOfURL(file, maximumTextFileSize);
    } catch (const NSError&) {
        return;
    }
    for (auto& link : allURLs(text))
        result.push_back(link);
}

std::optional<URL> QXDragOperationProcessor::_urlInWebLoc(const URL& url) const {
    PropertyListValue plist;
    try {
        plist = PropertyListSerialization::propertyList(dataContentsOfURL(url));
        // Thrown inside the try block so that a property list of the wrong shape is logged and
        // dropped just like an unreadable file.
        if (!plist.dictionaryValue())
            throw NSError(NSError::CocoaErrorDomain, 4866,
                          "The data isn’t a dictionary of web-location keys.");
    } catch (const NSError& error) {
        QXLog("Can't process " + url.absoluteString() + " due to " + error.localizedDescription());
        return std::nullopt;
    }
    const auto& dictionary = *plist.dictionaryValue();
    // The link is expected as a string under "URL". A missing key or a value of another type gives
    // no link.
    auto found = dictionary.find("URL");
    if (found == dictionary.end() || !found->second.stringValue())
        return std::nullopt;
    return URL::fromString(*found->second.stringValue());
}

bool QXDragOperationProcessor::processURLs(const std::vector<URL>& urls) const {
    // Checked before anything is recorded or queued, so a refused drop leaves both the preference
    // and the queue as they were.
    if (QXMessageCenter::shared()->isSeveralUpdatesBehind()) {
        _showUpdateAlert();
        return false;
    }
    if (urls.empty())
        return false;
    // Set only after the empty check, so the preference records that real links came through.
    QXPreferences::shared()->perform([](QXPreferences& preferences) {
        preferences.setBoolean(true, QXPreferencesSornelUI::dropZoneDidProcessAnyContentKey);
    });
    // After the links are with the engine, on a later turn of the main loop.
    DispatchQueue::main().async([urls] { SiteWarningView::showIfNecessary(urls); });
    // On the main thread this runs before the block queued above. That block holds its own copy of
    // the links, because the caller's vector may be gone by then.
    QXDownloadsController::shared()->processLinks(urls, std::nullopt,
                                                  QXDownloader::PostProcessingOption::followPreference);
    return true;
}

void QXDragOperationProcessor::_showUpdateAlert() const {
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized("You are several updates behind - please, update Tavro first."));
    alert->setInformativeText(Localized("Please, keep Tavro updated - each update brings support for many "
                                        "new websites and improves support for "
                                        "existing ones. If you cannot update for any reason, please "
                                        "redownload Tavro from its webpage (%@). If you "
                                        "have any questions, don't hesitate to contact us using the in-app "
                                        "support dialog accessible via the Support "
                                        "button in the bottom-right corner of the main window.",
                                        QXAppSetup::productWebPage()));
    // Only a directly distributed build offers the update button. In other builds the alert has
    // just "Cancel".
    bool canUpdate = QXAppSetup::buildType() == QXAppSetup::BuildType::directDistribution;
    if (canUpdate)
        alert->addButton(Localized("Update"));
    alert->addButton(Localized("Cancel"));
    // The response tells the button's position, not its title. Without the update button "Cancel"
    // is the first one and gives the same response, so canUpdate has to be tested again.
    if (alert->runModal() == NSAlertFirstButtonReturn && canUpdate)
        if (auto delegate = QXAppDelegate::sharedDelegate())
            delegate->checkForUpdates(nullptr);
}

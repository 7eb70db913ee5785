/*
 * Receives URLs, files and pasteboard contents from the system and routes them to the part of the
 * application that handles them. applicationOpenURLs treats a leading integration file as a
 * special case and passes everything else, one by one, to handlerShouldProcessURL. That method
 * tries its routes from the most specific to the most general and ends at
 * QXDragOperationProcessor, where the two Dock drop methods also lead. Some routes finish later on
 * the main queue, so a return value of true means accepted, not completed.
 */
#include "QXAppDelegate.h"

#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"
#include "ui/import/ImportFromFileViewController.h"
#include "ui/preferences/QXPreferences+UI.h"
#include "ui/preferences/custom_integrations/QXCustomIntegrationsPreferencesBaseViewController.h"
#include "ui/util/QXDragOperationProcessor.h"
#include <QXCore/URL+QXRedaction.h>

#include <AppKit/NSPasteboard.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <QXCore/HelpBookManager.h>
#include <QXCore/QXLog.h>
#include <QXCore/String+QXURLQuery.h>
#include <QXCoreUI/QXPreferencePanesWindowController.h>
#include <Renovo/ZRUpdateProvider.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <TavroCore/QXDownloadsController.h>

#include <algorithm>
#include <cctype>

namespace {

// tolower is defined only for values an unsigned char can hold and for EOF, so each character is
// taken as unsigned char; a negative char from a UTF-8 byte would otherwise be undefined
// behaviour.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A list opened with the application: its downloads are made now and queued a moment later.
void importList(const URL& file, const std::string& extension) {
    std::vector<ImportFromFileViewController::URLToImport> records;
    // A parsing error drops the whole file: it is logged and nothing is queued, even if some
    // records could have been read.
    try {
        ImportFromFileViewController::Parser parser{file};
        records = extension == "csv" ? parser._importsInCSV(file) : parser._importsInXML(file);
    } catch (const NSError& error) {
        QXLog("Ignoring " + file.absoluteString() + " due to error: " + error.localizedDescription());
        return;
    }
    std::vector<std::shared_ptr<QXDownloader>> downloaders;
    // Records that yield no downloader are skipped. The others get their settings through _apply
    // before they are queued, so the queue receives them fully configured and in file order.
    for (const auto& record : records)
        if (auto downloader = record._downloader()) {
            record._apply(*downloader);
            downloaders.push_back(downloader);
        }
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 0.25, [downloaders] {
        QXDownloadsController::shared()->addDownloaders(downloaders);
    });
}

} // namespace

void QXAppDelegate::applicationOpenURLs(NSApplication& application, const std::vector<URL>& urls) {
    platform::assertMainThread();
    QXLog([&] { return "Received URLs: " + redactedDescription(urls); });
    // Only the first URL decides whether the batch is an integration import. This branch returns
    // early, so it also skips the change of activation policy at the end.
    if (!urls.empty() && urls.front().isFileURL() && urls.front().pathExtension() == "tci") {
        // The pane can only be selected once the settings window exists, so it is built here if
        // the user has not opened it yet.
        if (!QXPreferencePanesWindowController::shared())
            setupPreferences();
        auto pane = std::dynamic_pointer_cast<QXCustomIntegrationsPreferencesBaseViewController>(
            QXPreferencePanesWindowController::shared()->selectPane(
                QXCustomIntegrationsPreferencesBaseViewController::identifier));
        if (!pane)
            return;
        QXPreferencePanesWindowController::shared()->showWindow(nullptr);
        pane->importIntegration(urls.front());
        return;
    }
    for (const auto& url : urls)
        handlerShouldProcessURL(url);
    // Applied after all URLs are routed: without a Dock icon the application goes back to being an
    // accessory.
    if (!QXPreferencesUI::showIconInDock())
        application.setActivationPolicy(NSApplication::ActivationPolicy::accessory);
}

bool QXAppDelegate::handlerShouldProcessURL(const URL& url) {
    QXLog([&] { return "Processing URL " + redactedDescription(url); });
    auto& help = HelpBookManager::shared();
    if (help->canHandleURL(url)) {
        help->handleURL(url);
        return true;
    }
    // The dialog opens a second later from the main queue, so this call returns before it is
    // visible.
    if (url.scheme() == "tavro-support") {
        DispatchQueue::main().asyncAfter(DispatchTime::now() + 1.0, [] {
            SRSupportDialogWindowController::shared()->showWindow(nullptr, "", true);
        });
        return true;
    }
    if (url.isFileURL()) {
        // The extension is compared in lower case, so "LIST.CSV" is imported like "list.csv".
        // Other files fall through to the general route at the end.
        auto extension = lowercased(url.pathExtension());
        if (extension == "csv" || extension == "xml") {
            importList(url, extension);
            return true;
        }
    }
    if (url.scheme() == "tavro") {
        auto query = urlQueryDictionary(url.query().value_or(""));
        auto action = query.find("action");
        auto inner = query.find("url");
        if (action != query.end() && action->second == "open_in_uge" && inner != query.end())
            if (auto page = URL::fromString(inner->second)) {
                QXGuidedExtractionWindowController::openURLInUserGuidedExtraction(*page);
                return true;
            }
    }
    QXDragOperationProcessor().processURLs({url});
    return true;
}

void QXAppDelegate::dropStringOnDockIcon(const NSPasteboard& pasteboard, const std::string&, std::string*) {
    QXDragOperationProcessor().handlePasteboardContent(pasteboard);
}

void QXAppDelegate::dropURLsOnDockIcon(const NSPasteboard& pasteboard, const std::string&, std::string*) {
    QXDragOperationProcessor().handlePasteboardContent(pasteboard);
}

void QXAppDelegate::checkForUpdates(const std::shared_ptr<void>& sender) {
    ZRUpdateProvider::shared()->checkForUpdates(sender);
}

/*
 * Runs the import dialog from choosing a file to queuing its downloads. The path control holds the
 * choice: the open panel sets it, an observer on it enables the Import button, and importFile()
 * reads it back. Parsed entries go to _import(), which makes the downloaders, reports the links it
 * skipped and ends the modal session through _close(). A file that cannot be read or yields no
 * entries leaves the window open, so another can be chosen.
 */
#include "ui/import/ImportFromFileViewController.h"

#include <AppKit/NSAlert+Error.h>
#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSWindow.h>
#include <Foundation/Bundle.h>
#include <Foundation/MainThread.h>
#include <QXCore/HelpBookManager.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSAlert+QXCoreUI.h>
#include <QXCoreUI/NSView+QXCoreUI.h>
#include <TavroCore/QXDownloadsController.h>

#include <algorithm>
#include <cctype>

namespace {

// Makes "LIST.CSV" compare equal to "csv". The unsigned char matters because std::tolower is
// undefined for negative values, which non-ASCII bytes are where char is signed.
std::string lowercasedExtension(const URL& url) {
    auto extension = url.pathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Localizes the message but not the informative text, which may be a list of links; callers
// localize that themselves where needed. Blocks until the alert is dismissed.
void showAlert(const std::string& message, const std::string& informative) {
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized(message));
    alert->setInformativeText(informative);
    addOKButton(*alert);
    alert->runModal();
}

} // namespace

void ImportFromFileViewController::loadView() {
    auto view = std::make_shared<NSView>(NSMakeRect(0, 0, 480, 140));
    auto pathControl = std::make_shared<NSPathControl>();
    pathControl->setFrame(NSMakeRect(20, 80, 340, 24));
    auto chooseButton = std::make_shared<NSButton>("Choose...");
    chooseButton->setFrame(NSMakeRect(370, 78, 90, 28));
    auto helpButton = std::make_shared<NSButton>("?");
    helpButton->setFrame(NSMakeRect(20, 20, 24, 24));
    auto cancelButton = std::make_shared<NSButton>("Cancel");
    cancelButton->setKeyEquivalent("\033");
    cancelButton->setFrame(NSMakeRect(270, 18, 90, 28));
    auto importButton = std::make_shared<NSButton>("Import");
    importButton->setKeyEquivalent("\r");
    // No file is chosen yet; the observer set up in viewDidLoad() enables the button once there is
    // one.
    importButton->setEnabled(false);
    importButton->setFrame(NSMakeRect(370, 18, 90, 28));
    for (const auto& control : std::vector<std::shared_ptr<NSView>>{pathControl, chooseButton, helpButton,
                                                                    cancelButton, importButton})
        view->addSubview(control);
    _controls = {chooseButton, helpButton, cancelButton};
    // This outlet and the next are weak: as subviews the controls are owned by the view, so users
    // of the outlets must lock them and handle null.
    _pathControl = pathControl;
    _importButton = importButton;
    setView(view);
}

void ImportFromFileViewController::viewDidLoad() {
    localize(*view(), *Bundle::main());
    auto pathControl = _pathControl.lock();
    if (!pathControl)
        return;
    std::weak_ptr<NSButton> importButton = _importButton;
    // Follows the URL both ways: setting one enables the button, and clearing it disables the
    // button again.
    _urlObservation = pathControl->observeURL([importButton](const std::optional<URL>& url) {
        if (auto button = importButton.lock())
            button->setEnabled(url.has_value());
    });
}

void ImportFromFileViewController::viewDidAppear() {
    open(nullptr);
}

void ImportFromFileViewController::open(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    auto panel = NSOpenPanel::openPanel();
    panel->setAllowedContentTypes({NSOpenPanel::contentTypeXML, NSOpenPanel::contentTypeCommaSeparatedText});
    std::weak_ptr<NSPathControl> pathControl = _pathControl;
    // The callback runs after open() has returned, so it holds the panel to read its URL. The path
    // control is held weakly, and if it has gone the choice is dropped.
    panel->beginSheetModal(view()->window(), [panel, pathControl](NSModalResponse response) {
        // Cancelling the panel leaves an earlier choice in the path control as it was.
        if (response != NSModalResponseOK)
            return;
        if (auto control = pathControl.lock())
            control->setURL(panel->url());
    });
}

void ImportFromFileViewController::importFile(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    auto pathControl = _pathControl.lock();
    if (!pathControl || !pathControl->url())
        return;
    auto file = *pathControl->url();
    auto extension = lowercasedExtension(file);
    // Parser reads whatever is not "csv" as XML, so this test is what keeps a file such as
    // "list.txt" from being parsed as XML.
    if (extension != "csv" && extension != "xml")
        return;
    std::vector<URLToImport> entries;
    try {
        // The whole file is parsed before anything is queued, so a read error adds no downloads.
        entries = Parser{file}.imports();
    } catch (const NSError& error) {
        NSAlertWithError(error)->runModal();
        return;
    }
    _import(entries);
}

void ImportFromFileViewController::cancel(const std::shared_ptr<void>&) {
    _close();
}

void ImportFromFileViewController::showHelp(const std::shared_ptr<void>&) {
    HelpBookManager::shared()->openPage("import", "html");
}

void ImportFromFileViewController::_import(const std::vector<URLToImport>& entries) {
    platform::assertMainThread();
    // Also reached when the file has entries but none passes the entry rules, since the parser
    // leaves those out without reporting them.
    if (entries.empty()) {
        showAlert("No content found in the selected file.",
                  Localized("Please verify the file format and try again."));
        return;
    }
    std::vector<std::shared_ptr<QXDownloader>> downloaders;
    std::vector<std::string> skipped;
    for (const auto& entry : entries) {
        if (auto downloader = entry._downloader()) {
            // Title and folder are set before the downloader is queued, so it enters the queue
            // with them in place.
            entry._apply(*downloader);
            downloaders.push_back(downloader);
        } else {
            skipped.push_back(entry.title + " [" + entry.url.absoluteString() + "]");
        }
    }
    if (!skipped.empty()) {
        std::string lines;
        // The line break goes before the second and later bullets, so two links give "• a\n• b"
        // with no empty line at either end.
        for (const auto& line : skipped)
            lines += (lines.empty() ? "• " : "\n• ") + line;
        showAlert("Some links were skipped as Tavro does not know how to process them.", lines);
    }
    QXDownloadsController::shared()->addDownloaders(downloaders);
    _close();
}

void ImportFromFileViewController::_close() {
    // Both importing and cancelling end here. Closing a window does not by itself end its modal
    // session, so without this call the application would stay modal with no window to answer.
    NSApplication::shared()->stopModal();
    if (auto window = view()->window())
        window->close();
}

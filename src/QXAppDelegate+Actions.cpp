/*
 * Carries out the delegate's menu and button commands. Many only forward to a shared controller or
 * open a page whose address is in the Info.plist. The two clearing commands choose downloads by
 * state and share one helper, which removes them and refreshes the Dock progress. The login
 * command takes typed text through _loginURL, which completes or rejects it, and then starts the
 * login helper on the global queue.
 */
#include "QXAppDelegate.h"

#include "ui/debug/QXDownloaderDebuggerWindowController.h"
#include "ui/history/QXHistoryWindowController.h"
#include "ui/intro/QXIntroWindowController.h"
#include "ui/util/QXTavroDockProgress.h"
#include "ui/util/QXTouchBarController.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/Bundle.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSAlert+QXCoreUI.h>
#include <QXCoreUI/QXPreferencePanesWindowController.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXLoginHelper.h>
#include <TavroCore/URL+Escaping.h>

#include <algorithm>
#include <cctype>

using State = QXDownloader::State;

namespace {

// Opens the build's web page named by the Info.plist key; a missing page opens nothing.
void openInfoPage(const char* key) {
    auto address = Bundle::main()->objectForInfoDictionaryKey(key);
    if (!address || !address->stringValue())
        return;
    if (auto url = URL::fromString(*address->stringValue()))
        NSWorkspace::shared()->open(*url);
}

// Only the text is lower-cased, so the prefix must be given in lower case. The length test comes
// first because std::equal reads as many characters of the text as the prefix has. The cast is
// needed because tolower is undefined for negative char values.
bool hasPrefixIgnoringCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char lower, char c) {
               return std::tolower(static_cast<unsigned char>(c)) == lower;
           });
}

// Whether the text starts with a scheme of its own ("file:", "javascript:"); a host with a
// port ("example.com:8080/login") has none.
bool hasOtherScheme(const std::string& text) {
    auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    // A character that no scheme may contain shows that the colon belongs to a later part:
    // "example.com/a:b" ends the search at the slash.
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    // Digits count as a port only if the text ends after them or goes on with '/', '?' or '#'. In
    // "localhost:3000/a" they do, so there is no scheme. "javascript:x" has no digit after the
    // colon, and "tel:123-4" goes on with '-', so both have one.
    auto port = colon + 1;
    while (port < text.size() && std::isdigit(static_cast<unsigned char>(text[port])))
        ++port;
    bool isPort = port > colon + 1 &&
                  (port == text.size() || text[port] == '/' || text[port] == '?' || text[port] == '#');
    return !isPort;
}

// Removes the downloads the predicate accepts. They are collected first, so the queue does not
// change while it is being walked. The Dock progress is read after the removal and so reflects
// what is left.
void removeDownloaders(const std::function<bool(const QXDownloader&)>& removes) {
    const auto& queue = QXDownloadsController::shared();
    std::vector<std::shared_ptr<QXDownloader>> removed;
    for (const auto& downloader : queue->downloaders())
        if (removes(*downloader))
            removed.push_back(downloader);
    queue->removeDownloaders(removed);
    QXTavroDockProgress::tavroDockIconProgress()->setProgressValue(queue->progressValue());
}

} // namespace

std::shared_ptr<NSTouchBar> QXAppDelegate::makeTouchBar() {
    return QXTouchBarController::shared()->touchBar();
}

std::optional<URL> QXAppDelegate::_loginURL(const std::string& entered) {
    auto text = fixedUpURLStringByEscapingNonASCIICharacters(entered);
    // Sign-in pages carry passwords: what comes without a scheme goes over https.
    bool web = hasPrefixIgnoringCase(text, "http://") || hasPrefixIgnoringCase(text, "https://");
    // The colon is sure to be found, since web is true only after one of the two prefixes matched.
    // The rest keeps its case, because paths can depend on it.
    if (web) // the scheme in any case, as browsers take it
        std::transform(text.begin(), text.begin() + static_cast<long>(text.find(':')), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!web && text.starts_with("//"))
        text = "https:" + text;
    else if (!web && hasOtherScheme(text))
        return std::nullopt;
    else if (!web)
        text = "https://" + text;
    auto url = URL::fromString(text);
    if (!url || !url->host() || url->host()->empty())
        return std::nullopt;
    return url;
}

void QXAppDelegate::showLoginDialogForURL(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized("Enter URL to load:"));
    alert->addButton(Localized("Go"));
    alert->addButton(Localized("Cancel"));
    // Serves both the sheet and the modal alert below. No answer ends quietly, while text that
    // _loginURL rejects brings up a second alert.
    auto answered = [](std::optional<std::string> entered) {
        if (!entered)
            return;
        auto url = _loginURL(*entered);
        if (!url) {
            auto invalid = std::make_shared<NSAlert>();
            invalid->setMessageText(Localized("This URL seems to be invalid."));
            invalid->setInformativeText(
                Localized("Please, enter the full URL including the http:// prefix."));
            addOKButton(*invalid);
            invalid->runModal();
            return;
        }
        // Runs on the global queue so that this handler can return. The address is copied into the
        // closure, since the local ends with the handler.
        DispatchQueue::global().async([url = *url] {
            QXLoginHelper(url, std::nullopt, QXLoginHelper::Configuration::defaultConfiguration())
                .runModal(true);
        });
    };
    if (auto mainWindow = window(); mainWindow && mainWindow->isVisible())
        beginSheetModalWithTextField(*alert, "", mainWindow, answered);
    else
        answered(runModalWithTextField(*alert, ""));
}

void QXAppDelegate::showPreferences(const std::shared_ptr<void>&) {
    // Comes first so that the window does not open behind another application's.
    NSApplication::shared()->activate(true);
    if (auto preferences = QXPreferencePanesWindowController::shared())
        preferences->showWindow(nullptr);
}

void QXAppDelegate::start(const std::shared_ptr<void>&) {
    QXDownloadsController::shared()->startDownloads();
}

void QXAppDelegate::pauseAllDownloaders(const std::shared_ptr<void>&) {
    const auto& queue = QXDownloadsController::shared();
    if (queue->numberOfDownloadersInProgress() != 0)
        queue->pauseAllDownloaders();
}

void QXAppDelegate::openEULA(const std::shared_ptr<void>&) {
    openInfoPage("QXEULAURL");
}

void QXAppDelegate::openMUSite(const std::shared_ptr<void>&) {
    openInfoPage("QXWebSiteURL");
}

void QXAppDelegate::openFBSite(const std::shared_ptr<void>&) {
    openInfoPage("QXFacebookPageURL");
}

void QXAppDelegate::showReleaseNotes(const std::shared_ptr<void>&) {
    openInfoPage("QXReleaseNotesURL");
}

void QXAppDelegate::showHistory(const std::shared_ptr<void>&) {
    QXHistoryWindowController::shared()->showWindow(nullptr);
}

void QXAppDelegate::showMainWindow(const std::shared_ptr<void>& sender) {
    if (auto mainWindow = window())
        mainWindow->makeKeyAndOrderFront(sender);
}

void QXAppDelegate::showQuickStart(const std::shared_ptr<void>&) {
    // The controller is shared, so the flag is set before each run and not taken as it was left.
    const auto& intro = QXIntroWindowController::shared();
    intro->showsAgreement = false;
    intro->runModal();
}

void QXAppDelegate::showSupport(const std::shared_ptr<void>&) {
    SRSupportDialogWindowController::shared()->showWindow(nullptr, "", true);
}

void QXAppDelegate::showSupport() {
    showSupport(nullptr);
}

void QXAppDelegate::clearFinishedDownloads(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    // A finished download that carries an error stays in the queue.
    removeDownloaders([](const QXDownloader& d) { return d.state() == State::finished && !d.error(); });
}

void QXAppDelegate::clearInactiveDownloads(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized("Are you sure you want to remove inactive downloads from the queue?"));
    alert->setInformativeText(
        Localized("This will remove any downloads that have not started yet, or have finished or failed."));
    // Cancel is added first, which makes Remove the second button, the one tested below. Swapping
    // the two would turn Cancel into the removal.
    addCancelButton(*alert);
    alert->addButton(Localized("Remove"));
    if (alert->runModal() != NSAlertSecondButtonReturn)
        return;
    // Names the states that stay. A state added later would be removed too unless it is listed
    // here.
    removeDownloaders([](const QXDownloader& d) {
        auto s = d.state();
        return s != State::paused && s != State::downloading && s != State::postprocessing;
    });
}

void QXAppDelegate::debugDownloader(const std::shared_ptr<void>&) {
    // The delegate keeps the controller so that it outlives this call; calling again replaces it.
    _debugController = std::make_shared<QXDownloaderDebuggerWindowController>();
    _debugController->showWindow(nullptr);
}

void QXAppDelegate::askForRatings() {
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(
        Localized("Thank you! This is your 10th completed download - we hope that you enjoy Tavro! "
                  "Would you be interested in supporting us by liking us on Facebook?"));
    alert->setInformativeText(Localized("We would really appreciate if you spent a few moments with rating "
                                        "Tavro, or liking us on Facebook."));
    alert->addButton(Localized("Open Facebook Page"));
    alert->addButton(Localized("Cancel"));
    if (alert->runModal() == NSAlertFirstButtonReturn)
        openInfoPage("QXFacebookPageURL");
}

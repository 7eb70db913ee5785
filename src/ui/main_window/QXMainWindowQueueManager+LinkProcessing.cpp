#include "ui/main_window/QXMainWindowQueueManager.h"

#include "QXAppDelegate.h"
#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"
#include "ui/main_window/QXDropZoneView.h"
#include "ui/preferences/custom_integrations/CustomIntegrationOnlineRegistryBrowserViewController.h"
#include "ui/preferences/custom_integrations/QXCustomIntegrationsPreferencesBaseViewController.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <Foundation/UUID.h>
#include <QXCore/QXExceptionCatcher.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/QXPreferencePanesWindowController.h>
#include <QXCoreUI/QXSystemNotificationCenter.h>
#include <QXCoreUI/QXTextPopover.h>
#include <QXCoreUI/QXView.h>
#include <QXCoreUI/QXViewAnimation.h>
#include <SornelCore/SRAnalytics.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/SuppressedActionsLog.h>

namespace {

const char* const skippedLinksMessage = "Some links were skipped because Tavro doesn't recognize them.";

// The message the support request starts with; it goes to the maker as it stands.
std::string supportMessage(const std::vector<QXDownloadsController::ProcessedURL>& failedLinks) {
    if (failedLinks.size() <= 1)
        return "Hello,\n\nthis link doesn't seem to be supported by Tavro. Please, add support for this "
               "site.\n\nBest regards,\n\n";
    std::string others;
    for (std::size_t i = 1; i < failedLinks.size(); ++i) {
        if (i > 1)
            others += "\n";
        others += failedLinks[i].url.absoluteString();
    }
    return "Hello,\n\nthis link and a few others don't seem to be supported by Tavro:\n\n" + others +
           "\n\n Please, add support for this site.\n\nBest regards,\n\n";
}

} // namespace

void QXMainWindowQueueManager::showLinkProcessingIndicator() {
    if (auto container = _windowLoadingIndicatorView.lock())
        animation(*container).showWithFadeIn([] {});
    if (auto spinner = _loadingIndicatorView.lock())
        spinner->startAnimation();
    if (auto label = _loadingIndicatorLabel.lock())
        animation(*label).startPulsating();
}

void QXMainWindowQueueManager::hideLinkProcessingIndicator() {
    if (auto container = _windowLoadingIndicatorView.lock())
        animation(*container).hideWithFadeOut();
    if (auto spinner = _loadingIndicatorView.lock())
        spinner->stopAnimation();
    if (auto label = _loadingIndicatorLabel.lock())
        animation(*label).stopPulsating();
}

void QXMainWindowQueueManager::linkProcessingDidBegin() {
    showLinkProcessingIndicator();
}

void QXMainWindowQueueManager::linkProcessingDidEnd(const ProcessedURLs& failedLinks) {
    hideLinkProcessingIndicator();
    if (failedLinks.empty()) {
        // Nothing to decide.
    } else if (QXPreferencesTavroCore::runInAutomatedMode()) {
        QXSystemNotificationCenter::shared()->showNotification(
            {NSImage::imageNamed(NSImage::applicationIconName), Localized("Link ignored"),
             Localized("Automated mode enabled"), UUID().uuidString()});
        for (const auto& failed : failedLinks)
            SuppressedActionsLog(SuppressedAction::ActionType::unsupportedLink, failed.url);
    } else if (auto entry =
                   failedLinks.size() == 1 ? registryEntryHandling(failedLinks.front().url) : std::nullopt) {
        showInstallOffer(*entry, failedLinks.front().url);
    } else if (failedLinks.size() == 1 && QXPreferencesTavroCore::automaticallyOpenUnsupportedLinksInUGE()) {
        QXGuidedExtractionWindowController::openURLInUserGuidedExtraction(failedLinks.front().url);
    } else {
        showUnsupportedLinksAlert(failedLinks);
    }

    if (QXDownloadsController::shared()->numberOfDownloaders() > 0)
        _showTableView();
    else
        showDropZone(false);
}

std::optional<QXMainWindowQueueManager::RegistryEntry>
QXMainWindowQueueManager::registryEntryHandling(const URL& link) {
    for (const auto& entry : CustomIntegrationsOnlineRegistry::shared()->entries()) {
        bool matches = false;
        // The pattern comes from the registry: a malformed one is no match.
        QXExceptionCatcher::performBlock([&] { matches = entry.canHandleURL(link); });
        if (matches)
            return entry;
    }
    return std::nullopt;
}

void QXMainWindowQueueManager::presentLinkAlert(const std::shared_ptr<NSAlert>& alert,
                                                std::function<void(NSModalResponse)> handler) {
    if (window && window->isVisible())
        alert->beginSheetModal(window, std::move(handler));
    else
        handler(alert->runModal());
}

void QXMainWindowQueueManager::showInstallOffer(const RegistryEntry& entry, const URL& link) {
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized(skippedLinksMessage));
    alert->setInformativeText(
        Localized("Nevertheless, there is a community-provided custom integration "
                  "available that can handle this link. Would you like to install it?"));
    alert->addButton(Localized("Install Custom Integration..."));
    alert->addButton(Localized("Try User-Guided Extraction"));
    alert->addButton(Localized("Ignore"));
    presentLinkAlert(alert, [entry, link](NSModalResponse response) {
        if (response == NSAlertSecondButtonReturn) {
            QXGuidedExtractionWindowController::openURLInUserGuidedExtraction(link);
            return;
        }
        if (response != NSAlertFirstButtonReturn)
            return;
        auto delegate = QXAppDelegate::sharedDelegate();
        if (!QXPreferencePanesWindowController::shared() && delegate)
            delegate->setupPreferences();
        auto settings = QXPreferencePanesWindowController::shared();
        auto pane = settings
                        ? settings->selectPane(QXCustomIntegrationsPreferencesBaseViewController::identifier)
                        : nullptr;
        if (!pane) {
            QXLog("No custom-integrations pane to install {} from", entry.identifier);
            return;
        }
        settings->showWindow();
        auto browser = std::make_shared<CustomIntegrationOnlineRegistryBrowserViewController>();
        pane->presentAsSheet(browser);
        browser->_selectEntryAfterRefresh = entry;
        SRAnalytics::shared()->reportEvent("tavro.custom.integration.import");
    });
}

void QXMainWindowQueueManager::showUnsupportedLinksAlert(const ProcessedURLs& failedLinks) {
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized(skippedLinksMessage));
    alert->setInformativeText(
        Localized("But do not give up! Tavro has two more tricks up its sleeve: you can either try a "
                  "user-guided extraction, where you load the link in Tavro's browser and Tavro detects "
                  "supported media and links; or you can request support for the links using the Support "
                  "button in the top-right corner."));
    alert->addButton(Localized("Try User-Guided Extraction"));
    alert->addButton(Localized("Request Support..."));
    alert->addButton(Localized("Ignore"));
    std::shared_ptr<NSButton> checkbox;
    if (failedLinks.size() == 1) {
        alert->setShowsSuppressionButton(true);
        checkbox = alert->suppressionButton();
        checkbox->setTitle(Localized("Always Open Unsupported Links in User-Guided Extraction"));
    }
    std::weak_ptr<QXMainWindowQueueManager> weak =
        std::static_pointer_cast<QXMainWindowQueueManager>(shared_from_this());
    presentLinkAlert(alert, [weak, checkbox, failedLinks](NSModalResponse response) {
        if (checkbox && checkbox->state() == NSButton::StateValue::on)
            QXPreferences::shared()->perform([](QXPreferences&) {
                QXPreferencesTavroCore::setAutomaticallyOpenUnsupportedLinksInUGE(true);
            });
        if (auto manager = weak.lock())
            manager->_handleLinkProcessingFailUserResponse(response, failedLinks);
    });
}

void QXMainWindowQueueManager::_handleLinkProcessingFailUserResponse(NSModalResponse response,
                                                                     const ProcessedURLs& failedLinks) {
    if (response == NSAlertThirdButtonReturn || failedLinks.empty())
        return;
    const auto& first = failedLinks.front().url;
    if (response == NSAlertFirstButtonReturn) {
        QXGuidedExtractionWindowController::openURLInUserGuidedExtraction(first);
        return;
    }
    SRSupportDialogWindowController::shared()->showDialogReportingURL(first, supportMessage(failedLinks));
}

void QXMainWindowQueueManager::_showLoadingPopover(const std::shared_ptr<void>&) {
    if (auto container = _windowLoadingIndicatorView.lock())
        QXTextPopover::showQueueResettingPopover(container);
}

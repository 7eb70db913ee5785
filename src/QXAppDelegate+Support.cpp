/*
 * Connects the delegate and the shared support dialog in both directions. setupSupport gives the
 * dialog its update checker, vacation ranges, support controllers and the delegate itself as the
 * source of settings warnings, which potentiallyMisconfiguredSettings builds from the current
 * preferences. applicationContinue goes the other way and opens that same dialog for a matching
 * web link. Since all of them reach the dialog through one shared instance, whatever is set up
 * here also applies when it is opened from elsewhere in the delegate.
 */
#include "QXAppDelegate.h"

#include "ui/preferences/QXAdvancedPreferencesViewController.h"
#include "ui/preferences/QXGeneralPreferencesViewController.h"
#include "ui/preferences/QXNetworkPreferencesViewController.h"
#include "ui/preferences/QXPreferences+UI.h"
#include "ui/preferences/QXSubtitlesPreferencesViewController.h"
#include "ui/support/QXURLReportingController.h"
#include "ui/support/QXVacationWarningViewController.h"

#include <Foundation/Bundle.h>
#include <QXCore/Date+QXCore.h>
#include <QXCore/QXLocalizationCenter.h>
#include <Renovo/ZRUpdateProvider.h>
#include <SornelCore/QXPreferences+SornelCore.h>
#include <SornelUI/SRGenericSupportViewController.h>
#include <SornelUI/SRShowHelpSupportViewController.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <SornelUI/SRUpdateProvider.h>
#include <TavroCore/QXPreferences+TavroCore.h>

namespace {

// The updater as the support dialog asks for it.
class ZRUpdateProviderSupportAdapter final : public SRUpdateProvider {
public:
    // Shares ownership of the updater, so it lives at least as long as the adapter that forwards
    // to it.
    explicit ZRUpdateProviderSupportAdapter(std::shared_ptr<ZRUpdateProvider> provider)
        : _provider(std::move(provider)) {}
    void checkForUpdates(const std::shared_ptr<void>& sender) override { _provider->checkForUpdates(sender); }

private:
    std::shared_ptr<ZRUpdateProvider> _provider;
};

} // namespace

void QXAppDelegate::setupSupport() {
    const auto& dialog = SRSupportDialogWindowController::shared();
    dialog->setUpdateProvider(std::make_shared<ZRUpdateProviderSupportAdapter>(ZRUpdateProvider::shared()));
    // The dates are the user's midnights, as the notice shows them in the user's calendar.
    dialog->setKnownVacationDateRanges({Range<Date>{dateFrom(26, 7, 2026), dateFrom(6, 8, 2026)}});
    dialog->setCustomVacationWarningViewControllerClass(
        customVacationWarningViewControllerClass<QXVacationWarningViewController>());
    // The delegate implements SRSettingsWarningProvider itself, so the warnings come from
    // potentiallyMisconfiguredSettings below.
    dialog->setSettingsWarningsProvider(sharedAs<QXAppDelegate>());
    dialog->setSupportControllers({std::make_shared<QXURLReportingController>(),
                                   std::make_shared<SRGenericSupportViewController>(),
                                   std::make_shared<SRShowHelpSupportViewController>()});
    // Set on the class, not on the instance created above, so the hook is shared by all generic
    // support controllers. The log text is produced when the provider is called, not during setup.
    SRGenericSupportViewController::additionalReportStringProvider = [] {
        return QXPreferencesUI::shortenedLogString();
    };
}

// The checks are independent: one call can return no warning, one or several, in the order of the
// checks. An empty vector means that none of them applied.
std::vector<SRSettingsWarning> QXAppDelegate::potentiallyMisconfiguredSettings() const {
    using P = QXPreferencesTavroCore;
    std::vector<SRSettingsWarning> warnings;
    // The English title and message are passed to Localized as they stand, so rewording one here
    // also changes what is looked up for translation. The pane identifier is stored unlocalized
    // and ties the warning to the preferences pane named in the check.
    auto add = [&](const char* title, const char* message, const std::string& pane) {
        warnings.push_back({Localized(title), Localized(message), pane});
    };
    if (P::downloadSubtitlesOnly())
        add("Download Subtitles Only",
            "You've set Tavro to only download subtitles. If the video doesn't include subtitles, the "
            "download "
            "will end in an error.",
            QXSubtitlesPreferencesViewController::identifier);
    // The limit itself is still accepted: 10 connections give no warning, 11 do.
    if (P::maximumNumberOfConnectionsPerDownload() > 10)
        add("Connections per Download",
            "You have increased number of connections per download to a high value against Tavro's warning. "
            "The "
            "site may be refusing connections from you due to this.",
            QXGeneralPreferencesViewController::identifier);
    if (P::proxy())
        add("Proxy Server", "Make sure that the proxy server that you've set is up and running correctly.",
            QXNetworkPreferencesViewController::identifier);
    if (P::runInAutomatedMode())
        add("Automated Mode",
            "You are running Tavro in automated mode which suppresses any UI input that Tavro may require. "
            "Please make sure that you've tried disabling it as Tavro might be trying to show you some "
            "dialog.",
            QXAdvancedPreferencesViewController::identifier);
    // This check and the next are negated: they warn about a feature that is switched off, while
    // the checks above warn about something that is switched on or set.
    if (!P::areChunkedDownloadsEnabled())
        add("Chunked Downloads",
            "You have disabled chunked downloads which can be causing download issues, mainly e.g. with "
            "YouTube.",
            QXAdvancedPreferencesViewController::identifier);
    if (!P::usesNativeM3U8Downloads())
        add("Non-Native HLS Stream Downloads",
            "You have disabled native HLS Stream download engine which can be causing download issues, e.g. "
            "with "
            "Vimeo.",
            QXAdvancedPreferencesViewController::identifier);
    // The two preferences share one warning, so having both set still adds a single entry.
    if (P::forceHLSAndDASHReencode() || P::disableHLSAndDASHPostprocessing())
        add("Forced postprocessing of HLS and DASH streams",
            "You have set Tavro to either always re-encode or not to postprocess at all HLS and DASH "
            "Streams. This "
            "can be a source of various issues.",
            QXAdvancedPreferencesViewController::identifier);
    if (QXPreferencesSornelCore::customFFmpegPath())
        add("Custom FFmpeg Binary",
            "You are using a custom FFmpeg binary which may not support the features that Tavro requires "
            "from it.",
            QXAdvancedPreferencesViewController::identifier);
    return warnings;
}

bool QXAppDelegate::applicationContinue(
    NSApplication&, const NSUserActivity& userActivity,
    const std::function<void(const std::vector<std::shared_ptr<NSResponder>>&)>&) {
    // Other kinds of activity are declined before their URL is looked at.
    if (userActivity.activityType() != NSUserActivityTypeBrowsingWeb)
        return false;
    const auto& url = userActivity.webpageURL();
    if (!url)
        return false;
    // The accepted host is read from Info.plist. If the key is absent or has no string value,
    // every link is declined, and the host has to match exactly.
    auto supportHost = Bundle::main()->objectForInfoDictionaryKey("QXSupportWebHost");
    auto host = url->host();
    if (!host || !supportHost || !supportHost->stringValue() || *host != *supportHost->stringValue())
        return false;
    // This is a prefix test, so a deeper page such as "/support/tavro/faq" opens the dialog too.
    if (!url->path().starts_with("/support/tavro"))
        return false;
    SRSupportDialogWindowController::shared()->showWindow(nullptr, "", true);
    return true;
}

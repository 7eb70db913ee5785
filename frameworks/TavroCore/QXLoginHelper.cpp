/*
 * Asks the user to sign in through a modal alert and reports which button ended it. In automated
 * mode, unless overridden, the request is logged and answered with false before any alert is
 * built.
 */
#include <TavroCore/QXLoginHelper.h>

#include <AppKit/NSAlert.h>
#include <Foundation/DispatchQueue.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/SuppressedActionsLog.h>

const QXLoginHelper::Configuration& QXLoginHelper::Configuration::defaultConfiguration() {
    static const Configuration configuration;
    return configuration;
}

QXLoginHelper::QXLoginHelper(URL url, std::optional<URL> originalURL, Configuration configuration)
    : _url(std::move(url)), _originalURL(std::move(originalURL)), _configuration(configuration) {}

bool QXLoginHelper::runModal(bool overrideAutomatedMode) {
    if (QXPreferencesTavroCore::runInAutomatedMode() && !overrideAutomatedMode) {
        QXLog("Automated mode: the login prompt is not shown");
        // Records the link that needed the session when there is one, otherwise the sign-in page.
        SuppressedActionsLog(SuppressedAction::ActionType::loginPrompt, _originalURL.value_or(_url));
        return false;
    }
    // Only the host is shown: the rest of a link may carry a session.
    auto site = _url.host().value_or(Localized("the site"));
    bool signedIn = false;
    // The call waits for the block to finish, which is why it may capture the locals by reference
    // and signedIn is set before the return.
    DispatchQueue::main().sync([&] {
        auto alert = std::make_shared<NSAlert>();
        alert->setMessageText(Localized("Log In to %@", site));
        alert->setInformativeText(
            Localized("Sign in to the site, then choose Done. Tavro keeps the session for later downloads."));
        // Done must be added first: the result is compared with the first button's code, so
        // swapping the two would turn Cancel into a yes.
        alert->addButton(Localized("Done"));
        alert->addButton(Localized("Cancel"));
        signedIn = alert->runModal() == NSAlertFirstButtonReturn;
    });
    return signedIn;
}

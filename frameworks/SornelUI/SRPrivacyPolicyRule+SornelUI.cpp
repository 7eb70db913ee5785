/*
 * Builds the analytics rule from its texts and a named setting backed by the shared preferences.
 */
#include <SornelUI/SRPrivacyPolicyRule+SornelUI.h>

#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXPreferences.h>

SRPrivacyPolicyRule SRPrivacyPolicyRuleSornelUI::analyticsRule() {
    return {Localized("Send Anonymous Usage Analytics"),
            {"sendsAnonymousAnalytics",
             [] { return QXPreferences::shared()->boolean(sendsAnalyticsKey, true); },
             [](bool value) { QXPreferences::shared()->setBoolean(value, sendsAnalyticsKey); }},
            Localized("Anonymous data about how the application is used helps us decide what to improve. No "
                      "personal information is transmitted or stored."),
            true};
}

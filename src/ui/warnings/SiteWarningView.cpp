/*
 * Compares the hosts of links with those of the configured sites and logs the identifier of each
 * site that at least one link reaches. A link without a host matches no site.
 */
#include "ui/warnings/SiteWarningView.h"

#include <Foundation/MainThread.h>
#include <QXCore/QXLog.h>

bool SiteWarningView::Configuration::matchesAny(const std::vector<URL>& urls) const {
    for (const auto& url : urls) {
        auto host = url.host();
        if (!host)
            continue;
        for (const auto& site : hosts)
            if (*host == site || (host->size() > site.size() && host->ends_with("." + site)))
                return true;
    }
    return false;
}

const std::vector<SiteWarningView::Configuration>& SiteWarningView::Configuration::all() {
    static const std::vector<Configuration> configurations;
    return configurations;
}

void SiteWarningView::showIfNecessary(const std::vector<URL>& urls) {
    platform::assertMainThread();
    for (const auto& configuration : Configuration::all())
        if (configuration.matchesAny(urls))
            QXLog("A warning for {} is due", configuration.identifier);
}

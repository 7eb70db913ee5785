#include "QXAppDelegate.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/Bundle.h>
#include <QXCore/QXLocalizationCenter.h>

void QXAppDelegate::askForRatings() {
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(
        Localized("Thank you! This is your 10th completed download - we hope that you enjoy Tavro! "
                  "Would you be interested in supporting us by liking us on Facebook?"));
    alert->setInformativeText(Localized("We would really appreciate if you spent a few moments with rating "
                                        "Tavro, or liking us on Facebook."));
    alert->addButton(Localized("Open Facebook Page"));
    alert->addButton(Localized("Cancel"));
    if (alert->runModal() != NSAlertFirstButtonReturn)
        return;
    auto address = Bundle::main()->objectForInfoDictionaryKey("QXFacebookPageURL");
    if (!address || !address->stringValue())
        return;
    if (auto url = URL::fromString(*address->stringValue()))
        NSWorkspace::shared()->open(*url);
}

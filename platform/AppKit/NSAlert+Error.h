#pragma once

#include <AppKit/NSAlert.h>
#include <Foundation/NSError.h>

#include <memory>

// The alert AppKit makes for an error: its description as the message, one OK button.
inline std::shared_ptr<NSAlert> NSAlertWithError(const NSError& error) {
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(error.localizedDescription());
    alert->addButton("OK")->setKeyEquivalent("\r");
    return alert;
}

#include <QXCoreUI/NSView+QXCoreUI.h>

#include <AppKit/NSButton.h>
#include <QXCore/QXLocalizationCenter.h>

void localize(NSView& view, const Bundle& bundle) {
    if (auto* button = dynamic_cast<NSButton*>(&view); button && !button->title().empty())
        button->setTitle(Localized(button->title()));
    for (const auto& subview : view.subviews())
        localize(*subview, bundle);
}

/*
 * Keeps the current tooltip as a text and a weak view, so the view may be gone while the text is
 * still set.
 */
#include <SornelUI/SRTooltipManager.h>

#include <Foundation/MainThread.h>

const std::shared_ptr<SRTooltipManager>& SRTooltipManager::shared() {
    static const auto manager = std::make_shared<SRTooltipManager>();
    return manager;
}

void SRTooltipManager::show(const std::string& text, const std::shared_ptr<NSView>& view) {
    platform::assertMainThread();
    _text = text;
    _view = view;
}

void SRTooltipManager::hide() {
    platform::assertMainThread();
    _text.reset();
    _view.reset();
}

/*
 * Hands out process-wide instances and guards the installed feedback provider with a mutex; the
 * getter returns its own shared pointer, so a provider in use survives its replacement.
 */
#include <TavroCore/UIRequestManager.h>

const std::shared_ptr<TavroCoreUIProvider>& TavroCoreUIProvider::shared() {
    // Never deleted, so the reference stays valid through static destruction at exit.
    static const auto& provider = *new auto(std::make_shared<TavroCoreUIProvider>());
    return provider;
}

const std::shared_ptr<UIRequestManager>& UIRequestManager::shared() {
    static const auto& manager = *new auto(std::make_shared<UIRequestManager>());
    return manager;
}

std::shared_ptr<UIFeedbackProvider> UIRequestManager::feedbackProvider() const {
    std::lock_guard lock(_mutex);
    return _feedbackProvider;
}

void UIRequestManager::setFeedbackProvider(std::shared_ptr<UIFeedbackProvider> provider) {
    std::lock_guard lock(_mutex);
    _feedbackProvider = std::move(provider);
}

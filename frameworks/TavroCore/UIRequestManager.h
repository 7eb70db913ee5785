#pragma once

#include <memory>
#include <mutex>

// Who answers the engine when it needs the user (a login, a choice). The application
// installs one at start-up.
class UIFeedbackProvider {
public:
    virtual ~UIFeedbackProvider() = default;
};

// The engine's own answerer.
class TavroCoreUIProvider final : public UIFeedbackProvider {
public:
    static const std::shared_ptr<TavroCoreUIProvider>& shared();
};

class UIRequestManager {
public:
    static const std::shared_ptr<UIRequestManager>& shared();

    std::shared_ptr<UIFeedbackProvider> feedbackProvider() const;
    void setFeedbackProvider(std::shared_ptr<UIFeedbackProvider> provider);

private:
    mutable std::mutex _mutex;
    std::shared_ptr<UIFeedbackProvider> _feedbackProvider;
};

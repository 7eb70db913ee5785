#pragma once

#include <QXCoreUI/QXSystemNotificationCenter.h>
#include <TavroCore/UGECore.h>

#include <memory>

// The application's notice centre as the engine's way of showing notices: what the engine
// asks for is shown through the centre it wraps.
class QXSystemNotificationCenterProvider final : public UGECore::SystemNotificationProvider {
public:
    explicit QXSystemNotificationCenterProvider(std::shared_ptr<QXSystemNotificationCenter> center)
        : _center(std::move(center)) {}

    // The provider over QXSystemNotificationCenter::shared().
    static const std::shared_ptr<QXSystemNotificationCenterProvider>& shared();

    const std::shared_ptr<QXSystemNotificationCenter>& center() const { return _center; }

    // A confirmation notice, the description as its subtitle.
    void showMessage(const std::string& message, const std::optional<std::string>& description,
                     const std::string& identifier) override;
    void showProgressIndicator(const std::optional<std::string>& text) override;
    void hideProgressIndicator() override;

private:
    std::shared_ptr<QXSystemNotificationCenter> _center;
};

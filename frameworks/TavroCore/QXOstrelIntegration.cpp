#include <TavroCore/QXOstrelIntegration.h>

#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>

namespace {

std::mutex converterMutex;

std::shared_ptr<QXOstrelConverter>& currentConverter() {
    static std::shared_ptr<QXOstrelConverter> converter = std::make_shared<QXMissingOstrelConverter>();
    return converter;
}

} // namespace

std::optional<QXError> QXMissingOstrelConverter::convert(const URL&, const QXOstrelPreset&) {
    return QXError{QXError::ErrorType::postprocessingFailed, Localized("Ostrel is not installed.")};
}

void QXOstrelPresetMenu::addPresetItem(const std::shared_ptr<QXOstrelPresetMenuItem>& item) {
    addItem(item);
    _presetItems.push_back(item);
}

QXOstrelPresetMenuItem::QXOstrelPresetMenuItem(QXOstrelPreset preset, bool isOn, std::weak_ptr<void> target,
                                               Action action)
    : NSMenuItem(preset.name), _preset(std::move(preset)), _on(isOn), _target(std::move(target)),
      _action(std::move(action)) {}

void QXOstrelPresetMenuItem::performAction() const {
    if (auto target = _target.lock(); target && _action)
        _action(target, *this);
}

const std::shared_ptr<QXOstrelIntegration>& QXOstrelIntegration::shared() {
    static const std::shared_ptr<QXOstrelIntegration> integration = std::make_shared<QXOstrelIntegration>();
    return integration;
}

std::shared_ptr<QXOstrelConverter> QXOstrelIntegration::converter() {
    std::lock_guard lock(converterMutex);
    return currentConverter();
}

void QXOstrelIntegration::setConverter(std::shared_ptr<QXOstrelConverter> converter) {
    std::lock_guard lock(converterMutex);
    currentConverter() = converter ? std::move(converter) : std::make_shared<QXMissingOstrelConverter>();
}

QXOstrelIntegration::Availability QXOstrelIntegration::availability() const {
    return converter()->availability();
}

std::vector<QXOstrelPreset> QXOstrelIntegration::availablePresets() const {
    return converter()->presets();
}

std::shared_ptr<QXOstrelPresetMenu>
QXOstrelIntegration::makePresetMenu(std::weak_ptr<void> target, QXOstrelPresetMenuItem::Action action,
                                    const std::optional<QXOstrelPreset>& selectedPreset,
                                    const std::optional<NSFont>& font) const {
    auto menu = std::make_shared<QXOstrelPresetMenu>(font);
    for (auto& preset : availablePresets()) {
        bool on = selectedPreset && selectedPreset->name == preset.name;
        menu->addPresetItem(std::make_shared<QXOstrelPresetMenuItem>(std::move(preset), on, target, action));
    }
    return menu;
}

std::optional<QXError> QXOstrelIntegration::convertFile(const URL& fileURL,
                                                        const QXOstrelPreset& preset) const {
    auto error = converter()->convert(fileURL, preset);
    if (error)
        QXLog("Ostrel did not take {} ({}): {}", fileURL.lastPathComponent(), preset.name,
              error->localizedDescription);
    return error;
}

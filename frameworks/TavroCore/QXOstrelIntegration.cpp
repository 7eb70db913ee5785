/*
 * Routes preset listing and file conversion to a replaceable converter held in one process-wide
 * slot. Each operation fetches the current converter under the mutex and then calls it with the
 * mutex released, so a long conversion does not hold up a replacement. The integration object has
 * no state of its own. The slot starts with the converter that offers nothing and is never set to
 * null, so callers use the result without a check.
 */
#include <TavroCore/QXOstrelIntegration.h>

#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>

namespace {

std::mutex converterMutex;

// Call only with converterMutex held, since it returns a reference to the shared slot itself.
std::shared_ptr<QXOstrelConverter>& currentConverter() {
    static std::shared_ptr<QXOstrelConverter> converter = std::make_shared<QXMissingOstrelConverter>();
    return converter;
}

} // namespace

std::optional<QXError> QXMissingOstrelConverter::convert(const URL&, const QXOstrelPreset&) {
    return QXError{QXError::ErrorType::postprocessingFailed, Localized("Ostrel is not installed.")};
}

const std::shared_ptr<QXOstrelIntegration>& QXOstrelIntegration::shared() {
    static const std::shared_ptr<QXOstrelIntegration> integration = std::make_shared<QXOstrelIntegration>();
    return integration;
}

std::shared_ptr<QXOstrelConverter> QXOstrelIntegration::converter() {
    std::lock_guard lock(converterMutex);
    // Returns a copy made under the lock, so a converter replaced in the middle of a call lives
    // until that call ends.
    return currentConverter();
}

void QXOstrelIntegration::setConverter(std::shared_ptr<QXOstrelConverter> converter) {
    std::lock_guard lock(converterMutex);
    // Passing null puts the missing converter back.
    currentConverter() = converter ? std::move(converter) : std::make_shared<QXMissingOstrelConverter>();
}

QXOstrelIntegration::Availability QXOstrelIntegration::availability() const {
    return converter()->availability();
}

std::vector<QXOstrelPreset> QXOstrelIntegration::availablePresets() const {
    return converter()->presets();
}

std::shared_ptr<NSMenu> QXOstrelIntegration::presetMenu(const std::shared_ptr<NSObject>& target,
                                                        const Selector& action,
                                                        const std::optional<QXOstrelPreset>& selectedPreset,
                                                        const std::optional<NSFont>& font) const {
    auto menu = std::make_shared<NSMenu>();
    menu->setFont(font);
    // The presets are this loop's own copies, so they can be moved from; with no presets the menu
    // is empty.
    for (auto& preset : availablePresets()) {
        auto item = std::make_shared<NSMenuItem>(preset.name, action, "");
        item->setTarget(target);
        if (selectedPreset && selectedPreset->name == preset.name)
            item->setState(NSMenuItem::StateValue::on);
        // Moving the preset must come last, because the title and the comparison above still read
        // its name.
        item->setRepresentedObject(std::make_shared<QXOstrelPreset>(std::move(preset)));
        menu->addItem(item);
    }
    return menu;
}

std::optional<QXError> QXOstrelIntegration::convertFile(const URL& fileURL,
                                                        const QXOstrelPreset& preset) const {
    // A refusal is logged here and also returned, so the caller can still report it.
    auto error = converter()->convert(fileURL, preset);
    if (error)
        QXLog("Ostrel did not take {} ({}): {}", fileURL.lastPathComponent(), preset.name,
              error->localizedDescription);
    return error;
}

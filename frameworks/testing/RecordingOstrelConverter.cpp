/*
 * Plays the converter for tests, which set its availability, presets and refusal and then read
 * back what was handed over. One mutex guards all of this state, and the getters return copies, so
 * a test can inspect them while conversions go on.
 */
#include <testing/RecordingOstrelConverter.h>

namespace frameworks::testing {

QXOstrelConverter::Availability RecordingOstrelConverter::availability() const {
    std::lock_guard lock(_mutex);
    return _availability;
}

std::vector<QXOstrelPreset> RecordingOstrelConverter::presets() const {
    std::lock_guard lock(_mutex);
    return _presets;
}

std::optional<QXError> RecordingOstrelConverter::convert(const URL& fileURL, const QXOstrelPreset& preset) {
    std::lock_guard lock(_mutex);
    // A refused file returns before it is recorded, so handOffs() lists accepted ones only.
    // Availability and presets are not consulted here.
    if (_refusal)
        return _refusal;
    _handOffs.push_back({fileURL, preset});
    return std::nullopt;
}

void RecordingOstrelConverter::setAvailability(Availability availability) {
    std::lock_guard lock(_mutex);
    _availability = availability;
}

void RecordingOstrelConverter::setPresets(std::vector<QXOstrelPreset> presets) {
    std::lock_guard lock(_mutex);
    _presets = std::move(presets);
}

void RecordingOstrelConverter::setRefusal(std::optional<QXError> error) {
    std::lock_guard lock(_mutex);
    _refusal = std::move(error);
}

std::vector<RecordingOstrelConverter::HandOff> RecordingOstrelConverter::handOffs() const {
    std::lock_guard lock(_mutex);
    return _handOffs;
}

std::shared_ptr<RecordingOstrelConverter> RecordingOstrelConverter::install() {
    auto converter = std::make_shared<RecordingOstrelConverter>();
    // The bridge and the test get the same object, so later settings affect the installed
    // converter.
    QXOstrelIntegration::setConverter(converter);
    return converter;
}

} // namespace frameworks::testing

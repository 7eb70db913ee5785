#pragma once

#include <TavroCore/QXOstrelIntegration.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace frameworks::testing {

// Stands in for an installed converter application: it offers the presets the test set
// and records every file handed to it, or refuses them with the error the test set.
class RecordingOstrelConverter final : public QXOstrelConverter {
public:
    struct HandOff {
        URL fileURL;
        QXOstrelPreset preset;
    };

    Availability availability() const override;
    std::vector<QXOstrelPreset> presets() const override;
    std::optional<QXError> convert(const URL& fileURL, const QXOstrelPreset& preset) override;

    void setAvailability(Availability availability);
    void setPresets(std::vector<QXOstrelPreset> presets);
    // Every later hand-off fails with this error; none accepts them again.
    void setRefusal(std::optional<QXError> error);
    std::vector<HandOff> handOffs() const;

    // Installs a new stand-in (available, no presets) as the bridge's converter and returns it.
    static std::shared_ptr<RecordingOstrelConverter> install();

private:
    mutable std::mutex _mutex;
    Availability _availability = Availability::available;
    std::vector<QXOstrelPreset> _presets;
    std::optional<QXError> _refusal;
    std::vector<HandOff> _handOffs;
};

} // namespace frameworks::testing

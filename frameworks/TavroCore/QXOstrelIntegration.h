#pragma once

#include <AppKit/NSFont.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSMenuItem.h>
#include <Foundation/URL.h>
#include <TavroCore/QXError.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The converter application as this computer has it: whether it is there, its presets,
// and the hand-off of a file to it.
class QXOstrelConverter {
public:
    enum class Availability : std::uint8_t { notInstalled = 0, available = 1, notIntegrable = 2 };

    virtual ~QXOstrelConverter() = default;
    virtual Availability availability() const = 0;
    virtual std::vector<QXOstrelPreset> presets() const = 0;
    // Gives the file to the converter to convert with the preset; the error (kind 11)
    // when it did not take it.
    virtual std::optional<QXError> convert(const URL& fileURL, const QXOstrelPreset& preset) = 0;
};

// This system has no converter application: nothing is offered, and a hand-off fails.
class QXMissingOstrelConverter final : public QXOstrelConverter {
public:
    Availability availability() const override { return Availability::notInstalled; }
    std::vector<QXOstrelPreset> presets() const override { return {}; }
    std::optional<QXError> convert(const URL& fileURL, const QXOstrelPreset& preset) override;
};

// The bridge to the converter application. Its state is read afresh from the converter
// on every call, so a converter installed or updated while the program runs is seen.
class QXOstrelIntegration {
public:
    using Availability = QXOstrelConverter::Availability;

    static const std::shared_ptr<QXOstrelIntegration>& shared();

    // available (1) when files can be handed to the converter.
    Availability availability() const;
    // Whether the converter can take files: what the menus and the Touch Bar offer it by.
    bool isAvailable() const { return availability() == Availability::available; }
    std::vector<QXOstrelPreset> availablePresets() const;

    // A menu of the available presets in the converter's order, in `font` when one is
    // given: each item sends `action` to `target` with the preset (a QXOstrelPreset) as
    // its represented object, and is on when its name is the selected preset's.
    std::shared_ptr<NSMenu> presetMenu(const std::shared_ptr<NSObject>& target, const Selector& action,
                                       const std::optional<QXOstrelPreset>& selectedPreset,
                                       const std::optional<NSFont>& font) const;

    // Hands the file to the converter; kind 11 when there is no converter to take it.
    std::optional<QXError> convertFile(const URL& fileURL, const QXOstrelPreset& preset) const;

    // The converter the bridge talks to; production: QXMissingOstrelConverter.
    static std::shared_ptr<QXOstrelConverter> converter();
    static void setConverter(std::shared_ptr<QXOstrelConverter> converter);
};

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

class QXOstrelPresetMenuItem;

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

// The menu of presetMenu(): a plain menu that also carries the font its items are shown in.
class QXOstrelPresetMenu final : public NSMenu {
public:
    explicit QXOstrelPresetMenu(std::optional<NSFont> font) : _font(std::move(font)) {}
    const std::optional<NSFont>& font() const { return _font; }
    // The items, as the preset items they are.
    const std::vector<std::shared_ptr<QXOstrelPresetMenuItem>>& presetItems() const { return _presetItems; }
    void addPresetItem(const std::shared_ptr<QXOstrelPresetMenuItem>& item);

private:
    std::optional<NSFont> _font;
    std::vector<std::shared_ptr<QXOstrelPresetMenuItem>> _presetItems;
};

// One preset of a preset menu: titled with the preset's name, carrying the preset as its
// represented object, on for the selected preset. Choosing it sends its action to its
// target, held weakly as a menu item holds its target.
class QXOstrelPresetMenuItem final : public NSMenuItem {
public:
    using Action =
        std::function<void(const std::shared_ptr<void>& target, const QXOstrelPresetMenuItem& sender)>;

    QXOstrelPresetMenuItem(QXOstrelPreset preset, bool isOn, std::weak_ptr<void> target, Action action);

    const QXOstrelPreset& representedObject() const { return _preset; }
    bool isOn() const { return _on; }
    std::shared_ptr<void> target() const { return _target.lock(); }
    // What choosing the item does; nothing once its target is gone.
    void performAction() const;

private:
    QXOstrelPreset _preset;
    bool _on = false;
    std::weak_ptr<void> _target;
    Action _action;
};

// The bridge to the converter application. Its state is read afresh from the converter
// on every call, so a converter installed or updated while the program runs is seen.
class QXOstrelIntegration {
public:
    using Availability = QXOstrelConverter::Availability;

    static const std::shared_ptr<QXOstrelIntegration>& shared();

    // available (1) when files can be handed to the converter.
    Availability availability() const;
    std::vector<QXOstrelPreset> availablePresets() const;

    // A menu of the available presets in the converter's order, each sending `action` to
    // `target` with itself as the sender; the items whose name is the selected preset's
    // are on.
    template <class Target>
    std::shared_ptr<QXOstrelPresetMenu>
    presetMenu(const std::shared_ptr<Target>& target, void (Target::*action)(const QXOstrelPresetMenuItem&),
               const std::optional<QXOstrelPreset>& selectedPreset, const std::optional<NSFont>& font) const {
        return makePresetMenu(
            target,
            [action](const std::shared_ptr<void>& receiver, const QXOstrelPresetMenuItem& sender) {
                (static_cast<Target*>(receiver.get())->*action)(sender);
            },
            selectedPreset, font);
    }

    // Hands the file to the converter; kind 11 when there is no converter to take it.
    std::optional<QXError> convertFile(const URL& fileURL, const QXOstrelPreset& preset) const;

    // The converter the bridge talks to; production: QXMissingOstrelConverter.
    static std::shared_ptr<QXOstrelConverter> converter();
    static void setConverter(std::shared_ptr<QXOstrelConverter> converter);

private:
    std::shared_ptr<QXOstrelPresetMenu> makePresetMenu(std::weak_ptr<void> target,
                                                       QXOstrelPresetMenuItem::Action action,
                                                       const std::optional<QXOstrelPreset>& selectedPreset,
                                                       const std::optional<NSFont>& font) const;
};

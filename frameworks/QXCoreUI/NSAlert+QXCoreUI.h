#pragma once

#include <AppKit/NSAlert.h>
#include <AppKit/NSDatePicker.h>
#include <AppKit/NSTextField.h>
#include <Foundation/Date.h>
#include <QXCore/QXLocalizationCenter.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The localised "OK" button, which answers Return.
inline std::shared_ptr<NSButton> addOKButton(NSAlert& alert) {
    auto button = alert.addButton(Localized("OK"));
    button->setKeyEquivalent("\r");
    return button;
}

// The localised "Cancel" button, which answers Escape.
inline std::shared_ptr<NSButton> addCancelButton(NSAlert& alert) {
    auto button = alert.addButton(Localized("Cancel"));
    button->setKeyEquivalent("\033");
    return button;
}

// A calendar with a clock below the texts, set to `date`; the answer leaves the chosen
// date in it.
inline std::shared_ptr<NSDatePicker> addCalendarView(NSAlert& alert, Date date) {
    auto picker = std::make_shared<NSDatePicker>(NSMakeRect(0, 0, 278, 148));
    picker->setDatePickerStyle(NSDatePicker::Style::clockAndCalendar);
    picker->setDateValue(date);
    alert.setAccessoryView(picker);
    return picker;
}

// A text field below the texts, holding `text`; the answer leaves the entered text in it.
inline std::shared_ptr<NSTextField> addTextField(NSAlert& alert, std::string text) {
    auto field = std::make_shared<NSTextField>();
    field->setFrame(NSMakeRect(0, 0, 260, 24));
    field->setStringValue(std::move(text));
    alert.setAccessoryView(field);
    return field;
}

// Asks with a text field as a sheet on the window; the completion gets the entered text
// when the first button was chosen, else none.
inline void beginSheetModalWithTextField(NSAlert& alert, std::string text,
                                         const std::shared_ptr<NSWindow>& window,
                                         std::function<void(std::optional<std::string>)> completion) {
    auto field = addTextField(alert, std::move(text));
    alert.beginSheetModal(window, [field, completion = std::move(completion)](NSModalResponse response) {
        completion(response == NSAlertFirstButtonReturn ? std::optional(field->stringValue()) : std::nullopt);
    });
}

// Asks with a text field application-modally: the entered text when the first button was
// chosen, else none.
inline std::optional<std::string> runModalWithTextField(NSAlert& alert, std::string text) {
    auto field = addTextField(alert, std::move(text));
    if (alert.runModal() != NSAlertFirstButtonReturn)
        return std::nullopt;
    return field->stringValue();
}

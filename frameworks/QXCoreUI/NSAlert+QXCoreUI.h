#pragma once

#include <AppKit/NSAlert.h>
#include <AppKit/NSDatePicker.h>
#include <Foundation/Date.h>
#include <QXCore/QXLocalizationCenter.h>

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

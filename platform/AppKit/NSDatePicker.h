#pragma once

#include <AppKit/NSControl.h>
#include <Foundation/Date.h>

#include <optional>

// A control that holds a date and time; a person edits it in a text field with a
// stepper or in a calendar and clock. Dates outside the minimum and maximum are clamped.
class NSDatePicker : public NSControl {
public:
    enum class Style : int { textFieldAndStepper = 0, clockAndCalendar = 1, textField = 2 };
    // Which parts of a date the picker shows and edits.
    struct ElementFlags {
        static constexpr unsigned hourMinute = 0x000c;
        static constexpr unsigned hourMinuteSecond = 0x000e;
        static constexpr unsigned yearMonthDay = 0x00e0;
    };

    using NSControl::NSControl;

    Date dateValue() const { return _dateValue; }
    void setDateValue(Date date);
    const std::optional<Date>& minDate() const { return _minDate; }
    void setMinDate(std::optional<Date> date);
    const std::optional<Date>& maxDate() const { return _maxDate; }
    void setMaxDate(std::optional<Date> date);
    Style datePickerStyle() const { return _style; }
    void setDatePickerStyle(Style style) { _style = style; }
    unsigned datePickerElements() const { return _elements; }
    void setDatePickerElements(unsigned elements) { _elements = elements; }

private:
    Date clamped(Date date) const;

    Date _dateValue = Date::now();
    std::optional<Date> _minDate;
    std::optional<Date> _maxDate;
    Style _style = Style::textFieldAndStepper;
    unsigned _elements = ElementFlags::yearMonthDay | ElementFlags::hourMinute;
};

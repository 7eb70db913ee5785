/*
 * Keeps the picker's date within its optional bounds by passing every change of date or bound
 * through clamped().
 */
#include <AppKit/NSDatePicker.h>

Date NSDatePicker::clamped(Date date) const {
    if (_minDate && date < *_minDate)
        return *_minDate;
    if (_maxDate && *_maxDate < date)
        return *_maxDate;
    return date;
}

void NSDatePicker::setDateValue(Date date) {
    _dateValue = clamped(date);
    setNeedsDisplay(true);
}

void NSDatePicker::setMinDate(std::optional<Date> date) {
    // The bound is stored first, since clamped() reads it to move the held date.
    _minDate = date;
    _dateValue = clamped(_dateValue);
}

void NSDatePicker::setMaxDate(std::optional<Date> date) {
    _maxDate = date;
    _dateValue = clamped(_dateValue);
}

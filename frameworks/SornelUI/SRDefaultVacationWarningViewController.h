#pragma once

#include <AppKit/NSViewController.h>
#include <Foundation/Date.h>
#include <Foundation/Range.h>

#include <string>

// The support dialog's notice that replies take longer while the maker is away.
class SRDefaultVacationWarningViewController : public NSViewController {
public:
    SRDefaultVacationWarningViewController(Range<Date> dateRange, std::string nibName)
        : _dateRange(dateRange), _nibName(std::move(nibName)) {}

    const Range<Date>& vacationDateRange() const { return _dateRange; }
    const std::string& nibName() const { return _nibName; }

private:
    Range<Date> _dateRange;
    std::string _nibName;
};

#pragma once

#include <SornelUI/SRCustomVacationWarningViewController.h>
#include <SornelUI/SRDefaultVacationWarningViewController.h>

// The support dialog's notice that the maker is away, in the application's own design.
class QXVacationWarningViewController final : public SRDefaultVacationWarningViewController,
                                              public SRCustomVacationWarningViewController {
public:
    explicit QXVacationWarningViewController(Range<Date> dateRange)
        : SRDefaultVacationWarningViewController(dateRange, "QXVacationWarningViewController") {}

    const Range<Date>& dateRange() const override { return vacationDateRange(); }
};

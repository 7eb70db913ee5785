#pragma once

#include <AppKit/NSViewController.h>
#include <Foundation/Date.h>
#include <Foundation/Range.h>

#include <functional>
#include <memory>
#include <type_traits>

// A vacation notice of the application's own, in place of the support dialog's default one.
class SRCustomVacationWarningViewController {
public:
    virtual ~SRCustomVacationWarningViewController() = default;
    virtual const Range<Date>& dateRange() const = 0;
};

// A notice type, as the support dialog keeps it: it creates the notice for a date range.
using SRCustomVacationWarningViewControllerClass =
    std::function<std::shared_ptr<NSViewController>(const Range<Date>& dateRange)>;

template <class T> SRCustomVacationWarningViewControllerClass customVacationWarningViewControllerClass() {
    static_assert(std::is_base_of_v<NSViewController, T> &&
                  std::is_base_of_v<SRCustomVacationWarningViewController, T>);
    return [](const Range<Date>& dateRange) { return std::make_shared<T>(dateRange); };
}

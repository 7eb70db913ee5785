#pragma once

#include <SornelUI/SRReportSendingViewController.h>

#include <functional>
#include <string>

// The support dialog's pane for a question or problem of any kind.
class SRGenericSupportViewController : public SRReportSendingViewController {
public:
    // Text the application appends to every report of this pane, asked for when the report is made.
    static inline std::function<std::string()> additionalReportStringProvider;
};

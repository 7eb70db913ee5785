#pragma once

#include <AppKit/NSViewController.h>
#include <AppKit/NSWindowController.h>
#include <Foundation/Date.h>
#include <Foundation/Range.h>
#include <Foundation/URL.h>
#include <SornelUI/SRCustomVacationWarningViewController.h>
#include <SornelUI/SRSettingsWarningProvider.h>
#include <SornelUI/SRUpdateProvider.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

class QXDownloader;

// The support dialog: the panes in which the user writes to the maker. Each request to
// show it is kept, with the pane it was to open on and the message to prefill.
class SRSupportDialogWindowController : public NSWindowController {
public:
    struct Request {
        std::shared_ptr<NSViewController> pane; // none: the dialog's own first pane
        std::string message;
        bool allowsSendingUnmodifiedMessage = false;
    };

    static const std::shared_ptr<SRSupportDialogWindowController>& shared();

    using NSWindowController::showWindow;
    // Shows the dialog on `pane` with `message` prefilled; when the message may not be sent
    // unmodified, sending waits until the user changed it.
    void showWindow(const std::shared_ptr<NSViewController>& pane, const std::string& message,
                    bool allowsSendingUnmodifiedMessage);

    const std::vector<Request>& requests() const { return _requests; }

    // Opens the dialog on the application's link-report pane, filled in from a failed
    // download. The application defines it, as only it knows that pane. Main thread.
    void reportDownloader(const std::shared_ptr<QXDownloader>& downloader);
    // Opens the dialog on the link-report pane, cleared, with the link and the message
    // filled in; the message may be sent as it stands. The application defines it.
    void showDialogReportingURL(const URL& url, const std::string& message);

    // Asked to look for an update before a report is sent.
    std::shared_ptr<SRUpdateProvider> updateProvider() const { return _updateProvider; }
    void setUpdateProvider(std::shared_ptr<SRUpdateProvider> provider) {
        _updateProvider = std::move(provider);
    }

    // While now falls in one of these, the dialog shows a vacation notice.
    const std::set<Range<Date>>& knownVacationDateRanges() const { return _knownVacationDateRanges; }
    void setKnownVacationDateRanges(std::set<Range<Date>> ranges) {
        _knownVacationDateRanges = std::move(ranges);
    }

    // The application's own notice type; none: the default notice.
    const SRCustomVacationWarningViewControllerClass& customVacationWarningViewControllerClass() const {
        return _customVacationWarningViewControllerClass;
    }
    void setCustomVacationWarningViewControllerClass(SRCustomVacationWarningViewControllerClass type) {
        _customVacationWarningViewControllerClass = std::move(type);
    }
    // The vacation notice for now, created afresh; none outside every known range.
    std::shared_ptr<NSViewController> vacationWarningViewController() const;

    std::shared_ptr<SRSettingsWarningProvider> settingsWarningsProvider() const {
        return _settingsWarningsProvider.lock();
    }
    void setSettingsWarningsProvider(const std::shared_ptr<SRSettingsWarningProvider>& provider) {
        _settingsWarningsProvider = provider;
    }
    // The provider's warnings as they are now; none without a provider.
    std::vector<SRSettingsWarning> settingsWarnings() const;

    // The dialog's panes in the order of its list; the first is shown when it opens.
    const std::vector<std::shared_ptr<NSViewController>>& supportControllers() const {
        return _supportControllers;
    }
    void setSupportControllers(std::vector<std::shared_ptr<NSViewController>> controllers) {
        _supportControllers = std::move(controllers);
    }
    // The pane on show; none before the window is loaded.
    std::shared_ptr<NSViewController> selectedSupportController();

protected:
    void loadWindow() override;

private:
    std::vector<Request> _requests;
    std::shared_ptr<SRUpdateProvider> _updateProvider;
    std::set<Range<Date>> _knownVacationDateRanges;
    SRCustomVacationWarningViewControllerClass _customVacationWarningViewControllerClass;
    std::weak_ptr<SRSettingsWarningProvider> _settingsWarningsProvider;
    std::vector<std::shared_ptr<NSViewController>> _supportControllers;
};

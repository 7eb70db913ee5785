#pragma once

#include <AppKit/NSWindowController.h>
#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <memory>
#include <string>
#include <vector>

// The settings window: a row of panes, one of them current.
class QXPreferencePanesWindowController : public NSWindowController {
public:
    // The one settings window; absent until the application builds it.
    static std::shared_ptr<QXPreferencePanesWindowController> shared();
    // Builds the settings window from its panes (the first is current) and makes it shared().
    static std::shared_ptr<QXPreferencePanesWindowController>
    make(std::vector<std::shared_ptr<QXPreferencePaneViewController>> panes);

    const std::vector<std::shared_ptr<QXPreferencePaneViewController>>& panes() const { return _panes; }
    std::shared_ptr<QXPreferencePaneViewController> selectedPane() const { return _selectedPane; }
    // Makes the pane with that identifier current and returns it; nothing when there is none.
    std::shared_ptr<QXPreferencePaneViewController> selectPane(const std::string& identifier);

    explicit QXPreferencePanesWindowController(
        std::vector<std::shared_ptr<QXPreferencePaneViewController>> panes);

protected:
    void loadWindow() override;

private:
    std::vector<std::shared_ptr<QXPreferencePaneViewController>> _panes;
    std::shared_ptr<QXPreferencePaneViewController> _selectedPane;
};

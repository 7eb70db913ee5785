#pragma once

#include <AppKit/NSWindowController.h>
#include <QXCoreUI/QXPreferencePaneViewController.h>
#include <QXCoreUI/QXPreferencePanesSection.h>

#include <memory>
#include <string>
#include <vector>

// The settings window: panes grouped in sections, one pane current.
class QXPreferencePanesWindowController : public NSWindowController {
public:
    // The one settings window; absent until the application builds it.
    static std::shared_ptr<QXPreferencePanesWindowController> shared();
    // Builds the settings window from its sections (the first pane is current) and makes it shared().
    static std::shared_ptr<QXPreferencePanesWindowController>
    createSharedController(std::vector<QXPreferencePanesSection> sections);
    // The same with one section of these panes.
    static std::shared_ptr<QXPreferencePanesWindowController>
    make(std::vector<std::shared_ptr<QXPreferencePaneViewController>> panes);

    const std::vector<QXPreferencePanesSection>& sections() const { return _sections; }
    // Every pane, section after section.
    const std::vector<std::shared_ptr<QXPreferencePaneViewController>>& panes() const { return _panes; }
    std::shared_ptr<QXPreferencePaneViewController> selectedPane() const { return _selectedPane; }
    // Makes the pane with that identifier current and returns it; nothing when there is none.
    std::shared_ptr<QXPreferencePaneViewController> selectPane(const std::string& identifier);

    explicit QXPreferencePanesWindowController(std::vector<QXPreferencePanesSection> sections);

protected:
    void loadWindow() override;

private:
    std::vector<QXPreferencePanesSection> _sections;
    std::vector<std::shared_ptr<QXPreferencePaneViewController>> _panes;
    std::shared_ptr<QXPreferencePaneViewController> _selectedPane;
};

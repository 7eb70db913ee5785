#pragma once

#include <AppKit/NSSavePanel.h>

#include <memory>
#include <optional>
#include <vector>

class NSOpenPanel;

// Decides which files and folders of an open panel can be chosen.
class NSOpenSavePanelDelegate {
public:
    virtual ~NSOpenSavePanelDelegate() = default;
    virtual bool panelShouldEnable(NSOpenPanel& panel, const URL& url) {
        (void)panel;
        (void)url;
        return true;
    }
};

// The panel in which the person picks files to open.
class NSOpenPanel : public NSSavePanel {
public:
    static std::shared_ptr<NSOpenPanel> openPanel() { return std::make_shared<NSOpenPanel>(); }

    void setCanChooseFiles(bool can) { _canChooseFiles = can; }
    void setCanChooseDirectories(bool can) { _canChooseDirectories = can; }
    void setAllowsMultipleSelection(bool allows) { _allowsMultipleSelection = allows; }
    // Held weakly.
    std::shared_ptr<NSOpenSavePanelDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<NSOpenSavePanelDelegate>& delegate) { _delegate = delegate; }

    const std::vector<URL>& URLs() const { return _urls; }

protected:
    void choose(std::shared_ptr<NSWindow> sheetParent,
                std::function<void(std::optional<std::vector<URL>>)> done) override;

private:
    // The request as the chooser gets it, asking the delegate about each item.
    platform::OpenPanelRequest request(std::shared_ptr<NSWindow> sheetParent);

    bool _canChooseFiles = true;
    bool _canChooseDirectories = false;
    bool _allowsMultipleSelection = false;
    std::weak_ptr<NSOpenSavePanelDelegate> _delegate;
};

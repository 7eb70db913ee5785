#pragma once

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <Foundation/URL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A choice of files as it is put to the person.
struct OpenPanelRequest {
    std::vector<std::string> allowedContentTypes; // uniform type identifiers; empty: any file
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    std::shared_ptr<NSWindow> sheetParent; // none: application-modal
    std::optional<URL> directoryURL;       // the folder shown first; none: the last one used
    std::string message;                   // shown above the files
    // Whether an item may be chosen; the others are shown disabled. Always set.
    std::function<bool(const URL&)> shouldEnableURL = [](const URL&) { return true; };
};

// Who picks files. `choose` is called once on the main thread: the chosen files, or
// nothing for Cancel.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual void chooseFiles(const OpenPanelRequest& request,
                             std::function<void(std::optional<std::vector<URL>>)> choose) = 0;
};

// Production: there is no file browser without a desktop, so the choice is cancelled
// and logged; files reach the application on its command line instead.
class CancellingFileChooser final : public FileChooser {
public:
    void chooseFiles(const OpenPanelRequest& request,
                     std::function<void(std::optional<std::vector<URL>>)> choose) override;
};

std::shared_ptr<FileChooser> currentFileChooser();
void setFileChooser(std::shared_ptr<FileChooser> chooser);

} // namespace platform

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
class NSOpenPanel : public NSWindow {
public:
    static std::shared_ptr<NSOpenPanel> openPanel() { return std::make_shared<NSOpenPanel>(); }

    // Uniform type identifiers of the files that may be chosen.
    static inline const std::string contentTypeXML = "public.xml";
    static inline const std::string contentTypeCommaSeparatedText = "public.comma-separated-values-text";
    static inline const std::string contentTypePropertyList = "com.apple.property-list";

    const std::vector<std::string>& allowedContentTypes() const { return _request.allowedContentTypes; }
    void setAllowedContentTypes(std::vector<std::string> types) {
        _request.allowedContentTypes = std::move(types);
    }
    void setCanChooseFiles(bool can) { _request.canChooseFiles = can; }
    void setCanChooseDirectories(bool can) { _request.canChooseDirectories = can; }
    void setAllowsMultipleSelection(bool allows) { _request.allowsMultipleSelection = allows; }
    const std::optional<URL>& directoryURL() const { return _request.directoryURL; }
    void setDirectoryURL(std::optional<URL> url) { _request.directoryURL = std::move(url); }
    const std::string& message() const { return _request.message; }
    void setMessage(std::string message) { _request.message = std::move(message); }
    // Held weakly.
    std::shared_ptr<NSOpenSavePanelDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<NSOpenSavePanelDelegate>& delegate) { _delegate = delegate; }

    // Returns at once; the handler runs on the main queue with NSModalResponseOK or
    // NSModalResponseCancel. Without a window it asks application-modally.
    void beginSheetModal(const std::shared_ptr<NSWindow>& window,
                         std::function<void(NSModalResponse)> handler);
    NSModalResponse runModal();

    const std::vector<URL>& URLs() const { return _urls; }
    std::optional<URL> url() const {
        return _urls.empty() ? std::nullopt : std::optional<URL>(_urls.front());
    }

private:
    // The request as the chooser gets it, asking the delegate about each item.
    platform::OpenPanelRequest request(std::shared_ptr<NSWindow> sheetParent);

    platform::OpenPanelRequest _request;
    std::weak_ptr<NSOpenSavePanelDelegate> _delegate;
    std::vector<URL> _urls;
};

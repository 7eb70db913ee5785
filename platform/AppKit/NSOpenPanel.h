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

// The panel in which the person picks files to open.
class NSOpenPanel : public NSWindow {
public:
    static std::shared_ptr<NSOpenPanel> openPanel() { return std::make_shared<NSOpenPanel>(); }

    // Uniform type identifiers of the files that may be chosen.
    static inline const std::string contentTypeXML = "public.xml";
    static inline const std::string contentTypeCommaSeparatedText = "public.comma-separated-values-text";

    const std::vector<std::string>& allowedContentTypes() const { return _request.allowedContentTypes; }
    void setAllowedContentTypes(std::vector<std::string> types) {
        _request.allowedContentTypes = std::move(types);
    }
    void setCanChooseFiles(bool can) { _request.canChooseFiles = can; }
    void setCanChooseDirectories(bool can) { _request.canChooseDirectories = can; }
    void setAllowsMultipleSelection(bool allows) { _request.allowsMultipleSelection = allows; }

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
    platform::OpenPanelRequest _request;
    std::vector<URL> _urls;
};

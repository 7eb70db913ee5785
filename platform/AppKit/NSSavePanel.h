#pragma once

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <Foundation/URL.h>
#include <UniformTypeIdentifiers/UTType.h>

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

// Where to save, as it is put to the person.
struct SavePanelRequest {
    std::vector<std::string> allowedContentTypes; // uniform type identifiers; empty: any
    std::shared_ptr<NSWindow> sheetParent;        // none: application-modal
    std::optional<URL> directoryURL;              // the folder shown first
    std::string message;
    std::string nameFieldStringValue; // the proposed name: one bare file name, maybe empty
    // What accepting the proposal saves to: the name in the folder shown first (the downloads
    // folder when the panel names none). None when nothing is proposed.
    std::optional<URL> proposedURL() const;
};

// Who picks files. Each call is made once on the main thread and answers once on it: the
// chosen files (the location to save to), or nothing for Cancel.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual void chooseFiles(const OpenPanelRequest& request,
                             std::function<void(std::optional<std::vector<URL>>)> choose) = 0;
    virtual void chooseSaveLocation(const SavePanelRequest& request,
                                    std::function<void(std::optional<URL>)> choose) = 0;
};

// Production: the presenter asks for a path (in a terminal it reads one; with no one to
// answer, the panel is cancelled and logged).
class PresenterFileChooser final : public FileChooser {
public:
    void chooseFiles(const OpenPanelRequest& request,
                     std::function<void(std::optional<std::vector<URL>>)> choose) override;
    void chooseSaveLocation(const SavePanelRequest& request,
                            std::function<void(std::optional<URL>)> choose) override;
};

std::shared_ptr<FileChooser> currentFileChooser();
// None restores the production chooser.
void setFileChooser(std::shared_ptr<FileChooser> chooser);

} // namespace platform

// The panel in which the person picks where to save a file. Choosing a file that exists
// asks whether to replace it; declining goes back to the choice.
class NSSavePanel : public NSWindow {
public:
    static std::shared_ptr<NSSavePanel> savePanel() { return std::make_shared<NSSavePanel>(); }

    // Uniform type identifiers of the files that may be chosen.
    static inline const std::string contentTypeXML = "public.xml";
    static inline const std::string contentTypeCommaSeparatedText = "public.comma-separated-values-text";
    static inline const std::string contentTypePropertyList = "com.apple.property-list";

    const std::vector<std::string>& allowedContentTypes() const { return _allowedContentTypes; }
    void setAllowedContentTypes(std::vector<std::string> types) { _allowedContentTypes = std::move(types); }
    void setAllowedContentTypes(const std::vector<UTType>& types);
    const std::optional<URL>& directoryURL() const { return _directoryURL; }
    void setDirectoryURL(std::optional<URL> url) { _directoryURL = std::move(url); }
    const std::string& message() const { return _message; }
    void setMessage(std::string message) { _message = std::move(message); }
    // The proposed name. It is one file name: a "/" in it becomes ":", as the desktop's
    // panels show it, and "." or ".." propose nothing.
    const std::string& nameFieldStringValue() const { return _nameFieldStringValue; }
    void setNameFieldStringValue(const std::string& name);

    // Returns at once; the handler runs on the main queue with NSModalResponseOK or
    // NSModalResponseCancel. Without a window it asks application-modally.
    virtual void beginSheetModal(const std::shared_ptr<NSWindow>& window,
                                 std::function<void(NSModalResponse)> handler);
    virtual NSModalResponse runModal();

    std::optional<URL> url() const {
        return _urls.empty() ? std::nullopt : std::optional<URL>(_urls.front());
    }

protected:
    // Asks the chooser once (again after a declined replacement); `done` gets the choice.
    virtual void choose(std::shared_ptr<NSWindow> sheetParent,
                        std::function<void(std::optional<std::vector<URL>>)> done);
    // Runs `choose` until it answers, handling events meanwhile; the modal response.
    NSModalResponse runChoiceModally();

    std::vector<std::string> _allowedContentTypes;
    std::optional<URL> _directoryURL;
    std::string _message;
    std::vector<URL> _urls;

private:
    std::string _nameFieldStringValue;
};

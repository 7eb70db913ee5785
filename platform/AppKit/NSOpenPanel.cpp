/*
 * Packs the panel's settings into one request and hands it to the current file chooser, which
 * answers through the done callback.
 */
#include <AppKit/NSOpenPanel.h>

platform::OpenPanelRequest NSOpenPanel::request(std::shared_ptr<NSWindow> sheetParent) {
    platform::OpenPanelRequest request;
    request.allowedContentTypes = _allowedContentTypes;
    request.canChooseFiles = _canChooseFiles;
    request.canChooseDirectories = _canChooseDirectories;
    request.allowsMultipleSelection = _allowsMultipleSelection;
    request.sheetParent = std::move(sheetParent);
    request.directoryURL = _directoryURL;
    request.message = _message;
    // The callback holds the panel strongly, so the reference it passes stays valid for as long as
    // the chooser keeps the request.
    auto panel = std::static_pointer_cast<NSOpenPanel>(shared_from_this());
    std::weak_ptr<NSOpenSavePanelDelegate> delegate = _delegate;
    request.shouldEnableURL = [panel, delegate](const URL& url) {
        auto strongDelegate = delegate.lock();
        // With no delegate, or once it has gone, every item is enabled.
        return !strongDelegate || strongDelegate->panelShouldEnable(*panel, url);
    };
    return request;
}

void NSOpenPanel::choose(std::shared_ptr<NSWindow> sheetParent,
                         std::function<void(std::optional<std::vector<URL>>)> done) {
    platform::currentFileChooser()->chooseFiles(request(std::move(sheetParent)), std::move(done));
}

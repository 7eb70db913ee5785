#include <AppKit/NSOpenPanel.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/Log.h>
#include <Foundation/MainThread.h>
#include <Foundation/RunLoop.h>

#include <mutex>

namespace platform {

namespace {
std::mutex chooserMutex;
std::shared_ptr<FileChooser>& chooserSlot() {
    static std::shared_ptr<FileChooser>& chooser =
        *new std::shared_ptr<FileChooser>(std::make_shared<CancellingFileChooser>());
    return chooser;
}
} // namespace

void CancellingFileChooser::chooseFiles(const OpenPanelRequest& request,
                                        std::function<void(std::optional<std::vector<URL>>)> choose) {
    if (request.message.empty())
        NSLog("No file can be chosen here; the open panel was cancelled");
    else
        NSLog("No file can be chosen here; the open panel was cancelled: " + request.message);
    choose(std::nullopt);
}

std::shared_ptr<FileChooser> currentFileChooser() {
    std::lock_guard lock(chooserMutex);
    return chooserSlot();
}

void setFileChooser(std::shared_ptr<FileChooser> chooser) {
    std::lock_guard lock(chooserMutex);
    chooserSlot() = chooser ? std::move(chooser) : std::make_shared<CancellingFileChooser>();
}

} // namespace platform

platform::OpenPanelRequest NSOpenPanel::request(std::shared_ptr<NSWindow> sheetParent) {
    auto request = _request;
    request.sheetParent = std::move(sheetParent);
    auto panel = std::static_pointer_cast<NSOpenPanel>(shared_from_this());
    std::weak_ptr<NSOpenSavePanelDelegate> delegate = _delegate;
    request.shouldEnableURL = [panel, delegate](const URL& url) {
        auto strongDelegate = delegate.lock();
        return !strongDelegate || strongDelegate->panelShouldEnable(*panel, url);
    };
    return request;
}

void NSOpenPanel::beginSheetModal(const std::shared_ptr<NSWindow>& window,
                                  std::function<void(NSModalResponse)> handler) {
    platform::assertMainThread();
    auto self = std::static_pointer_cast<NSOpenPanel>(shared_from_this());
    platform::currentFileChooser()->chooseFiles(
        request(window), [self, handler = std::move(handler)](auto chosen) {
            self->_urls = chosen.value_or(std::vector<URL>{});
            auto response = chosen ? NSModalResponseOK : NSModalResponseCancel;
            if (handler)
                DispatchQueue::main().async([handler, response] { handler(response); });
        });
}

NSModalResponse NSOpenPanel::runModal() {
    platform::assertMainThread();
    std::optional<NSModalResponse> response;
    auto self = std::static_pointer_cast<NSOpenPanel>(shared_from_this());
    platform::currentFileChooser()->chooseFiles(request(nullptr), [self, &response](auto chosen) {
        self->_urls = chosen.value_or(std::vector<URL>{});
        response = chosen ? NSModalResponseOK : NSModalResponseCancel;
    });
    while (!response)
        NSRunLoop::main().run(NSRunLoop::Mode::modalPanel, Date::now() + 0.05);
    return *response;
}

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

void CancellingFileChooser::chooseFiles(const OpenPanelRequest&,
                                        std::function<void(std::optional<std::vector<URL>>)> choose) {
    NSLog("No file can be chosen here; the open panel was cancelled");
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

void NSOpenPanel::beginSheetModal(const std::shared_ptr<NSWindow>& window,
                                  std::function<void(NSModalResponse)> handler) {
    platform::assertMainThread();
    auto request = _request;
    request.sheetParent = window;
    auto self = std::static_pointer_cast<NSOpenPanel>(shared_from_this());
    platform::currentFileChooser()->chooseFiles(request, [self, handler = std::move(handler)](auto chosen) {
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
    platform::currentFileChooser()->chooseFiles(_request, [self, &response](auto chosen) {
        self->_urls = chosen.value_or(std::vector<URL>{});
        response = chosen ? NSModalResponseOK : NSModalResponseCancel;
    });
    while (!response)
        NSRunLoop::main().run(Date::now() + 0.05);
    return *response;
}

#include <AppKit/NSDraggingSession.h>

#include <AppKit/NSPasteboard.h>
#include <AppKit/NSView.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>

namespace {

std::shared_ptr<platform::DragDestinations>& destinations() {
    static std::shared_ptr<platform::DragDestinations>& current =
        *new std::shared_ptr<platform::DragDestinations>(std::make_shared<platform::NoDragDestinations>());
    return current;
}

} // namespace

void NSDraggingSession::end(NSDragOperation operation, NSPoint screenPoint) {
    platform::assertMainThread();
    if (_ended)
        return;
    _ended = true;
    if (auto from = source())
        from->draggingSessionEndedAt(*this, screenPoint, operation);
}

namespace platform {

std::shared_ptr<DragDestinations> DragDestinations::current() {
    return destinations();
}

void DragDestinations::setCurrent(std::shared_ptr<DragDestinations> current) {
    destinations() = current ? std::move(current) : std::make_shared<NoDragDestinations>();
}

void NoDragDestinations::draggingSessionBegan(const std::shared_ptr<NSDraggingSession>& session) {
    DispatchQueue::main().async([session] { session->end({NSDragOperation::none}); });
}

} // namespace platform

std::shared_ptr<NSDraggingSession>
NSView::beginDraggingSession(const std::vector<NSDraggingItem>& items, const NSEvent& event,
                             const std::shared_ptr<NSDraggingSource>& source) {
    platform::assertMainThread();
    auto pasteboard = NSPasteboard::dragging();
    pasteboard->clearContents();
    std::vector<URL> urls;
    std::string text;
    for (const auto& item : items) {
        if (auto* url = std::get_if<URL>(&item.item()))
            urls.push_back(*url);
        else
            text += (text.empty() ? "" : "\n") + std::get<std::string>(item.item());
    }
    if (!urls.empty())
        pasteboard->writeObjects(urls);
    else if (!text.empty())
        pasteboard->setString(text, NSPasteboard::PasteboardType::string);
    auto session = std::make_shared<NSDraggingSession>(items, event, sharedAs<NSView>(), source);
    platform::DragDestinations::current()->draggingSessionBegan(session);
    return session;
}

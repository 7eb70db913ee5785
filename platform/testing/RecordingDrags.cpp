/*
 * Records drags for tests: install() registers the recorder, each session that begins is appended
 * to a list, and endLast() ends the newest through its stored session.
 */
#include <testing/RecordingDrags.h>

namespace platform::testing {

std::shared_ptr<RecordingDrags> RecordingDrags::install() {
    auto drags = std::make_shared<RecordingDrags>();
    DragDestinations::setCurrent(drags);
    return drags;
}

void RecordingDrags::draggingSessionBegan(const std::shared_ptr<NSDraggingSession>& session) {
    NSDragOperation allowed;
    if (auto source = session->source())
        allowed =
            source->draggingSessionSourceOperationMaskFor(*session, NSDraggingContext::outsideApplication);
    _drags.push_back({session, allowed});
}

void RecordingDrags::endLast(NSDragOperation operation) {
    // An ended drag stays in the list, and with none recorded nothing happens.
    if (!_drags.empty())
        _drags.back().session->end(operation);
}

} // namespace platform::testing

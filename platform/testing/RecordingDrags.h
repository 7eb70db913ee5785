#pragma once

#include <AppKit/NSDraggingSession.h>

#include <memory>
#include <vector>

namespace platform::testing {

// The desktop's drop targets in a test: records every drag that begins, with the
// operations its source allowed for a drop outside the application, and leaves it under
// way until the test drops or cancels it.
class RecordingDrags final : public DragDestinations {
public:
    struct Drag {
        std::shared_ptr<NSDraggingSession> session;
        NSDragOperation allowedOutside;
    };

    // Creates the recorder and makes it the destination of drags.
    static std::shared_ptr<RecordingDrags> install();

    const std::vector<Drag>& drags() const { return _drags; }
    // Ends the last drag with the operation (none: cancelled).
    void endLast(NSDragOperation operation);

    void draggingSessionBegan(const std::shared_ptr<NSDraggingSession>& session) override;

private:
    std::vector<Drag> _drags;
};

} // namespace platform::testing

#pragma once

// Offers to start with an empty queue when the Option key is held at launch or the
// application has crashed at least three launches in a row, then has the engine restore
// (or reset) the queue.
struct QXLaunchQueueResetter {
    static void checkForOptionKeyHeldDownOrPreviousCrash();
};

#pragma once

#include <memory>

class QXDownloader;

// What the user asked for once the whole queue has finished: the computer sleeps and
// Tavro quits. Runs on the main queue only; it keeps no state, and each pending check
// looks at the queue anew when it runs.
class QXEndOfQueueCheck {
public:
    // The check for the download whose end left nothing running or waiting, 1.0 s from now.
    static void schedule(std::shared_ptr<QXDownloader> finishedDownloader);
    // Nothing happens unless every queued download finished without error and no links
    // are being processed. The quit goes through the application's own questions.
    static void perform(const QXDownloader& finishedDownloader);
};

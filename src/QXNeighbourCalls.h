#pragma once


#include <functional>
#include <memory>

class QXDownloader;

// The calls that the delegate's failure alert, notifications and support reports make
// into windows, routing and engine services that live in other units. Each one is
// connected where its target is created; unconnected, it does nothing and answers
// nothing.
struct QXNeighbourCalls {
    // The support dialog's link-report pane for a failed download:
    // SRSupportDialogWindowController::shared()->reportDownloader(downloader).
    static inline std::function<void(const std::shared_ptr<QXDownloader>&)> reportDownloader;
};

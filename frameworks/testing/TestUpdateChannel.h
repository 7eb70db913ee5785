#pragma once

#include <Renovo/ZRUpdateProvider.h>

#include <atomic>
#include <memory>

namespace frameworks::testing {

// The update server in a test: the test says whether an update is being downloaded or installed.
class TestUpdateChannel final : public ZRUpdateChannel {
public:
    // Creates the channel, with no update in progress, and makes it the updater's channel.
    static std::shared_ptr<TestUpdateChannel> install();

    void setDownloadingOrInstallingUpdate(bool inProgress) { _inProgress = inProgress; }
    bool isDownloadingOrInstallingUpdate() const override { return _inProgress; }

private:
    std::atomic<bool> _inProgress{false};
};

} // namespace frameworks::testing

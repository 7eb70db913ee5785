/*
 * Creates a test-controlled channel, installs it in the shared ZRUpdateProvider and returns it to
 * the test.
 */
#include <testing/TestUpdateChannel.h>

namespace frameworks::testing {

std::shared_ptr<TestUpdateChannel> TestUpdateChannel::install() {
    auto channel = std::make_shared<TestUpdateChannel>();
    ZRUpdateProvider::shared()->setChannel(channel);
    return channel;
}

} // namespace frameworks::testing

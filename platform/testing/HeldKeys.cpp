/*
 * Puts a keyboard under the test's control in place of NSEvent's.
 */
#include <testing/HeldKeys.h>

namespace platform::testing {

std::shared_ptr<HeldKeys> HeldKeys::install() {
    auto keys = std::make_shared<HeldKeys>();
    NSEvent::setKeyboardState(keys);
    return keys;
}

} // namespace platform::testing

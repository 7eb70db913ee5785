#include <AppKit/NSControl.h>

bool NSControl::sendAction() {
    if (!_enabled || !_action)
        return false;
    auto target = _target.lock();
    if (!target)
        return false;
    // The action may disconnect or release the control: keep both alive for the call.
    auto action = _action;
    std::shared_ptr<void> sender = shared_from_this();
    action(target.get(), sender);
    return true;
}

/*
 * Keeps a process-wide list of the live assertions, which enter it on construction and leave it on
 * stop() or destruction, under one static mutex.
 */
#include <QXCoreUI/QXPowerAssertion.h>

#include <QXCore/QXLog.h>

#include <algorithm>

std::mutex QXPowerAssertion::_mutex;
std::vector<const QXPowerAssertion*> QXPowerAssertion::_held;

std::shared_ptr<QXPowerAssertion> QXPowerAssertion::make(std::string name, TimeInterval timeout) {
    return std::make_shared<QXPowerAssertion>(std::move(name), timeout);
}

QXPowerAssertion::QXPowerAssertion(std::string name, TimeInterval timeout)
    : _name(std::move(name)), _timeout(timeout) {
    std::lock_guard lock(_mutex);
    _held.push_back(this);
    QXLog("Power assertion taken: {}", _name);
}

QXPowerAssertion::~QXPowerAssertion() {
    stop();
}

void QXPowerAssertion::stop() {
    std::lock_guard lock(_mutex);
    // Makes the destructor's call harmless after an explicit stop(): nothing is erased or logged
    // twice.
    if (!_active)
        return;
    _active = false;
    std::erase(_held, this);
    QXLog("Power assertion released: {}", _name);
}

std::vector<std::string> QXPowerAssertion::activeAssertionNames() {
    std::lock_guard lock(_mutex);
    std::vector<std::string> names;
    // The raw pointers are valid here because a destructor must take this same mutex to remove its
    // entry first.
    for (auto* assertion : _held)
        names.push_back(assertion->_name);
    return names;
}

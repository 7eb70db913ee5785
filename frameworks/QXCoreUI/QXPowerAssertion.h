#pragma once

#include <Foundation/Date.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Keeps the computer awake while something runs. This system has no idle inhibitor: an
// assertion is recorded (and logged) from its creation to stop(), and keeps nothing awake.
class QXPowerAssertion {
public:
    // None when the system grants no assertion.
    static std::shared_ptr<QXPowerAssertion> make(std::string name, TimeInterval timeout);
    QXPowerAssertion(std::string name, TimeInterval timeout);
    ~QXPowerAssertion();
    QXPowerAssertion(const QXPowerAssertion&) = delete;
    QXPowerAssertion& operator=(const QXPowerAssertion&) = delete;

    const std::string& name() const { return _name; }
    TimeInterval timeout() const { return _timeout; }
    bool isActive() const { return _active; }
    // Releases the assertion; later calls do nothing.
    void stop();

    // What the assertion was taken for, held weakly.
    std::shared_ptr<void> weakAssociatedObject() const { return _associatedObject.lock(); }
    void setWeakAssociatedObject(const std::shared_ptr<void>& object) { _associatedObject = object; }

    // The names of the assertions held now, oldest first.
    static std::vector<std::string> activeAssertionNames();

private:
    std::string _name;
    TimeInterval _timeout;
    bool _active = true;
    std::weak_ptr<void> _associatedObject;

    static std::mutex _mutex;
    static std::vector<const QXPowerAssertion*> _held;
};

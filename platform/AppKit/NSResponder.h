#pragma once

#include <memory>

// The base of the objects that take part in the user interface: the application, its
// delegate, windows, views and their controllers.
class NSResponder : public std::enable_shared_from_this<NSResponder> {
public:
    virtual ~NSResponder() = default;

    std::shared_ptr<NSResponder> nextResponder() const { return _nextResponder.lock(); }
    void setNextResponder(const std::shared_ptr<NSResponder>& responder) { _nextResponder = responder; }

    // Called by the code that builds an interface, once its outlets are connected.
    virtual void awakeFromNib() {}

protected:
    // shared_from_this() as the derived type; only valid once the object is owned by a shared_ptr.
    template <class T> std::shared_ptr<T> sharedAs() {
        return std::static_pointer_cast<T>(shared_from_this());
    }
    template <class T> std::weak_ptr<T> weakAs() {
        return std::static_pointer_cast<T>(weak_from_this().lock());
    }

private:
    std::weak_ptr<NSResponder> _nextResponder;
};

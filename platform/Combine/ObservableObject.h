#pragma once

#include <Combine/ObservableObjectPublisher.h>

namespace Combine {

// An object whose changes views follow: it sends objectWillChange() before each change.
class ObservableObject {
public:
    ObservableObject() = default;
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;
    virtual ~ObservableObject() = default;

    const ObservableObjectPublisher& objectWillChange() const { return _objectWillChange; }

private:
    ObservableObjectPublisher _objectWillChange;
};

} // namespace Combine

#pragma once

// The root of objects that are handed around as "any object" and asked at run time what
// they conform to (a dynamic_cast to the protocol's class).
class NSObject {
public:
    virtual ~NSObject() = default;
};

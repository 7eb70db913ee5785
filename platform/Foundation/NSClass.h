#pragma once

#include <Foundation/NSObject.h>

#include <functional>
#include <memory>
#include <string>

// A class as the runtime knows it, by the name interface files give it.
struct NSClass {
    std::string name;
    // A new instance, made with the plain initialiser.
    std::function<std::shared_ptr<NSObject>()> makeInstance;
};

// The class that goes by the runtime name; none when no class does.
const NSClass* NSClassFromString(const std::string& name);

namespace platform {

// Makes the class known under its runtime name; a later registration of the name replaces it.
void registerClass(std::string name, std::function<std::shared_ptr<NSObject>()> makeInstance);

} // namespace platform

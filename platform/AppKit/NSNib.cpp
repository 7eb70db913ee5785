/*
 * Keeps a process-wide table from nib name to builder, and builds a nib's objects by running the
 * builder that was copied out of that table at lookup.
 */
#include <AppKit/NSNib.h>

#include <AppKit/NSResponder.h>
#include <Foundation/MainThread.h>

#include <map>
#include <mutex>

namespace {

std::mutex buildersMutex;

std::map<std::string, NSNib::Builder>& builders() {
    // Allocated once and never destroyed, so it can still be used while other statics are being
    // torn down.
    static std::map<std::string, NSNib::Builder>& registered = *new std::map<std::string, NSNib::Builder>();
    return registered;
}

} // namespace

void NSNib::registerBuilder(const std::string& name, Builder builder) {
    std::lock_guard lock(buildersMutex);
    builders()[name] = std::move(builder);
}

std::shared_ptr<NSNib> NSNib::nibNamed(const std::string& name) {
    std::lock_guard lock(buildersMutex);
    auto it = builders().find(name);
    if (it == builders().end() || !it->second)
        return nullptr;
    return std::make_shared<NSNib>(name, it->second);
}

bool NSNib::instantiate(const std::shared_ptr<NSObject>& owner,
                        std::vector<std::shared_ptr<NSObject>>& topLevelObjects) const {
    platform::assertMainThread();
    // Runs without buildersMutex held, so a builder may itself look up other nibs.
    topLevelObjects = _builder(owner);
    // Waking waits until the builder has returned with every object made.
    for (const auto& object : topLevelObjects)
        if (auto* responder = dynamic_cast<NSResponder*>(object.get()))
            responder->awakeFromNib();
    return !topLevelObjects.empty();
}

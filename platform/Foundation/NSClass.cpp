/*
 * Keeps a process-wide, mutex-guarded table from runtime names to class records, filled by
 * registration and read by name lookup.
 */
#include <Foundation/NSClass.h>

#include <map>
#include <mutex>

namespace {

struct Classes {
    std::mutex mutex;
    std::map<std::string, NSClass> byName;
};

// Classes register from static initialisers of other units, in any order.
Classes& classes() {
    // Created on first use and never destroyed, so it is usable during static initialisation and
    // at exit.
    static Classes& registry = *new Classes;
    return registry;
}

} // namespace

const NSClass* NSClassFromString(const std::string& name) {
    auto& registry = classes();
    std::lock_guard lock(registry.mutex);
    auto it = registry.byName.find(name);
    // Map nodes stay put when other names are inserted, so this pointer outlives the lock.
    return it == registry.byName.end() ? nullptr : &it->second;
}

namespace platform {

void registerClass(std::string name, std::function<std::shared_ptr<NSObject>()> makeInstance) {
    auto& registry = classes();
    std::lock_guard lock(registry.mutex);
    auto key = name;
    registry.byName.insert_or_assign(std::move(key), NSClass{std::move(name), std::move(makeInstance)});
}

} // namespace platform

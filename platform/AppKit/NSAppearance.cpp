/*
 * Hands out one shared NSAppearance per name from a mutex-guarded map, made on first request and
 * kept from then on.
 */
#include <AppKit/NSAppearance.h>

#include <map>
#include <mutex>

std::shared_ptr<NSAppearance> NSAppearance::named(const Name& name) {
    static std::mutex mutex;
    static std::map<Name, std::shared_ptr<NSAppearance>> appearances;
    std::lock_guard lock(mutex);
    auto& appearance = appearances[name];
    if (!appearance)
        appearance = std::make_shared<NSAppearance>(name);
    return appearance;
}

/*
 * Keeps one process-wide table from name to transformer, built on first use; lookup and
 * registration both take its mutex.
 */
#include <Foundation/NSValueTransformer.h>

#include <map>
#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<NSValueTransformer>> transformers;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

std::shared_ptr<NSValueTransformer> NSValueTransformer::valueTransformer(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.transformers.find(name);
    // The shared pointer keeps the transformer alive for the caller even if it is replaced or
    // removed afterwards.
    return found == r.transformers.end() ? nullptr : found->second;
}

void NSValueTransformer::setValueTransformer(std::shared_ptr<NSValueTransformer> transformer,
                                             const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A second registration under a name replaces the first.
    if (transformer)
        r.transformers[name] = std::move(transformer);
    else
        r.transformers.erase(name);
}

/*
 * Reads and writes settings in UserDefaults and tells subscribers when one changes. The setters
 * all end in store, which compares old and new values and calls settingDidChange. Encoded values
 * go through storeEncoded and come back through encodedJSON, where unreadable content counts as
 * absent.
 */
#include <QXCore/QXPreferences.h>

#include <Foundation/NSError.h>
#include <Foundation/UserDefaults.h>

// Encoded values are kept as the UTF-8 bytes of their JSON form.

std::shared_ptr<void> QXPreferences::ChangeObservation::subscribe(Handler handler) {
    // The list keeps a weak pointer, so the returned token is the sole owner and dropping it ends
    // the subscription.
    auto owned = std::make_shared<Handler>(std::move(handler));
    std::lock_guard lock(_mutex);
    std::erase_if(_handlers, [](const auto& weak) { return weak.expired(); });
    _handlers.push_back(owned);
    return owned;
}

void QXPreferences::ChangeObservation::settingDidChange(const Key& key) {
    // Handlers are collected under the lock but called after its release, so one may subscribe
    // without a deadlock. The strong pointers keep each alive for this round even if its token is
    // dropped meanwhile.
    std::vector<std::shared_ptr<Handler>> live;
    {
        std::lock_guard lock(_mutex);
        for (const auto& weak : _handlers)
            if (auto strong = weak.lock())
                live.push_back(std::move(strong));
    }
    for (const auto& handler : live)
        (*handler)(key);
}

std::shared_ptr<QXPreferences> QXPreferences::shared() {
    static std::mutex mutex;
    // Never destroyed: workers still running while the process exits read settings.
    static std::shared_ptr<QXPreferences>& store = *new std::shared_ptr<QXPreferences>();
    // The standard defaults are one object per data root; follow it when the root changes.
    auto defaults = UserDefaults::standard();
    std::lock_guard lock(mutex);
    // After a change of root, callers still holding the earlier store keep its defaults and its
    // separate list of subscribers.
    if (!store || store->_defaults != defaults)
        store = std::make_shared<QXPreferences>(std::move(defaults));
    return store;
}

QXPreferences::QXPreferences(std::shared_ptr<UserDefaults> defaults)
    : _defaults(std::move(defaults)), _changeObservation(std::make_shared<ChangeObservation>()) {}

std::optional<PropertyListValue> QXPreferences::object(const Key& key) const { return _defaults->object(key.rawValue); }

bool QXPreferences::boolean(const Key& key, bool defaultValue) const {
    auto stored = object(key);
    if (!stored)
        return defaultValue;
    // A stored value with no boolean reading also gives the default.
    return stored->boolValue().value_or(defaultValue);
}

std::int64_t QXPreferences::integer(const Key& key, std::int64_t defaultValue) const {
    auto stored = object(key);
    if (!stored)
        return defaultValue;
    return stored->integerValue().value_or(defaultValue);
}

void QXPreferences::setBoolean(bool value, const Key& key) { store(PropertyListValue(value), key); }

void QXPreferences::setInteger(std::int64_t value, const Key& key) {
    store(PropertyListValue(static_cast<long long>(value)), key);
}

void QXPreferences::setValue(const std::optional<PropertyListValue>& value, const Key& key) { store(value, key); }

void QXPreferences::store(const std::optional<PropertyListValue>& value, const Key& key) {
    // Must be read before the write, or the comparison below would see the new value twice.
    auto previous = object(key);
    if (value)
        _defaults->set(*value, key.rawValue);
    else
        _defaults->removeObject(key.rawValue);
    // Writing an equal value, or removing an absent key, notifies nobody.
    if (previous != value)
        _changeObservation->settingDidChange(key);
}

void QXPreferences::throwEncodingError(const Key& key, const std::string& reason) {
    throw NSError(NSError::CocoaErrorDomain, 4866,
                  "The value for \"" + key.rawValue + "\" could not be encoded: " + reason);
}

void QXPreferences::storeEncoded(const JSON& json, const Key& key) {
    std::string text;
    try {
        // dump throws on text that is not valid UTF-8. That happens before store runs, so the
        // previous value stays.
        text = json.dump();
    } catch (const std::exception& error) {
        throwEncodingError(key, error.what());
    }
    store(PropertyListValue(dataFromString(text)), key);
}

std::optional<JSON> QXPreferences::encodedJSON(const Key& key) const {
    auto stored = object(key);
    if (!stored)
        return std::nullopt;
    const Data* data = stored->dataValue();
    if (!data)
        return std::nullopt;
    // With exceptions off, malformed bytes give a discarded value, reported as nothing stored.
    auto json = JSON::parse(data->begin(), data->end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

void QXPreferences::perform(const std::function<void(QXPreferences&)>& block) {
    // If the block throws, the exception passes on and synchronize is not reached.
    block(*this);
    _defaults->synchronize();
}

#pragma once

#include <Foundation/Data.h>
#include <Foundation/Date.h>
#include <Foundation/JSON.h>
#include <Foundation/PropertyList.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

class UserDefaults;

// The settings store: every setting of every part of the program. No defaults are
// registered anywhere; every read passes its own.
class QXPreferences {
public:
    // A settings key; the application's keys are text literals.
    struct Key {
        std::string rawValue;
        Key(const char* raw) : rawValue(raw) {}
        Key(std::string raw) : rawValue(std::move(raw)) {}
        friend bool operator==(const Key&, const Key&) = default;
        friend auto operator<=>(const Key&, const Key&) = default;
    };

    // Tells its subscribers about every change of a setting (the key that changed), on the
    // thread that made the change.
    class ChangeObservation {
    public:
        using Handler = std::function<void(const Key&)>;
        // The subscription lasts as long as the returned token.
        [[nodiscard]] std::shared_ptr<void> subscribe(Handler handler);
        void settingDidChange(const Key& key);

    private:
        std::mutex _mutex;
        std::vector<std::weak_ptr<Handler>> _handlers;
    };

    // The store of the running program, backed by the standard user defaults.
    static std::shared_ptr<QXPreferences> shared();

    explicit QXPreferences(std::shared_ptr<UserDefaults> defaults);

    bool boolean(const Key& key, bool defaultValue) const;
    std::int64_t integer(const Key& key, std::int64_t defaultValue) const;

    void setBoolean(bool value, const Key& key);
    void setInteger(std::int64_t value, const Key& key);
    // Stores any property-list value; nothing clears the key.
    void setValue(const std::optional<PropertyListValue>& value, const Key& key);

    // The stored value when it is of the asked type (text, date, data, number, array,
    // dictionary, or a raw PropertyListValue); nothing otherwise.
    template <class T> std::optional<T> value(const Key& key) const;

    // Stores a value as JSON through its to_json; throws NSError when it cannot be encoded.
    template <class T> void encode(const T& value, const Key& key);
    // Reads back a value stored by encode; nothing when nothing decodable is stored.
    template <class T> std::optional<T> decode(const Key& key) const;

    // Runs the block at once with the store, then writes the store to disk.
    void perform(const std::function<void(QXPreferences&)>& block);

    ChangeObservation& changeObservation() { return *_changeObservation; }

    const std::shared_ptr<UserDefaults>& userDefaults() const { return _defaults; }

private:
    std::optional<PropertyListValue> object(const Key& key) const;
    void store(const std::optional<PropertyListValue>& value, const Key& key);
    void storeEncoded(const JSON& json, const Key& key);
    [[noreturn]] static void throwEncodingError(const Key& key, const std::string& reason);
    std::optional<JSON> encodedJSON(const Key& key) const;

    std::shared_ptr<UserDefaults> _defaults;
    std::shared_ptr<ChangeObservation> _changeObservation;
};

template <class T> std::optional<T> QXPreferences::value(const Key& key) const {
    auto stored = object(key);
    if (!stored)
        return std::nullopt;
    if constexpr (std::is_same_v<T, PropertyListValue>) {
        return stored;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (stored->is<bool>() || stored->is<std::int64_t>())
            return stored->boolValue();
        return std::nullopt;
    } else if constexpr (std::is_integral_v<T>) {
        if (stored->is<std::int64_t>() || stored->is<double>())
            return static_cast<T>(*stored->integerValue());
        return std::nullopt;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (stored->is<std::int64_t>() || stored->is<double>())
            return static_cast<T>(*stored->doubleValue());
        return std::nullopt;
    } else {
        if (auto* v = stored->getIf<T>())
            return *v;
        return std::nullopt;
    }
}

template <class T> void QXPreferences::encode(const T& value, const Key& key) {
    JSON json;
    try {
        json = value;
    } catch (const std::exception& error) {
        throwEncodingError(key, error.what());
    }
    storeEncoded(json, key);
}

template <class T> std::optional<T> QXPreferences::decode(const Key& key) const {
    auto json = encodedJSON(key);
    if (!json)
        return std::nullopt;
    try {
        return json->template get<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

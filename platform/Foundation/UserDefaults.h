#pragma once

#include <Foundation/PropertyList.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

// A domain of user defaults: one XML property list, Paths::preferencesDirectory()/<domain>.plist,
// read once when the domain is first used and written atomically on every change. A file
// that cannot be read as a dictionary is moved aside to "<file>.corrupt-<date>" (and logged)
// and the domain starts empty; the damaged file is never overwritten. Thread-safe.
// One object per domain and $TAVRO_HOME in a process.
class UserDefaults {
public:
    // The application's own domain (the main bundle's identifier).
    static std::shared_ptr<UserDefaults> standard();
    // A named suite (an application group, another program's domain). Empty names and the
    // reserved name of the global domain yield nothing, and so do names that are no file
    // name ("/" in them, "." or "..").
    static std::shared_ptr<UserDefaults> suite(const std::string& suiteName);

    std::optional<PropertyListValue> object(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<Data> dataForKey(const std::string& key) const;

    void set(const PropertyListValue& value, const std::string& key);
    void removeObject(const std::string& key);
    PropertyListValue::Dictionary dictionaryRepresentation() const;
    // Writes pending changes now; true when the domain is on disk as it is in memory.
    bool synchronize();

    const std::string& domain() const { return _domain; }
    // The file that holds the domain.
    const std::string& filePath() const { return _filePath; }

    // Reads the domain's file now. Use standard() or suite(); a second object of the same
    // domain would not see the first one's changes.
    explicit UserDefaults(std::string domain);

private:
    void load();
    bool write();

    std::string _domain;
    std::string _filePath;
    // False while a damaged file could not be moved aside: it must not be overwritten.
    bool _writable = true;
    mutable std::mutex _mutex;
    PropertyListValue::Dictionary _values;
    bool _dirty = false;
};

/*
 * Keeps settings in memory, one object per domain, and mirrors them to a property list file.
 * standard() and suite() go through a registry that creates a domain on first use, and its
 * constructor loads the file. Typed getters take a copy through object() and convert it. Changes
 * update the map under the object's mutex and save the whole dictionary at once; a failed save
 * leaves _dirty set, so that a later change or synchronize() tries again.
 */
#include <Foundation/UserDefaults.h>

#include <Foundation/Bundle.h>
#include <Foundation/FileManager.h>
#include <Foundation/Log.h>
#include <Foundation/Paths.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <map>
#include <utility>

namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// Keyed by $TAVRO_HOME and domain: a test that moves the home gets fresh domains.
std::map<std::pair<std::string, std::string>, std::shared_ptr<UserDefaults>>& registry() {
    // Never destroyed: workers still running while the process exits read settings.
    static auto& domains =
        *new std::map<std::pair<std::string, std::string>, std::shared_ptr<UserDefaults>>();
    return domains;
}

// The lock is held while the constructor reads the file, so two threads asking for a new domain
// get the same object. The constructor must therefore not come back here, as the mutex is not
// recursive. If it throws, the slot stays empty and the next call tries again.
std::shared_ptr<UserDefaults> domainNamed(const std::string& name) {
    const char* home = std::getenv("TAVRO_HOME");
    std::pair key{std::string(home ? home : ""), name};
    std::lock_guard lock(registryMutex());
    auto& slot = registry()[key];
    if (!slot)
        slot = std::make_shared<UserDefaults>(name);
    return slot;
}

} // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    return domainNamed(Bundle::main()->bundleIdentifier().value_or(Bundle::applicationIdentifier));
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& suiteName) {
    // The name becomes part of a file name, so anything that would lead to another folder or cut
    // the name short is refused.
    if (suiteName.empty() || suiteName == "NSGlobalDomain" || suiteName == "." || suiteName == ".." ||
        suiteName.find('/') != std::string::npos || suiteName.find('\0') != std::string::npos)
        return nullptr;
    return domainNamed(suiteName);
}

UserDefaults::UserDefaults(std::string domain) : _domain(std::move(domain)) {
    _filePath = platform::Paths::preferencesDirectory() + "/" + _domain + ".plist";
    load();
}

// Runs without the lock, as only the constructor calls it and no other thread has the object yet.
// A missing file and a good one return early; everything else falls through to the damaged-file
// handling with its reason.
void UserDefaults::load() {
    std::optional<Data> data;
    std::string reason;
    try {
        data = dataContentsOfURL(URL::fileURL(_filePath));
    } catch (const NSError& error) {
        if (error.code() == 260) // no file yet: an empty domain
            return;
        reason = error.localizedDescription();
    }
    if (data) {
        try {
            auto root = PropertyListSerialization::propertyList(*data);
            if (auto dictionary = root.dictionaryValue()) {
                _values = *dictionary;
                return;
            }
            reason = "its root is not a dictionary";
        } catch (const NSError& error) {
            reason = error.localizedDescription();
        }
    }
    // Once the file is moved, its path is free and the next save creates a new one. If the move
    // fails, saving is turned off for this object's lifetime and changes stay in memory.
    if (auto aside = platform::moveAsideDamagedFile(_filePath)) {
        NSLog(
            fmt::format("The user defaults file {} could not be read ({}); moved it to {} and starting empty",
                        _filePath, reason, *aside));
    } else {
        _writable = false;
        NSLog(fmt::format(
            "The user defaults file {} could not be read ({}) nor moved aside; starting empty and "
            "leaving the file as it is",
            _filePath, reason));
    }
}

// The caller must hold _mutex; locking it here would deadlock, since the callers already do.
bool UserDefaults::write() {
    if (!_writable)
        return false;
    try {
        auto data = PropertyListSerialization::data(PropertyListValue(_values));
        platform::writeFileAtomically(_filePath, data);
        _dirty = false;
        return true;
    } catch (const NSError& error) {
        NSLog(fmt::format("Could not save the user defaults to {}: {}", _filePath,
                          error.localizedDescription()));
        return false;
    }
}

std::optional<PropertyListValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(_mutex);
    auto it = _values.find(key);
    if (it == _values.end())
        return std::nullopt;
    // A copy, made while the lock is held, so later changes do not reach the caller's value.
    return it->second;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto value = object(key);
    return value ? value->boolValue().value_or(false) : false;
}

// A missing key and a value that is no integer both read as 0; use object() to tell them apart
// from a stored 0.
std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto value = object(key);
    return value ? value->integerValue().value_or(0) : 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto value = object(key);
    return value ? value->doubleValue().value_or(0.0) : 0.0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto value = object(key);
    if (!value)
        return std::nullopt;
    // A stored true reads as "1" and the integer 42 as "42"; data, arrays and dictionaries yield
    // nothing.
    if (auto s = value->stringValue())
        return *s;
    // Numbers read as their text, as Foundation's bridging does.
    if (auto b = value->getIf<bool>())
        return std::string(*b ? "1" : "0");
    if (auto i = value->getIf<std::int64_t>())
        return std::to_string(*i);
    if (auto d = value->getIf<double>())
        return fmt::format("{}", *d);
    return std::nullopt;
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->dataValue())
        return std::nullopt;
    return *value->dataValue();
}

// The new value stays in memory even when saving fails, and the caller is not told; synchronize()
// reports it.
void UserDefaults::set(const PropertyListValue& value, const std::string& key) {
    std::lock_guard lock(_mutex);
    _values.insert_or_assign(key, value);
    _dirty = true;
    write();
}

void UserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(_mutex);
    // Removing an absent key changes nothing, so the file is not rewritten.
    if (_values.erase(key) == 0)
        return;
    _dirty = true;
    write();
}

PropertyListValue::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(_mutex);
    return _values;
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(_mutex);
    if (_dirty)
        write();
    // A successful write has just cleared _dirty. A domain whose damaged file could not be moved
    // reports false even without changes.
    return !_dirty && _writable;
}

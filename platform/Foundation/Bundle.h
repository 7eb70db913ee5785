#pragma once

#include <Foundation/PropertyList.h>
#include <Foundation/URL.h>

#include <memory>
#include <optional>
#include <string>

// The application's resources and its Info.plist.
class Bundle {
public:
    // Resources from $TAVRO_RESOURCES, else <executable folder>/../share/tavro/resources,
    // else the source tree's resources folder.
    static const std::shared_ptr<Bundle>& main();

    // A bundle over a resources folder; its Info.plist is read here (missing or damaged:
    // logged, and the dictionary is empty).
    explicit Bundle(std::string resourcePath);

    // CFBundleIdentifier of the info dictionary; the main bundle falls back to the
    // application's identifier when Info.plist does not name one.
    std::optional<std::string> bundleIdentifier() const;
    const PropertyListValue::Dictionary& infoDictionary() const { return _infoDictionary; }
    std::optional<PropertyListValue> objectForInfoDictionaryKey(const std::string& key) const;
    const std::string& resourcePath() const { return _resourcePath; }
    // The file "<name>.<ext>" (or "<name>" when ext is empty) in the resources, when it exists.
    std::optional<URL> urlForResource(const std::string& name, const std::string& ext) const;

    static constexpr const char* applicationIdentifier = "com.quarnby.Tavro-4";

private:
    std::string _resourcePath;
    PropertyListValue::Dictionary _infoDictionary;
    bool _isMain = false;
};

#pragma once

#include <Foundation/PropertyList.h>
#include <Foundation/URL.h>

#include <memory>
#include <optional>
#include <string>

// The application's resources and its Info.plist.
class Bundle {
public:
    // The resources of the running program (resourcePathForExecutable), else those of the
    // application.
    static const std::shared_ptr<Bundle>& main();

    // The resources that the program at `executablePath` reads as its main bundle: its own
    // folder, "<folder>/../share/tavro/<name>" where it is installed or "<folder>/<name>.resources"
    // where it is built; else, for the application's executable, the application's
    // resources: $TAVRO_RESOURCES, else <folder>/../share/tavro/resources, else the source
    // tree's resources folder. Nothing for another program without a folder of its own.
    static std::optional<std::string> resourcePathForExecutable(const std::string& executablePath);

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
    // The file name of the application's executable.
    static constexpr const char* applicationExecutableName = "Tavro";

private:
    std::string _resourcePath;
    PropertyListValue::Dictionary _infoDictionary;
    bool _isMain = false;
};

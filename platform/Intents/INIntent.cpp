/*
 * Keeps the process-wide table of intent classes and builds intents from named values after
 * checking them against that table. Registration fills the table and then opens the process to
 * outside requests; intentWithParameters() looks a class up, checks each given value and hands the
 * lot to the class's make function as an archive. The intent itself holds an identifier and a
 * dictionary of parameters, which the description walks recursively. A mutex guards the table, not
 * the intents.
 */
#include <Intents/INIntent.h>

#include <Intents/INFile.h>
#include <Intents/IntentDelivery.h>

#include <Foundation/UUID.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

namespace {

// Reached through intentClasses(), whose static local is created on first use, so registration can
// run during start-up in any order.
struct IntentClasses {
    std::mutex mutex;
    std::map<std::string, INIntentClass> byName;
};
IntentClasses& intentClasses() {
    static IntentClasses classes;
    return classes;
}

NSError invalidParameter(const std::string& className, const INIntentParameter& parameter,
                         const std::string& why) {
    return NSError(INIntentErrorDomain, INIntentErrorInvalidParameter,
                   "The parameter “" + parameter.name + "” of " + className + " " + why + ".");
}

// Checks a single value and returns silently when it fits. For a list parameter the caller passes
// the items one at a time, so the isArray flag is not looked at here.
void checkValue(const std::string& className, const INIntentParameter& parameter,
                const PropertyListValue& value) {
    using Type = INIntentParameter::Type;
    switch (parameter.type) {
    case Type::string:
        if (!value.stringValue())
            throw invalidParameter(className, parameter, "takes text");
        return;
    case Type::url:
        if (!value.stringValue() || !URL::fromString(*value.stringValue()))
            throw invalidParameter(className, parameter, "takes absolute URLs");
        return;
    case Type::integer: {
        auto raw = value.getIf<std::int64_t>();
        if (!raw)
            throw invalidParameter(className, parameter, "takes an integer");
        // Both ends are allowed: with a range of 0 to 2, the value 2 passes and 3 throws "takes 0
        // to 2, not 3". Without a range every integer passes.
        if (auto range = parameter.rawValueRange; range && (*raw < range->first || *raw > range->second))
            throw invalidParameter(className, parameter,
                                   "takes " + std::to_string(range->first) + " to " +
                                       std::to_string(range->second) + ", not " + std::to_string(*raw));
        return;
    }
    case Type::file: {
        auto file = INFile::fromPropertyList(value);
        if (!file)
            throw invalidParameter(className, parameter, "takes a file");
        // A file made from contents has no location, so there is nothing to look for on disk.
        if (const auto& url = file->fileURL()) {
            std::error_code ec;
            auto path = url->path();
            // The error_code overload reports a failed lookup as false instead of throwing, so the
            // caller still gets an NSError.
            if (!url->isFileURL() || !path.starts_with("/") || !std::filesystem::exists(path, ec))
                throw invalidParameter(className, parameter, "names no file that exists");
        }
        return;
    }
    }
}

} // namespace

INIntent::INIntent() : _identifier(UUID().uuidString()) {}

// Delegating to the plain constructor first gives a fresh UUID, which stays when the archive has
// no textual identifier. Parameters likewise stay empty unless the archive holds a dictionary;
// nothing is checked against the definition here.
INIntent::INIntent(const NSCoder& coder) : INIntent() {
    if (auto identifier = coder.decodeObject("identifier"); identifier && identifier->stringValue())
        _identifier = *identifier->stringValue();
    if (auto parameters = coder.decodeObject("parameters"); parameters && parameters->dictionaryValue())
        _parameters = *parameters->dictionaryValue();
}

std::optional<PropertyListValue> INIntent::valueForKey(const std::string& key) const {
    auto found = _parameters.find(key);
    if (found == _parameters.end())
        return std::nullopt;
    return found->second;
}

void INIntent::setValueForKey(const std::string& key, std::optional<PropertyListValue> value) {
    if (value)
        _parameters.insert_or_assign(key, std::move(*value));
    else
        _parameters.erase(key);
}

std::string INIntent::description() const {
    std::string text = "<" + className() + ": " + _identifier + "> {";
    bool first = true;
    for (const auto& [key, value] : _parameters) {
        text += (first ? "" : "; ") + key + " = " + parameterDescription(key, value);
        first = false;
    }
    return text + "}";
}

// The key is unused here; it is passed so that an override can choose by parameter what to show.
std::string INIntent::parameterDescription(const std::string&, const PropertyListValue& value) const {
    return valueDescription(value);
}

// Tries one reading after another and calls itself for nested values, so a list of "a" and 2 reads
// ("a", 2). Data shows its size, not its bytes.
std::string INIntent::valueDescription(const PropertyListValue& value) {
    if (auto text = value.stringValue())
        return "\"" + *text + "\"";
    if (auto array = value.arrayValue()) {
        std::string text = "(";
        for (std::size_t i = 0; i < array->size(); ++i)
            text += (i ? ", " : "") + valueDescription((*array)[i]);
        return text + ")";
    }
    if (auto dictionary = value.dictionaryValue()) {
        std::string text = "{";
        bool first = true;
        for (const auto& [key, item] : *dictionary) {
            text += (first ? "" : "; ") + key + " = " + valueDescription(item);
            first = false;
        }
        return text + "}";
    }
    if (auto data = value.dataValue())
        return "<" + std::to_string(data->size()) + " bytes>";
    if (auto date = value.dateValue())
        return date->iso8601String();
    if (auto flag = value.getIf<bool>())
        return *flag ? "true" : "false";
    if (auto number = value.getIf<std::int64_t>())
        return std::to_string(*number);
    // std::to_string prints six decimals, so 0.5 reads 0.500000.
    return std::to_string(*value.doubleValue());
}

void INIntent::registerIntentClass(INIntentClass intentClass) {
    {
        auto& classes = intentClasses();
        std::lock_guard lock(classes.mutex);
        // The name is copied out first because the whole class, name included, is moved into the
        // map in the same call. Registering a name again replaces the earlier class.
        auto name = intentClass.name;
        classes.byName.insert_or_assign(std::move(name), std::move(intentClass));
    }
    // Runs after the insertion, so this class can be found once requests arrive, and after the
    // lock is released.
    platform::IntentDelivery::acceptRequestsFromOtherProcesses();
}

// Returns a copy, so the caller can use the definition without holding the lock.
std::optional<INIntentClass> INIntent::intentClass(const std::string& name) {
    auto& classes = intentClasses();
    std::lock_guard lock(classes.mutex);
    auto found = classes.byName.find(name);
    if (found == classes.byName.end())
        return std::nullopt;
    return found->second;
}

std::shared_ptr<INIntent> INIntent::intentWithParameters(const std::string& className,
                                                         const PropertyListValue::Dictionary& parameters) {
    auto definition = intentClass(className);
    if (!definition)
        throw NSError(INIntentErrorDomain, INIntentErrorUnknownIntentClass,
                      "The application has no intent “" + className + "”.");
    // Goes through the values given, not the parameters declared, so a parameter left out raises
    // no error. The first bad value throws before any intent is made.
    for (const auto& entry : parameters) {
        const auto& name = entry.first; // a structured binding cannot be captured by clang 14
        const auto& value = entry.second;
        auto parameter = std::find_if(definition->parameters.begin(), definition->parameters.end(),
                                      [&](const INIntentParameter& p) { return p.name == name; });
        if (parameter == definition->parameters.end())
            throw NSError(INIntentErrorDomain, INIntentErrorInvalidParameter,
                          className + " has no parameter “" + name + "”.");
        if (!parameter->isArray) {
            checkValue(className, *parameter, value);
            continue;
        }
        // A single value is not wrapped into a list: it throws. An empty list passes, having no
        // items to check.
        auto array = value.arrayValue();
        if (!array)
            throw invalidParameter(className, *parameter, "takes a list");
        for (const auto& item : *array)
            checkValue(className, *parameter, item);
    }
    // The values travel under "parameters", the key the decoding constructor reads. No identifier
    // is supplied, so that constructor keeps its fresh one.
    auto intent = definition->make(NSCoder({{"parameters", PropertyListValue(parameters)}}));
    // A make function that returns null is reported with the same code as an unregistered class;
    // the text tells them apart.
    if (!intent)
        throw NSError(INIntentErrorDomain, INIntentErrorUnknownIntentClass,
                      "The intent “" + className + "” cannot be made.");
    return intent;
}

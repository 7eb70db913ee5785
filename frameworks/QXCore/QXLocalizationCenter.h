#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// One argument of a localised format: "%@" takes text, "%li", "%d", "%lu" integers and
// "%f" reals.
using QXFormatArgument = std::variant<std::string, std::int64_t, double>;

// Where user-visible texts are looked up. The English text is the key; a bundle that is
// registered contributes its tables. A text without a translation is its key.
class QXLocalizationCenter {
public:
    static const std::shared_ptr<QXLocalizationCenter>& shared();

    // Makes the texts of the bundle's resources available under `identifier`.
    void registerBundle(const std::string& resourcePath, const std::string& identifier);
    bool isBundleRegistered(const std::string& identifier) const;

    // Adds translations for a language (a table read from a bundle, or given by a test).
    void addTable(const std::string& language, const std::map<std::string, std::string>& table);

    std::string localizedString(std::string_view key, const std::optional<std::string>& language = std::nullopt) const;

private:
    mutable std::mutex _mutex;
    std::map<std::string, std::string> _bundles; // identifier -> resource path
    std::map<std::string, std::map<std::string, std::string>> _tables;
};

// Formats a text with Cocoa-style specifiers: %@, %d, %i, %ld, %li, %lld, %lu, %u, %f,
// %.Nf, %%, and positional forms such as %1$@. A specifier without its argument is left
// as written; surplus arguments are ignored.
std::string QXFormat(std::string_view format, std::span<const QXFormatArgument> arguments);

namespace qxlocalized_detail {
inline QXFormatArgument argument(std::string_view v) { return std::string(v); }
inline QXFormatArgument argument(const std::string& v) { return v; }
inline QXFormatArgument argument(const char* v) { return std::string(v ? v : ""); }
inline QXFormatArgument argument(double v) { return v; }
inline QXFormatArgument argument(float v) { return static_cast<double>(v); }
template <class T>
    requires std::is_integral_v<T>
QXFormatArgument argument(T v) {
    return static_cast<std::int64_t>(v);
}
} // namespace qxlocalized_detail

// The localisation of an English text, with its arguments put in.
template <class... Args> std::string Localized(std::string_view key, const Args&... args) {
    auto text = QXLocalizationCenter::shared()->localizedString(key);
    if constexpr (sizeof...(Args) == 0) {
        return text;
    } else {
        std::vector<QXFormatArgument> arguments{qxlocalized_detail::argument(args)...};
        return QXFormat(text, arguments);
    }
}

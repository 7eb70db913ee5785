#pragma once

#include <optional>
#include <string>
#include <string_view>

// A language and region, as "ru_RU". The user's comes from the environment.
class Locale {
public:
    // Reads "language[_Script][_REGION][.codeset][@modifier]"; "-" works as "_" too.
    // "C", "POSIX" and empty text are "en_US_POSIX".
    explicit Locale(std::string_view identifier);

    // From LC_ALL, else LC_MESSAGES, else LANG, read anew on every call.
    static Locale current();

    const std::string& identifier() const { return _identifier; }
    const std::string& languageCode() const { return _languageCode; }
    const std::optional<std::string>& scriptCode() const { return _scriptCode; }
    const std::optional<std::string>& regionCode() const { return _regionCode; }

    friend bool operator==(const Locale& a, const Locale& b) { return a._identifier == b._identifier; }

private:
    std::string _identifier;
    std::string _languageCode;
    std::optional<std::string> _scriptCode;
    std::optional<std::string> _regionCode;
};

/*
 * Turns a POSIX or hyphenated locale name into a normalised identifier with language, script and
 * region parts. The constructor cuts off codeset and modifier, splits the rest, then recognises
 * each piece by its length and kind of characters, in the fixed order language, script, region. A
 * name without a usable language falls back to the POSIX locale.
 */
#include <Foundation/Locale.h>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

bool allLetters(std::string_view s) {
    for (char c : s)
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    return !s.empty();
}

bool allDigits(std::string_view s) {
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return !s.empty();
}

// With titleOnly set, `upper` is ignored: "hANT" becomes "Hant".
std::string cased(std::string_view s, bool upper, bool titleOnly = false) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        bool up = titleOnly ? i == 0 : upper;
        out[i] = static_cast<char>(up ? std::toupper(c) : std::tolower(c));
    }
    return out;
}

} // namespace

Locale::Locale(std::string_view text) {
    // This has to come before the split, since a codeset may itself hold a hyphen: "ru_RU.UTF-8"
    // is reduced to "ru_RU".
    if (auto cut = text.find_first_of(".@"); cut != std::string_view::npos)
        text = text.substr(0, cut);
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        auto sep = text.find_first_of("_-");
        pieces.push_back(text.substr(0, sep));
        if (sep == std::string_view::npos)
            break;
        text.remove_prefix(sep + 1);
    }
    bool posix = pieces.empty() || pieces[0] == "C" || pieces[0] == "POSIX" || !allLetters(pieces[0]) ||
                 pieces[0].size() < 2 || pieces[0].size() > 3;
    if (posix) {
        _identifier = "en_US_POSIX";
        _languageCode = "en";
        _regionCode = "US";
        return;
    }
    _languageCode = cased(pieces[0], false);
    _identifier = _languageCode;
    std::size_t i = 1;
    // The script is optional, and `i` moves on only when one is found, so "zh-hant-tw" gives
    // "zh_Hant_TW" while "ru-ru" has its region read from the same position.
    if (i < pieces.size() && pieces[i].size() == 4 && allLetters(pieces[i])) {
        _scriptCode = cased(pieces[i], false, true);
        _identifier += "_" + *_scriptCode;
        ++i;
    }
    // A region is two letters or three digits, as in "es-419". Pieces that fit neither, and those
    // after the region, are ignored.
    if (i < pieces.size() && ((pieces[i].size() == 2 && allLetters(pieces[i])) ||
                              (pieces[i].size() == 3 && allDigits(pieces[i])))) {
        _regionCode = cased(pieces[i], true);
        _identifier += "_" + *_regionCode;
    }
}

Locale Locale::current() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to empty text counts as unset, but a non-empty one ends the search even
        // if its value falls back to POSIX.
        if (value && *value)
            return Locale(value);
    }
    return Locale("C");
}

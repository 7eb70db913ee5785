/*
 * Looks up texts by language and key and fills printf-like formats. Localized asks localizedString
 * for the translation, then hands it to QXFormat, which scans the specifiers and lets render turn
 * each argument into text. One mutex guards both maps of the center; formatting shares no state
 * and takes no lock.
 */
#include <QXCore/QXLocalizationCenter.h>

#include <Foundation/Locale.h>

#include <cctype>
#include <charconv>
#include <fmt/format.h>

const std::shared_ptr<QXLocalizationCenter>& QXLocalizationCenter::shared() {
    // Never destroyed: workers still running while the process exits build texts.
    static const auto& center = *new auto(std::make_shared<QXLocalizationCenter>());
    return center;
}

void QXLocalizationCenter::registerBundle(const std::string& resourcePath, const std::string& identifier) {
    std::lock_guard lock(_mutex);
    _bundles[identifier] = resourcePath;
}

bool QXLocalizationCenter::isBundleRegistered(const std::string& identifier) const {
    std::lock_guard lock(_mutex);
    return _bundles.contains(identifier);
}

void QXLocalizationCenter::addTable(const std::string& language, const std::map<std::string, std::string>& table) {
    std::lock_guard lock(_mutex);
    auto& target = _tables[language];
    // Tables of one language are merged: a repeated key takes the later value, other keys stay.
    for (const auto& [key, value] : table)
        target[key] = value;
}

std::string QXLocalizationCenter::localizedString(std::string_view key, const std::optional<std::string>& language) const {
    // The locale is read before locking, so the mutex covers just the map lookup.
    std::string lang = language ? *language : Locale::current().languageCode();
    std::lock_guard lock(_mutex);
    if (auto table = _tables.find(lang); table != _tables.end())
        if (auto entry = table->second.find(std::string(key)); entry != table->second.end())
            return entry->second;
    return std::string(key);
}

namespace {

// Numbers are written the same in every locale: fmt and std::to_string of integers never
// read the process's locale, so a report made under "de_DE" still says "0.46".
std::string render(const QXFormatArgument& argument, char conversion, int precision) {
    if (conversion == '@') {
        if (auto* s = std::get_if<std::string>(&argument))
            return *s;
        if (auto* i = std::get_if<std::int64_t>(&argument))
            return std::to_string(*i);
        // A real under "%@" gets its shortest exact form: 0.5 gives "0.5", not "0.500000".
        return fmt::format("{}", std::get<double>(argument));
    }
    if (conversion == 'f') {
        double v = 0;
        if (auto* d = std::get_if<double>(&argument))
            v = *d;
        else if (auto* i = std::get_if<std::int64_t>(&argument))
            v = static_cast<double>(*i);
        // A negative precision means none was written, and six decimals are used as in C: 0.5
        // gives "0.500000", with "%.2f" it gives "0.50".
        return fmt::format("{:.{}f}", v, precision < 0 ? 6 : precision);
    }
    // Integer conversions.
    if (auto* i = std::get_if<std::int64_t>(&argument)) {
        // Arguments are packed as signed 64-bit values; casting back restores an unsigned one
        // above the signed maximum.
        if (conversion == 'u')
            return std::to_string(static_cast<std::uint64_t>(*i));
        return std::to_string(*i);
    }
    // The fraction is cut, not rounded: 2.9 gives "2".
    if (auto* d = std::get_if<double>(&argument))
        return std::to_string(static_cast<std::int64_t>(*d));
    return std::get<std::string>(argument);
}

} // namespace

std::string QXFormat(std::string_view format, std::span<const QXFormatArgument> arguments) {
    std::string out;
    out.reserve(format.size());
    // Counts plain specifiers only. Positional ones do not advance it, so "%2$@ %@" takes the
    // second argument, then the first.
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::optional<std::size_t> position;
        // Positional argument: %1$@
        std::size_t digitsEnd = j;
        while (digitsEnd < format.size() && std::isdigit(static_cast<unsigned char>(format[digitsEnd])))
            ++digitsEnd;
        // Digits are a position only when '$' follows. Otherwise j stays put and they are read
        // again below: "%05d" becomes the flag '0' and width 5.
        if (digitsEnd > j && digitsEnd < format.size() && format[digitsEnd] == '$') {
            std::size_t value = 0;
            std::from_chars(format.data() + j, format.data() + digitsEnd, value);
            // Positions count from 1; "%0$@" sets none and takes the next plain argument.
            if (value > 0)
                position = value - 1;
            j = digitsEnd + 1;
        }
        // Flags and a field width, as in "%0.2f" or "%-5li".
        bool leftAligned = false, zeroPadded = false;
        // '+', ' ' and '#' are accepted but change nothing in the output.
        while (j < format.size() && std::string_view("-+ 0#").find(format[j]) != std::string_view::npos) {
            leftAligned = leftAligned || format[j] == '-';
            zeroPadded = zeroPadded || format[j] == '0';
            ++j;
        }
        std::size_t width = 0;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
            width = width * 10 + static_cast<std::size_t>(format[j++] - '0');
        // -1 tells render that no precision was given; a bare "." means 0.
        int precision = -1;
        if (j < format.size() && format[j] == '.') {
            std::size_t p = j + 1;
            int value = 0;
            while (p < format.size() && std::isdigit(static_cast<unsigned char>(format[p])))
                value = value * 10 + (format[p++] - '0');
            precision = value;
            j = p;
        }
        // Length modifiers carry no information here, since integers arrive as 64 bits whatever
        // their C type.
        while (j < format.size() && (format[j] == 'l' || format[j] == 'z' || format[j] == 'q' || format[j] == 'h'))
            ++j;
        // The text ended inside a specifier, so it is copied from its '%' on.
        if (j >= format.size()) {
            out.append(format.substr(i));
            break;
        }
        char conversion = format[j];
        if (conversion == 'i' || conversion == 'd')
            conversion = 'd';
        // An unknown conversion is copied as written. This comes before the index is taken, so it
        // uses up no argument.
        if (conversion != '@' && conversion != 'd' && conversion != 'u' && conversion != 'f') {
            out.append(format.substr(i, j - i + 1));
            i = j;
            continue;
        }
        std::size_t index = position ? *position : next++;
        if (index < arguments.size()) {
            auto text = render(arguments[index], conversion, precision);
            // The width is a minimum counted in bytes; longer text is never cut.
            if (text.size() < width) {
                auto padding = width - text.size();
                // Left alignment wins over zero padding. Zeros go behind a minus sign: -5 under
                // "%04d" gives "-005".
                if (leftAligned)
                    text.append(padding, ' ');
                else if (zeroPadded && conversion != '@')
                    text.insert(text.starts_with('-') ? 1 : 0, padding, '0');
                else
                    text.insert(0, padding, ' ');
            }
            out += text;
        } else
            out.append(format.substr(i, j - i + 1));
        // Stops on the conversion character; the loop's own step moves past it.
        i = j;
    }
    return out;
}

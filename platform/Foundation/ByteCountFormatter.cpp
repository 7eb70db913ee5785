/*
 * Turns a signed byte count into rounded text with a unit, using only integer arithmetic so that
 * no floating-point error can shift a tie. Zero and counts below 1000 are answered directly;
 * larger ones climb the units until the rounded value fits, then split into a whole part and
 * decimals. The 128-bit type leaves room for a 64-bit count scaled by up to 100 and for the eighth
 * power of 1024.
 */
#include <Foundation/ByteCountFormatter.h>

#include <array>

namespace {

using Wide = __int128;

constexpr std::array<const char*, 8> unitNames = {"KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};

int fractionDigits(std::size_t unitIndex) {
    return unitIndex == 0 ? 0 : unitIndex == 1 ? 1 : 2;
}

Wide power(Wide base, std::size_t exponent) {
    Wide result = 1;
    while (exponent-- > 0)
        result *= base;
    return result;
}

// numerator / denominator to the nearest whole number, halves to the even one.
Wide roundHalfEven(Wide numerator, Wide denominator) {
    Wide quotient = numerator / denominator;
    Wide twiceRemainder = (numerator % denominator) * 2;
    if (twiceRemainder > denominator || (twiceRemainder == denominator && quotient % 2 != 0))
        ++quotient;
    return quotient;
}

std::string digits(Wide value) {
    std::string text;
    do {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value > 0);
    return text;
}

// A whole number with thousands separators.
std::string grouped(Wide value) {
    std::string plain = digits(value);
    std::string text;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i > 0 && (plain.size() - i) % 3 == 0)
            text += ',';
        text += plain[i];
    }
    return text;
}

} // namespace

std::string ByteCountFormatter::string(std::int64_t byteCount, CountStyle countStyle) {
    if (byteCount == 0)
        return "Zero KB";
    std::string sign = byteCount < 0 ? "-" : "";
    // Widened before negating, since the smallest 64-bit value has no positive counterpart in 64
    // bits.
    Wide bytes = byteCount < 0 ? -static_cast<Wide>(byteCount) : static_cast<Wide>(byteCount);
    Wide base = countStyle == CountStyle::memory || countStyle == CountStyle::binary ? 1024 : 1000;
    if (bytes < 1000)
        return sign + digits(bytes) + (bytes == 1 ? " byte" : " bytes");

    // The smallest unit in which the rounded count stays below 1000; the largest unit
    // takes whatever is left.
    std::size_t unit = 0;
    Wide scaled = 0;
    int fraction = 0;
    for (;; ++unit) {
        fraction = fractionDigits(unit);
        scaled = roundHalfEven(bytes * power(10, static_cast<std::size_t>(fraction)), power(base, unit + 1));
        // In file style 999500 rounds to 1000 KB, which does not fit, so it moves on and comes out
        // as "1 MB".
        if (scaled < 1000 * power(10, static_cast<std::size_t>(fraction)) || unit + 1 == unitNames.size())
            break;
    }
    Wide scale = power(10, static_cast<std::size_t>(fraction));
    std::string text = grouped(scaled / scale);
    // Adding the scale keeps leading zeros: 205 at scale 100 gives 5 + 100 = 105, then "05", so
    // the text is 2.05.
    std::string decimals = fraction > 0 ? digits(scaled % scale + scale).substr(1) : "";
    while (!decimals.empty() && decimals.back() == '0')
        decimals.pop_back();
    if (!decimals.empty())
        text += "." + decimals;
    return sign + text + " " + unitNames[unit];
}

#pragma once

#include <compare>

// A half-open range of values: from lowerBound up to, not including, upperBound.
template <class Bound> struct Range {
    Bound lowerBound;
    Bound upperBound;

    bool contains(const Bound& value) const { return lowerBound <= value && value < upperBound; }
    bool isEmpty() const { return !(lowerBound < upperBound); }

    friend auto operator<=>(const Range&, const Range&) = default;
    friend bool operator==(const Range&, const Range&) = default;
};

#pragma once

#include <AppKit/NSStringDrawing.h>
#include <Foundation/NSRange.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The attributes that a text system range can carry, by key.
enum class NSAttributedStringKey { font, foregroundColor, attachment };

namespace platform {

// Attributes over ranges of a text, as sorted runs that never overlap; the gaps between
// them carry nothing. Each distinct set of attributes is kept once, so a run is small and
// a text with many coloured ranges stays cheap to rebuild.
class AttributeRuns {
public:
    struct Run {
        NSRange range;
        std::uint32_t attributes;
    };

    const std::vector<Run>& runs() const { return _runs; }
    const NSStringAttributes& attributesOf(const Run& run) const { return _table[run.attributes]; }
    bool empty() const { return _runs.empty(); }

    // Replaces what the range carries.
    void set(NSRange range, const NSStringAttributes& attributes);
    // Adds the given attributes (those that are set) over the range, keeping the others.
    void add(NSRange range, const NSStringAttributes& attributes);
    // Removes one attribute over the range; a run left with nothing goes.
    void remove(NSRange range, NSAttributedStringKey key);
    void removeAll() { _runs.clear(); }
    // What the index carries, with the range over which that holds (a run, or a gap
    // between runs); none in a gap.
    const NSStringAttributes* at(std::size_t index, NSRange* effectiveRange, std::size_t textLength) const;
    // The text changed: `replaced` became `length` units long. Runs after it move; the
    // new units carry nothing.
    void replace(NSRange replaced, std::size_t length);

private:
    std::uint32_t intern(const NSStringAttributes& attributes);
    // The first run that ends after `index`.
    std::vector<Run>::iterator firstEndingAfter(std::size_t index);
    void split(std::size_t at);
    // Joins equal runs that touch, from `from` up to `to` (run indices).
    void coalesce(std::size_t from, std::size_t to);

    std::vector<Run> _runs;
    std::vector<NSStringAttributes> _table;
};

} // namespace platform

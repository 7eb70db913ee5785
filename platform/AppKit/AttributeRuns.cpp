/*
 * Stores a text's attributes as sorted runs that don't overlap, each holding an index into a table
 * of distinct attribute sets; text without attributes has no run. Changes inside existing runs
 * first split at both ends of the range, so that no run crosses them, and then work on whole runs.
 * Setting, adding and removing finish by merging equal neighbours that touch. Lookups are binary
 * searches, which depend on the runs staying in order.
 */
#include <AppKit/AttributeRuns.h>

#include <algorithm>

namespace platform {

namespace {

bool isEmpty(const NSStringAttributes& attributes) {
    return !attributes.font && !attributes.foregroundColor && !attributes.attachment;
}

} // namespace

// Equal sets share one index, which is why runs can be compared by index alone. The search is
// linear, so its cost grows with the number of distinct sets, not with the text.
std::uint32_t AttributeRuns::intern(const NSStringAttributes& attributes) {
    for (std::size_t i = 0; i < _table.size(); ++i)
        if (_table[i] == attributes)
            return static_cast<std::uint32_t>(i);
    _table.push_back(attributes);
    return static_cast<std::uint32_t>(_table.size() - 1);
}

// The run found may start after the index: with runs 0..3 and 5..8, index 3 gives the second,
// since a run's end is exclusive.
std::vector<AttributeRuns::Run>::iterator AttributeRuns::firstEndingAfter(std::size_t index) {
    return std::upper_bound(_runs.begin(), _runs.end(), index,
                            [](std::size_t i, const Run& run) { return i < run.range.end(); });
}

void AttributeRuns::split(std::size_t at) {
    auto it = firstEndingAfter(at);
    // Nothing to cut when the position lies in a gap, past the last run or already on a boundary;
    // this also keeps empty runs from arising.
    if (it == _runs.end() || it->range.location >= at)
        return;
    // The tail is worked out before the run is shortened, because its length comes from the old
    // end. Splitting 2..10 at 5 leaves 2..5 and 5..10.
    Run tail{{at, it->range.end() - at}, it->attributes};
    it->range.length = at - it->range.location;
    _runs.insert(it + 1, tail);
}

// Takes the first and last index of the changed runs, both inclusive, and compacts them in place.
void AttributeRuns::coalesce(std::size_t from, std::size_t to) {
    if (_runs.empty())
        return;
    // Widened by one run on each side, as a changed run may now equal its untouched neighbour.
    // Both ends are clamped, so callers may pass an index just past the last run.
    from = from > 0 ? from - 1 : 0;
    to = std::min(to + 1, _runs.size() - 1);
    std::size_t out = from;
    for (std::size_t i = from + 1; i <= to; ++i) {
        auto& last = _runs[out];
        if (last.attributes == _runs[i].attributes && last.range.end() == _runs[i].range.location)
            last.range.length += _runs[i].range.length;
        else
            _runs[++out] = _runs[i];
    }
    _runs.erase(_runs.begin() + static_cast<std::ptrdiff_t>(out + 1),
                _runs.begin() + static_cast<std::ptrdiff_t>(to + 1));
}

// Replaces whatever the range had; an empty set clears it.
void AttributeRuns::set(NSRange range, const NSStringAttributes& attributes) {
    if (range.length == 0)
        return;
    bool nothing = isEmpty(attributes);
    // Colouring a text from its start onwards only ever appends.
    if (_runs.empty() || _runs.back().range.end() <= range.location) {
        if (nothing)
            return;
        auto index = intern(attributes);
        if (!_runs.empty() && _runs.back().range.end() == range.location && _runs.back().attributes == index)
            _runs.back().range.length += range.length;
        else
            _runs.push_back({range, index});
        return;
    }
    split(range.location);
    split(range.end());
    auto first = firstEndingAfter(range.location);
    auto last = first;
    while (last != _runs.end() && last->range.location < range.end())
        ++last;
    // Kept as an index because the erase and insert below invalidate iterators.
    auto at = first - _runs.begin();
    auto placed = _runs.erase(first, last);
    if (!nothing)
        _runs.insert(placed, Run{range, intern(attributes)});
    coalesce(static_cast<std::size_t>(at), static_cast<std::size_t>(at));
}

void AttributeRuns::add(NSRange range, const NSStringAttributes& attributes) {
    if (range.length == 0 || isEmpty(attributes))
        return;
    if (_runs.empty() || _runs.back().range.end() <= range.location) {
        set(range, attributes);
        return;
    }
    split(range.location);
    split(range.end());
    // The range as pieces: the runs inside it take the attributes on, the gaps get them.
    std::vector<Run> pieces;
    auto first = firstEndingAfter(range.location);
    auto it = first;
    std::size_t position = range.location;
    while (position < range.end()) {
        if (it != _runs.end() && it->range.location == position) {
            NSStringAttributes merged = _table[it->attributes];
            if (attributes.font)
                merged.font = attributes.font;
            if (attributes.foregroundColor)
                merged.foregroundColor = attributes.foregroundColor;
            if (attributes.attachment)
                merged.attachment = attributes.attachment;
            pieces.push_back({it->range, intern(merged)});
            position = it->range.end();
            ++it;
            continue;
        }
        // A gap ends at the next run or at the end of the range, whichever comes first.
        std::size_t gapEnd = it != _runs.end() ? std::min(it->range.location, range.end()) : range.end();
        pieces.push_back({{position, gapEnd - position}, intern(attributes)});
        position = gapEnd;
    }
    auto at = first - _runs.begin();
    auto placed = _runs.erase(first, it);
    _runs.insert(placed, pieces.begin(), pieces.end());
    coalesce(static_cast<std::size_t>(at), static_cast<std::size_t>(at) + pieces.size());
}

void AttributeRuns::remove(NSRange range, NSAttributedStringKey key) {
    if (range.length == 0 || _runs.empty())
        return;
    // What each distinct set becomes without the key (-1: nothing), worked out once.
    std::vector<std::int64_t> without(_table.size(), -2);
    auto strip = [&](std::uint32_t index) {
        if (without[index] != -2)
            return without[index];
        NSStringAttributes left = _table[index];
        switch (key) {
        case NSAttributedStringKey::font:
            left.font.reset();
            break;
        case NSAttributedStringKey::foregroundColor:
            left.foregroundColor.reset();
            break;
        case NSAttributedStringKey::attachment:
            left.attachment.reset();
            break;
        }
        auto result = isEmpty(left) ? std::int64_t{-1} : std::int64_t{intern(left)};
        without[index] = result;
        // Interning may have added a set to the table, so the cache grows to keep one slot for
        // each.
        without.resize(_table.size(), -2);
        return result;
    };
    split(range.location);
    split(range.end());
    auto at = static_cast<std::size_t>(firstEndingAfter(range.location) - _runs.begin());
    std::size_t out = at;
    std::size_t i = at;
    // Kept runs move down over dropped ones. The write index never passes the read index, so each
    // run is read before it is overwritten.
    for (; i < _runs.size() && _runs[i].range.location < range.end(); ++i) {
        auto left = strip(_runs[i].attributes);
        if (left < 0)
            continue;
        _runs[out++] = Run{_runs[i].range, static_cast<std::uint32_t>(left)};
    }
    _runs.erase(_runs.begin() + static_cast<std::ptrdiff_t>(out),
                _runs.begin() + static_cast<std::ptrdiff_t>(i));
    coalesce(at, out > at ? out - 1 : at);
}

const NSStringAttributes* AttributeRuns::at(std::size_t index, NSRange* effectiveRange,
                                            std::size_t textLength) const {
    auto it = std::upper_bound(_runs.begin(), _runs.end(), index,
                               [](std::size_t i, const Run& run) { return i < run.range.end(); });
    if (it != _runs.end() && it->range.location <= index) {
        if (effectiveRange)
            *effectiveRange = it->range;
        return &_table[it->attributes];
    }
    if (effectiveRange) {
        // In a gap, the effective range reaches from the previous run's end to the next run's
        // start: between runs 0..3 and 8..10, index 5 reports 3..8.
        std::size_t start = it == _runs.begin() ? 0 : std::prev(it)->range.end();
        // After the last run the gap ends with the text; taking the larger of length and index
        // keeps the subtraction from wrapping when the index lies beyond it.
        std::size_t end = it == _runs.end() ? std::max(textLength, index) : it->range.location;
        *effectiveRange = {start, end - start};
    }
    return nullptr;
}

void AttributeRuns::replace(NSRange replaced, std::size_t length) {
    if (_runs.empty())
        return;
    split(replaced.location);
    split(replaced.end());
    auto first = firstEndingAfter(replaced.location);
    auto last = first;
    while (last != _runs.end() && last->range.location < replaced.end())
        ++last;
    auto at = first - _runs.begin();
    _runs.erase(first, last);
    // These runs start at or after the replaced end, so subtracting first can't go below zero.
    for (auto it = _runs.begin() + at; it != _runs.end(); ++it)
        it->range.location = it->range.location - replaced.length + length;
}

} // namespace platform

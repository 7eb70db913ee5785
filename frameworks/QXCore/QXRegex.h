#pragma once

#include <Foundation/NSException.h>
#include <Foundation/Range.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct URegularExpression;

// A regular expression with the platform's syntax. Every match runs under a time limit,
// so that a pattern from outside cannot hold the thread: a match that runs out of time
// finds nothing.
class QXRegex {
public:
    // The option bits of the platform's regular expressions.
    enum Options : unsigned {
        caseInsensitive = 1 << 0,
        allowCommentsAndWhitespace = 1 << 1,
        dotMatchesLineSeparators = 1 << 3,
        anchorsMatchLines = 1 << 4,
    };

    // Limits are in steps of the match engine, about a millisecond each.
    static constexpr std::int32_t defaultTimeLimit = 250;

    // Raises NSException (NSInvalidArgumentException) for a malformed pattern.
    explicit QXRegex(const std::string& pattern, unsigned options = 0,
                     std::int32_t timeLimit = defaultTimeLimit);
    ~QXRegex();
    QXRegex(const QXRegex&) = delete;
    QXRegex& operator=(const QXRegex&) = delete;

    const std::string& pattern() const { return _pattern; }

    // The first match in the text as a range of its UTF-8 bytes; none when there is none
    // or the time ran out (timedOut() tells).
    std::optional<Range<std::size_t>> firstMatch(const std::string& text);
    bool matches(const std::string& text) { return firstMatch(text).has_value(); }
    // Whether the last match ended because its time ran out.
    bool timedOut() const { return _timedOut; }

private:
    std::string _pattern;
    URegularExpression* _regex = nullptr;
    bool _timedOut = false;
};

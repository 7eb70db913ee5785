/*
 * Wraps an ICU regular expression over UTF-8 text. The constructor compiles the pattern and sets
 * the time limit; firstMatch lends the text to the compiled expression, searches, and detaches it
 * again. A search changes both the expression and the timed-out flag, so two threads must not use
 * one object at once.
 */
#include <QXCore/QXRegex.h>

#include <QXCore/QXLog.h>

#include <unicode/uregex.h>
#include <unicode/utext.h>

namespace {

// The option bits differ from ICU's, so each is translated.
std::uint32_t icuFlags(unsigned options) {
    std::uint32_t flags = 0;
    if (options & QXRegex::caseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & QXRegex::allowCommentsAndWhitespace)
        flags |= UREGEX_COMMENTS;
    if (options & QXRegex::dotMatchesLineSeparators)
        flags |= UREGEX_DOTALL;
    if (options & QXRegex::anchorsMatchLines)
        flags |= UREGEX_MULTILINE;
    return flags;
}

} // namespace

QXRegex::QXRegex(const std::string& pattern, unsigned options, std::int32_t timeLimit) : _pattern(pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, pattern.data(), static_cast<int64_t>(pattern.size()), &status);
    UParseError parseError{};
    if (U_SUCCESS(status))
        _regex = uregex_openUText(text, icuFlags(options), &parseError, &status);
    utext_close(text);
    if (U_SUCCESS(status))
        uregex_setTimeLimit(_regex, timeLimit, &status);
    // The destructor does not run when a constructor throws, so the expression is closed here.
    if (U_FAILURE(status)) {
        if (_regex)
            uregex_close(_regex);
        throw NSException(NSException::invalidArgumentException,
                          "The pattern is not a valid regular expression (" +
                              std::string(u_errorName(status)) + " at offset " +
                              std::to_string(parseError.offset) + ")");
    }
}

QXRegex::~QXRegex() {
    uregex_close(_regex);
}

std::optional<Range<std::size_t>> QXRegex::firstMatch(const std::string& text) {
    _timedOut = false;
    UErrorCode status = U_ZERO_ERROR;
    // ICU reads the bytes in place, so positions are byte offsets: "\d" in "é1" matches from 2 to
    // 3.
    UText* input = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    uregex_setUText(_regex, input, &status);
    std::optional<Range<std::size_t>> match;
    if (U_SUCCESS(status) && uregex_find(_regex, 0, &status) && U_SUCCESS(status)) {
        auto start = uregex_start64(_regex, 0, &status);
        auto end = uregex_end64(_regex, 0, &status);
        if (U_SUCCESS(status))
            match = Range<std::size_t>{static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
    }
    // Exhausting the backtracking stack is reported like a timeout.
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
        _timedOut = true;
        QXLog("A match of /{}/ ran out of time and found nothing", _pattern);
    }
    // The expression must not keep pointing at the text, which the caller owns.
    UErrorCode reset = U_ZERO_ERROR;
    // Needs its own status: ICU calls do nothing when handed a failed one, so after a timeout the
    // text would stay attached.
    uregex_setText(_regex, u"", 0, &reset);
    utext_close(input);
    return match;
}

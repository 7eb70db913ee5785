/*
 * Classifies a character purely from the state passed in: only a double quote can change that
 * state.
 */
#include "ui/preferences/custom_integrations/StringAwareLanguage.h"

StringAwareLanguage::Position StringAwareLanguage::positionType(std::size_t index, const Code& code,
                                                                Position currentPositionType) const {
    if (!code.isCharacter(index, u'"'))
        return currentPositionType;
    if (currentPositionType == Position::normal)
        return Position::stringStart;
    // A quote inside a comment means nothing.
    if (currentPositionType != Position::inString)
        return currentPositionType;
    // An odd run of backslashes escapes the quote: one before it keeps the string open, while two
    // pair off and the quote ends it.
    std::size_t backslashes = 0;
    for (auto at = index; at > 0;) {
        auto before = code.previous(at);
        if (!code.isCharacter(before, u'\\'))
            break;
        ++backslashes;
        at = before;
    }
    return backslashes % 2 == 1 ? Position::inString : Position::stringEnd;
}

/*
 * Recognizes comment marks at a slash and leaves every other character to StringAwareLanguage. The
 * caller passes in the position it is scanning from, and the answer depends on it.
 */
#include "ui/preferences/custom_integrations/CLikeLanguage.h"

CLikeLanguage::Position CLikeLanguage::positionType(std::size_t index, const Code& code,
                                                    Position currentPositionType) const {
    if (code.isCharacter(index, u'/')) {
        auto next = code.next(index);
        if (next < code.size() && currentPositionType == Position::normal) {
            if (code.isCharacter(next, u'/'))
                return Position::lineCommentStart;
            if (code.isCharacter(next, u'*'))
                return Position::blockCommentStart;
        }
        // The asterisk of "/*" may also close the comment: "/*/" is one.
        if (currentPositionType == Position::inBlockComment && index > 0 &&
            code.isCharacter(code.previous(index), u'*'))
            return Position::blockCommentEnd;
    }
    return StringAwareLanguage::positionType(index, code, currentPositionType);
}

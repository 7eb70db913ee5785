#pragma once

#include <AppKit/NSStringDrawing.h>
#include <AppKit/TextCharacters.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NSTextView;
struct USet;

// Colours the code of a text view: string literals, comments and keywords, as temporary
// attributes of its layout manager, so the text itself never carries them. The walk asks
// each character's classification of the layers above; this base knows only ordinary
// code and a language's keywords.
class ProgrammingLanguage {
public:
    enum class Position {
        normal,
        stringStart,
        inString,
        stringEnd,
        lineCommentStart,
        blockCommentStart,
        inBlockComment,
        blockCommentEnd,
    };
    // The characters (grapheme clusters) of a code, by the UTF-16 offset they start at.
    using Code = platform::TextCharacters;

    ProgrammingLanguage();
    virtual ~ProgrammingLanguage();
    ProgrammingLanguage(const ProgrammingLanguage&) = delete;
    ProgrammingLanguage& operator=(const ProgrammingLanguage&) = delete;

    // Built from createKeywords() the first time it is read.
    const std::vector<std::string>& keywords();
    virtual std::vector<std::string> createKeywords() const { return {}; }
    // Recolours the whole text of the text view; nothing when it has no layout manager.
    void highlightCode(NSTextView& textView);
    // The classification of the character at `index` (never the end), given the state
    // the caller assumes there.
    virtual Position positionType(std::size_t index, const Code& code, Position currentPositionType) const {
        (void)index;
        (void)code;
        (void)currentPositionType;
        return Position::normal;
    }

    // The word characters: everything but white space, punctuation and the operators and
    // brackets that end a word ("@", "#" and "_" stay word characters).
    const USet* characterSet() const { return _characterSet; }
    const NSStringAttributes& commentAttributes() const { return _commentAttributes; }
    const NSStringAttributes& keywordAttributes() const { return _keywordAttributes; }
    const NSStringAttributes& stringAttributes() const { return _stringAttributes; }

    // A character is a word character when every scalar of it is in the character set.
    bool isWordCharacter(const Code& code, std::size_t index) const;

private:
    bool isKeyword(std::u16string_view word);

    USet* _characterSet = nullptr;
    // The set's answer for every ASCII unit, looked up first.
    bool _asciiWordCharacters[128] = {};
    NSStringAttributes _commentAttributes;
    NSStringAttributes _keywordAttributes;
    NSStringAttributes _stringAttributes;
    std::optional<std::vector<std::string>> _keywords;
    // The keywords in UTF-16, sorted, for the search of the list.
    std::vector<std::u16string> _sortedKeywords;
};

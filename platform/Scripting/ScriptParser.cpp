/*
 * Reads one command call from a script's text, and writes property list values as script text.
 * parseScript cuts the whole source into tokens, picks the command whose name the first ones
 * spell, and then reads pairs of parameter name and value until the tokens end, with a Parser
 * keeping the position. Problems are thrown as NSError. Since cutting comes first, a stray
 * character at the end is reported before an unknown command at the start.
 */
#include <Scripting/ScriptParser.h>

#include <Foundation/NSError.h>

#include <charconv>
#include <cstdint>
#include <set>

namespace platform {

namespace {

// `integer` counts only for the integer kind, and `text` stays empty for numbers and punctuation.
// `offset` is the index of the token's first character in the source, for error messages.
struct Token {
    enum class Kind { word, text, integer, openList, closeList, comma };
    Kind kind;
    std::string text; // a word's or a text's characters
    std::int64_t integer = 0;
    std::size_t offset = 0;
};

NSError syntaxError(const std::string& what, std::size_t offset) {
    // Offsets count from 0 and messages from 1, so offset 0 reads "at character 1". The count is
    // in bytes.
    return NSError(ScriptErrorDomain, ScriptErrorSyntax,
                   what + " at character " + std::to_string(offset + 1) + ".");
}

bool isWordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isWordCharacter(char c) {
    return isWordStart(c) || isDigit(c);
}
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Each round skips one space, takes at least one character into a token, or throws, so the loop
// comes to its end.
std::vector<Token> tokens(std::string_view source) {
    std::vector<Token> list;
    std::size_t i = 0;
    while (i < source.size()) {
        char c = source[i];
        if (isSpace(c)) {
            ++i;
            continue;
        }
        Token token{Token::Kind::word, {}, 0, i};
        if (isWordStart(c)) {
            while (i < source.size() && isWordCharacter(source[i]))
                token.text += source[i++];
        } else if (isDigit(c) || (c == '-' && i + 1 < source.size() && isDigit(source[i + 1]))) {
            // The first character is a digit, or a minus sign with a digit after it, so the search
            // starts behind it: for "-12" at 0, `end` becomes 3.
            std::size_t end = i + 1;
            while (end < source.size() && isDigit(source[end]))
                ++end;
            token.kind = Token::Kind::integer;
            // std::from_chars reads the minus sign itself and reports a value beyond 64 bits
            // instead of wrapping: 9223372036854775807 is accepted, 9223372036854775808 is not.
            auto [rest, error] = std::from_chars(source.data() + i, source.data() + end, token.integer);
            if (error != std::errc() || rest != source.data() + end)
                throw syntaxError("The number is too large", i);
            // Without this check "12abc" would fall apart into the number 12 and the word "abc",
            // and "1.5" would be reported as an unexpected character at the dot.
            if (end < source.size() && (isWordCharacter(source[end]) || source[end] == '.'))
                throw syntaxError("Only whole numbers are understood", i);
            i = end;
        } else if (c == '"') {
            token.kind = Token::Kind::text;
            ++i;
            for (;;) {
                // The message points at the opening quotation mark, since the end of the script
                // would not show which text was left open.
                if (i >= source.size())
                    throw syntaxError("The text has no closing quotation mark", token.offset);
                char d = source[i++];
                if (d == '"')
                    break;
                if (d != '\\') {
                    token.text += d;
                    continue;
                }
                if (i >= source.size())
                    throw syntaxError("The text has no closing quotation mark", token.offset);
                switch (char e = source[i++]) {
                case '"':
                case '\\':
                    token.text += e;
                    break;
                case 'n':
                    token.text += '\n';
                    break;
                case 'r':
                    token.text += '\r';
                    break;
                case 't':
                    token.text += '\t';
                    break;
                default:
                    // `i` has already passed the backslash and the character after it, so i - 2 is
                    // the backslash.
                    throw syntaxError("Unknown escape in the text", i - 2);
                }
            }
        } else if (c == '{' || c == '}' || c == ',') {
            token.kind = c == '{'   ? Token::Kind::openList
                         : c == '}' ? Token::Kind::closeList
                                    : Token::Kind::comma;
            ++i;
        } else {
            throw syntaxError("Unexpected character", i);
        }
        list.push_back(std::move(token));
    }
    return list;
}

// Changes ASCII letters only, whatever the locale; other bytes pass through.
std::string lowercased(std::string_view text) {
    std::string result(text);
    for (auto& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

// A run of white space separates like a single space, and none is kept at the ends: " Open  all "
// gives "open" and "all".
std::vector<std::string> words(std::string_view name) {
    std::vector<std::string> list;
    std::size_t i = 0;
    while (i < name.size()) {
        while (i < name.size() && isSpace(name[i]))
            ++i;
        std::size_t start = i;
        while (i < name.size() && !isSpace(name[i]))
            ++i;
        if (i > start)
            list.push_back(lowercased(name.substr(start, i - start)));
    }
    return list;
}

// How many tokens from `at` spell `name`, or 0 when they do not.
std::size_t matchLength(const std::vector<Token>& list, std::size_t at, std::string_view name) {
    // Compares word by word without regard to case: "Open All" against the tokens of open all "x"
    // gives 2. A quoted "open" does not match, because its kind is text.
    auto nameWords = words(name);
    // An empty name matches nothing, and a name longer than the remaining tokens is turned away
    // before the loop could index past the end.
    if (nameWords.empty() || at + nameWords.size() > list.size())
        return 0;
    for (std::size_t i = 0; i < nameWords.size(); ++i)
        if (list[at + i].kind != Token::Kind::word || lowercased(list[at + i].text) != nameWords[i])
            return 0;
    return nameWords.size();
}

std::string shown(const Token& token) {
    switch (token.kind) {
    case Token::Kind::word:
        return "“" + token.text + "”";
    case Token::Kind::text:
        return "a text";
    case Token::Kind::integer:
        return "a number";
    case Token::Kind::openList:
        return "“{”";
    case Token::Kind::closeList:
        return "“}”";
    case Token::Kind::comma:
        return "“,”";
    }
    return "";
}

// Reads the tokens strictly forward with one cursor, which parseScript shares: it inspects the
// list at position(), advances over names, and lets value() consume the rest. The tokens do not
// change after construction, so references into them stay valid as long as the parser.
class Parser {
public:
    explicit Parser(std::vector<Token> list, std::size_t sourceSize)
        : _tokens(std::move(list)), _end(sourceSize) {}

    // `depth` is the number of lists around the value: parseScript passes 0, and each opening
    // brace adds one.
    PropertyListValue value(int depth) {
        if (_at >= _tokens.size())
            throw syntaxError("Expected a value but the script ends", _end);
        const auto& token = _tokens[_at++];
        switch (token.kind) {
        case Token::Kind::text:
            return PropertyListValue(token.text);
        case Token::Kind::integer:
            return PropertyListValue(static_cast<long long>(token.integer));
        case Token::Kind::openList:
            return list(depth + 1, token.offset);
        default:
            throw syntaxError("Expected a value but found " + shown(token), token.offset);
        }
    }

    bool atEnd() const { return _at >= _tokens.size(); }
    const std::vector<Token>& tokens() const { return _tokens; }
    std::size_t position() const { return _at; }
    void advance(std::size_t count) { _at += count; }

private:
    PropertyListValue list(int depth, std::size_t offset) {
        // Bounds the recursion between value and list, which would otherwise grow the stack with
        // the script. A depth equal to maximumListDepth is still accepted.
        if (depth > maximumListDepth)
            throw syntaxError("The lists nest too deeply", offset);
        PropertyListValue::Array items;
        // An empty list is recognized only here, directly after the opening brace. After a comma a
        // value must follow, so "{1,}" is an error.
        if (_at < _tokens.size() && _tokens[_at].kind == Token::Kind::closeList) {
            ++_at;
            return PropertyListValue(std::move(items));
        }
        for (;;) {
            items.push_back(value(depth));
            if (_at >= _tokens.size())
                throw syntaxError("The list has no closing brace", offset);
            const auto& next = _tokens[_at++];
            if (next.kind == Token::Kind::closeList)
                return PropertyListValue(std::move(items));
            if (next.kind != Token::Kind::comma)
                throw syntaxError("Expected “,” or “}” but found " + shown(next), next.offset);
        }
    }

    std::vector<Token> _tokens;
    std::size_t _at = 0;
    // The length of the source, used as the error position when the tokens run out.
    std::size_t _end;
};

// The reverse of the escapes that `tokens` understands; a new escape has to be added in both
// places for a text to read back unchanged.
std::string escapedText(const std::string& text) {
    std::string result = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            result += "\\\"";
            break;
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            result += c;
        }
    }
    return result + "\"";
}

} // namespace

ScriptCommandCall parseScript(std::string_view source,
                              const std::vector<NSScriptCommandDescription>& commands) {
    Parser parser(tokens(source), source.size());
    const auto& list = parser.tokens();
    if (list.empty())
        throw syntaxError("Expected a command but the script is empty", 0);
    const NSScriptCommandDescription* command = nullptr;
    std::size_t length = 0;
    // The longest name wins, whatever the order: with "open" and "open all" declared, a script
    // that starts with open all takes the second. Between equal lengths the first stays, since
    // only a greater length replaces it.
    for (const auto& candidate : commands)
        if (auto n = matchLength(list, 0, candidate.commandName); n > length) {
            command = &candidate;
            length = n;
        }
    if (!command)
        throw NSError(ScriptErrorDomain, ScriptErrorCommandNotUnderstood,
                      "No command of the application begins with " + shown(list.front()) + ".");
    parser.advance(length);

    ScriptCommandCall call{*command, {}};
    std::set<std::string> given;
    while (!parser.atEnd()) {
        const auto& token = list[parser.position()];
        const NSScriptCommandDescription::Argument* argument = nullptr;
        std::size_t nameLength = 0;
        // The same longest match as for commands, so a parameter "in" does not hide another named
        // "in text".
        for (const auto& candidate : command->arguments)
            if (auto n = matchLength(list, parser.position(), candidate.name); n > nameLength) {
                argument = &candidate;
                nameLength = n;
            }
        if (!argument)
            throw syntaxError("Expected a parameter of “" + command->commandName + "” but found " +
                                  shown(token),
                              token.offset);
        // Repeats are found by key rather than by name, so two parameters that share a key also
        // exclude each other.
        if (!given.insert(argument->key).second)
            throw syntaxError("The parameter “" + argument->name + "” is given twice", token.offset);
        // The cursor must pass the name first, because value() reads from the same position. A
        // script that ends after the name fails there.
        parser.advance(nameLength);
        call.arguments.insert_or_assign(argument->key, parser.value(0));
    }
    // Checked only after the last pair, because a script may give its parameters in any order.
    for (const auto& argument : command->arguments)
        if (!argument.isOptional && !given.contains(argument.key))
            throw NSError(ScriptErrorDomain, ScriptErrorMissingParameter,
                          "The command “" + command->commandName + "” needs its parameter “" + argument.name +
                              "”.");
    return call;
}

// Texts, integers and lists of them come out in a form that parseScript accepts as values.
// Booleans, reals, dates, data and dictionaries with entries do not: the parser takes no bare
// word, fraction or colon as part of a value.
std::string scriptSourceText(const PropertyListValue& value) {
    if (auto text = value.stringValue())
        return escapedText(*text);
    if (auto array = value.arrayValue()) {
        std::string result = "{";
        for (std::size_t i = 0; i < array->size(); ++i)
            result += (i ? ", " : "") + scriptSourceText((*array)[i]);
        return result + "}";
    }
    if (auto dictionary = value.dictionaryValue()) {
        std::string result = "{";
        bool first = true;
        for (const auto& [key, item] : *dictionary) {
            result += (first ? "" : ", ") + key + ":" + scriptSourceText(item);
            first = false;
        }
        return result + "}";
    }
    if (auto flag = value.getIf<bool>())
        return *flag ? "true" : "false";
    if (auto number = value.getIf<std::int64_t>())
        return std::to_string(*number);
    // std::to_string writes six decimals, so 0.5 becomes 0.500000 and smaller fractions are
    // rounded.
    if (auto real = value.getIf<double>())
        return std::to_string(*real);
    if (auto date = value.dateValue())
        return "date " + escapedText(date->iso8601String());
    // The result of dataValue() is used without a test, so this line relies on data being the one
    // type left; a further type needs its own branch above.
    return "«data of " + std::to_string(value.dataValue()->size()) + " bytes»";
}

} // namespace platform

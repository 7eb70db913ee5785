/*
 * Writes a value as readable text, recursing into lists with the indentation level passed down.
 */
#include <Automator/AMObject.h>

std::string AMObject::description() const {
    return description(0);
}

std::string AMObject::description(int indentation) const {
    if (auto* url = urlValue())
        return url->absoluteString();
    if (auto* string = stringValue()) {
        std::string quoted = "\"";
        for (char c : *string) {
            // Escaped so that the closing quote stays unambiguous: a"b becomes "a\"b".
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        return quoted + "\"";
    }
    // Neither URL nor string, so the variant holds a list and the pointer is not null.
    const auto& list = *listValue();
    std::string inner(static_cast<std::size_t>(indentation + 1) * 4, ' ');
    std::string text = "(\n";
    for (std::size_t i = 0; i < list.size(); ++i)
        text += inner + list[i].description(indentation + 1) + (i + 1 < list.size() ? ",\n" : "\n");
    return text + std::string(static_cast<std::size_t>(indentation) * 4, ' ') + ")";
}

#pragma once

#include <Foundation/URL.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

// What the steps of a workflow hand one another: a URL, a string, or a list of them.
class AMObject {
public:
    using List = std::vector<AMObject>;

    AMObject(URL url) : _value(std::move(url)) {}
    AMObject(std::string string) : _value(std::move(string)) {}
    AMObject(List list) : _value(std::move(list)) {}

    const URL* urlValue() const { return std::get_if<URL>(&_value); }
    const std::string* stringValue() const { return std::get_if<std::string>(&_value); }
    const List* listValue() const { return std::get_if<List>(&_value); }

    // A URL as its text, a string quoted, a list as "(\n    item,\n    item\n)".
    std::string description() const;

    friend bool operator==(const AMObject&, const AMObject&) = default;

private:
    std::string description(int indentation) const;
    std::variant<URL, std::string, List> _value;
};

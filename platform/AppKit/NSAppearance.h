#pragma once

#include <memory>
#include <string>

// A named look (light or dark). Views, windows and the application may set one; "none"
// (a null pointer) means the enclosing object's appearance applies.
class NSAppearance {
public:
    using Name = std::string;
    static inline const Name aqua{"NSAppearanceNameAqua"};
    static inline const Name darkAqua{"NSAppearanceNameDarkAqua"};

    // One shared object per name.
    static std::shared_ptr<NSAppearance> named(const Name& name);

    const Name& name() const { return _name; }

    explicit NSAppearance(Name name) : _name(std::move(name)) {}

private:
    Name _name;
};

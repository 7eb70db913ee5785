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
    // The looks of translucent surfaces, where what lies behind shows through.
    static inline const Name vibrantDark{"NSAppearanceNameVibrantDark"};
    static inline const Name vibrantLight{"NSAppearanceNameVibrantLight"};

    // One shared object per name.
    static std::shared_ptr<NSAppearance> named(const Name& name);

    const Name& name() const { return _name; }
    bool allowsVibrancy() const { return _name == vibrantDark || _name == vibrantLight; }

    explicit NSAppearance(Name name) : _name(std::move(name)) {}

private:
    Name _name;
};

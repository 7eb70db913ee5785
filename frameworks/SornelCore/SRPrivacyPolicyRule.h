#pragma once

#include <functional>
#include <string>

// One thing the user may allow or refuse to share, with the Boolean setting that records
// the choice.
struct SRPrivacyPolicyRule {
    // A writable Boolean setting, reached by its member's name.
    struct KeyPath {
        std::string name;
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    std::string title;
    KeyPath keyPath;
    std::string explanation;
    bool flag = false;
};

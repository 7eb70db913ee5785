#pragma once

#include "ui/preferences/custom_integrations/CLikeLanguage.h"

#include <memory>

// JavaScript: C's strings and comments, with JavaScript's keywords (and those it keeps
// for later use).
class JavaScriptLanguage : public CLikeLanguage {
public:
    // The one instance of the code editor, made on first use.
    static const std::shared_ptr<JavaScriptLanguage>& shared();

    std::vector<std::string> createKeywords() const override;
};

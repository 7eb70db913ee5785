#pragma once

#include "ui/preferences/custom_integrations/StringAwareLanguage.h"

// A language with C's comments: "//" to the end of the line and "/*" to "*/".
class CLikeLanguage : public StringAwareLanguage {
public:
    Position positionType(std::size_t index, const Code& code, Position currentPositionType) const override;
};

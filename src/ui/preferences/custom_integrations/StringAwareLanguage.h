#pragma once

#include "ui/preferences/custom_integrations/ProgrammingLanguage.h"

// A language with double-quoted string literals, in which a backslash escapes a quote.
class StringAwareLanguage : public ProgrammingLanguage {
public:
    Position positionType(std::size_t index, const Code& code, Position currentPositionType) const override;
};

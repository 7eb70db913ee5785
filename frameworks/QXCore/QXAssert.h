#pragma once

#include <string_view>

// Stops the program with the message when `condition` is false: for states that only a
// programming error can cause (an interface file that left an outlet unconnected).
void QXAssertCondition(bool condition, std::string_view message, std::string_view file, int line,
                       std::string_view method);

#define QXAssert(condition, message)                                                                         \
    ::QXAssertCondition(static_cast<bool>(condition), message, __FILE__, __LINE__, __func__)

#pragma once

#include <Foundation/NSException.h>

#include <functional>
#include <optional>

// Runs code that may raise a framework exception and hands the exception back instead.
class QXExceptionCatcher {
public:
    // The exception the block raised, or none when it returned normally. Other exceptions
    // pass through.
    static std::optional<NSException> performBlock(const std::function<void()>& block);
};

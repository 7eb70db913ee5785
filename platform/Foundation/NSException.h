#pragma once

#include <exception>
#include <string>

// An exception raised by a framework for a programming or input fault that its caller did
// not rule out (a malformed pattern, an index out of range). Only QXExceptionCatcher and
// code that knows the raiser catches it.
class NSException : public std::exception {
public:
    NSException(std::string name, std::string reason) : _name(std::move(name)), _reason(std::move(reason)) {}

    const std::string& name() const { return _name; }
    const std::string& reason() const { return _reason; }
    const char* what() const noexcept override { return _reason.c_str(); }

    static inline const std::string invalidArgumentException = "NSInvalidArgumentException";

private:
    std::string _name;
    std::string _reason;
};

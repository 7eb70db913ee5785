#pragma once

#include <exception>
#include <string>

// The error that a designed "throws" carries across a layer: a domain, a code and a
// description that can be shown to the user.
class NSError : public std::exception {
public:
    NSError(std::string domain, long code, std::string localizedDescription)
        : _domain(std::move(domain)), _code(code), _localizedDescription(std::move(localizedDescription)) {}

    const std::string& domain() const { return _domain; }
    long code() const { return _code; }
    const std::string& localizedDescription() const { return _localizedDescription; }
    const char* what() const noexcept override { return _localizedDescription.c_str(); }

    // Foundation's own domains; never destroyed, as workers may still fail while the
    // process exits.
    static constexpr const char* CocoaErrorDomain = "NSCocoaErrorDomain";
    static constexpr const char* POSIXErrorDomain = "NSPOSIXErrorDomain";

private:
    std::string _domain;
    long _code;
    std::string _localizedDescription;
};

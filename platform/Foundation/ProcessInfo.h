#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A version of the operating system the application was designed against.
struct OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;
    friend auto operator<=>(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

namespace platform {

// Where the operating-system version comes from.
class OperatingSystemVersionSource {
public:
    virtual ~OperatingSystemVersionSource() = default;
    virtual OperatingSystemVersion operatingSystemVersion() const = 0;
};

// The production source. Linux has no such version, so this system stands in for the
// current generation (26.0.0): code that tests the version takes its newest road.
class CurrentGenerationVersionSource final : public OperatingSystemVersionSource {
public:
    OperatingSystemVersion operatingSystemVersion() const override { return {26, 0, 0}; }
};

} // namespace platform

// Facts about the running process.
class ProcessInfo {
public:
    static const std::shared_ptr<ProcessInfo>& processInfo();

    // A snapshot of the environment as it is now.
    std::map<std::string, std::string> environment() const;
    // The command line; /proc/self/cmdline until the process entry sets it.
    std::vector<std::string> arguments() const;
    void setArguments(std::vector<std::string> arguments);
    int processIdentifier() const;
    // The base name of the executable.
    std::string processName() const;
    std::string hostName() const;
    // e.g. "Linux 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (x86_64)".
    std::string operatingSystemVersionString() const;
    OperatingSystemVersion operatingSystemVersion() const;
    bool isOperatingSystemAtLeast(const OperatingSystemVersion& version) const {
        return operatingSystemVersion() >= version;
    }
    // Nothing restores the production source.
    void setOperatingSystemVersionSource(std::shared_ptr<platform::OperatingSystemVersionSource> source);

private:
    mutable std::mutex _mutex;
    mutable bool _argumentsRead = false;
    mutable std::vector<std::string> _arguments;
    std::shared_ptr<platform::OperatingSystemVersionSource> _versionSource =
        std::make_shared<platform::CurrentGenerationVersionSource>();
};

#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

private:
    mutable std::mutex _mutex;
    mutable bool _argumentsRead = false;
    mutable std::vector<std::string> _arguments;
};

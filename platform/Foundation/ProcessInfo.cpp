/*
 * Answers questions about the running process from the environment, /proc and system calls. The
 * argument list and the version source are kept under one mutex, since both can be replaced at run
 * time; the other answers are worked out at each call. processName() builds on arguments(), so
 * setArguments() changes it too.
 */
#include <Foundation/ProcessInfo.h>

#include <fstream>
#include <iterator>
#include <sys/utsname.h>
#include <unistd.h>

extern char** environ;

const std::shared_ptr<ProcessInfo>& ProcessInfo::processInfo() {
    // The pointer itself lives on the heap and is never freed, so the object outlasts static
    // destruction.
    static const std::shared_ptr<ProcessInfo>& info =
        *new std::shared_ptr<ProcessInfo>(std::make_shared<ProcessInfo>());
    return info;
}

std::map<std::string, std::string> ProcessInfo::environment() const {
    std::map<std::string, std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        // Splits at the first '=', so "A=b=c" gives "A" and "b=c". If a name occurs twice, emplace
        // keeps the first.
        if (equals != std::string::npos)
            result.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return result;
}

std::vector<std::string> ProcessInfo::arguments() const {
    std::lock_guard lock(_mutex);
    if (!_argumentsRead) {
        std::ifstream file("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::size_t start = 0;
        // Each argument ends in a NUL, and empty ones are kept: "a", NUL, NUL, "b", NUL gives "a",
        // "" and "b".
        while (start < all.size()) {
            auto end = all.find('\0', start);
            if (end == std::string::npos)
                end = all.size();
            _arguments.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        _argumentsRead = true;
    }
    return _arguments;
}

void ProcessInfo::setArguments(std::vector<std::string> arguments) {
    std::lock_guard lock(_mutex);
    _arguments = std::move(arguments);
    // Without this, the next arguments() would append the list from /proc to this one.
    _argumentsRead = true;
}

int ProcessInfo::processIdentifier() const {
    return static_cast<int>(::getpid());
}

std::string ProcessInfo::processName() const {
    auto args = arguments();
    std::string name;
    if (!args.empty() && !args.front().empty()) {
        name = args.front();
    } else {
        std::ifstream comm("/proc/self/comm");
        std::getline(comm, name);
    }
    auto slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string ProcessInfo::hostName() const {
    // The last byte stays zero, so the name is terminated even if gethostname() cuts it short.
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return "localhost";
    return buffer;
}

std::string ProcessInfo::operatingSystemVersionString() const {
    utsname u{};
    if (::uname(&u) != 0)
        return "Linux";
    return std::string(u.sysname) + " " + u.release + " " + u.version + " (" + u.machine + ")";
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() const {
    std::shared_ptr<platform::OperatingSystemVersionSource> source;
    {
        std::lock_guard lock(_mutex);
        // Copied under the lock but asked without it, so a source may call back into this object
        // without deadlock.
        source = _versionSource;
    }
    return source->operatingSystemVersion();
}

void ProcessInfo::setOperatingSystemVersionSource(
    std::shared_ptr<platform::OperatingSystemVersionSource> source) {
    std::lock_guard lock(_mutex);
    // A null source is replaced here, so operatingSystemVersion() can use the pointer unchecked.
    if (!source)
        source = std::make_shared<platform::CurrentGenerationVersionSource>();
    _versionSource = std::move(source);
}

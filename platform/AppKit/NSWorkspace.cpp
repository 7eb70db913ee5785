/*
 * Lists the user's running applications and holds the shared workspace. The /proc source takes the
 * processes in pid order, derives an application identifier from each one's control-group unit and
 * keeps one entry per unit. It then merges in the instances that LaunchServices reports.
 * NSWorkspace forwards to its current source, which can be replaced.
 */
#include <AppKit/NSWorkspace.h>

#include <AppKit/LaunchServices.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace platform {

namespace {

// Turns systemd's \xNN escapes back into bytes: in "my\x2dapp" the digits 2d give 45, a dash, so
// the result is "my-app". An incomplete escape is copied as it stands.
std::string unescapeUnitName(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit((unsigned char)text[i + 2]) && std::isxdigit((unsigned char)text[i + 3])) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<URL> executableURL(int pid) {
    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec || executable.empty())
        return std::nullopt;
    return URL::fileURL(executable.string());
}

// Linux keeps a shortened name here, at most 15 bytes for an ordinary program. A process that has
// ended gives no name.
std::optional<std::string> processName(int pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? std::nullopt : std::optional(name);
}

} // namespace

// For "0::/user.slice/app-gnome-org.example.Viewer-1234.scope" the unit loses its path, "app-" and
// ".scope", then "-1234", then "gnome-", which leaves "org.example.Viewer". A bare unit name
// without a slash works as well.
std::optional<std::string> ProcRunningApplicationsSource::applicationIdentifier(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    auto slash = line.rfind('/');
    std::string_view unit = slash == std::string_view::npos ? line : line.substr(slash + 1);
    if (!unit.starts_with("app-"))
        return std::nullopt;
    unit.remove_prefix(4);
    bool scope = unit.ends_with(".scope");
    if (scope)
        unit.remove_suffix(6);
    else if (unit.ends_with(".service"))
        unit.remove_suffix(8);
    else
        return std::nullopt;
    if (auto at = unit.find('@'); at != std::string_view::npos)
        unit = unit.substr(0, at);
    else if (scope) {
        // A scope ends in "-<random>".
        auto dash = unit.rfind('-');
        if (dash == std::string_view::npos)
            return std::nullopt;
        unit = unit.substr(0, dash);
    }
    // "<launcher>-<identifier>": the launcher has no dashes; dashes of the identifier are escaped.
    if (auto dash = unit.find('-'); dash != std::string_view::npos)
        unit = unit.substr(dash + 1);
    if (unit.empty())
        return std::nullopt;
    // Unescaping must come last, or a dash inside the identifier would be taken for a separator
    // above.
    return unescapeUnitName(unit);
}

std::vector<std::shared_ptr<NSRunningApplication>>
ProcRunningApplicationsSource::runningApplications() const {
    struct Found {
        int pid;
        std::optional<std::string> name;
    };
    // Keyed by the whole unit name and not the identifier, so two launches of one application stay
    // two entries.
    std::map<std::string, Found> byUnit;
    std::vector<std::string> order;
    uid_t me = getuid();
    std::vector<int> pids;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            std::string name = entry->d_name;
            if (!name.empty() &&
                std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit((unsigned char)c); }))
                pids.push_back(std::stoi(name));
        }
        closedir(proc);
    }
    // readdir() promises no order. Sorted, the lowest pid of a unit is the one that stands for it.
    std::sort(pids.begin(), pids.end());
    for (int pid : pids) {
        std::string base = "/proc/" + std::to_string(pid);
        struct stat info {};
        // A process may end between the listing and this call; it is then skipped like another
        // user's.
        if (stat(base.c_str(), &info) != 0 || info.st_uid != me)
            continue;
        std::ifstream cgroup(base + "/cgroup");
        std::string line, unified;
        // The "0::" line is the one of the unified hierarchy. Without it the string stays empty
        // and yields no identifier.
        while (std::getline(cgroup, line))
            if (line.starts_with("0::"))
                unified = line;
        auto identifier = applicationIdentifier(unified);
        if (!identifier)
            continue;
        std::string unit = unified.substr(unified.rfind('/') + 1);
        if (byUnit.contains(unit))
            continue;
        byUnit[unit] = Found{pid, processName(pid)};
        order.push_back(unit);
    }
    std::vector<std::shared_ptr<NSRunningApplication>> result;
    // Follows the order vector because the map would sort by unit name instead of pid.
    for (const auto& unit : order) {
        const auto& found = byUnit[unit];
        result.push_back(std::make_shared<NSRunningApplication>(applicationIdentifier(unit), found.name,
                                                                found.pid, executableURL(found.pid)));
    }
    // An application started from a terminal runs in no unit; its instance lock names it,
    // and names it better than a desktop unit does.
    for (const auto& instance : LaunchServices::runningInstances()) {
        if (!instance.processIdentifier)
            continue;
        int pid = *instance.processIdentifier;
        auto application = std::make_shared<NSRunningApplication>(instance.applicationIdentifier,
                                                                  processName(pid), pid, executableURL(pid));
        // A listed entry with the same pid is replaced in place and keeps its position; other
        // instances go to the end.
        auto same = std::find_if(result.begin(), result.end(),
                                 [pid](const auto& listed) { return listed->processIdentifier() == pid; });
        if (same != result.end())
            *same = application;
        else
            result.push_back(application);
    }
    return result;
}

} // namespace platform

NSWorkspace::NSWorkspace() : _source(std::make_shared<platform::ProcRunningApplicationsSource>()) {}

const std::shared_ptr<NSWorkspace>& NSWorkspace::shared() {
    // The pointer is allocated and never freed, so shared() stays usable while static objects are
    // destroyed at exit.
    static const std::shared_ptr<NSWorkspace>& workspace =
        *new std::shared_ptr<NSWorkspace>(std::make_shared<NSWorkspace>());
    return workspace;
}

std::vector<std::shared_ptr<NSRunningApplication>> NSWorkspace::runningApplications() const {
    return _source->runningApplications();
}

void NSWorkspace::setRunningApplicationsSource(std::shared_ptr<platform::RunningApplicationsSource> source) {
    // Null restores the /proc source, so _source is never empty and runningApplications() needs no
    // check.
    _source = source ? std::move(source) : std::make_shared<platform::ProcRunningApplicationsSource>();
}

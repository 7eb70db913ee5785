/*
 * Stores log lines behind one mutex, so threads may write while a test reads; readers get copies,
 * not references into the list.
 */
#include "RecordingLogSink.h"

namespace platform::testing {

void RecordingLogSink::write(std::string_view function, std::string_view file, int line,
                             std::string_view message) {
    // Only the part after the last slash is kept: "ui/Menu.cpp" becomes "Menu.cpp", and a name
    // without a slash stays whole.
    auto slash = file.find_last_of('/');
    auto base = slash == std::string_view::npos ? file : file.substr(slash + 1);
    std::lock_guard lock(_mutex);
    _lines.push_back(Line{std::string(function), std::string(base), line, std::string(message)});
}

std::vector<RecordingLogSink::Line> RecordingLogSink::lines() const {
    std::lock_guard lock(_mutex);
    return _lines;
}

std::vector<std::string> RecordingLogSink::messages() const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> result;
    for (const auto& l : _lines)
        result.push_back(l.message);
    return result;
}

bool RecordingLogSink::contains(std::initializer_list<std::string_view> fragments) const {
    std::lock_guard lock(_mutex);
    for (const auto& l : _lines) {
        // The fragments must all occur in the same message; an empty list is met by the first
        // recorded line and fails only when there is none.
        bool all = true;
        for (auto f : fragments)
            all = all && l.message.find(f) != std::string::npos;
        if (all)
            return true;
    }
    return false;
}

void RecordingLogSink::clear() {
    std::lock_guard lock(_mutex);
    _lines.clear();
}

std::shared_ptr<RecordingLogSink> RecordingLogSink::install() {
    auto sink = std::make_shared<RecordingLogSink>();
    setLogSink(sink);
    return sink;
}

} // namespace platform::testing

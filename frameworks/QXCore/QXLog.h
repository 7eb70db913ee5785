#pragma once

#include <fmt/format.h>

#include <atomic>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// The application's log. A line carries the function, the source file and the line it
// was written from; its message is built only when the line is written, so a costly
// description costs nothing while logging is off.
struct QXLogger {
    static bool isEnabled() { return enabled().load(std::memory_order_relaxed); }
    static void setEnabled(bool on) { enabled().store(on, std::memory_order_relaxed); }

    // Writes `message` wrapped to `wrappedToWidth` columns (0: no wrapping), each line
    // indented by `indentationLevel` tabs.
    static void write(std::string_view function, std::string_view file, int line, std::string_view message,
                      int wrappedToWidth = 0, int indentationLevel = 0);

private:
    static std::atomic<bool>& enabled();
};

namespace qxlog_detail {

template <class F>
    requires std::is_invocable_v<F&>
std::string message(F&& make) {
    return std::string(std::forward<F>(make)());
}
inline std::string message(std::string_view text) { return std::string(text); }
template <class... Args>
    requires(sizeof...(Args) > 0)
std::string message(fmt::format_string<Args...> format, Args&&... args) {
    return fmt::format(format, std::forward<Args>(args)...);
}

} // namespace qxlog_detail

// QXLog("Received {} links", n) or QXLog([&] { return describe(queue); }).
#define QXLog(...)                                                                                           \
    do {                                                                                                     \
        if (::QXLogger::isEnabled())                                                                         \
            ::QXLogger::write(__func__, __FILE__, __LINE__, ::qxlog_detail::message(__VA_ARGS__));           \
    } while (0)

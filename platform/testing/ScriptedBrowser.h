#pragma once

#include <Foundation/JSON.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::testing {

// A web browser in a test, at the other end of an extension's program: it sends the
// browser's occasions as native-messaging frames, answers the program's requests from
// its windows and tabs, and keeps what the program sends back.
class ScriptedBrowser {
public:
    struct Tab {
        std::int64_t id = 0;
        std::optional<std::string> url;
        std::string title;
        bool hasPage = true;
    };
    struct Window {
        std::int64_t id = 0;
        std::vector<Tab> tabs;
        std::size_t activeTab = 0;
    };

    // Reads the program's frames from `fromProgram` and writes to `toProgram` (one socket
    // may be both); both are closed with the browser.
    ScriptedBrowser(int fromProgram, int toProgram);
    ~ScriptedBrowser();
    ScriptedBrowser(const ScriptedBrowser&) = delete;
    ScriptedBrowser& operator=(const ScriptedBrowser&) = delete;

    void setWindows(std::vector<Window> windows);
    // Requests of these kinds ("properties", "activePage", …) go unanswered.
    void setUnanswered(std::set<std::string> requests);
    // Runs on the browser's reading thread for every message the program sends its page
    // script, e.g. to answer "resubmit" as a page would.
    void setDispatchHandler(std::function<void(const JSON& dispatch)> handler);

    void sendFrame(std::string_view bytes);
    void send(const JSON& message);
    void messageReceived(const std::string& name, std::int64_t tab,
                         std::optional<JSON> userInfo = std::nullopt);
    void contextMenuItemSelected(const std::string& command, std::int64_t tab, std::optional<JSON> userInfo);
    void toolbarItemClicked(std::int64_t window);
    // Ask and wait for the program's answer (nothing when none comes in time).
    std::optional<JSON> validateContextMenuItem(const std::string& command, std::int64_t tab,
                                                std::optional<JSON> userInfo);
    std::optional<JSON> validateToolbarItem(std::int64_t window);
    // The program sees the end of its input.
    void closeInput();

    std::vector<JSON> dispatches() const;
    std::vector<JSON> errors() const;
    std::vector<JSON> requests() const;
    // Whether the program has closed its end.
    bool outputEnded() const;
    // Waits, up to `seconds` of real time, until `condition` holds; it is tested again
    // whenever something arrives from the program, and every few milliseconds.
    bool waitFor(const std::function<bool()>& condition, double seconds = 10) const;

private:
    void read();
    void answer(const JSON& request);
    std::optional<JSON> validate(JSON event);
    const Tab* tab(std::int64_t id, const Window** window = nullptr) const;

    int _from;
    int _to;
    std::mutex _sendMutex;
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<Window> _windows;
    std::set<std::string> _unanswered;
    std::function<void(const JSON&)> _dispatchHandler;
    std::vector<JSON> _dispatches;
    std::vector<JSON> _errors;
    std::vector<JSON> _requests;
    std::vector<JSON> _validations;
    std::int64_t _nextValidation = 1;
    std::uint64_t _generation = 0;
    bool _ended = false;
    bool _inputClosed = false;
    std::thread _reader;
};

} // namespace platform::testing

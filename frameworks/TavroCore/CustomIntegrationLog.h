#pragma once

#include <functional>
#include <memory>
#include <string>

// The log feed of custom integrations: the lines that their code writes. Each line goes
// to the message handler on the main thread, in the order written; a feed without a
// handler drops what it is given.
class CustomIntegrationLog {
public:
    using Handler = std::function<void(const std::string& message)>;

    static const std::shared_ptr<CustomIntegrationLog>& shared();

    // Main thread. An empty handler ignores every message.
    const Handler& logHandler() const { return _logHandler; }
    void setLogHandler(Handler handler);

    // From any thread: the handler gets the message on the main thread (at once when
    // called there).
    void log(std::string message);

private:
    Handler _logHandler;
};

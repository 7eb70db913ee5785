#pragma once

#include <Foundation/URL.h>
#include <TavroCore/QXError.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Runs a custom integration's code, which comes from users and from the online registry, in
// a confined process of its own (TavroIntegrationRunner, beside the executable): the code
// reads a description of the page, may fetch through the engine and log, and returns the
// link to download. Every limit ends the run with the runner killed, and the error names it.
class CustomIntegrationSandbox {
public:
    struct Resource {
        std::string url;
        std::string type;
        long status = 0;
        std::int64_t size = 0;
    };
    struct Page {
        URL url;
        std::string title;
        std::string html; // UTF-8
        std::vector<Resource> resources;
        // The page's cookies ("a=1; b=2"): fetches send them to the page's own host only.
        std::string cookies;
        // The address the page was loaded from, when the loader knows it.
        std::optional<std::string> address;
    };
    struct Limits {
        std::size_t heapBytes = 64 * 1024 * 1024;
        double scriptSeconds = 5; // running, not waiting for fetches
        double runSeconds = 60;   // everything, from the start of the runner
        int fetchCount = 32;
        std::size_t fetchBytes = 4 * 1024 * 1024;
        double fetchSeconds = 10;
        int logLineCount = 1000;
        std::size_t logLineBytes = 4096;
    };
    // What the code returned: a link, perhaps with a title.
    struct Result {
        URL url;
        std::optional<std::string> title;
        friend bool operator==(const Result&, const Result&) = default;
    };
    enum class Failure {
        none,
        code,      // it threw, or does not compile
        badResult, // it returned neither a link nor {url, title}, or a link that is not http(s)
        heap,
        scriptTime,
        runTime,
        fetchCount,
        fetchSize,
        fetchTime,
        logLineCount,
        logLineSize,
        refusedScheme,  // a fetch or its redirect that is not http or https
        refusedAddress, // a fetch from a public page to a private or local address
        pageTooLarge,
        malformedMessage,
        runnerFailed,
        cancelled,
    };
    struct Outcome {
        std::optional<Result> result; // none, with no failure, when the code returned nothing
        Failure failure = Failure::none;
        std::optional<QXError> error; // kind extractionFailed (cancelled when cancelled)
    };

    CustomIntegrationSandbox();
    explicit CustomIntegrationSandbox(Limits limits, std::string runnerPath = defaultRunnerPath());
    ~CustomIntegrationSandbox();
    CustomIntegrationSandbox(const CustomIntegrationSandbox&) = delete;
    CustomIntegrationSandbox& operator=(const CustomIntegrationSandbox&) = delete;

    // The runner beside this process's executable.
    static std::string defaultRunnerPath();

    // Each line the code logs, on the main thread.
    void setLogHandler(std::function<void(const std::string&)> handler) { _logHandler = std::move(handler); }
    const Limits& limits() const { return _limits; }

    // Runs the code (a function body) against the page and waits for it; off the main thread
    // only. One run at a time per sandbox.
    Outcome run(const std::string& code, const Page& page);
    // From any thread: ends the run under way, and every later one, as cancelled.
    void cancel();

private:
    class Session;

    Limits _limits;
    std::string _runnerPath;
    std::function<void(const std::string&)> _logHandler;
    std::atomic<bool> _cancelled = false;
    int _wakeDescriptor = -1; // an eventfd that cancel() signals
};

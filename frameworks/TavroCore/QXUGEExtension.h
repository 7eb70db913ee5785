#pragma once

#include <Foundation/HTTPURLResponse.h>
#include <Foundation/URLRequest.h>
#include <QXCore/QXRegex.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QXUserGuidedExtractionInterface;

// What a downloader or content-extractor class adds to the User-Guided Extraction: the
// page loads it wants to see, by the URL's absolute string, and what it does with one.
// Matching is safe from any thread.
class QXUGEExtension {
public:
    using Handler = std::function<void(const std::shared_ptr<QXUserGuidedExtractionInterface>& interface,
                                       const URLRequest& request, const HTTPURLResponse& response)>;

    // Raises NSException for a malformed pattern.
    QXUGEExtension(const std::string& pattern, Handler handler, unsigned regexOptions = 0);

    const std::string& pattern() const { return _regex->pattern(); }
    bool matches(const std::string& absoluteString) const;
    void handle(const std::shared_ptr<QXUserGuidedExtractionInterface>& interface, const URLRequest& request,
                const HTTPURLResponse& response) const;

    // The extensions of the engine's downloader classes, then those of its content
    // extractors, each list in the engine's order; gathered once, on first use, from any thread.
    static const std::vector<QXUGEExtension>& all();
    // Hands a page load to every extension whose expression its URL matches, in order; a
    // request without a URL goes to none.
    static void runAll(const std::shared_ptr<QXUserGuidedExtractionInterface>& interface,
                       const URLRequest& request, const HTTPURLResponse& response);

private:
    std::shared_ptr<QXRegex> _regex;
    std::shared_ptr<std::mutex> _regexMutex = std::make_shared<std::mutex>(); // a regex keeps match state
    Handler _handler;
};

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QXDownloader;

// What the User-Guided Extraction window offers the engine's extensions of its browser.
class QXUserGuidedExtractionInterface {
public:
    virtual ~QXUserGuidedExtractionInterface() = default;
    // Lists the downloaders among the window's results. Any thread.
    virtual void addDownloaders(const std::vector<std::shared_ptr<QXDownloader>>& downloaders) = 0;
    // Runs a script in the window's page; the completion gets what the page answers.
    virtual void evaluateJavaScript(const std::string& script,
                                    std::function<void(std::optional<std::string>)> completion) = 0;
};

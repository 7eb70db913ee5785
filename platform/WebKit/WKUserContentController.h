#pragma once

#include <string>
#include <vector>

// A script a web view would inject into its pages. Kept, never run: no JavaScript runs
// in this web view.
struct WKUserScript {
    enum class InjectionTime : int { atDocumentStart = 0, atDocumentEnd = 1 };
    std::string source;
    InjectionTime injectionTime = InjectionTime::atDocumentEnd;
    bool isForMainFrameOnly = true;
    friend bool operator==(const WKUserScript&, const WKUserScript&) = default;
};

// The scripts of a web view's configuration.
class WKUserContentController {
public:
    const std::vector<WKUserScript>& userScripts() const { return _userScripts; }
    void addUserScript(WKUserScript script) { _userScripts.push_back(std::move(script)); }
    void removeAllUserScripts() { _userScripts.clear(); }

private:
    std::vector<WKUserScript> _userScripts;
};

#pragma once

#include <TavroCore/QXSearchEngine.h>

#include <Foundation/URL.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A site's own search page: the template's "%@" takes the percent-encoded text, and the
// page's links that the engine's downloaders take become the results, a direct file or a
// page of the same site shown with a preview image.
class QXWebSearchEngine final : public QXSearchEngine {
public:
    QXWebSearchEngine(std::string identifier, std::string name, std::string searchURLTemplate);

    // The build's list of engines among its resources: a JSON array of objects with
    // "identifier", "name" and "searchURL" (an http or https template with "%@").
    static constexpr const char* listFileName = "SearchEngines.json";
    // The engines of a list file, in its order; entries that are not usable are logged and
    // left out, and a missing or damaged file lists none.
    static std::vector<std::shared_ptr<QXWebSearchEngine>> enginesListedIn(const std::string& path);

    const std::string& searchURLTemplate() const { return _template; }
    std::optional<URL> searchURL(const std::string& text) const;
    std::vector<std::shared_ptr<QXSearchResult>> search(const std::string& text) override;

    // Bounds of one search page: a slower, larger or other than HTML page gives nothing.
    double timeout = 15; // seconds
    std::size_t maximumPageSize = 4 * 1024 * 1024;

private:
    std::string _template;
};

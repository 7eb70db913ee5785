#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QXSearchResult;

// A video search engine: a name, an enabled flag kept in the settings store, and a
// blocking search. The engine's list is read once from the build's resources.
class QXSearchEngine : public std::enable_shared_from_this<QXSearchEngine> {
public:
    // `identifier` names the engine in the settings store; it never changes.
    QXSearchEngine(std::string identifier, std::string name);
    virtual ~QXSearchEngine() = default;

    const std::string& identifier() const { return _identifier; }
    const std::string& name() const { return _name; }
    // On unless the user switched it off.
    bool isEnabled() const;
    void setIsEnabled(bool enabled);

    // Blocks until the engine has answered; no results when it fails. Any thread but main.
    virtual std::vector<std::shared_ptr<QXSearchResult>> search(const std::string& text) = 0;

    // In a stable order: the build's list, as read from its resources on first use.
    static std::vector<std::shared_ptr<QXSearchEngine>> availableSearchEngines();
    // Replaces the list whole, for a program that brings engines of its own.
    static void setAvailableSearchEngines(std::vector<std::shared_ptr<QXSearchEngine>> engines);

private:
    std::string _identifier;
    std::string _name;
};

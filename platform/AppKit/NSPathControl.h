#pragma once

#include <AppKit/NSView.h>
#include <Foundation/URL.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Shows the path of a file. Observers hear every change of its URL (not the current one).
class NSPathControl : public NSView {
public:
    using Observer = std::function<void(const std::optional<URL>&)>;

    const std::optional<URL>& url() const { return _url; }
    void setURL(std::optional<URL> url);

    // The observation lasts as long as the returned token.
    [[nodiscard]] std::shared_ptr<void> observeURL(Observer observer);

private:
    std::optional<URL> _url;
    std::vector<std::weak_ptr<Observer>> _observers;
};

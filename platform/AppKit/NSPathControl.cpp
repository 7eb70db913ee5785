/*
 * Stores a URL and reports each assignment, even of an equal value, to observers held weakly
 * through their tokens.
 */
#include <AppKit/NSPathControl.h>

void NSPathControl::setURL(std::optional<URL> url) {
    _url = std::move(url);
    // Strong copies let observers add or drop observations during the calls without disturbing
    // this loop.
    std::vector<std::shared_ptr<Observer>> live;
    for (const auto& weak : _observers)
        if (auto observer = weak.lock())
            live.push_back(observer);
    std::erase_if(_observers, [](const auto& weak) { return weak.expired(); });
    for (const auto& observer : live)
        (*observer)(_url);
}

std::shared_ptr<void> NSPathControl::observeURL(Observer observer) {
    auto token = std::make_shared<Observer>(std::move(observer));
    _observers.push_back(token);
    return token;
}

#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class NSLayoutConstraint;
class NSProgressIndicator;
class NSTextField;
class QXSearchController;
class QXSearchResult;
class Timer;

class QXSearchControllerDelegate {
public:
    virtual ~QXSearchControllerDelegate() = default;
    // On the main thread, whenever the controller's results changed.
    virtual void searchControllerDidUpdateResults(QXSearchController& controller) = 0;
};

// The search field's controller: once typing pauses it runs the enabled search engines for
// the trimmed text on a worker of the global queue and hands their interlaced results to
// its delegate. A newer text or an emptied field voids the running search.
class QXSearchController : public NSObject, public std::enable_shared_from_this<QXSearchController> {
public:
    static constexpr double searchDelay = 0.5;
    static constexpr CGFloat trailingConstantWhileSearching = 42.0;
    static constexpr CGFloat trailingConstant = 20.0;

    QXSearchController() = default;

    std::weak_ptr<NSProgressIndicator> progressIndicator;
    std::weak_ptr<NSTextField> searchField;
    std::weak_ptr<NSLayoutConstraint> searchFieldTrailingConstant;

    std::shared_ptr<QXSearchControllerDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<QXSearchControllerDelegate>& delegate) { _delegate = delegate; }

    // Main thread.
    const std::vector<std::shared_ptr<QXSearchResult>>& searchResults() const { return _searchResults; }
    void setSearchResults(std::vector<std::shared_ptr<QXSearchResult>> results);

    // The search field's action: the search starts 0.5 s after the last one.
    void search(const std::shared_ptr<void>& sender);
    // The timer's selector: starts, clears or keeps the search.
    void _search();
    void _setSearchResult(std::vector<std::shared_ptr<QXSearchResult>> results);
    void _setSearchFieldTrailingConstant(CGFloat constant);

private:
    // One started search; cancelling it voids what it finds.
    struct SearchWorker {
        std::atomic<bool> isCancelled = false;
    };
    void _searchThreadMethod(const std::shared_ptr<SearchWorker>& worker);
    void _tellDelegate();

    // Guards the three members below it, and nothing else.
    std::mutex _lock;
    std::optional<std::string> _searchString;
    std::weak_ptr<Timer> _delayedSearchTimer;
    std::weak_ptr<SearchWorker> _searchThread;

    std::weak_ptr<QXSearchControllerDelegate> _delegate;
    std::vector<std::shared_ptr<QXSearchResult>> _searchResults;
};

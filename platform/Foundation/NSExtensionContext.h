#pragma once

#include <Foundation/NSError.h>
#include <Foundation/NSExtensionItem.h>
#include <Foundation/NSObject.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The request that an app extension serves: the items it was given, and how it ends.
// Thread-safe; only the first completion or cancellation counts.
class NSExtensionContext {
public:
    explicit NSExtensionContext(std::vector<std::shared_ptr<NSObject>> inputItems)
        : _inputItems(std::move(inputItems)) {}

    // Items of any kind; the desktop hands NSExtensionItem objects.
    const std::vector<std::shared_ptr<NSObject>>& inputItems() const { return _inputItems; }

    // Ends the request with the items it returns. `completionHandler` runs afterwards on a
    // thread of DispatchQueue::global(), with `expired` false.
    void completeRequest(std::vector<std::shared_ptr<NSExtensionItem>> returningItems,
                         std::function<void(bool expired)> completionHandler = nullptr);
    void cancelRequest(const NSError& error);

    // How the request ended, as its host sees it.
    struct Ending {
        bool cancelled = false;
        std::vector<std::shared_ptr<NSExtensionItem>> returnedItems;
        std::optional<NSError> error;
    };
    std::optional<Ending> ending() const;

private:
    bool end(Ending ending);

    std::vector<std::shared_ptr<NSObject>> _inputItems;
    mutable std::mutex _mutex;
    std::optional<Ending> _ending;
};

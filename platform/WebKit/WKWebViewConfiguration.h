/*
 * Holds the content controller and data store for web views as shared pointers; a setter swaps the
 * pointer and leaves the object alone, so whoever copied the earlier pointer keeps using the
 * earlier object.
 */
#pragma once

#include <WebKit/WKUserContentController.h>
#include <WebKit/WKWebsiteDataStore.h>

#include <memory>

// What a web view is made with; web views made from one configuration share its objects.
class WKWebViewConfiguration {
public:
    const std::shared_ptr<WKUserContentController>& userContentController() const {
        return _userContentController;
    }
    void setUserContentController(std::shared_ptr<WKUserContentController> controller) {
        _userContentController = std::move(controller);
    }
    const std::shared_ptr<WKWebsiteDataStore>& websiteDataStore() const { return _websiteDataStore; }
    void setWebsiteDataStore(std::shared_ptr<WKWebsiteDataStore> store) {
        _websiteDataStore = std::move(store);
    }

private:
    // Each configuration begins with a controller of its own.
    std::shared_ptr<WKUserContentController> _userContentController =
        std::make_shared<WKUserContentController>();
    // The store, in contrast, is the process-wide one unless it is replaced.
    std::shared_ptr<WKWebsiteDataStore> _websiteDataStore = WKWebsiteDataStore::defaultDataStore();
};

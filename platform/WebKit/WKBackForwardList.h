#pragma once

#include <Foundation/URL.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// One page of a web view's history. Compared by identity.
class WKBackForwardListItem {
public:
    WKBackForwardListItem(URL initialURL, URL url)
        : _initialURL(std::move(initialURL)), _url(std::move(url)) {}

    const URL& url() const { return _url; }               // where it ended, after redirects
    const URL& initialURL() const { return _initialURL; } // what was asked for
    const std::optional<std::string>& title() const { return _title; }

private:
    friend class WKWebView;
    URL _initialURL;
    URL _url;
    std::optional<std::string> _title;
};

// The pages a web view went through: the current one, those behind it and those ahead.
class WKBackForwardList {
public:
    std::shared_ptr<WKBackForwardListItem> currentItem() const { return itemAt(0); }
    std::shared_ptr<WKBackForwardListItem> backItem() const { return itemAt(-1); }
    std::shared_ptr<WKBackForwardListItem> forwardItem() const { return itemAt(1); }
    // Nearest last for the back list, nearest first for the forward list.
    std::vector<std::shared_ptr<WKBackForwardListItem>> backList() const;
    std::vector<std::shared_ptr<WKBackForwardListItem>> forwardList() const;
    // Relative to the current item: -1 the one behind it, 1 the one ahead.
    std::shared_ptr<WKBackForwardListItem> itemAt(int index) const;

private:
    friend class WKWebView;
    std::vector<std::shared_ptr<WKBackForwardListItem>> _items;
    int _current = -1;
};

#pragma once

#include <Foundation/JSON.h>
#include <Foundation/URL.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class NSView;
class NSWindow;

// What the User-Guided Extraction keeps beyond one window: its browsing options, the page
// it shows, the pages it went to, and what the application provides it with.
class UGECore {
public:
    // A window of the application that hosts a page's pop-up web view.
    class AuxilliaryWebViewController {
    public:
        virtual ~AuxilliaryWebViewController() = default;
        // None once the window has closed.
        virtual std::shared_ptr<NSView> webView() const = 0;
        virtual void show() = 0;
        virtual void close() = 0;
        virtual std::shared_ptr<NSWindow> window() const = 0;
    };
    // Makes such a window for a web view: calls `loadAction` with it before it returns, and
    // `closeAction` with it whenever the window closes.
    using AuxilliaryWebViewControllerType = std::function<std::shared_ptr<AuxilliaryWebViewController>(
        const std::shared_ptr<NSView>& webView,
        const std::function<void(const std::shared_ptr<NSView>&)>& loadAction,
        std::function<void(const std::shared_ptr<NSView>&)> closeAction)>;

    // On-screen notices and activity the engine shows while it works for the browser.
    class SystemNotificationProvider {
    public:
        virtual ~SystemNotificationProvider() = default;
        virtual void showMessage(const std::string& message, const std::optional<std::string>& description,
                                 const std::string& identifier) = 0;
        virtual void showProgressIndicator(const std::optional<std::string>& text) = 0;
        virtual void hideProgressIndicator() = 0;
    };

    struct Providers {
        AuxilliaryWebViewControllerType auxilliaryWebViewControllerType;
        std::shared_ptr<SystemNotificationProvider> systemNotificationProvider;
    };

    // One page the browser went to.
    struct HistoryItem {
        std::string pageTitle;
        std::string urlString;
        double lastVisit = 0; // seconds since 1970
        friend bool operator==(const HistoryItem&, const HistoryItem&) = default;
    };

    // The pages the browser went to, newest first, kept in a file under the data root.
    // Main thread.
    class HistoryController {
    public:
        // A page shown (again): it moves to the front, with its latest title.
        void recordVisit(const URL& url, const std::optional<std::string>& title);
        // The pages whose title or address holds the text (ignoring case), newest first.
        std::vector<HistoryItem> search(const std::string& text, std::size_t maxCount);
        const std::vector<HistoryItem>& items();
        // Writes what changed since the last save; nothing when nothing did.
        void save();
        static std::string filePath();
        static constexpr std::size_t maximumNumberOfItems = 1000;

    private:
        void loadIfNeeded();
        bool _loaded = false;
        bool _changed = false;
        std::vector<HistoryItem> _items;
    };

public:
    struct Options {
        bool collapseHLSItems = true;
        bool includeCompatibilityLayer = true;
        bool isMuted = false;
        bool showsSidebar = true;
        std::string userAgent;
        friend bool operator==(const Options&, const Options&) = default;
        // As support reports show it.
        std::string description() const;
    };

    static const std::shared_ptr<UGECore>& shared();

    // Stored in the settings store; every write replaces the whole value.
    Options options() const;
    void setOptions(const Options& options);

    std::optional<URL> currentURL() const;
    void setCurrentURL(std::optional<URL> url);

    // Written by each extraction window as it loads.
    Providers providers() const;
    void setProviders(Providers providers);

    HistoryController& historyController() { return _historyController; }

private:
    mutable std::mutex _mutex;
    std::optional<URL> _currentURL;
    Providers _providers;
    HistoryController _historyController;
};

// The stored form of the options; members missing from it keep their defaults.
void to_json(JSON& json, const UGECore::Options& options);
void from_json(const JSON& json, UGECore::Options& options);

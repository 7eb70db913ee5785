/*
 * Turns messages, menu commands and toolbar clicks from the browser into links opened with the
 * application. Most paths run through sendPage, which asks a page for its URL, and end in
 * sendLink, which builds the hand-off URL and opens it. The browser answers through callbacks, so
 * each step starts inside the callback of the one before and captures what it needs. When cookies
 * are to be passed, a toolbar click takes a detour: it stores an identifier, asks the page's
 * script to resubmit, and sends the page when a message with that identifier arrives.
 */
#include "SafariExtensionHandler.h"

#include "HandOffURL.h"
#include "ui/preferences/SafariPreferences.h"

#include <AppKit/NSWorkspace.h>
#include <Foundation/UUID.h>
#include <QXCore/QXLog.h>
#include <SafariServices/SFSafariTab.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

namespace {

using Keys = SafariPreferences::Keys;

// Identifiers of toolbar clicks whose page has yet to answer. The mutex guards the set, so take it
// before any access.
struct PendingRequests {
    std::mutex mutex;
    std::set<std::string> identifiers;
};
// The set is never destroyed, so a callback that runs while the process exits still finds it.
PendingRequests& pendingRequests() {
    static PendingRequests* requests = new PendingRequests;
    return *requests;
}

// A string under `key` in the payload; wrong types count as absent.
std::optional<std::string> payloadString(const std::optional<PropertyListValue::Dictionary>& userInfo,
                                         const char* key) {
    if (!userInfo)
        return std::nullopt;
    auto found = userInfo->find(key);
    if (found == userInfo->end() || !found->second.stringValue())
        return std::nullopt;
    return *found->second.stringValue();
}

// Missing cookies read as an empty string, which browserURL leaves out of the URL.
std::string cookies(const std::optional<PropertyListValue::Dictionary>& userInfo) {
    return payloadString(userInfo, "cookies").value_or("");
}

// A page without properties or a URL counts as no web page.
bool isWebPage(const std::shared_ptr<SFSafariPageProperties>& properties) {
    if (!properties || !properties->url())
        return false;
    auto scheme = properties->url()->scheme();
    return scheme == "http" || scheme == "https";
}

// The lambda takes an unsigned char because std::tolower is undefined for negative values other
// than EOF, which a plain char can hold.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An unknown command gives nothing, and contextMenuItemSelectedWithCommand then ignores it.
std::optional<std::string> postprocessingOfCommand(const std::string& command) {
    if (command == "SendMP4")
        return "mp4";
    if (command == "SendAudio")
        return "audio";
    if (command == "SendOstrel")
        return "ostrel";
    return std::nullopt;
}

// Sends each tab's active page in turn, each only once the one before has been sent.
void sendTabs(std::shared_ptr<std::vector<std::shared_ptr<SFSafariTab>>> tabs, std::size_t index,
              std::string cookies, std::optional<std::string> cookiesHost) {
    if (index >= tabs->size())
        return;
    auto tab = (*tabs)[index];
    // The callback holds the shared list, so the tabs outlive this call. With three tabs of which
    // the second has no page, index 0 is sent, 1 is skipped, 2 is sent, and 3 ends the chain.
    tab->getActivePage([tabs, index, cookies, cookiesHost](std::shared_ptr<SFSafariPage> page) {
        if (!page) {
            sendTabs(tabs, index + 1, cookies, cookiesHost);
            return;
        }
        // sendPage runs its completion even when the page has no properties, so one such tab does
        // not stop the rest.
        SafariExtensionHandler::sendPage(
            page, cookies, std::nullopt,
            [tabs, index, cookies, cookiesHost] { sendTabs(tabs, index + 1, cookies, cookiesHost); },
            cookiesHost);
    });
}

} // namespace

void SafariExtensionHandler::addPendingRequest(const std::string& identifier) {
    auto& requests = pendingRequests();
    std::lock_guard lock(requests.mutex);
    requests.identifiers.insert(identifier);
}

// Erasing and testing in one step under the lock lets an identifier count once: a second answer
// with it gets false.
bool SafariExtensionHandler::removePendingRequest(const std::string& identifier) {
    auto& requests = pendingRequests();
    std::lock_guard lock(requests.mutex);
    return requests.identifiers.erase(identifier) > 0;
}

void SafariExtensionHandler::messageReceivedWithName(
    const std::string& name, const std::shared_ptr<SFSafariPage>& page,
    const std::optional<PropertyListValue::Dictionary>& userInfo) {
    // A message without a "uuid" string is sent straight away. One that has it must match a
    // pending click, otherwise it is dropped.
    if (name == "QXOpenCurrentSite") {
        if (userInfo && !userInfo->empty())
            if (auto identifier = payloadString(userInfo, "uuid");
                identifier && !removePendingRequest(*identifier))
                return;
        sendPage(page, cookies(userInfo), std::nullopt);
    } else if (name == "QXOpenAllSites") {
        auto sentCookies = cookies(userInfo);
        // The cookies belong to the sending page's host; the tabs are sent only once it is known.
        page->getProperties([page, sentCookies](std::shared_ptr<SFSafariPageProperties> properties) {
            // Stays empty when the sending page has no properties, no URL or no host.
            std::optional<std::string> host;
            if (properties && properties->url())
                host = properties->url()->host();
            page->getContainingTab([sentCookies, host](std::shared_ptr<SFSafariTab> tab) {
                if (!tab)
                    return;
                tab->getContainingWindow([sentCookies, host](std::shared_ptr<SFSafariWindow> window) {
                    if (!window)
                        return;
                    window->getAllTabs([sentCookies, host](std::vector<std::shared_ptr<SFSafariTab>> tabs) {
                        // An unknown host is passed as "" and not as nothing: sendPage takes
                        // nothing to mean no restriction, which would attach the cookies to every
                        // tab, while "" matches no tab.
                        sendTabs(std::make_shared<std::vector<std::shared_ptr<SFSafariTab>>>(std::move(tabs)),
                                 0, sentCookies, host.value_or(""));
                    });
                });
            });
        });
    }
}

void SafariExtensionHandler::contextMenuItemSelectedWithCommand(
    const std::string& command, const std::shared_ptr<SFSafariPage>& page,
    const std::optional<PropertyListValue::Dictionary>& userInfo) {
    // Without a link in the payload the command does nothing.
    if (command == "SendSelectedLink") {
        if (userInfo && !userInfo->empty())
            if (auto link = payloadString(userInfo, "selectedLink"))
                sendLink(*link, cookies(userInfo), std::nullopt);
    } else if (auto postprocessing = postprocessingOfCommand(command)) {
        sendPage(page, cookies(userInfo), postprocessing);
    }
}

void SafariExtensionHandler::toolbarItemClickedInWindow(const std::shared_ptr<SFSafariWindow>& window) {
    QXLog("Toolbar item clicked " + window->description());
    window->getActiveTab([window](std::shared_ptr<SFSafariTab> tab) {
        if (!tab) {
            QXLog("Failed to get active tab " + window->description());
            return;
        }
        QXLog("Got active tab " + tab->description());
        tab->getActivePage([tab](std::shared_ptr<SFSafariPage> page) {
            if (!page) {
                QXLog("Failed to get active page " + tab->description());
                return;
            }
            if (SafariPreferences::readValue(Keys::passCookies)) {
                // The page answers with its cookies in a "QXOpenCurrentSite" of this identifier.
                auto identifier = UUID().uuidString();
                // Stored before the message goes out, so that even an immediate answer finds its
                // identifier.
                addPendingRequest(identifier);
                page->dispatchMessageToScript("resubmit", {{"uuid", identifier}});
                return;
            }
            QXLog("Got active page " + page->description());
            // Passing cookies is off here, so the page is sent directly, without asking its
            // script.
            sendPage(page, "", std::nullopt);
        });
    });
}

void SafariExtensionHandler::validateContextMenuItemWithCommand(
    const std::string& command, const std::shared_ptr<SFSafariPage>& page,
    const std::optional<PropertyListValue::Dictionary>& userInfo,
    ContextMenuValidationHandler validationHandler) {
    // The handler's first argument hides the item when true, so the link item shows only if the
    // payload has a link.
    if (command == "SendSelectedLink") {
        bool hasLink = userInfo && !userInfo->empty() && userInfo->contains("selectedLink");
        validationHandler(!hasLink, std::nullopt);
        return;
    }
    // This preference hides the remaining commands without asking the page for its properties.
    if (SafariPreferences::readValue(Keys::hidePostprocessingContextualMenuOptions)) {
        validationHandler(true, std::nullopt);
        return;
    }
    page->getProperties([validationHandler](std::shared_ptr<SFSafariPageProperties> properties) {
        validationHandler(!isWebPage(properties), std::nullopt);
    });
}

void SafariExtensionHandler::validateToolbarItemInWindow(const std::shared_ptr<SFSafariWindow>& window,
                                                         ValidationHandler validationHandler) {
    // Each path calls the handler once; a missing tab or page disables the toolbar item.
    window->getActiveTab([validationHandler](std::shared_ptr<SFSafariTab> tab) {
        if (!tab) {
            validationHandler(false, "");
            return;
        }
        tab->getActivePage([validationHandler](std::shared_ptr<SFSafariPage> page) {
            if (!page) {
                validationHandler(false, "");
                return;
            }
            page->getProperties([validationHandler](std::shared_ptr<SFSafariPageProperties> properties) {
                validationHandler(isWebPage(properties), "");
            });
        });
    });
}

void SafariExtensionHandler::sendPage(const std::shared_ptr<SFSafariPage>& page, std::string cookies,
                                      std::optional<std::string> postprocessing,
                                      std::function<void()> completion,
                                      std::optional<std::string> cookiesHost) {
    page->getProperties([page, cookies = std::move(cookies), postprocessing = std::move(postprocessing),
                         completion = std::move(completion), cookiesHost = std::move(cookiesHost)](
                            std::shared_ptr<SFSafariPageProperties> properties) {
        if (properties && properties->url()) {
            QXLog("Got page properties " + properties->description());
            bool sameHost = !cookiesHost ||
                            (!cookiesHost->empty() &&
                             lowercased(properties->url()->host().value_or("")) == lowercased(*cookiesHost));
            sendLink(properties->url()->absoluteString(), sameHost ? cookies : "", postprocessing);
        } else {
            QXLog("Failed to get page properties in " + page->description());
        }
        // Called on failure as well, since sendTabs relies on it to reach the next tab.
        if (completion)
            completion();
    });
}

void SafariExtensionHandler::sendLink(const std::string& link, const std::string& cookies,
                                      const std::optional<std::string>& postprocessing) {
    // The preference is read anew for each link, so cookies collected earlier are still left out
    // if it has been turned off since.
    auto url = HandOffURL::browserURL(link, cookies, postprocessing,
                                      SafariPreferences::readValue(Keys::passCookies));
    if (!url)
        return;
    NSWorkspace::OpenConfiguration configuration;
    // The preference is worded the other way round, hence the negation.
    configuration.activates = !SafariPreferences::readValue(Keys::sendLinksWithoutActivation);
    NSWorkspace::shared()->open(*url, configuration);
}

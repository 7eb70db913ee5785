#pragma once

#include <SafariServices/SFSafariExtensionHandler.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The browser extension: turns the page, the link under the pointer or the tabs of a
// window into hand-off links and opens them with the application, never waiting for it.
// The browser may make a handler per occasion, so no state lives in one.
class SafariExtensionHandler final : public SFSafariExtensionHandler {
public:
    void messageReceivedWithName(const std::string& name, const std::shared_ptr<SFSafariPage>& page,
                                 const std::optional<PropertyListValue::Dictionary>& userInfo) override;
    void
    contextMenuItemSelectedWithCommand(const std::string& command, const std::shared_ptr<SFSafariPage>& page,
                                       const std::optional<PropertyListValue::Dictionary>& userInfo) override;
    void toolbarItemClickedInWindow(const std::shared_ptr<SFSafariWindow>& window) override;
    void validateContextMenuItemWithCommand(const std::string& command,
                                            const std::shared_ptr<SFSafariPage>& page,
                                            const std::optional<PropertyListValue::Dictionary>& userInfo,
                                            ContextMenuValidationHandler validationHandler) override;
    void validateToolbarItemInWindow(const std::shared_ptr<SFSafariWindow>& window,
                                     ValidationHandler validationHandler) override;

    // Sends the page's URL with the cookies; `completion` runs once that is done or the page
    // has none. With `cookiesHost`, the cookies go only with a page on that host (ignoring
    // case): they came from that host's page and cannot say what another host may have.
    static void sendPage(const std::shared_ptr<SFSafariPage>& page, std::string cookies,
                         std::optional<std::string> postprocessing,
                         std::function<void()> completion = nullptr,
                         std::optional<std::string> cookiesHost = std::nullopt);
    // Builds the browser hand-off link and opens it, bringing the application forward
    // unless the settings say to send links without activation.
    static void sendLink(const std::string& link, const std::string& cookies,
                         const std::optional<std::string>& postprocessing);

    // The cookie handshakes waiting for their page's answer, for the life of the process.
    static void addPendingRequest(const std::string& identifier);
    // Whether the identifier was waiting; it waits no longer.
    static bool removePendingRequest(const std::string& identifier);
};

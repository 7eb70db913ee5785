// The browser's windows, tabs, pages and page properties, reached through requests.
#include <SafariServices/SFSafariPage.h>
#include <SafariServices/SFSafariPageProperties.h>
#include <SafariServices/SFSafariTab.h>
#include <SafariServices/SFSafariWindow.h>

#include <fmt/format.h>

using platform::NativeMessaging;

namespace {

// Null when there is no reply, when the reply is no object or when the key is missing. The pointer
// leads into `reply`, so it holds only while the caller keeps that reply unchanged.
const JSON* replyField(const std::optional<JSON>& reply, const char* key) {
    if (!reply || !reply->is_object())
        return nullptr;
    auto found = reply->find(key);
    return found == reply->end() ? nullptr : &*found;
}

// Asks for one object and makes it from the reference under `key` in the reply.
template <class Object, class Reference>
void requestObject(const std::shared_ptr<platform::SafariBrowser>& browser, const std::string& request,
                   JSON arguments, const char* key, std::optional<Reference> (*read)(const JSON&),
                   std::function<void(std::shared_ptr<Object>)> completion) {
    // The lambda holds its own share of the browser and nothing of the asking object, which may be
    // gone when the reply comes. `key` is kept as a bare pointer and must outlive the request, as
    // the string literals passed in this file do.
    browser->request(request, std::move(arguments),
                     [browser, key, read, completion = std::move(completion)](std::optional<JSON> reply) {
                         // For "containingTab" the reply {"tab": …} yields the value under "tab",
                         // which `read` turns into a reference, or into nothing.
                         auto* found = replyField(reply, key);
                         auto reference = found ? read(*found) : std::nullopt;
                         // No reply, a missing key and an unreadable reference all end as a null
                         // pointer, so the completion runs in each case but cannot tell them
                         // apart. The new object shares the browser and can send requests itself.
                         completion(reference ? std::make_shared<Object>(*reference, browser) : nullptr);
                     });
}

// A field of another type counts as absent. The pointer leads into `object` and must not outlive
// it.
const std::string* stringField(const JSON& object, const char* name) {
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// A missing field and a value of another type both read as false; the number 1 is not taken for
// true.
bool booleanField(const JSON& object, const char* name) {
    auto found = object.find(name);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

} // namespace

// A missing title shows as empty quotation marks, and the active state is left out.
std::string SFSafariPageProperties::description() const {
    return fmt::format("<SFSafariPageProperties: url {}, title “{}”{}>",
                       _url ? _url->absoluteString() : "none", _title.value_or(""),
                       _usesPrivateBrowsing ? ", private" : "");
}

void SFSafariPage::getContainingTab(std::function<void(std::shared_ptr<SFSafariTab>)> completion) const {
    requestObject<SFSafariTab>(_browser, "containingTab", {{"page", NativeMessaging::json(_reference)}},
                               "tab", &NativeMessaging::tabReference, std::move(completion));
}

// The reply carries the values themselves rather than a reference to ask with later, so this
// getter reads the fields on its own instead of going through requestObject.
void SFSafariPage::getProperties(
    std::function<void(std::shared_ptr<SFSafariPageProperties>)> completion) const {
    _browser->request("properties", {{"page", NativeMessaging::json(_reference)}},
                      [completion = std::move(completion)](std::optional<JSON> reply) {
                          // Stays null unless "properties" holds an object. An empty object there
                          // still gives properties, with no URL, no title and both flags false.
                          std::shared_ptr<SFSafariPageProperties> properties;
                          auto* found = replyField(reply, "properties");
                          if (found && found->is_object()) {
                              std::optional<URL> url;
                              if (auto* text = stringField(*found, "url"))
                                  url = URL::fromString(*text);
                              std::optional<std::string> title;
                              if (auto* text = stringField(*found, "title"))
                                  title = *text;
                              properties = std::make_shared<SFSafariPageProperties>(
                                  std::move(url), std::move(title),
                                  booleanField(*found, "usesPrivateBrowsing"),
                                  booleanField(*found, "active"));
                          }
                          completion(properties);
                      });
}

void SFSafariPage::dispatchMessageToScript(const std::string& name,
                                           const PropertyListValue::Dictionary& userInfo) const {
    // The message is built whole, with its "type", because `send` takes a finished message, while
    // `request` takes the name and the arguments apart. Nothing comes back, so the caller does not
    // learn whether the script got it.
    _browser->send({{"type", "dispatch"},
                    {"page", NativeMessaging::json(_reference)},
                    {"name", name},
                    {"userInfo", jsonFromPropertyList(PropertyListValue(userInfo))}});
}

std::string SFSafariPage::description() const {
    return fmt::format("<SFSafariPage: tab {}, frame {}>", _reference.tab, _reference.frame);
}

void SFSafariTab::getActivePage(std::function<void(std::shared_ptr<SFSafariPage>)> completion) const {
    requestObject<SFSafariPage>(_browser, "activePage", {{"tab", NativeMessaging::json(_reference)}}, "page",
                                &NativeMessaging::pageReference, std::move(completion));
}

void SFSafariTab::getContainingWindow(std::function<void(std::shared_ptr<SFSafariWindow>)> completion) const {
    requestObject<SFSafariWindow>(_browser, "containingWindow", {{"tab", NativeMessaging::json(_reference)}},
                                  "window", &NativeMessaging::windowReference, std::move(completion));
}

std::string SFSafariTab::description() const {
    return fmt::format("<SFSafariTab: {}>", _reference.tab);
}

void SFSafariWindow::getActiveTab(std::function<void(std::shared_ptr<SFSafariTab>)> completion) const {
    requestObject<SFSafariTab>(_browser, "activeTab", {{"window", NativeMessaging::json(_reference)}}, "tab",
                               &NativeMessaging::tabReference, std::move(completion));
}

void SFSafariWindow::getAllTabs(
    std::function<void(std::vector<std::shared_ptr<SFSafariTab>>)> completion) const {
    // A copy for the lambda to capture; capturing `this` would tie the reply to a window object
    // that may no longer exist.
    auto browser = _browser;
    _browser->request("allTabs", {{"window", NativeMessaging::json(_reference)}},
                      [browser, completion = std::move(completion)](std::optional<JSON> reply) {
                          std::vector<std::shared_ptr<SFSafariTab>> tabs;
                          auto* found = replyField(reply, "tabs");
                          // An item that is no tab reference is skipped and the others keep their
                          // order: three items with an unreadable second one give two tabs.
                          if (found && found->is_array())
                              for (const auto& item : *found)
                                  if (auto reference = NativeMessaging::tabReference(item))
                                      tabs.push_back(std::make_shared<SFSafariTab>(*reference, browser));
                          // Runs with an empty list when no usable reply came, too, so an empty
                          // result does not prove that the window has no tabs.
                          completion(std::move(tabs));
                      });
}

std::string SFSafariWindow::description() const {
    return fmt::format("<SFSafariWindow: {}>", _reference.window);
}

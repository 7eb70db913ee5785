/*
 * Imports the links of Safari's reading list into the download queue. The user picks the bookmarks
 * file in an open panel, the file is read as a property list, _readingListURLs walks it down to
 * the links, and after a confirmation they go to QXDownloadsController. The helpers answer with
 * null or nullopt for data of an unexpected shape, and the import method turns each stage that
 * fails into its own message.
 */
#include "QXAppDelegate.h"

#include "ui/util/AlertProxy.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSOpenPanel.h>
#include <Foundation/FileManager.h>
#include <Foundation/MainThread.h>
#include <Foundation/NSError.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSAlert+QXCoreUI.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXDownloadsController.h>

#include <pwd.h>
#include <unistd.h>

namespace {

const char* const bookmarksFileName = "Bookmarks.plist";
const char* const readingListTitle = "com.apple.ReadingList";

// Only the bookmarks file can be picked: picking it is what grants access to it.
class OpenPanelDelegate final : public NSOpenSavePanelDelegate {
public:
    bool panelShouldEnable(NSOpenPanel&, const URL& url) override {
        // An exact comparison of the last path component, so everything under another name,
        // folders included, is disabled in the panel.
        return url.lastPathComponent() == bookmarksFileName;
    }
};

// The panel does not keep its delegate alive, so one shared instance is held here for the life of
// the program.
const std::shared_ptr<OpenPanelDelegate>& openPanelDelegate() {
    static const auto delegate = std::make_shared<OpenPanelDelegate>();
    return delegate;
}

// The folder of the browser's files in the user's real home, from the user database
// rather than the environment; nothing when the user has no entry.
std::optional<URL> browserFolder() {
    // The entry lies in storage that a later lookup may overwrite, so it is used up within this
    // function and not kept.
    const passwd* entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_dir)
        return std::nullopt;
    // For a home of /Users/me this gives /Users/me/Library/Safari.
    return URL::fileURL(entry->pw_dir, true)
        .appendingPathComponent("Library", true)
        .appendingPathComponent("Safari", true);
}

// A file read as a property list whose root is a dictionary.
std::optional<PropertyListValue::Dictionary> dictionaryContentsOf(const URL& url) {
    // Reading and parsing may both throw an NSError, and either ends in nullopt, as does a root
    // that is not a dictionary. Callers cannot tell these cases apart.
    try {
        auto root = PropertyListSerialization::propertyList(dataContentsOfURL(url));
        if (const auto* dictionary = root.dictionaryValue())
            return *dictionary;
    } catch (const NSError&) {
    }
    return std::nullopt;
}

// An array whose elements are all dictionaries.
const PropertyListValue::Array* dictionaryArray(const PropertyListValue::Dictionary& dictionary,
                                                const std::string& key) {
    auto found = dictionary.find(key);
    if (found == dictionary.end())
        return nullptr;
    const auto* array = found->second.arrayValue();
    if (!array)
        return nullptr;
    // A single element of another type rejects the whole array. That is what lets _readingListURLs
    // dereference dictionaryValue() on each element without a check. An empty array passes.
    for (const auto& element : *array)
        if (!element.dictionaryValue())
            return nullptr;
    return array;
}

const std::string* stringFor(const PropertyListValue::Dictionary& dictionary, const std::string& key) {
    auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : found->second.stringValue();
}

} // namespace

// nullopt means that the data holds no usable reading list, an empty vector that the list is there
// but yields no links; the caller shows a different message for each. Items whose URLString begins
// with "http:", "HTTPS:" and "ftp:" give one URL, the first.
std::optional<std::vector<URL>>
QXAppDelegate::_readingListURLs(const PropertyListValue::Dictionary& bookmarks) {
    const auto* entries = dictionaryArray(bookmarks, "Children");
    if (!entries)
        return std::nullopt;
    const PropertyListValue::Dictionary* readingList = nullptr;
    for (const auto& entry : *entries) {
        const auto& dictionary = *entry.dictionaryValue();
        const auto* title = stringFor(dictionary, "Title");
        // The first entry with this title wins. The pointer refers into bookmarks, which outlives
        // it.
        if (title && *title == readingListTitle) {
            readingList = &dictionary;
            break;
        }
    }
    if (!readingList)
        return std::nullopt;
    const auto* items = dictionaryArray(*readingList, "Children");
    if (!items)
        return std::nullopt;

    std::vector<URL> urls;
    for (const auto& item : *items) {
        const auto* link = stringFor(*item.dictionaryValue(), "URLString");
        // Only lowercase web schemes count, exactly as the text begins.
        if (!link || !link->starts_with("http"))
            continue;
        // Text that does not parse as a URL is dropped without a message, so the count shown later
        // covers only links that can be processed.
        if (auto url = URL::fromString(*link))
            urls.push_back(*url);
    }
    return urls;
}

void QXAppDelegate::importLinksFromSafariReadingList(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    auto folder = browserFolder();
    if (!folder)
        return;

    auto panel = NSOpenPanel::openPanel();
    panel->setDirectoryURL(folder);
    panel->setMessage(Localized("Please select the Bookmarks.plist file to grant Tavro access to it:"));
    panel->setDelegate(openPanelDelegate());
    panel->setAllowedContentTypes({NSOpenPanel::contentTypePropertyList});
    // Cancelling is no error, so it ends the import without an alert.
    if (panel->runModal() != NSModalResponseOK || !panel->url())
        return;

    auto showProblem = [this](const char* message) {
        auto alert = std::make_shared<NSAlert>();
        alert->setMessageText(Localized(message));
        addOKButton(*alert);
        AlertProxy(alert).beginAlert(window());
    };

    auto bookmarks = dictionaryContentsOf(*panel->url());
    if (!bookmarks) {
        showProblem("Tavro is unable to locate or read Safari bookmarks.");
        return;
    }
    auto urls = _readingListURLs(*bookmarks);
    if (!urls) {
        showProblem("Cannot find reading list in bookmark data.");
        return;
    }
    if (urls->empty()) {
        showProblem("There are no links on the reading list.");
        return;
    }

    auto confirmation = std::make_shared<NSAlert>();
    confirmation->setMessageText(
        Localized("There are %i links on the reading list. Do you want to open them?", urls->size()));
    confirmation->setInformativeText(Localized("Tavro will now process them."));
    // OK has to be added before Cancel: the handler below tests for the first button, and buttons
    // are numbered in the order they are added.
    addOKButton(*confirmation);
    addCancelButton(*confirmation);
    // The handler takes over the list, so it does not depend on this method's locals. The count
    // for the message was read before this move.
    AlertProxy(confirmation).beginAlert(window(), [urls = std::move(*urls)](NSModalResponse response) {
        if (response == NSAlertFirstButtonReturn)
            QXDownloadsController::shared()->processLinks(
                urls, std::nullopt, QXDownloader::PostProcessingOption::followPreference);
    });
}

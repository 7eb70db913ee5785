/*
 * Lists the applications that GIO knows for a file's content type. The constructor takes its items
 * from applications, which first lets GIO catch up with changed desktop entries, then works out
 * the type, looks up the default application and sorts the rest behind it. The desktop entry's URL
 * serves as an application's identity throughout: for dropping duplicates, for breaking ties and
 * as the item's represented object.
 */
#include <SornelUI/SROpenWithMenu.h>

#include <QXCore/QXLocalizationCenter.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace {

struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};

// The file's content type: by its name, and by its first bytes when the name says little.
std::string contentType(const URL& fileURL) {
    auto name = fileURL.lastPathComponent();
    gboolean uncertain = FALSE;
    std::unique_ptr<gchar, GFreeDeleter> byName(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
    // A name that settles the type avoids opening the file at all.
    if (byName && !uncertain)
        return byName.get();
    std::string head(4096, '\0');
    std::ifstream file(fileURL.path(), std::ios::binary);
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cuts the buffer to what was read: a 10-byte file leaves 10 bytes. A file that cannot be
    // opened leaves none, and the guess below then rests on the name alone.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    std::unique_ptr<gchar, GFreeDeleter> guessed(g_content_type_guess(
        name.c_str(), head.empty() ? nullptr : reinterpret_cast<const guchar*>(head.data()), head.size(),
        nullptr));
    return guessed ? std::string(guessed.get()) : std::string("application/octet-stream");
}

std::optional<SROpenWithMenu::Application> application(GAppInfo* info) {
    // Entries that ask not to be shown are dropped, as are those not backed by a desktop file,
    // since they have no path to identify them.
    if (!G_IS_DESKTOP_APP_INFO(info) || !g_app_info_should_show(info))
        return std::nullopt;
    const char* path = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
    const char* name = g_app_info_get_name(info);
    if (!path || !name)
        return std::nullopt;
    return SROpenWithMenu::Application{name, URL::fileURL(path)};
}

} // namespace

std::vector<SROpenWithMenu::Application> SROpenWithMenu::applications(const URL& fileURL) {
    // GIO notices new and removed desktop entries through file monitors whose events
    // wait on its default context, which nothing else here runs.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    auto type = contentType(fileURL);
    std::optional<Application> preferred;
    if (GAppInfo* info = g_app_info_get_default_for_type(type.c_str(), FALSE)) {
        // The default goes through the same filter, so it can come out empty; the menu then starts
        // with the sorted others.
        preferred = application(info);
        g_object_unref(info);
    }
    std::vector<Application> others;
    GList* all = g_app_info_get_all_for_type(type.c_str());
    for (GList* each = all; each; each = each->next) {
        auto found = application(G_APP_INFO(each->data));
        // The full list normally contains the default as well, so it is skipped here along with
        // repeated entries.
        if (found && !(preferred && preferred->desktopEntry == found->desktopEntry) &&
            std::none_of(others.begin(), others.end(),
                         [&](const Application& known) { return known.desktopEntry == found->desktopEntry; }))
            others.push_back(std::move(*found));
    }
    // Frees the list together with the reference it holds on each entry, so no entry may be used
    // after this.
    g_list_free_full(all, g_object_unref);
    std::sort(others.begin(), others.end(), [](const Application& a, const Application& b) {
        // Names compare by the rules of the user's locale; equal names fall back to the entry's
        // URL, which keeps their order stable between calls.
        int order = g_utf8_collate(a.name.c_str(), b.name.c_str());
        return order != 0 ? order < 0 : a.desktopEntry < b.desktopEntry;
    });
    if (preferred)
        others.insert(others.begin(), std::move(*preferred));
    return others;
}

SROpenWithMenu::SROpenWithMenu(const URL& url, const std::shared_ptr<NSObject>& target, Selector action) {
    auto found = applications(url);
    for (const auto& each : found) {
        auto item = std::make_shared<NSMenuItem>(each.name, action, "");
        item->setTarget(target);
        item->setRepresentedObject(std::make_shared<URL>(each.desktopEntry));
        addItem(item);
    }
    if (found.empty()) {
        auto none = std::make_shared<NSMenuItem>(Localized("No Applications"));
        none->setEnabled(false);
        addItem(none);
    }
}

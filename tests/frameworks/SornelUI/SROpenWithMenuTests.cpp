/*
 * Checks the menu of applications that can open a file, against a private desktop whose entries
 * each test writes itself. The menu works out the file's type, lists the matching applications
 * and, when an item is performed, sends the action to the target with the item as sender.
 * Applications and defaults therefore have to be written before the menu is constructed.
 */
#include <SornelUI/SROpenWithMenu.h>

#include "openwith/OpenWithFixture.h"

#include <AppKit/NSApplication.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Opener final : public NSObject {
public:
    void openWith(const std::shared_ptr<void>& sender) {
        // The sender arrives untyped, so both casts rely on the menu passing the item itself and
        // storing a URL as its represented object.
        auto item = std::static_pointer_cast<NSMenuItem>(sender);
        chosen = *std::static_pointer_cast<URL>(item->representedObject());
    }
    std::optional<URL> chosen;
};

class OpenWithMenuTest : public ::testing::Test {
protected:
    OpenWithFixture desktop{std::getenv("TAVRO_HOME")};
    std::shared_ptr<Opener> opener = std::make_shared<Opener>();
    Selector action{"openWith:", &Opener::openWith};

    std::vector<std::string> titles(const NSMenu& menu) {
        std::vector<std::string> result;
        for (const auto& item : menu.items())
            result.push_back(item->title());
        return result;
    }
};

} // namespace

TEST_F(OpenWithMenuTest, TheDefaultApplicationComesFirstThenTheOthersByName) {
    desktop.application("zeta", "Zeta Player", "video/mp4;");
    auto alpha = desktop.application("alpha", "Alpha Player", "video/mp4;video/webm;");
    desktop.application("movies", "Movies", "video/mp4;");
    // This entry handles the type too, but NoDisplay must keep it out of the list. The text editor
    // below is left out for its type instead.
    desktop.application("hidden", "Hidden Helper", "video/mp4;", "NoDisplay=true\n");
    desktop.application("editor", "Editor", "text/plain;");
    desktop.defaultApplication("video/mp4", "movies");

    // The file is never created, so its type has to come from the name. The space and colon also
    // have to survive the conversion to a URL.
    SROpenWithMenu menu(URL::fileURL(desktop.root + "/Clip: 1.mp4"), opener, action);
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Movies", "Alpha Player", "Zeta Player"}));

    // Item 1 is Alpha Player, after the default at 0. What reaches the opener is the URL of its
    // desktop entry, not of the clip.
    ASSERT_TRUE(menu.item(1)->performAction());
    EXPECT_EQ(opener->chosen, URL::fileURL(alpha));
}

TEST_F(OpenWithMenuTest, AFileNoApplicationOpensGetsADisabledItem) {
    desktop.application("editor", "Editor", "text/plain;");
    SROpenWithMenu menu(URL::fileURL(desktop.root + "/archive.tar.zst"), opener, action);
    ASSERT_EQ(menu.numberOfItems(), 1);
    EXPECT_FALSE(menu.item(0)->isEnabled());
    EXPECT_FALSE(menu.item(0)->performAction());
}

/*
 * Checks which URLs get an icon from the installed icon theme and which of several themes wins.
 * The fixture points the XDG variables at directories under its own root, and a theme exists there
 * only once a test calls installTheme. The lookup therefore depends on what the test wrote and not
 * on the desktop it runs on.
 */
#include <QXCore/URL+Icon.h>

#include <AppKit/NSImage.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A home whose only icon theme is one the test writes.
class URLIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", (root / "personal").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "shared").c_str(), 1);
        fs::create_directories(root / "Folder");
        std::ofstream(root / "file.txt") << "text";
    }

    // Creates base/icons/theme/NxN/places/folder.png. The file holds just the text "png", so the
    // width expected below cannot come from decoded pixels.
    void installTheme(const fs::path& base, const std::string& theme, int side) {
        auto places = base / "icons" / theme / (std::to_string(side) + "x" + std::to_string(side)) / "places";
        fs::create_directories(places);
        std::ofstream(places / "folder.png") << "png";
    }

    URL url(const std::string& name, bool directory = false) const {
        return URL::fileURL((root / name).string(), directory);
    }

    // TAVRO_HOME must be set before the fixture is constructed, because a path cannot be built
    // from a null pointer. This initialiser runs before SetUp, which relies on root.
    fs::path root = std::getenv("TAVRO_HOME");
};

TEST_F(URLIconTest, NoThemeGivesNoIcon) {
    EXPECT_FALSE(iconImage(url("Folder", true)));
}

TEST_F(URLIconTest, FolderTakesTheMostPersonalThemesIcon) {
    // The two themes differ in size as well as place, so both the URL and the width of 32 show
    // that the personal one was chosen.
    installTheme(root / "shared", "hicolor", 16);
    installTheme(root / "personal", "hicolor", 32);
    auto icon = iconImage(url("Folder", true));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->fileURL(),
              URL::fileURL((root / "personal/icons/hicolor/32x32/places/folder.png").string()));
    EXPECT_EQ(icon->size().width, 32);

    // With a theme installed, a plain file, a directory URL whose path does not exist and a web
    // URL still get no icon.
    for (const auto& other :
         {url("file.txt"), url("missing", true), *URL::fromString("https://example.com/a/")})
        EXPECT_FALSE(iconImage(other)) << other.absoluteString();
}

} // namespace

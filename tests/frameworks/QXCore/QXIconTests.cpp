/*
 * Checks that iconImage() answers only for an existing folder, and only when a theme has a folder
 * icon. The test points the XDG variables into its own home, asks once with no theme there, then
 * writes icons of three sizes and asks again. The second answer also shows that the first, empty
 * one was not kept.
 */
#include <QXCore/URL+QXIcon.h>

#include <AppKit/NSImage.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A square PNG of `pixels` a side, written where a theme keeps its folder icon of that size.
void writeFolderIcon(const fs::path& theme, int size, int pixels) {
    auto folder = theme / (std::to_string(size) + "x" + std::to_string(size)) / "places";
    fs::create_directories(folder);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(pixels * pixels * 4), 200);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels);
    image.height = static_cast<png_uint_32>(pixels);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t length = 0;
    // The first call has no buffer and only reports the length needed; the second writes the PNG.
    // A row stride of 0 lets libpng work it out from the width.
    ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &length, 0, rgba.data(), 0, nullptr));
    std::vector<std::uint8_t> bytes(length);
    ASSERT_TRUE(png_image_write_to_memory(&image, bytes.data(), &length, 0, rgba.data(), 0, nullptr));
    std::ofstream(folder / "folder.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(length));
}

TEST(QXIcon, FoldersGetTheThemesFolderIconWhenOneIsInstalled) {
    // TAVRO_HOME has to be set, since a path cannot be built from null.
    fs::path home = std::getenv("TAVRO_HOME");
    auto dataHome = home / "data";
    auto folder = home / "Movies";
    fs::create_directories(folder);
    std::ofstream(home / "clip.mp4") << "x";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    // A folder that does not exist, so icons installed on the machine cannot be found.
    setenv("XDG_DATA_DIRS", (home / "none").c_str(), 1);

    EXPECT_FALSE(iconImage(URL::fileURL(folder.string(), true)));

    // The pixel widths 4, 8 and 12 differ from the folder sizes, so the width alone tells which
    // file was loaded.
    writeFolderIcon(dataHome / "icons/hicolor", 16, 4);
    writeFolderIcon(dataHome / "icons/hicolor", 64, 8);
    writeFolderIcon(dataHome / "icons/hicolor", 512, 12);
    auto icon = iconImage(URL::fileURL(folder.string(), true));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size().width, 8); // the size nearest to what menus and panes show
    EXPECT_FALSE(iconImage(URL::fileURL((home / "clip.mp4").string(), false)));
    EXPECT_FALSE(iconImage(*URL::fromString("https://example.com/folder/")));
    EXPECT_FALSE(iconImage(URL::fileURL((home / "missing").string(), true)));
}

} // namespace

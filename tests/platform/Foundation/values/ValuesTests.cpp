#include <Foundation/Bundle.h>
#include <Foundation/FileManager.h>
#include <Foundation/Locale.h>
#include <Foundation/Paths.h>
#include <Foundation/ProcessInfo.h>
#include <Foundation/URL.h>
#include <Foundation/UUID.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unordered_set>

namespace {

std::string home() {
    return std::getenv("TAVRO_HOME");
}

TEST(Locale, ReadsLanguageAndRegion) {
    struct Case {
        const char* text;
        const char* identifier;
        const char* language;
        const char* region; // nullptr: none
    };
    std::vector<Case> cases = {
        {"ru_RU.UTF-8", "ru_RU", "ru", "RU"},     {"de_CH.utf8@euro", "de_CH", "de", "CH"},
        {"en-gb", "en_GB", "en", "GB"},           {"fr", "fr", "fr", nullptr},
        {"zh_Hans_CN", "zh_Hans_CN", "zh", "CN"}, {"es_419", "es_419", "es", "419"},
        {"C", "en_US_POSIX", "en", "US"},         {"POSIX", "en_US_POSIX", "en", "US"},
        {"", "en_US_POSIX", "en", "US"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Locale locale(c.text);
        EXPECT_EQ(locale.identifier(), c.identifier);
        EXPECT_EQ(locale.languageCode(), c.language);
        EXPECT_EQ(locale.regionCode(), c.region ? std::optional<std::string>(c.region) : std::nullopt);
    }
}

TEST(Locale, CurrentFollowsTheEnvironmentInOrder) {
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LC_MESSAGES", "ru_RU.UTF-8", 1);
    setenv("LC_ALL", "", 1);
    EXPECT_EQ(Locale::current().identifier(), "ru_RU");
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    EXPECT_EQ(Locale::current().identifier(), "ja_JP");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    EXPECT_EQ(Locale::current().identifier(), "de_DE");
}

TEST(UUID, IsRandomVersion4AndParsesBack) {
    UUID a, b;
    EXPECT_NE(a, b);
    auto text = a.uuidString();
    EXPECT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(text, [&] {
        auto t = text;
        for (auto& c : t)
            c = static_cast<char>(std::toupper(c));
        return t;
    }());
    EXPECT_EQ(UUID::fromString(text), a);
    std::string lower = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    EXPECT_EQ(UUID::fromString(lower)->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    for (const char* bad : {"", "e621e1f8c36c495a93fc0c247a3e6e5f", "e621e1f8-c36c-495a-93fc-0c247a3e6e5g",
                            "{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"})
        EXPECT_FALSE(UUID::fromString(bad)) << bad;
    EXPECT_EQ((std::unordered_set<UUID>{a, a, b}).size(), 2u);
}

TEST(Paths, HangOffTavroHomeAndFollowItsChanges) {
    using platform::Paths;
    EXPECT_EQ(Paths::preferencesDirectory(), home() + "/config/Preferences");
    EXPECT_EQ(Paths::applicationSupportDirectory(), home() + "/data/Application Support");
    EXPECT_EQ(Paths::groupContainerDirectory("group.com.quarnby.Tavro"),
              home() + "/data/Group Containers/group.com.quarnby.Tavro");
    EXPECT_EQ(Paths::temporaryDirectory(), home() + "/cache/tmp");
    EXPECT_EQ(Paths::downloadsDirectory(), home() + "/Downloads");
    bool isDirectory = false;
    EXPECT_TRUE(FileManager::defaultManager()->fileExists(Paths::temporaryDirectory(), &isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_THROW(Paths::groupContainerDirectory("../escape"), NSError);

    std::string moved = home() + "/elsewhere";
    setenv("TAVRO_HOME", moved.c_str(), 1);
    EXPECT_EQ(Paths::configRoot(), moved + "/config");
}

TEST(Paths, RuntimeDirectoryIsPrivate) {
    using platform::Paths;
    auto run = Paths::runtimeDirectory();
    EXPECT_EQ(run, home() + "/run");
    struct stat st {};
    ASSERT_EQ(stat(run.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    chmod(run.c_str(), 0755);
    try {
        Paths::runtimeDirectory();
        ADD_FAILURE() << "an open runtime folder was accepted";
    } catch (const NSError& error) {
        EXPECT_NE(error.localizedDescription().find(run), std::string::npos);
    }
}

TEST(Paths, FallBackToXDGFolders) {
    using platform::Paths;
    std::string root = home();
    unsetenv("TAVRO_HOME");
    setenv("HOME", (root + "/user").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/xdg-config").c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Paths::configRoot(), root + "/xdg-config/Tavro");
    EXPECT_EQ(Paths::dataRoot(), root + "/user/.local/share/Tavro");
    EXPECT_EQ(Paths::downloadsDirectory(), root + "/user/Downloads");
    setenv("TAVRO_HOME", root.c_str(), 1);
}

TEST(FileManager, CopiesMovesAndRemoves) {
    auto fm = FileManager::defaultManager();
    auto dir = home() + "/files";
    fm->createDirectory(dir + "/sub/deeper");
    auto file = dir + "/sub/a.txt";
    writeData(dataFromString("hello"), URL::fileURL(file));
    EXPECT_EQ(dataContentsOfURL(URL::fileURL(file)), dataFromString("hello"));
    EXPECT_EQ(fm->contentsOfDirectory(dir + "/sub"), (std::vector<std::string>{"a.txt", "deeper"}));
    EXPECT_EQ(fm->attributesOfItem(file).size, 5u);
    EXPECT_EQ(fm->attributesOfItem(dir).type, FileAttributes::FileType::directory);

    fm->copyItem(dir + "/sub", dir + "/copy");
    EXPECT_EQ(fm->contents(dir + "/copy/a.txt"), dataFromString("hello"));
    try {
        fm->moveItem(dir + "/copy", dir + "/sub");
        ADD_FAILURE() << "moved over an existing item";
    } catch (const NSError& error) {
        EXPECT_EQ(error.code(), 516);
    }
    fm->moveItem(dir + "/copy", dir + "/moved");
    EXPECT_FALSE(fm->fileExists(dir + "/copy"));
    fm->removeItem(dir + "/moved");
    EXPECT_FALSE(fm->fileExists(dir + "/moved"));
    EXPECT_EQ(fm->contentsOfDirectory(dir), std::vector<std::string>{"sub"});

    try {
        dataContentsOfURL(URL::fileURL(dir + "/missing.txt"));
        ADD_FAILURE() << "read a missing file";
    } catch (const NSError& error) {
        EXPECT_EQ(error.domain(), NSError::CocoaErrorDomain);
        EXPECT_EQ(error.code(), 260);
        EXPECT_NE(error.localizedDescription().find("missing.txt"), std::string::npos);
    }
    EXPECT_FALSE(fm->contents(dir + "/missing.txt"));
    EXPECT_THROW(fm->removeItem(dir + "/missing.txt"), NSError);
    EXPECT_FALSE(fm->createFile(dir + "/no/such/folder/file", Data{1}));
    EXPECT_THROW(dataContentsOfURL(*URL::fromString("https://example.com/")), NSError);
}

TEST(Bundle, ReadsTheApplicationsInfoPlist) {
    auto bundle = Bundle::main();
    EXPECT_EQ(bundle->bundleIdentifier(), "com.quarnby.Tavro-4");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleShortVersionString"), PropertyListValue("4.0.0"));
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleVersion"), PropertyListValue("4000"));
    auto info = bundle->urlForResource("Info", "plist");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->lastPathComponent(), "Info.plist");
    EXPECT_FALSE(bundle->urlForResource("Missing", "png"));
}

TEST(Bundle, TakesResourcesFromTheEnvironment) {
    auto dir = home() + "/resources";
    FileManager::defaultManager()->createDirectory(dir);
    setenv("TAVRO_RESOURCES", dir.c_str(), 1);
    EXPECT_EQ(Bundle::main()->resourcePath(), dir);
    // With no Info.plist the application keeps its identifier.
    EXPECT_EQ(Bundle::main()->bundleIdentifier(), "com.quarnby.Tavro-4");
    EXPECT_TRUE(Bundle::main()->infoDictionary().empty());
}

TEST(ProcessInfo, DescribesTheProcess) {
    auto info = ProcessInfo::processInfo();
    EXPECT_EQ(info->processName(), "foundation_values_tests");
    EXPECT_EQ(info->environment().at("TAVRO_HOME"), home());
    EXPECT_FALSE(info->hostName().empty());
    EXPECT_TRUE(info->operatingSystemVersionString().starts_with("Linux"));
    info->setArguments({"/usr/bin/Tavro", "https://example.com/"});
    EXPECT_EQ(info->arguments().back(), "https://example.com/");
    EXPECT_EQ(info->processName(), "Tavro");
}

} // namespace

/*
 * Checks the one-time move of an older release's support folder and preferences into the current
 * locations, using a made-up users folder below TAVRO_HOME. A preference points SandboxMigration
 * at that folder, and each test lays out old files before calling performIfNecessary and then
 * looks at the copied files, the user defaults and the recorded log. The marker
 * QXDidPerformSandboxMigration links the runs: once it is set, later calls do nothing, so tests
 * that migrate repeatedly must clear it first. Failures are logged and do not keep the marker from
 * being set.
 */
#include "utils/SandboxMigration.h"

#include <Foundation/FileManager.h>
#include <Foundation/NSPathUtilities.h>
#include <Foundation/PropertyList.h>
#include <Foundation/UserDefaults.h>
#include <QXCore/QXFileManagerDirectories.h>
#include <QXCore/QXPreferences.h>
#include <testing/RecordingLogSink.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// TAVRO_HOME has to be set before any test here runs, since building a std::string from a null
// pointer is undefined.
std::string home() {
    return std::getenv("TAVRO_HOME");
}

// A folder standing for /Users, holding the user's real home of older releases.
struct SandboxMigrationTest : ::testing::Test {
    void SetUp() override {
        // Installed before any migration runs, so the tests can count the log lines from the first
        // one on.
        log = platform::testing::RecordingLogSink::install();
        usersFolder = home() + "/Users/";
        realHome = usersFolder + NSUserName();
        // Just the Preferences folder is created. The old support folder and the old settings file
        // stay absent unless a test adds them, and the fresh-installation test depends on that.
        FileManager::defaultManager()->createDirectory(realHome + "/Library/Preferences");
        QXPreferences::shared()->setValue(PropertyListValue(usersFolder), "QXSandboxMigrationUsersFolder");
    }

    // Writes the file directly instead of going through UserDefaults, so that a test can choose
    // the format and can store a value that is no dictionary.
    void writeOldPreferences(const PropertyListValue& value,
                             PropertyListSerialization::PropertyListFormat format) {
        writeData(PropertyListSerialization::data(value, format),
                  URL::fileURL(realHome + "/Library/Preferences/com.quarnby.Tavro-3.plist"));
    }

    // The new support folder is named after the bundle identifier. The default is the identifier
    // of the regular edition, whose old data is found under the name ending in 3.
    std::string destinationFolder(const std::string& bundleIdentifier = "com.quarnby.Tavro-4") {
        return QXFileManagerDirectories::applicationSupportDirectory().path() + "/" + bundleIdentifier;
    }

    std::shared_ptr<platform::testing::RecordingLogSink> log;
    std::string usersFolder;
    std::string realHome;
};

} // namespace

// The folder and the settings are tried independently: the missing folder is logged and the
// settings are still attempted. The marker is set even though both failed, so the next launch does
// not try again.
TEST_F(SandboxMigrationTest, AFreshInstallationLogsBothFailuresAndSetsTheMarker) {
    SandboxMigration().performIfNecessary();
    auto messages = log->messages();
    ASSERT_EQ(messages.size(), 3u);
    // The two failures name their sources differently. The folder appears as a plain path and the
    // settings file as a file URL, so the expected prefixes are not interchangeable.
    EXPECT_TRUE(messages[0].starts_with("Failed to migrate " + realHome +
                                        "/Library/Application Support/com.quarnby.Tavro-3 to file://"));
    EXPECT_TRUE(messages[1].starts_with("Failed to migrate file://" + realHome +
                                        "/Library/Preferences/com.quarnby.Tavro-3.plist to file://"));
    EXPECT_NE(messages[1].find("/Library/Preferences/com.quarnby.Tavro-4.plist: "), std::string::npos);
    EXPECT_EQ(messages[2], "Sandbox migration performed.");
    EXPECT_TRUE(QXPreferences::shared()->boolean("QXDidPerformSandboxMigration", false));
    // A failed copy must not leave an empty destination behind, because an existing destination
    // folder makes a later copy fail.
    EXPECT_FALSE(std::filesystem::exists(destinationFolder()));
}

TEST_F(SandboxMigrationTest, WithTheMarkerSetNothingIsTouchedOrLogged) {
    // Both old sources are really there, so the marker is the only thing that can explain why
    // nothing is copied or logged.
    FileManager::defaultManager()->createDirectory(realHome +
                                                   "/Library/Application Support/com.quarnby.Tavro-3");
    writeOldPreferences(PropertyListValue::Dictionary{{"QXOld", true}},
                        PropertyListSerialization::PropertyListFormat::xml);
    QXPreferences::shared()->setBoolean(true, "QXDidPerformSandboxMigration");

    SandboxMigration().performIfNecessary();
    EXPECT_TRUE(log->messages().empty());
    EXPECT_FALSE(UserDefaults::standard()->object("QXOld"));
    EXPECT_FALSE(std::filesystem::exists(destinationFolder()));
}

TEST_F(SandboxMigrationTest, CopiesTheFolderAndTheOldSettingsInEitherFormat) {
    for (auto format : {PropertyListSerialization::PropertyListFormat::xml,
                        PropertyListSerialization::PropertyListFormat::binary}) {
        SCOPED_TRACE(format == PropertyListSerialization::PropertyListFormat::xml ? "XML" : "binary");
        auto source = realHome + "/Library/Application Support/com.quarnby.Tavro-3";
        FileManager::defaultManager()->createDirectory(source + "/TavroCore");
        FileManager::defaultManager()->createFile(source + "/TavroCore/Queue.json", dataFromString("[]"));
        std::error_code ignored;
        // The first round leaves a destination folder, and an existing one is never overwritten.
        // Without this removal the binary round would fail to copy.
        std::filesystem::remove_all(destinationFolder(), ignored);

        auto defaults = UserDefaults::standard();
        // Three kinds of key show how the settings are merged. QXShowIconInDock exists on both
        // sides and the old file wins, turning false into true. QXOnlyHere is missing from the old
        // file and survives. QXQueueSorting and QXSoundName come from the old file.
        defaults->set(PropertyListValue(false), "QXShowIconInDock");
        defaults->set(PropertyListValue("kept"), "QXOnlyHere");
        // The first round sets the marker, and with it in place the second round would return
        // without doing anything.
        defaults->removeObject("QXDidPerformSandboxMigration");
        writeOldPreferences(PropertyListValue::Dictionary{{"QXShowIconInDock", true},
                                                          {"QXQueueSorting", 2},
                                                          {"QXSoundName", "Glass"}},
                            format);

        SandboxMigration().performIfNecessary();
        // A nested file is checked rather than the folder alone, to show that the copy includes
        // subfolders.
        EXPECT_TRUE(std::filesystem::exists(destinationFolder() + "/TavroCore/Queue.json"));
        EXPECT_TRUE(std::filesystem::exists(source + "/TavroCore/Queue.json")); // copied, not moved
        EXPECT_EQ(defaults->object("QXShowIconInDock"), PropertyListValue(true));
        EXPECT_EQ(defaults->object("QXQueueSorting"), PropertyListValue(2));
        EXPECT_EQ(defaults->object("QXSoundName"), PropertyListValue("Glass"));
        EXPECT_EQ(defaults->object("QXOnlyHere"), PropertyListValue("kept"));
        // Written through to disk.
        UserDefaults reread(defaults->domain());
        EXPECT_EQ(reread.object("QXQueueSorting"), PropertyListValue(2));
    }
}

TEST_F(SandboxMigrationTest, AnExistingDestinationFolderIsLeftAsItIs) {
    FileManager::defaultManager()->createDirectory(realHome +
                                                   "/Library/Application Support/com.quarnby.Tavro-3");
    // The two folders hold files with different names. A merge would bring "old" in beside "mine"
    // and a replacement would lose "mine", so the two checks below rule out both.
    FileManager::defaultManager()->createFile(
        realHome + "/Library/Application Support/com.quarnby.Tavro-3/old", Data{1});
    FileManager::defaultManager()->createDirectory(destinationFolder());
    FileManager::defaultManager()->createFile(destinationFolder() + "/mine", Data{2});

    SandboxMigration().performIfNecessary();
    EXPECT_TRUE(std::filesystem::exists(destinationFolder() + "/mine"));
    EXPECT_FALSE(std::filesystem::exists(destinationFolder() + "/old"));
    // The refused copy is reported like any other failure. The text up to " to" picks out the line
    // about the folder, since the line about settings has ".plist" after the same name.
    EXPECT_TRUE(log->contains({"Failed to migrate", "com.quarnby.Tavro-3 to"}));
}

TEST_F(SandboxMigrationTest, OldSettingsThatAreNoDictionaryChangeNothing) {
    struct Case {
        const char* name;
        Data file;
        const char* logged;
    };
    // The two files fail at different stages. The array is a valid property list of the wrong type
    // and fails at the cast, while the garbage cannot be parsed and is reported as a failed
    // migration of the file.
    std::vector<Case> cases = {
        {"array", PropertyListSerialization::data(PropertyListValue::Array{1, 2}),
         "Failed to cast Array<Any> to [String : Any] - "},
        {"garbage", dataFromString("<plist><dict><key>x"), "Failed to migrate file://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases expect the same closing line, so one left over from the first case would
        // satisfy the check in the second.
        log->clear();
        // A null value takes the marker away again. The first case has set it, and the second
        // would otherwise stop before reading its file.
        QXPreferences::shared()->setValue(std::nullopt, "QXDidPerformSandboxMigration");
        UserDefaults::standard()->set(PropertyListValue("before"), "QXUntouched");
        writeData(c.file, URL::fileURL(realHome + "/Library/Preferences/com.quarnby.Tavro-3.plist"));

        SandboxMigration().performIfNecessary();
        EXPECT_TRUE(log->contains({c.logged}));
        EXPECT_TRUE(log->contains({"Sandbox migration performed."}));
        EXPECT_EQ(UserDefaults::standard()->object("QXUntouched"), PropertyListValue("before"));
        // Unusable old settings still count as migrated, so the broken file is not read again at
        // the next launch.
        EXPECT_TRUE(QXPreferences::shared()->boolean("QXDidPerformSandboxMigration", false));
    }
}

// The store edition is told apart by its bundle identifier.
TEST(SandboxMigrationStoreEdition, CopiesItsOwnFolderAndNeverReadsOldSettings) {
    // The identifier comes from an Info.plist in a folder named by TAVRO_RESOURCES. Both must be
    // in place before the migration runs, or the test would exercise the regular edition.
    auto resources = std::string(std::getenv("TAVRO_HOME")) + "/resources";
    FileManager::defaultManager()->createDirectory(resources);
    writeData(PropertyListSerialization::data(
                  PropertyListValue::Dictionary{{"CFBundleIdentifier", "com.quarnby.Tavro-stallery"}}),
              URL::fileURL(resources + "/Info.plist"));
    setenv("TAVRO_RESOURCES", resources.c_str(), 1);

    auto log = platform::testing::RecordingLogSink::install();
    auto realHome = std::string(std::getenv("TAVRO_HOME")) + "/Users/" + NSUserName();
    // This path has no slash at the end, while the fixture's has one. The migration has to build
    // the same home folder from either form.
    QXPreferences::shared()->setValue(PropertyListValue(std::string(std::getenv("TAVRO_HOME")) + "/Users"),
                                      "QXSandboxMigrationUsersFolder");
    // Source and destination use the same identifier here, where the regular edition goes from the
    // name ending in 3 to the one ending in 4.
    auto source = realHome + "/Library/Application Support/com.quarnby.Tavro-stallery";
    FileManager::defaultManager()->createDirectory(source);
    FileManager::defaultManager()->createFile(source + "/data", Data{7});
    FileManager::defaultManager()->createDirectory(realHome + "/Library/Preferences");
    // The old settings file is readable and in the usual place, so the missing QXFromOldFile key
    // shows that it was ignored and not merely absent.
    writeData(PropertyListSerialization::data(PropertyListValue::Dictionary{{"QXFromOldFile", true}}),
              URL::fileURL(realHome + "/Library/Preferences/com.quarnby.Tavro-3.plist"));

    SandboxMigration().performIfNecessary();
    auto destination =
        QXFileManagerDirectories::applicationSupportDirectory().path() + "/com.quarnby.Tavro-stallery";
    EXPECT_TRUE(std::filesystem::exists(destination + "/data"));
    EXPECT_FALSE(UserDefaults::standard()->object("QXFromOldFile"));
    // This edition sets the marker but does not log the closing line, so the log cannot be used to
    // tell whether it has migrated.
    EXPECT_FALSE(log->contains({"Sandbox migration performed."}));
    EXPECT_TRUE(QXPreferences::shared()->boolean("QXDidPerformSandboxMigration", false));
    // The environment belongs to the whole process and would change the bundle identifier for
    // tests that run later. The checks above are EXPECTs, which do not return early, so a failed
    // one still gets here.
    unsetenv("TAVRO_RESOURCES");
}

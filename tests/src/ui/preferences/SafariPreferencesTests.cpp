// The browser extension's settings file. Every test is a process of its own, as the file
// is read once per process.
#include "ui/preferences/SafariPreferences.h"

#include <Foundation/FileManager.h>
#include <Foundation/Paths.h>
#include <testing/RecordingLogSink.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using Keys = SafariPreferences::Keys;
namespace fs = std::filesystem;

// Both groups use the same file name, so a path differs by the container folder alone.
std::string containerFile(const std::string& group) {
    return platform::Paths::groupContainerDirectory(group) + "/SafariExtensionPreferences.plist";
}

void writeSettings(const std::string& path, const PropertyListValue::Dictionary& values) {
    platform::writeFileAtomically(path, PropertyListSerialization::data(PropertyListValue(values)));
}

// A missing file gives an empty dictionary, as unreadable contents do, so the callers compare
// against dictionaries that have entries.
PropertyListValue::Dictionary settingsIn(const std::string& path) {
    auto contents = FileManager::defaultManager()->contents(path);
    return contents ? SafariPreferences::dictionary(*contents) : PropertyListValue::Dictionary{};
}

// The current group is where settings are read and written; the older one serves as the source of
// a copy when the current group has no file.
const auto current = SafariPreferences::applicationGroupIdentifier;
const auto older = SafariPreferences::olderApplicationGroupIdentifier;

TEST(SafariPreferences, OnlyBooleansAndTheIntegersZeroAndOneAreRead) {
    struct Case {
        std::optional<PropertyListValue> stored;
        bool read; // for passCookies, whose default is off
    };
    // Values of another kind are not converted: 2, 1.0 and "YES" might pass for true elsewhere,
    // but here they count as not stored and give way to the default.
    const std::vector<Case> cases = {
        {std::nullopt, false},
        {PropertyListValue(true), true},
        {PropertyListValue(false), false},
        {PropertyListValue(1), true},
        {PropertyListValue(0), false},
        {PropertyListValue(2), false},
        {PropertyListValue(1.0), false},
        {PropertyListValue("YES"), false},
        {PropertyListValue(Date{0}), false},
    };
    for (const auto& c : cases) {
        PropertyListValue::Dictionary values;
        // The row without a value leaves the key out altogether, which is how an option that was
        // not set looks.
        if (c.stored)
            values["QXSafariPassCookiesToTavro"] = *c.stored;
        EXPECT_EQ(SafariPreferences::value(Keys::passCookies, values), c.read);
    }
    // Empty data, and a property list whose root is an array instead of a dictionary, both give an
    // empty dictionary and not an error.
    EXPECT_TRUE(SafariPreferences::dictionary(Data{}).empty());
    EXPECT_TRUE(
        SafariPreferences::dictionary(PropertyListSerialization::data(PropertyListValue::Array{1})).empty());
}

TEST(SafariPreferences, WithoutAFileEveryOptionReadsItsDefaultAndTheFirstWriteMakesOne) {
    // Two of these defaults are on and two are off, so an absent key cannot simply be read as
    // false.
    EXPECT_FALSE(SafariPreferences::readValue(Keys::closeTabAfterSendingLink));
    EXPECT_TRUE(SafariPreferences::readValue(Keys::hidePostprocessingContextualMenuOptions));
    EXPECT_TRUE(SafariPreferences::readValue(Keys::sendLinksWithoutActivation));
    EXPECT_FALSE(SafariPreferences::readValue(Keys::passCookies));
    ASSERT_TRUE(SafariPreferences::defaultsURL());
    EXPECT_EQ(SafariPreferences::defaultsURL()->path(), containerFile(current));

    // defaults() hands out the dictionary held in memory; changing it does not touch the disk
    // until synchronize() is called.
    SafariPreferences::defaults()["QXSafariPassCookiesToTavro"] = true;
    SafariPreferences::synchronize();
    auto written = FileManager::defaultManager()->contents(containerFile(current));
    ASSERT_TRUE(written);
    // The XML header shows the file is written as a text property list and not in the binary
    // format.
    EXPECT_NE(std::string(written->begin(), written->end()).find("<?xml"), std::string::npos);
    // Just the changed key reaches the file. Options still at their defaults are not written out.
    EXPECT_EQ(settingsIn(containerFile(current)),
              (PropertyListValue::Dictionary{{"QXSafariPassCookiesToTavro", true}}));
}

TEST(SafariPreferences, TheApplicationCopiesTheOlderGroupsFileOnce) {
    writeSettings(containerFile(older),
                  {{"QXSafariPassCookiesToTavro", true}, {"CloseTabAfterSendingLink", true}});
    EXPECT_TRUE(SafariPreferences::readValue(Keys::passCookies));
    EXPECT_TRUE(SafariPreferences::readValue(Keys::closeTabAfterSendingLink));
    // The reads alone brought the copy about, without a synchronize(). The older file is still
    // there with its contents, or the two sides would differ.
    EXPECT_EQ(settingsIn(containerFile(current)), settingsIn(containerFile(older)));
}

TEST(SafariPreferences, AFileAlreadyInTheCurrentGroupIsNeverReplaced) {
    // The files hold different keys so that a merge would show: passCookies is true in the older
    // file but reads as its default, off, while sendLinksWithoutActivation is false in the current
    // file against a default of on.
    writeSettings(containerFile(older), {{"QXSafariPassCookiesToTavro", true}});
    writeSettings(containerFile(current), {{"QXSafariSendLinksWithoutActivation", false}});
    EXPECT_FALSE(SafariPreferences::readValue(Keys::passCookies));
    EXPECT_FALSE(SafariPreferences::readValue(Keys::sendLinksWithoutActivation));
    EXPECT_EQ(settingsIn(containerFile(current)),
              (PropertyListValue::Dictionary{{"QXSafariSendLinksWithoutActivation", false}}));
}

TEST(SafariPreferences, OtherKeysAndUnreadableValuesSurviveAWrite) {
    // Neither entry is usable as an option here: "YES" has the wrong type and ShownIntroduction is
    // not one of the options. A write must carry both along unchanged, so the whole dictionary is
    // kept and not just the recognised values.
    writeSettings(containerFile(current), {{"QXSafariPassCookiesToTavro", "YES"}, {"ShownIntroduction", 3}});
    EXPECT_FALSE(SafariPreferences::readValue(Keys::passCookies));
    SafariPreferences::defaults()["CloseTabAfterSendingLink"] = true;
    SafariPreferences::synchronize();
    EXPECT_EQ(settingsIn(containerFile(current)),
              (PropertyListValue::Dictionary{{"QXSafariPassCookiesToTavro", "YES"},
                                             {"ShownIntroduction", 3},
                                             {"CloseTabAfterSendingLink", true}}));
}

TEST(SafariPreferences, ADamagedFileReadsAsDefaultsAndIsReplacedNotRewritten) {
    // The text breaks off inside a key, so it cannot be parsed as a property list.
    const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>QXSafari";
    std::ofstream(containerFile(current)) << damaged;
    // A reader that has the old file open keeps seeing it whole.
    auto reader = containerFile(current) + ".reader";
    // The hard link is a second name for the same file on disk. Writing in place would change what
    // both names show, while putting a new file under the first name leaves the old contents
    // reachable through the second.
    fs::create_hard_link(containerFile(current), reader);
    EXPECT_TRUE(SafariPreferences::readValue(Keys::sendLinksWithoutActivation));
    SafariPreferences::defaults()["QXSafariSendLinksWithoutActivation"] = false;
    SafariPreferences::synchronize();
    EXPECT_EQ(settingsIn(containerFile(current)),
              (PropertyListValue::Dictionary{{"QXSafariSendLinksWithoutActivation", false}}));
    std::ifstream old(reader);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), damaged);
}

TEST(SafariPreferences, AFailedWriteIsLoggedAndTheValueStaysInMemory) {
    // Nothing can be written where a folder stands in the file's place.
    fs::create_directories(containerFile(current) + "/in the way");
    // The sink has to be in place before synchronize(), where the failure is logged.
    auto log = platform::testing::RecordingLogSink::install();
    SafariPreferences::defaults()["QXSafariPassCookiesToTavro"] = true;
    SafariPreferences::synchronize();
    EXPECT_TRUE(log->contains({"Failed to write Safari Extension defaults: "}));
    // The failure does not roll back the change: the value still comes from the dictionary in
    // memory, as there is no file to read it from.
    EXPECT_TRUE(SafariPreferences::readValue(Keys::passCookies));
    EXPECT_TRUE(fs::is_directory(containerFile(current)));
}

} // namespace

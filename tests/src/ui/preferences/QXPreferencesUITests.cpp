/*
 * Checks that the typed accessors and the raw store agree on keys and defaults, and how the two
 * sounds are resolved. A sound is looked up as encoded JSON under the newer key, then as plain
 * text under the older key, then as a built-in default. The tests work on one shared store,
 * writing through one side and reading through the other, so the checks for defaults need it to
 * start without stored values.
 */
#include "ui/preferences/QXPreferences+UI.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unordered_set>

using SoundName = QXPreferencesUI::SoundName;

TEST(ApplicationSettings, DefaultsWithNothingStored) {
    auto store = QXPreferences::shared();
    EXPECT_TRUE(QXPreferencesUI::showIconInDock());
    EXPECT_TRUE(store->boolean("QXShowTavroInMenuBar", true));
    EXPECT_FALSE(store->boolean("QXDisableThumbnails", false));
    EXPECT_FALSE(store->boolean("QXDisableGrid", false));
    EXPECT_EQ(store->integer("QXQueueSorting", 0), 0);
    EXPECT_EQ(store->integer("QXQueueSortingDirection", 0), 0);
    EXPECT_FALSE(QXPreferencesUI::putComputerToSleepWhenDone());

    auto success = QXPreferencesUI::successfulSound();
    auto failure = QXPreferencesUI::failureSound();
    EXPECT_EQ(success.fileName, "Finished-signal");
    EXPECT_EQ(failure.fileName, "Failed-halt");
    EXPECT_EQ(success.label, "Default");
    EXPECT_EQ(failure.label, "Default");
    EXPECT_EQ(success, SoundName::defaultSuccess());
    EXPECT_EQ(failure, SoundName::defaultFailure());
}

TEST(ApplicationSettings, AccessorsWriteTheirKeys) {
    QXPreferencesUI::setShowIconInDock(false);
    QXPreferencesUI::setPutComputerToSleepWhenDone(true);
    // The fallback passed here is the opposite of the value just written, so a write that missed
    // this key would show up as true; the next line does the same the other way round.
    EXPECT_FALSE(QXPreferences::shared()->boolean("QXShowIconInDock", true));
    EXPECT_TRUE(QXPreferences::shared()->boolean("QXPutComputerToSleep", false));
    EXPECT_FALSE(QXPreferencesUI::showIconInDock());
    EXPECT_TRUE(QXPreferencesUI::putComputerToSleepWhenDone());
}

// What is stored under the new key and the older one, and which sound is read.
TEST(ApplicationSettings, SoundsFallBackFromTheEncodedChoiceToTheOlderTextToTheDefault) {
    struct Case {
        const char* name;
        std::optional<PropertyListValue> encoded;
        std::optional<std::string> older;
        SoundName expected;
    };
    // Wraps the text as raw data, the form in which an encoded choice is stored, whereas the older
    // key holds a string.
    auto json = [](const char* text) { return PropertyListValue(dataFromString(text)); };
    // Older text supplies both the file name and the label, hence the same word twice.
    const SoundName glass{"Glass", "Glass"};
    // A choice decodes as a whole or not at all. A missing file name is accepted and means no
    // file, but a missing label rejects the choice: {"fileName":"Ping"} with "Glass" under the
    // older key gives Glass, and without older text gives the default, not Ping.
    std::vector<Case> cases = {
        {"nothing stored", std::nullopt, std::nullopt, {"Finished-signal", "Default"}},
        {"choice stored", json(R"({"fileName":"Ping","label":"Ping sound"})"), "Glass", {"Ping", "Ping sound"}},
        {"choice without file", json(R"({"label":"None"})"), "Glass", {std::nullopt, "None"}},
        {"choice without label", json(R"({"fileName":"Ping"})"), "Glass", glass},
        {"choice without label, no older", json(R"({"fileName":"Ping"})"), std::nullopt, {"Finished-signal", "Default"}},
        {"garbage choice", json("][" ), "Glass", glass},
        {"only older text", std::nullopt, "Glass", glass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = QXPreferences::shared();
        store->setValue(c.encoded, "QXSuccesfulSoundName");
        // Passing nullopt clears the key, so a row does not inherit the text of the row before it;
        // the "no older" row relies on this to reach the default.
        store->setValue(c.older ? std::optional<PropertyListValue>(*c.older) : std::nullopt, "QXSoundName");
        EXPECT_EQ(QXPreferencesUI::successfulSound(), c.expected);
        // Reading writes nothing back.
        EXPECT_EQ(store->value<PropertyListValue>("QXSuccesfulSoundName"), c.encoded);
    }
}

TEST(ApplicationSettings, FailureSoundReadsTheOlderFailureKey) {
    QXPreferences::shared()->setValue(PropertyListValue("Basso"), "QXFailureSound");
    EXPECT_EQ(QXPreferencesUI::failureSound(), (SoundName{"Basso", "Basso"}));
    // The two sounds have separate older keys, so a failure sound stored as text leaves the
    // success sound at its default.
    EXPECT_EQ(QXPreferencesUI::successfulSound(), SoundName::defaultSuccess());
}

TEST(ApplicationSettings, ASoundWrittenWithEncodeIsReadBack) {
    // Having no file is a real choice and must come back as such, not be mistaken for a missing
    // setting and replaced by the default.
    SoundName chosen{std::nullopt, "No sound"};
    QXPreferences::shared()->encode(chosen, "QXFailureSoundName");
    EXPECT_EQ(QXPreferencesUI::failureSound(), chosen);

    // The keyed form: no "fileName" when there is none.
    auto stored = QXPreferences::shared()->value<Data>("QXFailureSoundName");
    ASSERT_TRUE(stored);
    // Both sides are parsed before comparing, so spacing in the stored text does not matter.
    EXPECT_EQ(JSON::parse(stringFromData(*stored)), JSON::parse(R"({"label":"No sound"})"));
}

TEST(SoundName, IdentityEqualityAndHashing) {
    SoundName withFile{"Glass", "Glass"};
    SoundName withoutFile{std::nullopt, "Glass"};
    SoundName emptyFile{"", "Glass"};
    // The two share a label and differ in the file, so the id does not tell them apart although
    // equality does.
    EXPECT_EQ(withFile.id(), withoutFile.id());
    EXPECT_NE(withFile, withoutFile);
    EXPECT_NE(emptyFile, withoutFile);
    // The fourth element equals the first and is dropped, leaving three: an empty file name and no
    // file name count as different values.
    std::unordered_set<SoundName> set{withFile, withoutFile, emptyFile, SoundName{"Glass", "Glass"}};
    EXPECT_EQ(set.size(), 3u);
}

TEST(ApplicationSettings, SolidarityDefaultFollowsTheLocale) {
    struct Case {
        const char* locale;
        bool expected;
    };
    // Either part of the locale is enough: en_RU qualifies by its region, ru_UA by its language,
    // and a bare ru has no region at all. uk_UA has neither, and C names no language or region.
    for (auto c : std::vector<Case>{{"en_RU.UTF-8", true}, {"ru_UA.UTF-8", true}, {"ru", true},
                                    {"en_US.UTF-8", false}, {"uk_UA.UTF-8", false}, {"C", false}}) {
        // LC_ALL overrides the other locale variables, and the last argument replaces the value
        // left by the previous pass.
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(QXPreferencesUI::showSolidarityWithUkraineDefault(), c.expected) << c.locale;
    }
    unsetenv("LC_ALL");
}

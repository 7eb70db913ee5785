/*
 * Checks the typed preference accessors against the shared store beneath them. Raw values are
 * written under their string keys and read back through the accessors, and in places a setter is
 * used and the raw store inspected. The tests begin by reading defaults, so nothing may be stored
 * under these keys when they start. Unexpected contents must yield a usable value on reading, not
 * an error.
 */
#include <QXCore/QXPreferences.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using P = QXPreferencesTavroCore;

// Goes past the typed setters, so a test can store numbers that no enumerator has, as a damaged or
// foreign settings file might.
void store(const char* key, std::int64_t raw) {
    QXPreferences::shared()->setInteger(raw, key);
}

TEST(EnginePreferences, EnumerationsReadTheirRawValuesAndAnythingElseAsTheDefault) {
    using Q = QXQualitySelectionPreference;
    EXPECT_EQ(P::qualitySelectionPreference(), Q::best);
    // Each of these is the number of an enumerator, so casting the result back must return it
    // unchanged; a value taken for unknown would come back as the default's number.
    for (int raw : {0, 4000, 1080, 720, 480, 360, 240, 144, -1, -2}) {
        store("qualitySelectionPreference", raw);
        EXPECT_EQ(static_cast<int>(P::qualitySelectionPreference()), raw);
    }
    // 1 and 2 are what an older version stored for "preferred" and "ask".
    for (int raw : {1, 2, 2160, -3, 100000}) {
        store("qualitySelectionPreference", raw);
        EXPECT_EQ(P::qualitySelectionPreference(), Q::best) << raw;
    }
    P::setQualitySelectionPreference(Q::p720);
    // The second argument is the fallback for a missing key, so getting 720 proves that the setter
    // stored the enumerator's own number.
    EXPECT_EQ(QXPreferences::shared()->integer("qualitySelectionPreference", 0), 720);

    EXPECT_EQ(P::audioFormatPreference(), QXAudioFormatPreference::m4a);
    // 3 and -1 lie just outside the known values 0 to 2 and fall back to m4a.
    for (auto [raw, expected] :
         std::vector<std::pair<int, QXAudioFormatPreference>>{{0, QXAudioFormatPreference::m4a},
                                                              {1, QXAudioFormatPreference::mp3},
                                                              {2, QXAudioFormatPreference::original},
                                                              {3, QXAudioFormatPreference::m4a},
                                                              {-1, QXAudioFormatPreference::m4a}}) {
        store("audioFormatPreference", raw);
        EXPECT_EQ(P::audioFormatPreference(), expected) << raw;
    }

    using Mode = P::SubtitleDownloadMode;
    EXPECT_EQ(P::subtitleDownloadMode(), Mode::single);
    for (auto [raw, expected] : std::vector<std::pair<int, Mode>>{
             {0, Mode::single}, {1, Mode::multiple}, {2, Mode::single}, {7, Mode::single}}) {
        store("subtitleDownloadMode", raw);
        EXPECT_EQ(P::subtitleDownloadMode(), expected) << raw;
    }
}

TEST(EnginePreferences, ConnectionsPerDownloadStayBetweenOneAndSixteen) {
    EXPECT_EQ(P::maximumNumberOfConnectionsPerDownload(), 4);
    // Pairs of stored and read value around both limits: 0 is raised to 1, 16 stays, 17 is lowered
    // to 16.
    for (auto [stored, read] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {0, 1}, {-5, 1}, {1, 1}, {8, 8}, {16, 16}, {17, 16}, {100000, 16}}) {
        P::setMaximumNumberOfConnectionsPerDownload(stored);
        EXPECT_EQ(P::maximumNumberOfConnectionsPerDownload(), read) << stored;
    }
    // The setter keeps what the user typed; only the engine's reading is bounded.
    EXPECT_EQ(QXPreferences::shared()->integer("maximumNumberOfConnectionsPerDownload", 0), 100000);
}

TEST(EnginePreferences, PostprocessingAndSubtitleSettingsKeepWhatWasStored) {
    EXPECT_FALSE(P::keepOriginalDownloadFiles());
    EXPECT_EQ(P::customPostprocssingShellScript(), "");
    EXPECT_TRUE(P::automaticSubtitleSelectionTitles().empty());

    P::setKeepOriginalDownloadFiles(true);
    // Quotes, a newline, a # and a $( ) must all come back unchanged: the script is stored as
    // plain text, neither escaped nor expanded.
    const std::string script = "#!/bin/sh\nmv \"$1\" ~/Movies/ # 'quoted' $(not run)\n";
    P::setCustomPostprocssingShellScript(script);
    // The repeated title is deliberate: order and duplicates have to survive.
    P::setAutomaticSubtitleSelectionTitles({"English", "Deutsch", "English"});
    EXPECT_TRUE(P::keepOriginalDownloadFiles());
    EXPECT_EQ(P::customPostprocssingShellScript(), script);
    EXPECT_EQ(P::automaticSubtitleSelectionTitles(),
              (std::vector<std::string>{"English", "Deutsch", "English"}));

    // A list written by something else keeps only its texts.
    QXPreferences::shared()->setValue(
        PropertyListValue(
            PropertyListValue::Array{PropertyListValue("fr"), PropertyListValue(3), PropertyListValue("it")}),
        "automaticSubtitleSelectionTitles");
    // The number 3 is dropped rather than turned into the text "3", and the order of the others is
    // kept.
    EXPECT_EQ(P::automaticSubtitleSelectionTitles(), (std::vector<std::string>{"fr", "it"}));
    // A single text in place of a list is not wrapped into a list of one; it reads as empty.
    QXPreferences::shared()->setValue(PropertyListValue("en"), "automaticSubtitleSelectionTitles");
    EXPECT_TRUE(P::automaticSubtitleSelectionTitles().empty());
}

} // namespace

namespace {

TEST(EnginePreferences, MediaLibrarySettingsAndTheSuccessCounterKeepWhatWasStored) {
    using Kind = SRMediaAppsAppleScriptSupport::VideoKind;
    EXPECT_FALSE(P::addsFileToiTunesWhenDone());
    EXPECT_EQ(P::iTunesGenre(), std::nullopt);
    EXPECT_EQ(P::iTunesMediaKind(), Kind::movie);
    EXPECT_EQ(P::numberOfSuccessfulDownloads(), 0);

    P::setAddsFileToiTunesWhenDone(true);
    P::setITunesGenre("Documentary");
    P::setNumberOfSuccessfulDownloads(9);
    EXPECT_TRUE(P::addsFileToiTunesWhenDone());
    EXPECT_EQ(P::iTunesGenre(), "Documentary");
    EXPECT_EQ(P::numberOfSuccessfulDownloads(), 9);
    // Clearing must bring back "no genre", which is distinct from an empty text.
    P::setITunesGenre(std::nullopt);
    EXPECT_EQ(P::iTunesGenre(), std::nullopt);

    // Movie is also the default, so the last two pairs give the same answer whether or not the
    // number is known.
    for (auto [raw, expected] : std::vector<std::pair<int, Kind>>{
             {3, Kind::tvShow}, {5, Kind::music}, {4, Kind::podcast}, {6, Kind::movie}, {-1, Kind::movie}}) {
        store("iTunesMediaKind", raw);
        EXPECT_EQ(P::iTunesMediaKind(), expected) << raw;
    }
}

} // namespace

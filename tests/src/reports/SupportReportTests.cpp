/*
 * Pins down what a support report says about the application: the short settings summary, the full
 * settings dictionary and the state items with their descriptions of downloads. Tests change
 * settings through the typed setters or by their raw keys and then read the reports back. The
 * summary is compared as a whole text, so a setting that is added, renamed or moved shows up here.
 * The fixture installs a manual clock, which makes ages and dates exact. The last test does
 * without the fixture and checks that numbers do not follow the user's locale.
 */
#include "ReportsTestSupport.h"

#include "QXTavroApplicationStateProvider.h"
#include "ui/preferences/QXPreferences+UI.h"

#include <Foundation/FileManager.h>
#include <Foundation/JSON.h>
#include <Foundation/Paths.h>
#include <TavroCore/CustomIntegrationRegistry.h>
#include <TavroCore/UGECore.h>
#include <QXCore/QXAppSetup.h>
#include <QXCore/QXApplicationStateItems.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/QXPreferences.h>
#include <QXCore/QXReflectablePreferences.h>
#include <QXCore/String+MD5.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>
#include <testing/RecordingLogSink.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using P = QXPreferencesTavroCore;

namespace {

// The digest depends on the binaries that are running, so the expected line is computed from the
// same state item and not written out.
std::string digestLine() {
    return "==================== " +
           md5Digest(QXBasicApplicationStateProviderItems::createBinaryMD5sApplicationStateItem().value) +
           " ==========================\n";
}

// The summary of fresh settings, up to the hyphen line.
std::string fixedPart(const std::string& email = "nil", const std::string& sabr = "false @ 0") {
    // These lines are present even when nothing was changed, in alphabetical order with capitals
    // before small letters. The two parameters are the values that tests vary. The text ends with
    // the hyphen line, and callers add the lines of changed options and the closing backticks.
    return "```\n" + digestLine() +
           "audioFormat: m4a\n"
           "customSizeLimit: (width: 0, height: 0)\n"
           "fileNameFormat: %TITLE%\n"
           "forceMP4Downloads: false\n"
           "lastEmailAddressUsed: " +
           email +
           "\n"
           "ostrelPreset: nil\n"
           "postprocessingPreference: none\n"
           "preferMP4Downloads: false\n"
           "qualitySelectionPreference: best\n"
           "sabrUsesInitialWebResponse: " +
           sabr +
           "\n"
           "stitchMultiPartDownloadsWithOstrel: false\n"
           "stitchingOstrelPreset: nil\n"
           "-----\n";
}

// Flattens a value into one text that can be searched.
std::string text(const PropertyListValue& value) {
    if (auto* s = value.stringValue())
        return *s;
    // Goes into nested dictionaries, so a value deep inside is found too: a holding b with the
    // value 1 gives "a=b=1;;".
    if (auto* dictionary = value.dictionaryValue()) {
        std::string out;
        for (const auto& [key, item] : *dictionary)
            out += key + "=" + text(item) + ";";
        return out;
    }
    // Booleans are asked for before integers, so that they come out as words and not as numbers.
    if (value.is<bool>())
        return *value.boolValue() ? "true" : "false";
    if (auto i = value.integerValue())
        return std::to_string(*i);
    return "?";
}

// Titles of the items from the given index on; an index at or past the end gives an empty list.
std::vector<std::string> titles(const std::vector<QXApplicationStateItem>& items, std::size_t from) {
    std::vector<std::string> result;
    for (std::size_t i = from; i < items.size(); ++i)
        result.push_back(items[i].title);
    return result;
}

struct ReportTest : ::testing::Test {
    void SetUp() override { clock = platform::testing::ManualClock::install(); }
    std::shared_ptr<platform::testing::ManualClock> clock;
};

} // namespace

TEST_F(ReportTest, FreshSettingsGiveTheGoldenSummary) {
    // Without a changed option an empty line stands between the hyphens and the closing backticks.
    EXPECT_EQ(QXPreferencesUI::shortenedLogString(), fixedPart() + "\n```");
    // 21 for the opening equals signs and their space, 32 for the hexadecimal MD5 digest, 27 for
    // the space and the closing signs, 1 for the line break.
    EXPECT_EQ(digestLine().size(), 21u + 32u + 27u + 1u);
}

// An option gets a line only while it differs from its default. The order is that of the option
// table, whatever the order in which the options were set.
TEST_F(ReportTest, ChangedSettingsAddTheirOptionLinesInTableOrder) {
    P::setMaxNumberOfConcurrentDownloads(5);
    QXPreferencesUI::setShowIconInDock(false);
    EXPECT_EQ(QXPreferencesUI::shortenedLogString(),
              fixedPart() + "maxNumberOfConcurrentDownloads: 5\nshowIconInDock: false\n```");

    // Back to the defaults, so both lines from above have to vanish.
    P::setMaxNumberOfConcurrentDownloads(3);
    QXPreferencesUI::setShowIconInDock(true);
    P::setDownloadThrottle(5000000);
    P::setAutomaticallyRemoveCompletedDownloads(true);
    P::setAutomaticallyStartsDownloads(false);
    P::setSubtitleDownloadMode(P::SubtitleDownloadMode::multiple);
    // The seed has no line of its own; it appears after the "@" in the fixed part.
    P::setSabrSeed(42);
    QXPreferences::shared()->setValue(PropertyListValue("/opt/ffmpeg"), "customFFmpegPath");
    EXPECT_EQ(QXPreferencesUI::shortenedLogString(), fixedPart("nil", "false @ 42") +
                                                         "automaticallyStartsDownloads: false\n"
                                                         "automaticallyRemoveCompletedDownloads: true\n"
                                                         "customFFmpegPath: /opt/ffmpeg\n"
                                                         "downloadThrottle: 5000000\n"
                                                         "subtitleDownloadMode: multiple\n```");

    // Clearing the limit takes its line away again.
    P::setDownloadThrottle(std::nullopt);
    EXPECT_EQ(QXPreferencesUI::shortenedLogString().find("downloadThrottle"), std::string::npos);
}

TEST_F(ReportTest, EngineValuesAreReportedAsTheEngineReadsThem) {
    P::setQualitySelectionPreference(QXQualitySelectionPreference::p720);
    P::setAudioFormatPreference(QXAudioFormatPreference::original);
    // Far above the limit: the summary names 16, the value the engine works with, and not the
    // stored number.
    P::setMaximumNumberOfConnectionsPerDownload(100000);
    auto summary = QXPreferencesUI::shortenedLogString();
    // The line breaks on both sides make the search match the whole line and not just the
    // beginning of a longer value.
    EXPECT_NE(summary.find("\naudioFormat: original\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\nqualitySelectionPreference: p720\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\nmaximumNumberOfConnectionsPerDownload: 16\n"), std::string::npos) << summary;

    // A value an older version stored reads, and is reported, as the default.
    QXPreferences::shared()->setInteger(2, "qualitySelectionPreference");
    // With 4 connections and m4a the summary equals that of fresh settings, so these are the
    // defaults.
    P::setMaximumNumberOfConnectionsPerDownload(4);
    P::setAudioFormatPreference(QXAudioFormatPreference::m4a);
    EXPECT_EQ(QXPreferencesUI::shortenedLogString(), fixedPart() + "\n```");
}

TEST_F(ReportTest, TheEmailLineTellsHowLongAgoTheLastReportWasSent) {
    auto store = QXPreferences::shared();
    store->setValue(PropertyListValue("ann@example.com"), "SRLastEmailAddressUsed");
    // Without a date of the last report the address stands alone.
    EXPECT_EQ(QXPreferencesUI::_lastEmailString(), "ann@example.com");

    // 5400 seconds are one hour and thirty minutes, hence "1:30:00". The manual clock keeps the
    // age from growing before it is read.
    store->setValue(PropertyListValue(Date::now() - 5400), "SRLastReportSentDate");
    EXPECT_EQ(QXPreferencesUI::_lastEmailString(), "ann@example.com (1:30:00)");
    EXPECT_EQ(QXPreferencesUI::shortenedLogString(), fixedPart("ann@example.com (1:30:00)") + "\n```");

    // The manual clock starts at 2026-05-09 06:13:20 UTC; two days before it:
    store->setValue(PropertyListValue(Date::now() - 2 * 86400), "SRLastReportSentDate");
    // An older report is given by its date in UTC and not by its age. The change from one to the
    // other lies somewhere between an hour and a half and two days.
    EXPECT_EQ(QXPreferencesUI::_lastEmailString(), "ann@example.com (2026-05-07 06:13:20 +0000)");
}

TEST_F(ReportTest, TheDictionaryMergesTheApplicationsKeysOverTheEngines) {
    // Stored as plain numbers and reported by name: 2 becomes "progress" and 1 becomes
    // "descending".
    QXPreferences::shared()->setInteger(2, "QXQueueSorting");
    QXPreferences::shared()->setInteger(1, "QXQueueSortingDirection");
    QXPreferences::shared()->setBoolean(false, "QXShowTavroInMenuBar");
    auto dictionary = QXReflectablePreferences::dictionaryRepresentation();
    // The general entry point has to give the same merged dictionary as the application's own
    // class.
    EXPECT_EQ(dictionary, QXPreferencesUI::dictionaryRepresentation());
    EXPECT_EQ(dictionary.at("queueSorting"), PropertyListValue("progress"));
    EXPECT_EQ(dictionary.at("queueSortingDirection"), PropertyListValue("descending"));
    EXPECT_EQ(dictionary.at("showTavroInMenuBar"), PropertyListValue(false));
    // Not set in this test: unlike the summary, the dictionary also lists settings that are at
    // their default.
    EXPECT_EQ(dictionary.at("showIconInDock"), PropertyListValue(true));
    // A missing value is written as the text "nil", so its key is still there.
    EXPECT_EQ(dictionary.at("customFFmpegBinary"), PropertyListValue("nil"));
    EXPECT_EQ(dictionary.at("soundSuccessfulName"),
              PropertyListValue("SoundName(fileName: Finished-signal, label: Default)"));
    // The last two keys belong to the engine and have to survive the merge.
    EXPECT_EQ(dictionary.at("maxNumberOfConcurrentDownloads"), PropertyListValue(3));
    EXPECT_TRUE(dictionary.contains("userGuidedExtractionOptions"));
}

TEST_F(ReportTest, TheProxysPasswordAppearsInNoReportAndNoLogLine) {
    // Unusual enough that a match can only come from the proxy's credentials.
    const std::string password = "pa55-W0rd-never-shown";
    auto log = platform::testing::RecordingLogSink::install();
    // Turned on before the proxy is set, so that a log line written by the setter is caught as
    // well.
    QXLogger::setEnabled(true);
    P::setProxy(QXDownloadCenter::ProxyConfiguration{
        QXDownloadCenter::ProxyConfiguration::ProxyType::socks5, "proxy.test", 1080,
        QXDownloadCenter::ProxyConfiguration::Credentials{"bob", password}});
    // Proves that the password is really stored. Otherwise the searches below would find nothing
    // for the wrong reason.
    ASSERT_EQ(P::proxy()->credentials->password, password);

    auto presenter = platform::testing::ScriptedPresenter::install();
    auto delegate = wokenDelegate();
    auto failed = FakeDownloader::failed(QXError::ErrorType::network);
    // Takes a failed download through the queue, the alert and the notification, so that the log
    // holds what these steps write while the proxy is set.
    QXDownloadsController::shared()->addDownloaders({failed});
    // A network error with a proxy set brings the proxy alert, which has to be answered. The
    // beginning of its text is enough here.
    presenter->answerNextAlert("You have a proxy server set up", "OK");
    delegate->reportDownloaderFailure(failed);
    delegate->setupUserNotifications();
    delegate->scheduleNotification(failed);
    // Lets the work queued by the calls above run, so that its log lines are there before the log
    // is read.
    settleMainQueue(3);

    // The summary has to stay first, as the last check reads it by index 0.
    std::vector<std::string> reports{QXPreferencesUI::shortenedLogString(),
                                     text(QXPreferencesUI::dictionaryRepresentation()),
                                     text(QXReflectablePreferences::dictionaryRepresentation()),
                                     text(P::corePreferencesDictionaryRepresentation())};
    for (const auto& item : QXTavroApplicationStateProvider().stateItems())
        reports.push_back(item.title + item.value);
    for (const auto& message : log->messages())
        reports.push_back(message);
    for (const auto& report : reports)
        EXPECT_EQ(report.find(password), std::string::npos) << report;
    // The proxy is reported with its host, port and user, so the password is missing because it
    // was left out and not because the whole line is.
    EXPECT_NE(reports[0].find(
                  "\nproxy: ProxyConfiguration(type: socks5, host: proxy.test, port: 1080, user: bob)\n"),
              std::string::npos);
}

TEST_F(ReportTest, StateItemsFollowTheBaseItemsInTheirOrder) {
    // The base provider's items come first and are not checked here; their number is where the
    // application's own items start.
    auto base = QXBasicApplicationStateProvider().stateItems().size();
    std::vector<std::string> queueItems;
    for (const auto& item : QXDownloadsController::shared()->applicationStateItemsDescribingQueues())
        queueItems.push_back(item.title);
    // Adds the titles that end each list, those of the queues and then "Downloaders", to the ones
    // that vary from case to case.
    auto expected = [&](std::vector<std::string> before) {
        before.insert(before.end(), queueItems.begin(), queueItems.end());
        before.push_back("Downloaders");
        return before;
    };
    QXTavroApplicationStateProvider provider;

    // No settings file, nothing open, an empty queue and registry.
    auto items = provider.stateItems();
    EXPECT_EQ(titles(items, base), expected({"Custom Integrations"}));
    EXPECT_EQ(items[base].value, "None");
    // The flag is false for an item that has nothing to tell and true once it has content, as the
    // integrations show further down.
    EXPECT_FALSE(items[base].flag);
    EXPECT_EQ(items.back().value, "None");
    EXPECT_FALSE(items.back().flag);

    // A page in the extraction browser, still no settings file: after the integrations.
    UGECore::shared()->setCurrentURL(URL::fromString("https://example.com/page"));
    items = provider.stateItems();
    EXPECT_EQ(titles(items, base), expected({"Custom Integrations", "User-Guided Extraction URL"}));
    EXPECT_EQ(items[base + 1].value, "https://example.com/page");

    // With a settings file the page follows its creation date.
    QXPreferences::shared()->perform([](QXPreferences& store) { store.setBoolean(true, "QXDisableGrid"); });
    ASSERT_TRUE(std::filesystem::exists(platform::Paths::preferencesDirectory() + "/" +
                                        QXAppSetup::application() + ".plist"));
    // Two integrations, so that both the separator and the order show in the item's value.
    for (auto [name, pattern] : {std::pair{"Clips", "^https://clips\\."}, std::pair{"Talks", "talks"}}) {
        auto file = platform::Paths::cacheRoot() + "/" + name + ".tci";
        FileManager::defaultManager()->createFile(file, dataFromString(JSON{{"name", name}, {"urlRegex", pattern}}.dump()));
        ASSERT_TRUE(CustomIntegrationRegistry::shared()->importIntegration(URL::fileURL(file)));
    }
    items = provider.stateItems();
    // With the settings file there, the page moves ahead of the integrations, which are now at
    // base + 2.
    EXPECT_EQ(titles(items, base),
              expected({"Preferences File Creation", "User-Guided Extraction URL", "Custom Integrations"}));
    // The date comes from the file itself and changes with each run, so it only has to be present.
    EXPECT_FALSE(items[base].value.empty());
    // Each integration has a line of its own, indented by a tab, in the order of import. The
    // doubled backslash stands for a single one in the text.
    EXPECT_EQ(items[base + 2].value, "\n\tClips: '^https://clips\\.'\n\tTalks: 'talks'");
    EXPECT_TRUE(items[base + 2].flag);
}

TEST_F(ReportTest, DownloadersAreDescribedInQueueOrderSeparatedByEmptyLines) {
    auto plain = std::make_shared<FakeDownloader>("https://example.com/a.mp4");
    // 456780 of 1000000 is 0.45678, which the description rounds to 0.46.
    plain->setProgress({456780, 1000000, 0});
    auto failed = std::make_shared<FakeDownloader>("https://example.com/b.mp4");
    failed->setRefererURL(URL::fromString("https://example.com/from"));
    failed->finish(QXError{QXError::ErrorType::drmProtected, "drm"});
    // Keeps the plain download from starting, so it stays prepared while it is described twice.
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    QXDownloadsController::shared()->addDownloaders({plain, failed});
    // Described once the queue has prepared it, so that both descriptions see one state.
    ASSERT_TRUE(waitOffMainLoop([&] { return plain->state() == QXDownloader::State::prepared; }));

    auto plainText = QXTavroApplicationStateProvider::describe(*plain);
    // Counts line breaks and adds one, as a description does not end with a line break.
    auto lines = [](const std::string& t) { return std::count(t.begin(), t.end(), '\n') + 1; };
    // A heading line, the link, the state and the debug information. The referring page and the
    // error bring the other description to 6.
    EXPECT_EQ(lines(plainText), 4);
    EXPECT_NE(plainText.find("\n\thttps://example.com/a.mp4\n\tState: "), std::string::npos);
    EXPECT_NE(plainText.find(" [0.46]\n\tDebug Info: "), std::string::npos);
    auto failedText = QXTavroApplicationStateProvider::describe(*failed);
    EXPECT_EQ(lines(failedText), 6);
    EXPECT_NE(
        failedText.find(
            "\n\tReferred from: https://example.com/from\n\tState: finished [0.00]\n\tError: drmProtected\n"),
        std::string::npos);

    auto items = QXTavroApplicationStateProvider().stateItems();
    EXPECT_EQ(items.back().title, "Downloaders");
    EXPECT_TRUE(items.back().flag);
    // The value is made of the same descriptions: a line break before the first and an empty line
    // between the two.
    EXPECT_EQ(items.back().value, "\n" + plainText + "\n\n" + failedText);
}

// Reports read the same under a locale that writes "0,46".
TEST(ReportLocale, NumbersAreWrittenInTheCLocaleWhateverTheUsersLocale) {
    // TAVRO_HOME has to be set for the test run; a locale made here is kept below it.
    std::string folder = std::string(std::getenv("TAVRO_HOME")) + "/locales";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        std::filesystem::create_directories(folder);
        // The result is not looked at, since the second setlocale call shows whether the locale
        // can be used.
        std::system(("localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1").c_str());
        // Tells the C library where to look for the locale that was just made; it has to be set
        // before setlocale is tried again.
        setenv("LOCPATH", folder.c_str(), 1);
    }
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale can be made here";
    char buffer[16];
    // Proves that the German locale is in force: the plain C function writes a comma. Without
    // that, the checks below would say nothing about locales.
    std::snprintf(buffer, sizeof buffer, "%0.2f", 0.45678);
    ASSERT_STREQ(buffer, "0,46");

    struct Case {
        const char* format;
        std::vector<QXFormatArgument> arguments;
        const char* expected;
    };
    // Besides the decimal point these cover rounding and padding. -2.25 lies exactly between two
    // results and goes to the even digit, -2.2, filled up to 6 characters. In "-02.5" the zero
    // goes after the sign, and "%-4li" fills up on the right.
    for (const auto& c : {Case{"%0.2f", {0.45678}, "0.46"}, Case{"[%6.1f]", {-2.25}, "[  -2.2]"},
                          Case{"%05.1f", {-2.5}, "-02.5"}, Case{"%-4li|", {std::int64_t{7}}, "7   |"},
                          Case{"%f", {1234.5}, "1234.500000"}, Case{"%@", {0.5}, "0.5"}})
        EXPECT_EQ(QXFormat(c.format, c.arguments), c.expected) << c.format;

    auto downloader = std::make_shared<FakeDownloader>();
    downloader->setProgress({456780, 1000000, 0});
    // The same through a whole description, which would read 0,46 if it followed the locale.
    EXPECT_NE(QXTavroApplicationStateProvider::describe(*downloader).find("[0.46]"), std::string::npos);
    // The locale belongs to the whole process and would reach the tests that run after this one.
    std::setlocale(LC_ALL, "C");
}

/*
 * Exercises the support side of the app delegate: warnings about unusual settings, the contents of
 * the support dialog, the vacation notice, universal links and reports of failed downloads. Tests
 * change preferences, the clock or an activity, then read the outcome from the delegate or from
 * the shared dialog. Warnings are worked out from the current preferences at the time of asking,
 * so later changes show without a new setup. Tests that need the dialog's panes, warnings or
 * vacation dates call setupSupport first, while the universal link test and the last report test
 * run without it.
 */
#include "QXAppDelegate.h"
#include "ui/preferences/QXPreferences+UI.h"
#include "ui/support/QXURLReportingController.h"
#include "ui/support/QXVacationWarningViewController.h"

#include <AppKit/NSApplication.h>
#include <SornelCore/QXPreferences+SornelCore.h>
#include <SornelUI/SRGenericSupportViewController.h>
#include <SornelUI/SRShowHelpSupportViewController.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/ManualClock.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using P = QXPreferencesTavroCore;

namespace {

// A downloader that has already failed when its constructor returns, so a report can be tested
// without any transfer. The transfer hooks do nothing.
class FailedDownloader final : public QXDownloader {
public:
    // The parsed link is dereferenced unchecked, so it must be a valid URL. Calling didFinish in
    // the constructor body is possible because the base is complete by then, and the class is
    // final, so no further override could be missed.
    FailedDownloader(const std::string& link, QXError error) : QXDownloader(*URL::fromString(link), {}) {
        didFinish(std::move(error));
    }

protected:
    std::string typeName() const override { return "FailedDownloader"; }
    void beginTransfer() override {}
    void interruptTransfer(Interruption) override {}
};

struct SupportSetupTest : ::testing::Test {
    void SetUp() override {
        delegate = QXAppDelegate::make();
        delegate->awakeFromNib();
    }
    // Asks the delegate again on each call and keeps its order, so the result reflects the
    // preferences at that moment.
    std::vector<std::string> warningTitles() const {
        std::vector<std::string> titles;
        for (const auto& warning : delegate->potentiallyMisconfiguredSettings())
            titles.push_back(warning.title);
        return titles;
    }
    std::shared_ptr<QXAppDelegate> delegate;
    // A reference to the shared pointer itself, not a copy. It is bound when the fixture is
    // constructed, before SetUp makes the delegate.
    const std::shared_ptr<SRSupportDialogWindowController>& dialog =
        SRSupportDialogWindowController::shared();
};

} // namespace

TEST_F(SupportSetupTest, EachMisconfiguredSettingGivesItsWarningWithThePaneToFixIt) {
    // The baseline: default preferences give no warning. The loop below relies on it when it
    // expects exactly one warning per case.
    EXPECT_TRUE(delegate->potentiallyMisconfiguredSettings().empty());

    struct Case {
        const char* name;
        std::function<void(bool)> set; // true: misconfigure, false: restore the default
        std::string title;
        std::string pane;
    };
    // A true argument brings about the unusual state, which is why the settings for chunked and
    // native HLS downloads are set to !on: they warn when switched off. For connections, 11 is
    // over the limit and 4 restores the default.
    std::vector<Case> cases{
        {"subtitles only", [](bool on) { P::setDownloadSubtitlesOnly(on); }, "Download Subtitles Only",
         "QXSubtitlesPreferencesViewController"},
        {"11 connections", [](bool on) { P::setMaximumNumberOfConnectionsPerDownload(on ? 11 : 4); },
         "Connections per Download", "QXGeneralPreferencesViewController"},
        {"proxy",
         [](bool on) {
             // A default-constructed proxy already counts as a proxy being set; nullopt removes
             // it.
             P::setProxy(on ? std::optional(QXDownloadCenter::ProxyConfiguration{}) : std::nullopt);
         },
         "Proxy Server", "QXNetworkPreferencesViewController"},
        {"automated", [](bool on) { P::setRunInAutomatedMode(on); }, "Automated Mode",
         "QXAdvancedPreferencesViewController"},
        {"no chunks", [](bool on) { P::setAreChunkedDownloadsEnabled(!on); }, "Chunked Downloads",
         "QXAdvancedPreferencesViewController"},
        {"no native HLS", [](bool on) { P::setUsesNativeM3U8Downloads(!on); },
         "Non-Native HLS Stream Downloads", "QXAdvancedPreferencesViewController"},
        {"re-encode", [](bool on) { P::setForceHLSAndDASHReencode(on); },
         "Forced postprocessing of HLS and DASH streams", "QXAdvancedPreferencesViewController"},
        {"no postprocessing", [](bool on) { P::setDisableHLSAndDASHPostprocessing(on); },
         "Forced postprocessing of HLS and DASH streams", "QXAdvancedPreferencesViewController"},
        {"both HLS flags",
         [](bool on) {
             // Either flag alone gives this warning, and both together must still give one, not
             // two.
             P::setForceHLSAndDASHReencode(on);
             P::setDisableHLSAndDASHPostprocessing(on);
         },
         "Forced postprocessing of HLS and DASH streams", "QXAdvancedPreferencesViewController"},
        {"empty FFmpeg path",
         [](bool on) {
             // An empty path is a set path and warns; nullopt means that no custom binary is
             // chosen.
             QXPreferencesSornelCore::setCustomFFmpegPath(on ? std::optional<std::string>("") : std::nullopt);
         },
         "Custom FFmpeg Binary", "QXAdvancedPreferencesViewController"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(true);
        auto warnings = delegate->potentiallyMisconfiguredSettings();
        // Requires exactly one warning, so a setting that sets off a second one fails here; the
        // fatal check also protects the indexing below.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].title, c.title);
        EXPECT_EQ(warnings[0].paneIdentifier, c.pane);
        EXPECT_FALSE(warnings[0].message.empty());
        // Undoing the change keeps cases independent. If it were left in place, the next case
        // would count two warnings.
        c.set(false);
        EXPECT_TRUE(delegate->potentiallyMisconfiguredSettings().empty());
    }

    // The boundary of the connection check: 10 gives no warning, while 11 in the table above does.
    P::setMaximumNumberOfConnectionsPerDownload(10);
    EXPECT_TRUE(delegate->potentiallyMisconfiguredSettings().empty());
}

TEST_F(SupportSetupTest, WarningsKeepTheirOrderAndFollowLaterChanges) {
    delegate->setupSupport();
    // The settings are changed in the reverse of the expected order, so the list must follow a
    // fixed order and not the order of the changes.
    QXPreferencesSornelCore::setCustomFFmpegPath("/opt/ffmpeg");
    P::setProxy(QXDownloadCenter::ProxyConfiguration{});
    P::setDownloadSubtitlesOnly(true);
    std::vector<std::string> expected{"Download Subtitles Only", "Proxy Server", "Custom FFmpeg Binary"};
    EXPECT_EQ(warningTitles(), expected);
    // The dialog holds the delegate itself as its source of warnings, which is why its count
    // matches the delegate's list of three.
    ASSERT_EQ(dialog->settingsWarningsProvider(), delegate);
    EXPECT_EQ(dialog->settingsWarnings().size(), 3u);

    // Removing the proxy takes the dialog from three warnings to two without another setupSupport,
    // so it must not keep a stored list.
    P::setProxy(std::nullopt);
    EXPECT_EQ(dialog->settingsWarnings().size(), 2u);
}

TEST_F(SupportSetupTest, SetupGivesTheDialogItsPanesUpdaterAndReportText) {
    delegate->setupSupport();
    ASSERT_EQ(dialog->supportControllers().size(), 3u);
    // The order matters: a report about a failed download opens on the first pane, as a later test
    // checks.
    EXPECT_TRUE(std::dynamic_pointer_cast<QXURLReportingController>(dialog->supportControllers()[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<SRGenericSupportViewController>(dialog->supportControllers()[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<SRShowHelpSupportViewController>(dialog->supportControllers()[2]));
    EXPECT_TRUE(dialog->updateProvider());

    // The provider is a static member, reached without a pane. The fatal check comes before the
    // call below.
    ASSERT_TRUE(SRGenericSupportViewController::additionalReportStringProvider);
    // Changed after setupSupport on purpose of the check: the text must contain 5, so the provider
    // has to read preferences when called and not when installed.
    QXPreferencesTavroCore::setMaxNumberOfConcurrentDownloads(5);
    auto text = SRGenericSupportViewController::additionalReportStringProvider();
    EXPECT_EQ(text, QXPreferencesUI::shortenedLogString());
    EXPECT_NE(text.find("maxNumberOfConcurrentDownloads: 5"), std::string::npos);
}

TEST_F(SupportSetupTest, TheVacationNoticeShowsFromTheFirstUpToTheLastDayInTheUsersTimeZone) {
    // Central European time, summer time in July: midnight is 22:00 UTC the day before.
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    // Comes after the time zone is set, and setupSupport follows, because the vacation dates are
    // midnights in the user's zone and must be computed with that zone in force.
    auto clock = platform::testing::ManualClock::install();
    delegate->setupSupport();

    // Fatal on mismatch, since the next line dereferences the first range.
    ASSERT_EQ(dialog->knownVacationDateRanges().size(), 1u);
    auto range = *dialog->knownVacationDateRanges().begin();
    // In summer time, two hours ahead of UTC, this is 26 July 00:00 local time. The upper bound is
    // 6 August 00:00, so 5 August is the last day with a notice.
    EXPECT_EQ(range.lowerBound.iso8601String(), "2026-07-25T22:00:00.000Z");
    EXPECT_EQ(range.upperBound.iso8601String(), "2026-08-05T22:00:00.000Z");

    // Probes both edges of a half-open range: just before the lower bound there is no notice, at
    // the bound there is, just before the upper bound there still is, and at the upper bound it is
    // gone.
    clock->setNow(range.lowerBound - 1);
    EXPECT_FALSE(dialog->vacationWarningViewController());
    clock->setNow(range.lowerBound);
    auto notice =
        std::dynamic_pointer_cast<QXVacationWarningViewController>(dialog->vacationWarningViewController());
    ASSERT_TRUE(notice);
    // The notice must carry the range that contains the current time, not merely exist.
    EXPECT_EQ(notice->dateRange(), range);
    EXPECT_EQ(notice->nibName(), "QXVacationWarningViewController");
    clock->setNow(range.upperBound - 1);
    EXPECT_TRUE(dialog->vacationWarningViewController());
    clock->setNow(range.upperBound);
    EXPECT_FALSE(dialog->vacationWarningViewController());
}

TEST_F(SupportSetupTest, OnlyUniversalLinksToTheSupportPagesOpenTheDialog) {
    struct Case {
        std::string type;
        std::optional<std::string> link;
        bool opens;
    };
    // The type, scheme, host and path all have to fit. The support page itself and pages below it
    // open the dialog, but its parent does not, and "Tavro" with a capital fails because the path
    // is case-sensitive. A host that merely starts with the right name is refused as well.
    std::vector<Case> cases{
        {NSUserActivityTypeBrowsingWeb, "https://www.quarnby.com/support/tavro/ticket", true},
        {NSUserActivityTypeBrowsingWeb, "https://www.quarnby.com/support/tavro", true},
        {NSUserActivityTypeBrowsingWeb, "https://www.quarnby.com/support", false},
        {NSUserActivityTypeBrowsingWeb, "https://www.quarnby.com/support/Tavro", false},
        {NSUserActivityTypeBrowsingWeb, "https://example.com/support/tavro/ticket", false},
        {NSUserActivityTypeBrowsingWeb, "https://WWW.QUARNBY.COM.evil.test/support/tavro", false},
        {NSUserActivityTypeBrowsingWeb, "file:///support/tavro", false},
        {NSUserActivityTypeBrowsingWeb, std::nullopt, false},
        {"com.example.handoff", "https://www.quarnby.com/support/tavro/ticket", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.value_or("no link"));
        NSUserActivity activity{c.type};
        if (c.link)
            activity.setWebpageURL(URL::fromString(*c.link));
        // Requests pile up in the shared dialog over the loop, so the check uses the growth: one
        // for an accepted link, none for a refused one.
        auto before = dialog->requests().size();
        bool restored = false;
        EXPECT_EQ(delegate->applicationContinue(*NSApplication::shared(), activity,
                                                [&](const auto&) { restored = true; }),
                  c.opens);
        // The restoration handler must stay uncalled whether the link is accepted or refused.
        EXPECT_FALSE(restored);
        ASSERT_EQ(dialog->requests().size(), before + (c.opens ? 1 : 0));
        if (c.opens) {
            const auto& request = dialog->requests().back();
            // A link opens the dialog without choosing a pane and with an empty message; the flag
            // lets that unmodified message be sent.
            EXPECT_FALSE(request.pane);
            EXPECT_EQ(request.message, "");
            EXPECT_TRUE(request.allowsSendingUnmodifiedMessage);
            EXPECT_TRUE(dialog->window()->isVisible());
        }
    }
}

TEST_F(SupportSetupTest, AFailedDownloadOpensTheDialogOnItsLinkReport) {
    delegate->setupSupport();
    auto failed = std::make_shared<FailedDownloader>("https://example.com/broken.mp4",
                                                     QXError{QXError::ErrorType::httpError, "403"});
    // The downloader has already failed at this point, so the dialog can take both link and error
    // from it.
    dialog->reportDownloader(failed);

    EXPECT_TRUE(dialog->window()->isVisible());
    auto pane = std::dynamic_pointer_cast<QXURLReportingController>(dialog->selectedSupportController());
    ASSERT_TRUE(pane);
    // Compares pointers: the report must reuse the first pane that setupSupport installed, not
    // open on a second one of the same class.
    EXPECT_EQ(pane, dialog->supportControllers().front());
    EXPECT_EQ(pane->url(), failed->url());
    ASSERT_TRUE(pane->error());
    EXPECT_EQ(pane->error()->type, QXError::ErrorType::httpError);
}

// Leaves out setupSupport, so the dialog has to supply a report pane itself. That explains the
// count of one at the end, where a dialog after setup holds three.
TEST_F(SupportSetupTest, ALinkReportWithoutSetupStillOpensOnAReportPane) {
    auto failed = std::make_shared<FailedDownloader>("https://example.com/other.mp4",
                                                     QXError{QXError::ErrorType::noMediaFound, "none"});
    dialog->reportDownloader(failed);
    auto pane = std::dynamic_pointer_cast<QXURLReportingController>(dialog->selectedSupportController());
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->url(), failed->url());
    EXPECT_EQ(dialog->supportControllers().size(), 1u);
}

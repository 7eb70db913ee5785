// The start and stop buttons: each state and error kind leads to one call of the engine or
// of the interface, and the row refreshes itself after a start, but never after a stop.
#include "RowTestSupport.h"

#include "QXAppDelegate.h"
#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"
#include <Foundation/UserDefaults.h>
#include <TavroCore/UGECore.h>
#include "ui/preferences/QXFilePreferencesViewController.h"
#include "ui/preferences/QXGeneralPreferencesViewController.h"
#include "ui/support/QXURLReportingController.h"

#include <AppKit/NSTextField.h>
#include <Foundation/DispatchQueue.h>
#include <QXCoreUI/QXPreferencePanesWindowController.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <SornelUI/SRTooltipButton.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>
#include <testing/RecordingWorkspace.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using State = QXDownloader::State;
using ErrorType = QXError::ErrorType;
using platform::testing::runMainLoopUntil;

// Used both to script the answer to this alert and to describe the alert expected.
const char* const destinationMessage = "The destination folder is unavailable.";

// Keeps every thread of the global queue busy until released, so that work handed to it waits.
class GlobalQueueHold {
public:
    // Returns only when all four blocks are running at the same time, so that work queued
    // afterwards finds no free thread. This needs a queue that runs exactly four blocks at once:
    // with fewer the constructor would wait for ever, with more some threads would stay free.
    GlobalQueueHold() : _state(std::make_shared<Shared>()) {
        for (int i = 0; i < threads; ++i)
            DispatchQueue::global().async([state = _state] {
                // Waiting on the condition gives up the mutex, so the other blocks can still enter
                // and be counted. The notification meant for the constructor also wakes blocks
                // that wait already; their predicate sends them back to waiting.
                std::unique_lock lock(state->mutex);
                ++state->holding;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->released; });
            });
        std::unique_lock lock(_state->mutex);
        _state->changed.wait(lock, [&] { return _state->holding == threads; });
    }
    // Lets the blocks go but does not wait for them to end, so the work behind them may start at
    // any moment afterwards. Releasing a second time changes nothing.
    ~GlobalQueueHold() { release(); }
    void release() {
        std::lock_guard lock(_state->mutex);
        _state->released = true;
        _state->changed.notify_all();
    }

private:
    static constexpr int threads = 4;
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        int holding = 0;
        bool released = false;
    };
    // Shared with the blocks, which may still be waking up and using the mutex after this object
    // has been destroyed.
    std::shared_ptr<Shared> _state;
};

// Everything a click can lead to, to tell that one thing happened and nothing else.
struct Effects {
    // The state, error, start request and transfer calls belong to one download. The revealed
    // paths, alerts and support requests add up over the whole test, so they are meaningful only
    // in comparison with an earlier snapshot.
    State state;
    std::optional<int> errorKind;
    bool startRequested;
    std::vector<std::string> transferCalls;
    std::vector<std::string> revealed;
    std::vector<std::string> alerts;
    std::optional<URL> guidedExtraction;
    std::size_t supportRequests;
    bool inQueue;
    // Compares every member, so a new field takes part in all the checks without further work.
    friend bool operator==(const Effects&, const Effects&) = default;
};

// Lets a failed comparison print both snapshots in readable form; a kind of -1 means that there is
// no error.
std::ostream& operator<<(std::ostream& os, const Effects& e) {
    os << "{state " << static_cast<int>(e.state) << " kind " << (e.errorKind ? *e.errorKind : -1)
       << (e.startRequested ? " start requested" : "") << " calls [";
    for (auto& c : e.transferCalls)
        os << c << " ";
    os << "] revealed " << e.revealed.size() << " alerts [";
    for (auto& a : e.alerts)
        os << a << "; ";
    return os << "] guided " << (e.guidedExtraction ? e.guidedExtraction->absoluteString() : "-")
              << " support " << e.supportRequests << (e.inQueue ? " queued" : "") << "}";
}

class RowButtonsTest : public ::testing::Test {
protected:
    // The clock, presenter and workspace are installed before the delegate wakes up, so that
    // whatever it does on the way already goes through them. The settings controller is created
    // here with both panes because the destination alert can open one of them.
    void SetUp() override {
        platform::testing::ManualClock::install();
        presenter = platform::testing::ScriptedPresenter::install();
        workspace = platform::testing::RecordingWorkspace::install();
        // The extraction window's first-run welcome was seen long ago.
        UserDefaults::standard()->set(PropertyListValue(true), "QXGuidedExtractionFirstRun_D3_b2");
        delegate = QXAppDelegate::make();
        delegate->awakeFromNib();
        settings = QXPreferencePanesWindowController::createSharedController(
            {{{std::make_shared<QXGeneralPreferencesViewController>(),
               std::make_shared<QXFilePreferencesViewController>()},
              std::nullopt}});
        row = makeRow();
    }
    // An answer left over means that an alert the test had prepared for did not appear.
    void TearDown() override { EXPECT_TRUE(presenter->unusedAnswers().empty()); }

    // Takes a snapshot without changing anything. The download must be owned by a shared_ptr,
    // since shared_from_this is used to look it up in the queue by identity.
    Effects effects(const RowDownloader& d) {
        std::vector<std::string> alerts;
        for (auto& shown : presenter->shownAlerts())
            alerts.push_back(shown.alert.messageText + " -> " + shown.chosenTitle());
        auto error = d.error();
        auto queued = QXDownloadsController::shared()->downloaders();
        // Read directly, so that it stays null until a guided extraction has been opened; the
        // core's current URL counts only from then on.
        auto guided = QXGuidedExtractionWindowController::_shared;
        return {d.state(),
                error ? std::optional(error->rawValue()) : std::nullopt,
                d.isStartRequested(),
                d.transferCalls,
                workspace->revealedPaths(),
                alerts,
                guided ? UGECore::shared()->currentURL() : std::nullopt,
                SRSupportDialogWindowController::shared()->requests().size(),
                std::find(queued.begin(), queued.end(), d.shared_from_this()) != queued.end()};
    }
    std::shared_ptr<NSTextField> status() { return row->_statusLabel.lock(); }

    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
    std::shared_ptr<platform::testing::RecordingWorkspace> workspace;
    std::shared_ptr<QXAppDelegate> delegate;
    std::shared_ptr<QXPreferencePanesWindowController> settings;
    std::shared_ptr<QXDownloadCollectionViewItem> row;
};

// Most states are reached by way of downloading: a paused download is first set to downloading,
// then to paused. For downloading and preparing the same state is set twice, and
// queuedForPreparation is set just once.
std::shared_ptr<RowDownloader> inState(State state) {
    auto d = RowDownloader::make("https://media.example/v/clip.mp4");
    if (state != State::queuedForPreparation)
        d->setState(state == State::preparing ? State::preparing : State::downloading);
    d->setState(state);
    return d;
}

// Fails a running download, which leaves it in the finished state with its error set.
std::shared_ptr<RowDownloader> failedWith(ErrorType kind) {
    auto d = inState(State::downloading);
    d->fail(kind);
    return d;
}

// One row of a table of clicks. The download is made by a function, so it comes into being only
// when its turn comes. The expectation edits a snapshot taken before the click, and whatever it
// does not touch must therefore stay as it was.
struct Click {
    const char* name;
    std::function<std::shared_ptr<RowDownloader>()> make;
    // What the click changes of the effects before it.
    std::function<void(Effects&, const RowDownloader&)> expect;
    // This and the two fields below are read by the start test alone; the stop test expects no
    // refresh in any case.
    bool refreshes = true;
    std::optional<std::string> answer = std::nullopt; // to the alert it shows
    // Set where the restart passes through the global queue and so arrives only after the click
    // has returned.
    bool retries = false;
};

TEST_F(RowButtonsTest, EachStartLeadsToOneCallAndARefreshButForThePreparingStates) {
    // TAVRO_HOME must be set, because a std::string cannot be built from a null pointer. The file
    // belongs to the finished case, whose click has to reveal this very path.
    auto file = std::string(std::getenv("TAVRO_HOME")) + "/clip.mp4";
    std::ofstream(file) << "video";
    // Shared by the three failures that are simply tried again. The restart clears the error,
    // returns the download to prepared and requests a start.
    auto cancelledRestart = [](Effects& e, const RowDownloader&) {
        e.state = State::prepared;
        e.errorKind = std::nullopt;
        e.startRequested = true;
    };
    // Adds to the count instead of setting it, since requests from earlier rows are still in the
    // list.
    auto supportDialog = [](Effects& e, const RowDownloader&) { ++e.supportRequests; };
    std::vector<Click> clicks{
        {"preparing", [] { return inState(State::preparing); }, [](Effects&, const RowDownloader&) {}, false},
        {"queued", [] { return inState(State::queuedForPreparation); }, [](Effects&, const RowDownloader&) {},
         false},
        {"prepared", [] { return inState(State::prepared); },
         [](Effects& e, const RowDownloader&) { e.startRequested = true; }},
        {"paused", [] { return inState(State::paused); },
         [](Effects& e, const RowDownloader&) {
             e.state = State::prepared;
             e.startRequested = true;
         }},
        {"running", [] { return inState(State::downloading); },
         [](Effects& e, const RowDownloader&) {
             e.transferCalls = {"pause"};
             e.state = State::paused;
         }},
        {"running live",
         [] {
             // A running live download is ended by the start button, not paused, and finishes with
             // the same error kind that a stop leaves.
             auto d = inState(State::downloading);
             d->makeLive();
             return d;
         },
         [](Effects& e, const RowDownloader&) {
             e.transferCalls = {"cancel"};
             e.state = State::finished;
             e.errorKind = 13;
         }},
        {"postprocessing live",
         [] {
             // Once a live download is in postprocessing, the button pauses it again as it would
             // an ordinary one.
             auto d = inState(State::postprocessing);
             d->makeLive();
             return d;
         },
         [](Effects& e, const RowDownloader&) {
             e.transferCalls = {"pause"};
             e.state = State::paused;
         }},
        {"finished",
         [file] {
             auto d = inState(State::downloading);
             d->setFile(file);
             d->succeed();
             return d;
         },
         [file](Effects& e, const RowDownloader&) { e.revealed = {file}; }},
        {"network", [] { return failedWith(ErrorType::network); }, cancelledRestart, true, std::nullopt,
         true},
        {"cancelled", [] { return failedWith(ErrorType::cancelled); }, cancelledRestart, true, std::nullopt,
         true},
        {"interrupted", [] { return failedWith(ErrorType::connectionInterrupted); }, cancelledRestart, true,
         std::nullopt, true},
        {"destination", [] { return failedWith(ErrorType::destinationFolderUnavailable); },
         [](Effects& e, const RowDownloader&) {
             // Has to match the form built in effects(), the message followed by the title of the
             // chosen button.
             e.alerts.push_back(std::string(destinationMessage) + " -> OK");
         },
         true, "OK"},
        {"guided extraction", [] { return failedWith(ErrorType::openedInUserGuidedExtraction); },
         [](Effects& e, const RowDownloader& d) { e.guidedExtraction = d.url(); }},
        {"not found", [] { return failedWith(ErrorType::fileNotFound); }, supportDialog},
        {"unknown", [] { return failedWith(ErrorType::unknown); }, supportDialog},
        {"drm", [] { return failedWith(ErrorType::drmProtected); },
         [](Effects& e, const RowDownloader&) {
             e.alerts.push_back("This video is DRM protected and cannot be downloaded. -> OK");
         },
         true, "OK"},
    };
    for (const auto& click : clicks) {
        // The order in this loop matters. The row gets the download before the snapshot, so that
        // showing it does not count as an effect of the click, and the answer is queued before the
        // click that brings up the alert.
        auto d = click.make();
        row->setDownloader(d);
        auto expected = effects(*d);
        click.expect(expected, *d);
        if (click.answer)
            presenter->answerNextAlert("", *click.answer);
        // A refresh writes the label anew, so this text survives only if none took place.
        status()->setStringValue("stale");
        {
            // Without the hold, a restart might already have gone through when the checks in this
            // block look for the state between click and restart.
            GlobalQueueHold hold;
            row->startButtonAction(nullptr);
            EXPECT_EQ(status()->stringValue() != "stale", click.refreshes) << click.name;
            if (click.retries) {
                // The row shows the retry before the restart comes.
                EXPECT_EQ(d->state(), State::finished) << click.name;
                EXPECT_EQ(row->_startButton.lock()->title(), "Retry") << click.name;
            }
        }
        // The hold has been released by now, and the main loop must run for the restart to arrive.
        // The other clicks are complete when the action returns.
        if (click.retries) {
            ASSERT_TRUE(runMainLoopUntil([&] { return d->state() == State::prepared; })) << click.name;
        }
        EXPECT_EQ(effects(*d), expected) << click.name;
    }
}

// The click has to remember its download, because the row may be given another before the queued
// step runs. Both downloads have failed in the same way, so a restart of the wrong one would show
// in its state.
TEST_F(RowButtonsTest, ARetryRestartsTheDownloadClickedEvenWhenTheRowShowsAnotherByThen) {
    auto clicked = failedWith(ErrorType::cancelled);
    auto shownSince = failedWith(ErrorType::cancelled);
    row->setDownloader(clicked);
    {
        GlobalQueueHold hold;
        row->startButtonAction(nullptr);
        row->setDownloader(shownSince);
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return clicked->state() == State::prepared; }));
    // The condition is never true, so the loop runs for the full 0.2 seconds and gives a mistaken
    // restart time to appear.
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(shownSince->state(), State::finished);
    EXPECT_FALSE(shownSince->isStartRequested());

    // A download that left state 6 before the step runs is not restarted.
    auto moved = failedWith(ErrorType::network);
    row->setDownloader(moved);
    {
        GlobalQueueHold hold;
        row->startButtonAction(nullptr);
        // Changes the state between the click and its queued step. The step must look at the state
        // again when it runs, or it would request a start for a download that is already prepared.
        moved->setState(State::prepared);
    }
    runMainLoopUntil([] { return false; }, 0.2);
    EXPECT_FALSE(moved->isStartRequested());
}

// Clicks twice on the same failed download. The first answer only asks for support and leaves the
// error in place, so the second click brings up the same alert and can choose the settings.
TEST_F(RowButtonsTest, TheDestinationAlertOffersSupportAndTheDestinationSettings) {
    auto d = failedWith(ErrorType::destinationFolderUnavailable);
    row->setDownloader(d);

    presenter->answerNextAlert(destinationMessage, "Get Support...");
    row->startButtonAction(nullptr);
    ASSERT_EQ(presenter->shownAlerts().size(), 1u);
    auto& alert = presenter->shownAlerts().back();
    EXPECT_FALSE(alert.isSheet());
    EXPECT_EQ(alert.alert.informativeText,
              "If the destination is on an external disk, make sure it is connected. Alternatively, try "
              "reselecting the destination in Settings.");
    EXPECT_EQ(alert.buttonTitles(), (std::vector<std::string>{"OK", "Get Support...", "Open Settings..."}));
    auto& requests = SRSupportDialogWindowController::shared()->requests();
    ASSERT_EQ(requests.size(), 1u);
    // This choice opens the plain support dialog, with no report pane and no text, and lets the
    // message be sent as it is.
    EXPECT_FALSE(requests[0].pane);
    EXPECT_EQ(requests[0].message, "");
    EXPECT_TRUE(requests[0].allowsSendingUnmodifiedMessage);
    // Asks first whether the window is loaded, since fetching the window of a controller that has
    // not loaded it yet would load it.
    EXPECT_FALSE(settings->isWindowLoaded() && settings->window()->isVisible());

    presenter->answerNextAlert(destinationMessage, "Open Settings...");
    row->startButtonAction(nullptr);
    EXPECT_EQ(settings->selectedPane()->paneIdentifier(), "com.quarnby.destination.settings.pane");
    EXPECT_TRUE(settings->window()->isVisible());
    // Still the one request from the first click: opening the settings must not ask for support as
    // well.
    EXPECT_EQ(SRSupportDialogWindowController::shared()->requests().size(), 1u);
    EXPECT_EQ(d->state(), State::finished); // a missing destination is never retried
}

// An error kind without a case of its own in the row ends in a support request that carries a
// report pane with the download's address and error.
TEST_F(RowButtonsTest, AFailureTheRowDoesNotHandleGoesToTheApplicationsReport) {
    auto d = failedWith(ErrorType::httpError);
    row->setDownloader(d);
    row->startButtonAction(nullptr);
    auto& requests = SRSupportDialogWindowController::shared()->requests();
    ASSERT_EQ(requests.size(), 1u);
    // The cast gives null for any other kind of pane, and the assertion then ends the test before
    // the pointer is used.
    auto report = std::dynamic_pointer_cast<QXURLReportingController>(requests[0].pane);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->url(), d->url());
    EXPECT_EQ(report->error(), d->error());

    // A row without a download has to ignore both buttons. The requests variable refers to the
    // live list, so a request added here would change the size checked below.
    row->setDownloader(nullptr);
    row->startButtonAction(nullptr);
    row->stopButtonAction(nullptr);
    EXPECT_EQ(requests.size(), 1u);
}

// Stopping has two outcomes. Work still under way or waiting ends as a cancellation, while a
// prepared or finished download leaves the queue with its state and error untouched.
TEST_F(RowButtonsTest, EachStopLeadsToOneCallOfTheEngineAndNoRefresh) {
    auto engine = QXDownloadsController::shared();
    // Stopped as a cancellation, with the transfer call the engine makes in that state.
    auto cancelled = [](std::string call) {
        return [call](Effects& e, const RowDownloader&) {
            e.state = State::finished;
            e.errorKind = 13;
            e.transferCalls = {call};
        };
    };
    auto removed = [](Effects& e, const RowDownloader&) {
        e.inQueue = false;
        e.transferCalls = {"discard"}; // as the engine does with what it removes
    };
    // Adds the download to the engine before the snapshot is taken; the removal shows only if the
    // download was in the queue beforehand.
    auto queued = [engine](std::shared_ptr<RowDownloader> d) {
        d->setPriority(QXDownloader::Priority::manual);
        engine->addDownloaders({d});
        return d;
    };
    // The transfer call depends on the state: downloading and postprocessing are cancelled, the
    // others discarded. The first five downloads are not put into the queue, so inQueue stays
    // false for them throughout.
    std::vector<Click> clicks{
        {"preparing", [] { return inState(State::preparing); }, cancelled("discard")},
        {"queued", [] { return inState(State::queuedForPreparation); }, cancelled("discard")},
        {"paused", [] { return inState(State::paused); }, cancelled("discard")},
        {"running", [] { return inState(State::downloading); }, cancelled("cancel")},
        {"postprocessing", [] { return inState(State::postprocessing); }, cancelled("cancel")},
        {"prepared", [&] { return queued(inState(State::prepared)); }, removed},
        {"finished", [&] { return queued(failedWith(ErrorType::httpError)); }, removed},
    };
    for (const auto& click : clicks) {
        auto d = click.make();
        row->setDownloader(d);
        auto expected = effects(*d);
        click.expect(expected, *d);
        status()->setStringValue("stale");
        row->stopButtonAction(nullptr);
        EXPECT_EQ(status()->stringValue(), "stale") << click.name;
        // Compared straight after the click, with no hold and no run of the main loop, so a stop
        // has to take effect before the action returns.
        EXPECT_EQ(effects(*d), expected) << click.name;
    }
}

} // namespace

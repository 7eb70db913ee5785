/*
 * Drives the search controller through scripted typing and worker timing, with the clock, the
 * worker pool and the screen reader replaced by ones the test controls. Typing sets the field and
 * calls search(), advancing the clock lets the typing pause run out, and the pool then holds the
 * worker until a step runs it. A worker asks the scripted engines, and what it hands back reaches
 * the results, the delegate, the spinner and the announcements at the next advance(0). Workers
 * started on their own threads wait in a deque and must be released before they are joined. One
 * test covers order and overtaking with a single engine, the other the mixing of several engines'
 * results.
 */
#include <ui/search/QXSearchController.h>

#include <AppKit/NSAccessibility.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <QXCore/Array+QXCore.h>
#include <SornelCore/SRAnalytics.h>
#include <TavroCore/QXSearchEngine.h>
#include <TavroCore/QXSearchResult.h>
#include <testing/HeldWorkerPool.h>
#include <testing/ManualClock.h>
#include <testing/RecordingAssistiveTechnology.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using platform::testing::advance;
using platform::testing::HeldWorkerPool;
using platform::testing::ManualClock;
using platform::testing::RecordingAssistiveTechnology;

namespace {

// An engine that answers `count` results titled "<name> <query> <n>". When it holds its
// calls, each waits until the test releases it.
class ScriptedEngine final : public QXSearchEngine {
public:
    ScriptedEngine(std::string name, std::size_t count) : QXSearchEngine(name, name), count(count) {}

    // Runs on a worker's thread. The query is recorded before the wait, so the test can tell from
    // queries() that the worker has got this far. Waiting gives up the mutex, which leaves
    // queries(), releaseOne() and further searches free to go on.
    std::vector<std::shared_ptr<QXSearchResult>> search(const std::string& text) override {
        std::unique_lock lock(_mutex);
        _queries.push_back(text);
        if (holdsCalls) {
            // Held calls are numbered as they arrive and go on once _released reaches their
            // number: with calls 1 and 2 waiting, one release frees call 1 only. This is what
            // makes "finish" end the oldest search first.
            auto ticket = ++_heldCalls;
            _changed.wait(lock, [&] { return !holdsCalls || _released >= ticket; });
        }
        std::vector<std::shared_ptr<QXSearchResult>> results;
        for (std::size_t i = 1; i <= count; ++i)
            results.push_back(std::make_shared<QXSearchResult>(fmt::format("{} {} {}", name(), text, i),
                                                               URL::fromString("https://site.test/" + text)));
        return results;
    }
    // Wakes all waiters, since only the one whose number has come up may go on. The count is never
    // reset, so a release made with no call waiting lets a later held call pass.
    void releaseOne() {
        std::lock_guard lock(_mutex);
        ++_released;
        _changed.notify_all();
    }
    // Returns a copy made under the lock, because a worker may be adding to the list meanwhile.
    std::vector<std::string> queries() const {
        std::lock_guard lock(_mutex);
        return _queries;
    }

    std::size_t count;
    // Atomic because the test sets it without taking the mutex while a worker may be reading it.
    // Clearing it wakes nobody by itself; a waiting call notices at the next releaseOne().
    std::atomic<bool> holdsCalls = false;

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::string> _queries;
    std::size_t _heldCalls = 0;
    std::size_t _released = 0;
};

class RecordingDelegate final : public QXSearchControllerDelegate {
public:
    // Reads the size during the call itself, so an entry of 2 also proves that the results were
    // stored before the delegate was told.
    void searchControllerDidUpdateResults(QXSearchController& controller) override {
        updates.push_back(controller.searchResults().size());
    }
    std::vector<std::size_t> updates; // the number of results at each call
};

std::vector<std::string> titles(const std::vector<std::shared_ptr<QXSearchResult>>& results) {
    std::vector<std::string> out;
    for (auto& r : results)
        out.push_back(r->title);
    return out;
}

// Counts in the shared analytics object, which outlives a fixture, so only the difference between
// two calls says something about one scenario.
std::size_t usageEvents() {
    auto events = SRAnalytics::shared()->reportedEvents();
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), "tavro.search"));
}

// Owns the controller with the views it is wired to, and the replaced globals. A test must put its
// engines into the engines member as well as register them with QXSearchEngine, as releasing goes
// through that member.
struct SearchControllerFixture {
    SearchControllerFixture() {
        ManualClock::install();
        pool = HeldWorkerPool::install();
        screenReader = RecordingAssistiveTechnology::install();
        window->makeKeyAndOrderFront();
        controller->searchField = field;
        controller->progressIndicator = spinner;
        controller->searchFieldTrailingConstant = trailing;
        controller->setDelegate(delegate);
    }
    // A test that stops early can leave workers inside their engines. They are let go and joined
    // first, because destroying a joinable std::thread ends the process; only then are the global
    // pool and clock taken away.
    ~SearchControllerFixture() {
        for (auto& e : engines)
            e->holdsCalls = false;
        while (!started.empty())
            finishOldest();
        platform::setGlobalWorkerPool(nullptr);
        platform::Clock::setCurrent(nullptr);
    }

    // Stands for one change of the field: the text is set first, as the controller reads it from
    // there.
    void type(const std::string& text) {
        field->setStringValue(text);
        controller->search(nullptr);
    }
    // The release must come before the join, or the join would wait for a worker that waits for
    // the release. The closing advance(0) runs what the worker handed to the main thread. There
    // must be a started worker, as front() is taken unchecked.
    void finishOldest() {
        for (auto& e : engines)
            e->releaseOne();
        started.front().join();
        started.pop_front();
        advance(0);
    }
    std::vector<std::string> announcements() const {
        std::vector<std::string> texts;
        // A post without a text becomes "?", so it breaks the comparison instead of going
        // unnoticed.
        for (auto& post : screenReader->posts(NSAccessibility::announcementRequested))
            texts.push_back(post.announcement().value_or("?"));
        return texts;
    }

    std::shared_ptr<HeldWorkerPool> pool;
    std::shared_ptr<RecordingAssistiveTechnology> screenReader;
    std::shared_ptr<NSWindow> window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 400, 300));
    std::shared_ptr<NSTextField> field = std::make_shared<NSTextField>();
    std::shared_ptr<NSProgressIndicator> spinner = std::make_shared<NSProgressIndicator>();
    // The controller switches this constant between its two values along with the spinner; the
    // scenarios check both.
    std::shared_ptr<NSLayoutConstraint> trailing = NSLayoutConstraint::constraint(
        field, NSLayoutConstraint::Attribute::trailing, NSLayoutConstraint::Relation::equal, nullptr,
        NSLayoutConstraint::Attribute::trailing, 1, QXSearchController::trailingConstant);
    std::shared_ptr<QXSearchController> controller = std::make_shared<QXSearchController>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::vector<std::shared_ptr<ScriptedEngine>> engines;
    // In starting order, so the front matches the lowest waiting ticket in the engine.
    std::deque<std::thread> started;
};

// Steps: "type:<text>", "wait:<seconds>", "run" (the oldest waiting worker, to its end),
// "runNewest" (the newest waiting worker, out of turn),
// "start" (the oldest waiting worker, held inside its engines), "finish" (the oldest
// started worker ends), and checks "held:<n>", "spinning", "still", "results:<n>".
struct Scenario {
    const char* name;
    std::vector<std::string> steps;
    // A worker reads the field when it starts, not when it is dispatched. One dispatched for "cat"
    // but started after "dog" was typed therefore asks for "dog".
    std::vector<std::string> queries;         // what the engine was asked, in order
    std::vector<std::string> results;         // the controller's results at the end
    // The leading 0 is a call made before any results have arrived; a search that finds nothing
    // adds another, giving {0, 0}.
    std::vector<std::size_t> delegateUpdates; // the number of results at each call
    // One for each search sent to the pool, even if it delivers nothing later. Emptying the field
    // adds none.
    std::size_t usageEvents;
    std::vector<std::string> announcements;
    std::size_t resultsPerSearch = 2;
    bool hasDelegate = true;
};

TEST(SearchController, SearchesAfterTypingPausesAndDeliversOnlyTheNewestSearch) {
    // In the first scenario the last key comes at 0.4 s; 0.49 s later no worker exists, and 0.02 s
    // more takes the pause past 0.5 s, so one appears. The rest hold to one rule: only the search
    // for the newest text may store results, call the delegate, announce or stop the spinner, in
    // whatever order the workers run. Texts are compared without surrounding blanks, so "cat "
    // starts nothing new and " \n" counts as empty. An emptied field waits out the same pause
    // before the results go, which is why "results:2" still holds after 0.49 s.
    std::vector<Scenario> scenarios = {
        {"five keystrokes start one search 0.5 s after the last",
         {"type:h", "wait:0.1", "type:he", "wait:0.1", "type:hel", "wait:0.1", "type:hell", "wait:0.1",
          "type:hello", "wait:0.49", "held:0", "wait:0.02", "held:1", "run"},
         {"hello"},
         {"E hello 1", "E hello 2"},
         {0, 2},
         1,
         {"2 search results"}},
        {"a trailing blank after the search started changes nothing",
         {"type:cat", "wait:0.5", "start", "spinning", "type:cat ", "wait:0.5", "held:0", "finish"},
         {"cat"},
         {"E cat 1", "E cat 2"},
         {0, 2},
         1,
         {"2 search results"}},
        {"emptying the field clears the results, and the running search delivers nothing",
         {"type:cat", "wait:0.5", "run", "type:dog", "wait:0.5", "start", "type:", "wait:0.49", "results:2",
          "wait:0.02", "results:0", "spinning", "finish"},
         {"cat", "dog"},
         {},
         {0, 2, 0},
         2,
         {"2 search results"}},
        {"a dispatched worker overtaken by a new text before it started delivers nothing",
         {"type:cat", "wait:0.5", "held:1", "type:dog", "wait:0.5", "held:2", "run", "results:0", "run"},
         {"dog", "dog"},
         {"E dog 1", "E dog 2"},
         {0, 2},
         2,
         {"2 search results"}},
        {"a worker overtaken before it started and run after the newer one leaves the spinner stopped",
         {"type:cat", "wait:0.5", "type:dog", "wait:0.5", "runNewest", "results:2", "run"},
         {"dog", "dog"},
         {"E dog 1", "E dog 2"},
         {0, 2},
         2,
         {"2 search results"}},
        {"a dispatched worker overtaken by an emptied field before it started delivers nothing",
         {"type:cat", "wait:0.5", "type: \n", "wait:0.5", "held:1", "run"},
         {""},
         {},
         {0},
         1,
         {}},
        {"an older search ending after a newer one leaves the spinner to it",
         {"type:cat", "wait:0.5", "start", "type:dog", "wait:0.5", "start", "finish", "spinning", "results:0",
          "finish"},
         {"cat", "dog"},
         {"E dog 1", "E dog 2"},
         {0, 2},
         2,
         {"2 search results"}},
        {"seven results are announced by number",
         {"type:x", "wait:0.5", "run"},
         {"x"},
         {"E x 1", "E x 2", "E x 3", "E x 4", "E x 5", "E x 6", "E x 7"},
         {0, 7},
         1,
         {"7 search results"},
         7},
        {"no results are announced as such",
         {"type:x", "wait:0.5", "run"},
         {"x"},
         {},
         {0, 0},
         1,
         {"No search results"},
         0},
        {"without a delegate the results are still stored and announced",
         {"type:x", "wait:0.5", "run"},
         {"x"},
         {"E x 1"},
         {},
         1,
         {"1 search results"},
         1,
         false},
    };
    for (auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        // The usage events of earlier scenarios stay recorded.
        auto eventsBefore = usageEvents();
        SearchControllerFixture f;
        auto engine = std::make_shared<ScriptedEngine>("E", s.resultsPerSearch);
        f.engines = {engine};
        // The list of engines is global, so a scenario puts its own in place before the first
        // step.
        QXSearchEngine::setAvailableSearchEngines({engine});
        if (!s.hasDelegate)
            f.controller->setDelegate(nullptr);
        for (auto& step : s.steps) {
            SCOPED_TRACE(step);
            // Only the first colon splits. A step without one is all kind, and "type:" gives an
            // empty argument, which clears the field.
            auto colon = step.find(':');
            auto kind = step.substr(0, colon);
            auto argument = colon == std::string::npos ? std::string() : step.substr(colon + 1);
            if (kind == "type") {
                f.type(argument);
            } else if (kind == "wait") {
                advance(std::stod(argument));
            } else if (kind == "run") {
                // The worker only hands its results over; advance(0) lets the main thread take
                // them in before the next step looks.
                f.pool->runNext();
                advance(0);
            } else if (kind == "runNewest") {
                f.pool->runNewest();
                advance(0);
            } else if (kind == "start") {
                // Both this flag and the count below must be settled before the worker starts, or
                // it could slip through unheld or have its query counted as an old one. The flag
                // stays set, so the scenarios use "run" only before their first "start" and end
                // started workers with "finish".
                engine->holdsCalls = true;
                auto asked = engine->queries().size();
                f.started.push_back(f.pool->startNext());
                // Started means it has read its text and waits inside its engine.
                for (int i = 0; i < 5000 && engine->queries().size() == asked; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (kind == "finish") {
                f.finishOldest();
            } else if (kind == "held") {
                EXPECT_EQ(f.pool->heldCount(), std::stoul(argument));
            } else if (kind == "spinning") {
                // Let the started worker hand its spinner start over first.
                for (int i = 0; i < 1000 && !f.spinner->isAnimating(); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    advance(0);
                }
                EXPECT_TRUE(f.spinner->isAnimating());
                EXPECT_EQ(f.trailing->constant(), QXSearchController::trailingConstantWhileSearching);
            } else if (kind == "results") {
                EXPECT_EQ(f.controller->searchResults().size(), std::stoul(argument));
            } else {
                // FAIL leaves the test at once, so a misspelt step cannot pass as one that did
                // nothing.
                FAIL() << "unknown step";
            }
        }
        EXPECT_EQ(engine->queries(), s.queries);
        EXPECT_EQ(titles(f.controller->searchResults()), s.results);
        EXPECT_EQ(f.delegate->updates, s.hasDelegate ? s.delegateUpdates : std::vector<std::size_t>{});
        EXPECT_EQ(usageEvents() - eventsBefore, s.usageEvents);
        EXPECT_EQ(f.announcements(), s.announcements);
        // Holds for any scenario, however its searches overtook each other: the spinner is still,
        // the field has its full width constant back, and no worker is left waiting.
        EXPECT_FALSE(f.spinner->isAnimating());
        EXPECT_EQ(f.trailing->constant(), QXSearchController::trailingConstant);
        EXPECT_EQ(f.pool->heldCount(), 0u);
    }
}

TEST(SearchController, InterlacesTheEnabledEnginesResultsInEngineOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, bool>> engines; // results, enabled
        std::vector<std::string> expected;
    };
    // Results are taken in rounds, one from each engine that still has some: with three and one, B
    // drops out after the first round and A fills the rest. An engine without results leaves no
    // gap.
    std::vector<Case> cases = {
        {"two and two", {{2, true}, {2, true}}, {"A q 1", "B q 1", "A q 2", "B q 2"}},
        {"three and one", {{3, true}, {1, true}}, {"A q 1", "B q 1", "A q 2", "A q 3"}},
        {"one and three, a third with none",
         {{1, true}, {3, true}, {0, true}},
         {"A q 1", "B q 1", "B q 2", "B q 3"}},
        {"a disabled engine is not asked", {{2, false}, {1, true}}, {"B q 1"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchControllerFixture f;
        std::vector<std::shared_ptr<QXSearchEngine>> list;
        char name = 'A';
        // The letter advances for disabled engines too, so in the last case the only engine asked
        // is B.
        for (auto [count, enabled] : c.engines) {
            auto engine = std::make_shared<ScriptedEngine>(std::string(1, name++), count);
            engine->setIsEnabled(enabled);
            f.engines.push_back(engine);
            list.push_back(engine);
        }
        QXSearchEngine::setAvailableSearchEngines(list);
        f.type("q");
        advance(0.5);
        f.pool->runNext();
        advance(0);
        EXPECT_EQ(titles(f.controller->searchResults()), c.expected);
        // Asking is checked apart from the results: an engine with no results still has to be
        // asked once, a disabled one not at all.
        for (std::size_t i = 0; i < f.engines.size(); ++i)
            EXPECT_EQ(f.engines[i]->queries().size(), c.engines[i].second ? 1u : 0u) << i;
        for (auto& e : f.engines)
            e->setIsEnabled(true);
    }
}

} // namespace

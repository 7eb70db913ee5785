/*
 * Checks the queue controller's mirror of the engine's downloads: its order, which rows are
 * rebound, when it sorts and updates the statistics, and how it dresses the window. Downloads go
 * into the engine, the pending run loop work reports them to the controller, and the tests compare
 * its list with the expected order and with the rows. The manual clock makes the delays exact, and
 * the counting controller shows how many sorts and bindings took place. Sorting key 0 is queue
 * order, 1 the title and 2 the progress; direction 1 is descending.
 */
#include "QueueManagerTestSupport.h"

#include "ui/preferences/QXPreferences+UI.h"

#include <AppKit/NSGlassEffectView.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSVisualEffectView.h>
#include <Foundation/ProcessInfo.h>
#include <Foundation/RunLoop.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/QXViewAnimation.h>
#include <testing/SystemVersion.h>

#include <algorithm>
#include <random>

namespace {

using State = QXDownloader::State;
using Titles = std::vector<std::string>;

// One download of a sorting case, in the engine's queue order.
struct Entry {
    std::string title;
    State state = State::prepared;
    double fraction = 0;
    bool failed = false;
};

// The queue is given in the order of adding, and the expected titles hold both for additions one
// by one and for a whole sort.
struct SortCase {
    const char* name;
    std::vector<Entry> queue;
    std::int64_t sorting;
    std::int64_t direction;
    Titles expected;
};

void PrintTo(const SortCase& c, std::ostream* os) {
    *os << c.name;
}

// Holds each group the progress order tells apart, deliberately not in that order. The failed
// download has no progress and still belongs with the finished ones.
const std::vector<Entry> progressQueue = {{"done", State::finished},
                                          {"failed", State::finished, 0, true},
                                          {"new", State::prepared},
                                          {"r7", State::downloading, 0.7},
                                          {"r2", State::downloading, 0.2}};
const std::vector<Entry> nameQueue = {{"beta"}, {"Alpha"}, {"alpha 2"}};

class Sorting : public QueueManagerTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(Sorting, AdditionsAndAWholeReSortGiveTheSameOrder) {
    const auto& c = GetParam();
    wake();
    // No notification here, so the order comes from placing each addition and not from a whole
    // sort.
    setSorting(c.sorting, c.direction, false);
    for (const auto& e : c.queue)
        add(e.title, e.state, e.fraction, e.failed);
    EXPECT_EQ(titles(), c.expected) << "by additions";
    expectRowsShowTheMirror();

    // From queue order, the setting's notification sorts the whole list the same way.
    setSorting(0, 0);
    // The step back to queue order undoes the sorted list first; otherwise this sort would find
    // its work already done.
    setSorting(c.sorting, c.direction);
    EXPECT_EQ(titles(), c.expected) << "by a re-sort";
    expectRowsShowTheMirror();
}

// Ascending progress runs from prepared through unfinished by fraction to finished, with failures
// ahead of successes: new, 0.2, 0.7, failed, done. An unknown key such as 5 falls back to queue
// order and an unknown direction such as 7 to ascending. Descending is the exact reverse of the
// ascending list.
INSTANTIATE_TEST_SUITE_P(
    QueueManager, Sorting,
    ::testing::Values(
        SortCase{"QueueOrder", {{"c"}, {"a"}, {"b"}}, 0, 0, {"c", "a", "b"}},
        SortCase{"QueueOrderDescending", {{"c"}, {"a"}, {"b"}}, 0, 1, {"b", "a", "c"}},
        SortCase{"AnUnknownSettingIsQueueOrder", {{"c"}, {"a"}, {"b"}}, 5, 0, {"c", "a", "b"}},
        SortCase{"AnUnknownDirectionIsAscending", {{"c"}, {"a"}, {"b"}}, 1, 7, {"a", "b", "c"}},
        SortCase{"NameIgnoresCase", nameQueue, 1, 0, {"Alpha", "alpha 2", "beta"}},
        SortCase{"NameDescending", nameQueue, 1, 1, {"beta", "alpha 2", "Alpha"}},
        SortCase{"AMissingTitleSortsAsEmpty", {{"b"}, {""}, {"a"}}, 1, 0, {"", "a", "b"}},
        SortCase{"NameFoldsCaseBeyondASCII", {{"ÉTÉ"}, {"été 2"}, {"Ça"}}, 1, 0, {"Ça", "ÉTÉ", "été 2"}},
        SortCase{"Progress", progressQueue, 2, 0, {"new", "r2", "r7", "failed", "done"}},
        SortCase{"ProgressDescending", progressQueue, 2, 1, {"done", "failed", "r7", "r2", "new"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueManagerTest, EqualProgressKeepsItsOrderAscendingAndSwapsOnEachDescendingReSort) {
    wake();
    setSorting(2, 0);
    add("first", State::downloading, 0.5);
    add("second", State::downloading, 0.5);
    setSorting(2, 0);
    EXPECT_EQ(titles(), (Titles{"first", "second"}));
    // A descending sort is a stable ascending sort that is then reversed. Equal items keep their
    // order in the first step and are turned round by the second, so every repeat swaps them
    // again.
    setSorting(2, 1);
    EXPECT_EQ(titles(), (Titles{"second", "first"}));
    setSorting(2, 1);
    EXPECT_EQ(titles(), (Titles{"first", "second"}));
    expectRowsShowTheMirror();
}

TEST_F(QueueManagerTest, ADownloadTheEngineNoLongerKnowsKeepsItsPlace) {
    wake();
    setSorting(1, 0);
    add("C");
    auto b = add("B");
    add("A");
    ASSERT_EQ(titles(), (Titles{"A", "B", "C"}));
    engine->removeDownloaders({b}); // its removal has not reached the controller yet
    // The engine has indices for C and A only. B can't be compared by queue position, so it stays
    // in the middle while C and A change places around it.
    setSorting(0, 0);
    EXPECT_EQ(titles(), (Titles{"C", "B", "A"}));
    // Now the waiting removal arrives and takes B out.
    NSRunLoop::main().runPending();
    EXPECT_EQ(titles(), (Titles{"C", "A"}));
    expectRowsShowTheMirror();
}

TEST_F(QueueManagerTest, TheMirrorFillsOnlyFromAdditionsAndRemovalsTouchOnlyTheirRow) {
    auto before = TestDownloader::make();
    engine->addDownloaders({before});
    auto late = QXQueueManagerBase::make<CountingQueueManager>(); // the engine reported it to none yet
    NSRunLoop::main().runPending();
    EXPECT_EQ(late->_downloaders().size(), 1u);
    // Made after the report went out, so it starts empty: a new controller doesn't copy what the
    // engine already holds.
    auto later = QXQueueManagerBase::make<CountingQueueManager>();
    EXPECT_TRUE(later->_downloaders().empty());

    wake();
    auto a = add("a"), b = add("b"), c = add("c");
    EXPECT_EQ(titles(), (Titles{"clip", "a", "b", "c"}));
    list->layoutSubtreeIfNeeded();
    // Forgets the bindings of the first layout, so that what is recorded from here on comes from
    // the removals alone.
    manager->boundItems.clear();
    // Reporting the removal of a download the list doesn't hold must leave the list as it is.
    manager->queueDidRemoveDownloader(TestDownloader::make()); // not in the mirror
    EXPECT_EQ(titles(), (Titles{"clip", "a", "b", "c"}));
    engine->removeDownloaders({b});
    NSRunLoop::main().runPending();
    EXPECT_EQ(titles(), (Titles{"clip", "a", "c"}));
    EXPECT_EQ(list->numberOfItems(0), 3);
    EXPECT_TRUE(manager->boundItems.empty()); // the other rows stay as they are
    expectRowsShowTheMirror();
}

TEST_F(QueueManagerTest, AReSortReloadsOnlyTheRowsWhoseDownloadChanged) {
    wake();
    setSorting(1, 0);
    auto x = add("x"), y = add("y"), z = add("z");
    list->layoutSubtreeIfNeeded();
    manager->boundItems.clear();
    // A sort that ends in the same order must bind nothing, although the notification did arrive.
    setSorting(1, 0); // nothing changes
    list->layoutSubtreeIfNeeded();
    EXPECT_TRUE(manager->boundItems.empty());

    // Titles change without a re-sort; the next one swaps z and x and leaves y.
    z->setCustomTitle("a");
    y->setCustomTitle("m");
    x->setCustomTitle("w");
    // Delivers the title changes. They alter what the rows say but not their order, which waits
    // for the next sort.
    NSRunLoop::main().runPending();
    EXPECT_EQ(titles(), (Titles{"w", "m", "a"}));
    setSorting(1, 0);
    list->layoutSubtreeIfNeeded();
    EXPECT_EQ(titles(), (Titles{"a", "m", "w"}));
    // Sorted because only the set of rows matters, not the order in which they were bound. Row 1
    // is missing since y stays in the middle.
    std::sort(manager->boundItems.begin(), manager->boundItems.end());
    EXPECT_EQ(manager->boundItems, (std::vector<long>{0, 2}));
    expectRowsShowTheMirror();
}

TEST_F(QueueManagerTest, ProgressEventsAreSortedOnceAQuarterSecondAfterTheFirst) {
    wake();
    setSorting(2, 0);
    auto a = add("a", State::downloading, 0.1);
    auto b = add("b", State::downloading, 0.5);
    // Adding the two downloads may have sorted already, so the count starts again here.
    manager->sorts = 0;
    // Fifty events 4 ms apart cover 0.2 s. Odd steps go to a, which ends at 100 + 490 = 590, and
    // even steps to b, which ends at 600.
    for (int i = 1; i <= 50; ++i) {
        (i % 2 ? a : b)->setProgress(100 + 10 * i, 1000);
        platform::testing::advance(0.004);
    }
    // The timer is running and nothing has been sorted yet.
    EXPECT_EQ(manager->sorts, 0);
    EXPECT_TRUE(manager->_rowAnimationTimer());
    // Later events don't push the timer back: had the last one, at 0.196 s, restarted it, the sort
    // would not be due before 0.446 s.
    platform::testing::advance(0.06); // 0.26 s after the first
    EXPECT_EQ(manager->sorts, 1);
    EXPECT_FALSE(manager->_rowAnimationTimer());
    EXPECT_EQ(titles(), (Titles{"a", "b"})); // a at 0.59, b at 0.6
    // Once the timer has fired it is gone, and without new events no second sort follows.
    platform::testing::advance(1);
    EXPECT_EQ(manager->sorts, 1);

    // Under the title order progress can't move a row, so the same stream of events must lead to
    // no sort, however long one waits.
    setSorting(1, 0);
    manager->sorts = 0;
    for (int i = 1; i <= 50; ++i) {
        a->setProgress(600 + i, 1000);
        platform::testing::advance(0.004);
    }
    platform::testing::advance(1);
    EXPECT_EQ(manager->sorts, 0);
}

TEST_F(QueueManagerTest, StateChangesUpdateTheStatisticsAtMostEveryHalfSecond) {
    wake();
    auto d = add("a", State::prepared);
    // Each new statistics text fades in, so the number of animations recorded on the label counts
    // the updates.
    auto count = [&] { return recordedAnimations(*statistics).size(); };
    auto updates = count();
    platform::testing::advance(0.3); // the text fades over, then stays
    EXPECT_EQ(statistics->stringValue(), engine->downloaderStatistics(false));
    // Only 0.3 s after the last update, so this change leaves the text alone.
    d->setState(State::paused);
    NSRunLoop::main().runPending();
    EXPECT_EQ(count(), updates);
    platform::testing::advance(0.3);
    // By now 0.6 s have passed, more than the half second, and the change goes through.
    d->setState(State::prepared);
    NSRunLoop::main().runPending();
    EXPECT_EQ(count(), updates + 1);
    // The clock stands still between advances, so the stored time can be compared exactly.
    EXPECT_EQ(manager->_lastStatisticsUpdate(), Date::now().timeIntervalSinceReferenceDate);
}

// The whole sort, written out plainly: a stable sort with the comparator, then the whole list
// reversed when descending.
std::vector<std::shared_ptr<QXDownloader>> wholeSort(std::vector<std::shared_ptr<QXDownloader>> list,
                                                     std::int64_t sorting, bool descending) {
    auto engine = QXDownloadsController::shared();
    auto title = [](const std::shared_ptr<QXDownloader>& d) {
        auto t = d->metadata().title.value_or("");
        // Lower-cases byte by byte, which is enough for the ASCII names used with it.
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return std::tolower(ch); });
        return t;
    };
    auto first = [&](const std::shared_ptr<QXDownloader>& a, const std::shared_ptr<QXDownloader>& b) {
        if (sorting == 1)
            return title(a) < title(b);
        if (sorting == 2) {
            bool fa = a->state() == State::finished, fb = b->state() == State::finished;
            // When just one of the two is finished, the other goes first: a precedes b exactly if
            // b is the finished one.
            if (fa != fb)
                return fb;
            if (fa) {
                // Among finished downloads a failure precedes a success, and equal outcomes go by
                // title.
                if (bool(a->error()) != bool(b->error()))
                    return bool(a->error());
                return title(a) < title(b);
            }
            bool pa = a->state() == State::prepared, pb = b->state() == State::prepared;
            // A prepared download precedes one that is downloading or paused, whatever their
            // fractions.
            if (pa != pb)
                return pa;
            if (pa)
                return title(a) < title(b);
            return a->progress().fractionCompleted() < b->progress().fractionCompleted();
        }
        // Needs both downloads to be in the engine, as an unknown one has no index to read.
        return *engine->index(a) < *engine->index(b);
    };
    std::stable_sort(list.begin(), list.end(), first);
    if (descending)
        std::reverse(list.begin(), list.end());
    return list;
}

TEST_F(QueueManagerTest, EachAdditionEqualsAWholeSortOfRandomQueuesWithTies) {
    wake();
    // A fixed seed makes the run repeatable, so a failure can be found again by the addition
    // number in its message.
    std::mt19937 random(14);
    // B and b are equal once case is ignored. With six names, four states and few fractions, 40
    // additions are bound to bring many ties, where insertion and sorting could differ.
    const std::vector<std::string> names = {"a", "B", "b", "c", "", "d"};
    const std::vector<State> states = {State::prepared, State::downloading, State::paused, State::finished};
    for (std::int64_t sorting : {0, 1, 2})
        for (std::int64_t direction : {0, 1}) {
            // Each pair of key and direction starts from an empty queue, and the removals must
            // reach the controller before the new settings apply.
            engine->removeDownloaders(engine->downloaders());
            NSRunLoop::main().runPending();
            ASSERT_TRUE(manager->_downloaders().empty());
            setSorting(sorting, direction);
            for (int i = 0; i < 40; ++i) {
                auto before = manager->_downloaders();
                auto state = states[random() % states.size()];
                auto d = add(names[random() % names.size()], state,
                             state == State::finished ? 0 : (random() % 3) / 4.0, random() % 2);
                // The expected list is the controller's previous order with the new download at
                // the end, sorted as a whole. In descending order earlier ties are therefore
                // turned round by every addition, and the controller has to match that too.
                before.push_back(d);
                ASSERT_EQ(manager->_downloaders(), wholeSort(before, sorting, direction == 1))
                    << "sorting " << sorting << ", direction " << direction << ", addition " << i;
            }
            expectRowsShowTheMirror();
        }
}

TEST_F(QueueManagerTest, TheTitleBarBackdropFadesInOverTheTopInset) {
    platform::testing::SystemVersion::install({15, 0, 0});
    auto blur = std::make_shared<NSView>(NSMakeRect(0, 678, 600, 22));
    content->addSubview(blur);
    manager->_titleBarBlurView = blur;
    wake();
    // Thirty rows in one column are far taller than the 660-point scroll view, so the list can
    // really be scrolled.
    for (int i = 0; i < 30; ++i)
        add("d" + std::to_string(i));
    struct Step {
        CGFloat y;
        bool hidden;
        CGFloat alpha;
    };
    // The top inset is 22, so the list rests at -22 with the backdrop hidden. At -11 half the
    // inset is scrolled away: (-11 + 22) / 22 = 0.5. At 40 the quotient is above 1 and is held at
    // 1.
    for (auto step : {Step{-22, true, 1}, Step{-11, false, 0.5}, Step{40, false, 1}, Step{-22, true, 1}}) {
        // Full alpha is restored before each step; the hidden steps expect it back as 1, since
        // hiding doesn't touch it.
        blur->setAlphaValue(1);
        scroll->contentView()->scroll({0, step.y});
        // A scroll made in code isn't a live scroll by the user, so the notification is posted by
        // hand.
        NotificationCenter::defaultCenter().post(NSScrollView::didLiveScrollNotification, scroll);
        NSRunLoop::main().runPending();
        EXPECT_EQ(blur->isHidden(), step.hidden) << step.y;
        EXPECT_DOUBLE_EQ(blur->alphaValue(), step.alpha) << step.y;
    }
}

// The measures that differ between system versions. accessoryHidden also tells whether the add
// button's strip should have moved into glass.
struct Look {
    const char* name;
    OperatingSystemVersion system;
    CGFloat topInset, bottomInset, blurHeight;
    bool accessoryHidden;
};

void PrintTo(const Look& look, std::ostream* os) {
    *os << look.name;
}

class SetUp : public QueueManagerTest, public ::testing::WithParamInterface<Look> {};

TEST_P(SetUp, ConnectsTheListInTheLookOfTheSystem) {
    const auto& look = GetParam();
    platform::testing::SystemVersion::install(look.system);
    // The accessory bar at the bottom: a 32-point bar holding the add button's strip.
    auto accessory = std::make_shared<NSVisualEffectView>(NSMakeRect(0, 0, 600, 40));
    auto strip = std::make_shared<NSView>(NSMakeRect(0, 4, 600, 32));
    accessory->addSubview(strip);
    content->addSubview(accessory);
    // Starts hidden, so on the earlier system the set-up has to show the bar itself.
    accessory->setHidden(true);
    auto blur = std::make_shared<NSView>(NSMakeRect(0, 678, 600, 22));
    auto height = NSLayoutConstraint::constraint(blur, NSLayoutConstraint::Attribute::height,
                                                 NSLayoutConstraint::Relation::equal, nullptr,
                                                 NSLayoutConstraint::Attribute::notAnAttribute, 1, 22);
    // A width constraint goes in ahead of the height one, so the controller must pick the
    // constraint by its attribute and not just take the first.
    blur->addConstraint(NSLayoutConstraint::constraint(
        blur, NSLayoutConstraint::Attribute::width, NSLayoutConstraint::Relation::equal, nullptr,
        NSLayoutConstraint::Attribute::notAnAttribute, 1, 600));
    blur->addConstraint(height);
    content->addSubview(blur);
    // Both scroll view constraints start at 8 and must end at 0: the list then reaches under the
    // bars, and the content insets keep its rows clear of them.
    auto top = NSLayoutConstraint::constraint(scroll, NSLayoutConstraint::Attribute::top,
                                              NSLayoutConstraint::Relation::equal, content,
                                              NSLayoutConstraint::Attribute::top, 1, 8);
    auto bottom = NSLayoutConstraint::constraint(scroll, NSLayoutConstraint::Attribute::bottom,
                                                 NSLayoutConstraint::Relation::equal, accessory,
                                                 NSLayoutConstraint::Attribute::top, 1, 8);
    manager->_accessoryView = accessory;
    manager->_titleBarBlurView = blur;
    manager->_scrollViewTopLayoutConstraint = top;
    manager->_scrollViewBottomLayoutConstraint = bottom;
    wake();
    // A second call must change nothing; a repeated set-up would show below as doubled insets or a
    // further glass view.
    manager->awakeFromNib(); // once only

    EXPECT_FALSE(scroll->automaticallyAdjustsContentInsets());
    EXPECT_EQ(scroll->contentInsets().top, look.topInset);
    EXPECT_EQ(scroll->contentInsets().bottom, look.bottomInset);
    EXPECT_EQ(height->constant(), look.blurHeight);
    EXPECT_EQ(top->constant(), 0);
    EXPECT_EQ(bottom->constant(), 0);
    EXPECT_EQ(accessory->isHidden(), look.accessoryHidden);
    EXPECT_EQ(accessory->blendingMode(), NSVisualEffectView::BlendingMode::withinWindow);
    EXPECT_EQ(accessory->material(), NSVisualEffectView::Material::sidebar);
    // A view added last is the topmost one, so the glass, if made, is the last subview.
    auto glass = std::dynamic_pointer_cast<NSGlassEffectView>(content->subviews().back());
    if (look.accessoryHidden) {
        ASSERT_TRUE(glass);
        // The same strip object moves into the glass, so the button in it keeps working, while the
        // old bar stays hidden.
        EXPECT_EQ(glass->contentView(), strip);
        EXPECT_EQ(glass->cornerRadius(), 16);
        // Ten points from either side leave 600 - 20 = 580. The radius of 16 is half the height of
        // 32, which makes the ends round, and the bottom inset of 52 is that height with 10 above
        // and below.
        EXPECT_EQ(glass->frame(), NSMakeRect(10, 10, 580, 32));
    } else {
        EXPECT_FALSE(glass);
    }
    EXPECT_EQ(list->registeredDraggedTypes(),
              (std::vector{NSPasteboard::PasteboardType::string, NSPasteboard::PasteboardType::url}));
    // The statistics text is faded in, so its final alpha of 0.75 can be read only after the
    // animation has ended.
    platform::testing::advance(1); // the text's fade
    EXPECT_DOUBLE_EQ(statistics->alphaValue(), 0.75);
    EXPECT_EQ(statistics->textColor(), NSColor::textColor());
    EXPECT_EQ(statistics->stringValue(), engine->downloaderStatistics(false));

    // The rows are the download rows.
    add("one");
    // This also proves the row type, since the check casts each visible item to the download row.
    expectRowsShowTheMirror();
}

INSTANTIATE_TEST_SUITE_P(QueueManager, SetUp,
                         ::testing::Values(Look{"BeforeMacOS26", {15, 0, 0}, 22, 28, 22, false},
                                           Look{"MacOS26", {26, 0, 0}, 28, 52, 30, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// Views as values: state kept by place, bindings, the environment, and rebuilds.
#include <SwiftUI/SwiftUI.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/RunLoop.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>
#include <testing/ViewInspector.h>

#include <gtest/gtest.h>

#include <thread>

using namespace SwiftUI;
using platform::testing::NodeQuery;
using platform::testing::ViewInspector;

namespace {

// A list of names that the views follow.
class Names final : public Combine::ObservableObject {
public:
    explicit Names(std::vector<std::string> names) : _names(std::move(names)) {}
    const std::vector<std::string>& names() const { return _names; }
    // Announces the change before the list is replaced, so whoever rebuilt inside the send would
    // still read the old names. Views have to note the change and read names() later, in a
    // scheduled turn or at the next query.
    void setNames(std::vector<std::string> names) {
        objectWillChange().send();
        _names = std::move(names);
    }

private:
    std::vector<std::string> _names;
};

// A row with a counter of its own.
struct Counter final : View {
    explicit Counter(std::string name) : name(std::move(name)) {}
    std::string name;
    // CounterList makes new Counter values whenever its body runs, so this 0 is merely the value
    // for a place seen for the first time. In a place that is already known, the kept count wins.
    State<int> count{0};

    AnyView body() const override {
        // The tests find rows by this text, and it changes with the count: after one tap "b: 0"
        // has become "b: 1".
        return HStack({Text(name + ": " + std::to_string(count.get())), Spacer(),
                       Button([this] { count.set(count.get() + 1); }, Image::systemName("plus"))});
    }
};

struct CounterList final : View {
    explicit CounterList(std::shared_ptr<Names> names) : names(std::move(names)) {}
    ObservedObject<Names> names;

    AnyView body() const override {
        // No id function is given, so the name itself identifies the row. That is why state
        // follows a name through a reorder, and why two equal names share an id.
        return List({ForEach(names->names(), [](const std::string& name) { return Counter(name); })});
    }
};

// Runs one turn of the main loop: what was queued until now.
void runOneTurn() {
    NSRunLoop::main().runPending();
}

} // namespace

struct DeclarativeViewTest : ::testing::Test {
    void SetUp() override { clock = platform::testing::ManualClock::install(); }
    std::shared_ptr<platform::testing::ManualClock> clock;
};

TEST_F(DeclarativeViewTest, StateStaysWithItsRowThroughRebuildsAndReordersAndGoesWithIt) {
    auto names = std::make_shared<Names>(std::vector<std::string>{"a", "b", "c"});
    auto host = std::make_shared<NSHostingView>(CounterList(names));
    ViewInspector view(host);

    // Each tap changes the label, so the second lookup has to ask for "b: 1".
    view.row("b: 0").find({.symbol = "plus"}).tap();
    view.row("b: 1").find({.symbol = "plus"}).tap();
    EXPECT_TRUE(view.contains({.text = "b: 2"}));

    names->setNames({"c", "b", "a"});
    std::vector<std::string> shown;
    for (const auto& row : view.rows())
        shown.push_back(row.find({.kind = "Text"}).text());
    EXPECT_EQ(shown, (std::vector<std::string>{"c: 0", "b: 2", "a: 0"}));

    // A row that leaves takes its state along; coming back, it starts afresh.
    names->setNames({"c", "a"});
    // This query also makes the graph build a list without "b", which is what drops its count.
    // Without a query here both setNames calls would fall into one rebuild, and "b" would not be
    // seen to leave.
    EXPECT_EQ(view.rows().size(), 2u);
    EXPECT_EQ(host->graph()->storedViewCount(), 3u); // the list and its two rows
    names->setNames({"c", "a", "b"});
    EXPECT_TRUE(view.contains({.text = "b: 0"}));
}

TEST_F(DeclarativeViewTest, RepeatedIdsStillGetPlacesOfTheirOwn) {
    auto names = std::make_shared<Names>(std::vector<std::string>{"x", "x"});
    auto host = std::make_shared<NSHostingView>(CounterList(names));
    ViewInspector view(host);
    // Taps the second of two rows that look alike. They have to be told apart by position, and the
    // rows are fetched again afterwards because the tap changes them.
    view.rows().at(1).find({.symbol = "plus"}).tap();
    auto rows = view.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].contains({.text = "x: 0"}));
    EXPECT_TRUE(rows[1].contains({.text = "x: 1"}));
}

namespace {

struct Settings {
    bool enabled = false;
    std::string name;
    int size = 1;
};

// Edits what its bindings lead to.
struct SettingsForm final : View {
    SettingsForm(Binding<bool> enabled, Binding<std::string> name, Binding<int> size)
        : enabled(std::move(enabled)), name(std::move(name)), size(std::move(size)) {}
    Binding<bool> enabled;
    Binding<std::string> name;
    Binding<int> size;

    AnyView body() const override {
        // The tags are the values that the size binding holds: picking "Large" writes 2.
        return VStack({Toggle("Enabled", enabled), TextField("Name", name),
                       Picker("Size", size, {Text("Small").tag(1), Text("Large").tag(2)})});
    }
};

struct SettingsScreen final : View {
    State<Settings> settings;

    AnyView body() const override {
        // One binding to the whole Settings value is narrowed to one binding per field. A write
        // through any of the three changes that field in this screen's state, so the text below is
        // rebuilt from the same value that the form edits.
        auto binding = settings.binding();
        const auto& s = settings.get();
        return VStack(
            {SettingsForm(binding.member(&Settings::enabled), binding.member(&Settings::name),
                          binding.member(&Settings::size)),
             Text(std::string(s.enabled ? "on" : "off") + " " + s.name + " " + std::to_string(s.size))});
    }
};

} // namespace

TEST_F(DeclarativeViewTest, ControlsWriteThroughTheirBindingsIntoTheOwnersState) {
    ViewInspector view(std::make_shared<NSHostingView>(SettingsScreen()));
    // The name is still empty, so the two separating spaces meet: "off" + " " + "" + " " + "1".
    EXPECT_TRUE(view.contains({.text = "off  1"}));

    view.find({.text = "Enabled"}).toggle();
    view.find({.text = "Name"}).type("Ann");
    view.find({.text = "Size"}).pick("Large");
    EXPECT_TRUE(view.contains({.text = "on Ann 2"}));
    // The line names the option whose tag equals the bound value: size 2 shows as "Large".
    EXPECT_EQ(view.find({.text = "Size"}).node()->lineDescription(), "Picker \"Size\" selection: \"Large\"");
    EXPECT_EQ(view.find({.kind = "Toggle"}).node()->lineDescription(), "Toggle \"Enabled\" on");
}

namespace {

struct RowHeight final : View {
    Environment<EnvironmentValues::DefaultMinListRowHeight> height;
    AnyView body() const override { return Text("height " + describe(height.value())); }
};

} // namespace

TEST_F(DeclarativeViewTest, AnEnvironmentValueReachesEverythingInsideAndNothingBeside) {
    ViewInspector view(std::make_shared<NSHostingView>(VStack(
        {VStack({RowHeight()}).environment<EnvironmentValues::DefaultMinListRowHeight>(48), RowHeight()})));
    // One match each: the view within the modified stack reads 48, while its sibling outside reads
    // the default of 0.
    EXPECT_EQ(view.findAll({.text = "height 48"}).size(), 1u);
    EXPECT_EQ(view.findAll({.text = "height 0"}).size(), 1u);
    // The outer stack comes first, so index 1 is the inner one that carries the modifier.
    auto stacks = view.findAll({.kind = "VStack"});
    ASSERT_EQ(stacks.size(), 2u);
    EXPECT_EQ(stacks[1].node()->attribute("defaultMinListRowHeight"), std::optional<std::string>("48"));
}

TEST_F(DeclarativeViewTest, ABurstOfChangesInOneTurnMakesOneRebuild) {
    auto names = std::make_shared<Names>(std::vector<std::string>{"a"});
    auto host = std::make_shared<NSHostingView>(CounterList(names));
    // The first build is itself scheduled work, so it takes a turn before the count reads 1.
    runOneTurn();
    ASSERT_EQ(host->updateCount(), 1u);
    runOneTurn();
    EXPECT_EQ(host->updateCount(), 1u); // nothing changed

    // The lists grow from 2 to 6 names, and nothing is built between them. The one rebuild has to
    // show the last list, hence six rows.
    for (int i = 0; i < 5; ++i)
        names->setNames(std::vector<std::string>(static_cast<std::size_t>(i + 2), "n"));
    runOneTurn();
    EXPECT_EQ(host->updateCount(), 2u);
    EXPECT_EQ(ViewInspector(host).rows().size(), 6u);

    // Changes from another thread reach the main thread and still rebuild once.
    std::thread([&] {
        // The thread sends without touching the names, so it is the announcement alone that causes
        // the rebuild.
        for (int i = 0; i < 5; ++i)
            names->objectWillChange().send();
    }).join();
    // The join proves just that the sends were made. The main loop still has to run before their
    // effect shows.
    EXPECT_TRUE(platform::testing::runMainLoopUntil([&] { return host->updateCount() == 3u; }));
    // One more turn, so that a second rebuild left in the queue would show up in the count.
    runOneTurn();
    EXPECT_EQ(host->updateCount(), 3u);
}

TEST_F(DeclarativeViewTest, AQueryBuildsFirstAndTheScheduledRebuildThenHasNothingToDo) {
    auto names = std::make_shared<Names>(std::vector<std::string>{"a"});
    auto host = std::make_shared<NSHostingView>(CounterList(names));
    ViewInspector view(host);
    names->setNames({"a", "b"});
    // Asking for rows builds at once, with both names. This is the host's first build, so the
    // count is 1 rather than 2.
    EXPECT_EQ(view.rows().size(), 2u);
    EXPECT_EQ(host->updateCount(), 1u);
    // The turn that was scheduled earlier now comes up and finds the host up to date.
    runOneTurn();
    EXPECT_EQ(host->updateCount(), 1u);
}

TEST_F(DeclarativeViewTest, AHostingControllerHostsItsRootViewBeforeAndAfterItsViewLoads) {
    auto controller = std::make_shared<NSHostingController>(Text("first"));
    // Replaces the root view before hostingView() has been asked for, so the controller has to
    // hold on to the latest view and the sizing options until then.
    controller->setRootView(Text("second"));
    controller->setSizingOptions(NSHostingView::minSize);
    auto host = controller->hostingView();
    EXPECT_EQ(host->sizingOptions(), NSHostingView::minSize);
    ViewInspector view(host);
    EXPECT_TRUE(view.contains({.text = "second"}));
    // From here the host exists, and a new root view has to reach that same host.
    controller->setRootView(Text("third"));
    EXPECT_TRUE(view.contains({.text = "third"}));
    EXPECT_FALSE(view.contains({.text = "second"}));
}

// Rebuilds that keep the nodes of unchanged places: what they show and what they do must be
// what a fresh build of the same views would show and do.
#include <SwiftUI/SwiftUI.h>

#include <testing/ManualClock.h>
#include <testing/ViewInspector.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace SwiftUI;
using platform::testing::ViewInspector;

namespace {

// The id identifies the row and the name is what it shows. Ids need not be unique: one case below
// repeats one.
struct Entry {
    int id;
    std::string name;
};

class Model final : public Combine::ObservableObject {
public:
    std::string title = "Inbox";
    bool flag = false;
    int size = 1;
    // The tag of the "Small" option. It equals size at first, so "Small" is selected. Once it is 3
    // while size is still 1, no option matches.
    int smallTag = 1;
    std::vector<Entry> entries{{1, "a"}, {2, "b"}, {3, "c"}};

    // Changes the model as a person's edit would: the views hear of it first.
    void edit(const std::function<void(Model&)>& change) {
        objectWillChange().send();
        change(*this);
    }
};

// A view of its own around one text, so that its modifiers land on the text's node.
struct Caption final : View {
    explicit Caption(std::string text) : text(std::move(text)) {}
    std::string text;
    AnyView body() const override { return Text(text); }
};

struct Panel final : View {
    explicit Panel(std::shared_ptr<Model> model) : model(std::move(model)) {}
    ObservedObject<Model> model;
    Environment<EnvironmentValues::DefaultMinListRowHeight> height;

    AnyView body() const override {
        // The closures below hold the model itself and not this Panel, which is a passing value
        // that may be gone when a control is used.
        auto shared = model.object();
        // The setter goes through edit(), so a write from the control announces itself like any
        // other change. A plain assignment would leave the views unaware of it.
        Binding<bool> flag([shared] { return shared->flag; },
                           [shared](bool on) { shared->edit([&](Model& m) { m.flag = on; }); });
        Binding<int> size([shared] { return shared->size; },
                          [shared](int value) { shared->edit([&](Model& m) { m.size = value; }); });
        // A local collection: the list must not need it once the body has returned.
        std::vector<std::string> marks;
        for (const auto& entry : shared->entries)
            marks.push_back(entry.name + "!");
        // The flag also picks the font here and the padding at the end, so changing it has to
        // update nodes other than the toggle.
        return VStack({Text(shared->title).font(shared->flag ? Font::headline() : Font::body()),
                       Toggle("Flag", flag),
                       Picker("Size", size, {Text("Small").tag(shared->smallTag), Text("Large").tag(2)}),
                       List({ForEach(
                           shared->entries, [](const Entry& entry) { return entry.id; },
                           [shared](const Entry& entry) {
                               // Removes by position, which changes as entries before it go.
                               std::size_t index = 0;
                               // Ends because the entry comes from this same list. With a repeated
                               // id it stops at the first match: in the ids 1, 2, 3, 2 the last
                               // row gets index 1.
                               while (shared->entries[index].id != entry.id)
                                   ++index;
                               return HStack({Text(entry.name), Spacer(),
                                              Button(
                                                  [shared, index] {
                                                      // The index is fixed when the row is built. After an
                                                      // earlier entry goes it is out of date, so a rebuild
                                                      // has to replace this action even in a row that
                                                      // looks the same.
                                                      shared->edit([&](Model& m) {
                                                          m.entries.erase(m.entries.begin() +
                                                                          static_cast<std::ptrdiff_t>(index));
                                                      });
                                                  },
                                                  Image::systemName("xmark"))
                                                  .buttonStyle(ButtonStyle::borderless)});
                           })}),
                       HStack({ForEach(marks, [](const std::string& mark) { return Text(mark); })}),
                       AnyView(Caption("height " + describe(height.value()))).padding(shared->flag ? 8 : 4)});
    }
};

// An environment that sets nothing but the row height, so two of them differ in that value alone.
EnvironmentValues withHeight(double height) {
    EnvironmentValues environment;
    environment.set<EnvironmentValues::DefaultMinListRowHeight>(height);
    return environment;
}

} // namespace

struct RebuildTest : ::testing::Test {
    void SetUp() override { platform::testing::ManualClock::install(); }
};

TEST_F(RebuildTest, ARebuildShowsWhatAFreshBuildOfTheSameViewsShows) {
    struct Case {
        const char* name;
        std::function<void(Model&)> change;
        // 0 leaves the environment as it was; another value is set on the host after its first
        // build.
        double height = 0;
    };
    // The cases cover changed content, rows that come, go or move, a repeated id, changed
    // modifiers and tags, and a change that comes from the environment alone.
    const std::vector<Case> cases{
        {"retitled", [](Model& m) { m.title = "Outbox"; }},
        {"one entry renamed", [](Model& m) { m.entries[1].name = "bee"; }},
        {"one entry appended",
         [](Model& m) {
             m.entries.push_back({4, "d"});
         }},
        {"the first entry removed", [](Model& m) { m.entries.erase(m.entries.begin()); }},
        {"the entries reversed", [](Model& m) { std::reverse(m.entries.begin(), m.entries.end()); }},
        {"the last entry moved first",
         [](Model& m) { std::rotate(m.entries.begin(), m.entries.end() - 1, m.entries.end()); }},
        {"an id repeated",
         [](Model& m) {
             m.entries.push_back({2, "b"});
         }},
        {"flag and size",
         [](Model& m) {
             m.flag = true;
             m.size = 2;
         }},
        {"an option retagged", [](Model& m) { m.smallTag = 3; }},
        {"the environment", [](Model&) {}, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = std::make_shared<Model>();
        auto host = std::make_shared<NSHostingView>(Panel(model), withHeight(0));
        // Builds once before the change. Otherwise the host's first build would already see the
        // new model, and nothing would be rebuilt.
        host->updateIfNeeded();
        model->edit(c.change);
        if (c.height)
            host->graph()->setEnvironment(withHeight(c.height));

        // Built straight from the changed model and the final height, so it has no earlier nodes
        // to keep and can serve as the measure.
        auto fresh = std::make_shared<NSHostingView>(Panel(model), withHeight(c.height));
        EXPECT_EQ(host->treeDescription(), fresh->treeDescription()) << host->treeDescription();
        // One build before the change and one after. In the environment case the model's
        // announcement and the new environment have to share that second build.
        EXPECT_EQ(host->updateCount(), 2u);
    }
}

TEST_F(RebuildTest, KeptNodesActThroughTheLatestBuildsBindingsAndActions) {
    auto first = std::make_shared<Model>();
    auto host = std::make_shared<NSHostingView>(Panel(first));
    ViewInspector view(host);
    auto before = host->treeDescription();

    // Another model that looks the same: every node stays, yet the controls are the new ones.
    auto toggle = view.find({.text = "Flag"}).node();
    auto second = std::make_shared<Model>();
    host->setRootView(Panel(second));
    EXPECT_EQ(host->treeDescription(), before);
    // Compares the nodes themselves: the toggle was kept, not replaced by an equal one.
    EXPECT_EQ(view.find({.text = "Flag"}).node(), toggle);
    view.find({.text = "Flag"}).toggle();
    view.find({.text = "Size"}).pick("Large");
    // The writes must land in the second model. A kept node that still held its old bindings would
    // have changed the first one instead.
    EXPECT_TRUE(second->flag);
    EXPECT_EQ(second->size, 2);
    EXPECT_FALSE(first->flag);
    EXPECT_EQ(first->size, 1);

    // Once "a" goes, "c" is the second entry; its kept button must remove the second, not the third.
    auto rowC = view.row("c").node();
    // "c" was built with index 2. With "a" gone the list is "b", "c", and the right index is 1;
    // the old 2 would now be the end position, which erase must not be given.
    view.row("a").find({.symbol = "xmark"}).tap();
    EXPECT_EQ(view.row("c").node(), rowC);
    view.row("c").find({.symbol = "xmark"}).tap();
    ASSERT_EQ(second->entries.size(), 1u);
    // Removing index 1 from "b", "c" leaves "b".
    EXPECT_EQ(second->entries[0].name, "b");
    EXPECT_EQ(view.rows().size(), 1u);
}

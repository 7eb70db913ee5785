// AppKit views inside declarative ones: made once per place, updated at every build,
// dismantled when the place goes; identities, toolbars and the frame limits of sheets.
#include <SwiftUI/NSViewRepresentable.h>
#include <SwiftUI/SwiftUI.h>

#include <AppKit/NSWindow.h>
#include <testing/ManualClock.h>
#include <testing/ScriptedPresenter.h>
#include <testing/ViewInspector.h>

#include <gtest/gtest.h>

using namespace SwiftUI;
using platform::testing::ViewInspector;

namespace {

// What happened to the AppKit views of the tests, in order.
std::vector<std::string>& events() {
    // One list for the whole program, so it outlives a test. SetUp clears it, or the exact
    // comparisons would see events from earlier tests.
    static std::vector<std::string> list;
    return list;
}

class Model final : public Combine::ObservableObject {
public:
    std::string identity = "one";
    std::string value = "v1";
    bool shown = true;
    bool other = false;
    // Sends first and edits second, as the views expect. Changing a field directly would not lead
    // to a rebuild.
    void change(std::function<void(Model&)> edit) {
        objectWillChange().send();
        edit(*this);
    }
};

struct Tagged final : NSViewRepresentable<NSView> {
    explicit Tagged(std::string value) : value(std::move(value)) {}
    std::string value;
    std::shared_ptr<NSView> makeNSView(Context&) const override {
        events().push_back("make " + value);
        return std::make_shared<NSView>();
    }
    void updateNSView(NSView& view, Context&) const override {
        events().push_back("update " + value);
        // Leaves the latest value on the AppKit view, where dismantleNSView can read it back.
        view.setIdentifier(value);
    }
    void dismantleNSView(NSView& view, const std::shared_ptr<void>&) const override {
        // Reports what the view was last given and not this struct's value, so "dismantle v2"
        // shows that the update to v2 reached the very view that is going.
        events().push_back("dismantle " + view.identifier());
    }
};

// Another representable view, that may stand where a Tagged one stood.
struct Other final : NSViewRepresentable<NSView> {
    // Other does not override the dismantling, so its going adds no event to the list.
    std::shared_ptr<NSView> makeNSView(Context&) const override {
        events().push_back("make other");
        return std::make_shared<NSView>();
    }
    void updateNSView(NSView&, Context&) const override { events().push_back("update other"); }
};

struct Screen final : View {
    explicit Screen(std::shared_ptr<Model> model) : model(std::move(model)) {}
    ObservedObject<Model> model;
    AnyView body() const override {
        if (!model->shown)
            return Text("nothing");
        // Both branches become AnyView so that the two types can stand in the same place.
        auto shown = model->other ? AnyView(Other()) : AnyView(Tagged(model->value));
        // The identity is part of the place: a new one ends the old place even though type and
        // value are unchanged.
        return VStack({Text("above"), std::move(shown).id(AnyHashable(model->identity))});
    }
};

struct RepresentableTest : ::testing::Test {
    void SetUp() override {
        platform::testing::ManualClock::install();
        events().clear();
        window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 400, 300));
        // The model is a member with an initializer, so it exists before SetUp runs.
        host = std::make_shared<NSHostingView>(Screen(model));
        host->setFrame(NSMakeRect(0, 0, 400, 300));
        window->setContentView(host);
    }
    std::shared_ptr<Model> model = std::make_shared<Model>();
    std::shared_ptr<NSWindow> window;
    std::shared_ptr<NSHostingView> host;
};

TEST_F(RepresentableTest, MakesOnceUpdatesEveryBuildAndDismantlesWhenThePlaceGoes) {
    // Asking for the tree builds what is due, which is when the AppKit views are made and updated.
    host->tree();
    EXPECT_EQ(events(), (std::vector<std::string>{"make v1", "update v1"}));
    ASSERT_EQ(host->subviews().size(), 1u);
    auto shown = host->subviews()[0];
    EXPECT_EQ(shown->frame(), NSMakeRect(0, 0, 400, 300));
    ViewInspector view(host);
    auto node = view.find({.kind = "NSView"}).node();

    // The rebuild keeps the node, which shows the same, and still updates its AppKit view.
    model->change([](Model& m) { m.value = "v2"; });
    host->tree();
    EXPECT_EQ(events().back(), "update v2");
    EXPECT_EQ(view.find({.kind = "NSView"}).node(), node);
    EXPECT_EQ(host->subviews()[0], shown); // the same AppKit view

    // The body now returns a lone text, so the place of the representable view is gone.
    model->change([](Model& m) { m.shown = false; });
    host->tree();
    EXPECT_EQ(events().back(), "dismantle v2");
    EXPECT_TRUE(host->subviews().empty());
}

TEST_F(RepresentableTest, ANewIdentityMakesANewView) {
    host->tree();
    auto first = host->subviews().at(0);
    model->change([](Model& m) { m.identity = "two"; });
    host->tree();
    // The value is still "v1", so just the order tells the two views apart: the new place makes
    // and updates its view before the old one is dismantled.
    EXPECT_EQ(events(),
              (std::vector<std::string>{"make v1", "update v1", "make v1", "update v1", "dismantle v1"}));
    ASSERT_EQ(host->subviews().size(), 1u);
    EXPECT_NE(host->subviews()[0], first);
}

TEST_F(RepresentableTest, ARepresentableViewOfAnotherTypeAtThePlaceMakesItsOwnView) {
    host->tree();
    auto first = host->subviews().at(0);
    model->change([](Model& m) { m.other = true; });
    host->tree();
    // Unlike with a new identity, the place stays the same here, so the old view is dismantled
    // before the other type makes its own. "v1" is read from the old view's identifier.
    EXPECT_EQ(events(), (std::vector<std::string>{"make v1", "update v1", "dismantle v1", "make other",
                                                  "update other"}));
    ASSERT_EQ(host->subviews().size(), 1u);
    EXPECT_NE(host->subviews()[0], first);
}

TEST_F(RepresentableTest, TheHostGoingDismantlesItsViews) {
    host->tree();
    // The window and the fixture both hold the host, so both have to let go before it is
    // destroyed.
    window->setContentView(nullptr);
    host.reset();
    EXPECT_EQ(events().back(), "dismantle v1");
}

// A sheet's content that asks for a large minimum and to be resizable, with a Done item.
struct Large final : View {
    Environment<EnvironmentValues::Dismiss> dismiss;
    AnyView body() const override {
        // Takes the dismiss value out of the environment while the body runs, so the button's
        // closure keeps a copy and not this view.
        auto close = dismiss.value();
        return AnyView(Text("content"))
            .frame(Frame{
                .minWidth = 800, .maxWidth = Frame::infinity, .minHeight = 700, .maxHeight = Frame::infinity})
            .windowResizeBehavior(WindowResizeBehavior::enabled)
            .toolbar({ToolbarItem(ToolbarItemPlacement::confirmationAction,
                                  Button("Done", [close] { close(); }))});
    }
};

struct Opener final : View {
    // Starts as true, so the first build presents the sheet without a tap.
    State<bool> open{true};
    AnyView body() const override {
        return AnyView(Text(open.get() ? "open" : "closed")).sheet(open.binding(), [] {
            return AnyView(Large());
        });
    }
};

TEST(SheetLimits, ASheetIsAtLeastAsLargeAsItsContentAsksAndItsToolbarItemCloses) {
    platform::testing::ManualClock::install();
    auto presenter = platform::testing::ScriptedPresenter::install();
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 400, 300));
    auto host = std::make_shared<NSHostingView>(Opener());
    window->setContentView(host);
    ViewInspector view(host);
    host->tree();
    auto sheet = view.sheet();
    ASSERT_TRUE(sheet);
    auto sheetWindow = window->attachedSheet();
    // The parent window is just 400 by 300, so the 800 by 700 has to come from the content's
    // minimum frame.
    EXPECT_EQ(sheetWindow->contentMinSize(), (NSSize{800, 700}));
    EXPECT_EQ(sheetWindow->frame().size, (NSSize{800, 700}));
    EXPECT_TRUE(sheetWindow->styleMask() & NSWindowStyleMaskResizable);
    auto item = sheet->find({.kind = "ToolbarItem"});
    EXPECT_EQ(item.node()->attribute("placement"), "confirmationAction");
    // The toolbar item's button closes the sheet through dismiss, which sets open to false; the
    // parent's text then reads "closed".
    item.find({.text = "Done"}).tap();
    EXPECT_TRUE(view.contains({.text = "closed"}));
    EXPECT_FALSE(window->attachedSheet());
}

} // namespace

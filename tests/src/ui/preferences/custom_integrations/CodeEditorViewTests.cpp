// The code editor sheet: its text view bound to the integration's code, both ways.
#include "ui/preferences/custom_integrations/CodeEditorView.h"
#include "ui/preferences/custom_integrations/CustomIntegrationEditorTextView.h"
#include "ui/preferences/custom_integrations/JavaScriptLanguage.h"
#include "ui/preferences/custom_integrations/LineNumberRulerView.h"

#include <AppKit/NSEvent.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSLayoutManager.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSWindow.h>
#include <SwiftUI/NSHostingView.h>
#include <testing/ManualClock.h>
#include <testing/SystemVersion.h>
#include <testing/ViewInspector.h>

#include <gtest/gtest.h>

namespace {

std::shared_ptr<CustomIntegration> integration(std::string identifier, std::string code) {
    auto made = std::make_shared<CustomIntegration>(std::move(identifier), "Name", "", JSON::object());
    made->setCode(std::move(code));
    return made;
}

struct CodeEditorTest : ::testing::Test {
    void SetUp() override {
        platform::testing::ManualClock::install();
        window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 900, 800));
        host = std::make_shared<NSHostingView>(CodeEditorView(edited));
        host->setFrame(NSMakeRect(0, 0, 900, 800));
        window->setContentView(host);
        host->tree();
        // Subscribed after the first build, so changeCount starts at zero and covers just what a
        // test does to the integration.
        changes = edited->objectWillChange().sink([this] { ++changeCount; });
    }
    std::shared_ptr<NSScrollView> scrollView() const {
        return host->subviews().empty() ? nullptr
                                        : std::dynamic_pointer_cast<NSScrollView>(host->subviews()[0]);
    }
    // Looked up afresh on every call, because showing another integration replaces the view. A
    // test that needs the earlier view must keep its own pointer.
    std::shared_ptr<NSTextView> textView() const {
        auto scroll = scrollView();
        return scroll ? std::dynamic_pointer_cast<NSTextView>(scroll->documentView()) : nullptr;
    }
    // Colours are temporary attributes of the layout manager, not part of the text. Plain code has
    // no run, so the count is the number of coloured pieces: "return 1;" gives 1.
    std::size_t coloured() const {
        return textView()->layoutManager()->temporaryAttributeRuns().runs().size();
    }

    std::shared_ptr<CustomIntegration> edited = integration("A", "return 1;");
    std::shared_ptr<NSWindow> window;
    std::shared_ptr<NSHostingView> host;
    // Owns the subscription. Being declared after edited and host, it is destroyed before them, so
    // its callback cannot run while they are torn down.
    Combine::AnyCancellable changes;
    int changeCount = 0;
};

TEST_F(CodeEditorTest, ShowsTheCodeInAMonospacedColouredViewWithLineNumbers) {
    auto view = textView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->string(), "return 1;");
    EXPECT_EQ(view->font(), NSFont::monospacedSystemFont(13, NSFont::Weight::regular));
    EXPECT_FALSE(view->isAutomaticQuoteSubstitutionEnabled());
    EXPECT_EQ(scrollView()->borderType(), NSBorderType::bezelBorder);
    EXPECT_TRUE(std::dynamic_pointer_cast<LineNumberRulerView>(scrollView()->verticalRulerView()));
    EXPECT_TRUE(scrollView()->hasVerticalRuler() && scrollView()->rulersVisible());
    EXPECT_EQ(coloured(), 1u); // "return"
    EXPECT_EQ(CustomIntegrationEditorTextViewObserver::shared()->_handlers.count(view.get()), 1u);
}

TEST_F(CodeEditorTest, TypingGoesIntoTheCodeAtOnceAndQuotesStayStraight) {
    auto view = textView();
    // The text "return 1;" has nine characters, so an empty selection at 9 puts the caret at the
    // end.
    view->setSelectedRange({9, 0});
    view->keyDown(NSEvent::keyEvent(NSEvent::EventType::keyDown, "\"", 39));
    EXPECT_EQ(edited->code(), "return 1;\"");
    // The first quote came as a key event and this text is inserted directly; both routes must
    // reach the code with straight quotes, as curly ones would not delimit a JavaScript string.
    view->insertText("s\"");
    EXPECT_EQ(edited->code(), "return 1;\"s\"");
    EXPECT_EQ(coloured(), 2u); // and the new string is coloured
    EXPECT_TRUE(scrollView()->verticalRulerView()->needsDisplay());
    host->tree(); // the rebuild that the change asked for leaves the view as it is
    // The caret was at 9, one typed quote and two inserted characters move it to 12, and a rebuild
    // that set the text again could lose that position.
    EXPECT_EQ(view->selectedRange(), NSMakeRange(12, 0));
    EXPECT_EQ(textView(), view);
}

TEST_F(CodeEditorTest, AnOutsideChangeReplacesTheTextRecoloursAndIsNotWrittenBack) {
    auto view = textView();
    auto ruler = scrollView()->verticalRulerView();
    // Marks the ruler as drawn, so that needsDisplay() below can be true only because of the new
    // text.
    ruler->recordDisplay();
    edited->setCode("var a = \"s\";\n// done");
    host->tree();
    EXPECT_EQ(view->string(), "var a = \"s\";\n// done");
    EXPECT_TRUE(ruler->needsDisplay());
    // The keyword var, the string "s" and the comment are coloured; the name, the equals sign and
    // the semicolon stay plain.
    EXPECT_EQ(coloured(), 3u);
    // Replacing the view's text must not be taken for typing: writing it back would announce a
    // second change and ask for yet another rebuild.
    EXPECT_EQ(changeCount, 1); // the outside change alone
}

TEST_F(CodeEditorTest, AnEqualUpdateKeepsSelectionAndScroll) {
    std::string code;
    // Two hundred lines make the document taller than the view, so there is room to scroll down to
    // 500.
    for (int i = 0; i < 200; ++i)
        code += "return " + std::to_string(i) + ";\n";
    edited->setCode(code);
    host->tree();
    auto view = textView();
    view->setSelectedRange({20, 5});
    scrollView()->contentView()->scroll({0, 500});
    // The position is read back instead of assumed to be 500, as the clip view may adjust the
    // requested point.
    auto scrolled = scrollView()->contentView()->bounds().origin;
    edited->setCode(code); // asks for a rebuild with the same code
    host->tree();
    EXPECT_EQ(view->selectedRange(), NSMakeRange(20, 5));
    EXPECT_EQ(scrollView()->contentView()->bounds().origin, scrolled);
}

TEST_F(CodeEditorTest, AnotherIntegrationGetsANewTextViewAndTheOldOneLetsGo) {
    auto first = textView();
    auto other = integration("B", "// other");
    // The same host gets a view for a different integration. Keeping the old text view would leave
    // its typing bound to the code of the first one.
    host->setRootView(CodeEditorView(other));
    host->tree();
    auto second = textView();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->string(), "// other");
    EXPECT_EQ(coloured(), 1u);
    // A reference to the live map, so the counts below, including the one after the host is gone,
    // see later removals. The keys are raw pointers; first and second keep both views alive, so
    // neither address can be reused meanwhile.
    const auto& handlers = CustomIntegrationEditorTextViewObserver::shared()->_handlers;
    EXPECT_EQ(handlers.count(first.get()), 0u);
    EXPECT_EQ(handlers.count(second.get()), 1u);
    // The old view, dismantled, no longer writes into its integration.
    first->insertText("x");
    EXPECT_EQ(edited->code(), "return 1;");
    second->insertText("!");
    EXPECT_EQ(other->code(), "// other!");

    // The window and host both own the hosting view, so both must let go before it is dismantled.
    // The test still holds second, which shows that dismantling removes the handler, not the end
    // of the text view.
    window->setContentView(nullptr);
    host.reset();
    EXPECT_EQ(handlers.count(second.get()), 0u);
}

TEST(CodeEditorSheet, LetsItselfBeResizedBeyondItsMinimumFromMacOS15) {
    struct Case {
        OperatingSystemVersion version;
        bool resizable;
    };
    for (auto c : std::vector<Case>{{{14, 6, 0}, false}, {{15, 0, 0}, true}}) {
        // The version has to be installed before the view is built, since the choice of resize
        // behaviour is made while building.
        platform::testing::SystemVersion::install(c.version);
        auto host = std::make_shared<NSHostingView>(CodeEditorView(integration("A", "")));
        auto editor = platform::testing::ViewInspector(host).find({.kind = "NSView"});
        // The minimum size applies on both versions; just the ability to grow beyond it depends on
        // the system.
        EXPECT_EQ(editor.node()->frameLimits()->minWidth, 800);
        EXPECT_EQ(editor.node()->frameLimits()->minHeight, 700);
        EXPECT_EQ(host->treeDescription().find("windowResizeBehavior: enabled") != std::string::npos,
                  c.resizable);
        EXPECT_TRUE(platform::testing::ViewInspector(host).contains({.text = "Done"}));
    }
}

} // namespace

/*
 * Loads real pages from a local test site into the extraction window and checks what the window
 * lists and shows. The fixture loads the shared controller's window before each test and closes it
 * afterwards. One test follows a page's video, images and subtitles into the toolbar badges and
 * the link list; the other walks through a history of loads, key presses and a redirect. Loading
 * runs on the main loop, so checks come after a wait for the expected state and then for the page
 * to settle.
 */
#include <ui/guided_extraction/QXGuidedExtractionWindowController.h>

#include <AppKit/NSEvent.h>
#include <Foundation/UserDefaults.h>
#include <TavroCore/UGECore.h>
#include <testing/LoopbackSite.h>
#include <testing/MainLoopWait.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

namespace {

using Controller = QXGuidedExtractionWindowController;
using platform::testing::LoopbackSite;
using platform::testing::runMainLoopUntil;

const std::string webVTT = "WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n";

struct ExtractionPageTest : ::testing::Test {
    void SetUp() override {
        presenter = platform::testing::ScriptedPresenter::install();
        UserDefaults::standard()->set(PropertyListValue(true), "QXGuidedExtractionFirstRun_D3_b2");
        controller = Controller::shared();
        // Asking for the window loads it, and the helpers below read controls that belong to the
        // loaded window.
        controller->window();
    }
    void TearDown() override {
        // Reads the stored pointer because shared() would create a controller just to close it.
        // Without the close, the next test would get this window with its results and history.
        if (Controller::_shared)
            Controller::_shared->close();
    }
    bool loading() const { return controller->_spinningProgressIndicator->isAnimating(); }
    // Waits until the page has finished and what it loaded has been sorted.
    bool settle() {
        // Returns true at once if nothing is animating, so a caller whose load starts later must
        // first wait for a sign of it, as the navigation test does with the current URL.
        bool ended = runMainLoopUntil([&] { return !loading(); }, 30);
        // The condition is never true, so this simply runs the main loop for 0.3 seconds; its
        // result does not count as a failure.
        runMainLoopUntil([] { return false; }, 0.3);
        return ended;
    }
    std::string address() const { return controller->_addressTextField->stringValue(); }
    // Segment 0 is back and segment 1 is forward.
    bool canGo(int segment) const {
        return controller->_navigationSegmentedControl->isEnabledForSegment(segment);
    }
    void press(const std::string& characters) {
        // The event goes straight to the controller, so the test does not depend on which view has
        // the focus.
        controller->keyDown(
            NSEvent::keyEvent(NSEvent::EventType::keyDown, characters, 0, NSEventModifierFlags::command()));
    }

    LoopbackSite site;
    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
    std::shared_ptr<Controller> controller;
};

TEST_F(ExtractionPageTest, APageListsItsVideoWithItsSizeAndCountsImagesAndSubtitles) {
    // 64 * 1024 * 1024 is 67,108,864 bytes, far above the 1,048,576 that the site may send before
    // the test fails. The size must therefore be learned without fetching the whole video.
    constexpr std::size_t videoSize = 64u * 1024 * 1024;
    site.serve("/page.html", "text/html",
               "<html><head><title>Clip</title></head><body>"
               "<video src=\"/video.mp4\"><track kind=\"subtitles\" src=\"/subs.vtt\"></video>"
               "<img src=\"/a.png\"><img src=\"/b.jpg\"></body></html>");
    LoopbackSite::Answer video;
    video.contentType = "video/mp4";
    video.generatedSize = videoSize;
    site.serve("/video.mp4", video);
    site.serve("/a.png", "image/png", std::string(300, 'p'));
    site.serve("/b.jpg", "image/jpeg", std::string(500, 'j'));
    site.serve("/subs.vtt", "text/vtt", webVTT);

    Controller::openURLInUserGuidedExtraction(site.url("/page.html"));
    // The three results may arrive in any order, so the wait ends when all badges are right at the
    // same moment.
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            return controller->_extractedSubtitleItemsToolbarButton->badge() == 1 &&
                   controller->_extractedImageItemsToolbarButton->badge() == 2 &&
                   controller->_extractedLinksToolbarButton->badge() == 1;
        },
        30));
    ASSERT_TRUE(settle());
    const auto& listed = controller->_linksController->content();
    ASSERT_EQ(listed.size(), 1u);
    auto item = std::dynamic_pointer_cast<UGEResourceProcessor::DirectDownloadItem>(listed[0]);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->url(), site.url("/video.mp4"));
    EXPECT_EQ(item->size(), static_cast<std::int64_t>(videoSize));
    // The badges are read again after settling, which catches an item that is counted twice late
    // in the load.
    EXPECT_EQ(controller->_extractedLinksToolbarButton->badge(), 1);
    EXPECT_EQ(controller->_extractedImageItemsToolbarButton->badge(), 2);
    EXPECT_EQ(controller->_extractedSubtitleItemsToolbarButton->badge(), 1);
    EXPECT_LT(site.bytesSent("/video.mp4"), 1024u * 1024u);
    EXPECT_TRUE(controller->_progressBar->isHidden());
    EXPECT_EQ(address(), site.url("/page.html").absoluteString());
}

TEST_F(ExtractionPageTest, NavigationKeepsTheAddressTheSegmentsAndTheIndicatorsInStep) {
    site.serve("/a.html", "text/html",
               "<html><body><a href=\"/b.html\">B</a><img src=\"/slow.png\"></body></html>");
    LoopbackSite::Answer slow;
    slow.contentType = "image/png";
    slow.body = std::string(100, 'p');
    slow.delay = 1.5;
    site.serve("/slow.png", slow);
    site.serve("/b.html", "text/html", "<html><body>B</body></html>");
    LoopbackSite::Answer moved;
    // The redirect must end with the address of its target, not the one that was asked for.
    moved.status = 302;
    moved.headers = {{"Location", "/b.html"}};
    site.serve("/old.html", moved);
    platform::testing::RefusingPort refusing;
    auto a = site.url("/a.html"), b = site.url("/b.html");

    struct Step {
        std::string name;
        std::function<void()> act;
        std::optional<URL> current;
        bool back;
        bool forward;
    };
    // The order matters, as each step starts from the history the previous one left. After A and B
    // there is a page to go back to; Cmd-[ returns to A and so turns back off and forward on. F702
    // and F703 are AppKit's characters for the left and right arrow keys.
    std::vector<Step> steps{
        {"A", [&] { controller->loadURL(a); }, a, false, false},
        {"B", [&] { controller->loadURL(b); }, b, true, false},
        {"Cmd-[", [&] { press("["); }, a, false, true},
        {"Cmd-]", [&] { press("]"); }, b, true, false},
        {"Cmd-Left", [&] { press("\uF702"); }, a, false, true},
        {"Cmd-Right", [&] { press("\uF703"); }, b, true, false},
        {"redirect", [&] { controller->loadURL(site.url("/old.html")); }, b, true, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Going back and forth commits later; wait for that page to end.
        ASSERT_TRUE(runMainLoopUntil([&] { return UGECore::shared()->currentURL() == step.current; }, 30));
        ASSERT_TRUE(settle());
        EXPECT_EQ(UGECore::shared()->currentURL(), step.current);
        EXPECT_EQ(address(), step.current->absoluteString());
        EXPECT_EQ(canGo(0), step.back);
        EXPECT_EQ(canGo(1), step.forward);
        EXPECT_TRUE(controller->_progressBar->isHidden());
    }
    // The walk ends on B, which has no images, so the image found on A must have been dropped.
    EXPECT_TRUE(controller->_resourceProcessor->imageItems().empty());

    // A refused connection ends the spinner like any finished load.
    auto refused = *URL::fromString("http://127.0.0.1:" + std::to_string(refusing.port()) + "/");
    controller->loadURL(refused);
    // The main loop has not run since the call, so both indicators must be switched on by loadURL
    // itself.
    EXPECT_TRUE(loading());
    EXPECT_FALSE(controller->_progressBar->isHidden());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(controller->_progressBar->isHidden());
}

} // namespace

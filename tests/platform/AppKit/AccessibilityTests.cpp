/*
 * Checks how accessibility posts and focus behave with and without an assistive technology. The
 * first test posts with none installed and finds no focused element. The second installs a
 * recorder, gives it a view to focus, and reads back what was posted. The technology is shared by
 * the whole process, so the second test removes it at the end.
 */
#include <AppKit/NSAccessibility.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSView.h>
#include <testing/RecordingAssistiveTechnology.h>

#include <gtest/gtest.h>

namespace {

TEST(Accessibility, WithoutAssistiveTechnologyNothingIsInFocusAndPostsGoNowhere) {
    auto view = std::make_shared<NSView>();
    NSAccessibility::post(view, NSAccessibility::titleChanged);
    EXPECT_EQ(NSApp()->accessibilityFocusedUIElement(), nullptr);
}

TEST(Accessibility, TheTesterFocusesElementsAndRecordsWhatIsPosted) {
    auto reader = platform::testing::RecordingAssistiveTechnology::install();
    auto view = std::make_shared<NSView>();
    view->setAccessibilityLabel("Download");
    view->setAccessibilityTitle("video.mp4");
    reader->focus(view);
    EXPECT_EQ(NSApp()->accessibilityFocusedUIElement(), view);

    NSAccessibility::post(view, NSAccessibility::announcementRequested,
                          {{NSAccessibility::announcementKey, std::string("Download video. Finished.")},
                           {NSAccessibility::priorityKey, NSAccessibility::PriorityLevel::high}});
    NSAccessibility::post(view, NSAccessibility::titleChanged);
    ASSERT_EQ(reader->posts().size(), 2u);
    // Both posts were recorded; this overload keeps those of one kind, leaving out the title
    // change.
    auto announcements = reader->posts(NSAccessibility::announcementRequested);
    ASSERT_EQ(announcements.size(), 1u);
    EXPECT_EQ(announcements[0].elementIdentity, view.get());
    EXPECT_EQ(announcements[0].announcement(), "Download video. Finished.");
    // The cast names the exact type stored, since any_cast throws on any other.
    EXPECT_EQ(std::any_cast<NSAccessibility::PriorityLevel>(
                  announcements[0].userInfo.at(NSAccessibility::priorityKey)),
              NSAccessibility::PriorityLevel::high);
    EXPECT_EQ(view->accessibilityTitle(), "video.mp4");
    // Without this the recorder would stay in place for tests that run later in the same process.
    NSAccessibility::setAssistiveTechnology(nullptr);
}

} // namespace

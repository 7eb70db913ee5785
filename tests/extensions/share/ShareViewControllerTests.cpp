// The share-menu extension given what a share menu hands it, its links reaching a running
// application.
#include "../ExtensionTestSupport.h"
#include "ShareViewController.h"

#include <Foundation/Bundle.h>
#include <Foundation/NSExtensionContext.h>
#include <testing/RecordingLogSink.h>

#include <gtest/gtest.h>

using extension_tests::RecordingApplication;

namespace {

// Seconds to wait for a link beyond the expected ones; a test spends them in full when none comes.
constexpr double nothingMore = 0.5;

// Runs the share controller inside the test process. share() plays one whole request and returns
// its context, whose ending() tells how the request was closed.
class ShareExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        extension_tests::useOwnDesktop();
        ::setenv("TAVRO_APPLICATION_PATH",
                 extension_tests::fakeApplication(extension_tests::home() + "/bin/Tavro").c_str(), 1);
        log = platform::testing::RecordingLogSink::install();
    }

    static std::shared_ptr<NSExtensionItem> item(std::vector<std::shared_ptr<NSItemProvider>> attachments) {
        auto made = std::make_shared<NSExtensionItem>();
        made->setAttachments(std::move(attachments));
        return made;
    }
    static std::shared_ptr<NSItemProvider> link(const std::string& text) {
        // The text must be a valid address, since the parsed result is dereferenced unchecked.
        return std::make_shared<NSItemProvider>(*URL::fromString(text));
    }
    // Shares the items and waits for what the extension started.
    std::shared_ptr<NSExtensionContext> share(std::vector<std::shared_ptr<NSObject>> items) {
        auto context = std::make_shared<NSExtensionContext>(std::move(items));
        // One share, one controller, as the share menu starts the extension for each.
        auto controller = std::make_shared<ShareViewController>();
        // The context has to be set before view(), because asking for the view is what starts the
        // handling of the shared items.
        controller->setExtensionContext(context);
        controller->view();
        // Hand-offs may outlast the call to view(), so they are waited for before the context is
        // examined.
        platform::ExtensionWork::waitUntilDone();
        return context;
    }

    RecordingApplication application{Bundle::applicationIdentifier};
    // For the test that calls send() and cancel() directly; share() makes its own controller for
    // each request.
    std::shared_ptr<ShareViewController> controller = std::make_shared<ShareViewController>();
    std::shared_ptr<platform::testing::RecordingLogSink> log;
};

// Only the first item's attachments are handed off. Of the four attachments shared, the two links
// of that item go out, while the plain words and the link in the second item do not.
TEST_F(ShareExtensionTest, EachSharedLinkIsHandedOffAndTheRequestEndsAtOnce) {
    auto context =
        share({item({link("https://example.com/a?x=1&y=2"), std::make_shared<NSItemProvider>("words"),
                     link("https://example.com/my%20clip.mp4")}),
               item({link("https://example.com/second-item")})});
    ASSERT_TRUE(context->ending());
    EXPECT_FALSE(context->ending()->cancelled);
    EXPECT_TRUE(context->ending()->returnedItems.empty());
    EXPECT_TRUE(log->contains({"Attachments = (\n    <NSItemProvider: "}));

    auto messages = application.messages(3, nothingMore);
    ASSERT_EQ(messages.size(), 2u);
    std::set<std::string> handedOff;
    for (const auto& message : messages) {
        ASSERT_EQ(message.urls.size(), 1u);
        handedOff.insert(message.urls[0].absoluteString());
        EXPECT_TRUE(message.activates);
    }
    // The address is put into the link with its ?, = and & as they stand, but a percent sign is
    // escaped again: my%20clip becomes my%2520clip. A set is compared because the order of the two
    // links is not fixed.
    EXPECT_EQ(handedOff,
              (std::set<std::string>{"tavro://QXOpenURL?url=https://example.com/a?x=1&y=2",
                                     "tavro://QXOpenURL?url=https://example.com/my%2520clip.mp4"}));
}

TEST_F(ShareExtensionTest, AShareWithoutLinksOpensNothing) {
    auto noAttachments = share({item({})});
    ASSERT_TRUE(noAttachments->ending());
    EXPECT_TRUE(log->contains({"No Attachments"}));
    // A first item of another kind ends the request as well.
    auto otherKind =
        share({std::make_shared<NSItemProvider>("not an item"), item({link("https://example.com/")})});
    ASSERT_TRUE(otherKind->ending());
    EXPECT_FALSE(otherKind->ending()->cancelled);
    // A request without items has to be ended as well.
    auto empty = share({});
    EXPECT_TRUE(empty->ending());
    // A single wait at the end covers all three shares.
    EXPECT_TRUE(application.messages(1, nothingMore).empty());
}

TEST_F(ShareExtensionTest, SendAndCancelEndTheRequestAsASheetWould) {
    auto sent = std::make_shared<NSExtensionContext>(std::vector<std::shared_ptr<NSObject>>{});
    controller->setExtensionContext(sent);
    controller->send(nullptr);
    ASSERT_TRUE(sent->ending());
    // Sending completes the request with one returned item, unlike a share from the menu, which
    // returns none.
    EXPECT_EQ(sent->ending()->returnedItems.size(), 1u);

    auto cancelled = std::make_shared<NSExtensionContext>(std::vector<std::shared_ptr<NSObject>>{});
    controller->setExtensionContext(cancelled);
    controller->cancel(nullptr);
    // Both parts are checked before the lines below dereference the ending and its error.
    ASSERT_TRUE(cancelled->ending() && cancelled->ending()->error);
    EXPECT_TRUE(cancelled->ending()->cancelled);
    EXPECT_EQ(cancelled->ending()->error->domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(cancelled->ending()->error->code(), 3072);

    // Without a request there is nothing to end.
    controller->setExtensionContext(nullptr);
    // There is no result to check here: both calls only have to return without touching the
    // missing context.
    controller->send(nullptr);
    controller->cancel(nullptr);
}

} // namespace

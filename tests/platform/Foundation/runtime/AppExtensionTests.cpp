// What an app extension is given and how it ends its request.
#include <Foundation/MainThread.h>
#include <Foundation/NSExtensionContext.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// A provider registers one type according to its value: a web link, a file link or text. Loading
// hands the result to a callback on another thread, so nothing may be checked before that work is
// done.
TEST(ItemProvider, LoadsURLsOnAGlobalThreadAndRefusesTextAsAURL) {
    auto link = *URL::fromString("https://example.com/v?a=1");
    NSItemProvider url(link), file(URL::fileURL("/tmp/clip.mp4")), text(std::string("just words"));
    EXPECT_EQ(url.registeredTypeIdentifiers(), std::vector<std::string>{"public.url"});
    EXPECT_EQ(file.registeredTypeIdentifiers(), std::vector<std::string>{"public.file-url"});
    EXPECT_EQ(text.registeredTypeIdentifiers(), std::vector<std::string>{"public.plain-text"});
    EXPECT_FALSE(text.canLoadObject<URL>());

    // Guards the results, since callbacks for different providers may run at the same time.
    std::mutex mutex;
    std::vector<std::optional<URL>> loaded;
    std::vector<std::optional<NSError>> errors;
    std::atomic<bool> offMain = true;
    for (auto* provider : {&url, &text})
        provider->loadObject<URL>([&](std::optional<URL> object, std::optional<NSError> error) {
            offMain = offMain && !platform::isMainThread();
            std::lock_guard lock(mutex);
            loaded.push_back(object);
            errors.push_back(error);
        });
    std::optional<std::string> words;
    text.loadObject<std::string>([&](std::optional<std::string> object, std::optional<NSError>) {
        std::lock_guard lock(mutex);
        words = object;
    });
    // The callbacks hold references to the locals above, so all of them must have ended before the
    // checks, and before this function returns.
    platform::ExtensionWork::waitUntilDone();
    std::lock_guard lock(mutex);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_TRUE(offMain);
    // The callbacks may finish in either order, so the results are counted and not looked up by
    // position. One is the link; the other is empty, from the text provider.
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), std::optional(link)), 1);
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), std::nullopt), 1);
    // The refused load must bring an error with code -1000, and the load that worked must not.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(), [](auto& e) { return e && e->code() == -1000; }),
              1);
    EXPECT_EQ(words, "just words");
    // The log shows kinds, never what was shared.
    EXPECT_EQ(description(std::vector<std::shared_ptr<NSItemProvider>>{}), "(\n)");
    EXPECT_EQ(url.description().find("example.com"), std::string::npos);
}

// Ends the same request three times. The first call decides the outcome, and the later ones change
// neither the stored ending nor the count of handlers run.
TEST(ExtensionContext, OnlyTheFirstEndingCountsAndItsHandlerRunsLater) {
    auto item = std::make_shared<NSExtensionItem>();
    NSExtensionContext context({item});
    ASSERT_EQ(context.inputItems().size(), 1u);
    EXPECT_FALSE(context.ending());

    std::atomic<int> handled = 0;
    // Each way a handler could run adds a different amount: 1 for the first, 100 if it is told of
    // expiry, 10 for the second completion. A total of exactly 1 thus rules out the others.
    context.completeRequest({}, [&](bool expired) { handled += expired ? 100 : 1; });
    context.cancelRequest(NSError(NSError::CocoaErrorDomain, 3072, "cancelled"));
    context.completeRequest({item}, [&](bool) { handled += 10; });
    platform::ExtensionWork::waitUntilDone();
    EXPECT_EQ(handled, 1);
    ASSERT_TRUE(context.ending());
    EXPECT_FALSE(context.ending()->cancelled);
    // The third call passed an item, so an empty list shows that it did not replace the first
    // ending.
    EXPECT_TRUE(context.ending()->returnedItems.empty());
}

} // namespace

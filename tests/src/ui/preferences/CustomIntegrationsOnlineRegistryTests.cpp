/*
 * Covers which links an entry's pattern accepts, and how the browser turns the registry's entries
 * into a list with a selection. Links go through handles(), which folds a raised exception into
 * "no match", so one table can mix ordinary misses with patterns that fail. The browser test uses
 * the shared registry: it needs that to start empty, fills it before the browser exists, and runs
 * the main loop before reading the list.
 */
#include "ui/preferences/custom_integrations/CustomIntegrationOnlineRegistryBrowserViewController.h"
#include "ui/preferences/custom_integrations/CustomIntegrationsOnlineRegistry.h"

#include <Foundation/RunLoop.h>
#include <QXCore/QXExceptionCatcher.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Entry = CustomIntegrationsOnlineRegistry::Entry;

// The answer as the unsupported-links handling takes it: an exception is no match.
bool handles(const Entry& entry, const std::string& link) {
    bool matched = false;
    // A raise skips the assignment and comes back as the return value, so matched is still false
    // then.
    auto exception =
        QXExceptionCatcher::performBlock([&] { matched = entry.canHandleURL(*URL::fromString(link)); });
    return !exception && matched;
}

TEST(CustomIntegrationsOnlineRegistry, AnEntryTakesTheLinksItsPatternMatchesAndNoneWhenThePatternMisbehaves) {
    struct Case {
        const char* pattern;
        std::string link;
        bool handled;
    };
    // Forty a's can be divided among the nested repeats of (a+)+ in 2^39 ways, and the closing "!"
    // makes each division fail, so backtracking cannot finish in reasonable time.
    std::string longHost = std::string(40, 'a') + "!";
    std::vector<Case> cases = {
        {R"(^https?://(www\.)?clips\.example/watch/\d+)", "https://www.clips.example/watch/42", true},
        {R"(^https?://clips\.example/)", "HTTPS://Clips.Example/watch/1", true}, // ignores case
        {R"(^https?://clips\.example/)", "https://other.example/clips.example/", false},
        {"(unclosed", "https://clips.example/", false},    // malformed: raises
        {"^https://(a+)+$", "https://" + longHost, false}, // runs out of time
    };
    for (const auto& c : cases)
        EXPECT_EQ(handles(Entry{"id", "Clips", c.pattern}, c.link), c.handled) << c.pattern;
    // Asserts the raise itself, which handles() would flatten to false; the range z-a runs
    // backwards and is malformed.
    EXPECT_TRUE(QXExceptionCatcher::performBlock([] {
        (void)Entry{"id", "Broken", "[z-a]"}.canHandleURL(*URL::fromString("https://x.example/"));
    }));
}

TEST(CustomIntegrationsOnlineRegistry, TheBrowserSelectsTheWantedEntryOnceItsListHasLoaded) {
    auto registry = CustomIntegrationsOnlineRegistry::shared();
    EXPECT_TRUE(registry->entries().empty());
    Entry first{"one", "One", "one"}, second{"two", "Two", "two"};
    registry->setEntries({first, second});

    auto browser = std::make_shared<CustomIntegrationOnlineRegistryBrowserViewController>();
    (void)browser->view();
    browser->_selectEntryAfterRefresh = second; // set after the browser is shown
    EXPECT_FALSE(browser->selectedEntry());
    // The list arrives on the main run loop; until this call the browser has nothing to select, as
    // the check above shows.
    NSRunLoop::main().runPending();
    EXPECT_EQ(browser->listedEntries(), (std::vector<Entry>{first, second}));
    EXPECT_EQ(browser->selectedEntry(), second);
    EXPECT_FALSE(browser->_selectEntryAfterRefresh);

    // An entry the registry no longer lists is not selected.
    browser->_selectEntryAfterRefresh = Entry{"gone", "Gone", "gone"};
    browser->refresh();
    EXPECT_EQ(browser->selectedEntry(), second);
}

} // namespace

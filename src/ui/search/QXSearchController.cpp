/*
 * Turns typing in the search field into delayed background searches. Each call to search restarts
 * a one-shot timer; when it fires, _search compares the trimmed text with the last one, cancels
 * the running worker and either clears the results or queues a new worker. That worker asks the
 * enabled engines on the global queue, then posts results and spinner changes to the main queue.
 * The lock covers the text, timer and worker that both threads use, while the results are set on
 * the main thread only.
 */
#include <ui/search/QXSearchController.h>

#include <AppKit/NSAccessibility.h>
#include <AppKit/NSAnimationContext.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <Foundation/Timer.h>
#include <QXCore/Array+QXCore.h>
#include <QXCore/DispatchQueue+QXCore.h>
#include <QXCore/QXLocalizationCenter.h>
#include <SornelCore/SRAnalytics.h>
#include <TavroCore/QXSearchEngine.h>
#include <TavroCore/QXSearchResult.h>

namespace {

// Expects decoded code points, not bytes: 0xA0 is also the second byte of "à" (C3 A0), so a test
// on raw bytes would cut such letters apart.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point that starts at `at` and its length in bytes; a broken sequence is one byte.
std::pair<char32_t, std::size_t> codePoint(const std::string& text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    std::size_t length = lead < 0x80         ? 1
                         : (lead >> 5) == 6  ? 2
                         : (lead >> 4) == 14 ? 3
                         : (lead >> 3) == 30 ? 4
                                             : 0;
    // A stray continuation byte or a sequence cut off by the end of the text advances by one byte,
    // so callers always make progress, and U+FFFD is not white space, so trimming keeps it.
    if (length == 0 || at + length > text.size())
        return {0xFFFD, 1};
    // The mask strips the length bits of the lead byte. For E3 80 80 the length is 3, E3 & 0F
    // gives 3, and two shifts by six bits give 0x3000, the ideographic space.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {0xFFFD, 1};
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    return {c, length};
}

// Without white space and line breaks at both ends.
std::string trimmed(const std::string& text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto [c, length] = codePoint(text, begin);
        if (!isWhiteSpace(c))
            break;
        begin += length;
    }
    // UTF-8 is decoded forwards, so the end is found by remembering where the last non-blank
    // ended. For " a b " begin is 1 and lastKept ends at 4, giving "a b"; blank text leaves both
    // equal and yields an empty string.
    std::size_t end = begin, lastKept = begin;
    while (end < text.size()) {
        auto [c, length] = codePoint(text, end);
        end += length;
        if (!isWhiteSpace(c))
            lastKept = end;
    }
    return text.substr(begin, lastKept - begin);
}

} // namespace

void QXSearchController::setSearchResults(std::vector<std::shared_ptr<QXSearchResult>> results) {
    platform::assertMainThread();
    _searchResults = std::move(results);
    _tellDelegate();
}

void QXSearchController::_tellDelegate() {
    onMain([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto delegate = self->delegate())
            delegate->searchControllerDidUpdateResults(*self);
    });
}

void QXSearchController::search(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    std::lock_guard lock(_lock);
    if (auto timer = _delayedSearchTimer.lock())
        timer->invalidate();
    // Calls at 0, 0.3 and 0.6 s lead to one _search at about 1.1 s. The weak reference keeps a
    // pending timer from extending the controller's life.
    auto timer = Timer::scheduledTimer(searchDelay, false, [weak = weak_from_this()](Timer&) {
        if (auto self = weak.lock())
            self->_search();
    });
    _delayedSearchTimer = timer;
}

void QXSearchController::_search() {
    platform::assertMainThread();
    std::shared_ptr<SearchWorker> worker;
    {
        std::lock_guard lock(_lock);
        _delayedSearchTimer.reset();
        auto field = searchField.lock();
        auto text = trimmed(field ? field->stringValue() : std::string());
        // Going from "cat" to "cat " changes nothing after trimming, so the running search and its
        // results stay. Before the first search there is no stored text, so even an empty field
        // gets past this check.
        if (_searchString && *_searchString == text)
            return;
        // This only sets a flag: the engines run on, and the worker looks at it once they have
        // returned.
        if (auto running = _searchThread.lock())
            running->isCancelled = true;
        _searchString = text;
        if (!text.empty()) {
            // Recorded before it is dispatched, so that a newer text or an emptied field
            // cancels it even before it starts.
            worker = std::make_shared<SearchWorker>();
            _searchThread = worker;
        }
    }
    // What the delegate and the queue are handed is decided above; the lock is not held
    // while they run.
    if (!worker) {
        setSearchResults({});
        return;
    }
    SRAnalytics::shared()->reportEvent("tavro.search");
    DispatchQueue::global().async([weak = weak_from_this(), worker] {
        if (auto self = weak.lock())
            self->_searchThreadMethod(worker);
    });
}

void QXSearchController::_searchThreadMethod(const std::shared_ptr<SearchWorker>& worker) {
    std::string query;
    bool startsSpinner;
    {
        std::lock_guard lock(_lock);
        // The text may already be newer than this worker. That is harmless, because _search
        // replaces the text and cancels the old worker under the same lock.
        query = _searchString.value_or("");
        // A worker that a newer one replaced before it started leaves the spinner to that one.
        startsSpinner = _searchThread.lock() == worker;
    }
    auto weak = weak_from_this();
    if (startsSpinner)
        DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) {
                self->_setSearchFieldTrailingConstant(trailingConstantWhileSearching);
                if (auto spinner = self->progressIndicator.lock())
                    spinner->startAnimation();
            }
        });

    std::vector<std::vector<std::shared_ptr<QXSearchResult>>> lists;
    for (const auto& engine : QXSearchEngine::availableSearchEngines())
        if (engine->isEnabled())
            lists.push_back(engine->search(query));
    auto merged = interlacedArrays(lists);

    bool delivers, endsSpinner;
    {
        std::lock_guard lock(_lock);
        // A replaced worker neither delivers nor stops the spinner, which now belongs to its
        // successor. After the field was emptied there is no successor, so the cancelled worker
        // still stops the spinner without delivering.
        delivers = !worker->isCancelled;
        endsSpinner = _searchThread.lock() == worker;
        if (endsSpinner)
            _searchThread.reset();
    }
    if (delivers)
        DispatchQueue::main().async([weak, merged = std::move(merged)]() mutable {
            if (auto self = weak.lock())
                self->_setSearchResult(std::move(merged));
        });
    if (endsSpinner)
        DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) {
                self->_setSearchFieldTrailingConstant(trailingConstant);
                if (auto spinner = self->progressIndicator.lock())
                    spinner->stopAnimation();
            }
        });
}

void QXSearchController::_setSearchResult(std::vector<std::shared_ptr<QXSearchResult>> results) {
    platform::assertMainThread();
    setSearchResults({});
    setSearchResults(std::move(results));
    // Counted from the member, since the parameter has been moved from.
    auto count = _searchResults.size();
    auto announcement = count > 0 ? Localized("%li search results", count) : Localized("No search results");
    if (auto window = NSApplication::shared()->mainWindow())
        NSAccessibility::post(window, NSAccessibility::announcementRequested,
                              {{NSAccessibility::announcementKey, announcement}});
}

void QXSearchController::_setSearchFieldTrailingConstant(CGFloat constant) {
    platform::assertMainThread();
    auto constraint = searchFieldTrailingConstant.lock();
    if (!constraint)
        return;
    NSAnimationContext::runAnimationGroup(
        [&](NSAnimationContext&) { constraint->animator()->setConstant(constant); });
}

/*
 * Turns the text of a link sheet into queued downloads and lets the same sheet be worked through a
 * line-based presenter. Confirming asks about a playlist when there are several lines and each is
 * a link; otherwise the links found anywhere in the text go to the drag processor. Alongside,
 * changes of the sheet window's visibility start and end line input: typed lines go into the text
 * view, and an empty one offers the sheet's own buttons as a question whose answer clicks the real
 * button. Both ways therefore end in the same actions. The line-input handle is the state to
 * watch: while it is set, no second input is started.
 */
#include "ui/main_window/QXOpenURLsController.h"

#include "QXAppDelegate.h"
#include "ui/util/QXDragOperationProcessor.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Presenter.h>
#include <Foundation/Bundle.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <Foundation/NotificationCenter.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSAlert+QXCoreUI.h>
#include <QXCoreUI/NSMenu+QXCoreUI.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/String+URLs.h>

#include <algorithm>

namespace {

// The byte length of the line end at `at`, 0 when none begins there: line feed, line and
// form tabulation, carriage return, next line, line and paragraph separator.
std::size_t lineEndLength(std::string_view text, std::size_t at) {
    // Where char is signed, a byte such as 0xC2 would be negative and match none of the
    // comparisons below without this cast.
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x0A && c <= 0x0D)
        return 1;
    // substr stops at the end of the text, so a sequence that is cut short there compares unequal
    // instead of being read past the end.
    if (c == 0xC2 && text.substr(at, 2) == "\xC2\x85")
        return 2;
    if (c == 0xE2 && (text.substr(at, 3) == "\xE2\x80\xA8" || text.substr(at, 3) == "\xE2\x80\xA9"))
        return 3;
    return 0;
}

// The views of the tree in reading order: top to bottom, then left to right.
template <class View> void collectViews(const NSView& view, std::vector<std::shared_ptr<View>>& found) {
    for (const auto& subview : view.subviews()) {
        if (auto match = std::dynamic_pointer_cast<View>(subview); match && !subview->isHidden())
            found.push_back(match);
        collectViews(*subview, found);
    }
}

// Collects depth first, then sorts by position. The sort is stable, so views with the same top and
// left edges keep their order in the tree.
template <class View> std::vector<std::shared_ptr<View>> viewsInReadingOrder(const NSView& root) {
    std::vector<std::shared_ptr<View>> found;
    collectViews(root, found);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        // Views of different parents can be compared only in shared coordinates, so both bounds
        // are converted to the window's. There y grows upwards: a top edge at 300 comes before one
        // at 200, and at equal tops the smaller left edge wins.
        auto ra = a->convertToView(a->bounds(), nullptr), rb = b->convertToView(b->bounds(), nullptr);
        if (ra.maxY() != rb.maxY())
            return ra.maxY() > rb.maxY();
        return ra.minX() < rb.minX();
    });
    return found;
}

} // namespace

// The results are views into the caller's text, so that string must stay alive and unchanged while
// they are used.
std::vector<std::string_view> QXOpenURLsController::nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // The position just past the last byte counts as a line end too, so a last line without a
    // terminator is still taken. In "ab\r\ncd" the ends are at 2, 3 and 6: "ab" is cut at 2,
    // nothing lies between 2 and 3, and "cd" is cut at 6.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = at < text.size() ? lineEndLength(text, at) : 1;
        if (end == 0) {
            // Single-byte steps do no harm inside a UTF-8 character: its continuation bytes lie in
            // 0x80 to 0xBF, outside the values that can begin a line end.
            ++at;
            continue;
        }
        if (at > start)
            lines.push_back(text.substr(start, at - start));
        at += end;
        start = at;
    }
    return lines;
}

void QXOpenURLsController::awakeFromNib() {
    if (_openWindow)
        localize(*_openWindow, *Bundle::main());
    // The weak pointer keeps the registration from holding the controller alive. shared_from_this
    // needs a controller that a shared_ptr already owns, so this cannot be called from a
    // constructor.
    std::weak_ptr<QXOpenURLsController> weak = shared_from_this();
    // No sender is given, so the changes of other windows arrive as well; the block picks out the
    // sheet by its address.
    _visibilityObserver = NotificationCenter::defaultCenter().addObserver(
        NSWindow::didChangeOcclusionStateNotification, nullptr, nullptr, [weak](const NSNotification& note) {
            auto self = weak.lock();
            if (self && self->_openWindow && note.object.get() == static_cast<void*>(self->_openWindow.get()))
                self->sheetVisibilityDidChange();
        });
}

void QXOpenURLsController::runOpenPanel(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    // Closing the sheet leaves its text in place, so links of an earlier run would show again
    // without this.
    if (_textView)
        _textView->setString("");
    auto window = _mainWindow.lock();
    // A sheet begun twice would come back once it is closed.
    if (window && _openWindow && _openWindow->sheetParent() != window)
        window->beginSheet(_openWindow);
}

void QXOpenURLsController::open(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    std::string text = _textView ? _textView->string() : std::string();
    auto lines = nonEmptyLines(text);
    std::vector<URL> urls;
    for (auto line : lines)
        if (auto url = URL::fromString(line))
            urls.push_back(std::move(*url));
    bool allWebLinks = std::all_of(lines.begin(), lines.end(),
                                   [](std::string_view line) { return line.starts_with("http"); });
    // all_of is true for an empty text, hence the test of the count; equal sizes mean that each
    // line parsed as a URL. Two lines that begin with http lead to the question, while a single
    // one, or two with a line of prose between them, go to the search below.
    if (allWebLinks && lines.size() >= 2 && urls.size() == lines.size()) {
        _addURLs(urls);
        return;
    }
    auto found = allURLs(text);
    // The sheet stays open after this notice, with its text, so that it can be corrected.
    if (found.empty()) {
        auto alert = std::make_shared<NSAlert>();
        alert->setMessageText(Localized("No URLs found!"));
        addOKButton(*alert);
        alert->runModal();
        return;
    }
    QXDragOperationProcessor().processURLs(found);
    _closeSheet();
}

void QXOpenURLsController::_addURLs(const std::vector<URL>& urls) {
    auto question = std::make_shared<NSAlert>();
    question->setMessageText(Localized("Would you like to add these links as a playlist or individually?"));
    question->setInformativeText(Localized("Playlist download will have the links indexed."));
    // The answers below go by the order in which buttons are added: this one is the first,
    // "Individually" the second. Cancelling here or at the name prompt returns without closing the
    // sheet, so the links are kept.
    question->addButton(Localized("Playlist"))->setKeyEquivalent("\r");
    question->addButton(Localized("Individually"));
    addCancelButton(*question);
    auto answer = question->runModal();
    if (answer == NSAlertSecondButtonReturn) {
        QXDragOperationProcessor().processURLs(urls);
        _closeSheet();
        return;
    }
    if (answer != NSAlertFirstButtonReturn)
        return;

    auto prompt = std::make_shared<NSAlert>();
    prompt->setMessageText(Localized("Please enter playlist name:"));
    prompt->addButton(Localized("Continue"))->setKeyEquivalent("\r");
    addCancelButton(*prompt);
    auto name = runModalWithTextField(*prompt, "");
    if (!name)
        return;

    std::vector<std::shared_ptr<QXDownloader>> downloaders;
    downloaders.reserve(urls.size());
    int count = static_cast<int>(urls.size());
    for (const auto& url : urls) {
        // A link that no downloader class takes becomes a plain HTTP download rather than being
        // left out, so the playlist's numbering has no gaps and matches the count.
        auto downloaderClass = QXDownloader::downloaderClass(url);
        auto downloader = downloaderClass
                              ? downloaderClass->make(url, QXDownloadQualities::empty())
                              : std::make_shared<HTTPDirectDownloader>(url, QXDownloadQualities::empty());
        auto metadata = downloader->metadata();
        // The index is read before the downloader is appended, hence the plus one: three links get
        // 1, 2 and 3, each with a count of 3. An empty name is stored as no name.
        metadata.playlistInformation =
            QXDownloader::PlaylistInformation{static_cast<int>(downloaders.size()) + 1,
                                              name->empty() ? std::nullopt : std::optional(*name), count, 0};
        downloader->setMetadata(std::move(metadata));
        downloaders.push_back(std::move(downloader));
    }
    // The playlist metadata is complete before the queue sees the first of the downloaders.
    QXDownloadsController::shared()->addDownloaders(downloaders);
    _closeSheet();
}

void QXOpenURLsController::cancel(const std::shared_ptr<void>&) {
    _closeSheet();
}

void QXOpenURLsController::importFromFile(const std::shared_ptr<void>& sender) {
    _closeSheet();
    if (auto delegate = QXAppDelegate::sharedDelegate())
        delegate->importFromFile(sender);
}

void QXOpenURLsController::_closeSheet() {
    if (!_openWindow)
        return;
    if (auto window = _mainWindow.lock())
        window->endSheet(_openWindow, NSModalResponseCancel);
    // Runs even when the main window is gone and there is no parent left to end the sheet on.
    _openWindow->orderOut();
}

// The terminal face: while the sheet shows, the person's lines go into its text; an empty
// line offers the sheet's buttons.

void QXOpenURLsController::sheetVisibilityDidChange() {
    // The notification tells only that something changed, and may come repeatedly while the sheet
    // is shown. The state is therefore read afresh: hidden drops the input, visible starts one
    // unless the handle is already set.
    if (!_openWindow->isVisible()) {
        _lineInput.reset();
        return;
    }
    if (_lineInput)
        return;
    std::weak_ptr<QXOpenURLsController> weak = shared_from_this();
    _lineInput = NSApplication::shared()->presenter()->presentLineInput(
        {_openWindow->title(), Localized("Links, one a line; an empty line ends")},
        [weak](const std::optional<std::string>& line) {
            if (auto self = weak.lock())
                self->takeLine(line);
        });
}

void QXOpenURLsController::takeLine(const std::optional<std::string>& line) {
    if (!_openWindow || !_openWindow->isVisible() || !_textView)
        return;
    // Nobody types any more: the sheet stays as it is, for other roads to close.
    if (!line) {
        _lineInput.reset();
        return;
    }
    // An empty string and one of carriage returns alone both count as the empty line. Past this
    // branch the string has at least one character, which back() below relies on.
    if (line->find_first_not_of("\r") == std::string::npos) {
        offerButtons();
        return;
    }
    auto typed = *line;
    if (typed.back() == '\r')
        typed.pop_back();
    // The newline puts each typed line on its own, which is how open() tells links apart when it
    // splits the text.
    _textView->insertText(typed);
    _textView->insertNewline();
}

std::vector<std::shared_ptr<NSButton>> QXOpenURLsController::sheetButtons() const {
    auto content = _openWindow ? _openWindow->contentView() : nullptr;
    if (!content)
        return {};
    auto buttons = viewsInReadingOrder<NSButton>(*content);
    // A button that is disabled or has no title to show cannot be offered as an answer; the rest
    // stay in reading order.
    std::erase_if(buttons,
                  [](const auto& button) { return !button->isEnabled() || button->title().empty(); });
    return buttons;
}

void QXOpenURLsController::offerButtons() {
    auto buttons = sheetButtons();
    if (buttons.empty())
        return;
    platform::PresentedAlert question;
    question.messageText = _openWindow->title();
    // The sheet's fixed labels become the explanation, one a line in reading order; editable
    // fields are input and are left out.
    if (auto content = _openWindow->contentView())
        for (const auto& label : viewsInReadingOrder<NSTextField>(*content))
            if (!label->isEditable() && !label->stringValue().empty())
                question.informativeText +=
                    (question.informativeText.empty() ? "" : "\n") + label->stringValue();
    question.alertStyle = NSAlert::Style::informational;
    for (const auto& button : buttons)
        question.buttons.push_back({button->title(), button->keyEquivalent(), false});
    // Kept in the same order as question.buttons, so the chosen index fits both lists. The
    // references are weak, so a pending question does not keep the buttons alive.
    std::vector<std::weak_ptr<NSButton>> offered(buttons.begin(), buttons.end());
    std::weak_ptr<QXOpenURLsController> weak = shared_from_this();
    NSApplication::shared()->presenter()->presentAlert(question, [weak, offered](std::size_t chosen) {
        auto self = weak.lock();
        // An index beyond the list, or a button released in the meantime, ends without a click.
        auto button = chosen < offered.size() ? offered[chosen].lock() : nullptr;
        if (!self || !button)
            return;
        // The questions the button asks take the lines meanwhile; a sheet still shown takes
        // them again once they are answered.
        self->_lineInput.reset();
        button->performClick();
        // Put on the main queue so that it runs after the click has been handled. If the sheet is
        // still visible then, the cleared handle makes line input start anew; if the click closed
        // it, nothing is started.
        DispatchQueue::main().async([weak] {
            if (auto self = weak.lock(); self && self->_openWindow)
                self->sheetVisibilityDidChange();
        });
    });
}

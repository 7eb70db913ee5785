/*
 * Builds a small window in code in which a link and a page source can be given to the matching
 * downloader's test function. The path is loadWindow, which makes the views, then windowDidLoad,
 * which fills them from the saved input, then debug for each press of the button. The input is
 * kept in a JSON file through LastSource; two older preference keys are read once and then
 * cleared.
 */
#include "ui/debug/QXDownloaderDebuggerWindowController.h"

#include <AppKit/NSAlert+Error.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSWindow.h>
#include <Foundation/Bundle.h>
#include <Foundation/FileManager.h>
#include <Foundation/JSON.h>
#include <Foundation/MainThread.h>
#include <Foundation/NSError.h>
#include <QXCore/QXFileManagerDirectories.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/NSView+QXCoreUI.h>
#include <QXCoreUI/QXViewAnimation.h>
#include <TavroCore/QXDownloader.h>

#include <vector>

namespace {

// Where the debugger kept its input before it had a file of its own.
const char* const oldSourceKey = "QXDownloaderDebuggerWindowController.lastSource";
// Read only when the old source exists; a link stored without a source is left alone.
const char* const oldURLKey = "QXDownloaderDebuggerWindowController.lastURL";

} // namespace

const URL& QXDownloaderDebuggerWindowController::LastSource::saveURL() {
    // The static is initialized on the first call. If finding the folder throws, C++ leaves it
    // uninitialized and the next call tries again.
    static const URL url = QXFileManagerDirectories::applicationSupportDirectory().appendingPathComponent(
        "QXDownloaderDebuggerWindowController.lastSource.json");
    return url;
}

std::optional<QXDownloaderDebuggerWindowController::LastSource>
QXDownloaderDebuggerWindowController::LastSource::load() {
    // The path is worked out inside the try as well, so a missing support folder also counts as no
    // saved input. The second handler covers a member that is absent or not a string.
    try {
        auto json = JSONSerialization::jsonObject(dataContentsOfURL(saveURL()));
        return LastSource{json.at("url").get<std::string>(), json.at("source").get<std::string>()};
    } catch (const NSError&) {
    } catch (const JSON::exception&) {
    }
    return std::nullopt;
}

void QXDownloaderDebuggerWindowController::LastSource::save() const {
    // The final true asks for an atomic write.
    writeData(JSONSerialization::data(JSON{{"url", url}, {"source", source}}), saveURL(), true);
}

QXParsedSource::Format QXDownloaderDebuggerWindowController::formatForSegment(int segment) {
    using Format = QXParsedSource::Format;
    // Must stay in step with the labels set in loadWindow. Segment 0 and any number without a
    // case, such as -1 for no selection, give HTML.
    switch (segment) {
    case 1:
        return Format::json;
    case 2:
        return Format::javaScript;
    case 3:
        return Format::xml;
    default:
        return Format::html;
    }
}

void QXDownloaderDebuggerWindowController::loadWindow() {
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 720, 520));
    window->setTitle(Localized("Downloader Debugger"));
    auto content = std::make_shared<NSView>(NSMakeRect(0, 0, 720, 520));

    auto urlField = std::make_shared<NSTextField>();
    // Frames count from the bottom of the 520 point high content: the field ends at 478 + 22 =
    // 500, which leaves 20 points above it. The format control ends at 468 and the source view at
    // 432.
    urlField->setFrame(NSMakeRect(20, 478, 680, 22));
    urlField->setPlaceholderString(Localized("Link to test"));
    auto formatControl = std::make_shared<NSSegmentedControl>();
    formatControl->setFrame(NSMakeRect(20, 444, 360, 24));
    formatControl->setSegmentCount(4);
    // In segment order; the formats they stand for are formatForSegment's.
    const std::vector<std::string> labels{"HTML", "JSON", "JavaScript", "XML"};
    for (int segment = 0; segment < 4; ++segment)
        formatControl->setLabel(labels[static_cast<std::size_t>(segment)], segment);
    formatControl->setTrackingMode(NSSegmentedControl::SwitchTracking::selectOne);
    formatControl->setSelectedSegment(0);
    auto sourceView = std::make_shared<NSTextView>(NSMakeRect(20, 60, 680, 372));
    auto testButton = std::make_shared<NSButton>("Test");
    testButton->setFrame(NSMakeRect(600, 16, 100, 32));
    // The Return key presses the button.
    testButton->setKeyEquivalent("\r");
    testButton->setTarget(sharedAs<QXDownloaderDebuggerWindowController>(),
                          &QXDownloaderDebuggerWindowController::debug);

    for (const auto& view :
         std::vector<std::shared_ptr<NSView>>{urlField, formatControl, sourceView, testButton})
        content->addSubview(view);
    localize(*content, *Bundle::main());
    window->setContentView(content);
    // The outlets are weak, so the view tree inside the window is what keeps these views alive
    // once this method returns.
    _urlTextField = urlField;
    _sourceTextView = sourceView;
    _sourceTypeSegmentedControl = formatControl;
    setWindow(window);
}

void QXDownloaderDebuggerWindowController::windowDidLoad() {
    NSWindowController::windowDidLoad();
    auto urlField = _urlTextField.lock();
    auto sourceView = _sourceTextView.lock();
    if (!urlField || !sourceView)
        return;

    // The file is applied first and the old preferences afterwards, so the old values overwrite it
    // when both exist.
    if (auto saved = LastSource::load()) {
        sourceView->setString(saved->source);
        urlField->setStringValue(saved->url);
    }

    auto preferences = QXPreferences::shared();
    if (auto oldSource = preferences->value<std::string>(oldSourceKey)) {
        sourceView->setString(*oldSource);
        urlField->setStringValue(preferences->value<std::string>(oldURLKey).value_or(""));
        // Both keys go in one step, so this branch is not entered at the next opening and the JSON
        // file is then the only source.
        preferences->perform([](QXPreferences& store) {
            store.setValue(std::nullopt, oldSourceKey);
            store.setValue(std::nullopt, oldURLKey);
        });
        try {
            LastSource{urlField->stringValue(), sourceView->string()}.save();
        } catch (const NSError& error) {
            NSAlertWithError(error)->runModal();
        }
    }

    // Styled after the text is in place, because setting the font and colour of a text view
    // applies to the text it holds.
    sourceView->setFont(NSFont::userFixedPitchFont(11.0));
    sourceView->setTextColor(NSColor::textColor());
}

void QXDownloaderDebuggerWindowController::debug(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    auto urlField = _urlTextField.lock();
    auto sourceView = _sourceTextView.lock();
    auto formatControl = _sourceTypeSegmentedControl.lock();
    if (!urlField || !sourceView || !formatControl)
        return;

    // The input is on disk before the test starts, so it survives a test that ends the process.
    // When it cannot be saved the error is shown and no test is run.
    try {
        LastSource{urlField->stringValue(), sourceView->string()}.save();
    } catch (const NSError& error) {
        NSAlertWithError(error)->runModal();
        return;
    }

    auto url = URL::fromString(urlField->stringValue());
    if (!url) {
        shakeURLField();
        return;
    }
    auto downloaderClass = QXDownloader::downloaderClass(*url);
    // A downloader class can exist without a test function, and calling an empty function would
    // throw. Both cases shake the field, just like a text that is no link.
    if (!downloaderClass || !downloaderClass->performTest) {
        shakeURLField();
        return;
    }
    downloaderClass->performTest(*url, sourceView->string(),
                                 formatForSegment(formatControl->selectedSegment()));
}

void QXDownloaderDebuggerWindowController::shakeURLField() {
    if (auto urlField = _urlTextField.lock())
        animation(*urlField).wobble();
}

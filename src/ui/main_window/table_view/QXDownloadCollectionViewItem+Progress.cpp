/*
 * Turns the downloader's state into what the row shows: status text, bar, start button, title,
 * details line and accessibility label. progress() is the common source of text and fraction, used
 * by the status label and the accessibility label alike. The update methods return at once without
 * a downloader and read everything from it again, so they can be called repeatedly.
 * reloadConfiguration ties them together: it prepares the download again in the background, then
 * refreshes the whole row on the main queue.
 */
#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"

#include "ui/main_window/table_view/QXDownloadCollectionViewItemButton.h"
#include "ui/main_window/table_view/QXDownloadProgressView.h"
#include "ui/main_window/table_view/QXDownloadTitleTextField.h"

#include <AppKit/NSAccessibility.h>
#include <AppKit/NSCollectionView.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <Foundation/ByteCountFormatter.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/ProcessInfo.h>
#include <QXCore/DispatchQueue+QXCore.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXTime.h>
#include <QXCoreUI/QXViewAnimation.h>
#include <SornelUI/SRTooltipButton.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using State = QXDownloader::State;
using ErrorType = QXError::ErrorType;

// A download without a selected quality counts as not live.
bool isLive(const QXDownloader& downloader) {
    auto quality = downloader.selectedQuality();
    return quality && quality->isLive();
}

bool isPreparing(State state) {
    return state == State::preparing || state == State::queuedForPreparation;
}

// False when there is no error at all, so callers need not test for one first.
bool hasErrorOfKind(const std::optional<QXError>& error, std::initializer_list<ErrorType> kinds) {
    return error && std::find(kinds.begin(), kinds.end(), error->type) != kinds.end();
}

// What a conversion makes of the download, by the option or, for option 0, by the setting.
std::optional<std::string> postprocessingTarget(const QXDownloader& downloader,
                                                const std::string& formatText) {
    // Works in two steps: option and setting are first reduced to one target, which is then put
    // into words. Options and settings not listed here leave the target at none, and the result is
    // empty.
    enum class Target { none, mp4, audio, converter };
    auto target = Target::none;
    switch (downloader.postprocessingOption()) {
    case QXDownloader::PostProcessingOption::followPreference:
        switch (QXPreferencesTavroCore::postprocessingPreference()) {
        case QXPostprocessingPreference::mp4:
            target = Target::mp4;
            break;
        case QXPostprocessingPreference::audio:
            target = Target::audio;
            break;
        case QXPostprocessingPreference::ostrel:
            target = Target::converter;
            break;
        default:
            break;
        }
        break;
    case QXDownloader::PostProcessingOption::mp4:
        target = Target::mp4;
        break;
    case QXDownloader::PostProcessingOption::audio:
        target = Target::audio;
        break;
    case QXDownloader::PostProcessingOption::ostrel:
        target = Target::converter;
        break;
    default:
        break;
    }
    switch (target) {
    case Target::mp4:
        return "MP4";
    case Target::audio:
        switch (QXPreferencesTavroCore::audioFormatPreference()) {
        case QXAudioFormatPreference::m4a:
            return "M4A";
        case QXAudioFormatPreference::mp3:
            return "MP3";
        default:
            // Returning the caller's own format text means "no change", which makes
            // reloadDetailsLabel leave out the arrow.
            return formatText;
        }
    case Target::converter:
        // The download's own preset goes before the one in the settings; the message appears when
        // neither is set.
        if (auto preset = downloader.ostrelPreset())
            return preset->name;
        if (auto preset = QXPreferencesTavroCore::ostrelPreset())
            return preset->name;
        return Localized("No Preset Selected");
    case Target::none:
        break;
    }
    return std::nullopt;
}

} // namespace

// Gives the text and fraction for the present state. Finished, paused and prepared downloads have
// fixed texts or their error; the other states go on to the engine's own description below the
// switch.
QXDownloadCollectionViewItem::Progress QXDownloadCollectionViewItem::progress() const {
    if (!_downloader)
        return {};
    auto engine = _downloader->progress();
    double fraction = engine.fractionCompleted();
    auto error = _downloader->error();
    // A lambda, so that the error is dereferenced only in the branches that have found one.
    auto errorText = [&] { return Localized("Error: %@", error->localizedDescription); };
    switch (_downloader->state()) {
    case State::finished:
        if (error)
            return {errorText(), fraction};
        return {Localized("Finished."), 1.0};
    case State::paused:
        return {Localized("Paused."), fraction};
    case State::prepared:
        if (error)
            return {errorText(), fraction};
        // A download with manual priority is not started automatically, so it gets the hint about
        // the start button even when the setting is on.
        if (QXPreferencesTavroCore::automaticallyStartsDownloads() &&
            _downloader->priority() != QXDownloader::Priority::manual)
            return {Localized("Waiting to start..."), fraction};
        return {Localized("Click on the start button to start the download..."), fraction};
    default:
        break;
    }
    // A live recording has no known end, so the fraction is a fixed 0.5 and not a measure.
    if (isLive(*_downloader))
        return {Localized("Recording live stream..."), 0.5};
    auto text = engine.localizedDescription();
    // Without a total size no percentage is put in front of the text. A fraction above 0 and up to
    // 1 is still passed on; 0, 1.2 or NaN become unavailableFraction.
    if (!_downloader->sizeInformation().totalSizeString)
        return {text, fraction > 0 && fraction <= 1 ? fraction : unavailableFraction};
    // Also NaN ends at 0.
    double clamped = fraction > 1.0 ? 1.0 : fraction >= 0.0 ? fraction : 0.0;
    // The cast cuts off the decimals: 0.427 gives "42% - " and the text, and 0.999 still reads
    // 99%.
    return {std::to_string(static_cast<int>(clamped * 100)) + "% - " + text, clamped};
}

// Writes the status text and sets the bar. Meant for repeated calls while a download runs, so it
// leaves title and button alone.
void QXDownloadCollectionViewItem::updateDownloaderProgressAndState() {
    if (!_downloader)
        return;
    auto state = _downloader->state();
    auto bar = outlet(_progressView, "_progressView");
    auto status = outlet(_statusLabel, "_statusLabel");
    bar->setHidden(isPreparing(state) || state == State::prepared);
    // Leaves before progress() is asked, and resets the bar so that nothing remains from an
    // earlier state of the row.
    if (isPreparing(state)) {
        status->setStringValue(state == State::preparing ? Localized("Preparing...")
                                                         : Localized("Queued for preparation..."));
        bar->setProgress(0.0);
        bar->setIndeterminate(false);
        setProgressViewLooks(false, false);
        return;
    }
    auto shown = progress();
    auto error = _downloader->error();
    // These two cases replace the text from progress(), which would report a cancelled download as
    // an error and a scheduled one as waiting for a click or an automatic start.
    if (state == State::finished && hasErrorOfKind(error, {ErrorType::cancelled}))
        status->setStringValue(Localized("Cancelled."));
    else if (state == State::prepared && _downloader->delayedStartTask())
        status->setStringValue(Localized("Scheduled to start"));
    else
        status->setStringValue(shown.text);
    bar->setProgress(shown.fraction);
    setProgressViewLooks(error.has_value(), hasErrorOfKind(error, {ErrorType::cancelled}));
    if (state == State::downloading && isLive(*_downloader)) {
        // Overrides the fixed 0.5 set above: a running recording shows a bar without a measure.
        bar->setIndeterminate(true);
        // The remaining recording time stays current.
        if (_downloader->automaticStopDate())
            reloadDetailsLabel();
    } else {
        bar->setIndeterminate(false);
    }
}

// Shows either the spinner, while the download is being prepared, or the button with the symbol
// and title for its state.
void QXDownloadCollectionViewItem::updateStartButtonImage() {
    if (!_downloader)
        return;
    CGFloat tintAlpha = ProcessInfo::processInfo()->isOperatingSystemAtLeast({26, 0, 0}) ? 1.0 : 0.6;
    outlet(_stopButton, "_stopButton")->setAccessibilityTitle(Localized("Cancel"));
    auto button = outlet(_startButton, "_startButton");
    auto spinner = outlet(_activityIndicator, "_activityIndicator");
    auto state = _downloader->state();
    // The stored symbol name stays as it is, but the hidden button alone makes the later test
    // succeed, so the button returns even with the same symbol.
    if (isPreparing(state)) {
        button->setHidden(true);
        spinner->startAnimation();
        spinner->setHidden(false);
        return;
    }
    struct Look {
        std::string title;
        std::string symbol;
    };
    auto look = [&]() -> Look {
        switch (state) {
        case State::prepared:
            return {Localized("Start"), "play"};
        case State::paused:
            return {Localized("Resume"), "play"};
        case State::downloading:
            if (isLive(*_downloader))
                return {Localized("Stop Recording"), "stop"};
            return {Localized("Pause"), "pause"};
        case State::postprocessing:
            return {Localized("Pause"), "pause"};
        // Finished is the one state left here, as the preparing states have returned above. What
        // it offers depends on the error.
        default:
            break;
        }
        auto error = _downloader->error();
        if (!error)
            return {Localized("Show in Finder"), "magnifyingglass"};
        // These three kinds of error offer another try; any other error offers a report instead.
        if (hasErrorOfKind(error,
                           {ErrorType::network, ErrorType::cancelled, ErrorType::connectionInterrupted}))
            return {Localized("Retry"), "exclamationmark.arrow.triangle.2.circlepath"};
        return {Localized("Report Issue"), "exclamationmark.triangle"};
    }();
    const auto& [title, symbol] = look;
    // An unchanged symbol on a shown button is neither rebuilt nor faded in again.
    if (_currentStartButtonImageName != symbol || button->alphaValue() == 0 || button->isHidden()) {
        // reloadConfiguration also fades the button out and starts the spinner, so bringing the
        // button back includes putting the spinner away.
        spinner->stopAnimation();
        spinner->setHidden(true);
        animation(*button).showWithFadeIn([] {});
        button->setTintAlpha(tintAlpha);
        button->setImage(NSImage::imageWithSystemSymbolName(symbol, title));
    }
    // Set even when the symbol has not changed: prepared and paused share "play", but one reads
    // Start and the other Resume.
    button->setUserTooltip(title);
    button->setTitle(title);
    // Keeps the title just set from being drawn beside the symbol.
    button->setImagePosition(NSButton::ImagePosition::imageOnly);
    _currentStartButtonImageName = symbol;
}

// Also decides whether the subtitles button is shown and rewrites the details line, so one call
// covers the texts that depend on metadata and quality.
void QXDownloadCollectionViewItem::reloadTitle() {
    if (!_downloader)
        return;
    auto title = _downloader->metadata().title;
    view()->setAccessibilityTitle(title);
    outlet(_titleLabel, "_titleLabel")->setStringValue(title.value_or(""));
    outlet(_subtitlesButton, "_subtitlesButton")->setHidden(_downloader->subtitleQualities().empty());
    reloadDetailsLabel();
}

// Collects the known facts in a fixed order and joins them with dashes, for instance host – format
// → MP4 – 1920x1080 – duration – size. A fact that is missing is left out, except the host, which
// becomes "unknown".
void QXDownloadCollectionViewItem::reloadDetailsLabel() {
    if (!_downloader)
        return;
    auto& d = *_downloader;
    std::vector<std::string> parts;

    std::optional<std::string> host;
    // The referer's host is preferred to that of the file's own address, which steps in when the
    // referer is missing or has an empty host.
    if (auto referer = d.refererURL())
        host = referer->host();
    if (!host || host->empty())
        host = d.url().host();
    parts.push_back(host && !host->empty() ? *host : Localized("unknown"));

    auto quality = d.selectedQuality();
    // Without a selected quality the file name's extension decides the format.
    auto format = quality ? quality->format() : QXVideoQuality::formatWithString(d.fileNamePathExtension());
    // Formats outside 1 to 22, such as 0, add nothing to the line, and then no conversion target
    // is shown either.
    if (int raw = static_cast<int>(format); raw >= 1 && raw <= 22) {
        auto formatText = QXVideoQuality::stringValue(format);
        auto part = formatText;
        // A target equal to the format is dropped, so an MP4 file converted to MP4 reads "MP4" and
        // not "MP4 → MP4".
        if (auto target = postprocessingTarget(d, formatText); target && *target != formatText)
            part += " → " + *target;
        parts.push_back(part);
    }

    if (quality && quality->width() > 0)
        parts.push_back(std::to_string(quality->width()) + "x" + std::to_string(quality->height()));

    auto metadata = d.metadata();
    if (metadata.duration)
        parts.push_back(QXTime::timeString(*metadata.duration, true, false, 100));

    auto state = d.state();
    bool hasError = d.error().has_value();
    auto size = d.sizeInformation();
    // A prepared or failed download shows no size. If the size text is missing, a finished
    // download falls back on its byte count, provided that is above 0.
    if (state != State::prepared && !hasError && size.totalSizeString)
        parts.push_back(*size.totalSizeString);
    else if (state == State::finished && !hasError && size.byteCount > 0)
        parts.push_back(ByteCountFormatter::string(size.byteCount, ByteCountFormatter::CountStyle::file));

    // The text gives the time left from now and so ages; updateDownloaderProgressAndState calls
    // this method again during a recording for that reason.
    if (auto stopDate = d.automaticStopDate();
        stopDate && (state == State::downloading || state == State::postprocessing))
        parts.push_back(Localized("will stop recording in %@",
                                  QXTime::localizedTimeString(stopDate->timeIntervalSinceNow())));

    std::string line;
    for (const auto& part : parts)
        line += (line.empty() ? "" : " – ") + part;
    outlet(_detailsLabel, "_detailsLabel")->setStringValue(std::move(line));
}

// Needs a downloader, which _updateAccessibility checks first. An untitled paused download reads
// "Download Untitled. Paused."
std::string QXDownloadCollectionViewItem::accessibilityLabelText() const {
    return Localized("Download") + " " + _downloader->metadata().title.value_or(Localized("Untitled")) +
           ". " + progress().text;
}

// Keeps the row's spoken label current and announces a change under narrow conditions: the focus
// is on a collection view, this row is selected in it, the label differs from the last one, and
// ten seconds have passed since the row's last announcement. forceAnnouncements lifts the waiting
// time but not the other conditions.
void QXDownloadCollectionViewItem::_updateAccessibility(bool forceAnnouncements) {
    if (!_downloader)
        return;
    auto label = accessibilityLabelText();
    auto self = std::static_pointer_cast<NSObject>(shared_from_this());
    auto& root = view();
    if (auto list = std::dynamic_pointer_cast<NSCollectionView>(
            NSAccessibility::assistiveTechnology()->focusedElement());
        list && label != _accessibilityLabel) {
        auto selected = list->accessibilitySelectedChildren();
        auto now = Date::now().timeIntervalSinceReferenceDate;
        // The wait keeps a running percentage from being read out at each step: if 42% was
        // announced, 43% three seconds later is not.
        if (std::find(selected.begin(), selected.end(), self) != selected.end() &&
            (forceAnnouncements || now - _accessibilityLabelLastAnnouncement >= 10.0)) {
            _accessibilityLabelLastAnnouncement = now;
            // The window speaks for the row; a row without a window posts the announcement itself.
            std::shared_ptr<NSObject> speaker = root->window();
            NSAccessibility::post(speaker ? speaker : self, NSAccessibility::announcementRequested,
                                  {{NSAccessibility::announcementKey, label},
                                   {NSAccessibility::priorityKey, NSAccessibility::PriorityLevel::high}});
        }
    }
    // Stored whether or not it was announced, and after the comparison above, which needs the
    // previous label. The move empties the local copy, so the lines below read the member.
    _accessibilityLabel = std::move(label);
    NSAccessibility::post(self, NSAccessibility::titleChanged);
    NSAccessibility::post(root, NSAccessibility::titleChanged,
                          {{NSAccessibility::announcementKey, _accessibilityLabel}});
}

// Prepares the download again, as Retry does, and shows the spinner meanwhile.
void QXDownloadCollectionViewItem::reloadConfiguration(const std::shared_ptr<void>&) {
    // The copy keeps the downloader alive during the work and lets the result be matched with the
    // row afterwards.
    auto downloader = _downloader;
    if (!downloader)
        return;
    animation(*outlet(_startButton, "_startButton")).hideWithFadeOut();
    auto spinner = outlet(_activityIndicator, "_activityIndicator");
    spinner->setHidden(false);
    spinner->startAnimation();
    std::weak_ptr<QXDownloadCollectionViewItem> weak = sharedAs<QXDownloadCollectionViewItem>();
    DispatchQueue::global().async([weak, downloader] {
        // The old choice of quality is dropped before preparing. Both calls run on a global queue,
        // so the interface does not wait for them.
        downloader->setSelectedQuality(nullptr);
        downloader->prepare(nullptr);
        onMain([weak, downloader] {
            auto row = weak.lock();
            // A row that is gone or shows another download by now is left alone, its spinner and
            // button included.
            if (!row || row->_downloader != downloader)
                return;
            auto spinner = outlet(row->_activityIndicator, "_activityIndicator");
            spinner->stopAnimation();
            spinner->setHidden(true);
            animation(*outlet(row->_startButton, "_startButton")).showWithFadeIn([] {});
            row->reloadTitle();
            row->updateDownloaderProgressAndState();
            // Preparing may have failed, so the state is tested before the automatic start.
            if (downloader->state() == State::prepared &&
                QXPreferencesTavroCore::automaticallyStartsDownloads() &&
                row->_downloader->state() == State::prepared)
                row->_downloader->start();
            // start() may have changed the state since the refresh above, so button, progress and
            // title are brought up to date once more.
            row->updateStartButtonImage();
            row->updateDownloaderProgressAndState();
            row->reloadTitle();
            // Hidden pop-ups can wait, since mouseEntered fills them again before it shows them.
            if (!outlet(row->_mouseOverOptionsView, "_mouseOverOptionsView")->isHidden())
                row->_reloadQualitiesPopUpButton();
            // The user should hear the outcome, so the ten-second wait is skipped.
            row->_updateAccessibility(true);
        });
    });
}

// The row's interface file: its view tree, with the outlets and actions it connects.
#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"

#include "ui/main_window/table_view/QXDownloadCollectionViewItemBackgroundView.h"
#include "ui/main_window/table_view/QXDownloadCollectionViewItemButton.h"
#include "ui/main_window/table_view/QXDownloadCollectionViewItemPopUpButton.h"
#include "ui/main_window/table_view/QXDownloadCollectionViewItemProgressIndicator.h"
#include "ui/main_window/table_view/QXDownloadProgressView.h"
#include "ui/main_window/table_view/QXDownloadTitleTextField.h"
#include "ui/main_window/table_view/QXThumbnailImageView.h"

#include <AppKit/NSImage.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSTextField.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSView+QXCoreUI.h>
#include <QXCoreUI/QXView.h>
#include <SornelUI/SRTooltipButton.h>

namespace {

using Mask = NSView::AutoresizingMask;
using Attribute = NSLayoutConstraint::Attribute;

// The frames below are worked out for a row of 400 by 100 points; the autoresizing masks carry
// them over to other sizes.
constexpr CGFloat rowWidth = 400;
constexpr CGFloat rowHeight = 100;
constexpr CGFloat barHeight = 30;

// The text starts empty and is filled in when the row shows a download. The mask is a plain number
// because the callers combine several Mask values with |.
std::shared_ptr<NSTextField> label(NSRect frame, NSFont font, NSColor color, unsigned mask) {
    auto field = NSTextField::labelWithString("");
    field->setFrame(frame);
    field->setFont(font);
    field->setTextColor(color);
    field->setAutoresizingMask({mask});
    return field;
}

// Hands the button back under its own class, so that callers can reach what that class adds, such
// as setUserTooltip. No image is set here, although the button shows nothing but its image.
template <class Button> std::shared_ptr<Button> iconButton(NSRect frame, unsigned mask) {
    auto button = std::make_shared<Button>();
    button->setFrame(frame);
    button->setBordered(false);
    button->setImagePosition(NSButton::ImagePosition::imageOnly);
    button->setAutoresizingMask({mask});
    return button;
}

// Every object of the file wakes once its outlets are connected; the file's loader wakes the root.
void wakeSubviews(NSView& view) {
    // Works from the outside in: a view wakes before the views inside it. The view passed in is
    // not woken itself.
    for (const auto& subview : view.subviews()) {
        subview->awakeFromNib();
        wakeSubviews(*subview);
    }
}

} // namespace

std::vector<std::shared_ptr<NSObject>>
QXDownloadCollectionViewItem::_buildInterface(const std::shared_ptr<NSObject>& owner) {
    // Gives null both for a missing owner and for one of another class.
    auto row = std::dynamic_pointer_cast<QXDownloadCollectionViewItem>(owner);
    // Loaded for a collection view, the file makes the row, which then loads its view from it.
    if (!row)
        return {std::make_shared<QXDownloadCollectionViewItem>()};

    auto root =
        std::make_shared<QXDownloadCollectionViewItemBackgroundView>(NSMakeRect(0, 0, rowWidth, rowHeight));
    root->setWantsLayer(true);
    root->setBackgroundColor(NSColor::black());

    // Added first because later subviews are drawn over earlier ones: the picture has to lie
    // behind the texts and buttons.
    auto preview = std::make_shared<QXThumbnailImageView>(root->bounds());
    preview->setAutoresizingMask({Mask::width | Mask::height});
    root->addSubview(preview);

    // The width of 346 ends the title at 358, ten points before the stop button at 368. With a
    // flexible width and minY margin, it grows with the row and keeps its distance from the maxY
    // edge.
    auto title = std::make_shared<QXDownloadTitleTextField>(NSMakeRect(12, 72, rowWidth - 54, 18));
    title->setEditable(false);
    title->setSelectable(false);
    title->setBezeled(false);
    title->setFont(NSFont::boldSystemFont(13));
    title->setTextColor(NSColor::white());
    title->setAutoresizingMask({Mask::width | Mask::minYMargin});
    root->addSubview(title);
    auto details = label(NSMakeRect(12, 56, rowWidth - 54, 14), NSFont::systemFont(11),
                         NSColor::white().withAlphaComponent(0.7), Mask::width | Mask::minYMargin);
    root->addSubview(details);

    // Runs from 368 to 392, so 8 points remain to the row's edge. The flexible minX margin keeps
    // that distance when the row gets wider.
    auto stop = iconButton<QXDownloadCollectionViewItemButton>(NSMakeRect(rowWidth - 32, 70, 24, 24),
                                                               Mask::minXMargin | Mask::minYMargin);
    stop->setTarget(row, &QXDownloadCollectionViewItem::stopButtonAction, "stopButtonAction:");
    root->addSubview(stop);

    // The flexible maxY margin holds the bar at y 0 with its height of 30 while the row grows.
    auto statusBar = std::make_shared<QXView>(NSMakeRect(0, 0, rowWidth, barHeight));
    statusBar->setBackgroundColor(NSColor::black().withAlphaComponent(0.55));
    statusBar->setAutoresizingMask({Mask::width | Mask::maxYMargin});
    root->addSubview(statusBar);

    // Takes the last 4 of the bar's 30 points, from y 26 to 30, across the full width.
    auto progress = std::make_shared<QXDownloadProgressView>(NSMakeRect(0, barHeight - 4, rowWidth, 4));
    progress->setAutoresizingMask({Mask::width | Mask::minYMargin});
    statusBar->addSubview(progress);
    auto status =
        label(NSMakeRect(8, 7, rowWidth - 100, 16), NSFont::systemFont(11), NSColor::white(), Mask::width);
    statusBar->addSubview(status);

    // Covers the same stretch as the status label, from x 8 to 308, so just one of the two may be
    // visible. It starts hidden, and mouseEntered swaps them.
    auto strip = std::make_shared<NSView>(NSMakeRect(8, 4, rowWidth - 100, 22));
    strip->setAutoresizingMask({Mask::width});
    strip->setHidden(true);
    statusBar->addSubview(strip);
    // The two pop-ups fill the strip's 300 points exactly: 170, a gap of 6, then 124 from x 176
    // on.
    auto qualities = std::make_shared<QXDownloadCollectionViewItemPopUpButton>(NSMakeRect(0, 0, 170, 22));
    auto postprocessing =
        std::make_shared<QXDownloadCollectionViewItemPopUpButton>(NSMakeRect(176, 0, 124, 22));
    for (const auto& popUp : {qualities, postprocessing}) {
        // As a pull-down the button takes its title from its first item, which
        // fillPostprocessingPopUp relies on when it puts the current option's text there.
        popUp->setPullsDown(true);
        popUp->setControlSize(NSControl::ControlSize::small);
        strip->addSubview(popUp);
    }

    // Shares its centre with the start button: 316 plus 8 and 312 plus 12 both give x 324, and
    // both centres lie at y 15. updateStartButtonImage shows one in place of the other, so move
    // them together.
    auto spinner =
        std::make_shared<QXDownloadCollectionViewItemProgressIndicator>(NSMakeRect(rowWidth - 84, 7, 16, 16));
    spinner->setStyle(NSProgressIndicator::Style::spinning);
    spinner->setDisplayedWhenStopped(false);
    spinner->setAutoresizingMask({Mask::minXMargin});
    spinner->setHidden(true);
    statusBar->addSubview(spinner);
    // The three buttons stand 28 points apart, at 312, 340 and 368, each 24 wide with a gap of 4.
    // The start button gets no image or tooltip here because both depend on the download's state.
    auto start = iconButton<SRTooltipButton>(NSMakeRect(rowWidth - 88, 3, 24, 24), Mask::minXMargin);
    start->setTarget(row, &QXDownloadCollectionViewItem::startButtonAction, "startButtonAction:");
    auto subtitles = iconButton<SRTooltipButton>(NSMakeRect(rowWidth - 60, 3, 24, 24), Mask::minXMargin);
    subtitles->setUserTooltip(Localized("Subtitles"));
    subtitles->setTarget(row, &QXDownloadCollectionViewItem::showSubtitlesMenu, "showSubtitlesMenu:");
    auto options = iconButton<SRTooltipButton>(NSMakeRect(rowWidth - 32, 3, 24, 24), Mask::minXMargin);
    options->setImage(NSImage::imageWithSystemSymbolName("ellipsis.circle", Localized("Options")));
    options->setUserTooltip(Localized("Options"));
    for (const auto& button : {start, subtitles, options})
        statusBar->addSubview(button);

    // The constants repeat the frames above: the title begins at 12, the status text at 8, and the
    // options button ends at 392, 8 short of the bar's end. Change a frame and its constant
    // together.
    auto leadingTop = constraintWithEqualAttribute(Attribute::leading, title, root, 12);
    root->addConstraint(leadingTop);
    auto leadingBottom = constraintWithEqualAttribute(Attribute::leading, status, statusBar, 8);
    statusBar->addConstraint(leadingBottom);
    auto trailingBottom = constraintWithEqualAttribute(Attribute::trailing, statusBar, options, 8);
    statusBar->addConstraint(trailingBottom);

    // The constraints are kept as outlets too, so the row can still reach them after this method
    // returns.
    row->_leadingBottomConstraint = leadingBottom;
    row->_trailingBottomConstraint = trailingBottom;
    row->_leadingTopConstraint = leadingTop;
    row->_activityIndicator = spinner;
    row->_backgroundImageView = preview;
    row->_detailsLabel = details;
    row->_mouseOverOptionsView = strip;
    row->_optionsButton = options;
    row->_qualitiesPopUpButton = qualities;
    row->_postprocessingPopUpButton = postprocessing;
    row->_progressView = progress;
    row->_startButton = start;
    row->_statusLabel = status;
    row->_statusBarView = statusBar;
    row->_stopButton = stop;
    row->_subtitlesButton = subtitles;
    row->_titleLabel = title;
    row->setView(root);
    // Has to stay behind the assignments above, so that a view's awakeFromNib meets a row with its
    // outlets and root view in place.
    wakeSubviews(*root);
    // The root alone is returned; the other views hang on it through addSubview.
    return {root};
}

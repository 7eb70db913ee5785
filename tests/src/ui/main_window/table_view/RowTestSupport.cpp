/*
 * Gives the row tests a download they can steer, a row loaded from its nib, and a window with a
 * scrolling list of rows. A test drives a RowDownloader through its states, and the row bound to
 * it changes its views. RowParts then reaches those views through the row's outlets, and RowLook
 * copies what they show into plain values that can be compared and printed. RowList is the data
 * source of its collection view, so its vector of downloads and the view's items have to grow
 * together.
 */
#include "RowTestSupport.h"

#include "ui/main_window/table_view/QXDownloadProgressView.h"
#include "ui/main_window/table_view/QXThumbnailImageView.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSGlassEffectView.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSNib.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSTextField.h>
#include <QXCoreUI/NSView+QXCoreUI.h>
#include <QuartzCore/CALayer.h>
#include <SornelUI/SRTooltipButton.h>

#include <gtest/gtest.h>

// The parsed link is dereferenced without a check, so it must be a valid URL.
std::shared_ptr<RowDownloader> RowDownloader::make(const std::string& link) {
    return std::make_shared<RowDownloader>(*URL::fromString(link));
}

void RowDownloader::offer(QXDownloadQualities qualities, std::optional<std::size_t> selected) {
    // The selected quality is taken out before the list is moved from on the next line. An index
    // past the end throws, and no index selects null, which clears an earlier choice.
    auto chosen = selected ? qualities.videoQualities.at(*selected) : nullptr;
    setQualities(std::move(qualities));
    setSelectedQuality(chosen);
}

void RowDownloader::makeLive() {
    // The index 0 passed below selects the one quality in this list.
    offer({{std::make_shared<QXVideoQuality>(std::nullopt, QXVideoQuality::Format::hls, 1280, 720, 0, true)},
           {}},
          0);
}

// A pause is confirmed at once through didPause(), as if the transfer had stopped. A cancel is
// only recorded, with no answer from here.
void RowDownloader::interruptTransfer(Interruption interruption) {
    transferCalls.push_back(interruption == Interruption::pause ? "pause" : "cancel");
    if (interruption == Interruption::pause)
        didPause();
}

std::shared_ptr<QXDownloadCollectionViewItem> makeRow() {
    auto nib = NSNib::nibNamed(QXDownloadCollectionViewItem::reuseIdentifier);
    EXPECT_TRUE(nib);
    std::vector<std::shared_ptr<NSObject>> objects;
    nib->instantiate(nullptr, objects);
    // The row has to be the nib's first top-level object; at(0) throws if the nib yields none.
    auto row = std::dynamic_pointer_cast<QXDownloadCollectionViewItem>(objects.at(0));
    // Called for its effect: asking for the view loads it, and the row's outlets are read from
    // then on.
    row->view();
    return row;
}

// The row's outlets are weak, so each is locked into a shared pointer, which keeps the views alive
// as long as this object lives. An outlet that is not connected comes out null.
RowParts::RowParts(QXDownloadCollectionViewItem& row)
    : status(row._statusLabel.lock()), title(row._titleLabel.lock()), details(row._detailsLabel.lock()),
      strip(row._mouseOverOptionsView.lock()), bar(row._progressView.lock()), start(row._startButton.lock()),
      subtitles(row._subtitlesButton.lock()), options(row._optionsButton.lock()),
      stop(row._stopButton.lock()), spinner(row._activityIndicator.lock()),
      preview(row._backgroundImageView.lock()), qualities(row._qualitiesPopUpButton.lock()),
      postprocessing(row._postprocessingPopUpButton.lock()) {}

// Reads the views through RowParts without null checks, so the row's view must be loaded and its
// outlets connected.
RowLook RowLook::of(QXDownloadCollectionViewItem& row) {
    RowParts parts(row);
    RowLook look;
    look.status = parts.status->stringValue();
    look.statusHidden = parts.status->isHidden();
    look.stripHidden = parts.strip->isHidden();
    look.barHidden = parts.bar->isHidden();
    look.barValue = parts.bar->progressValue();
    look.barDrawn = parts.bar->animatedProgress();
    look.barIndeterminate = parts.bar->isIndeterminate();
    look.barError = parts.bar->isDisplayingErrorState();
    look.barCancelled = parts.bar->isDisplayingCancelledState();
    look.barDoesNotDraw = parts.bar->doesNotDraw();
    // The tint stays empty when no glass view encloses the bar.
    if (auto glass = enclosingView<NSGlassEffectView>(*parts.bar))
        look.glassTint = glass->tintColor();
    look.startHidden = parts.start->isHidden();
    look.startAlpha = parts.start->alphaValue();
    // A hidden button shows nothing and offers nothing.
    if (!look.startHidden) {
        look.startTitle = parts.start->title();
        look.startTooltip = parts.start->userTooltip();
        look.startSymbol = parts.start->image() ? parts.start->image()->symbolName() : "";
    }
    look.spinnerHidden = parts.spinner->isHidden();
    look.spinnerAnimating = parts.spinner->isAnimating();
    look.title = parts.title->stringValue();
    look.accessibilityTitle = row.view()->accessibilityTitle();
    look.accessibilityLabel = row.accessibilityLabel();
    look.details = parts.details->stringValue();
    look.subtitlesHidden = parts.subtitles->isHidden();
    // Image and layer contents are kept as bare addresses, to tell whether two looks show the same
    // object. They own nothing and must not be dereferenced.
    look.previewImage = parts.preview->image().get();
    if (auto& layer = parts.preview->layer())
        look.previewLayerContents = layer->contentsAs<NSImage>().get();
    look.placeholderName = parts.preview->downloaderName();
    return look;
}

// Used for the message of a failed comparison. The glass tint, the start button's tooltip and the
// accessibility title count for equality but are not printed, so two looks that differ only there
// print alike.
std::ostream& operator<<(std::ostream& os, const RowLook& l) {
    return os << "{status \"" << l.status << "\"" << (l.statusHidden ? " hidden" : "") << ", strip "
              << (l.stripHidden ? "hidden" : "shown") << ", bar " << (l.barHidden ? "hidden " : "")
              << l.barValue << "/" << l.barDrawn << (l.barIndeterminate ? " stripes" : "")
              << (l.barError ? " error" : "") << (l.barCancelled ? " cancelled" : "")
              << (l.barDoesNotDraw ? " tinted glass" : "") << ", start " << (l.startHidden ? "hidden " : "")
              << "\"" << l.startTitle << "\" " << l.startSymbol << " alpha " << l.startAlpha << ", spinner "
              << (l.spinnerHidden ? "hidden" : "shown") << (l.spinnerAnimating ? " animating" : "")
              << ", title \"" << l.title << "\", label \"" << l.accessibilityLabel << "\", details \""
              << l.details << "\", " << (l.subtitlesHidden ? "no subtitles" : "subtitles") << ", preview "
              << l.previewImage << " layer " << l.previewLayerContents << " name \""
              << l.placeholderName.value_or("(none)") << "\"}";
}

std::shared_ptr<RowList> RowList::make(CGFloat visibleRows, bool followsQueue) {
    auto list = std::make_shared<RowList>();
    // The window is exactly as high as the rows asked for: 3 rows of 100 points make 300, and a
    // fourth has to be scrolled to.
    NSRect frame = NSMakeRect(0, 0, 400, visibleRows * rowHeight);
    list->window = std::make_shared<NSWindow>(frame);
    list->scroll = std::make_shared<NSScrollView>(frame);
    list->window->setContentView(list->scroll);
    list->scroll->setDocumentView(list->collection);
    // The nib is registered under the identifier that the data source later passes to makeItem().
    list->collection->registerNib(NSNib::nibNamed(QXDownloadCollectionViewItem::reuseIdentifier),
                                  QXDownloadCollectionViewItem::reuseIdentifier);
    // Items as wide as the window with no spacing give one row a line, so row n starts n * 100
    // points into the list.
    list->layout->setItemSize({400, rowHeight});
    list->layout->setMinimumLineSpacing(0);
    list->layout->setMinimumInteritemSpacing(0);
    list->collection->setCollectionViewLayout(list->layout);
    list->collection->setDataSource(list);
    list->collection->setSelectable(true);
    // The list has no downloads yet, so this settles the view at zero items before append()
    // inserts the first.
    list->collection->reloadData();
    list->window->makeKeyAndOrderFront();
    if (followsQueue)
        QXProgressManager::shared()->addQueueStateObserver(list);
    return list;
}

void RowList::append(const std::shared_ptr<QXDownloader>& downloader) {
    // The download joins the vector before the view is told, because the view asks the data source
    // for the count and the new item. The third download is inserted at {0, 2}.
    downloaders.push_back(downloader);
    collection->insertItems({{0, static_cast<long>(downloaders.size()) - 1}});
}

std::shared_ptr<QXDownloadCollectionViewItem> RowList::row(long index) const {
    return std::static_pointer_cast<QXDownloadCollectionViewItem>(collection->item({0, index}));
}

std::shared_ptr<NSCollectionViewItem>
RowList::collectionViewItemForRepresentedObjectAt(NSCollectionView& view, const IndexPath& path) {
    auto item = std::static_pointer_cast<QXDownloadCollectionViewItem>(
        view.makeItem(QXDownloadCollectionViewItem::reuseIdentifier, path));
    // Binding happens on each request, so an item that the view hands out again shows the download
    // now at this index.
    item->setDownloader(downloaders.at(static_cast<std::size_t>(path.item)));
    return item;
}

// Arrives only if make() was called with followsQueue, which registers the list as an observer.
void RowList::queueDidAddDownloader(const std::shared_ptr<QXDownloader>& downloader) {
    append(downloader);
}

void RowList::movePointer(NSPoint location) {
    window->sendEvent(NSEvent::mouseEvent(NSEvent::EventType::mouseMoved, location, {}, window));
}

NSPoint RowList::middleOfRow(long index) const {
    return middleOf(*row(index)->view());
}

NSPoint RowList::middleOf(const NSView& view) {
    // Converting to a null view means converting to the window's coordinates, the ones
    // movePointer() expects.
    return view.convertToView(NSPoint{view.bounds().midX(), view.bounds().midY()}, nullptr);
}

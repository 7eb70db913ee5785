#pragma once

#include "ui/main_window/QXProgressManager.h"
#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"
#include "ui/main_window/table_view/QXDownloadCollectionViewItemButton.h"
#include "ui/main_window/table_view/QXDownloadProgressView.h"
#include "ui/main_window/table_view/QXDownloadTitleTextField.h"
#include "ui/main_window/table_view/QXThumbnailImageView.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSCollectionView.h>
#include <AppKit/NSCollectionViewFlowLayout.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <SornelUI/SRTooltipButton.h>
#include <TavroCore/QXDownloadsController.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// A download whose state, error, progress, qualities and file the test gives it; it
// transfers nothing and records what the engine asks of its transfer.
class RowDownloader final : public QXDownloader {
public:
    static std::shared_ptr<RowDownloader> make(const std::string& link = "https://media.example/clip.mp4");

    void setState(State state) { didUpdateState(state); }
    void setProgress(Progress progress) { didUpdateProgress(progress); }
    void setFile(const std::string& path) { didChooseFileURL(URL::fileURL(path)); }
    void fail(QXError::ErrorType kind, std::string message = "The server hung up.") {
        didFinish(QXError{kind, std::move(message)});
    }
    void succeed() { didFinish(std::nullopt); }
    // Offers the qualities and selects the one at `selected`, if any.
    void offer(QXDownloadQualities qualities, std::optional<std::size_t> selected = std::nullopt);
    // A live stream is offered and selected.
    void makeLive();

    // "pause", "cancel" and "discard", as the engine asked for them.
    std::vector<std::string> transferCalls;

    explicit RowDownloader(URL url) : QXDownloader(std::move(url), QXDownloadQualities::empty()) {}

protected:
    std::string typeName() const override { return "RowDownloader"; }
    void beginTransfer() override {}
    void interruptTransfer(Interruption interruption) override;
    void discardPartialFile() override { transferCalls.push_back("discard"); }
};

// A row made from its interface file, as a collection view makes it, with its view loaded.
std::shared_ptr<QXDownloadCollectionViewItem> makeRow();

// What a row shows, as far as a person or an assistive technology can tell. Animations
// must have ended (advance the clock) before two looks are compared.
struct RowLook {
    std::string status;
    bool statusHidden = false;
    bool stripHidden = true;
    bool barHidden = false;
    double barValue = 0;
    double barDrawn = 0;
    bool barIndeterminate = false;
    bool barError = false;
    bool barCancelled = false;
    bool barDoesNotDraw = false;
    std::optional<NSColor> glassTint;
    bool startHidden = false;
    double startAlpha = 1;
    std::string startTitle;
    std::string startTooltip;
    std::string startSymbol;
    bool spinnerHidden = true;
    bool spinnerAnimating = false;
    std::string title;
    std::optional<std::string> accessibilityTitle;
    std::string accessibilityLabel;
    std::string details;
    bool subtitlesHidden = false;
    const void* previewImage = nullptr;
    const void* previewLayerContents = nullptr;
    std::optional<std::string> placeholderName;

    static RowLook of(QXDownloadCollectionViewItem& row);
    friend bool operator==(const RowLook&, const RowLook&) = default;
};
std::ostream& operator<<(std::ostream& os, const RowLook& look);

// The outlets, for tests.
struct RowParts {
    explicit RowParts(QXDownloadCollectionViewItem& row);
    std::shared_ptr<NSTextField> status, title, details;
    std::shared_ptr<NSView> strip;
    std::shared_ptr<QXDownloadProgressView> bar;
    std::shared_ptr<SRTooltipButton> start, subtitles, options;
    std::shared_ptr<NSButton> stop;
    std::shared_ptr<NSProgressIndicator> spinner;
    std::shared_ptr<QXThumbnailImageView> preview;
    std::shared_ptr<NSPopUpButton> qualities, postprocessing;
};

// A queue list in a window: a collection view in a scroll view that binds a row to each
// download of its list, as the queue controllers do. With `followsQueue` it appends each
// download the engine adds.
class RowList final : public NSObject,
                      public NSCollectionViewDataSource,
                      public QXQueueStateObserver,
                      public std::enable_shared_from_this<RowList> {
public:
    static constexpr CGFloat rowHeight = 100;

    static std::shared_ptr<RowList> make(CGFloat visibleRows = 3, bool followsQueue = false);

    void append(const std::shared_ptr<QXDownloader>& downloader);
    std::shared_ptr<QXDownloadCollectionViewItem> row(long index) const;
    // Moves the pointer to a point of the window, as a person would.
    void movePointer(NSPoint location);
    // The middle of a row, or of a view, in the window's coordinates.
    NSPoint middleOfRow(long index) const;
    static NSPoint middleOf(const NSView& view);

    long collectionViewNumberOfItemsInSection(NSCollectionView&, long) override {
        return static_cast<long>(downloaders.size());
    }
    std::shared_ptr<NSCollectionViewItem>
    collectionViewItemForRepresentedObjectAt(NSCollectionView& view, const IndexPath& path) override;
    void queueDidAddDownloader(const std::shared_ptr<QXDownloader>& downloader) override;
    void queueDidRemoveDownloader(const std::shared_ptr<QXDownloader>&) override {}
    void queueDidFinishDownload(const std::shared_ptr<QXDownloader>&) override {}

    std::vector<std::shared_ptr<QXDownloader>> downloaders;
    std::shared_ptr<NSWindow> window;
    std::shared_ptr<NSScrollView> scroll;
    std::shared_ptr<NSCollectionView> collection = std::make_shared<NSCollectionView>();
    std::shared_ptr<NSCollectionViewFlowLayout> layout = std::make_shared<NSCollectionViewFlowLayout>();
    long rowsMade = 0;
};

#pragma once

#include <AppKit/NSCollectionView.h>
#include <AppKit/NSCollectionViewFlowLayout.h>
#include <AppKit/NSCollectionViewGridLayout.h>
#include <Foundation/NotificationCenter.h>
#include <QXCoreUI/QXViewAnimation.h>

#include "ui/main_window/QXProgressManager.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSLayoutConstraint;
class NSScrollView;
class NSTextField;
class NSVisualEffectView;
class SRTooltipButton;
class Timer;

// The controller of one collection view that lists the engine's downloads: it keeps its
// own sorted copy of the engine's list (the mirror), filled only from queue-state events,
// fills the list from it, keeps it sorted by the user's setting, writes the statistics
// line and fades the title-bar backdrop as the list scrolls. It never changes the queue.
// Made by interface files (make()); main thread only.
class QXQueueManagerBase : public NSObject,
                           public NSCollectionViewDataSource,
                           public NSCollectionViewDelegate,
                           public QXDownloaderProgressObserver,
                           public QXQueueStateObserver,
                           public std::enable_shared_from_this<QXQueueManagerBase> {
public:
    class Layout;
    class _Layout;

    // Stored in "QXQueueSorting"; a raw value of 3 or more is no case (queue order).
    enum class QueueSorting : int { queueOrder = 0, name = 1, progress = 2 };
    // QueueSorting.Direction, stored in "QXQueueSortingDirection".
    enum class Direction : int { ascending = 0, descending = 1 };

    // Creates the controller and registers it for queue-state events at once.
    template <class Manager = QXQueueManagerBase> static std::shared_ptr<Manager> make() {
        auto manager = std::make_shared<Manager>();
        static_cast<QXQueueManagerBase&>(*manager).init();
        return manager;
    }
    QXQueueManagerBase();
    ~QXQueueManagerBase() override;

    // Outlets, connected by the interface file before awakeFromNib().
    std::weak_ptr<NSVisualEffectView> _accessoryView;
    std::weak_ptr<NSLayoutConstraint> _scrollViewBottomLayoutConstraint;
    std::weak_ptr<NSLayoutConstraint> _scrollViewTopLayoutConstraint;
    std::weak_ptr<NSView> _titleBarBlurView;
    std::weak_ptr<SRTooltipButton> _loadFromPasteboardButton;
    std::shared_ptr<NSCollectionView> collectionView;
    std::shared_ptr<NSTextField> statisticsLabel;

    // The mirror, in display order.
    const std::vector<std::shared_ptr<QXDownloader>>& _downloaders() const { return _mirror; }
    // Seconds since the reference date.
    double _lastStatisticsUpdate() const { return _lastStatisticsUpdateTime; }
    const std::shared_ptr<Timer>& _rowAnimationTimer() const { return _pendingSort; }

    // The one-time set-up; a second call does nothing.
    virtual void awakeFromNib();

    virtual void _applyTableAnimation(const std::vector<std::shared_ptr<QXDownloader>>& old,
                                      const std::vector<std::shared_ptr<QXDownloader>>& reorderingTo);
    virtual void _performCoalescedProgressSort();
    virtual void _queueOrderingDidChange();
    virtual void _sortDownloaders(bool applyTableAnimation);
    virtual void updateStatisticsLabel();
    virtual void _updateScrollView(NSScrollView& scrollView);
    virtual void _updateUI();

    void downloaderDidBegin(const std::shared_ptr<QXDownloader>& downloader) override;
    void downloaderDidFinish(const std::shared_ptr<QXDownloader>& downloader) override;
    void downloaderDidUpdateMetadata(const std::shared_ptr<QXDownloader>& downloader,
                                     const QXDownloader::Metadata& metadata) override;
    void downloaderDidUpdateProgress(const std::shared_ptr<QXDownloader>& downloader,
                                     const QXDownloader::Progress& progress) override;
    void downloaderDidUpdateState(const std::shared_ptr<QXDownloader>& downloader,
                                  QXDownloader::State state) override;
    void queueDidAddDownloader(const std::shared_ptr<QXDownloader>& downloader) override;
    void queueDidRemoveDownloader(const std::shared_ptr<QXDownloader>& downloader) override;
    void queueDidFinishDownload(const std::shared_ptr<QXDownloader>& downloader) override;

    // The add button's tooltip, from what the general pasteboard offers.
    virtual void _pasteboardDidChange();

    // Actions.
    // Queues the general pasteboard's links, or opens the empty open-links sheet.
    virtual void loadFromPasteboard(const std::shared_ptr<void>& sender);
    virtual void openHistory(const std::shared_ptr<void>& sender);
    virtual void openUserGuidedExtraction(const std::shared_ptr<void>& sender);

    long numberOfSections(NSCollectionView& collectionView) override;
    long collectionViewNumberOfItemsInSection(NSCollectionView& collectionView, long section) override;
    std::shared_ptr<NSCollectionViewItem>
    collectionViewItemForRepresentedObjectAt(NSCollectionView& collectionView,
                                             const IndexPath& indexPath) override;
    // Finished files can be dragged out, as files; nothing else can.
    bool collectionViewCanDragItemsAt(NSCollectionView& collectionView, const IndexPathSet& indexPaths,
                                      const NSEvent& event) override;
    std::optional<NSPasteboardWriting>
    collectionViewPasteboardWriterForItemAt(NSCollectionView& collectionView,
                                            const IndexPath& indexPath) override;

protected:
    // Registrations that need the controller owned by a shared_ptr.
    virtual void init();

private:
    struct SortSettings {
        std::int64_t sorting = 0;
        bool descending = false;
        friend bool operator==(const SortSettings&, const SortSettings&) = default;
    };
    // What the comparator looks at of one download, read once per sort.
    struct SortKey {
        int rank = 0;
        std::string title; // case-folded
        double fraction = 0;
        std::optional<std::size_t> position; // in the engine's queue
    };

    void appearanceSettingsDidChange(const NSNotification& notification);
    void applicationDidBecomeActive(const NSNotification& notification);
    // The download at the place when it may be dragged out.
    std::shared_ptr<QXDownloader> draggableDownloader(const IndexPath& indexPath) const;
    // Moves the accessory bar's content into a floating glass bar; the list's bottom inset it takes.
    static CGFloat floatAccessoryBar(NSView& accessory);
    static SortSettings readSortSettings();
    static SortKey sortKey(const QXDownloader& downloader, std::int64_t sorting);
    static bool comesFirst(const SortKey& a, const SortKey& b, std::int64_t sorting);
    // Where the new download goes so that the mirror equals a whole sort, when that can be
    // told without one.
    std::optional<std::size_t> insertionIndex(const std::shared_ptr<QXDownloader>& downloader,
                                              const SortSettings& settings) const;
    bool sameRank(std::size_t a, std::size_t b, std::int64_t sorting) const;
    // The ties that the download at the index makes with its neighbours, less the one between
    // them that it splits.
    std::size_t tiesAround(std::size_t index, std::int64_t sorting) const;
    std::size_t countTies(const std::vector<SortKey>& keys, std::int64_t sorting) const;

    std::vector<std::shared_ptr<void>> _scrollViewNotificationTokens;
    std::optional<QXViewAnimation> _animation;
    bool _didHandleAwakeFromNib = false;
    std::vector<std::shared_ptr<QXDownloader>> _mirror;
    double _lastStatisticsUpdateTime;
    std::shared_ptr<Timer> _pendingSort;
    std::shared_ptr<void> _orderingObservation;
    // The settings the mirror is in order for, while nothing the order depends on changed
    // since; none forces the next addition to sort the whole list.
    std::optional<SortSettings> _orderedFor;
    // Neighbours that neither comes before the other, while _orderedFor is set.
    std::size_t _ties = 0;
};

// The queue of the menu-bar popover: the base controller as it is.
class QXSimpleRowQueueManager final : public QXQueueManagerBase {};

namespace qx_detail {

// "1 Download", "%i Downloads" for the items of section 0; none without a collection view.
std::optional<std::string> downloadsDescription(const std::shared_ptr<NSCollectionView>& collectionView);

// What both queue layouts do: the item size follows every bounds change (they always ask
// to be invalidated) and every batch of updates, in place of the base's preparation.
template <class Base> class QueueLayout : public Base {
public:
    virtual void _updateItemSize(NSRect rect) = 0;

    // Invalidates, then sizes the items for the collection view's frame.
    void __invalidateLayout() {
        this->invalidateLayout();
        if (auto view = this->collectionView())
            _updateItemSize(view->frame());
    }
    void prepare(const std::vector<NSCollectionViewUpdateItem>&) override {
        if (auto view = this->collectionView())
            _updateItemSize(view->bounds());
    }
    bool shouldInvalidateLayout(NSRect newBounds) override {
        _updateItemSize(newBounds);
        return true;
    }
    std::optional<std::string> accessibilityValueDescription() const {
        return downloadsDescription(this->collectionView());
    }

    using Base::prepare;
};

} // namespace qx_detail

// The queue's grid: one full-width column, or, on a wide list, as many columns of the
// preferred width as fit (up to maximumNumberOfColumns). Interface files name it
// "QXGroupCollectionViewControllerLayout". The display settings are read on every
// computation of the item size.
class QXQueueManagerBase::Layout : public qx_detail::QueueLayout<NSCollectionViewGridLayout> {
public:
    static constexpr const char* runtimeName = "QXGroupCollectionViewControllerLayout";

    CGFloat preferredColumnWidth = 450;
    // The usable width above which the grid has more than one column.
    CGFloat maximumColumnWidth = 900;

    void awakeFromNib() override;
    void _updateItemSize(NSRect rect) override;

private:
    std::shared_ptr<void> _observe(const NSNotificationName& name);
    std::shared_ptr<void> _thumbnailsObservation;
    std::shared_ptr<void> _gridObservation;
};

// A flow of rows with fixed thresholds (900 and 450 points) that reads no setting, for
// interface files: "_QXGroupCollectionViewControllerLayout".
class QXQueueManagerBase::_Layout : public qx_detail::QueueLayout<NSCollectionViewFlowLayout> {
public:
    static constexpr const char* runtimeName = "_QXGroupCollectionViewControllerLayout";

    void awakeFromNib() override;
    void _updateItemSize(NSRect rect) override;
};

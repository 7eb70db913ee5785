/*
 * Keeps `_mirror`, the ordered list of downloads behind the collection view, in step with the
 * download queue. Events registered for with the progress manager change or re-sort the mirror,
 * and the view is then told which rows to insert, delete or reload; the mirror must change first,
 * since the view reads its rows from it. `_orderedFor` records the settings the mirror is known to
 * be sorted by and `_ties` counts its equal neighbours, which lets many additions be placed
 * without a whole sort. The remaining code sets up the scroll view, title bar blur, accessory bar
 * and statistics label.
 */
#include "ui/main_window/QXQueueManagerBase.h"

#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"
#include "ui/history/QXHistoryWindowController.h"
#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"
#include "ui/preferences/QXPreferences+UI.h"

#include <AppKit/NSAnimationContext.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSGlassEffectView.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSVisualEffectView.h>
#include <Foundation/Date.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <Foundation/ProcessInfo.h>
#include <Foundation/Timer.h>
#include <QXCore/QXLog.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/NSView+QXCoreUI.h>
#include <SornelUI/SRAppDelegate.h>
#include <TavroCore/QXDownloadsController.h>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace {

using State = QXDownloader::State;
using Downloaders = std::vector<std::shared_ptr<QXDownloader>>;

constexpr std::int64_t byName = static_cast<std::int64_t>(QXQueueManagerBase::QueueSorting::name);
constexpr std::int64_t byProgress = static_cast<std::int64_t>(QXQueueManagerBase::QueueSorting::progress);

bool sortsByQueueOrder(std::int64_t sorting) {
    return sorting != byName && sorting != byProgress;
}

// Titles compare case-insensitively without a locale: by code point after case folding.
std::string foldedTitle(const QXDownloader& downloader) {
    // A missing title folds to an empty string, which sorts before the others. Byte order in UTF-8
    // equals code point order, so the plain string comparison in comesFirst is enough.
    std::string folded;
    icu::UnicodeString::fromUTF8(downloader.metadata().title.value_or(""))
        .foldCase(U_FOLD_CASE_DEFAULT)
        .toUTF8String(folded);
    return folded;
}

double now() {
    return Date::now().timeIntervalSinceReferenceDate;
}

} // namespace

QXQueueManagerBase::QXQueueManagerBase() : _lastStatisticsUpdateTime(now()) {}

QXQueueManagerBase::~QXQueueManagerBase() {
    if (_pendingSort)
        _pendingSort->invalidate();
}

void QXQueueManagerBase::init() {
    // shared_from_this needs an owning shared_ptr, which does not exist yet in the constructor, so
    // the observers are registered in this separate step after creation.
    auto self = shared_from_this();
    _orderingObservation = NotificationCenter::defaultCenter().addObserver(
        QXNotificationName::QueueOrderingDidChange, nullptr, nullptr,
        [weak = std::weak_ptr<QXQueueManagerBase>(self)](const NSNotification&) {
            if (auto manager = weak.lock())
                manager->_queueOrderingDidChange();
        });
    QXProgressManager::shared()->addQueueStateObserver(self);
}

// MARK: Queue-state events

void QXQueueManagerBase::queueDidAddDownloader(const std::shared_ptr<QXDownloader>& downloader) {
    platform::assertMainThread();
    // A list that started from the engine's queue hears of restored downloads it already shows.
    if (std::find(_mirror.begin(), _mirror.end(), downloader) != _mirror.end())
        return;
    auto settings = readSortSettings();
    std::size_t index = 0;
    Downloaders moved;
    // The quick path makes one insertion and corrects the tie count; tiesAround needs the download
    // already in its place.
    if (auto place = insertionIndex(downloader, settings)) {
        index = *place;
        _mirror.insert(_mirror.begin() + static_cast<std::ptrdiff_t>(index), downloader);
        if (!sortsByQueueOrder(settings.sorting))
            _ties += tiesAround(index, settings.sorting);
    } else {
        // The view still shows `old`, so the new download is put into that copy where the view
        // will insert it, and the two lists can then be compared row by row. If adding D turns [A,
        // B, C] into [C, D, A, B], `old` becomes [A, D, B, C] and rows 0, 2 and 3 are reloaded.
        auto old = _mirror;
        _mirror.push_back(downloader);
        _sortDownloaders(false);
        index =
            static_cast<std::size_t>(std::find(_mirror.begin(), _mirror.end(), downloader) - _mirror.begin());
        // The rows that a whole sort moved show other downloads now; they are reloaded below.
        old.insert(old.begin() + static_cast<std::ptrdiff_t>(index), downloader);
        moved = std::move(old);
    }
    updateStatisticsLabel();
    if (collectionView) {
        collectionView->insertItems({{0, static_cast<long>(index)}});
        if (!moved.empty())
            _applyTableAnimation(moved, _mirror);
    }
    QXProgressManager::shared()->addDownloaderProgressObserver(
        std::static_pointer_cast<QXDownloaderProgressObserver>(shared_from_this()), downloader);
}

void QXQueueManagerBase::queueDidRemoveDownloader(const std::shared_ptr<QXDownloader>& downloader) {
    platform::assertMainThread();
    auto it = std::find(_mirror.begin(), _mirror.end(), downloader);
    if (it == _mirror.end())
        return;
    auto index = static_cast<std::size_t>(it - _mirror.begin());
    // Counted before the erase, while the download still has both neighbours, and by the sorting
    // `_ties` was built for, which may differ from the current preference. With `_orderedFor`
    // empty the count is not needed, as the next whole sort rebuilds it.
    if (_orderedFor && !sortsByQueueOrder(_orderedFor->sorting))
        _ties -= tiesAround(index, _orderedFor->sorting);
    _mirror.erase(it);
    if (collectionView)
        collectionView->deleteItems({{0, static_cast<long>(index)}});
    updateStatisticsLabel();
    QXProgressManager::shared()->removeDownloaderProgressObserver(this, downloader);
    if (collectionView)
        if (auto scrollView = collectionView->enclosingScrollView())
            _updateScrollView(*scrollView);
}

void QXQueueManagerBase::queueDidFinishDownload(const std::shared_ptr<QXDownloader>&) {}

// MARK: Per-download events

void QXQueueManagerBase::downloaderDidBegin(const std::shared_ptr<QXDownloader>&) {
    _sortDownloaders(true);
    updateStatisticsLabel();
}

void QXQueueManagerBase::downloaderDidFinish(const std::shared_ptr<QXDownloader>&) {
    _sortDownloaders(true);
    updateStatisticsLabel();
}

void QXQueueManagerBase::downloaderDidUpdateMetadata(const std::shared_ptr<QXDownloader>&,
                                                     const QXDownloader::Metadata&) {
    // The rows show the metadata themselves; the list is not re-sorted, but a title that
    // changed may put the mirror out of the order the next addition relies on.
    if (_orderedFor && !sortsByQueueOrder(_orderedFor->sorting))
        _orderedFor.reset();
}

void QXQueueManagerBase::downloaderDidUpdateProgress(const std::shared_ptr<QXDownloader>&,
                                                     const QXDownloader::Progress&) {
    if (QXPreferences::shared()->integer("QXQueueSorting", 0) == byProgress) {
        // New progress may put the mirror out of order at once, while the sort waits for its
        // timer. Clearing this makes an addition in between take the whole sort.
        _orderedFor.reset();
        _performCoalescedProgressSort();
    }
}

void QXQueueManagerBase::downloaderDidUpdateState(const std::shared_ptr<QXDownloader>&, QXDownloader::State) {
    if (QXPreferences::shared()->integer("QXQueueSorting", 0) == byProgress) {
        _orderedFor.reset();
        _performCoalescedProgressSort();
    }
    // Limits the label updates from this event to one per half second. The other callers refresh
    // it without this test, and a refresh restarts the interval.
    if (now() - _lastStatisticsUpdateTime >= 0.5)
        updateStatisticsLabel();
}

// MARK: Sorting

QXQueueManagerBase::SortSettings QXQueueManagerBase::readSortSettings() {
    auto store = QXPreferences::shared();
    return {store->integer("QXQueueSorting", 0), store->integer("QXQueueSortingDirection", 0) == 1};
}

QXQueueManagerBase::SortKey QXQueueManagerBase::sortKey(const QXDownloader& downloader,
                                                        std::int64_t sorting) {
    SortKey key;
    if (sorting == byName) {
        key.title = foldedTitle(downloader);
    } else if (sorting == byProgress) {
        auto state = downloader.state();
        // Ascending order is prepared, then under way, then finished with an error, then finished
        // without one. Fractions decide within rank 1, titles within the other ranks.
        if (state == State::finished)
            key.rank = downloader.error() ? 2 : 3;
        else
            key.rank = state == State::prepared ? 0 : 1;
        if (key.rank == 1) {
            key.fraction = downloader.progress().fractionCompleted();
            // NaN compares false with everything, so it would tie with every fraction and break
            // the strict weak ordering that the sort and the search need.
            if (std::isnan(key.fraction))
                key.fraction = 0;
        } else {
            key.title = foldedTitle(downloader);
        }
    }
    return key;
}

bool QXQueueManagerBase::comesFirst(const SortKey& a, const SortKey& b, std::int64_t sorting) {
    if (sorting == byName)
        return a.title < b.title;
    if (sorting == byProgress) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.rank == 1 ? a.fraction < b.fraction : a.title < b.title;
    }
    // Both positions must be set. sortKey never fills them, so queue order reaches this line from
    // _sortDownloaders alone, which leaves out entries without a position.
    return *a.position < *b.position;
}

bool QXQueueManagerBase::sameRank(std::size_t a, std::size_t b, std::int64_t sorting) const {
    auto first = sortKey(*_mirror[a], sorting), second = sortKey(*_mirror[b], sorting);
    return !comesFirst(first, second, sorting) && !comesFirst(second, first, sorting);
}

std::size_t QXQueueManagerBase::tiesAround(std::size_t index, std::int64_t sorting) const {
    // Equals are neighbours in a sorted list: the neighbours tie across the place exactly
    // when both tie with the download.
    bool before = index > 0 && sameRank(index - 1, index, sorting);
    bool after = index + 1 < _mirror.size() && sameRank(index, index + 1, sorting);
    // The result is the number of ties the download accounts for. In titles [a, a, a] the middle
    // one accounts for 1, because removing it turns two ties into one; in [a, a, b] it is also 1,
    // and in [a, b, c] it is 0.
    return before && after ? 1 : std::size_t{before} + std::size_t{after};
}

std::size_t QXQueueManagerBase::countTies(const std::vector<SortKey>& keys, std::int64_t sorting) const {
    if (sortsByQueueOrder(sorting))
        return 0;
    std::size_t ties = 0;
    // A run of k equals gives k - 1 ties: titles a, a, a, b give 2.
    for (std::size_t i = 1; i < keys.size(); ++i)
        ties += !comesFirst(keys[i - 1], keys[i], sorting) && !comesFirst(keys[i], keys[i - 1], sorting);
    return ties;
}

void QXQueueManagerBase::_sortDownloaders(bool applyTableAnimation) {
    platform::assertMainThread();
    // Both settings and the engine's positions are read once, so that the sort sees one
    // fixed order. Downloads the engine does not know keep their places; the others are
    // sorted within the remaining places.
    auto settings = readSortSettings();
    auto sorting = settings.sorting;
    // Each key is computed once before sorting, so titles are not folded again for every
    // comparison and a fraction that moves meanwhile cannot upset the order.
    std::vector<SortKey> keys;
    keys.reserve(_mirror.size());
    if (sortsByQueueOrder(sorting)) {
        std::unordered_map<const QXDownloader*, std::size_t> positions;
        auto queue = QXDownloadsController::shared()->downloaders();
        positions.reserve(queue.size());
        for (std::size_t i = 0; i < queue.size(); ++i)
            positions.emplace(queue[i].get(), i);
        for (const auto& downloader : _mirror) {
            SortKey key;
            if (auto it = positions.find(downloader.get()); it != positions.end())
                key.position = it->second;
            keys.push_back(std::move(key));
        }
    } else {
        for (const auto& downloader : _mirror)
            keys.push_back(sortKey(*downloader, sorting));
    }
    // `slots` holds the places that take part and `order` the entry that goes into each. With the
    // mirror [C, X, A, B] and the engine's queue A, B, C, which lacks X, slots is {0, 2, 3}, order
    // becomes {2, 3, 0} and the result is [A, X, B, C].
    std::vector<std::size_t> slots;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!sortsByQueueOrder(sorting) || keys[i].position)
            slots.push_back(i);
    auto order = slots;
    // Stable, so equals keep their order in the mirror; insertionIndex relies on this when it puts
    // an addition last among its equals.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return comesFirst(keys[a], keys[b], sorting); });
    Downloaders sorted = _mirror;
    std::vector<SortKey> sortedKeys = keys;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        sorted[slots[i]] = _mirror[order[i]];
        sortedKeys[slots[i]] = keys[order[i]];
    }
    // The reversal covers the whole list, so the unknown X above moves too: [A, X, B, C] becomes
    // [C, B, X, A]. The keys are turned along with it to stay aligned with their downloads.
    if (settings.descending) {
        std::reverse(sorted.begin(), sorted.end());
        std::reverse(sortedKeys.begin(), sortedKeys.end());
    }
    auto old = std::exchange(_mirror, std::move(sorted));
    _orderedFor = settings;
    _ties = countTies(sortedKeys, sorting);
    if (applyTableAnimation)
        _applyTableAnimation(old, _mirror);
}

std::optional<std::size_t> QXQueueManagerBase::insertionIndex(const std::shared_ptr<QXDownloader>& downloader,
                                                              const SortSettings& settings) const {
    // An empty result asks the caller for a whole sort. Here the mirror is not known to be sorted
    // by these very settings, for example after a preference changed or an event cleared
    // `_orderedFor`.
    if (!_orderedFor || *_orderedFor != settings)
        return std::nullopt;
    if (_mirror.empty())
        return 0;
    auto sorting = settings.sorting;
    if (sortsByQueueOrder(sorting)) {
        // A download the engine appended goes to the end (the front, descending); one it no
        // longer knows keeps the place it was appended at, which is the same place.
        auto engine = QXDownloadsController::shared();
        auto position = engine->index(downloader);
        std::size_t end = settings.descending ? 0 : _mirror.size();
        if (!position)
            return end;
        // One comparison with the download at that end is enough. Ascending, with position 4 last
        // in the mirror, position 5 goes behind it, while position 2 belongs somewhere inside and
        // needs the whole sort.
        auto neighbour = engine->index(settings.descending ? _mirror.front() : _mirror.back());
        if (neighbour && *position > *neighbour)
            return end;
        return std::nullopt;
    }
    // Descending, a whole sort swaps every run of equals; without runs it swaps nothing.
    if (settings.descending && _ties > 0)
        return std::nullopt;
    // The search below halves the range at each step, which works only on a sorted mirror, as the
    // first check ensures. Ascending titles [a, b, b, c] place a new b at 3; descending [c, b, a]
    // place it at 1.
    auto key = sortKey(*downloader, sorting);
    // Ascending, the download enters last among its equals; descending, first.
    auto it =
        std::partition_point(_mirror.begin(), _mirror.end(), [&](const std::shared_ptr<QXDownloader>& d) {
            auto other = sortKey(*d, sorting);
            return settings.descending ? comesFirst(key, other, sorting) : !comesFirst(key, other, sorting);
        });
    return static_cast<std::size_t>(it - _mirror.begin());
}

void QXQueueManagerBase::_queueOrderingDidChange() {
    _sortDownloaders(true);
}

void QXQueueManagerBase::_performCoalescedProgressSort() {
    // The first event starts the timer and later ones are absorbed until it has fired, so a stream
    // of progress leads to one sort per quarter second. The member is cleared after the sort, so
    // an event raised during it starts no second timer.
    if (_pendingSort)
        return;
    std::weak_ptr<QXQueueManagerBase> weak = shared_from_this();
    _pendingSort = Timer::scheduledTimer(0.25, false, [weak](Timer& timer) {
        timer.invalidate();
        if (auto manager = weak.lock()) {
            manager->_sortDownloaders(true);
            manager->_pendingSort.reset();
        }
    });
}

void QXQueueManagerBase::_applyTableAnimation(const Downloaders& old, const Downloaders& reorderingTo) {
    if (old == reorderingTo || !collectionView)
        return;
    IndexPathSet changed;
    for (std::size_t i = 0; i < old.size() && i < reorderingTo.size(); ++i)
        if (old[i] != reorderingTo[i])
            changed.insert({0, static_cast<long>(i)});
    collectionView->reloadItems(changed);
}

// MARK: Statistics, appearance, scrolling

void QXQueueManagerBase::updateStatisticsLabel() {
    if (!statisticsLabel)
        return;
    if (!_animation)
        _animation.emplace(statisticsLabel);
    auto text = QXDownloadsController::shared()->downloaderStatistics(false);
    QXLog("Statistics: {}", text);
    _animation->setStringValueAnimated(text, NSAnimationContext::current().duration());
    _lastStatisticsUpdateTime = now();
}

void QXQueueManagerBase::_updateUI() {
    if (!statisticsLabel)
        return;
    statisticsLabel->setTextColor(NSColor::textColor());
    statisticsLabel->setAlphaValue(0.75);
}

void QXQueueManagerBase::_updateScrollView(NSScrollView& scrollView) {
    auto blur = _titleBarBlurView.lock();
    if (!blur)
        return;
    CGFloat y = scrollView.documentVisibleRect().origin.y;
    CGFloat top = scrollView.contentInsets().top;
    // With a top inset of 28, the list at rest has y = -28 and the blur is hidden; at y = -14 its
    // alpha is 14 / 28 = 0.5, and from y = 0 on it is 1. With an inset of 0 the division is never
    // reached, since a y that passes this test is positive.
    if (y <= -top) {
        blur->setHidden(true);
        return;
    }
    blur->setHidden(false);
    blur->setAlphaValue(top + y < top ? (top + y) / top : 1);
}

// MARK: Set-up

void QXQueueManagerBase::awakeFromNib() {
    // A repeated call must stop here, or it would add another scroll observer and run the
    // accessory bar set-up again.
    if (std::exchange(_didHandleAwakeFromNib, true))
        return;
    auto self = shared_from_this();
    bool tahoe = ProcessInfo::processInfo()->isOperatingSystemAtLeast({26, 0, 0});
    _updateUI();
    updateStatisticsLabel();

    _pasteboardDidChange();
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(self, &QXQueueManagerBase::appearanceSettingsDidChange,
                       SRAppDelegate::AppearanceSettingsDidChange);
    center.addObserver(self, &QXQueueManagerBase::applicationDidBecomeActive,
                       NSApplication::didBecomeActiveNotification);

    if (!collectionView)
        return;
    collectionView->registerClass([] { return std::make_shared<QXDownloadCollectionViewItem>(); },
                                  QXDownloadCollectionViewItem::reuseIdentifier);
    collectionView->registerForDraggedTypes(
        {NSPasteboard::PasteboardType::string, NSPasteboard::PasteboardType::url});

    auto scrollView = collectionView->enclosingScrollView();
    if (!scrollView)
        return;
    scrollView->setAutomaticallyAdjustsContentInsets(false);
    // Changes a copy that is handed back in the last step, because floating the accessory bar may
    // still replace the bottom value.
    auto insets = scrollView->contentInsets();
    insets.top = tahoe ? 28 : 22;
    insets.bottom = 28;
    if (auto blur = _titleBarBlurView.lock(); blur && tahoe)
        for (const auto& constraint : blur->constraints())
            if (constraint->firstAttribute() == NSLayoutConstraint::Attribute::height) {
                constraint->setConstant(30);
                break;
            }
    // With no offset left in these constraints, the room at the top and bottom comes from the
    // content insets.
    for (const auto& weak : {_scrollViewTopLayoutConstraint, _scrollViewBottomLayoutConstraint})
        if (auto constraint = weak.lock())
            constraint->setConstant(0);

    auto accessory = _accessoryView.lock();
    if (accessory) {
        accessory->setHidden(false);
        accessory->setBlendingMode(NSVisualEffectView::BlendingMode::withinWindow);
        accessory->setMaterial(NSVisualEffectView::Material::sidebar);
    }

    // The manager stores the observer's token, so the block holds the manager and the scroll view
    // weakly and does nothing once either is gone.
    std::weak_ptr<QXQueueManagerBase> weak = self;
    std::weak_ptr<NSScrollView> weakScrollView = scrollView;
    _scrollViewNotificationTokens.push_back(center.addObserver(NSScrollView::didLiveScrollNotification,
                                                               scrollView, &DispatchQueue::main(),
                                                               [weak, weakScrollView](const NSNotification&) {
                                                                   auto manager = weak.lock();
                                                                   auto view = weakScrollView.lock();
                                                                   if (manager && view)
                                                                       manager->_updateScrollView(*view);
                                                               }));

    if (tahoe && accessory)
        insets.bottom = floatAccessoryBar(*accessory);
    scrollView->setContentInsets(insets);
}

void QXQueueManagerBase::appearanceSettingsDidChange(const NSNotification&) {
    _updateUI();
}

CGFloat QXQueueManagerBase::floatAccessoryBar(NSView& accessory) {
    // Keeps the view alive: removeFromSuperview below may drop the last other strong reference,
    // and the view is used again at the end.
    auto accessoryView = std::static_pointer_cast<NSView>(accessory.shared_from_this());
    std::shared_ptr<NSView> content, container;
    // Handles two nestings: an accessory view that contains the content, or an empty one lying
    // inside it. The empty one is taken out so that it does not move into the glass. The container
    // is looked up now because setContentView gives the content a new superview.
    if (!accessory.subviews().empty()) {
        content = accessory.subviews().front();
        container = accessory.superview();
    } else {
        content = accessory.superview();
        container = content ? content->superview() : nullptr;
        accessory.removeFromSuperview();
    }
    // The fallback equals the bottom inset awakeFromNib starts with, so the list keeps its usual
    // room when nothing can be floated.
    if (!content || !container)
        return 28;
    CGFloat height = content->frame().height();
    auto glass = std::make_shared<NSGlassEffectView>(NSMakeRect(0, 0, content->frame().width(), height));
    glass->setContentView(content);
    addConstraintsPinningViewOnAllSides(*glass, content, 0, 0, 0, 0);
    glass->setCornerRadius(height / 2);
    container->addSubview(glass);
    addConstraintsPinningViewHorizontally(*container, glass, 10, 10);
    container->addConstraint(
        constraintWithEqualAttribute(NSLayoutConstraint::Attribute::bottom, container, glass, 10));
    // Places the glass at once, ahead of the layout pass. In a container 500 high with a bar of
    // 32, y is 500 - 10 - 32 = 458 if flipped and 10 otherwise; the returned inset is 52, the bar
    // plus 10 above and below.
    auto frame = glass->frame();
    CGFloat y = container->isFlipped() ? container->bounds().height() - 10 - height : 10;
    glass->setFrame(NSMakeRect(frame.minX(), y, frame.width(), height));
    accessoryView->setHidden(true);
    return height + 20;
}

// MARK: Collection view

long QXQueueManagerBase::numberOfSections(NSCollectionView&) {
    return 1;
}

long QXQueueManagerBase::collectionViewNumberOfItemsInSection(NSCollectionView&, long) {
    return static_cast<long>(_mirror.size());
}

std::shared_ptr<NSCollectionViewItem>
QXQueueManagerBase::collectionViewItemForRepresentedObjectAt(NSCollectionView& view,
                                                             const IndexPath& indexPath) {
    // The list asks only for the items it was told about.
    if (indexPath.item < 0 || static_cast<std::size_t>(indexPath.item) >= _mirror.size()) {
        std::fprintf(stderr, "QXQueueManagerBase: no download at item %ld of %zu\n", indexPath.item,
                     _mirror.size());
        std::abort();
    }
    // makeItem may hand back a recycled item, so the download is set on every request.
    auto item = view.makeItem(QXDownloadCollectionViewItem::reuseIdentifier, indexPath);
    if (auto row = std::dynamic_pointer_cast<QXDownloadCollectionViewItem>(item))
        row->setDownloader(_mirror[static_cast<std::size_t>(indexPath.item)]);
    return item;
}

// MARK: Actions

void QXQueueManagerBase::openHistory(const std::shared_ptr<void>&) {
    QXHistoryWindowController::shared()->showWindow(nullptr);
}

void QXQueueManagerBase::openUserGuidedExtraction(const std::shared_ptr<void>&) {
    QXGuidedExtractionWindowController::show();
}

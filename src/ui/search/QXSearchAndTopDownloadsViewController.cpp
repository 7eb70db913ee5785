/*
 * Builds the search pane and its cells and carries a search from the field to a download. The
 * field's action goes to the search controller, which reports back to
 * searchControllerDidUpdateResults(); that fills `results`, the list that the table, the selection
 * and the text listing all read. Each cell receives its row's result as object value and draws
 * itself from it. A double click, the confirmation key and a typed row number end in select(),
 * while the Download button acts on its own cell's result; both paths hand the URL to
 * QXDragOperationProcessor.
 */
#include <ui/search/QXSearchAndTopDownloadsViewController.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSNib.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSSearchField.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWorkspace.h>
#include <AppKit/Presenter.h>
#include <Foundation/Bundle.h>
#include <Foundation/MainThread.h>
#include <Foundation/NotificationCenter.h>
#include <QXCore/DispatchQueue+QXCore.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/QXTime.h>
#include <QXCore/URL+QXRedaction.h>
#include <QXCoreUI/NSView+QXCoreUI.h>
#include <TavroCore/QXCompletedDownloadsController.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXEngineNotifications.h>
#include <TavroCore/QXSearchEngine.h>
#include <TavroCore/QXSearchResult.h>
#include <ui/main_window/table_view/QXThumbnailImageView.h>
#include <ui/util/QXDragOperationProcessor.h>

#include <algorithm>
#include <cctype>

namespace {

// A null answer means that the cell has nothing to show, and callers treat it so.
std::shared_ptr<QXSearchResult> resultOf(const NSTableCellView& cell) {
    return cell.objectValue().as<QXSearchResult>();
}

// Keeps the point size the label already has and changes only the weight.
void setWeight(NSTextField& label, bool bold) {
    auto size = label.effectiveFont().pointSize;
    label.setFont(bold ? NSFont::boldSystemFont(size) : NSFont::systemFont(size));
}

} // namespace

// MARK: Thumbnail cell

QXSearchResultThumbnailCellView::QXSearchResultThumbnailCellView()
    : _alive(std::make_shared<QXSearchResultThumbnailCellView*>(this)) {
    // The engine may post from any thread: the image is shown on the main thread, and only
    // when this cell is still there and still shows that very result by then.
    _previewImageObserver =
        NotificationCenter::defaultCenter().addObserver(QXSearchResultDidLoadPreviewImage, nullptr, nullptr,
                                                        [alive = _alive](const NSNotification& notification) {
                                                            // The block captures the shared _alive holder and
                                                            // not the cell, because the cell may be destroyed
                                                            // while the block waits in the queue.
                                                            onMain([alive, loaded = notification.object] {
                                                                // The destructor nulls this pointer. The check holds
                                                                // because the block runs on the main thread, which
                                                                // means cells must be destroyed there too.
                                                                auto* cell = *alive;
                                                                if (!cell)
                                                                    return;
                                                                // The observer hears of every result, and the table
                                                                // may have given this cell another row meanwhile, so
                                                                // the objects are compared by identity.
                                                                auto result = resultOf(*cell);
                                                                if (!result || result.get() != loaded.get())
                                                                    return;
                                                                cell->showImage(result->previewImage());
                                                            });
                                                        });
}

// The observer goes first so that no new block is queued; a block queued earlier then finds the
// null pointer and returns.
QXSearchResultThumbnailCellView::~QXSearchResultThumbnailCellView() {
    NotificationCenter::defaultCenter().removeObserver(_previewImageObserver.get());
    *_alive = nullptr;
}

void QXSearchResultThumbnailCellView::setObjectValue(NSObjectValue value) {
    // The base class stores the value, which resultOf() reads back below, so this call must come
    // first.
    NSTableCellView::setObjectValue(std::move(value));
    auto imageView = thumbnailImageView.lock();
    if (!imageView)
        return;
    if (auto result = resultOf(*this)) {
        // An image that loads later arrives through the observer set up in the constructor.
        showImage(result->previewImage());
        imageView->setDownloaderName(result->downloaderClass ? std::optional(result->downloaderClass->name)
                                                             : std::nullopt);
        return;
    }
    // Table cells are reused: without this an empty cell would keep the picture and name of its
    // former row.
    imageView->setImage(nullptr);
    imageView->updateImageLayer();
    imageView->setDownloaderName(std::nullopt);
}

void QXSearchResultThumbnailCellView::showImage(const std::shared_ptr<NSImage>& image) {
    if (auto imageView = thumbnailImageView.lock()) {
        imageView->setImage(image);
        imageView->updateImageLayer();
    }
}

// MARK: Name cell

std::string QXSearchResultNameCellView::typeLine(const QXSearchResult& result) {
    // The search engine's name wins over the downloader class. A detail of "Live" from an engine
    // named "Web" gives "Live - Web", and a duration above zero is added after another dash. The
    // pane's text listing uses the same line.
    std::string origin;
    if (result.searchEngine)
        origin = result.searchEngine->name();
    else if (result.downloaderClass)
        origin = result.downloaderClass->name;
    auto line = result.detailText ? *result.detailText + " - " + origin : origin;
    if (result.duration > 0)
        line += " - " + QXTime::timeString(result.duration, true, false, 100);
    return line;
}

// Known means already completed or now in the queue. A result without a URL cannot be matched and
// counts as unknown.
bool QXSearchResultNameCellView::isKnown(const QXSearchResult& result) {
    if (!result.url)
        return false;
    if (QXCompletedDownloadsController::shared()->findDuplicity(*result.url, 0))
        return true;
    for (const auto& downloader : QXDownloadsController::shared()->downloaders())
        if (downloader->url() == *result.url)
            return true;
    return false;
}

void QXSearchResultNameCellView::setObjectValue(NSObjectValue value) {
    NSTableCellView::setObjectValue(std::move(value));
    auto name = nameLabel.lock();
    auto type = typeLabel.lock();
    auto result = resultOf(*this);
    // Clears both labels, since a reused cell still carries the texts of its former row.
    if (!result) {
        if (name)
            name->setStringValue("");
        if (type)
            type->setStringValue("");
        return;
    }
    if (type)
        type->setStringValue(typeLine(*result));
    if (name) {
        name->setStringValue(result->title);
        // Bold marks a result that is not yet known. This is worked out only when the cell gets
        // its value, so addDownload() has to change the weight itself.
        setWeight(*name, !isKnown(*result));
    }
}

// MARK: Actions cell

void QXSearchResultActionsCellView::addDownload(const std::shared_ptr<void>&) {
    auto result = resultOf(*this);
    if (!result || !result->url)
        return;
    (void)QXDragOperationProcessor().processURLs({*result->url});
    // The name sits in a sibling cell of the same row, so the way to it leads up to the row view
    // and down again. This updates the weight without reloading the table.
    auto rowView = enclosingView<NSTableRowView>(*this);
    if (!rowView)
        return;
    for (const auto& subview : rowView->subviews())
        if (auto nameCell = std::dynamic_pointer_cast<QXSearchResultNameCellView>(subview)) {
            if (auto name = nameCell->nameLabel.lock())
                setWeight(*name, false);
            // A row has one name cell, so the search ends here.
            break;
        }
}

void QXSearchResultActionsCellView::openInBrowser(const std::shared_ptr<void>&) {
    auto result = resultOf(*this);
    if (!result || !result->url)
        return;
    // The link comes from a remote page: only web links go to the browser, never another
    // scheme's handler.
    auto scheme = result->url->scheme();
    // A link without a scheme matches neither and is refused as well.
    if (scheme != "http" && scheme != "https") {
        // The log gets the redacted form, not the full link.
        QXLog("Not opening the search result link {}: not a web link", redactedDescription(*result->url));
        return;
    }
    NSWorkspace::shared()->open(*result->url);
}

// MARK: The pane

void QXSearchAndTopDownloadsViewController::loadView() {
    auto self = std::static_pointer_cast<QXSearchAndTopDownloadsViewController>(shared_from_this());
    auto root = std::make_shared<NSView>(NSMakeRect(0, 0, 460, 420));

    auto field = std::make_shared<NSSearchField>();
    field->setFrame(NSMakeRect(12, 388, 428, 22));
    root->addSubview(field);
    auto spinner = std::make_shared<NSProgressIndicator>();
    spinner->setFrame(NSMakeRect(418, 391, 16, 16));
    spinner->setHidden(true);
    root->addSubview(spinner);
    // The constraint is kept for the search controller, which can then move the field's right
    // edge. In the starting frames the spinner spans 418 to 434 and so lies inside the field,
    // which ends at 440.
    auto trailing = NSLayoutConstraint::constraint(
        field, NSLayoutConstraint::Attribute::trailing, NSLayoutConstraint::Relation::equal, root,
        NSLayoutConstraint::Attribute::trailing, 1, QXSearchController::trailingConstant);
    root->addConstraint(trailing);

    auto table = std::make_shared<NSTableView>(NSMakeRect(0, 0, 460, 376));
    // 64 points fit the thumbnail's 56 with 4 above and below.
    table->setRowHeight(64);
    // One identifier names both the column and the registered cell builder; tableViewViewFor()
    // relies on that to make the cell that belongs to a column.
    auto addColumn = [&](const std::string& identifier, CGFloat width, auto makeCell) {
        auto column = std::make_shared<NSTableColumn>(identifier);
        column->setWidth(width);
        table->addTableColumn(column);
        table->registerNib(std::make_shared<NSNib>(identifier,
                                                   [makeCell](const std::shared_ptr<NSObject>&) {
                                                       return std::vector<std::shared_ptr<NSObject>>{
                                                           makeCell()};
                                                   }),
                           identifier);
    };
    // The order of these calls is the order of the columns. Their widths add up to 440 of the
    // table's 460 points, and viewDidLoad() stretches the last column to fit.
    addColumn(thumbnailColumn, 100, [] {
        auto cell = std::make_shared<QXSearchResultThumbnailCellView>();
        auto imageView = std::make_shared<QXThumbnailImageView>(NSMakeRect(2, 4, 96, 56));
        cell->addSubview(imageView);
        // The cell's outlets are locked before use because they are weak; the subview list is what
        // owns the view.
        cell->thumbnailImageView = imageView;
        return cell;
    });
    addColumn(nameColumn, 260, [] {
        auto cell = std::make_shared<QXSearchResultNameCellView>();
        auto name = NSTextField::labelWithString("");
        name->setFrame(NSMakeRect(0, 8, 256, 20));
        // setWeight() later takes its point size from this font, so the size chosen here lasts
        // while the weight may change.
        name->setFont(NSFont::boldSystemFont(NSFont::systemFontSize));
        auto type = NSTextField::labelWithString("");
        type->setFrame(NSMakeRect(0, 34, 256, 16));
        type->setFont(NSFont::systemFont(11));
        cell->addSubview(name);
        cell->addSubview(type);
        cell->nameLabel = name;
        cell->typeLabel = type;
        cell->setTextField(name);
        return cell;
    });
    addColumn(actionsColumn, 80, [] {
        auto cell = std::make_shared<QXSearchResultActionsCellView>();
        auto download = std::make_shared<NSButton>("Download");
        download->setFrame(NSMakeRect(4, 8, 72, 22));
        // The target is the cell, so the action reads the result from the cell itself and needs no
        // row number.
        download->setTarget(cell, &QXSearchResultActionsCellView::addDownload, "addDownload:");
        auto open = std::make_shared<NSButton>("Open");
        open->setFrame(NSMakeRect(4, 34, 72, 22));
        open->setTarget(cell, &QXSearchResultActionsCellView::openInBrowser, "openInBrowser:");
        cell->addSubview(download);
        cell->addSubview(open);
        return cell;
    });
    table->setDataSource(self);
    table->setDelegate(self);
    auto scroll = std::make_shared<NSScrollView>(NSMakeRect(0, 0, 460, 376));
    scroll->setDocumentView(table);
    root->addSubview(scroll);

    auto hint = NSTextField::labelWithString("Type to Search");
    hint->setFrame(NSMakeRect(130, 180, 200, 20));
    hint->setAlignment(NSTextAlignment::center);
    root->addSubview(hint);

    auto controller = std::make_shared<QXSearchController>();
    controller->searchField = field;
    controller->progressIndicator = spinner;
    controller->searchFieldTrailingConstant = trailing;
    // The action goes straight to the search controller. takeLine() depends on this link when it
    // starts a search with sendAction().
    field->setTarget(controller, &QXSearchController::search, "search:");

    searchField = field;
    tableView = table;
    _noSearchResultsLabel = hint;
    _searchController = controller;
    // The pane's own references to the field, table and hint are weak; the root view set here
    // keeps them alive after the local pointers go.
    setView(root);
}

void QXSearchAndTopDownloadsViewController::viewDidLoad() {
    NSViewController::viewDidLoad();
    // loadView() gave the buttons and the hint plain English texts; this call gets the whole view
    // tree to localise them.
    localize(*view(), *Bundle::main());
    if (auto field = searchField.lock()) {
        field->setAutomaticTextCompletionEnabled(false);
        field->deactivateInputContext();
    }
    if (auto table = tableView.lock()) {
        table->setTarget(std::static_pointer_cast<NSObject>(shared_from_this()));
        // A double click takes the same path as the confirmation key.
        table->setDoubleAction(Selector("select:", &QXSearchAndTopDownloadsViewController::select));
        table->sizeLastColumnToFit();
    }
}

void QXSearchAndTopDownloadsViewController::viewDidAppear() {
    NSViewController::viewDidAppear();
    auto self = std::static_pointer_cast<QXSearchAndTopDownloadsViewController>(shared_from_this());
    if (_searchController)
        _searchController->setDelegate(self);
    if (auto window = view()->window())
        window->makeFirstResponder(searchField.lock());
    // Paired with the unregistration in viewWillDisappear(), so the arrow keys reach the pane only
    // while it shows.
    QXApp::shared().registerArrowKeyEventsObserver(self);
    // The line input is stored in the pane, so a strong reference in its callback would make a
    // cycle.
    std::weak_ptr<QXSearchAndTopDownloadsViewController> weak = self;
    _lineInput = NSApplication::shared()->presenter()->presentLineInput(
        {title(), Localized("Words to search, or the number of a result to download")},
        [weak](const std::optional<std::string>& line) {
            // An absent line, or one that comes after the pane has gone, is ignored.
            if (auto pane = weak.lock(); pane && line)
                pane->takeLine(*line);
        });
    // The pane may appear again with results from an earlier search, so they are listed now and
    // not only after the next update.
    showRowsToPerson();
}

void QXSearchAndTopDownloadsViewController::viewWillDisappear() {
    // Gives up the line input that viewDidAppear() opened; the next appearance opens a new one.
    _lineInput.reset();
    QXApp::shared().unregisterArrowKeyEventsObserver(*this);
    NSViewController::viewWillDisappear();
}

void QXSearchAndTopDownloadsViewController::_updateNoResultsLabel(
    const std::vector<std::shared_ptr<QXSearchResult>>& newResults) {
    auto hint = _noSearchResultsLabel.lock();
    if (!hint)
        return;
    auto field = searchField.lock();
    // Without results, the text in the field decides the hint: an empty field invites typing, a
    // filled one says that nothing was found. With results the hint is hidden.
    bool hasText = field && !field->stringValue().empty();
    hint->setStringValue(Localized(hasText ? "No Search Results" : "Type to Search"));
    hint->setHidden(!newResults.empty());
}

void QXSearchAndTopDownloadsViewController::searchControllerDidUpdateResults(QXSearchController& controller) {
    platform::assertMainThread();
    _updateNoResultsLabel(controller.searchResults());
    // Replaced before reloadData(), because the table asks for its row count and values from this
    // list.
    results = controller.searchResults();
    if (auto table = tableView.lock())
        table->reloadData();
    // Comes last, since the listing reads both the new results and the updated hint.
    showRowsToPerson();
}

void QXSearchAndTopDownloadsViewController::takeLine(const std::string& line) {
    auto begin = line.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return;
    // Trims both ends: in "  12 \r" the first kept character is at 2 and the last at 3, so two
    // characters remain. The early return above ensures that there is at least one.
    auto text = line.substr(begin, line.find_last_not_of(" \t\r") - begin + 1);
    // At most nine digits, so the value fits a 32-bit long and stol() cannot overflow. The
    // unsigned char matters because isdigit() is undefined for negative values.
    bool isNumber = text.size() < 10 &&
                    std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (isNumber) {
        auto number = std::stol(text);
        // Rows are numbered from 1. A number outside the list, such as 2024 with ten results,
        // falls through and becomes a search. The table is checked here because selectAlone() uses
        // it unchecked.
        if (number >= 1 && number <= static_cast<long>(results.size()) && tableView.lock()) {
            selectAlone(number - 1);
            select(nullptr);
            return;
        }
    }
    if (auto field = searchField.lock()) {
        field->setStringValue(text);
        // Runs the search just as if the person had entered the text in the field.
        field->sendAction();
    }
}

void QXSearchAndTopDownloadsViewController::showRowsToPerson() {
    // Asking for the view would load it, so isViewLoaded() is tested first.
    auto window = isViewLoaded() ? view()->window() : nullptr;
    if (!window || !window->isVisible())
        return;
    std::weak_ptr<QXSearchAndTopDownloadsViewController> weak =
        std::static_pointer_cast<QXSearchAndTopDownloadsViewController>(shared_from_this());
    // The presenter gets a function and not a finished text, so the listing shows the results held
    // at the time it is called. The weak reference lets the pane go meanwhile, and the text is
    // then empty.
    NSApplication::shared()->presenter()->presentWindowContent(*window, [weak] {
        auto pane = weak.lock();
        if (!pane)
            return std::string();
        if (pane->results.empty()) {
            auto hint = pane->_noSearchResultsLabel.lock();
            return (hint ? hint->stringValue() : std::string()) + "\n";
        }
        std::string rows;
        for (std::size_t i = 0; i < pane->results.size(); ++i) {
            const auto& result = *pane->results[i];
            // Numbered from 1 to match what takeLine() accepts; a row reads like "1) Title (Live -
            // Web)".
            rows += std::to_string(i + 1) + ") " + result.title;
            if (auto line = QXSearchResultNameCellView::typeLine(result); !line.empty())
                rows += " (" + line + ")";
            rows += "\n";
        }
        return rows;
    });
}

void QXSearchAndTopDownloadsViewController::select(const std::shared_ptr<void>&) {
    auto table = tableView.lock();
    if (!table)
        return;
    auto row = table->selectedRow();
    // With nothing selected the row is -1, and the call does nothing.
    if (row < 0 || row >= static_cast<long>(results.size()))
        return;
    // The copied pointer keeps the result alive even if the list is replaced before the function
    // ends.
    auto result = results[static_cast<std::size_t>(row)];
    if (auto field = searchField.lock()) {
        field->setStringValue("");
        // Focus is dropped only when the field has it, so another view's focus is not disturbed.
        if (auto window = field->window(); window && window->firstResponder() == field)
            window->makeFirstResponder(nullptr);
    }
    // A result without a URL still clears the field but starts no download.
    if (result->url)
        (void)QXDragOperationProcessor().processURLs({*result->url});
}

long QXSearchAndTopDownloadsViewController::numberOfRows(NSTableView&) {
    return static_cast<long>(results.size());
}

NSObjectValue QXSearchAndTopDownloadsViewController::tableViewObjectValueFor(
    NSTableView&, const std::shared_ptr<NSTableColumn>&, long row) {
    // A row beyond the list gives a null value, which the cells show as empty.
    if (row < 0 || row >= static_cast<long>(results.size()))
        return nullptr;
    return results[static_cast<std::size_t>(row)];
}

std::shared_ptr<NSView>
QXSearchAndTopDownloadsViewController::tableViewViewFor(NSTableView& table,
                                                        const std::shared_ptr<NSTableColumn>& column, long) {
    // The row plays no part here: the cell gets its result separately, through
    // tableViewObjectValueFor().
    return table.makeView(column->identifier(), std::static_pointer_cast<NSObject>(shared_from_this()));
}

// Needs a live table and a valid row; each caller checks both first. Passing false replaces the
// old selection instead of extending it.
void QXSearchAndTopDownloadsViewController::selectAlone(long row) {
    auto table = tableView.lock();
    table->selectRowIndexes(IndexSet{row}, false);
    table->scrollRowToVisible(row);
}

void QXSearchAndTopDownloadsViewController::cancelationKeyWasPressed(const NSEvent&) {}

void QXSearchAndTopDownloadsViewController::confirmationKeyWasPressed(const NSEvent&) {
    select(nullptr);
}

void QXSearchAndTopDownloadsViewController::keyDownWasPressed(const NSEvent&) {
    auto table = tableView.lock();
    if (!table || table->numberOfRows() == 0)
        return;
    auto selected = table->selectedRow();
    // With no selection the first row is taken. Among five rows, row 3 leads to 4, and 4 stays at
    // 4 since the selection does not wrap round.
    selectAlone(selected < 0 ? 0 : std::min(selected + 1, table->numberOfRows() - 1));
}

void QXSearchAndTopDownloadsViewController::keyUpWasPressed(const NSEvent&) {
    auto table = tableView.lock();
    if (!table || table->numberOfRows() == 0)
        return;
    auto selected = table->selectedRow();
    // No selection (-1) and the first row both give row 0, so moving up stops at the top.
    selectAlone(selected <= 0 ? 0 : selected - 1);
}

#pragma once

#include <AppKit/NSTableCellView.h>
#include <AppKit/NSTableView.h>
#include <AppKit/NSViewController.h>
#include <QXCoreUI/QXApp.h>
#include <ui/search/QXSearchController.h>

#include <memory>
#include <vector>

class NSButton;
class NSImage;
class NSSearchField;
class NSTextField;
class QXSearchResult;
class QXThumbnailImageView;

// The preview image of a result. It follows the engine's late image loads for the result it
// shows, from the moment it is made.
class QXSearchResultThumbnailCellView : public NSTableCellView {
public:
    QXSearchResultThumbnailCellView();
    ~QXSearchResultThumbnailCellView() override;

    std::weak_ptr<QXThumbnailImageView> thumbnailImageView;

    void setObjectValue(NSObjectValue value) override;

private:
    void showImage(const std::shared_ptr<NSImage>& image);
    // Main thread: the cell while it lives, then none.
    std::shared_ptr<QXSearchResultThumbnailCellView*> _alive;
    std::shared_ptr<void> _previewImageObserver;
};

// The title of a result over its origin and duration; the title is regular once its link
// was downloaded or is queued, bold otherwise.
class QXSearchResultNameCellView : public NSTableCellView {
public:
    std::weak_ptr<NSTextField> nameLabel;
    std::weak_ptr<NSTextField> typeLabel;

    void setObjectValue(NSObjectValue value) override;
    // What the line under the title says of the result.
    static std::string typeLine(const QXSearchResult& result);
    // Whether the result's link is in the history or in the queue already.
    static bool isKnown(const QXSearchResult& result);
};

// The download and open buttons of a result.
class QXSearchResultActionsCellView : public NSTableCellView {
public:
    void addDownload(const std::shared_ptr<void>& sender);
    void openInBrowser(const std::shared_ptr<void>& sender);
};

// The search pane: a search field over the results of the search engines, one row each
// with its preview, title and buttons. The search controller fills it; a chosen result's
// link goes to the link funnel.
class QXSearchAndTopDownloadsViewController : public NSViewController,
                                              public NSTableViewDataSource,
                                              public NSTableViewDelegate,
                                              public QXArrowKeyEventsObserver,
                                              public QXSearchControllerDelegate {
public:
    static inline const std::string thumbnailColumn = "thumbnail";
    static inline const std::string nameColumn = "name";
    static inline const std::string actionsColumn = "actions";

    QXSearchAndTopDownloadsViewController() : NSViewController("QXSearchAndTopDownloadsViewController") {
        setTitle("Search");
    }

    std::weak_ptr<NSSearchField> searchField;
    std::weak_ptr<NSTableView> tableView;
    std::weak_ptr<NSTextField> _noSearchResultsLabel;
    std::shared_ptr<QXSearchController> _searchController;
    // Written only by the search controller.
    std::vector<std::shared_ptr<QXSearchResult>> results;

    void _updateNoResultsLabel(const std::vector<std::shared_ptr<QXSearchResult>>& newResults);
    // Hands the selected result's link to the link funnel and empties the field.
    void select(const std::shared_ptr<void>& sender);

    void viewDidAppear() override;
    void viewWillDisappear() override;

    long numberOfRows(NSTableView& table) override;
    NSObjectValue tableViewObjectValueFor(NSTableView& table, const std::shared_ptr<NSTableColumn>& column,
                                          long row) override;
    std::shared_ptr<NSView> tableViewViewFor(NSTableView& table, const std::shared_ptr<NSTableColumn>& column,
                                             long row) override;

    void cancelationKeyWasPressed(const NSEvent& event) override;
    void confirmationKeyWasPressed(const NSEvent& event) override;
    void keyDownWasPressed(const NSEvent& event) override;
    void keyUpWasPressed(const NSEvent& event) override;
    bool observeEvenWhenEditing() const override { return true; }

    void searchControllerDidUpdateResults(QXSearchController& controller) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void selectAlone(long row);
    // The person types into the field through the presenter while the pane is shown: a
    // line is a query, the number of a row chooses it. The rows are shown on every reload.
    void takeLine(const std::string& line);
    void showRowsToPerson();
    std::shared_ptr<void> _lineInput;
};

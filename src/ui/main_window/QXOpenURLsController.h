#pragma once

#include <Foundation/NSObject.h>
#include <Foundation/URL.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NSButton;
class NSTextView;
class NSWindow;

// The open-links sheet: a text view of links on a sheet of the main window. Links typed
// or pasted there go to the link funnel one by one, or into the queue as one numbered
// playlist. The main interface connects its outlets.
class QXOpenURLsController : public NSObject, public std::enable_shared_from_this<QXOpenURLsController> {
public:
    // The main window that carries the sheet.
    std::weak_ptr<NSWindow> _mainWindow;
    std::shared_ptr<NSWindow> _openWindow;
    std::shared_ptr<NSTextView> _textView;

    // Localises the sheet and, from now on, puts it to the person through the presenter
    // whenever it is shown: lines are taken into the text until an empty one, then the
    // sheet's buttons are offered.
    void awakeFromNib();

    // Empties the text and shows the sheet on the main window.
    void runOpenPanel(const std::shared_ptr<void>& sender);
    // The confirm button: hands the text's links on, or says that there are none.
    void open(const std::shared_ptr<void>& sender);
    void cancel(const std::shared_ptr<void>& sender);
    // Closes the sheet for the import of a CSV or XML list of links.
    void importFromFile(const std::shared_ptr<void>& sender);

    // The text's lines, split at every line end of the text system, empty ones dropped;
    // the others as they stand, blanks included.
    static std::vector<std::string_view> nonEmptyLines(std::string_view text);

private:
    // Asks whether the links make one playlist or single downloads, and carries it out.
    void _addURLs(const std::vector<URL>& urls);
    void _closeSheet();

    void sheetVisibilityDidChange();
    void takeLine(const std::optional<std::string>& line);
    void offerButtons();
    std::vector<std::shared_ptr<NSButton>> sheetButtons() const;

    std::shared_ptr<void> _visibilityObserver;
    std::shared_ptr<void> _lineInput;
};

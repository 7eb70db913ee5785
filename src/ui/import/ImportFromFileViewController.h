#pragma once

#include <AppKit/NSButton.h>
#include <AppKit/NSPathControl.h>
#include <AppKit/NSViewController.h>
#include <Foundation/URL.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QXDownloader;

// The import window of CSV and XML link lists. Its reader and records are also what the
// link intake uses for lists that are opened or dropped.
class ImportFromFileViewController : public NSViewController {
public:
    // One entry of a link list.
    struct URLToImport {
        URL url;
        std::string title;                     // never empty
        std::optional<std::string> customPath; // the folder to save into, as the list gives it

        // The download for the link: a downloader class the engine knows, else a direct
        // file, else a link to an image file; nothing when none applies. Sets neither the
        // title nor the destination.
        std::shared_ptr<QXDownloader> _downloader() const;
        // Gives a download the entry's title (as a title the user supplied) and its folder.
        // The folder chooses where files are written, so only an absolute path without
        // "." or ".." components is taken; any other is logged and the default kept.
        void _apply(QXDownloader& downloader) const;

        friend bool operator==(const URLToImport&, const URLToImport&) = default;
    };

    // Reads one link-list file.
    struct Parser {
        URL url;

        // CSV for the extension "csv" in any letter case, else XML.
        std::vector<URLToImport> imports() const;
        // The rows of a CSV list with a header row naming the columns "url", "title" and
        // "path" (exactly so), that pass the entry rules, in file order. Throws NSError when
        // the file cannot be read as CSV.
        std::vector<URLToImport> _importsInCSV(const URL& url) const;
        // The "download" elements under the root "downloads", with the children "url",
        // "title" and "path", that pass the entry rules, in document order. Malformed XML is
        // tidied. Throws NSError when the document cannot be read.
        std::vector<URLToImport> _importsInXML(const URL& url) const;
    };

    // Whether a list's destination folder is one a download may be given.
    static bool isAcceptableDestinationPath(std::string_view path);

    // The window, run modally by the import command: pick a list, import it, done.
    std::weak_ptr<NSButton> _importButton;
    std::weak_ptr<NSPathControl> _pathControl;
    std::shared_ptr<void> _urlObservation;

    // Opens the file chooser as soon as the window is shown.
    void viewDidAppear();
    // Chooses the list file: XML or comma-separated text, in a sheet on the window.
    void open(const std::shared_ptr<void>& sender);
    // Imports the list shown in the path control.
    void importFile(const std::shared_ptr<void>& sender);
    void cancel(const std::shared_ptr<void>& sender);
    void showHelp(const std::shared_ptr<void>& sender);
    // Queues the entries' downloads in one call, after telling which links were skipped,
    // and closes the window; an empty list only says so.
    void _import(const std::vector<URLToImport>& entries);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void _close();
    // The views the controller owns beside its outlets.
    std::vector<std::shared_ptr<NSView>> _controls;
};

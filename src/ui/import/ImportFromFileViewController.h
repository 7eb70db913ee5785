#pragma once

#include <Foundation/URL.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QXDownloader;

// The import window of CSV and XML link lists. Its reader and records are also what the
// link intake uses for lists that are opened or dropped.
class ImportFromFileViewController {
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
};

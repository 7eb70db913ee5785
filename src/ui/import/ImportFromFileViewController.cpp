/*
 * Turns a CSV or XML link list into entries, and an entry into a configured downloader.
 * Parser::imports() picks the reader by file extension, and both readers pass their fields through
 * entry(), so one set of rules holds for both formats. For an entry, _downloader() chooses the
 * kind of download and _apply() then sets the title and, if isAcceptableDestinationPath() agrees,
 * the folder. No state is shared between these steps.
 */
#include "ui/import/ImportFromFileViewController.h"

#include <Foundation/XMLDocument.h>
#include <QXCore/QXCSVDocument.h>
#include <QXCore/QXLog.h>
#include <TavroCore/CustomIntegrationRegistry.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXPathUtilities.h>
#include <TavroCore/QXVideoQuality.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace {

std::string lowercased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The rules every list entry passes, whatever its format.
std::optional<ImportFromFileViewController::URLToImport> entry(std::optional<std::string_view> url,
                                                               std::optional<std::string_view> title,
                                                               std::optional<std::string_view> path) {
    // Link and title are required, and an entry without them is dropped silently. The path is
    // optional and is not judged here but in _apply().
    if (!url || !title || title->empty())
        return std::nullopt;
    auto link = URL::fromString(*url);
    if (!link)
        return std::nullopt;
    ImportFromFileViewController::URLToImport result{*link, std::string(*title), std::nullopt};
    if (path)
        result.customPath = std::string(*path);
    return result;
}

} // namespace

bool ImportFromFileViewController::isAcceptableDestinationPath(std::string_view path) {
    // A NUL is refused because C interfaces end a string there, so the folder used could differ
    // from the one checked.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 1;
    // Equality is allowed for a trailing slash: in "/a/" (size 3) start moves from 1 to 3, the
    // last component is empty, and the search for another slash ends the loop. Empty components
    // are accepted, as is "/" alone.
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto component = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Whole components are compared, so "/a/..b" passes while "/a/../b" is refused at its
        // second component.
        if (component == "." || component == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return true;
}

std::shared_ptr<QXDownloader> ImportFromFileViewController::URLToImport::_downloader() const {
    // The order decides who gets a link: a direct file whose URL a downloader class claims goes to
    // that class, not to the plain HTTP download below.
    if (auto downloaderClass = QXDownloader::downloaderClass(url))
        return downloaderClass->make(url, QXDownloadQualities::empty());
    // Asked after the built-in classes, so a custom integration cannot take over a link that one
    // of them claims.
    if (auto downloader = CustomIntegrationRegistry::shared()->downloader(url))
        return downloader;
    static constexpr std::array<std::string_view, 7> imageExtensions = {"jpeg", "jpg", "png", "gif",
                                                                        "svg",  "tif", "tiff"};
    auto extension = lowercased(url.pathExtension());
    // Image extensions count in addition to what isDirectFile() accepts, in any letter case: "PNG"
    // is lowercased before the search.
    if (QXPathUtilities::isDirectFile(url) ||
        std::find(imageExtensions.begin(), imageExtensions.end(), extension) != imageExtensions.end())
        return std::make_shared<HTTPDirectDownloader>(url, QXDownloadQualities::empty());
    // A null result is how _import() learns that the link has to be listed as skipped.
    return nullptr;
}

void ImportFromFileViewController::URLToImport::_apply(QXDownloader& downloader) const {
    // Set before the folder is looked at, so an entry whose path is refused still gets its title.
    downloader.setCustomTitle(title);
    if (!customPath || customPath->empty())
        return;
    if (!isAcceptableDestinationPath(*customPath)) {
        QXLog([&] {
            // The path comes from the list: no line breaks or other controls reach the log.
            std::string shown = *customPath;
            // With a signed char, the bytes of accented or other non-ASCII letters would be
            // negative, fall below 0x20 and turn into '?'; unsigned char leaves them readable.
            std::replace_if(shown.begin(), shown.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }, '?');
            return "Ignoring the destination path \"" + shown + "\" of " + url.absoluteString() +
                   ": only an absolute path without \".\" or \"..\" is used";
        });
        return;
    }
    downloader.setCustomDestinationFolderURL(URL::fileURL(*customPath));
}

std::vector<ImportFromFileViewController::URLToImport> ImportFromFileViewController::Parser::imports() const {
    // Anything that is not "csv" goes to the XML reader, so a caller that wants to refuse other
    // file types has to do so beforehand.
    if (lowercased(url.pathExtension()) == "csv")
        return _importsInCSV(url);
    return _importsInXML(url);
}

std::vector<ImportFromFileViewController::URLToImport>
ImportFromFileViewController::Parser::_importsInCSV(const URL& url) const {
    QXCSVDocument document(url, {.columnSeparator = ',', .headerless = false});
    std::vector<URLToImport> imports;
    // entry() copies the text into its own strings, so the results outlive the document and its
    // records.
    for (auto& record : document.records())
        if (auto e = entry(record["url"], record["title"], record["path"]))
            imports.push_back(std::move(*e));
    return imports;
}

std::vector<ImportFromFileViewController::URLToImport>
ImportFromFileViewController::Parser::_importsInXML(const URL& url) const {
    XMLDocument document(url, XMLDocument::documentTidyXML);
    std::vector<URLToImport> imports;
    // The path matches direct children of "downloads"; a "download" nested deeper, say inside a
    // grouping element, is not found.
    for (auto& node : document.nodes("downloads/download")) {
        auto link = node.stringValueOfFirstNodeOnXPath("url");
        auto title = node.stringValueOfFirstNodeOnXPath("title");
        auto path = node.stringValueOfFirstNodeOnXPath("path");
        if (auto e = entry(link, title, path))
            imports.push_back(std::move(*e));
    }
    return imports;
}

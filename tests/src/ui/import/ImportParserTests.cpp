/*
 * Checks how lists of downloads are read from CSV and XML files and turned into downloads. The
 * parsing tests write a small list into the folder named by TAVRO_HOME and compare what Parser
 * reads back. Later ones start from a single URLToImport: _downloader() makes a download from its
 * URL, and _apply() then gives that download the title and destination folder. The last covers
 * link detection in free text.
 */
#include "ui/import/ImportFromFileViewController.h"

#include <Foundation/FileManager.h>
#include <testing/RecordingLogSink.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/String+URLs.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using URLToImport = ImportFromFileViewController::URLToImport;
using Parser = ImportFromFileViewController::Parser;

} // namespace

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the global
// namespace beside the view controller; in the unnamed namespace it would be missed and failures
// would print raw bytes.
void PrintTo(const ImportFromFileViewController::URLToImport& e, std::ostream* os) {
    *os << "{" << e.url.absoluteString() << ", \"" << e.title << "\", " << e.customPath.value_or("(none)") << "}";
}

namespace {

// A second call with the same name replaces the earlier file. TAVRO_HOME must be set, because a
// std::string cannot be built from a null pointer.
URL writeList(const std::string& name, std::string_view content) {
    auto path = std::string(std::getenv("TAVRO_HOME")) + "/" + name;
    platform::writeFileAtomically(path, dataFromString(content));
    return URL::fileURL(path);
}

// The text must parse as a URL, since the optional result is dereferenced at once.
URLToImport record(const char* url, const char* title, std::optional<std::string> path = std::nullopt) {
    return {*URL::fromString(url), title, std::move(path)};
}

std::vector<URLToImport> read(const std::string& name, std::string_view content) {
    auto url = writeList(name, content);
    return Parser{url}.imports();
}

TEST(ImportParser, ReadsCSVLists) {
    struct Case {
        const char* name;
        std::string csv;
        std::vector<URLToImport> entries;
    };
    // A row needs a usable URL and a non-empty title: under "record without a URL" just the last
    // of four rows survives, as even a space before https spoils the link. Column names are
    // case-sensitive. An empty path field gives "", a list without that column gives no path. In
    // the quoted case the comma stays in the URL, each doubled quote becomes one, and the byte
    // order mark must not become part of the first column's name.
    std::vector<Case> cases = {
        {"url, title and path", "url,title,path\nhttps://e.com/a.mp4,A,/tmp/x\nhttps://e.com/b.mp4,B,\n",
         {record("https://e.com/a.mp4", "A", "/tmp/x"), record("https://e.com/b.mp4", "B", "")}},
        {"columns in any order, others ignored", "title,notes,url\nA,n,https://e.com/a\n",
         {record("https://e.com/a", "A")}},
        {"header in capitals", "URL,Title\nhttps://e.com/a,A\n", {}},
        {"empty title dropped, blank title kept", "url,title\nhttps://e.com/a,\nhttps://e.com/b, \n",
         {record("https://e.com/b", " ")}},
        {"record without a URL", "url,title\n,A\nnot a link,B\n https://e.com/space,C\nhttps://e.com/ok,D\n",
         {record("https://e.com/ok", "D")}},
        {"row shorter than the header", "title,url\nA\n", {}},
        {"quoting, CRLF and BOM",
         "\xEF\xBB\xBFurl,title\r\n\"https://e.com/a?x=1,2\",\"The \"\"best\"\", part 1\"\r\n",
         {record("https://e.com/a?x=1,2", "The \"best\", part 1")}},
        {"duplicates kept in order", "url,title\nhttps://e.com/a,1\nhttps://e.com/a,2\n",
         {record("https://e.com/a", "1"), record("https://e.com/a", "2")}},
        {"header only", "url,title,path\n", {}},
        {"empty file", "", {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read("list.csv", c.csv), c.entries);
    }
}

TEST(ImportParser, ReadsXMLLists) {
    struct Case {
        const char* name;
        std::string xml;
        std::vector<URLToImport> entries;
    };
    // URL and title are both required, as in CSV. The first of two titles wins, so the third entry
    // is C1. The last case leaves elements open and has a bare ampersand: the entry is still read,
    // but that ampersand disappears, which leaves two spaces in the title.
    std::vector<Case> cases = {
        {"entries in order", R"(<?xml version="1.0"?>
<downloads>
  <download><url>https://e.com/a.mp4</url><title>A</title><path>/tmp/x</path></download>
  <download><title>B</title><url>https://e.com/b.mp4</url><path></path></download>
  <download><url>https://e.com/c.mp4</url><title>C1</title><title>C2</title></download>
</downloads>)",
         {record("https://e.com/a.mp4", "A", "/tmp/x"), record("https://e.com/b.mp4", "B", ""),
          record("https://e.com/c.mp4", "C1")}},
        {"history file entries without title", "<downloads><download><url>https://e.com/a</url></download></downloads>",
         {}},
        {"entry without a URL", "<downloads><download><title>A</title></download>"
                                "<download><url>no link</url><title>B</title></download></downloads>",
         {}},
        {"root is not downloads", "<list><download><url>https://e.com/a</url><title>A</title></download></list>", {}},
        {"entries not direct children",
         "<downloads><group><download><url>https://e.com/a</url><title>A</title></download></group></downloads>", {}},
        {"malformed, tidied", "<downloads><download><url>https://e.com/a?x=1&amp;y=2</url><title>Tom & Jerry</title>",
         {record("https://e.com/a?x=1&y=2", "Tom  Jerry")}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read("list.xml", c.xml), c.entries);
    }
}

TEST(ImportParser, ChoosesTheFormatByExtensionInAnyCase) {
    const char* csv = "url,title\nhttps://e.com/a,A\n";
    const char* xml = "<downloads><download><url>https://e.com/a</url><title>A</title></download></downloads>";
    EXPECT_EQ(read("LIST.CSV", csv).size(), 1u);
    EXPECT_EQ(read("list.Xml", xml).size(), 1u);
    // The content is not consulted: CSV text under an .xml name goes to the XML reader and fails.
    EXPECT_THROW(read("csv-as.xml", csv), NSError);
}

TEST(ImportParser, ThrowsForListsThatCannotBeRead) {
    // Each reader is called directly with its own URL, so the parser's plays no part. An empty XML
    // file is an error, whereas an empty CSV file is a list without entries.
    auto parser = Parser{URL::fileURL("/unused")};
    EXPECT_THROW(parser._importsInCSV(writeList("bad.csv", "url,title\nhttps://e.com/a,\"open")), NSError);
    EXPECT_THROW(parser._importsInCSV(URL::fileURL("/nonexistent/list.csv")), NSError);
    EXPECT_THROW(parser._importsInXML(writeList("empty.xml", "")), NSError);
    EXPECT_THROW(parser._importsInXML(URL::fileURL("/nonexistent/list.xml")), NSError);
}

TEST(ImportParser, MakesDownloadsForLinksTheEngineCanFetch) {
    struct Case {
        const char* url;
        bool made;
    };
    // Scheme and path extension decide together, and the extension's letter case does not matter.
    // An https video or an ftp image makes a download; an https link without an extension or an
    // ftp video does not.
    for (auto& c : std::vector<Case>{{"https://e.com/video.mp4", true},
                                     {"ftp://e.com/picture.PNG", true}, // an image outside the engine's schemes
                                     {"ftp://e.com/picture.tiff", true},
                                     {"https://e.com/watch", false},
                                     {"ftp://e.com/archive.webm", false}}) {
        SCOPED_TRACE(c.url);
        auto downloader = record(c.url, "T")._downloader();
        EXPECT_EQ(downloader != nullptr, c.made);
        if (downloader) {
            EXPECT_EQ(downloader->url().absoluteString(), c.url);
            // The record's title "T" is not set yet; that is left to _apply().
            EXPECT_EQ(downloader->metadata().title, std::nullopt);
        }
    }
}

TEST(ImportParser, TakesOnlySafeDestinationFolders) {
    auto log = platform::testing::RecordingLogSink::install();
    struct Case {
        std::optional<std::string> path;
        std::optional<std::string> folder; // the destination given to the download
        bool logged;
    };
    // Dots matter only as whole components: "...b" passes, while "." and ".." are refused, even at
    // the end. The last path needs its explicit length of 8, since a plain literal would stop at
    // the null byte after "/tmp/a".
    std::vector<Case> cases = {
        {std::nullopt, std::nullopt, false},
        {"", std::nullopt, false},
        {"/tmp/x", "file:///tmp/x", false},
        {"/Volumes/My Films/", "file:///Volumes/My%20Films/", false},
        {"/a/...b/c", "file:///a/...b/c", false},
        {"relative/folder", std::nullopt, true},
        {"~/Downloads", std::nullopt, true},
        {"/tmp/../etc", std::nullopt, true},
        {"/tmp/./x", std::nullopt, true},
        {"/home/me/..", std::nullopt, true},
        {"..", std::nullopt, true},
        {std::string("/tmp/a\0b", 8), std::nullopt, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path.value_or("(none)"));
        log->clear();
        auto entry = record("https://e.com/v.mp4", "My title", c.path);
        auto downloader = entry._downloader();
        ASSERT_TRUE(downloader);
        entry._apply(*downloader);
        EXPECT_EQ(downloader->metadata().title, "My title");
        EXPECT_TRUE(downloader->metadata().hasCustomTitle);
        auto folder = downloader->customDestinationFolderURL();
        EXPECT_EQ(folder ? std::optional(folder->absoluteString()) : std::nullopt, c.folder);
        // A missing or empty path is passed over silently and a refused one is logged; in both
        // cases the title is still applied.
        EXPECT_EQ(log->contains({"Ignoring the destination path"}), c.logged);
    }
}

TEST(ImportParser, EngineFindsTheLinksOfTextWithTheLinkDetector) {
    auto urls = allURLs("Lists: https://e.com/a.csv, (www.e.com/b) and me@e.com.");
    std::vector<std::string> found;
    for (auto& u : urls)
        found.push_back(u.absoluteString());
    EXPECT_EQ(found, (std::vector<std::string>{"https://e.com/a.csv", "http://www.e.com/b", "mailto:me@e.com"}));
}

} // namespace

/*
 * Checks the CSV reader from text and from files. Parsing yields column names and records, and a
 * record gives its fields either in order or by column name. Options choose the separator and
 * whether the first line is a header. Malformed text and unreadable files both surface as NSError,
 * while rows of uneven length are accepted as they are.
 */
#include <QXCore/QXCSVDocument.h>

#include <Foundation/FileManager.h>
#include <Foundation/URL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Copies the records into plain nested vectors, so that one comparison covers row count, row
// length and values.
Rows rowsOf(const QXCSVDocument& document) {
    Rows rows;
    for (auto& record : document.records())
        rows.push_back(record.fields());
    return rows;
}

TEST(QXCSVDocument, ReadsRFC4180Text) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> header;
        Rows rows;
    };
    using namespace std::string_literals;
    // Rows keep the length they were written with: under three columns "1" stays one field and
    // "1,2,3,4" keeps its fourth. The last case needs the s suffix on its text and value, since a
    // plain literal would become a string that stops at the NUL.
    std::vector<Case> cases = {
        {"LF", "url,title\nhttp://a,A\nhttp://b,B\n", {"url", "title"}, {{"http://a", "A"}, {"http://b", "B"}}},
        {"CRLF without final line end", "url,title\r\nhttp://a,A\r\nhttp://b,B", {"url", "title"},
         {{"http://a", "A"}, {"http://b", "B"}}},
        {"blank lines skipped", "url,title\n\nhttp://a,A\n\r\n", {"url", "title"}, {{"http://a", "A"}}},
        {"quoted separators, quotes and line ends", "url,title\n\"http://a?x=1,2\",\"He said \"\"hi\"\",\r\nbye\"\n",
         {"url", "title"}, {{"http://a?x=1,2", "He said \"hi\",\r\nbye"}}},
        {"blanks are kept", "url,title, path \n http://a , ,\n", {"url", "title", " path "}, {{" http://a ", " ", ""}}},
        {"short and long rows", "a,b,c\n1\n1,2,3,4\n", {"a", "b", "c"}, {{"1"}, {"1", "2", "3", "4"}}},
        {"empty quoted field", "a,b\n\"\",x\n", {"a", "b"}, {{"", "x"}}},
        {"UTF-8 mark", "\xEF\xBB\xBFurl,title\nhttp://a,Ä\n", {"url", "title"}, {{"http://a", "Ä"}}},
        {"header only", "url,title\n", {"url", "title"}, {}},
        {"empty", "", {}, {}},
        {"NUL inside a value", "a\nx\0y\n"s, {"a"}, {{"x\0y"s}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = QXCSVDocument::fromString(c.text, {});
        EXPECT_EQ(document.columnNames(), c.header);
        EXPECT_EQ(rowsOf(document), c.rows);
    }
}

TEST(QXCSVDocument, GivesValuesByColumnName) {
    // The header has title twice, in the first and fourth columns, so the first record holds both
    // "T" and "second" under that name. The record "only" ends after one field and has nothing in
    // the url column.
    auto document = QXCSVDocument::fromString("title;x;url;title\nT;;U;second\nonly\n", {.columnSeparator = ';'});
    ASSERT_EQ(document.records().size(), 2u);
    auto& first = document.records()[0];
    EXPECT_EQ(first["url"], "U");
    EXPECT_EQ(first["title"], "T"); // the first column of a name
    // An empty field is a value, unlike nullopt, which means that there is no such column or that
    // the row ends before it.
    EXPECT_EQ(first["x"], "");
    // Column names are compared with regard to case, so "URL" does not find "url".
    EXPECT_EQ(first["URL"], std::nullopt);
    EXPECT_EQ(first["path"], std::nullopt);
    EXPECT_EQ(document.records()[1]["url"], std::nullopt);

    // Without a header the first line is data and no column has a name. Looking up "a" finds
    // nothing, although "a" is the first value.
    auto headerless = QXCSVDocument::fromString("a\tb\nc\td\n", {.columnSeparator = '\t', .headerless = true});
    EXPECT_TRUE(headerless.columnNames().empty());
    EXPECT_EQ(rowsOf(headerless), (Rows{{"a", "b"}, {"c", "d"}}));
    EXPECT_EQ(headerless.records()[0]["a"], std::nullopt);
}

TEST(QXCSVDocument, RefusesMalformedText) {
    struct Case {
        const char* text;
        int line;
    };
    for (auto& c : std::vector<Case>{{"url,title\nhttp://a,\"open", 2},
                                     {"url,title\nhttp://a,\"closed\"after\n", 2},
                                     {"url,title\nhttp://a,B\nhttp://b,12\" vinyl\n", 3}}) {
        SCOPED_TRACE(c.text);
        try {
            QXCSVDocument::fromString(c.text, {}, "list.csv");
            ADD_FAILURE() << "parsed";
        } catch (const NSError& e) {
            EXPECT_EQ(e.domain(), QXCSVDocument::QXCSVDocumentErrorDomain);
            EXPECT_EQ(e.code(), QXCSVDocument::parseError);
            // The third argument of fromString is the name shown in the message, set in curly
            // quotes.
            EXPECT_NE(e.localizedDescription().find("“list.csv”"), std::string::npos);
            EXPECT_NE(e.localizedDescription().find("line " + std::to_string(c.line)), std::string::npos)
                << e.localizedDescription();
        }
    }
    // The quote already has a meaning in the format, so it is refused as a separator even though
    // the text "a" contains none.
    EXPECT_THROW(QXCSVDocument::fromString("a", {.columnSeparator = '"'}), NSError);
}

TEST(QXCSVDocument, ReadsFilesInTheirEncoding) {
    std::string home = std::getenv("TAVRO_HOME");
    using namespace std::string_literals;
    // FF FE is the byte order mark of little-endian UTF-16, and each character after it is
    // followed by a zero byte. The s suffix keeps those zeros from ending the string.
    platform::writeFileAtomically(home + "/utf16.csv", dataFromString("\xFF\xFEu\0r\0l\0\n\0\xE9\0"s));
    // E9 followed by a line end is not valid UTF-8, so the reader has to fall back to Latin-1,
    // where that byte is é.
    platform::writeFileAtomically(home + "/latin1.csv", dataFromString("url\ncaf\xE9\n"));
    EXPECT_EQ(rowsOf(QXCSVDocument(URL::fileURL(home + "/utf16.csv"), {})), (Rows{{"é"}}));
    EXPECT_EQ(rowsOf(QXCSVDocument(URL::fileURL(home + "/latin1.csv"), {})), (Rows{{"café"}}));
    try {
        QXCSVDocument(URL::fileURL(home + "/missing.csv"), {});
        FAIL();
    } catch (const NSError& e) {
        EXPECT_EQ(e.code(), 260);
    }
}

} // namespace

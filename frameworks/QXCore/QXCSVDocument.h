#pragma once

#include <Foundation/NSError.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class URL;

// A CSV file read as a table: RFC 4180 quoting (fields in double quotes may hold the
// separator, line breaks and doubled quotes), CR, LF or CRLF line ends, blank lines
// skipped, the text encoding detected (a UTF-8 or UTF-16 byte-order mark, else UTF-8 or
// Latin-1). Values are kept exactly as written: no blanks are trimmed.
class QXCSVDocument {
public:
    struct Options {
        char columnSeparator = ',';
        // Without a header row the columns have no names and every row is a record.
        bool headerless = false;
    };

    // One data row. A row shorter than the header lacks the last columns; cells past the
    // header's width have no name.
    class Record {
    public:
        // The value in the first column of that name (names match exactly), nothing when
        // the document has no such column or the row stops before it.
        std::optional<std::string_view> operator[](std::string_view columnName) const;
        const std::vector<std::string>& fields() const { return _fields; }

    private:
        friend class QXCSVDocument;
        std::shared_ptr<const std::vector<std::string>> _columnNames;
        std::vector<std::string> _fields;
    };

    // Throws NSError: the file's read error, or one in QXCSVDocumentErrorDomain for text that
    // is not CSV (a quote inside an unquoted field, text after a closing quote, a quoted field
    // still open at the end).
    QXCSVDocument(const URL& url, Options options);
    // The same for text already in memory; `name` names it in error texts.
    static QXCSVDocument fromString(std::string_view text, Options options, std::string_view name = "text");

    // The header row's names (empty when headerless or when the document is empty).
    const std::vector<std::string>& columnNames() const { return *_columnNames; }
    const std::vector<Record>& records() const { return _records; }

    static inline const std::string QXCSVDocumentErrorDomain = "QXCSVDocumentErrorDomain";
    enum ErrorCode : long { parseError = 1, invalidSeparator = 2, outOfMemory = 3 };

private:
    QXCSVDocument() = default;
    void parse(std::string_view text, Options options, std::string_view name);

    std::shared_ptr<std::vector<std::string>> _columnNames = std::make_shared<std::vector<std::string>>();
    std::vector<Record> _records;
};

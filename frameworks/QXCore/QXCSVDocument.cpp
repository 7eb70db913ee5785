/*
 * Reads CSV text into records with libcsv. The file constructor and fromString both end in parse,
 * which feeds the text to the parser; its callbacks gather fields into a row and pass each
 * finished row to emit. Unless the document is headerless, the first row becomes the column names,
 * and the rest become records sharing that one list. Failures leave parse as NSError, so a caller
 * gets no half-read document.
 */
#include <QXCore/QXCSVDocument.h>

#include <Foundation/StringEncoding.h>
#include <Foundation/URL.h>

#include <csv.h>
#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace {

// The parser's callbacks reach this state through their untyped data pointer; row holds the fields
// of the row still being read.
struct Builder {
    bool headerless = false;
    bool haveHeader = false;
    std::shared_ptr<std::vector<std::string>> columnNames;
    std::vector<std::string> row;
    std::function<void(std::vector<std::string>&&)> emit;
};

void fieldEnded(void* bytes, std::size_t length, void* data) {
    auto& builder = *static_cast<Builder*>(data);
    builder.row.emplace_back(bytes ? static_cast<const char*>(bytes) : "", bytes ? length : 0);
}

void rowEnded(int, void* data) {
    auto& builder = *static_cast<Builder*>(data);
    builder.emit(std::move(builder.row));
    // A moved-from vector has no guaranteed content, so it is emptied before the next row.
    builder.row.clear();
}

// Blanks belong to the values: a title of one space is a title.
int noSpaces(unsigned char) { return 0; }

} // namespace

std::optional<std::string_view> QXCSVDocument::Record::operator[](std::string_view columnName) const {
    if (!_columnNames)
        return std::nullopt;
    auto& names = *_columnNames;
    // With duplicate column names the first one wins.
    auto it = std::find(names.begin(), names.end(), columnName);
    if (it == names.end())
        return std::nullopt;
    auto index = static_cast<std::size_t>(it - names.begin());
    // A row may be shorter than the header: under "a,b,c", the row "1,2" has no value for "c",
    // while "1,2," has an empty one.
    if (index >= _fields.size())
        return std::nullopt;
    return std::string_view(_fields[index]);
}

QXCSVDocument::QXCSVDocument(const URL& url, Options options) {
    auto text = stringWithContentsOfURL(url);
    parse(text, options, url.lastPathComponent());
}

QXCSVDocument QXCSVDocument::fromString(std::string_view text, Options options, std::string_view name) {
    QXCSVDocument document;
    // Drops a UTF-8 byte order mark, which would otherwise become part of the first field and so
    // of the first column's name.
    document.parse(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text, options, name);
    return document;
}

void QXCSVDocument::parse(std::string_view text, Options options, std::string_view name) {
    auto separator = static_cast<unsigned char>(options.columnSeparator);
    // These characters already have a meaning in CSV, so they are refused before the parser is set
    // up.
    if (separator == CSV_QUOTE || separator == CSV_CR || separator == CSV_LF)
        throw NSError(QXCSVDocumentErrorDomain, invalidSeparator,
                      fmt::format("“{}” cannot separate the columns of a CSV file.", options.columnSeparator));
    csv_parser parser;
    // The first flag makes a misplaced quote an error, the second a quote still open at the end of
    // the text.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0)
        throw NSError(QXCSVDocumentErrorDomain, outOfMemory, "There is not enough memory to read the CSV file.");
    // Frees the parser on every way out from here, including the throws below.
    struct Release {
        csv_parser* p;
        ~Release() { csv_free(p); }
    } release{&parser};
    csv_set_delim(&parser, separator);
    csv_set_space_func(&parser, noSpaces);

    Builder builder;
    builder.headerless = options.headerless;
    builder.columnNames = _columnNames;
    builder.emit = [this, &builder](std::vector<std::string>&& fields) {
        if (!builder.headerless && !builder.haveHeader) {
            *builder.columnNames = std::move(fields);
            builder.haveHeader = true;
            return;
        }
        Record record;
        record._columnNames = builder.columnNames;
        record._fields = std::move(fields);
        _records.push_back(std::move(record));
    };

    auto failure = [&](std::size_t parsedBytes) {
        if (csv_error(&parser) == CSV_EPARSE) {
            auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(
                                                                     std::min(parsedBytes, text.size())),
                                       '\n');
            return NSError(QXCSVDocumentErrorDomain, parseError,
                           fmt::format("The CSV file “{}” couldn’t be read because of a misplaced quote on line {}.",
                                       name, line));
        }
        return NSError(QXCSVDocumentErrorDomain, outOfMemory,
                       fmt::format("The CSV file “{}” couldn’t be read: {}.", name, csv_strerror(csv_error(&parser))));
    };
    std::size_t parsed = csv_parse(&parser, text.data(), text.size(), fieldEnded, rowEnded, &builder);
    // The parser stops at an error and returns how many bytes it got through, so a short count
    // means failure.
    if (parsed != text.size())
        throw failure(parsed);
    // Delivers a last row that has no newline after it, so it must run before the records are
    // complete.
    if (csv_fini(&parser, fieldEnded, rowEnded, &builder) != 0)
        throw failure(text.size());
}

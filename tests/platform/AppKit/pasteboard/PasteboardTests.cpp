/*
 * Checks how pasteboards keep typed content, convert it on reading and yield a single link. Two
 * link types differ only in case: Type::URL holds a plain string, while Type::url, the older one,
 * holds a property list array of a link and its base. The tests write through the setters or
 * writeObjects and read back by type or through NSURLFromPasteboard, which picks among the link
 * types by rank. Named pasteboards are shared, so a test that reuses a name through withName would
 * meet the earlier content.
 */
#include <AppKit/NSPasteboard.h>

#include <gtest/gtest.h>

namespace {
using Type = NSPasteboard::PasteboardType;
}

TEST(Pasteboard, NamedPasteboardsAreSharedAndKeepTheirTypesInWritingOrder) {
    auto first = NSPasteboard::withName("drop target");
    EXPECT_EQ(NSPasteboard::withName("drop target"), first);
    EXPECT_NE(NSPasteboard::withUniqueName(), first);
    EXPECT_EQ(NSPasteboard::general(), NSPasteboard::withName(NSPasteboard::Name::general));

    // A pasteboard without content has no type list, which is not the same as an empty list.
    EXPECT_FALSE(first->types());
    auto change = first->clearContents();
    first->setString("https://example.com/", Type::URL);
    first->setPropertyList(PropertyListValue::Array{"https://example.com/", ""}, Type::url);
    first->setString("text", Type::string);
    // Writing a type a second time keeps its place: URL stays first, ahead of url and string.
    first->setString("again", Type::URL);
    EXPECT_EQ(*first->types(), (std::vector<Type>{Type::URL, Type::url, Type::string}));
    // The four writes in between leave the change count alone; only clearing moves it, by one each
    // time.
    EXPECT_EQ(first->clearContents(), change + 1);
    EXPECT_FALSE(first->types());
}

TEST(Pasteboard, ReadsConvertBetweenTextBytesAndPropertyLists) {
    NSPasteboard pasteboard("conversions");
    pasteboard.setData(dataFromString("bytes"), Type::string);
    pasteboard.setPropertyList(PropertyListValue::Array{"a", "b"}, Type::url);
    EXPECT_EQ(pasteboard.string(Type::string), "bytes");
    EXPECT_EQ(pasteboard.propertyList(Type::string), std::nullopt); // bytes that are no property list
    // An array has no single text form, so asking for a string gives nothing, although the same
    // type can be read as bytes below.
    EXPECT_FALSE(pasteboard.string(Type::url));
    // A property list reads as its XML form and back.
    auto data = pasteboard.data(Type::url);
    ASSERT_TRUE(data);
    EXPECT_EQ(PropertyListSerialization::propertyList(*data),
              (PropertyListValue(PropertyListValue::Array{"a", "b"})));
    // This type was never written, so there is nothing to convert.
    EXPECT_FALSE(pasteboard.data(Type::fileURL));
}

// Descriptions may end up in logs, so they must show the type identifiers and leave out the text
// itself.
TEST(Pasteboard, DescriptionNamesTypesButNeverContent) {
    NSPasteboard pasteboard("secrets");
    pasteboard.setString("correct horse battery staple", Type::string);
    auto description = pasteboard.description();
    EXPECT_NE(description.find("public.utf8-plain-text"), std::string::npos);
    EXPECT_EQ(description.find("horse"), std::string::npos);
}

// Runs a table of contents through NSURLFromPasteboard. The rank is Type::url, then fileURL, then
// Type::URL; a type whose content is not usable is passed over, and plain text is never taken for
// a link.
TEST(Pasteboard, URLFromPasteboardPrefersTheOlderLinkTypeThenFileThenLink) {
    struct Case {
        const char* name;
        std::function<void(NSPasteboard&)> fill;
        std::optional<std::string> expected;
    };
    std::vector<Case> cases = {
        {"link type only", [](auto& p) { p.setString("https://example.com/a", Type::URL); },
         "https://example.com/a"},
        {"link with a trailing newline", [](auto& p) { p.setString("https://example.com/a\n", Type::URL); },
         "https://example.com/a"},
        {"file type", [](auto& p) { p.setString("file:///tmp/list.csv", Type::fileURL); },
         "file:///tmp/list.csv"},
        {"file before link",
         [](auto& p) {
             p.setString("https://example.com/a", Type::URL);
             p.setString("file:///tmp/x.txt", Type::fileURL);
         },
         "file:///tmp/x.txt"},
        {"older type resolved against its base",
         [](auto& p) {
             p.setPropertyList(PropertyListValue::Array{"video/1.mp4", "https://example.com/dir/"},
                               Type::url);
         },
         "https://example.com/dir/video/1.mp4"},
        {"older type wins over the others",
         [](auto& p) {
             p.setString("https://example.com/other", Type::URL);
             // An empty base means the first entry is already a whole link. It is written last
             // here, so its win comes from rank and not from writing order.
             p.setPropertyList(PropertyListValue::Array{"https://example.com/first", ""}, Type::url);
         },
         "https://example.com/first"},
        {"older type that is no array falls back",
         [](auto& p) {
             // Puts a string where an array is expected, so the reader has to go on to the next
             // type instead of giving up.
             p.setString("not a list", Type::url);
             p.setString("https://example.com/b", Type::URL);
         },
         "https://example.com/b"},
        {"text only", [](auto& p) { p.setString("https://example.com/", Type::string); }, std::nullopt},
        {"no link in the link type", [](auto& p) { p.setString("just words", Type::URL); }, std::nullopt},
        {"empty", [](auto&) {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case fills a new pasteboard under its own name, so nothing carries over from the
        // case before.
        NSPasteboard pasteboard(c.name);
        c.fill(pasteboard);
        auto url = NSURLFromPasteboard(pasteboard);
        // Both sides are optional, so a missing link is compared like any other result.
        EXPECT_EQ(url ? std::optional(url->absoluteString()) : std::nullopt, c.expected) << c.name;
    }
}

TEST(Pasteboard, WritingLinksPutsTheFirstUnderEveryLinkType) {
    NSPasteboard pasteboard("written");
    // The file comes second on purpose: file links rank above plain ones when read, yet the first
    // object must still be the one returned.
    pasteboard.writeObjects({*URL::fromString("https://example.com/a"), URL::fileURL("/tmp/b.txt")});
    EXPECT_EQ(pasteboard.string(Type::URL), "https://example.com/a");
    EXPECT_EQ(NSURLFromPasteboard(pasteboard)->absoluteString(), "https://example.com/a");
    // The text form lists every object, one per line, and shows the file as a path and not as a
    // URL.
    EXPECT_EQ(pasteboard.string(Type::string), "https://example.com/a\n/tmp/b.txt");
}

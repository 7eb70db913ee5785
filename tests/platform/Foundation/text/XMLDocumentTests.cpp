/*
 * Reads small XML documents and checks node selection by path, repair of malformed input, refusal
 * of unreadable input, and the handling of entities. Errors come as NSError from parsing and from
 * document-wide queries, while a query for the text of a single node answers with an empty
 * optional. The helper titles() reduces a document to the titles of its downloads, which lets the
 * later tests compare whole results.
 */
#include <Foundation/FileManager.h>
#include <Foundation/URL.h>
#include <Foundation/XMLDocument.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::vector<std::string> titles(const XMLDocument& document) {
    std::vector<std::string> result;
    // The path matches only download elements directly below the root downloads; deeper ones are
    // not listed.
    for (auto& node : document.nodes("downloads/download"))
        result.push_back(node.stringValueOfFirstNodeOnXPath("title").value_or("(none)"));
    return result;
}

TEST(XMLDocument, SelectsNodesAndTheirChildrensText) {
    auto document = XMLDocument::fromData(R"(<?xml version="1.0" encoding="UTF-8"?>
<downloads>
  <download><url>https://example.com/a.mp4</url><title>A &amp; <b>B</b></title><title>second</title></download>
  <download><title><![CDATA[<raw> & text]]></title><path/></download>
  <other><download><title>nested</title></download></other>
</downloads>)",
                                          XMLDocument::none);
    // The download inside other is not a direct child of the root, so two nodes remain.
    auto entries = document.nodes("downloads/download");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name(), "download");
    EXPECT_EQ(entries[0].stringValueOfFirstNodeOnXPath("url"), "https://example.com/a.mp4");
    // The first of the two titles wins, and its text includes that of the nested b element, with
    // the entity resolved.
    EXPECT_EQ(entries[0].stringValueOfFirstNodeOnXPath("title"), "A & B");
    EXPECT_EQ(entries[1].stringValueOfFirstNodeOnXPath("title"), "<raw> & text");
    // An element that exists but is empty gives an empty string; the missing url below gives
    // nothing. Callers can tell the two apart.
    EXPECT_EQ(entries[1].stringValueOfFirstNodeOnXPath("path"), "");
    EXPECT_EQ(entries[1].stringValueOfFirstNodeOnXPath("url"), std::nullopt);
    EXPECT_EQ(entries[1].stringValueOfFirstNodeOnXPath("[bad"), std::nullopt);
    EXPECT_THROW(document.nodes("downloads/["), NSError);
    // A valid expression, but its result is a number and not a set of nodes, so it is refused like
    // the malformed one before it.
    EXPECT_THROW(document.nodes("count(downloads)"), NSError);
}

TEST(XMLDocument, TidiesMalformedDocumentsOnlyWhenAsked) {
    struct Case {
        const char* name;
        const char* xml;
        std::vector<std::string> tidied; // titles read with tidying
    };
    // In the first case the first download is never closed, so the second becomes its child and
    // only "one" is found at the expected level. Tidying drops what it cannot resolve: the stray
    // ampersand vanishes and leaves both spaces around it, and the undeclared nbsp leaves "xy".
    std::vector<Case> cases = {
        {"unclosed elements", "<downloads><download><title>one</title><download><title>two", {"one"}},
        {"stray ampersand", "<downloads><download><title>Tom & Jerry</title></download></downloads>", {"Tom  Jerry"}},
        {"misnested", "<downloads><download><title>a<b>b</title></b></download></downloads>", {"ab"}},
        {"undeclared entity", "<downloads><download><title>x&nbsp;y</title></download></downloads>", {"xy"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(XMLDocument::fromData(c.xml, XMLDocument::none), NSError);
        EXPECT_EQ(titles(XMLDocument::fromData(c.xml, XMLDocument::documentTidyXML)), c.tidied);
    }
}

TEST(XMLDocument, RefusesDocumentsThatCannotBeRead) {
    // Tidying is switched on here, so even the lenient mode must refuse input with no element in
    // it. The name passed as third argument has to reach the message, so that a user learns which
    // file failed.
    for (const char* xml : {"", "   \n", "just text", "\x89PNG\r\n\x1a\n"}) {
        SCOPED_TRACE(xml);
        try {
            XMLDocument::fromData(xml, XMLDocument::documentTidyXML, "list.xml");
            ADD_FAILURE() << "read";
        } catch (const NSError& e) {
            EXPECT_EQ(e.domain(), XMLDocument::XMLParserErrorDomain);
            EXPECT_NE(e.localizedDescription().find("list.xml"), std::string::npos);
        }
    }
    EXPECT_THROW(XMLDocument(URL::fileURL("/nonexistent/list.xml"), XMLDocument::none), NSError);
}

TEST(XMLDocument, NeverExpandsOrLoadsEntities) {
    std::string secret = std::string(std::getenv("TAVRO_HOME")) + "/secret.txt";
    platform::writeFileAtomically(secret, dataFromString("TOP-SECRET"));
    // Each entity from b to i repeats the one before it ten times, so expanding i would produce 10
    // to the 8th, or 100 million, copies of a.
    std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE downloads [
  <!ENTITY a "lollollollollollollollollollol">
  <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
  <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
  <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
  <!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
  <!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">
  <!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">
  <!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">
  <!ENTITY i "&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;">
]>
<downloads><download><title>x&i;y</title></download></downloads>)";
    // If the entity were loaded, the content of the file would stand between x and y in the title.
    std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE downloads [ <!ENTITY s SYSTEM \"file://" + secret +
                           "\"> ]>\n<downloads><download><title>x&s;y</title></download></downloads>";
    std::string externalDTD = "<?xml version=\"1.0\"?>\n<!DOCTYPE downloads SYSTEM \"http://127.0.0.1:1/x.dtd\">\n"
                              "<downloads><download><title>xy</title></download></downloads>";
    for (auto& xml : {laughs, external, externalDTD}) {
        for (unsigned options : {unsigned(XMLDocument::none), unsigned(XMLDocument::documentTidyXML)}) {
            SCOPED_TRACE(xml.substr(0, 120) + (options ? " tidy" : ""));
            try {
                // The laughs may also be cut off where the parser notices them.
                for (auto& title : titles(XMLDocument::fromData(xml, options)))
                    EXPECT_TRUE(title == "xy" || title == "x") << title.substr(0, 40);
            } catch (const NSError&) {
                // Refusing the document is as good as not expanding it.
            }
        }
    }
    // The loop above also accepts a refusal, so these two lines pin down cases that must be read:
    // the external entity with tidying, and the external DTD even without it.
    EXPECT_EQ(titles(XMLDocument::fromData(external, XMLDocument::documentTidyXML)), std::vector<std::string>{"xy"});
    EXPECT_EQ(titles(XMLDocument::fromData(externalDTD, XMLDocument::none)), std::vector<std::string>{"xy"});
}

} // namespace

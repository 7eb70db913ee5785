// What a pipeline hands an action, and how its values describe themselves.
#include <Automator/AMBundleActionMain.h>

#include <gtest/gtest.h>

using platform::PipelineInput;

namespace {

// Splits at newlines, takes the carriage return off the line end and drops empty lines. A line of
// two spaces is not empty, so it stays as a string, which makes four entries.
TEST(PipelineInput, NonEmptyLinesAreURLsWhenTheyParseAndStringsOtherwise) {
    auto list =
        PipelineInput::lines("https://example.com/a?x=1&y=2\r\n\n  \nnot a link\nhttps://example.com/b");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], AMObject(*URL::fromString("https://example.com/a?x=1&y=2")));
    EXPECT_EQ(list[1], AMObject(std::string("  ")));
    EXPECT_EQ(list[2], AMObject(std::string("not a link")));
    EXPECT_EQ(list[3], AMObject(*URL::fromString("https://example.com/b")));
    EXPECT_TRUE(PipelineInput::lines("\n\n").empty());
}

TEST(AMObject, DescribesItselfAsAListOfItsElements) {
    EXPECT_EQ(AMObject(AMObject::List{}).description(), "(\n)");
    // Each level indents by four spaces. Links stand bare, while strings are put in quotes with
    // their inner quotes escaped, so the two kinds can be told apart in the output.
    AMObject nested(AMObject::List{*URL::fromString("https://example.com/"), std::string("say \"hi\""),
                                   AMObject::List{std::string("x")}});
    EXPECT_EQ(nested.description(),
              "(\n    https://example.com/,\n    \"say \\\"hi\\\"\",\n    (\n        \"x\"\n    )\n)");
}

} // namespace

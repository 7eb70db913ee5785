/*
 * Checks how a filename extension is looked up as a type, with a required conformance, and what
 * the found type says of itself. A table pairs extension and conformance with the expected
 * identifier, or with nothing where no type may be found. Letter case does not matter for the
 * lookup.
 */
#include <UniformTypeIdentifiers/UTType.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(UTTypeTest, FilenameExtensionsFindTheirTypesInTheMIMEDatabase) {
    struct Case {
        std::string extension;
        const UTType* conformingTo;
        // Empty when the lookup must fail, as for "json" asked to conform to jpeg.
        std::optional<std::string> identifier;
    };
    const std::vector<Case> cases{
        {"jpg", &UTType::data, "public.jpeg"},
        {"JSON", &UTType::data, "public.json"},
        {"srt", &UTType::data, "application/x-subrip"},
        {"srt", &UTType::text, "application/x-subrip"},
        {"ass", &UTType::data, "text/x-ssa"}, // the heavier of two globs
        {"json", &UTType::jpeg, std::nullopt},
        {"nosuchextension", &UTType::data, std::nullopt},
        {"", &UTType::data, std::nullopt},
        {"a/b", &UTType::data, std::nullopt},
    };
    for (const auto& c : cases) {
        auto type = UTType::typeWithFilenameExtension(c.extension, *c.conformingTo);
        // Has to stop the test on a mismatch, because the lines below read the expected identifier
        // whenever a type was found.
        ASSERT_EQ(type.has_value(), c.identifier.has_value()) << c.extension;
        if (!type)
            continue;
        EXPECT_EQ(type->identifier(), *c.identifier) << c.extension;
        EXPECT_TRUE(type->conforms(UTType::data)) << c.extension;
    }
    EXPECT_EQ(UTType::typeWithFilenameExtension("JPG")->preferredFilenameExtension(), "jpg");
    EXPECT_FALSE(UTType::jpeg.conforms(UTType::text));
    EXPECT_EQ(UTType::typeWithIdentifier("application/x-subrip"), UTType::typeWithFilenameExtension("srt"));
}

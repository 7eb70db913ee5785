#include <Foundation/URLComponents.h>

#include <gtest/gtest.h>

namespace {

TEST(URLComponents, QueryItemsComeBackWhole) {
    // Values that a plain query would split or change.
    const std::vector<std::string> values = {"a&b=c#d%e", "two words+plus", "é/?:@", "", "%20"};
    for (const auto& value : values) {
        URLComponents components{"tavro", "QXOpenLink", "",
                                 std::vector<URLQueryItem>{{"url", value}, {"k=&", "v"}}};
        auto url = components.url();
        ASSERT_TRUE(url) << value;
        EXPECT_EQ(url->queryItems(), (std::vector<URLQueryItem>{{"url", value}, {"k=&", "v"}})) << value;
        EXPECT_EQ(url->host(), "QXOpenLink");
        EXPECT_EQ(url->query()->find_first_of(" #"), std::string::npos) << *url->query();
    }
    EXPECT_EQ(URLComponents({"tavro", "h", "", std::vector<URLQueryItem>{{"a", std::nullopt}, {"b", ""}}})
                  .url()
                  ->absoluteString(),
              "tavro://h?a&b=");
    EXPECT_EQ(URLComponents({"tavro", "h", "", std::nullopt}).url()->absoluteString(), "tavro://h");
}

TEST(URLComponents, PartsThatMakeNoURLGiveNone) {
    EXPECT_FALSE(URLComponents({std::nullopt, "host", "", std::nullopt}).url());
    EXPECT_FALSE(URLComponents({"tavro", "bad host", "", std::nullopt}).url());
    EXPECT_FALSE(URLComponents({"tavro", "host", "relative", std::nullopt}).url());
}

} // namespace

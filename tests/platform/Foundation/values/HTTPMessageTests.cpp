#include <Foundation/HTTPURLResponse.h>
#include <Foundation/URLRequest.h>

#include <gtest/gtest.h>

namespace {

const URL& address() {
    static const URL url = *URL::fromString("https://example.com/a");
    return url;
}

TEST(HTTPURLResponse, TypeCharsetAndLengthComeFromTheHeaderFields) {
    struct Case {
        HTTPHeaderFields fields;
        std::optional<std::string> mimeType, charset;
        std::int64_t length;
    };
    std::vector<Case> cases = {
        {{{"Content-Type", "Text/HTML; Charset=\"UTF-8\""}, {"Content-Length", "12"}},
         "text/html",
         "utf-8",
         12},
        {{{"content-type", "video/mp4"}, {"content-length", " 64 "}}, "video/mp4", std::nullopt, 64},
        {{{"Content-Type", "nonsense"}}, std::nullopt, std::nullopt, -1},
        {{{"Content-Length", "5"}, {"Content-Length", "5"}}, std::nullopt, std::nullopt, 5},
        {{{"Content-Length", "5"}, {"Content-Length", "6"}}, std::nullopt, std::nullopt, -1},
        {{{"Content-Length", "-1"}}, std::nullopt, std::nullopt, -1},
        {{{"Content-Length", "12abc"}}, std::nullopt, std::nullopt, -1},
    };
    for (auto& c : cases) {
        HTTPURLResponse response(address(), 200, c.fields);
        EXPECT_EQ(response.mimeType(), c.mimeType);
        EXPECT_EQ(response.textEncodingName(), c.charset);
        EXPECT_EQ(response.expectedContentLength(), c.length);
    }
}

TEST(HTTPURLResponse, FieldsAreFoundWithoutRegardToCaseAndRepeatedOnesJoined) {
    HTTPURLResponse response(address(), 302,
                             {{"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}, {"Location", "/b"}});
    EXPECT_EQ(response.value("SET-COOKIE"), "a=1, b=2");
    EXPECT_EQ(response.value("location"), "/b");
    EXPECT_FALSE(response.value("Content-Type"));

    URLRequest request(address());
    request.setValue(std::string("x"), "Accept");
    request.setValue(std::string("y"), "accept");
    EXPECT_EQ(request.allHTTPHeaderFields, (HTTPHeaderFields{{"accept", "y"}}));
    request.setValue(std::nullopt, "ACCEPT");
    EXPECT_TRUE(request.allHTTPHeaderFields.empty());
}

} // namespace

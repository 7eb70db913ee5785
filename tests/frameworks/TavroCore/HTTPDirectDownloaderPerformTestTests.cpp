/*
 * Looks up the class for a direct link, runs its performance test on a small JSON source and
 * checks that one log line names the class, the link, the format and the source's links, with
 * cookie values replaced by a marker.
 */
#include <TavroCore/QXDownloader.h>

#include <testing/RecordingLogSink.h>

#include <gtest/gtest.h>

TEST(HTTPDirectDownloaderPerformTestTest, TheClassOfADirectLinkLogsItselfTheLinkTheFormatAndTheSourcesLinks) {
    auto log = platform::testing::RecordingLogSink::install();
    auto link = *URL::fromString("https://example.com/clip.mp4?cookies=session%3D42");
    auto downloaderClass = QXDownloader::downloaderClass(link);
    ASSERT_TRUE(downloaderClass && downloaderClass->performTest);

    // One link in the source carries cookies and the other does not, so the line has to show a
    // redacted link beside one left as it was.
    downloaderClass->performTest(link,
                                 R"({"poster": "https://cdn.example.com/p.jpg?cookies=sid%3D7", )"
                                 R"("video": "http://cdn.example.com/v.mp4"})",
                                 QXParsedSource::Format::json);
    ASSERT_EQ(log->messages().size(), 1u);
    const auto line = log->messages()[0];
    for (const char* fragment :
         {"HTTPDirectDownloader", "https://example.com/clip.mp4?cookies=<redacted>", "JSON",
          "https://cdn.example.com/p.jpg?cookies=<redacted>", "http://cdn.example.com/v.mp4"})
        EXPECT_NE(line.find(fragment), std::string::npos) << fragment << " in " << line;
    // Cookies of the link and of the source stay out of the log.
    EXPECT_EQ(line.find("session%3D42"), std::string::npos);
    EXPECT_EQ(line.find("sid%3D7"), std::string::npos);
}

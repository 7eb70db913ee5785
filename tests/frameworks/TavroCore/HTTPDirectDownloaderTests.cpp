/*
 * Runs direct downloads from end to end against a local server, a closed port and file links, then
 * checks the error kind, the file name, the folder and the bytes. The downloads go through the
 * shared controller, which reports to a recording delegate. A test pumps the main loop until the
 * delegate's finish count rises and only then reads the downloader, because the result is not
 * there before. The stop test queues its downloader itself, since it has to act in the middle of a
 * transfer.
 */
#include "EngineTestSupport.h"

#include <Foundation/Paths.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::testing::runMainLoopUntil;
using ErrorType = QXError::ErrorType;

namespace {

// A loopback port on which nothing listens.
int closedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the structure leaves the port at 0, which asks the system to pick a free one at
    // bind. getsockname then reads back the number, and closing the socket leaves the port with no
    // listener, so a connection to it is refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    // The socket structure holds the port in network byte order, so it is converted before it goes
    // into a link as text.
    return ntohs(address.sin_port);
}

class HTTPDirectDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::ManualClock::install();
        // The controller outlives a single test, so it is pointed at this test's own delegate. The
        // stop test counts finishes from zero and depends on that.
        QXDownloadsController::shared()->setDelegate(delegate);
    }

    std::shared_ptr<QXDownloader> download(const std::string& link, std::optional<URL> folder = std::nullopt) {
        auto d = std::make_shared<HTTPDirectDownloader>(*URL::fromString(link), QXDownloadQualities::empty());
        if (folder)
            d->setCustomDestinationFolderURL(folder);
        // Read before the downloader is queued, so that a second call in one test waits for its
        // own finish, the count going from 1 to 2, and is not satisfied by the first.
        auto before = delegate->count("finish");
        QXDownloadsController::shared()->addDownloaders({d});
        // A timeout marks the test as failed but still returns the downloader: the fatal ASSERT
        // macros cannot be used in a function that returns a value.
        EXPECT_TRUE(runMainLoopUntil([&] { return delegate->count("finish") == before + 1; }, 30));
        return d;
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(HTTPDirectDownloaderTest, FailuresEndWithTheirErrorKindAndLeaveNoFile) {
    TestServer server("content");
    std::string file = std::string(std::getenv("TAVRO_HOME")) + "/a-file";
    std::ofstream(file) << "x";
    struct Case {
        std::string link;
        std::optional<URL> folder;
        ErrorType expected;
    };
    std::vector<Case> cases = {
        {server.url("/missing/gone.mp4"), std::nullopt, ErrorType::fileNotFound},
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/refused.mp4", std::nullopt, ErrorType::network},
        // A folder that cannot be made (its parent is a file), so no user can write there.
        {server.url("/range/x.mp4"), URL::fileURL(file + "/sub", true), ErrorType::destinationFolderUnavailable},
        {"file:///nonexistent/clip.mp4", std::nullopt, ErrorType::fileNotFound},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.link);
        auto d = download(c.link, c.folder);
        // Fatal, because the next lines dereference the error.
        ASSERT_TRUE(d->error());
        EXPECT_EQ(d->error()->type, c.expected) << d->error()->localizedDescription;
        EXPECT_FALSE(d->error()->localizedDescription.empty());
        EXPECT_FALSE(d->hasFileLocation());
    }
    // A folder that is empty and one that was never made both count as no file left. With the
    // error code, is_empty returns false for a missing folder where it would otherwise throw, and
    // the second condition decides.
    std::error_code ignored;
    EXPECT_TRUE(fs::is_empty(platform::Paths::downloadsDirectory(), ignored) ||
                !fs::exists(platform::Paths::downloadsDirectory()));
}

TEST_F(HTTPDirectDownloaderTest, TheServersFileNameIsSanitisedAndNeverOverwritesAFile) {
    TestServer server(makeBody(10000));
    server.disposition = "attachment; filename=\"../../.hidden/evil.mp4\"";
    auto first = download(server.url("/named/link-name.mp4"));
    auto second = download(server.url("/named/link-name.mp4"));
    ASSERT_FALSE(first->error());
    ASSERT_FALSE(second->error());
    // With slashes turned into dashes the header's name would read ..-..-.hidden-evil.mp4. The
    // leading dots are gone too, so the result neither climbs out of the folder nor is a hidden
    // file.
    EXPECT_EQ(first->fileURL()->path(), platform::Paths::downloadsDirectory() + "/-..-.hidden-evil.mp4");
    // Both downloads ask for the same name. The second gets its number before the extension, and
    // the first file stays in place.
    EXPECT_EQ(second->fileURL()->lastPathComponent(), "-..-.hidden-evil 2.mp4");
    EXPECT_EQ(readFile(second->fileURL()->path()), server.body());
    EXPECT_EQ(first->metadata().title, "-..-.hidden-evil");
}

TEST_F(HTTPDirectDownloaderTest, AnRFC5987FileNameWinsAndTheSettingPicksTheFolder) {
    TestServer server("abc");
    // The plain name comes first in the header, so taking the first match would give plain.mp4. In
    // the extended form %C3%A9 is the two UTF-8 bytes of one letter and %20 a space, which the
    // expected path spells out decoded.
    server.disposition = "attachment; filename=\"plain.mp4\"; filename*=UTF-8''caf%C3%A9%20clip.mp4";
    auto folder = std::string(std::getenv("TAVRO_HOME")) + "/Chosen";
    QXPreferencesTavroCore::setDownloadFolderURL(URL::fileURL(folder, true));
    auto d = download(server.url("/named/x.mp4"));
    ASSERT_FALSE(d->error());
    EXPECT_EQ(d->fileURL()->path(), folder + "/caf\xC3\xA9 clip.mp4");
}

TEST_F(HTTPDirectDownloaderTest, FileLinksAreCopied) {
    auto source = std::string(std::getenv("TAVRO_HOME")) + "/source.mkv";
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the copy starts.
    std::ofstream(source, std::ios::binary) << makeBody(70000);
    auto d = download(URL::fileURL(source).absoluteString());
    ASSERT_FALSE(d->error());
    EXPECT_EQ(readFile(d->fileURL()->path()), readFile(source));
}

TEST_F(HTTPDirectDownloaderTest, StopEndsAsCancelledAndRestartDownloadsAgain) {
    TestServer server(makeBody(512 * 1024));
    auto d = std::make_shared<HTTPDirectDownloader>(*URL::fromString(server.url("/gate/s.mp4")),
                                                    QXDownloadQualities::empty());
    QXDownloadsController::shared()->addDownloaders({d});
    // Waiting for half of the body places the stop inside a running transfer; an earlier or later
    // stop would test something else.
    ASSERT_TRUE(runMainLoopUntil([&] { return server.halfSent(); }));
    d->stop();
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("finish") == 1; }));
    ASSERT_TRUE(d->error());
    EXPECT_EQ(d->error()->type, ErrorType::cancelled);
    // Opened after the cancellation has been reported and before the restart, so that it is the
    // second run that goes through to the end.
    server.open();
    d->restart();
    // The same downloader reports a finish for the cancelled run and another for the restarted
    // one, hence 2. The restart must also have cleared the old error.
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("finish") == 2; }, 30));
    ASSERT_FALSE(d->error());
    EXPECT_EQ(readFile(d->fileURL()->path()), server.body());
}

} // namespace

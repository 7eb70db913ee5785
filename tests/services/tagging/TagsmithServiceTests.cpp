/*
 * Tests the tagging service through its socket. Most tests use a fixture whose listener runs in
 * the test process, so clients, the service and the test share one log sink and one set of file
 * locks. Requests go out through a proxy or, for malformed and foreign messages, as raw frames on
 * a socket; replies come back into collectors that the test waits on, and the files are then read
 * to see what was really written. The last two tests do without the fixture: one has no service at
 * all and one starts the executable as a child process.
 */
#include "TaggingFixtures.h"
#include "TaggingTestSupport.h"

#include <tagging/FileLocks.h>
#include <tagging/ServiceDelegate.h>
#include <tagging/Tagsmith.h>

#include <XPC/NSXPCConnection.h>
#include <XPC/NSXPCInterface.h>
#include <XPC/NSXPCListener.h>
#include <XPC/XPCMessage.h>
#include <XPC/XPCSocket.h>

#include <Foundation/Paths.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; the executable test copies the variables for its
// child.
extern char** environ;

using namespace fixtures;
using namespace tagging_testing;
using platform::xpc::XPCMessage;

namespace {

// A file without an ID3v2 tag gives an empty string, just like a tag without an artist.
std::string artistOf(const std::string& path) {
    TagLib::MPEG::File file(path.c_str());
    return file.hasID3v2Tag() ? file.ID3v2Tag()->artist().to8Bit(true) : std::string();
}

// Returns the raw image bytes, or an empty string if there is no tag or no picture.
std::string firstPictureOf(const std::string& path) {
    TagLib::MPEG::File file(path.c_str());
    if (!file.hasID3v2Tag() || file.ID3v2Tag()->frameList("APIC").isEmpty())
        return {};
    auto* frame =
        dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(file.ID3v2Tag()->frameList("APIC").front());
    return std::string(frame->picture().data(), frame->picture().size());
}

struct Client {
    std::shared_ptr<NSXPCConnection> connection;
    std::shared_ptr<TagsmithProtocol> proxy;
};

// Connects to the service under its usual name. The handler keeps the bare pointer, so a collector
// passed in has to outlive the connection; with null the errors are dropped.
Client connectClient(Collector<std::string>* errors = nullptr) {
    Client client;
    client.connection = std::make_shared<NSXPCConnection>(Tagsmith::serviceName);
    client.connection->setRemoteObjectInterface(
        NSXPCInterface::interfaceWithProtocol(TagsmithProtocol::protocol()));
    client.connection->resume();
    client.proxy = client.connection->remoteObjectProxyWithErrorHandler<TagsmithProtocol>(
        [errors](const NSError& error) {
            if (errors)
                errors->add(error.localizedDescription());
        });
    return client;
}

// Each test gets a new sink and a listener of its own. The delegate is set before resume(), so it
// is in place when the first connection arrives, and TearDown() frees the name for the next test.
class TagsmithServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        log = RecordingLogSink::install();
        folder = testHome();
        delegate = std::make_shared<ServiceDelegate>();
        listener = std::make_shared<NSXPCListener>(Tagsmith::serviceName);
        listener->setDelegate(delegate);
        listener->resume();
    }
    void TearDown() override { listener->invalidate(); }

    std::string path(const std::string& name) const { return folder + "/" + name; }
    URL url(const std::string& name) const { return URL::fileURL(path(name)); }

    std::shared_ptr<RecordingLogSink> log;
    std::string folder;
    std::shared_ptr<ServiceDelegate> delegate;
    std::shared_ptr<NSXPCListener> listener;
};

TEST_F(TagsmithServiceTest, SocketIsPrivateToTheUser) {
    struct stat socketStat {
    }, folderStat{};
    std::string runtime = platform::Paths::runtimeDirectory();
    ASSERT_EQ(::stat(runtime.c_str(), &folderStat), 0);
    ASSERT_EQ(::stat((runtime + "/com.quarnby.Tagsmith").c_str(), &socketStat), 0);
    EXPECT_TRUE(S_ISSOCK(socketStat.st_mode));
    // The mask drops the file type and leaves the permission bits: read and write for the owner on
    // the socket, full access for the owner alone on the folder.
    EXPECT_EQ(socketStat.st_mode & 0777, 0600u);
    EXPECT_EQ(folderStat.st_mode & 0777, 0700u);
}

// Successes and every kind of failure on one connection: each request gets exactly one
// reply, in the order the requests were sent.
TEST_F(TagsmithServiceTest, OneConnectionAnswersEveryRequestOnceInOrder) {
    makeMP3(path("a.mp3"));
    makeMP3WithID3v1Only(path("old.mp3"));
    makeMPEG4(path("b.m4a"), false, true);
    makeWAV(path("c.wav"));
    writeFile(path("cover.png"), pngImage(5));
    writeFile(path("notes.mp3"), "not audio");

    struct Request {
        std::optional<std::string> artist;
        std::optional<URL> cover;
        std::optional<URL> file;
        bool reply;
    };
    // The failures differ on purpose: a refused format, an ID3v1-only file, an unreadable cover,
    // no file URL, and text named as MP3. The WAV file appears twice: with an artist it is
    // refused, with nothing to write it gets a YES.
    std::vector<Request> requests = {
        {"First", std::nullopt, url("a.mp3"), true},
        {"Nope", std::nullopt, url("c.wav"), false},
        {std::nullopt, url("cover.png"), url("b.m4a"), true},
        {"Old", url("cover.png"), url("old.mp3"), false},
        {"Missing", url("missing.png"), url("a.mp3"), false},
        {std::nullopt, std::nullopt, url("c.wav"), true},
        {"No file", std::nullopt, std::nullopt, false},
        {"Garbage", std::nullopt, url("notes.mp3"), false},
        {"Second", std::nullopt, url("a.mp3"), true},
    };
    // Declared before the client and therefore destroyed after it, as the callbacks hold
    // references to both collectors.
    Collector<std::pair<std::size_t, bool>> replies;
    Collector<std::string> errors;
    Client client = connectClient(&errors);
    for (std::size_t i = 0; i < requests.size(); ++i)
        client.proxy->setArtist(requests[i].artist, requests[i].cover, requests[i].file,
                                [&replies, i](bool result) {
                                    // Storing the request's index with its result shows the order
                                    // of the replies as well as their values; the index is
                                    // captured by value because the loop goes on changing it.
                                    replies.add({i, result});
                                });

    ASSERT_TRUE(replies.waitForCount(requests.size()));
    auto received = replies.values();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(received[i].first, i);
        EXPECT_EQ(received[i].second, requests[i].reply) << "request " << i;
    }
    // "First" was written earlier and the request with the missing cover must not have written
    // "Missing"; the last request to this file decides.
    EXPECT_EQ(artistOf(path("a.mp3")), "Second");
    // The count is taken again after both ends are shut down, so a second reply that came late
    // would show.
    client.connection->invalidate();
    listener->invalidate();
    EXPECT_EQ(replies.values().size(), requests.size());
    EXPECT_TRUE(errors.values().empty());
}

// The first connection's request waits for its image to arrive through a pipe; the second
// connection is answered meanwhile.
TEST_F(TagsmithServiceTest, TwoConnectionsTagTwoFilesAtOnce) {
    makeMP3(path("slow.mp3"));
    makeMP3(path("quick.mp3"));
    // Opening a named pipe for reading blocks until a writer opens it, so the first request stays
    // inside its cover read for as long as the test likes, without any sleeping.
    ASSERT_EQ(::mkfifo(path("cover.jpg").c_str(), 0600), 0);

    Collector<bool> slowReply, quickReply;
    Client slow = connectClient();
    Client quick = connectClient();
    slow.proxy->setArtist("Slow", url("cover.jpg"), url("slow.mp3"), [&](bool r) { slowReply.add(r); });
    quick.proxy->setArtist("Quick", std::nullopt, url("quick.mp3"), [&](bool r) { quickReply.add(r); });

    ASSERT_TRUE(quickReply.waitForCount(1));
    EXPECT_TRUE(quickReply.values()[0]);
    EXPECT_EQ(artistOf(path("quick.mp3")), "Quick");
    // The quick reply has already come, so the slow request was still pending while the other was
    // handled.
    EXPECT_TRUE(slowReply.values().empty());

    // This open blocks in turn until the service has the pipe open for reading.
    int pipe = ::open(path("cover.jpg").c_str(), O_WRONLY);
    ASSERT_GE(pipe, 0);
    std::string image = jpegImage(9);
    // The image is only 62 bytes long, so it fits into the pipe in a single write.
    ASSERT_EQ(::write(pipe, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    ::close(pipe);
    // Closing the pipe gave the reader its end of file, which completes the image; only then can
    // the request go on and answer.
    ASSERT_TRUE(slowReply.waitForCount(1));
    EXPECT_TRUE(slowReply.values()[0]);
    EXPECT_EQ(firstPictureOf(path("slow.mp3")), image);
    EXPECT_EQ(artistOf(path("slow.mp3")), "Slow");
}

// The test takes the lock that the service uses, which works because the listener runs in the same
// process. The request must then neither reply nor touch the file until the lock is released.
TEST_F(TagsmithServiceTest, RequestsOnOneFileWaitForEachOther) {
    std::string before = makeMP3(path("shared.mp3"));
    auto held = FileLocks::shared()->lock(path("shared.mp3"));

    Collector<bool> replies;
    Client client = connectClient();
    client.proxy->setArtist("Later", std::nullopt, url("shared.mp3"), [&](bool r) { replies.add(r); });
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Two users means the test as holder and the request as waiter. Waiting for this count proves
    // that the request has reached the lock; checking for a missing reply any earlier would prove
    // nothing.
    while (FileLocks::shared()->useCount(path("shared.mp3")) < 2 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_EQ(FileLocks::shared()->useCount(path("shared.mp3")), 2u);
    EXPECT_TRUE(replies.values().empty());
    EXPECT_EQ(readFile(path("shared.mp3")), before);

    held.reset();
    ASSERT_TRUE(replies.waitForCount(1));
    EXPECT_TRUE(replies.values()[0]);
    EXPECT_EQ(artistOf(path("shared.mp3")), "Later");
}

// Puts a four-byte length in front of the payload, most significant byte first. Unlike
// encodeFrame(), it takes any bytes, so a test can wrap a payload that no valid message would
// produce.
std::string frame(const std::string& payload) {
    auto size = static_cast<std::uint32_t>(payload.size());
    return std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                       static_cast<char>(size >> 8), static_cast<char>(size)} +
           payload;
}

// The selector can be replaced to name a method that the protocol doesn't have; the number and
// types of the values aren't checked here either.
XPCMessage request(std::uint32_t identifier, std::vector<NSXPCValue> values,
                   std::string selector = TagsmithProtocol::setArtistSelector) {
    XPCMessage message;
    message.identifier = identifier;
    message.selector = std::move(selector);
    message.values = std::move(values);
    return message;
}

// The bytes go onto the socket as they are, right behind a valid frame.
struct MalformedCase {
    std::string name;
    std::string bytes;
};

std::ostream& operator<<(std::ostream& out, const MalformedCase& c) {
    return out << c.name;
}

std::vector<MalformedCase> malformedCases() {
    std::string valid =
        platform::xpc::encodePayload(request(2, {std::string("x"), std::monostate{}, std::monostate{}}));
    // A reply with identifier 1 sent by the client, although the service has asked it nothing.
    XPCMessage reply;
    reply.kind = XPCMessage::Kind::reply;
    reply.identifier = 1;
    reply.values = {true};
    // The text appended to this below has an explicit length of 13, four bytes of length and nine
    // characters, because the literal begins with zero bytes.
    std::string badURL = valid.substr(0, valid.size() - 2);
    badURL.back() = '\x02';
    // Some cases break the framing and some the content. Four 0xFF bytes announce 4294967295 bytes
    // of payload, while the frame cut at 9 bytes holds its length and just five bytes of what was
    // promised.
    return {
        {"UnknownKind", frame("\x07" + valid.substr(1))},
        {"UnknownSelector",
         platform::xpc::encodeFrame(request(2, {std::monostate{}, std::monostate{}, std::monostate{}},
                                            "deleteAllFiles:withReply:"))},
        {"WrongArgumentType",
         platform::xpc::encodeFrame(request(2, {true, std::monostate{}, std::monostate{}}))},
        {"TooFewArguments", platform::xpc::encodeFrame(request(2, {std::string("x"), std::monostate{}}))},
        {"UnparsableURL", frame(badURL + std::string("\0\0\0\x09not a url", 13))},
        {"TrailingBytes", frame(valid + "!")},
        {"OversizedLength", "\xFF\xFF\xFF\xFF" + valid},
        {"ZeroLength", std::string(4, '\0')},
        {"EndsInsideAFrame", frame(valid).substr(0, 9)},
        {"ReplyToNothing", platform::xpc::encodeFrame(reply)},
    };
}

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in Test a second time.
class MalformedMessageTest : public TagsmithServiceTest,
                             public ::testing::WithParamInterface<MalformedCase> {};

// Works on a bare socket, because a proxy wouldn't send such bytes. The malformed message costs
// its sender the connection, but the request before it is still answered and later clients are
// still served.
TEST_P(MalformedMessageTest, ClosesThatConnectionAfterEarlierRepliesAndServesOthers) {
    makeMP3(path("a.mp3"));
    auto socketPath = platform::xpc::socketPath(Tagsmith::serviceName);
    ASSERT_TRUE(socketPath);
    int fd = platform::xpc::connectToSocket(*socketPath);
    ASSERT_GE(fd, 0);
    std::string earlier =
        platform::xpc::encodeFrame(request(1, {std::string("Before"), std::monostate{}, url("a.mp3")}));
    // Both messages go out together, and the shutdown that follows closes just the sending side.
    // The service thus sees the end of its input, which the cut-off frame needs, while the test
    // can still read the reply.
    ASSERT_TRUE(platform::xpc::writeAll(fd, earlier + GetParam().bytes));
    ::shutdown(fd, SHUT_WR);

    std::string payload;
    ASSERT_EQ(platform::xpc::readFrame(fd, payload), platform::xpc::ReadResult::frame);
    auto answer = platform::xpc::decodePayload(payload);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, XPCMessage::Kind::reply);
    EXPECT_EQ(answer->identifier, 1u);
    ASSERT_EQ(answer->values.size(), 1u);
    EXPECT_EQ(std::get<bool>(answer->values[0]), true);
    // After the one reply the stream must end: no answer to the malformed message, not even a NO.
    EXPECT_EQ(platform::xpc::readFrame(fd, payload), platform::xpc::ReadResult::closed);
    ::close(fd);
    EXPECT_TRUE(log->contains("malformed message"));

    // A new connection writes a different artist to the same file, which shows that the listener
    // still works and that the closed connection left no lock on the file.
    Collector<bool> replies;
    Client other = connectClient();
    other.proxy->setArtist("After", std::nullopt, url("a.mp3"), [&](bool r) { replies.add(r); });
    ASSERT_TRUE(replies.waitForCount(1));
    EXPECT_TRUE(replies.values()[0]);
    EXPECT_EQ(artistOf(path("a.mp3")), "After");
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedMessageTest, ::testing::ValuesIn(malformedCases()),
                         [](const auto& info) { return info.param.name; });

// Another user's process reaches the socket only where permissions were loosened; the
// listener still refuses it by its credentials.
TEST_F(TagsmithServiceTest, PeerOfAnotherUserIsRefusedAndLogged) {
    // Changing to another user takes root, so the test is skipped for everyone else.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    makeMP3(path("a.mp3"));
    std::string before = readFile(path("a.mp3"));
    std::string runtime = platform::Paths::runtimeDirectory();
    std::string socket = runtime + "/com.quarnby.Tagsmith";
    // The folders get search permission and the socket read and write for all. Otherwise the file
    // system would stop the child before the listener could look at its credentials.
    ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(runtime.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
    // Encoded before fork(), so the child has the bytes ready and only needs to send them.
    std::string message =
        platform::xpc::encodeFrame(request(1, {std::string("Intruder"), std::monostate{}, url("a.mp3")}));

    pid_t child = ::fork();
    // The group must change before the user, since after setuid() the process may no longer change
    // its group. _exit() keeps the child from running the test program's exit handlers and from
    // flushing its copied buffers.
    if (child == 0) {
        // 0: refused (closed without a reply), 1: setup failed, 2: got an answer.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        int fd = platform::xpc::connectToSocket(socket);
        if (fd < 0)
            ::_exit(1);
        platform::xpc::writeAll(fd, message);
        char byte;
        // A reset (the service closed with the request unread) counts as refused too.
        ::_exit(::read(fd, &byte, 1) <= 0 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(socket.c_str(), 0600);
    ::chmod(runtime.c_str(), 0700);
    ::chmod(folder.c_str(), 0700);
    // The permissions are restored before this check, so a failure from here on doesn't leave the
    // folders and the socket open to others.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(log->contains("refused a connection to com.quarnby.Tagsmith from process"));
    EXPECT_TRUE(log->contains("of user 65534"));
    EXPECT_EQ(readFile(path("a.mp3")), before);
}

// Without the fixture nothing listens under the service's name. The request must then end in the
// error handler, and the reply callback must not be called with a made-up result.
TEST(TagsmithClientTest, NoServiceMeansAnErrorAndNoReply) {
    Collector<std::string> errors;
    Collector<bool> replies;
    Client client = connectClient(&errors);
    client.proxy->setArtist("x", std::nullopt, URL::fileURL("/tmp/x.mp3"), [&](bool r) { replies.add(r); });
    ASSERT_TRUE(errors.waitForCount(1));
    EXPECT_TRUE(replies.values().empty());
}

// The executable, started the way the system starts a service, serves a client.
TEST(TagsmithExecutableTest, ServesAsAChildProcess) {
    std::string folder = testHome();
    makeMP3(folder + "/song.mp3");
    writeFile(folder + "/cover.jpg", jpegImage(4));
    std::string runtime = platform::Paths::runtimeDirectory();
    std::string socket = runtime + "/com.quarnby.Tagsmith";

    // The watch is set up before the child starts, so the socket can't appear unnoticed. Being
    // non-blocking, it lets the read loop below end when no events are left.
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // Both events are needed to catch a socket created under its final name as well as one renamed
    // into place.
    ASSERT_GE(::inotify_add_watch(watch, runtime.c_str(), IN_MOVED_TO | IN_CREATE), 0);

    std::vector<std::string> environment;
    // Copies every variable but an existing XPC_SERVICE_NAME, so that the child sees a single
    // value for it. The 17 is the length of the name with its equals sign.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 17) != "XPC_SERVICE_NAME=")
            environment.emplace_back(*e);
    environment.emplace_back("XPC_SERVICE_NAME=com.quarnby.Tagsmith");
    // These pointers lead into the strings of environment, so that vector must be complete by now
    // and stay unchanged until the child has been started.
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(TAGSMITH_EXECUTABLE), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, TAGSMITH_EXECUTABLE, nullptr, nullptr, argv, envp.data()), 0);

    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct stat ready {};
    // The socket's existence decides, not the event; the events just end the wait early. With
    // poll() returning after a second at the latest, the 20-second limit is checked even when
    // nothing happens.
    while (::stat(socket.c_str(), &ready) != 0 && std::chrono::steady_clock::now() < limit) {
        pollfd p{watch, POLLIN, 0};
        ::poll(&p, 1, 1000);
        // Unread events would make the next poll() return at once and turn the wait into a busy
        // loop.
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
    }
    ::close(watch);
    ASSERT_EQ(::stat(socket.c_str(), &ready), 0) << "the service never listened";

    Collector<bool> replies;
    Collector<std::string> errors;
    Client client = connectClient(&errors);
    client.proxy->setArtist("From a child", URL::fileURL(folder + "/cover.jpg"),
                            URL::fileURL(folder + "/song.mp3"), [&](bool r) { replies.add(r); });
    // The result is kept and asserted further down, so that the child is stopped and reaped even
    // if no reply came.
    bool answered = replies.waitForCount(1);
    // Shows that the peer is the spawned executable and not a listener inside the test process.
    EXPECT_EQ(client.connection->processIdentifier(), child);
    client.connection->invalidate();
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);

    ASSERT_TRUE(answered);
    EXPECT_TRUE(replies.values()[0]);
    EXPECT_TRUE(errors.values().empty());
    EXPECT_EQ(artistOf(folder + "/song.mp3"), "From a child");
    EXPECT_EQ(firstPictureOf(folder + "/song.mp3"), jpegImage(4));
}

} // namespace

// Postprocessing as a step of a download in the queue: state 5, the result as the
// download's file, the original kept on failure, and a kill in the middle of it.
#include "EngineTestSupport.h"

#include <Foundation/Paths.h>
#include <SornelCore/QXPreferences+SornelCore.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXPostprocessor.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXQueueStore.h>
#include <testing/MainLoopWait.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using platform::testing::runMainLoopUntil;
using State = QXDownloader::State;
using Option = QXDownloader::PostProcessingOption;

namespace {

// The shell returns a nonzero status when it cannot find the program, so a missing ffmpeg and one
// that fails to run are treated alike.
bool haveFFmpeg() {
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// A second of H.264 video with AAC audio in Matroska, made here.
std::string makeClip(const std::string& path) {
    // ffmpeg does not create missing folders for its output.
    fs::create_directories(fs::path(path).parent_path());
    // With -nostdin ffmpeg leaves the terminal alone, and -y overwrites a clip from an earlier run
    // instead of asking. The .mkv ending of the path selects the container. The single quotes
    // allow spaces in the path, but not a quote character.
    auto command =
        fmt::format("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=96x64:rate=10:d=1 -f lavfi -i "
                    "sine=frequency=440:d=1 -c:v libx264 -c:a aac -shortest '{}'",
                    path);
    // This cannot be an ASSERT, which returns without a value and so does not compile in a
    // function that returns a string.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return readFile(path);
}

// Asks ffprobe what the file contains, whatever its name says. For MP4 the answer is a list of
// related names, so callers search it for "mp4" and do not compare it whole. The result is empty
// when the probe cannot be started.
std::string formatOf(const std::string& path) {
    std::string command = "ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + path + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class QueuePostprocessingTest : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so the tests can rely on ffmpeg, the
    // server and the controller being there.
    void SetUp() override {
        if (!haveFFmpeg())
            GTEST_SKIP() << "ffmpeg is not installed (scripts/install-dependencies.sh installs it)";
        folder = platform::Paths::downloadsDirectory();
        // The clip is made under the cache root and not in the downloads folder, whose complete
        // listing the tests compare.
        clip = makeClip(platform::Paths::cacheRoot() + "/made/clip.mkv");
        server = std::make_unique<TestServer>(clip);
        controller = QXDownloadsController::shared();
        controller->setDelegate(delegate);
    }
    std::string folder;
    // Holds the bytes of the clip, not its path. They are served as the download and compared with
    // the file that remains.
    std::string clip;
    std::unique_ptr<TestServer> server;
    std::shared_ptr<QXDownloadsController> controller;
    // Each test gets a new fixture and so a new recorder. Waiting for a "finish" count of exactly
    // 1 depends on that, since the shared controller outlives the test.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(QueuePostprocessingTest, TheResultOfPostprocessingBecomesTheDownloadsFile) {
    auto d = std::make_shared<HTTPDirectDownloader>(*URL::fromString(server->url("/range/clip.mkv")),
                                                    QXDownloadQualities::empty());
    // The option is set before the controller gets the download, so it is in place whenever the
    // transfer starts.
    d->setPostprocessingOption(Option::mp4);
    controller->addDownloaders({d});
    // The wait is long because it covers a real conversion as well as the transfer.
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("finish") == 1; }, 60));
    ASSERT_FALSE(d->error()) << d->error()->localizedDescription;
    EXPECT_TRUE(delegate->containsInOrder({"state 4", "state 5", "state 6"}))
        << ::testing::PrintToString(delegate->events);
    EXPECT_EQ(d->fileURL()->lastPathComponent(), "clip.mp4");
    // The name alone would also fit a Matroska file that had merely been renamed, so the container
    // is probed as well.
    EXPECT_NE(formatOf(d->fileURL()->path()).find("mp4"), std::string::npos);
    EXPECT_EQ(folderContents(folder), std::vector<std::string>{"clip.mp4"}); // the original goes
}

TEST_F(QueuePostprocessingTest, AFailedStepEndsTheDownloadWithItsOriginalFile) {
    // The transfer itself needs no ffmpeg, so this path lets the download succeed and only the
    // step after it fail.
    QXPreferencesSornelCore::setCustomFFmpegPath("/nonexistent/ffmpeg");
    auto d = std::make_shared<HTTPDirectDownloader>(*URL::fromString(server->url("/range/clip.mkv")),
                                                    QXDownloadQualities::empty());
    d->setPostprocessingOption(Option::audio);
    controller->addDownloaders({d});
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("finish") == 1; }, 60));
    ASSERT_TRUE(d->error());
    EXPECT_EQ(d->error()->type, QXError::ErrorType::postprocessingFailed);
    EXPECT_NE(d->error()->localizedDescription.find("/nonexistent/ffmpeg"), std::string::npos);
    // The download carries an error and still points to a usable file. An error therefore does not
    // mean that nothing was saved.
    EXPECT_EQ(d->fileURL()->lastPathComponent(), "clip.mkv");
    // Comparing digests keeps a failure message short; comparing the clips would print binary
    // data.
    EXPECT_EQ(sha256(readFile(folder + "/clip.mkv")), sha256(clip));
    EXPECT_EQ(folderContents(folder), std::vector<std::string>{"clip.mkv"});
}

// What a process killed during postprocessing leaves, and what the next start makes of it.
struct KilledCase {
    // Also becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    bool conversionOutputLeft; // a half-written conversion output
    bool resultNamed;          // the result took its name; the original was not yet removed
};

// GoogleTest finds this by argument type and uses it in messages. Without it, the parameter would
// be printed as raw bytes.
void PrintTo(const KilledCase& c, std::ostream* os) {
    *os << c.name;
}

class KilledDuringPostprocessing : public QueuePostprocessingTest,
                                   public ::testing::WithParamInterface<KilledCase> {};

// The process is not really killed. The files and the queue row it would leave are written by
// hand, and a second controller then restores them.
TEST_P(KilledDuringPostprocessing, TheNextStartEndsWithTheResultAloneUnderItsName) {
    const auto& c = GetParam();
    std::string input = folder + "/clip.mkv";
    fs::create_directories(folder);
    std::ofstream(input, std::ios::binary) << clip;
    // The postprocessor is asked for the name, so the leftover lies exactly where a conversion of
    // this input would write.
    auto temporary = QXPostprocessor::temporaryOutputURL(URL::fileURL(input)).path();
    if (c.conversionOutputLeft)
        std::ofstream(temporary, std::ios::binary) << "half a conversion";
    QXQueueRecord r;
    r.uuid = "6B4A3C2D-0000-4000-8000-000000000001";
    r.type = "HTTPDirectDownloader";
    r.url = server->url("/range/clip.mkv");
    r.state = static_cast<int>(State::postprocessing);
    r.fileURL = URL::fileURL(input).absoluteString();
    r.postprocessingOption = static_cast<int>(Option::mp4);
    // Recorded even when no such file exists: in "BeforeConverting" the row names an output that
    // was never begun.
    r.partialPath = temporary;
    r.fileStep = static_cast<int>(QXDownloader::FileStep::postprocessing);
    // The final path and the result appear together. The text is no real video, so if the clip
    // were converted again the content would change and the later comparison would fail.
    if (c.resultNamed) {
        std::ofstream(folder + "/clip.mp4", std::ios::binary) << "the converted clip";
        r.finalPath = folder + "/clip.mp4";
    }
    QXQueueStore store(QXDownloadsController::queueFilePath());
    QXQueueStore::Changes changes;
    // Changes holds a pointer to the record, so r must live until write returns.
    changes.records.push_back(&r);
    ASSERT_TRUE(store.write(changes));

    // A new controller is the next start: the shared one keeps its queue file and
    // downloads from earlier tests of this process.
    auto next = std::make_shared<QXDownloadsController>();
    next->setDelegate(delegate);
    next->restorePreviousSessionOrResetQueue();
    ASSERT_EQ(next->downloaders().size(), 1u);
    auto d = next->downloaders().at(0);
    // Waits on the state of this one download, because restoring may involve no fresh "finish"
    // event to count.
    ASSERT_TRUE(runMainLoopUntil([&] { return d->state() == State::finished; }, 60));
    ASSERT_FALSE(d->error()) << d->error()->localizedDescription;
    EXPECT_EQ(d->fileURL()->lastPathComponent(), "clip.mp4");
    // One entry in the listing shows that both the original and any half-written output are gone.
    EXPECT_EQ(folderContents(folder), std::vector<std::string>{"clip.mp4"});
    if (c.resultNamed)
        EXPECT_EQ(readFile(folder + "/clip.mp4"), "the converted clip"); // not converted twice
    else
        EXPECT_NE(formatOf(folder + "/clip.mp4").find("mp4"), std::string::npos);
    // A request without a range would still appear here as an empty string, so an empty list means
    // no request was made.
    EXPECT_EQ(server->ranges(), std::vector<std::string>{}); // nothing downloaded again
}

// The two flags are conversionOutputLeft and resultNamed. "Converting" therefore starts with
// clip.mkv and a broken output, and "ResultNamed" with clip.mkv beside a complete clip.mp4.
INSTANTIATE_TEST_SUITE_P(Queue, KilledDuringPostprocessing,
                         ::testing::Values(KilledCase{"Converting", true, false},
                                           KilledCase{"BeforeConverting", false, false},
                                           KilledCase{"ResultNamed", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

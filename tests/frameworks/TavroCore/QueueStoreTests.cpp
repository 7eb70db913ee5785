/*
 * Recreates what a killed process or an older queue file leaves behind, by writing files and store
 * rows by hand, then has a controller restore it. The checks compare the files on disk, the ranges
 * the server was asked for and the rows stored afterwards. Files and rows must be in place before
 * the restore call, and the main loop must run afterwards for transfers and delayed writes to
 * happen. Most tests use the shared controller with a new recording delegate. The last one leaves
 * the controller out and takes a single download through its rename by hand.
 */
#include "EngineTestSupport.h"

#include <Foundation/FileManager.h>
#include <Foundation/Paths.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXQueueStore.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using platform::testing::runMainLoopUntil;
using State = QXDownloader::State;
using FileStep = QXDownloader::FileStep;

namespace {

std::string downloadsFolder() {
    return platform::Paths::downloadsDirectory();
}

void writeFile(const std::string& path, const std::string& contents) {
    // An output stream creates no folders. The temporary stream closes at the end of its
    // statement, so the contents are written before the next step of a test looks at them.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// A download as a process killed while it ran leaves it in the store.
QXQueueRecord runningRecord(const std::string& link) {
    QXQueueRecord r;
    // The last digit is the length of the link modulo 10: a link of 30 characters gives 0. Two
    // links whose lengths end in the same digit would share a uuid, so such a pair cannot be
    // stored together.
    r.uuid = "8E0C1D1A-0000-4000-8000-00000000000" + std::to_string(link.size() % 10);
    r.type = "HTTPDirectDownloader";
    r.url = link;
    r.state = static_cast<int>(State::downloading);
    return r;
}

// The records are taken by value and stay alive in the parameter while Changes points at them.
// Files in discarded are listed for deletion at the next start.
void store(std::vector<QXQueueRecord> records, std::vector<std::string> discarded = {}) {
    QXQueueStore store(QXDownloadsController::queueFilePath());
    QXQueueStore::Changes changes;
    // The loop variable must be a reference. The address of a copy would be dangling by the time
    // write reads it.
    for (auto& r : records)
        changes.records.push_back(&r);
    changes.discardedFiles = std::move(discarded);
    // A failed ASSERT returns from this helper only. The calling test carries on, with the failure
    // recorded.
    ASSERT_TRUE(store.write(changes));
}

class QueueRestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = QXDownloadsController::shared();
        // The controller is shared by the tests of this process, but the recorder is new for each
        // one, so event counts start at zero.
        controller->setDelegate(delegate);
    }
    std::shared_ptr<QXDownloadsController> controller;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// What a killed process left on disk, and what the next start must make of it.
struct RestoreCase {
    const char* name;
    const char* path; // on the test server
    FileStep step;
    double partialShare;                     // of the body in the partial file; < 0: no partial file
    double finalShare;                       // of the body in the final file; < 0: none
    double recordedShare;                    // the progress the store holds
    std::vector<std::string> expectedRanges; // "" no range, "half" from half the body, "end" from its end
};

void PrintTo(const RestoreCase& c, std::ostream* os) {
    *os << c.name;
}

class RestoreTable : public QueueRestoreTest, public ::testing::WithParamInterface<RestoreCase> {};

// Each case sets the files, the recorded step and the recorded progress independently, then
// demands the same end: one complete file under its own name, one finished row, and exactly the
// expected requests.
TEST_P(RestoreTable, FinishesEachDownloadOnceUnderItsOwnName) {
    const auto& c = GetParam();
    // The size is odd on purpose of the arithmetic below: half of 1048593 is 524296 both by
    // integer division and by the truncation in share, so the file size and the expected range
    // agree.
    TestServer server(makeBody(1024 * 1024 + 17));
    const auto& body = server.body();
    auto share = [&](double s) { return body.substr(0, static_cast<std::size_t>(s * body.size())); };
    auto finalPath = downloadsFolder() + "/clip.mp4";
    auto partialPath = finalPath + ".part";
    // A file of the user's that the queue never recorded stays as it is.
    writeFile(downloadsFolder() + "/other.mp4.part", "not ours");

    auto r = runningRecord(server.url(c.path));
    // Both paths are recorded in every case, whether or not the files exist. The restore has to
    // find out from the disk which of them is there.
    r.partialPath = partialPath;
    r.finalPath = finalPath;
    r.fileStep = static_cast<int>(c.step);
    // May disagree with the partial file. In "PartialFilePresent" the row says 262148 bytes while
    // the file has 524296, and the request must continue from the size of the file.
    r.completedBytes = static_cast<std::int64_t>(c.recordedShare * body.size());
    r.totalBytes = static_cast<std::int64_t>(body.size());
    // Only a row in the finishing step carries the size of the whole file, by which a file already
    // under its final name can be recognised as complete.
    if (c.step == FileStep::finishing)
        r.expectedSize = static_cast<std::int64_t>(body.size());
    // A negative share writes no file at all, whereas zero would create an empty one.
    if (c.partialShare >= 0)
        writeFile(partialPath, share(c.partialShare));
    if (c.finalShare >= 0)
        writeFile(finalPath, share(c.finalShare));
    store({r});

    controller->restorePreviousSessionOrResetQueue();
    // Must be fatal, since the next line reads the first element without a check.
    ASSERT_EQ(controller->numberOfDownloaders(), 1u);
    auto d = controller->downloaders()[0];
    ASSERT_TRUE(runMainLoopUntil([&] { return d->state() == State::finished; }, 30));
    ASSERT_FALSE(d->error()) << d->error()->localizedDescription;
    ASSERT_TRUE(d->fileURL());
    // A numbered name such as "clip 2.mp4" would mean that the download took its own renamed file
    // for someone else's.
    EXPECT_EQ(d->fileURL()->path(), finalPath);
    EXPECT_EQ(sha256(readFile(finalPath)), sha256(body));
    // The complete listing also shows that no partial file of this download is left over.
    EXPECT_EQ(folderContents(downloadsFolder()), (std::vector<std::string>{"clip.mp4", "other.mp4.part"}));
    EXPECT_EQ(readFile(downloadsFolder() + "/other.mp4.part"), "not ours");

    std::vector<std::string> expected;
    // Translates the words of the table into header values: "half" becomes "bytes=524296-", "end"
    // becomes "bytes=1048593-" and "zero" becomes "bytes=0-". Anything else, such as "" for a
    // request without a range, is taken as it is.
    for (auto& range : c.expectedRanges)
        expected.push_back(range == "half"   ? "bytes=" + std::to_string(body.size() / 2) + "-"
                           : range == "zero" ? std::string("bytes=0-")
                           : range == "end"  ? "bytes=" + std::to_string(body.size()) + "-"
                                             : range);
    // The number and order of the requests count too. For the two finishing cases the list is
    // empty, so a finished body must not be requested again.
    EXPECT_EQ(server.ranges(), expected);

    // The condition is never true, so the main loop simply runs for the full 0.7 seconds and the
    // result of the wait is ignored.
    platform::testing::runMainLoopUntil([] { return false; }, 0.7); // the debounced write
    auto stored = storedRecord(d->uuid());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->state, static_cast<int>(State::finished));
    EXPECT_EQ(stored->fileURL, URL::fileURL(finalPath).absoluteString());
    EXPECT_FALSE(stored->partialPath);
}

// In "WrittenWholeButNotRenamed" the request starts at byte 1048593, just behind the last byte at
// 1048592. It must remain the only one: the reply must not make the download start over, as the
// refusal does in "ServerRefusingRanges".
INSTANTIATE_TEST_SUITE_P(
    KilledProcess, RestoreTable,
    ::testing::Values(
        RestoreCase{"PartialFilePresent", "/range/clip.mp4", FileStep::writing, 0.5, -1, 0.25, {"half"}},
        RestoreCase{
            "PartialFileLongerThanRecorded", "/range/clip.mp4", FileStep::writing, 0.5, -1, 0.1, {"half"}},
        RestoreCase{"PartialFileMissing", "/range/clip.mp4", FileStep::writing, -1, -1, 0.5, {"zero"}},
        // Refused with 416: the download starts over from zero into the same partial file.
        RestoreCase{
            "ServerRefusingRanges", "/norange/clip.mp4", FileStep::writing, 0.5, -1, 0.5, {"half", ""}},
        RestoreCase{"WrittenWholeButNotRenamed", "/range/clip.mp4", FileStep::writing, 1.0, -1, 0.9, {"end"}},
        RestoreCase{"RenamedButNotRecorded", "/range/clip.mp4", FileStep::finishing, -1, 1.0, 1.0, {}},
        RestoreCase{"ToBeRenamed", "/range/clip.mp4", FileStep::finishing, 1.0, -1, 1.0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueRestoreTest, AFinalNameTakenByAnotherFileMeanwhileGivesANumberedName) {
    // The download had not reached its rename: the final name now belongs to someone else.
    TestServer server(makeBody(4096));
    auto finalPath = downloadsFolder() + "/clip.mp4";
    writeFile(finalPath, "the user's own file");
    auto r = runningRecord(server.url("/range/clip.mp4"));
    r.partialPath = finalPath + ".part";
    r.finalPath = finalPath;
    // The step decides who owns the file at the final path. While writing, the rename has not
    // begun, so that file is foreign; in the finishing step the same situation would mean the
    // download's own result.
    r.fileStep = static_cast<int>(FileStep::writing);
    store({r});
    controller->restorePreviousSessionOrResetQueue();
    auto d = controller->downloaders().at(0);
    ASSERT_TRUE(runMainLoopUntil([&] { return d->state() == State::finished; }, 30));
    // The existing file must be neither overwritten nor adopted as the result.
    EXPECT_EQ(readFile(finalPath), "the user's own file");
    EXPECT_EQ(d->fileURL()->lastPathComponent(), "clip 2.mp4");
    EXPECT_EQ(sha256(readFile(downloadsFolder() + "/clip 2.mp4")), sha256(server.body()));
}

TEST_F(QueueRestoreTest, PartialFilesListedForDeletionGoUnlessADownloadStillClaimsThem) {
    // Keeps the restored download paused, so its link never has to answer and its partial file
    // does not grow.
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    auto removed = downloadsFolder() + "/removed.mp4.part";
    auto claimed = downloadsFolder() + "/claimed.mp4.part";
    writeFile(removed, "half of a removed download");
    writeFile(claimed, "half of a download that took the name again");
    auto r = runningRecord("http://127.0.0.1:9/claimed.mp4");
    r.state = static_cast<int>(State::paused);
    r.partialPath = claimed;
    r.finalPath = downloadsFolder() + "/claimed.mp4";
    r.fileStep = static_cast<int>(FileStep::writing);
    // Both files are listed for deletion, but one is also the partial path of a stored download,
    // and that claim has to win.
    store({r}, {removed, claimed});

    controller->restorePreviousSessionOrResetQueue();
    // Checked without running the main loop, so the deletion must be done when the restore call
    // returns.
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_TRUE(fs::exists(claimed));
    // The claimed file has to leave the list as well. If it stayed there, a later start could
    // delete it once no download named it.
    EXPECT_TRUE(QXQueueStore(QXDownloadsController::queueFilePath()).discardedFiles().empty());
    // The row holds no byte count, so this progress can only come from the size of the file.
    EXPECT_EQ(controller->downloaders().at(0)->progress().completedBytes,
              static_cast<std::int64_t>(fs::file_size(claimed)));
}

TEST_F(QueueRestoreTest, RemovingADownloadDeletesItsPartialFileAndItsRow) {
    TestServer server(makeBody(512 * 1024));
    auto d = std::make_shared<HTTPDirectDownloader>(*URL::fromString(server.url("/gate/a.mp4")),
                                                    QXDownloadQualities::empty());
    controller->addDownloaders({d});
    // Waits until half of the body is sent and the partial file exists, so that the removal meets
    // a transfer in progress.
    ASSERT_TRUE(runMainLoopUntil([&] {
        auto partial = d->partialFilePath();
        return server.halfSent() && partial && fs::exists(*partial);
    }));
    // The partial file was recorded before it was created.
    EXPECT_EQ(storedRecord(d->uuid())->partialPath, d->partialFilePath());
    // Copied before the removal, so the path is still at hand when the test waits for the file to
    // vanish.
    auto partial = *d->partialFilePath();
    controller->removeDownloaders({d});
    // The row must be gone as soon as the call returns, while the file may take until the main
    // loop has run.
    EXPECT_FALSE(storedRecord(d->uuid()));
    server.open();
    ASSERT_TRUE(runMainLoopUntil([&] { return !fs::exists(partial); }));
    // Its listing goes with the next write once the file is gone.
    controller->saveUnfinishedDownloads();
    EXPECT_TRUE(QXQueueStore(QXDownloadsController::queueFilePath()).discardedFiles().empty());
}

TEST_F(QueueRestoreTest, ALinkIsOnDiskFromTheMomentItIsHandedOverWithoutWhatItCarries) {
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    // The address to download is percent-encoded inside the outer link, next to a cookie value.
    // Only the inner address may reach the disk.
    controller->processLinks(
        {*URL::fromString("tavro://QXOpenLink?url=http%3A%2F%2F127.0.0.1%3A9%2Fa.mp4&cookies=secret")},
        std::nullopt, QXDownloader::PostProcessingOption::followPreference);
    // Whether link processing got to it yet or not, the link is stored: as a link being
    // processed or as the download it became (both are written in one transaction).
    QXQueueStore store(QXDownloadsController::queueFilePath());
    // Pending links must be read before the records. A link that turns into a download between the
    // two reads is then seen twice at worst; in the opposite order it could be missed by both.
    auto pending = store.pendingLinks();
    auto records = storedRecords();
    // (The two reads may straddle that transaction and see it both ways.)
    ASSERT_GE(pending.size() + records.size(), 1u);
    EXPECT_EQ(pending.empty() ? records[0].url : pending[0].url, "http://127.0.0.1:9/a.mp4");
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("links end") == 1; }));
    EXPECT_TRUE(store.pendingLinks().empty());
    EXPECT_EQ(storedRecords().size(), 1u);
    EXPECT_EQ(readFile(QXDownloadsController::queueFilePath()).find("secret"), std::string::npos);
    // The write-ahead log can hold rows that have not reached the main file yet, so searching the
    // queue file alone would not be enough.
    EXPECT_EQ(readFile(QXDownloadsController::queueFilePath() + "-wal").find("secret"), std::string::npos);
}

TEST_F(QueueRestoreTest, LinksAKilledProcessHadNotProcessedAreTakenUpAtTheNextStart) {
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    auto folder = URL::fileURL(downloadsFolder() + "/chosen", true);
    // The last value is the postprocessing option as a number. The 3 must come back as the audio
    // option on the restored download.
    QXPendingLink direct{0, "http://127.0.0.1:9/a.mp4", folder.absoluteString(), 3};
    QXPendingLink page{0, "https://example.com/watch?v=1", folder.absoluteString(), 3};
    QXQueueStore::Changes changes;
    // Changes keeps the addresses of both links, so they have to outlive the write.
    changes.addedLinks = {&direct, &page};
    ASSERT_TRUE(QXQueueStore(QXDownloadsController::queueFilePath()).write(changes));

    controller->restorePreviousSessionOrResetQueue();
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("links end") == 1; }));
    // Only the direct link becomes a download. The page cannot be turned into one here and must be
    // reported as failed, not silently lost.
    ASSERT_EQ(controller->numberOfDownloaders(), 1u);
    auto d = controller->downloaders()[0];
    EXPECT_EQ(d->url().absoluteString(), "http://127.0.0.1:9/a.mp4");
    EXPECT_EQ(d->customDestinationFolderURL(), folder);
    EXPECT_EQ(d->postprocessingOption(), QXDownloader::PostProcessingOption::audio);
    ASSERT_EQ(delegate->failedLinks.size(), 1u);
    EXPECT_EQ(delegate->failedLinks[0].url.absoluteString(), "https://example.com/watch?v=1");
    // The failed link leaves the list too; otherwise each start would take it up and report it
    // again.
    EXPECT_TRUE(QXQueueStore(QXDownloadsController::queueFilePath()).pendingLinks().empty());
    EXPECT_EQ(storedRecords().size(), 1u);
}

TEST_F(QueueRestoreTest, TheQueueFileOfAnEarlierVersionIsMovedIntoTheStoreOnce) {
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    HTTPDirectDownloader paused(*URL::fromString("http://127.0.0.1:9/paused.mp4"),
                                QXDownloadQualities::empty());
    HTTPDirectDownloader done(*URL::fromString("http://127.0.0.1:9/done.mp4"), QXDownloadQualities::empty());
    // The entry is encoded from a real download and then altered, which leaves the download object
    // itself without the title and paths added here.
    auto pausedEntry = paused.encode();
    pausedEntry["state"] = 3;
    // An entry without this field must still be readable.
    pausedEntry.erase("fileStep");
    pausedEntry["partialPath"] = downloadsFolder() + "/paused.mp4.part";
    pausedEntry["finalPath"] = downloadsFolder() + "/paused.mp4";
    pausedEntry["metadata"]["title"] = "Paused one";
    auto doneEntry = done.encode();
    doneEntry["state"] = 6;
    // The third entry has an unknown type and must be skipped without harming the other two. The
    // numbers 3 and 6 set above have to be read as paused and finished.
    nlohmann::json document = {{"version", 1},
                               {"downloaders", {pausedEntry, doneEntry, {{"type", "Unknown"}}}}};
    writeFile(QXDownloadsController::legacyQueueFilePath(), document.dump());
    writeFile(downloadsFolder() + "/paused.mp4.part", "12345");
    // A move cut short by a kill: the store has one of them already.
    auto first = paused.record();
    // This row has the same uuid as the first entry of the queue file, so the move must end with
    // two rows and not three. It also lacks the title and the partial path, so finding them later
    // shows that the entry from the queue file was used.
    store({first});

    controller->restorePreviousSessionOrResetQueue();
    // With the old file gone, the next start has nothing to move a second time.
    EXPECT_FALSE(fs::exists(QXDownloadsController::legacyQueueFilePath()));
    auto records = storedRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].uuid, paused.uuid());
    EXPECT_EQ(records[1].uuid, done.uuid());
    ASSERT_EQ(controller->numberOfDownloaders(), 2u);
    auto restored = controller->downloaders()[0];
    EXPECT_EQ(restored->state(), State::paused);
    EXPECT_EQ(restored->metadata().title, "Paused one");
    EXPECT_EQ(restored->partialFilePath(), downloadsFolder() + "/paused.mp4.part");
    // The five bytes are the length of "12345" in the partial file.
    EXPECT_EQ(restored->progress().completedBytes, 5);
    EXPECT_EQ(controller->downloaders()[1]->state(), State::finished);
}

TEST_F(QueueRestoreTest, DamagedFilesAreMovedAsideAndTheQueueStartsEmpty) {
    const std::string damaged = std::string(8192, 'x') + "{ not a queue";
    for (bool storeFile : {false, true}) {
        SCOPED_TRACE(storeFile ? "the store" : "the queue file of an earlier version");
        std::string home = ::testing::TempDir() + (storeFile ? "tavro-damaged-store" : "tavro-damaged-file");
        // A copy set aside by an earlier run would satisfy the search below, so the folder has to
        // start out empty.
        fs::remove_all(home);
        // Must come before the paths are asked for and before the controller is made, so that both
        // use the folder of this pass.
        setenv("TAVRO_HOME", home.c_str(), 1);
        auto path =
            storeFile ? QXDownloadsController::queueFilePath() : QXDownloadsController::legacyQueueFilePath();
        writeFile(path, damaged);
        auto fresh = std::make_shared<QXDownloadsController>();
        fresh->restorePreviousSessionOrResetQueue();
        EXPECT_EQ(fresh->numberOfDownloaders(), 0u);
        auto folder = fs::path(path).parent_path().string();
        auto names = folderContents(folder);
        // Only the beginning of the new name is fixed, so the file is searched for by prefix.
        auto aside = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
            return n.starts_with(fs::path(path).filename().string() + ".corrupt-");
        });
        ASSERT_NE(aside, names.end()) << ::testing::PrintToString(names);
        // The damaged content must survive unchanged, whichever of the two files it was.
        EXPECT_EQ(readFile(folder + "/" + *aside), damaged);
        // The queue works and is stored again.
        fresh->addDownloaders({std::make_shared<HTTPDirectDownloader>(
            *URL::fromString("http://127.0.0.1:9/a.mp4"), QXDownloadQualities::empty())});
        EXPECT_EQ(storedRecords().size(), 1u);
    }
}

} // namespace

namespace {

// A download whose file steps a test takes one at a time.
class SteppedDownloader final : public QXDownloader {
public:
    SteppedDownloader() : QXDownloader(*URL::fromString("http://127.0.0.1:9/clip.mp4"), QXDownloadQualities::empty()) {}
    using QXDownloader::didFinish;
    using QXDownloader::finishPartialFile;
    using QXDownloader::recordPartialFile;

protected:
    // Borrows the name of an existing type, so its records look like those of an ordinary
    // download.
    std::string typeName() const override { return "HTTPDirectDownloader"; }
    // Nothing is transferred, so the state and the file steps change only when the test calls the
    // methods made public above.
    void beginTransfer() override {}
    void interruptTransfer(Interruption) override {}
};

TEST_F(QueueRestoreTest, ARenamedFileStaysRecordedAsFinishingUntilTheDownloadIsRecordedAsFinished) {
    // Between the rename and the finished state, whatever is saved must let a restart tell
    // the file is done: never "running" with no file steps at all.
    auto d = std::make_shared<SteppedDownloader>();
    auto final = downloadsFolder() + "/clip.mp4";
    // The paths are recorded before the file is written, the same order a running download keeps,
    // so that no partial file exists without a record.
    d->recordPartialFile(final + ".part", final);
    writeFile(final + ".part", "whole");
    // A returned value would be an error. On success the partial file has been renamed, but the
    // download does not count as finished yet.
    ASSERT_FALSE(d->finishPartialFile());
    auto between = d->record();
    EXPECT_EQ(between.fileStep, static_cast<int>(FileStep::finishing));
    EXPECT_EQ(between.finalPath, final);
    // The size of the whole file, here the five letters of "whole".
    EXPECT_EQ(between.expectedSize, 5);
    EXPECT_FALSE(fs::exists(final + ".part"));

    // No value means that the download ended without an error.
    d->didFinish(std::nullopt);
    auto after = d->record();
    EXPECT_EQ(after.state, static_cast<int>(State::finished));
    // The step may be cleared only together with the finished state and the file URL, which from
    // then on say where the result is.
    EXPECT_EQ(after.fileStep, static_cast<int>(FileStep::none));
    EXPECT_EQ(after.fileURL, URL::fileURL(final).absoluteString());
}

} // namespace

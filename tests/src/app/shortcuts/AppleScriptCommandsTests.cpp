// The two script commands, run as a script names them through the application's
// scripting dictionary.
#include "../../ui/util/links/LinkTestSupport.h"

#include <Scripting/ScriptRunner.h>

using platform::ScriptRunner;
using State = QXDownloader::State;

namespace {

// Gives the tests a snapshot of the shared download queue to compare with the states expected
// after a script has run. The scripts go through ScriptRunner, and their effects are read after
// settle() or waitForProcessing().
struct ScriptCommandTest : LinkTest {
    // The states of the queue's downloads, in the engine's order.
    static std::vector<State> states() {
        std::vector<State> list;
        for (const auto& d : QXDownloadsController::shared()->downloaders())
            list.push_back(d->state());
        return list;
    }
};

} // namespace

TEST_F(ScriptCommandTest, StartStartsTheFirstWaitingDownloadOnlyWhenNothingRuns) {
    // The result is -1 for an empty queue, 0 when nothing was started and 1 when a download was.
    // Postprocessing counts as running and blocks a start just like downloading. With finished,
    // prepared, prepared, the result is 1 and the first prepared entry becomes downloading while
    // the second stays.
    struct Case {
        const char* name;
        std::vector<State> before;
        int result;
        std::vector<State> after;
    };
    for (const auto& c : std::vector<Case>{
             {"an empty queue", {}, -1, {}},
             {"one running, one waiting",
              {State::downloading, State::prepared},
              0,
              {State::downloading, State::prepared}},
             {"one postprocessing, one waiting",
              {State::postprocessing, State::prepared},
              0,
              {State::postprocessing, State::prepared}},
             {"finished, paused and preparing",
              {State::finished, State::paused, State::preparing},
              0,
              {State::finished, State::paused, State::preparing}},
             {"several waiting",
              {State::finished, State::prepared, State::prepared},
              1,
              {State::finished, State::downloading, State::prepared}},
         }) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<QXDownloader>> queue;
        for (auto state : c.before)
            queue.push_back(queueDownload(state));
        EXPECT_EQ(ScriptRunner::run("start"), PropertyListValue(c.result));
        settle();
        EXPECT_EQ(states(), c.after);
        // The queue is shared, so this case's downloads are removed; left in place, they would
        // appear in the states of the next one.
        QXDownloadsController::shared()->removeDownloaders(queue);
    }
}

TEST_F(ScriptCommandTest, OpenAllURLsHandsEveryLinkOfATextToLinkProcessingInOneCall) {
    // The comma and the full stop after the links belong to the sentence and must not end up in
    // the addresses.
    auto result = ScriptRunner::run(
        R"(open all URLs in text "first http://127.0.0.1:9/a.mp4, then http://127.0.0.1:9/b.mp4.")");
    EXPECT_EQ(result, PropertyListValue(1));
    ASSERT_TRUE(waitForProcessing());
    // Two links but a single processing: they were handed over together.
    EXPECT_EQ(recorder->processingStarted, 1);
    EXPECT_EQ(recorder->added,
              (std::vector<std::string>{"http://127.0.0.1:9/a.mp4", "http://127.0.0.1:9/b.mp4"}));
    for (const auto& d : recorder->addedDownloaders) {
        // The command names neither option, so the downloads keep the user's preference and have
        // no folder of their own.
        EXPECT_EQ(d->postprocessingOption(), QXDownloader::PostProcessingOption::followPreference);
        EXPECT_EQ(d->customDestinationFolderURL(), std::nullopt);
    }
}

TEST_F(ScriptCommandTest, OpenAllURLsWithoutALinkInATextDoesNothing) {
    // The inputs are a missing parameter, a number, a list, a text without a link and an empty
    // text. The list does contain a usable link, so the 0 shows that it is not searched.
    for (const char* script :
         {"open all URLs", "open all URLs in text 5", R"(open all URLs in text {"http://127.0.0.1:9/a.mp4"})",
          R"(open all URLs in text "no links here")", R"(open all URLs in text "")"}) {
        SCOPED_TRACE(script);
        EXPECT_EQ(ScriptRunner::run(script), PropertyListValue(0));
    }
    // Lets pending work run first, so that a processing started late would still be noticed.
    settle();
    EXPECT_EQ(recorder->processingStarted, 0);
}

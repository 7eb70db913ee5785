// `Tavro --intent …` and `Tavro --script …`: what the command line sends, what is refused
// before anything is sent, and how answers are printed.
#include "QXCommandLineRequest.h"
#include "intents/QXDownloadURLsInTextIntent.h"
#include "intents/QXDownloadURLsIntent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using Dictionary = PropertyListValue::Dictionary;
using platform::LaunchServicesRequest;

namespace {

namespace fs = std::filesystem;

// Parses command lines against a home folder that really exists, since destinations are checked on
// disk. The tests compare the resulting requests as plain values and nothing is sent to an
// instance. Relative paths are resolved against home, which parse() passes along, and folder()
// builds the value a destination should turn into.
struct CommandLineTest : ::testing::Test {
    void SetUp() override {
        home = std::getenv("TAVRO_HOME");
        // Does nothing if the folder is already there, so it can run before each test. The text
        // file beside it serves as a destination that exists but is no folder.
        fs::create_directories(home / "Videos");
        std::ofstream(home / "notes.txt") << "not a folder";
    }
    std::optional<LaunchServicesRequest> parse(const std::vector<std::string>& arguments) {
        return QXCommandLineRequest::parse(arguments, home);
    }
    // Describes a folder by its bare name and its file URL, marked as a directory. "./Videos/" and
    // the absolute path must both come out in this same form.
    PropertyListValue folder(const std::string& name) {
        return Dictionary{{"filename", name},
                          {"fileURL", URL::fileURL((home / name).string(), true).absoluteString()}};
    }
    fs::path home;
};

} // namespace

TEST_F(CommandLineTest, IntentsAndScriptsBecomeRequestsAndEverythingElseStartsTheApplication) {
    EXPECT_EQ(parse({}), std::nullopt);
    // Without a leading --intent or --script the arguments are left to the application. That
    // differs from a refusal: a link followed by --intent is an error in the next test.
    EXPECT_EQ(parse({"http://h/a.mp4", "-psn_0_1"}), std::nullopt);

    // The postprocessing argument "1" arrives as a number, "./Videos/" as a resolved folder, and
    // the remaining arguments are gathered as links in their order.
    auto list = parse({"--intent", "download-urls", "--postprocessing", "1", "--destination", "./Videos/",
                       "http://h/a.mp4", "http://h/b.mp4"});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->kind, "intent");
    EXPECT_EQ(list->body,
              (Dictionary{{"intent", "QXDownloadURLsIntent"},
                          {"parameters", Dictionary{{"postprocessing", 1},
                                                    {"destination", folder("Videos")},
                                                    {"urls", PropertyListValue::Array{"http://h/a.mp4",
                                                                                      "http://h/b.mp4"}}}}}));
    // An absolute destination stays; a list without links is the instance's to answer.
    auto absolute = parse({"--intent", "download-urls", "--destination", (home / "Videos").string()});
    // No urls entry appears at all when no link was given, not an empty one.
    EXPECT_EQ(absolute->body.at("parameters"),
              PropertyListValue(Dictionary{{"destination", folder("Videos")}}));

    auto text =
        parse({"--intent", "download-urls-in-text", "--text", "see http://h/a.mp4", "--postprocessing", "0"});
    EXPECT_EQ(text->body, (Dictionary{{"intent", "QXDownloadURLsInTextIntent"},
                                      {"parameters",
                                       Dictionary{{"text", "see http://h/a.mp4"}, {"postprocessing", 0}}}}));
    // A missing text is not refused either; the request goes out with empty parameters.
    EXPECT_EQ(parse({"--intent", "download-urls-in-text"})->body.at("parameters"),
              PropertyListValue(Dictionary{}));

    // The script is carried as it stands, quotes included, and is not examined here.
    auto script = parse({"--script", R"(open all URLs in text "x")"});
    EXPECT_EQ(*script, (LaunchServicesRequest{"script", {{"script", R"(open all URLs in text "x")"}}}));
}

TEST_F(CommandLineTest, ABadCommandLineIsRefusedBeforeAnythingIsSent) {
    // The groups are: a missing or unknown intent, an option without its value, a postprocessing
    // value that is no whole number or is out of range, a repeated option, a destination that is
    // missing, a file or empty, arguments the intent does not take, and options in the wrong
    // place. "1.0" is refused although it equals 1, because just the integer form is accepted.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--intent"},
             {"--intent", "--postprocessing", "1"},
             {"--intent", "download-everything"},
             {"--intent", "download-urls", "--postprocessing"},
             {"--intent", "download-urls", "--postprocessing", "one"},
             {"--intent", "download-urls", "--postprocessing", "1.0"},
             {"--intent", "download-urls", "--postprocessing", "6"},
             {"--intent", "download-urls", "--postprocessing", "-1"},
             {"--intent", "download-urls", "--postprocessing", "1", "--postprocessing", "2"},
             {"--intent", "download-urls", "--destination", "Missing"},
             {"--intent", "download-urls", "--destination", "notes.txt"},
             {"--intent", "download-urls", "--destination", ""},
             {"--intent", "download-urls", "--text", "http://h/a.mp4"},
             {"--intent", "download-urls", "--colour", "red"},
             {"--intent", "download-urls", "not a link"},
             {"--intent", "download-urls-in-text", "http://h/a.mp4"},
             {"http://h/a.mp4", "--intent", "download-urls"},
             {"--script"},
             {"--script", "start", "now"},
         }) {
        std::string line;
        // Brackets make an empty argument visible in the trace, as "[]".
        for (const auto& a : arguments)
            line += "[" + a + "] ";
        SCOPED_TRACE(line);
        try {
            // Called for its exception; reaching the next line means that the command line was
            // accepted.
            parse(arguments);
            ADD_FAILURE() << "not refused";
        } catch (const NSError& error) {
            // Every refusal has the same code, so the description has to tell them apart and must
            // not be empty.
            EXPECT_EQ(error.code(), QXCommandLineRequest::badCommandLine);
            EXPECT_FALSE(error.localizedDescription().empty());
        }
    }
}

TEST_F(CommandLineTest, AnswersPrintTheCodeWithItsNameOrTheResult) {
    LaunchServicesRequest intent{"intent", {}};
    LaunchServicesRequest script{"script", {}};
    // An intent's answer prints the code and, if there is one, its name after a space; a script's
    // answer prints its result alone.
    EXPECT_EQ(QXCommandLineRequest::answerText(intent, {{"code", 4}, {"name", "success"}}), "4 success\n");
    EXPECT_EQ(QXCommandLineRequest::answerText(intent, {{"code", 9}}), "9\n");
    EXPECT_EQ(QXCommandLineRequest::answerText(script, {{"result", -1}}), "-1\n");
    // A text result keeps its quotes, which tells the text "1" from the number 1.
    EXPECT_EQ(QXCommandLineRequest::answerText(script, {{"result", "done"}}), "\"done\"\n");
    // No result prints nothing, not even a line break.
    EXPECT_EQ(QXCommandLineRequest::answerText(script, {}), "");

    struct Case {
        LaunchServicesRequest request;
        platform::LaunchServices::Answer answer;
        long code;
    };
    // An answer with an error throws code 2 for both kinds of request. The last case is an intent
    // answered with a script's result: it has no code to print, and this throws code 1 instead.
    for (const auto& c :
         std::vector<Case>{{script, {{"error", "No command of the application begins with “x”."}}, 2},
                           {intent, {{"error", "The application has no intent “x”."}}, 2},
                           {intent, {{"result", 1}}, 1}}) {
        try {
            QXCommandLineRequest::answerText(c.request, c.answer);
            ADD_FAILURE() << "printed";
        } catch (const NSError& error) {
            EXPECT_EQ(error.code(), c.code);
        }
    }
}

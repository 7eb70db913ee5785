/*
 * Tests desktop entries from two sides: by calling DesktopEntry directly to expand or launch an
 * Exec line, and by opening files through NSWorkspace while a recording workspace notes what was
 * asked of it. The fixture writes real files below the directory named by TAVRO_HOME, so entries,
 * scripts and modes are read from disk. Two file URLs with spaces, a quote and shell syntax run
 * through the tests, which compare argument lists, the output of a script that ran, or the
 * recorder's lists.
 */
#include <AppKit/DesktopEntry.h>
#include <AppKit/NSWorkspace.h>

#include <testing/RecordingWorkspace.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using platform::DesktopEntry;
using platform::testing::RecordingWorkspace;

namespace {

using Lines = std::vector<std::vector<std::string>>;

class DesktopEntryTest : public ::testing::Test {
protected:
    // The stream is a temporary, so the text is flushed and the file closed before chmod and
    // before the path is returned. A directory inside the name must exist already.
    std::string write(const std::string& name, const std::string& text, mode_t mode = 0644) {
        auto path = home + "/" + name;
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }
    // The counter gives each call its own file, so entries of one test never overwrite each other.
    // The body continues the [Desktop Entry] group, and the fixed Name and Icon are what %c and %i
    // expand to.
    std::string entry(const std::string& body) {
        return write("app" + std::to_string(++entries) + ".desktop",
                     "[Desktop Entry]\nType=Application\nName=Player\nIcon=player\n" + body);
    }

    // The variable must be set before the fixture is built, because a std::string cannot be made
    // from a null pointer.
    std::string home = std::getenv("TAVRO_HOME");
    int entries = 0;
    const std::vector<URL> files{URL::fileURL("/media/a b.mp4"), URL::fileURL("/media/x;$(rm -rf ~)'.mp4")};
};

} // namespace

TEST_F(DesktopEntryTest, TheExecLineTakesEachFileAsOneArgument) {
    struct Case {
        std::string exec;
        std::optional<Lines> lines;
    };
    const std::string a = "/media/a b.mp4", x = "/media/x;$(rm -rf ~)'.mp4";
    const std::string aURL = files[0].absoluteString(), xURL = files[1].absoluteString();
    // An ofstream creates no directories, so this has to come before the write below.
    std::filesystem::create_directories(home + "/My Player");
    auto run = write("My Player/run", "#!/bin/sh\n", 0755);
    // %F and %U give one command line with both files, while %f and %u give one line per file, so
    // two files yield two lines. %i becomes two arguments, %% a single percent sign, and %d
    // nothing. A hidden entry, an unknown program or a missing Exec gives no value at all.
    const std::vector<Case> cases{
        {"Exec=true --open %F\n", Lines{{"true", "--open", a, x}}},
        {"Exec=true %U\n", Lines{{"true", aURL, xURL}}},
        {"Exec=\"" + run + "\" --file=%f\n", Lines{{run, "--file=" + a}, {run, "--file=" + x}}},
        {"Exec=true %u %i %c 100%%\n", Lines{{"true", aURL, "--icon", "player", "Player", "100%"},
                                             {"true", xURL, "--icon", "player", "Player", "100%"}}},
        {"Exec=sh -c 'echo %d'\n", Lines{{"sh", "-c", "echo "}}},
        {"Exec=true %F\nHidden=true\n", std::nullopt},
        {"Exec=no-such-program %F\n", std::nullopt},
        {"Comment=no command\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopEntry::commandLines(entry(c.exec), files), c.lines) << c.exec;
    EXPECT_FALSE(DesktopEntry::commandLines(home + "/missing.desktop", files));
}

TEST_F(DesktopEntryTest, LaunchingRunsTheProgramWithoutAShell) {
    auto record = home + "/arguments";
    // The script writes to a .tmp file and renames it when done, so the polling loop below cannot
    // read a half-written record.
    auto script = write("record.sh",
                        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + record +
                            ".tmp\nmv " + record + ".tmp " + record + "\n",
                        0755);
    ASSERT_TRUE(DesktopEntry::launch(entry("Exec=" + script + " %F\n"), files));
    std::ifstream in;
    // Waits up to 200 times 25 ms, about five seconds. If the record never appears, the text stays
    // empty and the comparison fails instead of hanging.
    for (int i = 0; i < 200 && !in.is_open(); ++i) {
        in.open(record);
        if (!in.is_open())
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "/media/a b.mp4\n/media/x;$(rm -rf ~)'.mp4\n");
}

TEST_F(DesktopEntryTest, OpeningADownloadedProgramShowsItInsteadOfRunningIt) {
    struct Case {
        std::string name;
        std::string text;
        mode_t mode;
        bool runs;
    };
    // Either an execute bit or a leading [Desktop Entry] group marks a file as one that runs,
    // whatever its extension. Comments and blank lines may precede the group, but a longer group
    // name does not count.
    const std::vector<Case> cases{
        {"clip.mp4", "video", 0644, false},
        {"tool", "#!/bin/sh\n", 0755, true},
        {"setup.mp4", "video", 0700, true},
        {"launcher.desktop", "[Desktop Entry]\nExec=x\n", 0644, true},
        {"notes.txt", "# comment\n\n[Desktop Entry]\nExec=x\n", 0644, true},
        {"list.txt", "[Desktop Entryish]\n", 0644, false},
    };
    auto workspace = RecordingWorkspace::install();
    for (const auto& c : cases) {
        auto url = URL::fileURL(write(c.name, c.text, c.mode));
        // The expectation is inverted: open returns false for a file that would run and true for
        // one handed on.
        EXPECT_NE(NSWorkspace::shared()->open(url), c.runs) << c.name;
        auto revealed = workspace->revealedPaths();
        // Revealed paths pile up over the cases, so only the last one is compared with the current
        // file.
        EXPECT_EQ(!revealed.empty() && revealed.back() == url.path(), c.runs) << c.name;
    }
    EXPECT_EQ(workspace->openedURLs(),
              (std::vector<URL>{URL::fileURL(home + "/clip.mp4"), URL::fileURL(home + "/list.txt")}));
}

TEST_F(DesktopEntryTest, OpeningWithADesktopEntryLaunchesItWithTheFiles) {
    auto workspace = RecordingWorkspace::install();
    auto application = URL::fileURL(entry("Exec=true %F\n"));
    EXPECT_TRUE(NSWorkspace::shared()->open(files, application, NSWorkspace::OpenConfiguration{}));
    ASSERT_EQ(workspace->launches().size(), 1u);
    EXPECT_EQ(workspace->launches()[0].application, application);
    EXPECT_EQ(workspace->launches()[0].files, files);
    EXPECT_TRUE(workspace->openedURLs().empty());
}
